// The browser's rules that need no window: count words, navigation status, copying marked
// rows, the class tree, the index lists and their pause, the page wrapper, the error line.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "browser/classtree.h"
#include "browser/cwebbrowser.h"
#include "browser/indexlist.h"
#include "browser/resultmodel.h"
#include "browser/resultsets.h"
#include "browser/session.h"
#include "model/cription.h"
#include "testdb.h"
#include "xbase/database.h"
#include "xbase/workarea.h"

using namespace browsing;
using xbase::Value;

namespace {

// Builds a cursor of the given number of rows with ids from 1 up, the first of them marked:
// listOf(4, 2) has checked = 1 in rows 1 and 2. It is handed back standing on row 1, which tests
// rely on when they act on the current row. With 0 rows it serves as an empty target of the same
// structure.
std::unique_ptr<xbase::Cursor> listOf(int rows, int marked = 0) {
    auto c = xbase::Cursor::create({{"checked", xbase::FieldType::Numeric, 1},
                                    {"id", xbase::FieldType::Character, 10},
                                    {"caption", xbase::FieldType::Character, 30},
                                    {"nameua", xbase::FieldType::Character, 30}});
    for (int i = 1; i <= rows; ++i)
        EXPECT_TRUE(
            (*c)->appendRow({Value::number(i <= marked ? 1 : 0), Value::text(QString::number(i)),
                             Value::text(QStringLiteral("ДСТУ %1").arg(i)),
                             Value::text(QStringLiteral("Назва %1").arg(i))}));
    (*c)->goTop();
    return std::move(*c);
}

}  // namespace

TEST(RecordCount, EndingOfTheCountWord) {
    // The last digit chooses the ending unless the last two digits are 11 to 14: 22 gives "и", but
    // 112 ends in 12 and gives "ів". 121 ends in 21, so it takes no ending, like 1.
    const std::pair<int, const char*> cases[] = {
        {0, "ів"}, {1, ""},   {3, "и"},    {5, "ів"}, {11, "ів"},   {14, "ів"},
        {21, ""},  {22, "и"}, {112, "ів"}, {121, ""}, {1000, "ів"}, {10004, "и"}};
    for (auto [n, ending] : cases) EXPECT_EQ(recordWordEnding(n), QString::fromUtf8(ending)) << n;
    EXPECT_EQ(getrecordcount(22), QStringLiteral("Знайдено 22 записи"));
    EXPECT_EQ(getrecordcount(1), QStringLiteral("Знайдено 1 запис"));
}

// Both flags are true for an empty set and for a single row. In a longer set each is true at its
// own end only.
TEST(NavStatus, FirstLastAndEmpty) {
    struct Case {
        int rows, at;  // at 0: standing after the last row
        bool top, end;
    } cases[] = {{0, 0, true, true},   {1, 1, true, true},  {3, 1, true, false},
                 {3, 2, false, false}, {3, 3, false, true}, {3, 0, false, true}};
    for (const Case& c : cases) {
        auto set = listOf(c.rows);
        // Stepping one past the bottom row leaves the cursor at end of file, the state the cases
        // with at = 0 need.
        if (c.at == 0)
            set->goBottom(), set->skip(1);
        else
            set->goTo(uint32_t(c.at));
        const NavStatus s = navStatus(*set);
        EXPECT_EQ(s.topFile, c.top) << c.rows << " at " << c.at;
        EXPECT_EQ(s.endFile, c.end) << c.rows << " at " << c.at;
        // navStatus moves the cursor as well as reading it: in the case of 3 rows at 0 it starts
        // past the end, and must be back on a row afterwards. An empty set has no row to return
        // to, so it is left out.
        if (c.rows > 0) {
            EXPECT_FALSE(set->eof());
        }
    }
}

