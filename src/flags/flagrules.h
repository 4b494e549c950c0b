#pragma once
// The rules by which the flag programs compute the status codes of one document: the date
// windows fixed at the start of a run, and the codes of databases 4417, 4452 and 7719.

#include <QDate>
#include <QString>

#include "xbase/value.h"

namespace flags {

// The windows of a run started on `today`: the month (today < d < the same day of the next
// month), the quarter (later than today, in today's year and quarter) and the year
// (today < d < the same day of the next year). All bounds are strict. Where the next month
// (or year) has no such day, the window ends on its last day, as GOMONTH counts.
struct DateWindows {
    QDate today, month, year;
    int quarter = 0;

    static DateWindows of(const QDate& today);
    bool inMonth(const QDate& d) const;
    bool inQuarter(const QDate& d) const;
    bool inYear(const QDate& d) const;
    // A blank date (a date field left empty) comes before every date; NULL is no date.
    bool earlier(const xbase::Value& d) const;
};

// flag1 of database 4417 from the state kst, the cancellation date wd, the date of entry
// into force dv and whether a replacing-document row names the document.
QString flag4417(const xbase::Value& kst, const xbase::Value& wd, const xbase::Value& dv,
                 bool replaced, const DateWindows& w);
// flag1 of database 4452 from the state.
QString flag4452(const xbase::Value& kst);
// flag1 of the client registry 7719: `product` false when the client has no row of product
// 4460, else but1 of that row.
QString flag7719(bool product, const xbase::Value& but1, const DateWindows& w);
// A demo, seminar or test client, which the registry drops.
bool isDemoClient(const QString& nameua, const QString& fullname);
// The end date that but1 ends with (yyyy/mm/dd); an invalid date when those ten characters
// are no date.
QDate endDateOf(const QString& but1);

}  // namespace flags
