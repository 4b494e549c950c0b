// The date windows and the code rules of the flag programs, around each boundary.
#include <gtest/gtest.h>

#include "flags/flagrules.h"

using flags::DateWindows;
using xbase::Value;

namespace {

// Takes year, month and day, so the rows below read like the dates they test.
Value d(int y, int m, int day) { return Value::date(QDate(y, m, day)); }
// The state texts are Cyrillic UTF-8 literals, so they go through fromUtf8; a Latin-1 conversion
// would garble them and no state would match.
Value text(const char* s) { return Value::text(QString::fromUtf8(s)); }
// Null and a blank date are separate inputs: with the state in force, a null wd gives "0" and a
// blank wd gives "01", the same code as a past date.
const Value kNull;
const Value kBlankDate = Value::date(QDate());

// One row of the 4417 table: the current day, the arguments of flag4417 in their order, then the
// expected code.
struct Case4417 {
    QDate today;
    Value kst, wd, dv;
    // True when a replacing document exists. It moves the answer from the 102x codes to the 103x
    // codes, as in 1023 and 1033 for the same date.
    bool replaced;
    const char* code;
};

}  // namespace

// Each window is tested on its last day inside and its first day outside, so a comparison off by
// one day fails a row. EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
TEST(FlagRules, Rules4417AroundEachWindow) {
    // From 15 May 2026 the month window ends before 15 June, the quarter after 30 June and the
    // year before 15 May 2027. So 14 June gives 1023, 15 June 1022, 1 July 1021 and 15 May 2027
    // "0". The December day puts the month window across the year end; the February day has a
    // quarter that outlasts its month.
    const QDate may15(2026, 5, 15), dec20(2026, 12, 20), feb10(2026, 2, 10);
    const Value inForce = text("чинний");
    const Value notYet = text("ще не введений в дію");
    const std::vector<Case4417> cases = {
        // The month, the quarter, the year, today and past, in force without a replacement.
        {may15, inForce, d(2026, 5, 16), kNull, false, "1023"},
        {may15, inForce, d(2026, 6, 14), kNull, false, "1023"},
        {may15, inForce, d(2026, 6, 15), kNull, false, "1022"},
        {may15, inForce, d(2026, 6, 30), kNull, false, "1022"},
        {may15, inForce, d(2026, 7, 1), kNull, false, "1021"},
        {may15, inForce, d(2027, 5, 14), kNull, false, "1021"},
        {may15, inForce, d(2027, 5, 15), kNull, false, "0"},
        {may15, inForce, d(2026, 5, 15), kNull, false, "0"},
        {may15, inForce, d(2026, 5, 14), kNull, false, "01"},
        // With a replacing-document row.
        {may15, inForce, d(2026, 5, 16), kNull, true, "1033"},
        {may15, inForce, d(2026, 6, 15), kNull, true, "1032"},
        {may15, inForce, d(2026, 7, 1), kNull, true, "1031"},
        // Across the year end, and the first quarter.
        {dec20, inForce, d(2027, 1, 5), kNull, false, "1023"},
        {dec20, inForce, d(2027, 1, 25), kNull, false, "1021"},
        {dec20, inForce, d(2026, 12, 31), kNull, false, "1023"},
        {feb10, inForce, d(2026, 3, 20), kNull, false, "1022"},
        {feb10, inForce, d(2026, 4, 1), kNull, false, "1021"},
        // The state: a capital letter counts; further words need the month or the quarter.
        {may15, text("  Чинний "), d(2026, 7, 1), kNull, false, "1021"},
        {may15, text("чинний в Україні"), d(2026, 7, 1), kNull, false, "0"},
        {may15, text("чинний в Україні"), d(2026, 6, 20), kNull, false, "1022"},
        {may15, text("чинний в Україні"), d(2026, 6, 20), kNull, true, "1032"},
        {may15, text("чинний в Україні"), d(2026, 5, 20), kNull, false, "1023"},
        {may15, text("скасований"), d(2026, 5, 20), kNull, false, "0"},
        {may15, text("скасований"), d(2026, 5, 1), kNull, false, "01"},
        // Not yet in force: the entry date, whatever wd holds.
        {may15, notYet, d(2020, 1, 1), d(2026, 5, 16), false, "1043"},
        {may15, notYet, kNull, d(2026, 6, 20), false, "1042"},
        {may15, notYet, kNull, d(2026, 11, 1), false, "1041"},
        {may15, text("ще не введений в дію з 2027"), kNull, d(2026, 11, 1), false, "0"},
        {may15, notYet, d(2026, 5, 14), kNull, false, "01"},
        {may15, notYet, kNull, d(2027, 6, 1), false, "0"},
        // Null and blank.
        {may15, kNull, d(2026, 5, 16), kNull, false, "0"},
        {may15, kNull, d(2026, 5, 14), kNull, false, "01"},
        {may15, inForce, kNull, kNull, false, "0"},
        {may15, inForce, kBlankDate, kNull, false, "01"},
        {may15, text(""), d(2026, 5, 16), kNull, false, "0"},
    };
    for (const Case4417& c : cases) {
        // The windows depend on the row's own day, so they are built again for each row.
        const DateWindows w = DateWindows::of(c.today);
        EXPECT_EQ(flags::flag4417(c.kst, c.wd, c.dv, c.replaced, w), QLatin1String(c.code))
            << c.today.toString(Qt::ISODate).toStdString() << " " << c.kst.asText().toStdString()
            << " wd " << c.wd.asDate().toString(Qt::ISODate).toStdString() << " dv "
            << c.dv.asDate().toString(Qt::ISODate).toStdString();
    }
}