// The wording depends on the number of marks. With none the current row stands in and is named on
// the same line; 3 and 5 marked rows are listed by caption, one to a line; from 7 on the cases
// expect only a count, with its word ending, and a title.
TEST(MakeSelection, PromptsForNoneAFewAndMany) {
    struct Case {
        int marked;
        const char* text;
        const char* title;
    } cases[] = {
        {0, "Друкувати ДСТУ 2", ""},
        {3, "Друкувати \nДСТУ 1\nДСТУ 2\nДСТУ 3", ""},
        {5, "Друкувати \nДСТУ 1\nДСТУ 2\nДСТУ 3\nДСТУ 4\nДСТУ 5", ""},
        {7, "Друкувати 7 записів?", "Вибране"},
        {12, "Друкувати 12 записів?", "Вибране"},
        {22, "Друкувати 22 записи?", "Вибране"},
    };
    for (const Case& c : cases) {
        auto source = listOf(25, c.marked);
        // Row 2 and not row 1, so that the unmarked case, which copies id 2, can be told from the
        // marked ones, whose first copied id is 1.
        source->goTo(2);
        auto target = listOf(0);
        platform::ScriptedMessages messages;
        // The answer is queued before the call because makeselection asks its question while it
        // runs.
        messages.queueAnswer(platform::answer::Yes);
        ASSERT_TRUE(makeselection(*source, *target, QStringLiteral("Друкувати "), {&messages}));
        ASSERT_EQ(messages.asked().size(), 1);
        EXPECT_EQ(messages.last().text, QString::fromUtf8(c.text));
        EXPECT_EQ(messages.last().title, QString::fromUtf8(c.title));
        // Without marks one row, the current one, is still copied, hence the lower bound of 1.
        EXPECT_EQ(int(target->recordCount()), std::max(1, c.marked)) << c.marked;
        EXPECT_EQ(markedCount(*source), 0);
        EXPECT_EQ(source->currentRecno(), 2u);  // left on the row that was current
        target->goTop();
        EXPECT_EQ(target->value("id").asText().trimmed(), c.marked ? "1" : "2");
    }
}

TEST(MakeSelection, NoEmptyAndDuplicates) {
    platform::ScriptedMessages messages;
    auto empty = listOf(0);
    auto target = listOf(0);
    // An empty source is refused with a notice. No answer was queued, since there is nothing to
    // confirm.
    EXPECT_FALSE(makeselection(*empty, *target, QString(), {&messages}));
    EXPECT_EQ(messages.last().text, QStringLiteral("Перелік порожній!"));

    // Rows 1 and 2 are marked and the cursor stands on row 1. The empty prompt passed below makes
    // makeselection use its own opening words.
    auto source = listOf(4, 2);
    messages.queueAnswer(platform::answer::No);
    EXPECT_FALSE(makeselection(*source, *target, QString(), {&messages}));
    EXPECT_EQ(markedCount(*source), 2);  // No keeps the marks
    EXPECT_TRUE(messages.last().text.startsWith(QStringLiteral("Додати до вибраного \n")));

    messages.queueAnswer(platform::answer::Yes);
    ASSERT_TRUE(makeselection(*source, *target, QString(), {&messages}));
    // setMark acts on the current row. That is still row 1, because makeselection puts the source
    // back where it stood, and its mark was cleared by the Yes above.
    EXPECT_TRUE(setMark(*source, true));  // row 1 again, plus row 3
    source->goTo(3);
    EXPECT_TRUE(setMark(*source, true));
    messages.queueAnswer(platform::answer::Yes);
    ASSERT_TRUE(makeselection(*source, *target, QString(), {&messages}));
    EXPECT_EQ(target->recordCount(), 3u);  // 1, 2, 3: no second row for 1
    EXPECT_EQ(markedCount(*source), 0);
}

// Without the sub-level flag the codes must be equal once outer blanks are trimmed. With it, a
// longer code matches only where the shorter one ends at a dot: 1.1.1 is in 1.1, while 1.10 and 11
// merely begin with the same characters as 1.1 and 1.
TEST(ClassTree, SubLevelsAreTheCodeAndTheCodesBelowIt) {
    struct Case {
        const char *ca, *code;
        bool all, match;
    } cases[] = {{"1.1", "1.1", false, true},   {"1.1.1", "1.1", false, false},
                 {"1.1.1", "1.1", true, true},  {"1.10", "1.1", true, false},
                 {" 1.1 ", "1.1", false, true}, {"11", "1", true, false},
                 {"1.1", "1", true, true}};
    for (const Case& c : cases)
        EXPECT_EQ(classMatches(QString::fromLatin1(c.ca), QString::fromLatin1(c.code), c.all),
                  c.match)
            << c.ca << " in " << c.code << (c.all ? " all" : "");
}

