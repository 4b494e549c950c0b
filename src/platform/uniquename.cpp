#include "platform/uniquename.h"

#include <QMutex>

#include "platform/clock.h"

namespace platform {
namespace {

const QDateTime& epoch() {
    static const QDateTime e(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    return e;
}

// Base 36 over milliseconds since 2000: nine digits last for some three thousand years,
// and names sort in the order they were made.
QString encode36(quint64 v) {
    static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    QString out(9, QChar('0'));
    for (int i = 8; i >= 0; --i) {
        out[i] = QChar(digits[v % 36]);
        v /= 36;
    }
    return QStringLiteral("_") + out;
}

}  // namespace

QString uniqueName(const Clock& clock) {
    static QMutex mutex;
    static quint64 last = 0;
    qint64 ms = epoch().msecsTo(clock.now().toUTC());
    quint64 v = ms > 0 ? static_cast<quint64>(ms) : 0;
    QMutexLocker lock(&mutex);
    if (v <= last) v = last + 1;
    last = v;
    return encode36(v);
}

QString uniqueName() { return uniqueName(Clock::current()); }

}  // namespace platform
