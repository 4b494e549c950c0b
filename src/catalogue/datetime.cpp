#include "catalogue/datetime.h"

#include <QLineEdit>

#include "platform/clock.h"

namespace catalogue {

datetime::datetime(QWidget* parent) : QDateEdit(parent) {
    setCalendarPopup(true);
    connect(this, &QDateEdit::dateChanged, this, &datetime::fromEdit);
    setDateValue(platform::Clock::current().now().date());
}

void datetime::setDateValue(const QDate& d) {
    if (!d.isValid()) {
        setValue(QVariant());
        return;
    }
    year_ = d.year();
    month_ = d.month();
    day_ = d.day();
    empty_ = false;
    showState();
}

void datetime::setYear(int y) {
    const QDate d(y, month_, 1);
    if (d.isValid()) setDateValue(QDate(y, month_, std::min(day_, d.daysInMonth())));
}

void datetime::setMonth(int m) {
    const QDate d(year_, m, 1);
    if (d.isValid()) setDateValue(QDate(year_, m, std::min(day_, d.daysInMonth())));
}

void datetime::setDay(int day) {
    const QDate d(year_, month_, day);
    if (d.isValid()) setDateValue(d);
}

void datetime::setValue(const QVariant& v) {
    const QDate d = v.toDate();
    if (v.isNull() || !d.isValid()) {
        empty_ = true;
        showState();
        return;
    }
    setDateValue(d);
}

void datetime::setCustomFormat(const QString& format) {
    format_ = format;
    showState();
}

void datetime::showState() {
    const QSignalBlocker block(this);
    setDisplayFormat(format_);
    setDate(dateValue());
    // An empty control keeps its date for the calendar but shows a blank box.
    if (empty_) lineEdit()->clear();
}

void datetime::fromEdit(const QDate& d) {
    if (!d.isValid()) return;
    year_ = d.year();
    month_ = d.month();
    day_ = d.day();
    empty_ = false;
}

}  // namespace catalogue