// A sample database in a directory of its own. The order of the members matters: the directory
// must exist before the database is built in it, and the build gives the path that is opened.
// Destruction runs backwards, so the database is closed before the directory is removed.
struct DbRig {
    QTemporaryDir tmp;
    browsertest::Built built = browsertest::buildDatabase(tmp.path());
    std::unique_ptr<xbase::Database> db = std::move(*xbase::Database::open(built.dbc));
    // Each call opens the table anew, so two areas on the same table keep separate positions and
    // orders. The name must be a table of the database, because the result is used without a
    // check.
    std::unique_ptr<xbase::WorkArea> area(const QString& name) {
        return std::make_unique<xbase::WorkArea>(std::move(*db->openTable(name)));
    }
};

TEST(ClassTree, ChildrenAndGroupLists) {
    DbRig rig;
    auto knd = rig.area(QStringLiteral("knd"));
    QStringList texts;
    // Joining key and text in one string checks both together with the order of the children. The
    // key 1.10_ must come as a child of 1_ beside 1.1_, not below it.
    for (const ClassNode& n : kndChildren(*knd, QStringLiteral("1_")))
        texts << n.key + u'=' + n.text;
    EXPECT_EQ(texts, (QStringList{"1.1_=1.1. Термінологія", "1.10_=1.10. Позначення"}));
    EXPECT_EQ(kndChildren(*knd, kRootKey).size(), 2);
    EXPECT_TRUE(kndChildren(*knd, QStringLiteral("9_")).isEmpty());

    auto docsCa = rig.area(QStringLiteral("docs_ca"));
    auto docs = rig.area(QStringLiteral("docs"));
    // Without the flag a group holds only documents filed under the very code, so 1 gives just
    // document 7. With it the documents of the lower codes join: 1, 2 and 3 come in as well, each
    // once.
    struct Case {
        const char* code;
        bool all;
        QStringList ids;
    } cases[] = {{"1.1", false, {"1", "2"}},
                 {"1.1", true, {"1", "2"}},  // doc 2 is in 1.1 and 1.1.1: listed once
                 {"1", false, {"7"}},
                 {"1", true, {"1", "2", "3", "7"}},
                 {"2.1", false, {"4", "5"}},
                 {"0", false, {}}};
    for (const Case& c : cases) {
        auto group = changedir(*docsCa, *docs, QString::fromLatin1(c.code), c.all,
                               {QStringLiteral("caption"), QStringLiteral("nameua")});
        ASSERT_TRUE(group) << group.message().toStdString();
        QStringList ids;
        xbase::forEachRow(**group, [&] {
            ids << (*group)->value("id").asText().trimmed();
            // Every row of a new group list starts unmarked.
            EXPECT_EQ((*group)->value("checked").asNumber(), 0);
            return true;
        });
        EXPECT_EQ(ids, c.ids) << c.code << (c.all ? " all" : "");
        // The second requested field must stay at index 2; the tag test below also reads its lists
        // by field position.
        EXPECT_EQ((*group)->fieldIndex("nameua"), 2);
    }
}