// The expectations fit a look at the first character after leading blanks: "12" and " 1 " count as
// state 1, while "01" does not. Null and empty text part here too, null giving "0" and empty text
// "01".
TEST(FlagRules, Rules4452ByState) {
    const std::vector<std::pair<Value, const char*>> cases = {
        {text("1"), "0"}, {text("12"), "0"},  {text(" 1 "), "0"}, {text("2"), "01"},
        {text(""), "01"}, {text("  "), "01"}, {kNull, "0"},       {text("01"), "01"}};
    for (const auto& [kst, code] : cases)
        EXPECT_EQ(flags::flag4452(kst), QLatin1String(code)) << kst.asText().toStdString();
}

// The end date is read from the end of a text, with words before it and blanks after it allowed.
// The codes differ from those of 4417: month, quarter and year give 1023, 1032 and 1041. Text
// without a valid date, such as month 13, gives "01" like a past date, and so does a row whose
// first value is false, even with a date inside the month.
TEST(FlagRules, Rules7719ByEndDate) {
    const DateWindows w = DateWindows::of(QDate(2026, 5, 15));
    const std::vector<std::tuple<bool, Value, const char*>> cases = {
        {true, text("4460 до 2026/06/01"), "1023"},
        {true, text("2026/06/20"), "1032"},
        {true, text("2026/11/01  "), "1041"},
        {true, text("2028/06/01"), "0"},
        {true, text("2026/05/14"), "01"},
        {true, text("2026/05/15"), "0"},
        {true, text("2027/05/15"), "0"},
        {true, text("2027/05/14"), "1041"},
        {true, text("не дата"), "01"},
        {true, text("2026/13/01"), "01"},
        {true, text(""), "01"},
        {true, kNull, "0"},
        {false, text("2026/06/01"), "01"},
    };
    for (const auto& [product, but1, code] : cases)
        EXPECT_EQ(flags::flag7719(product, but1, w), QLatin1String(code))
            << but1.asText().toStdString();
}

// A filled full name takes precedence: "ТОВ DEMO" stays when its full name is an ordinary one, and
// an ordinary name goes when its full name holds "demo". The Cyrillic "Тестування" must not be
// taken for the Latin "test".
TEST(FlagRules, DemoSeminarAndTestClients) {
    const std::vector<std::tuple<const char*, const char*, bool>> cases = {
        {"ТОВ демо-версія", "", true},      {"Семінар 2026", "", true},
        {"Client test", "", true},          {"ТОВ Ромашка", "demo account", true},
        {"ТОВ DEMO", "ТОВ Ромашка", false}, {"ТОВ Ромашка", "TEST LLC", false},
        {"ТОВ Ромашка", "", false},         {"Тестування", "", false},
    };
    for (const auto& [name, full, removed] : cases)
        EXPECT_EQ(flags::isDemoClient(QString::fromUtf8(name), QString::fromUtf8(full)), removed)
            << name << " / " << full;
}

TEST(FlagRules, WindowsOnMonthEndsAndLeapDay) {
    // The window ends on the last day of a shorter next month, and on 28 February after a
    // leap day.
    const DateWindows jan31 = DateWindows::of(QDate(2026, 1, 31));
    // There is no 31 February, so the end falls back to the 28th. The end day itself is outside
    // the window, which leaves 27 February as the last day inside.
    EXPECT_EQ(jan31.month, QDate(2026, 2, 28));
    EXPECT_TRUE(jan31.inMonth(QDate(2026, 2, 27)));
    EXPECT_FALSE(jan31.inMonth(QDate(2026, 2, 28)));
    const DateWindows leap = DateWindows::of(QDate(2028, 2, 29));
    // The same fallback for the year: 29 February 2028 has no counterpart in 2029.
    EXPECT_EQ(leap.year, QDate(2029, 2, 28));
    EXPECT_TRUE(leap.inYear(QDate(2029, 2, 27)));
    EXPECT_FALSE(leap.inYear(QDate(2029, 2, 28)));
    EXPECT_EQ(leap.quarter, 1);
    // The quarter follows the calendar and not a span of three months from the day, so it closes
    // on 31 March although the window began on 29 February.
    EXPECT_TRUE(leap.inQuarter(QDate(2028, 3, 31)));
    EXPECT_FALSE(leap.inQuarter(QDate(2028, 4, 1)));
}
