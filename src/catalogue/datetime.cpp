#include "catalogue/datetime.h"

#include <QKeyEvent>
#include <QLineEdit>

#include "platform/clock.h"

namespace catalogue {

datetime::datetime(QWidget* parent) : QDateEdit(parent) {
    setCalendarPopup(true);
    connect(this, &QDateEdit::dateChanged, this, &datetime::fromEdit);
    // The cursor put elsewhere (by a click, the arrows, a program) ends the typing.
    auto moved = [this] {
        if (!inKey_) typing_ = advanced_ = false;
    };
    connect(lineEdit(), &QLineEdit::cursorPositionChanged, this, moved);
    connect(lineEdit(), &QLineEdit::selectionChanged, this, moved);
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

void datetime::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    const QChar ch = text.size() == 1 ? text.at(0) : QChar();
    if (!ch.isDigit()) {
        // A full section moves on by itself: the separator typed after it is not a second
        // step (it would skip the month).
        const bool separator = ch.isPunct() || ch.isSpace();
        const bool swallow = separator && advanced_;
        typing_ = advanced_ = false;
        if (swallow) {
            event->accept();
            return;
        }
        QDateEdit::keyPressEvent(event);
        return;
    }
    QLineEdit* edit = lineEdit();
    if (!typing_ && sectionCount() > 0 &&
        (!edit->hasSelectedText() || edit->selectedText() == edit->text())) {
        // Qt inserts a digit into a full section and then refuses the result; the section
        // under the cursor (the first one when everything is selected) takes it instead.
        int index = 0;
        if (!edit->hasSelectedText())
            for (QChar c : edit->text().left(edit->cursorPosition()))
                if (!c.isDigit()) ++index;
        index = std::min(index, sectionCount() - 1);
        inKey_ = true;
        setCurrentSectionIndex(index);
        setSelectedSection(sectionAt(index));
        inKey_ = false;
    }
    const int before = currentSectionIndex();
    inKey_ = true;
    QDateEdit::keyPressEvent(event);
    inKey_ = false;
    typing_ = true;
    advanced_ = currentSectionIndex() != before;
}

void datetime::focusInEvent(QFocusEvent* event) {
    typing_ = advanced_ = false;
    QDateEdit::focusInEvent(event);
}

void datetime::mousePressEvent(QMouseEvent* event) {
    typing_ = advanced_ = false;
    QDateEdit::mousePressEvent(event);
}

void datetime::fromEdit(const QDate& d) {
    if (!d.isValid()) return;
    year_ = d.year();
    month_ = d.month();
    day_ = d.day();
    empty_ = false;
}

}  // namespace catalogue