// The group list through the class tag and the iff tag, as the tree click reads it, is the
// list a pass over both tables gives: the same documents, once each, in the documents' order,
// deleted rows left out.
TEST(ClassTree, GroupListsThroughTheTagsAreTheScannedOnes) {
    std::vector<browsertest::Doc> docs;
    const QStringList codes = {"1", "1.1", "1.1.1", "1.10", "2", "2.1", "11"};
    // Documents take the seven codes in turn by i % 7, and every eleventh gets two more. Number 22
    // is thus filed under 1.1, 1.1.1 and again 1.1, so a list that did not drop repeats would show
    // it twice.
    for (int i = 1; i <= 150; ++i) {
        // A code kept with a leading blank now and then, as older writers left them.
        QStringList in{(i % 13 == 0 ? QStringLiteral(" ") : QString()) + codes[i % codes.size()]};
        if (i % 11 == 0) in << QStringLiteral("1.1.1") << QStringLiteral("1.1");
        // The ids run against the order of adding and then wrap: i = 1 gives 993, i = 2 gives 986,
        // i = 72 gives 996. All of them are distinct and have three digits, so text order equals
        // number order, while physical order does not pass for id order.
        docs.push_back({QString::number(1000 - i * 7 % 500), QStringLiteral("ДСТУ %1").arg(i),
                        QStringLiteral("Назва %1").arg(i), in});
    }
    // Two databases from the same documents: the extra tags are created in the second only, and
    // the first serves as the reference.
    QTemporaryDir plainDir, taggedDir;
    browsertest::buildDatabase(plainDir.path(), docs);
    const browsertest::Built tagged = browsertest::buildDatabase(taggedDir.path(), docs);
    {
        auto db = xbase::Database::open(tagged.dbc);
        ASSERT_TRUE(db);
        auto ca = (*db)->openTable(QStringLiteral("docs_ca"), xbase::OpenMode::Exclusive);
        auto d = (*db)->openTable(QStringLiteral("docs"), xbase::OpenMode::Exclusive);
        ASSERT_TRUE(ca && d);
        ASSERT_TRUE((*ca)->createTag({"Ca", "ca"}));
        ASSERT_TRUE((*ca)->createTag({"Iff", "iff"}));
        ASSERT_TRUE((*d)->createTag({"Iff", "iff"}));
        // The rows are deleted after the tags were made, so the tag route has to leave out rows
        // that were indexed. The same record numbers are deleted in the plain copy below, or the
        // lists would differ for that reason alone. The enclosing block closes the exclusive
        // handles before the tables are opened again.
        ASSERT_TRUE((*ca)->deleteRecord(3));
        ASSERT_TRUE((*d)->deleteRecord(8));
    }
    {
        auto db = xbase::Database::open(plainDir.path() + QStringLiteral("/db/norm/edb.dbc"));
        ASSERT_TRUE(db);
        auto ca = (*db)->openTable(QStringLiteral("docs_ca"), xbase::OpenMode::Exclusive);
        auto d = (*db)->openTable(QStringLiteral("docs"), xbase::OpenMode::Exclusive);
        ASSERT_TRUE(ca && d);
        ASSERT_TRUE((*ca)->deleteRecord(3));
        ASSERT_TRUE((*d)->deleteRecord(8));
    }
    // Keeps each opened database alive until the test ends, past the work areas taken from it.
    // Growing the vector moves only the pointers, not the databases.
    std::vector<std::unique_ptr<xbase::Database>> held;
    auto open = [&](const QString& dbc, const QString& name) {
        held.push_back(std::move(*xbase::Database::open(dbc)));
        auto t = held.back()->openTable(name);
        EXPECT_TRUE(t) << name.toStdString();
        return std::make_unique<xbase::WorkArea>(std::move(*t));
    };
    // Within this test the name hides the file's listOf, which builds a cursor; this one gives a
    // group's rows as text. It opens both tables afresh on each call, so no position or order
    // carries over from the code before.
    auto listOf = [&](const QString& dbc, const char* code, bool all) {
        auto ca = open(dbc, QStringLiteral("docs_ca"));
        auto d = open(dbc, QStringLiteral("docs"));
        EXPECT_TRUE(d->setOrder(QStringLiteral("Id")));
        auto group = changedir(*ca, *d, QString::fromLatin1(code), all,
                               {QStringLiteral("caption"), QStringLiteral("nameua")});
        EXPECT_TRUE(group) << group.message().toStdString();
        QStringList rows;
        // A failed changedir is reported above and then gives an empty list, because the loop
        // tests group before using it.
        for (uint32_t r = 1; group && r <= (*group)->recordCount(); ++r)
            rows << (*group)->valueAt(r, 0).asText().trimmed() + u'|' +
                        (*group)->valueAt(r, 1).asText().trimmed();
        return rows;
    };
    for (const char* code : {"1", "1.1", "1.1.1", "1.10", "2", "2.1", "11", "0", "9"})
        for (bool all : {false, true}) {
            SCOPED_TRACE(std::string(code) + (all ? " all" : ""));
            const QStringList want =
                listOf(plainDir.path() + QStringLiteral("/db/norm/edb.dbc"), code, all);
            EXPECT_EQ(listOf(tagged.dbc, code, all), want);
            // Two empty lists would compare equal, so emptiness is checked by itself. Code 9 is
            // found nowhere. Code 0 holds no documents of its own, yet with sub-levels it does
            // list documents.
            const bool none = QLatin1String(code) == QLatin1String("9") ||
                              (QLatin1String(code) == QLatin1String("0") && !all);
            EXPECT_EQ(want.isEmpty(), none);
        }
}

