#pragma once
// The date picker: a date edit with year, month and day, a date property made of them, and
// an empty state shown as a blank box. It starts on today's date (the settable clock's) and
// takes a date typed from the keyboard as well as from the arrows and the calendar.

#include <QDate>
#include <QDateEdit>
#include <QVariant>

namespace catalogue {

class datetime : public QDateEdit {
    Q_OBJECT
    Q_PROPERTY(QVariant Value READ value WRITE setValue)
    Q_PROPERTY(int year READ year WRITE setYear)
    Q_PROPERTY(int month READ month WRITE setMonth)
    Q_PROPERTY(int day READ day WRITE setDay)
  public:
    explicit datetime(QWidget* parent = nullptr);

    // The date made of year, month and day; writing splits it into the three.
    QDate dateValue() const { return QDate(year_, month_, day_); }
    void setDateValue(const QDate& d);

    int year() const { return year_; }
    int month() const { return month_; }
    int day() const { return day_; }
    // Each part alone; a day past the month's end is cut to its last day.
    void setYear(int y);
    void setMonth(int m);
    void setDay(int d);

    // The control's Value: the date, or a null variant when empty.
    QVariant value() const { return empty_ ? QVariant() : QVariant(dateValue()); }
    void setValue(const QVariant& v);
    bool isEmpty() const { return empty_; }

    // The format shown, in Qt's date format letters (e.g. "dd.MM.yyyy").
    void setCustomFormat(const QString& format);

  protected:
    // A digit typed where no section is selected starts that section afresh (the whole
    // control selected: the first section), so a date can be typed as "15.03.2020",
    // "15032020" or "5.3.2020".
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void showState();
    void fromEdit(const QDate& d);

    int year_ = 2000;
    int month_ = 1;
    int day_ = 1;
    bool empty_ = false;
    bool typing_ = false;    // a section is being typed: further digits go on with it
    bool advanced_ = false;  // the last digit filled its section and moved to the next
    bool inKey_ = false;     // cursor moves of our own key handling
    QString format_ = QStringLiteral("dd.MM.yyyy");
};

}  // namespace catalogue
