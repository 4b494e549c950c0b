/*
 * Passes a name through a chain of tests that share one refusal message; it is accepted only when
 * none of them applies.
 */
#include "platform/plainname.h"

#include <QFile>

namespace platform {

Status checkPlainName(const QString& name) {
    const Status refused = Status::fail(QStringLiteral("Недопустиме ім'я файлу: \"%1\"").arg(name));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return refused;
    if (name.front().isSpace() || name.back().isSpace()) return refused;
    // Bytes count here, not letters: in UTF-8, 128 Cyrillic letters take 256 bytes and are
    // refused.
    if (QFile::encodeName(name).size() > 255) return refused;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return refused;
        if (QStringView(u"/\\:*?\"<>|").contains(c)) return refused;
    }
    return Status::ok();
}

}  // namespace platform