// Seeking ignores letter case and leading blanks and lands on the first entry in tag order that
// begins with the typed text: "ДСТУ 1" stops at 1000:2001, before 1001:2002.
TEST(IndexList, PrefixSeekInBothOrders) {
    DbRig rig;
    auto byCaption = IndexList::open(rig.area("docs"), "CaptionInd", "caption");
    ASSERT_TRUE(byCaption) << byCaption.message().toStdString();
    auto& list = **byCaption;
    ASSERT_EQ(list.count(), 7);
    EXPECT_EQ(list.textAt(0), QStringLiteral("ГОСТ 310.1-76"));
    struct Case {
        const char* typed;
        const char* found;  // "" none
    } cases[] = {{"дсту 1001", "ДСТУ 1001:2002"},
                 {"ДСТУ 1", "ДСТУ 1000:2001"},
                 {"  гост", "ГОСТ 310.1-76"},
                 {"ДБН", "ДБН В.2.6-98"},
                 {"ЯЯЯ", ""},
                 {"ДСТУ Б", "ДСТУ Б В.2.7-1"}};
    for (const Case& c : cases) {
        const int row = list.seekPrefix(QString::fromUtf8(c.typed));
        if (!*c.found) {
            EXPECT_EQ(row, -1) << c.typed;
            // A miss also clears the current row; the one found by the previous seek does not
            // stay.
            EXPECT_EQ(list.current(), -1);
            continue;
        }
        ASSERT_GE(row, 0) << c.typed;
        EXPECT_EQ(list.textAt(row), QString::fromUtf8(c.found)) << c.typed;
    }
    auto byName = IndexList::open(rig.area("docs"), "NameUaInd", "nameua");
    ASSERT_TRUE(byName);
    EXPECT_EQ((*byName)->textAt((*byName)->seekPrefix("сло")), QStringLiteral("Словник термінів"));
    // An unknown tag makes open fail instead of giving a list in some other order.
    EXPECT_FALSE(IndexList::open(rig.area("docs"), "NoSuchTag", "caption"));
}

// Shown texts are deciphered from the stored value as it stands: the scrambler turns a final
// "п" into a blank at the front, which trimming first would lose.
TEST(IndexList, ShownTextsDecipherTheStoredValue) {
    QTemporaryDir tmp;
    const QString plain = QStringLiteral("ДСТУ 3008 Степ");
    // The caption is stored enciphered, so the index and the list work on the scrambled text, and
    // only the function given to setShown turns it back.
    browsertest::Built built =
        browsertest::buildDatabase(tmp.path(), {{QStringLiteral("1"),
                                                 model::Cription::move_cr(plain),
                                                 QStringLiteral("Документ"),
                                                 {"1"}}});
    auto db = xbase::Database::open(built.dbc);
    ASSERT_TRUE(db);
    auto made =
        IndexList::open(std::make_unique<xbase::WorkArea>(std::move(*(*db)->openTable("docs"))),
                        "CaptionInd", "caption");
    ASSERT_TRUE(made) << made.message().toStdString();
    // Guards the test's own premise: if the enciphered text did not begin with a blank, the check
    // below would pass even when the value was trimmed first.
    ASSERT_TRUE(model::Cription::move_cr(plain).startsWith(u' '));
    (*made)->setShown([](const QString& t) { return model::Cription::move_decr(t); });
    ASSERT_EQ((*made)->count(), 1);
    EXPECT_EQ((*made)->textAt(0), plain);
}

// The favourites grid deciphers the same way.
TEST(ResultModel, ShownTextsDecipherTheStoredValue) {
    const QString plain = QStringLiteral("ДСТУ 3008 Степ");
    auto cursor =
        xbase::Cursor::create({{QStringLiteral("Checked"), xbase::FieldType::Numeric, 1},
                               {QStringLiteral("caption"), xbase::FieldType::Character, 40}});
    ASSERT_TRUE(cursor);
    ASSERT_TRUE((*cursor)->appendRow(
        {xbase::Value::number(0), xbase::Value::text(model::Cription::move_cr(plain))}));
    // The model is given a bare pointer to the cursor, so it is declared after the cursor and goes
    // away before it.
    ResultModel m;
    m.setCursor(cursor->get(), {QStringLiteral("caption")}, {QStringLiteral("Позначення")});
    m.setShown([](const QString&, const QString& t) { return model::Cription::move_decr(t); });
    // Column 1, although caption is the only field passed: the model's column 0 is not one of the
    // passed fields.
    EXPECT_EQ(m.data(m.index(0, 1), Qt::DisplayRole).toString(), plain);
}

