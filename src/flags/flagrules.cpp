/*
 * Turns a document's stored values into a status code, with no state beyond the windows passed in.
 * DateWindows::of() fixes the bounds once, and flag4417() and flag7719() then try the month, the
 * quarter and the year in that order. The order matters because the windows overlap: on 15 May, 10
 * June lies in all three and gets the month's code, 20 June gets the quarter's and 10 September
 * the year's.
 */
#include "flags/flagrules.h"

namespace flags {

namespace {

// Integer division groups the months by three: May gives (5 - 1) / 3 + 1 = 2.
int quarterOf(const QDate& d) { return (d.month() - 1) / 3 + 1; }

QDate dateOf(const xbase::Value& v) { return v.isDate() || v.isDateTime() ? v.asDate() : QDate(); }

QString stateOf(const xbase::Value& kst) { return kst.asText().trimmed().toLower(); }

}  // namespace

DateWindows DateWindows::of(const QDate& today) {
    DateWindows w;
    w.today = today;
    w.month = today.addMonths(1);
    w.year = today.addYears(1);
    w.quarter = quarterOf(today);
    return w;
}

bool DateWindows::inMonth(const QDate& d) const { return d.isValid() && today < d && d < month; }

bool DateWindows::inQuarter(const QDate& d) const {
    // The year is compared too, or the same quarter of a later year would match.
    return d.isValid() && d > today && d.year() == today.year() && quarterOf(d) == quarter;
}

bool DateWindows::inYear(const QDate& d) const { return d.isValid() && today < d && d < year; }

bool DateWindows::earlier(const xbase::Value& d) const {
    if (d.isNull()) return false;
    const QDate date = dateOf(d);
    // A value that is no date at all comes out of dateOf() invalid as well, and so counts as
    // earlier.
    return !date.isValid() || date < today;
}

QString flag4417(const xbase::Value& kst, const xbase::Value& wd, const xbase::Value& dv,
                 bool replaced, const DateWindows& w) {
    static const QString inForce = QStringLiteral("чинний");
    static const QString notYet = QStringLiteral("ще не введений в дію");
    // The month and the quarter accept a state with more text after the phrase, the year only the
    // exact phrase. Whatever matches no window, a NULL state included, drops to the last line: 01
    // when wd is earlier than today, else 0.
    if (!kst.isNull()) {
        const QString state = stateOf(kst);
        const QDate cancel = dateOf(wd);
        const QDate entry = dateOf(dv);
        if (state.startsWith(inForce)) {
            if (w.inMonth(cancel))
                return replaced ? QStringLiteral("1033") : QStringLiteral("1023");
            if (w.inQuarter(cancel))
                return replaced ? QStringLiteral("1032") : QStringLiteral("1022");
            if (state == inForce && w.inYear(cancel))
                return replaced ? QStringLiteral("1031") : QStringLiteral("1021");
        }
        if (state.startsWith(notYet)) {
            if (w.inMonth(entry)) return QStringLiteral("1043");
            if (w.inQuarter(entry)) return QStringLiteral("1042");
            if (state == notYet && w.inYear(entry)) return QStringLiteral("1041");
        }
    }
    return w.earlier(wd) ? QStringLiteral("01") : QStringLiteral("0");
}

QString flag4452(const xbase::Value& kst) {
    if (kst.isNull()) return QStringLiteral("0");
    return kst.asText().trimmed().startsWith(u'1') ? QStringLiteral("0") : QStringLiteral("01");
}

QDate endDateOf(const QString& but1) {
    const QString text = but1.trimmed().right(10);
    return QDate::fromString(text, QStringLiteral("yyyy/MM/dd"));
}

QString flag7719(bool product, const xbase::Value& but1, const DateWindows& w) {
    if (!product) return QStringLiteral("01");
    if (but1.isNull()) return QStringLiteral("0");
    const QDate end = endDateOf(but1.asText());
    if (!end.isValid()) return QStringLiteral("01");
    if (w.inMonth(end)) return QStringLiteral("1023");
    // 1032 is the quarter's code here; flag4417() gives it only for a replaced document.
    if (w.inQuarter(end)) return QStringLiteral("1032");
    if (w.inYear(end)) return QStringLiteral("1041");
    // An end date of today lies in no window and is not past, so it gives 0.
    return end < w.today ? QStringLiteral("01") : QStringLiteral("0");
}

bool isDemoClient(const QString& nameua, const QString& fullname) {
    const QString name = nameua.toUpper();
    return name.contains(QStringLiteral("ДЕМО")) || name.contains(QStringLiteral("СЕМІНАР")) ||
           name.contains(QLatin1String("TEST")) ||
           fullname.toUpper().contains(QLatin1String("DEMO"));
}

}  // namespace flags