TEST(IndexList, ReadsOnDemandAndSeeksPastWhatItHasRead) {
    // More entries than one chunk, designations numbered so that tag order is known; every
    // seventh document is deleted and must never show.
    QTemporaryDir tmp;
    std::vector<browsertest::Doc> docs;
    // Three full chunks and a part of one, so that the end falls inside a chunk. The case for 0785
    // below needs at least that many documents, so a chunk smaller than 256 would break it: 3 *
    // 256 + 17 = 785.
    const int n = IndexList::kChunk * 3 + 17;
    // Numbers are padded to four digits because captions sort as text; unpadded, 10 would come
    // before 2. The id is the plain number, which lets the checks below tell a deleted document by
    // id % 7.
    for (int i = 1; i <= n; ++i)
        docs.push_back({QString::number(i),
                        QStringLiteral("ДСТУ %1").arg(i, 4, 10, QLatin1Char('0')),
                        QStringLiteral("Документ %1").arg(i),
                        {"1"}});
    browsertest::Built built = browsertest::buildDatabase(tmp.path(), docs);
    auto db = xbase::Database::open(built.dbc);
    ASSERT_TRUE(db);
    {
        auto t = (*db)->openTable(QStringLiteral("docs"));
        ASSERT_TRUE(t);
        for (uint32_t r = 7; r <= uint32_t(n); r += 7) ASSERT_TRUE((*t)->setDeleted(r, true));
    }
    auto made =
        IndexList::open(std::make_unique<xbase::WorkArea>(std::move(*(*db)->openTable("docs"))),
                        "CaptionInd", "caption");
    ASSERT_TRUE(made);
    IndexList& list = **made;
    // The count is a full chunk although every seventh document is deleted, so deleted entries do
    // not use up places in it.
    EXPECT_EQ(list.count(), IndexList::kChunk);  // opening reads one chunk
    EXPECT_FALSE(list.complete());
    // The row of a document counts from 0 and leaves out the deleted ones before it: 701 gives 700
    // - 100 = 600, and 785 gives 784 - 112 = 672.
    auto expectedRow = [](int number) {
        return number - 1 - (number - 1) / 7;
    };  // before deletions
    struct Case {
        const char* typed;
        int number;  // the document found, 0 none
    } cases[] = {
        {"ДСТУ 0701", 701}, {"дсту 0003", 3}, {"ДСТУ 0007", 0}, {"ДСТУ 0785", 785}, {"ДСТУ 9", 0}};
    for (const Case& c : cases) {
        // Seeking may have to go beyond the rows read so far; the row it returns must still be the
        // one a full read would give.
        const int row = list.seekPrefix(QString::fromUtf8(c.typed));
        if (c.number == 0) {
            // Nothing begins with it, or only a deleted entry does: never shown.
            if (row >= 0) {
                EXPECT_NE(list.idAt(row), QStringLiteral("7")) << c.typed;
            }
            // Only "ДСТУ 9" must give -1. For the deleted 0007 either a miss or another row is
            // accepted, as long as it is not document 7.
            if (QString::fromUtf8(c.typed).endsWith(u'9')) {
                EXPECT_EQ(row, -1) << c.typed;
            }
            continue;
        }
        ASSERT_EQ(row, expectedRow(c.number)) << c.typed;
        EXPECT_EQ(list.textAt(row),
                  QStringLiteral("ДСТУ %1").arg(c.number, 4, 10, QLatin1Char('0')));
        EXPECT_EQ(list.idAt(row), QString::number(c.number));
    }
    // Reads the rest, after which the count is exact: n less one for every full seven.
    list.fetchAll();
    EXPECT_TRUE(list.complete());
    EXPECT_EQ(list.count(), n - n / 7);
    for (int row = 0; row < list.count(); ++row) ASSERT_NE(list.idAt(row).toInt() % 7, 0) << row;
    // Strictly ascending, so joining the chunks has neither repeated an entry nor put one out of
    // order.
    for (int row = 1; row < list.count(); ++row) ASSERT_LT(list.textAt(row - 1), list.textAt(row));
}

// The manual clock moves only by advanceMs, so the test never waits and can stand exactly on the
// limit.
TEST(IndexList, KeyPauseHoldsTheCardUntil300msAfterTheLastKey) {
    platform::ManualClock clock;
    KeyPause pause(&clock);
    EXPECT_TRUE(pause.needRefresh());
    pause.keyPressed();
    EXPECT_FALSE(pause.needRefresh());
    clock.advanceMs(200);
    EXPECT_FALSE(pause.expired());
    pause.keyPressed();  // restarts the count
    // Now 400 ms after the first key but 200 after the second: only the last key counts.
    clock.advanceMs(200);
    EXPECT_FALSE(pause.expired());
    EXPECT_TRUE(pause.recentKey());
    // Exactly 300 ms after the last key, which is already enough.
    clock.advanceMs(100);
    // The first true answer uses the pause up, so a caller that polls expired acts once for each
    // pause. That makes the order of these checks matter.
    EXPECT_TRUE(pause.expired());
    EXPECT_TRUE(pause.needRefresh());
    EXPECT_FALSE(pause.expired());  // once
    EXPECT_FALSE(pause.recentKey());
}

TEST(PageWrapper, WrapsFragmentsOnly) {
    // The text has a null character inside and another at its end; both must go. The colour
    // 16777215 is #FFFFFF, and the size 11.7 is cut to 11px, not rounded to 12.
    const QString page =
        wrapPage(QStringLiteral("<b>До\0кумент</b>") + QChar(0), QStringLiteral("/prog/htm/"),
                 16777215, QStringLiteral("Tahoma"), 11.7);
    EXPECT_FALSE(page.contains(QChar(0)));
    EXPECT_TRUE(page.contains(QStringLiteral("<base href=\"file:///prog/htm/\">")));
    EXPECT_TRUE(page.contains(QStringLiteral("href=\"default.css\" media=\"screen\"")));
    EXPECT_TRUE(page.contains(QStringLiteral("href=\"print.css\" media=\"print\"")));
    EXPECT_TRUE(page.contains(QStringLiteral("vessar://context/")));
    EXPECT_TRUE(page.contains(QStringLiteral("vessar://close/")));
    EXPECT_TRUE(page.contains(QStringLiteral("bgcolor=\"#FFFFFF\"")));
    EXPECT_TRUE(
        page.contains(QStringLiteral("FONT-SIZE: 11px; FONT-FAMILY: Tahoma; FONT-STYLE: normal")));
    // Text that is already a whole page comes back unwrapped, so the folder, colour and font
    // passed with it leave no trace. Null characters are still removed.
    const QString whole = QStringLiteral("<HTML><BODY>x\0y</BODY></HTML>");
    EXPECT_EQ(wrapPage(whole + QChar(0), "/h/", 0, "Arial", 12),
              QStringLiteral("<HTML><BODY>xy</BODY></HTML>"));
    // Red is the lowest byte and blue the highest, the reverse of HTML's order: 255, 16 and 1
    // become FF, 10 and 01.
    EXPECT_EQ(htmlColor(255 + 256 * 16 + 65536 * 1), QStringLiteral("#FF1001"));
}

TEST(ErrorLog, LineFormAndFile) {
    // The two values given are filled up with .NULL. to seven, so a line has nine tab-separated
    // columns however few details there are.
    EXPECT_EQ(errorLogLine("NodeClick", 12, {"1429", "Файл не знайдено"}),
              QStringLiteral(
                  "NodeClick\t12\t1429\tФайл не знайдено\t.NULL.\t.NULL.\t.NULL.\t.NULL.\t.NULL."));
    QTemporaryDir tmp;
    ASSERT_TRUE(appendErrorLog(tmp.path(), "a\tb"));
    ASSERT_TRUE(appendErrorLog(tmp.path(), "c"));
    QFile f(tmp.filePath("Errors.log"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Each call adds to the end of the file and closes its line with \n\r, in that order. The file
    // is opened without text mode, so the bytes are compared as they were written.
    EXPECT_EQ(f.readAll(), QByteArray("a\tb\n\rc\n\r"));
}
