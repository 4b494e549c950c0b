// The record value tree over a generated database: reading, rendering, copying, and saving
// each kind of change, read back by python3-dbfread.

#include <gtest/gtest.h>

#include "editdb.h"
#include "editor/classfld.h"
#include "forktest.h"
#include "model/htmlescape.h"

using editor::classFld;
using xbase::Value;

namespace {

// Reads a document into a tree of classFld nodes, changes the nodes as the editor would, saves,
// and reads the dbf files back with a separate reader. The root and each list or reference field
// hold items, and an item holds members, one for each field. A change is a new FldValue with
// Modified set on the member and on the nodes above it; SaveRecord on the root then writes it.
// Tests that check the files drop config_ first, do not use the old tree after that, and call
// open() again before reading another document.
class TreeTest : public testing::Test {
  protected:
    void SetUp() override {
        editdb::make(db_);
        ASSERT_TRUE(db_.write()) << testdb::TestDb::error.toStdString();
        open();
    }
    void open() {
        // The old configuration is released before the same folder is opened again. If the opening
        // fails, config_ stays null.
        config_.reset();
        auto c = db_.open();
        ASSERT_TRUE(c) << c.message().toStdString();
        config_ = std::move(*c);
    }
    std::unique_ptr<classFld> read(const QString& iff) {
        auto t = editor::documentTree(*config_, iff);
        // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
        // A failed read gives null.
        EXPECT_TRUE(t) << t.message().toStdString();
        return t ? std::move(*t) : nullptr;
    }
    // A document's root has a single item, the record itself. The root must have been read
    // successfully.
    classFld& item(classFld& root) { return *root.items.front(); }
    classFld& m(classFld& root, const char* name) {
        classFld* f = item(root).member(QString::fromLatin1(name));
        EXPECT_TRUE(f) << name;
        return *f;
    }
    // A member takes a typed text, as the editor leaves it.
    void type(classFld& root, const char* name, const QString& text) {
        classFld& f = m(root, name);
        f.FldValue = Value::text(text);
        f.Modified = true;
        // The item and the root are marked as well, so a test that calls type() need not mark them
        // again for its other changes.
        item(root).Modified = root.Modified = true;
    }
    QList<QMap<QString, QString>> table(const char* name) {
        return editdb::rows(db_.folder + QString::fromLatin1(name) + QStringLiteral(".dbf"));
    }
    // Gives an empty map when the document is not there, so a comparison with an expected value
    // fails instead of crashing.
    QMap<QString, QString> doc(const QString& iff) {
        for (const auto& r : table("docs"))
            if (r.value("iff") == iff) return r;
        return {};
    }
    // One string for each child row of the document, in table order, such as Зміна №2|2017-02-01.
    // An empty date reads as null.
    QStringList changes(const QString& iff) {
        QStringList out;
        for (const auto& r : table("docs_az"))
            if (r.value("iff") == iff) out << r.value("az") + u'|' + r.value("data");
        return out;
    }

    testdb::TestDb db_;
    // Declared after db_, so it is destroyed first and does not outlive the database it was opened
    // from.
    std::unique_ptr<model::Configuration> config_;
};

TEST_F(TreeTest, ReadsTheRecordWithItsListAndReference) {
    auto root = read("I1");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->FldCaption, QStringLiteral("Документи"));
    ASSERT_EQ(root->items.size(), 1u);
    QStringList names;
    for (const auto& f : item(*root).members) names << f->Name;
    EXPECT_EQ(names,
              QStringList({"docs_caption", "docs_nameua", "docs_annot", "docs_pages", "docs_price",
                           "docs_datepub", "docs_flag2", "docs_vid", "docs_az"}));
    // Deciphered for editing; numbers and dates as stored; a logical as .T.
    EXPECT_EQ(m(*root, "docs_caption").FldValue.asText(), QStringLiteral("ДСТУ 3008:2015"));
    EXPECT_EQ(m(*root, "docs_price").FldValue.asNumber(), 150.5);
    EXPECT_EQ(m(*root, "docs_datepub").FldValue.asDate(), QDate(2015, 3, 5));
    EXPECT_EQ(m(*root, "docs_flag2").FldValue.asText(), QStringLiteral(".T."));
    // The reference holds the book's row its own column names.
    classFld& vid = m(*root, "docs_vid");
    // The field keeps the key, ST, while its single item holds the book's row with the text to
    // show, Стандарт.
    EXPECT_EQ(vid.FldKeyFieldValue, QStringLiteral("ST"));
    ASSERT_EQ(vid.items.size(), 1u);
    EXPECT_EQ(vid.items[0]->members[0]->FldValue.asText(), QStringLiteral("Стандарт"));
    // The child rows whose iff is the document's, in table order.
    classFld& az = m(*root, "docs_az");
    ASSERT_EQ(az.items.size(), 3u);
    EXPECT_EQ(az.items[1]->member("docs_az_az")->FldValue.asText(), QStringLiteral("Зміна №2"));
}

TEST_F(TreeTest, RendersTheEditableTableEscaped) {
    auto root = read("I1");
    const QString html = root->FldHtmlValue();
    EXPECT_TRUE(html.startsWith(QStringLiteral("<Table id=\"List\" ShowType=\"-1\"")))
        << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("id=\"docs_datepub\" RowType=\"4\"")));
    // Stored text is escaped like everywhere else.
    EXPECT_TRUE(html.contains(QStringLiteral("Документація &lt;b&gt;звіти&lt;/b&gt;")))
        << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("<b>звіти")));

    // Show type 2: the template per item, separators between items only, case followed.
    classFld& az = m(*root, "docs_az");
    az.FldShowType = 2;
    // The case of a placeholder sets the case of its value: {AZ} turns Зміна №1 into ЗМІНА №1. A
    // name that matches no member, as {nope}, stays in the text as written.
    az.FldTemplate = QStringLiteral("{AZ} {Data} {nope}");
    const QString line = az.FldHtmlValue();
    // Three items have two gaps between them, so there is no separator after the last.
    EXPECT_EQ(line.count(QStringLiteral("; &nbsp;")), 2);
    EXPECT_TRUE(line.contains(QStringLiteral("ЗМІНА №1")));
    EXPECT_TRUE(line.contains(QStringLiteral("{nope}")));
    // ListIndex counts from 1, so the third item carries 3.
    EXPECT_TRUE(line.contains(QStringLiteral("ListIndex=\"3\"")));

    auto fresh = editor::newDocumentTree(*config_);
    ASSERT_TRUE(fresh);
    // A field without a value still gets a cell, filled with a non-breaking space.
    const QString empty = (*fresh)->FldHtmlValue();
    EXPECT_TRUE(empty.contains(
        QStringLiteral("id=\"docs_pages\" RowType=\"3\"><TD class=\"TbHead\" "
                       "width=\"30%\">Сторінок</TD><TD class=\"TbData\">&nbsp;</TD>")))
        << empty.toStdString();
}

TEST_F(TreeTest, CopyOfOneItemIsDeep) {
    auto root = read("I1");
    classFld& az = m(*root, "docs_az");
    // CopyObject counts items from 1, so 2 is the item at items[1], and the copy's list holds that
    // item alone.
    auto copy = az.CopyObject(2);
    ASSERT_EQ(copy->items.size(), 1u);
    // Changes the copy only. A copy that shared its nodes would change the original's text too.
    copy->items[0]->member("docs_az_az")->FldValue = Value::text(QStringLiteral("інше"));
    EXPECT_EQ(az.items[1]->member("docs_az_az")->FldValue.asText(), QStringLiteral("Зміна №2"));
    EXPECT_FALSE(copy->Modified);
}

TEST_F(TreeTest, SavingWithoutChangesLeavesEveryFileAsItWas) {
    const auto before = editdb::digests(db_.folder);
    for (const char* iff : {"I1", "I2", "I3"}) {
        auto root = read(QString::fromLatin1(iff));
        ASSERT_TRUE(root);
        // Marked modified, nothing changed below: still no byte moves.
        root->Modified = true;
        ASSERT_TRUE(root->SaveRecord(&db_.messages));
    }
    // Closed before the digests are taken, so that a write made on closing would be noticed as
    // well.
    config_.reset();
    EXPECT_TRUE(editdb::digests(db_.folder) == before);
}

TEST_F(TreeTest, EachFieldTypeIsWrittenAndReadBack) {
    auto root = read("I2");
    type(*root, "docs_caption", QStringLiteral("ДСТУ Б В.2.6"));
    type(*root, "docs_nameua", QStringLiteral("Будівлі і споруди"));
    type(*root, "docs_annot", QStringLiteral("Довгий опис, що йде в мемо"));
    type(*root, "docs_pages", QStringLiteral("120"));
    // A decimal comma is accepted: 12,75 is stored as 12.75.
    type(*root, "docs_price", QStringLiteral("12,75"));
    classFld& date = m(*root, "docs_datepub");
    date.FldValue = Value::date(QDate(2021, 7, 9));
    // The item and the root are already marked by the type() calls above, so only the member needs
    // its flag.
    date.Modified = true;
    type(*root, "docs_flag2", QStringLiteral(".T."));
    // Takes the text to show and then the key; the key TU is what the table must receive.
    m(*root, "docs_vid").pick(QStringLiteral("Технічні умови. TU"), QStringLiteral("TU"));
    ASSERT_TRUE(root->SaveRecord(&db_.messages));
    config_.reset();

    const auto row = doc("I2");
    // The caption column is stored enciphered, so the expected text goes through move_cr first.
    EXPECT_EQ(row.value("caption"), model::Cription::move_cr(QStringLiteral("ДСТУ Б В.2.6")));
    EXPECT_EQ(row.value("nameua"), QStringLiteral("Будівлі і споруди"));
    EXPECT_EQ(row.value("annot"), QStringLiteral("Довгий опис, що йде в мемо"));
    EXPECT_EQ(row.value("pages"), QStringLiteral("120"));
    EXPECT_EQ(row.value("price"), QStringLiteral("12.75"));
    EXPECT_EQ(row.value("datepub"), QStringLiteral("2021-07-09"));
    EXPECT_EQ(row.value("flag2"), QStringLiteral("True"));
    EXPECT_EQ(row.value("vid"), QStringLiteral("TU"));          // the key, not the text shown
    EXPECT_EQ(doc("I1").value("pages"), QStringLiteral("12"));  // its neighbour untouched

    // A date typed as text reads with the data context's date settings.
    open();
    auto typed = read("I3");
    // The day comes first: 05.06.2021 is 5 June, not 6 May.
    type(*typed, "docs_datepub", QStringLiteral("05.06.2021"));
    ASSERT_TRUE(typed->SaveRecord());
    config_.reset();
    EXPECT_EQ(doc("I3").value("datepub"), QStringLiteral("2021-06-05"));

    // Emptying a date and a number stores no value.
    open();
    auto again = read("I2");
    classFld& d2 = m(*again, "docs_datepub");
    // An empty Value stands for a cleared date. The number below is cleared by an empty text
    // instead, and both must be stored as null.
    d2.FldValue = Value();
    d2.Modified = true;
    type(*again, "docs_pages", QString());
    ASSERT_TRUE(again->SaveRecord());
    config_.reset();
    EXPECT_EQ(doc("I2").value("datepub"), QStringLiteral("null"));
    EXPECT_EQ(doc("I2").value("pages"), QStringLiteral("null"));
}

TEST_F(TreeTest, ValuesThatDoNotConvertAreRefusedAndNothingIsWritten) {
    // One wrong text, the member it is typed into, and a part of the message it must cause. For
    // docs_pages, 123456 is too long and 1.5 has a decimal the column does not take; for
    // docs_price, 1.255 has one decimal too many. The name is 101 letters against a limit of 100.
    struct Case {
        const char* member;
        QString text;
        const char* says;
    } cases[] = {
        {"docs_pages", QStringLiteral("12a"), "не є числом"},
        {"docs_pages", QStringLiteral("123456"), "не вміщується"},
        {"docs_pages", QStringLiteral("1.5"), "знаків після коми"},
        {"docs_price", QStringLiteral("1.255"), "знаків після коми"},
        {"docs_datepub", QStringLiteral("31.02.2020"), "не є датою"},
        {"docs_datepub", QStringLiteral("вчора"), "не є датою"},
        {"docs_flag2", QStringLiteral("може"), "не є логічним"},
        {"docs_nameua", QString(101, u'я'), "довше за 100"},
    };
    const auto before = editdb::digests(db_.folder);
    for (const Case& c : cases) {
        open();
        auto root = read("I1");
        // This change could be saved by itself. It must stay out of the file too, because one bad
        // value refuses the whole record. In the last case, which is about the same member, the
        // long text simply replaces it.
        type(*root, "docs_nameua", QStringLiteral("Змінена назва"));  // a good change beside
        type(*root, c.member, c.text);
        const auto s = root->SaveRecord(&db_.messages);
        EXPECT_FALSE(s) << c.member;
        // The message names the field by its caption, so the user can find the value to correct.
        EXPECT_TRUE(s.message().contains(m(*root, c.member).FldCaption))
            << s.message().toStdString();
        EXPECT_TRUE(s.message().contains(QString::fromUtf8(c.says))) << s.message().toStdString();
        // With a message target given, the user sees the same text that the caller gets in the
        // status.
        EXPECT_EQ(db_.messages.last().text, s.message());
        // Closed before the digests are compared. The next case opens the database again.
        config_.reset();
        EXPECT_TRUE(editdb::digests(db_.folder) == before) << c.member;
    }
}

TEST_F(TreeTest, ChildListRowsAreAddedChangedAndRemovedEachInItsOwnRow) {
    auto root = read("I1");
    classFld& az = m(*root, "docs_az");
    // Change the third row, take out the first, add a new one.
    classFld& third = *az.items[2];
    third.member("docs_az_az")->FldValue = Value::text(QStringLiteral("Зміна №3а"));
    third.member("docs_az_az")->Modified = third.Modified = true;
    // Positions count from 1 here, so this removes items[0], Зміна №1.
    az.removeItem(1);
    // A spare list field used only to make a blank item. config and ConfigObject have to be set
    // before CreateEmpty(), which builds the members from them.
    auto fresh = std::make_unique<classFld>();
    fresh->config = config_.get();
    fresh->ConfigObject = az.ConfigObject;
    ASSERT_TRUE(fresh->CreateEmpty());
    classFld& added = *fresh->items[0];
    added.member("docs_az_az")->FldValue = Value::text(QStringLiteral("Зміна №4"));
    added.member("docs_az_data")->FldValue = Value::date(QDate(2020, 4, 1));
    added.member("docs_az_az")->Modified = added.member("docs_az_data")->Modified = true;
    // isNew makes the save append a row, where the changed third item goes back to the row it came
    // from.
    added.isNew = added.Modified = true;
    // Only the pointer moves to the list, so the reference added still names the same item. The
    // spare field is left with an empty pointer.
    az.items.push_back(std::move(fresh->items[0]));
    az.Modified = item(*root).Modified = root->Modified = true;
    ASSERT_TRUE(root->SaveRecord(&db_.messages));
    config_.reset();

    // The surviving rows keep their places and the new one comes last.
    EXPECT_EQ(changes("I1"),
              QStringList({"Зміна №2|2017-02-01", "Зміна №3а|2018-02-01", "Зміна №4|2020-04-01"}));
    EXPECT_EQ(changes("I2"), QStringList({"Зміна до Б|2019-05-06"}));
    // Three rows of I1 and one of I2 made four; one removed and one added leave four.
    EXPECT_EQ(table("docs_az").size(), 4);  // one row deleted, one appended
}

TEST_F(TreeTest, NewDocumentGetsKeysAndItsChildRowsCarryThem) {
    auto made = editor::newDocumentTree(*config_);
    ASSERT_TRUE(made);
    classFld& root = **made;
    type(root, "docs_caption", QStringLiteral("ДСТУ 1:2026"));
    type(root, "docs_pages", QStringLiteral("7"));
    classFld& az = m(root, "docs_az");
    auto fresh = std::make_unique<classFld>();
    fresh->config = config_.get();
    fresh->ConfigObject = az.ConfigObject;
    ASSERT_TRUE(fresh->CreateEmpty());
    fresh->items[0]->member("docs_az_az")->FldValue = Value::text(QStringLiteral("Нова зміна"));
    fresh->items[0]->member("docs_az_az")->Modified = true;
    // The new item is marked isNew here without its own Modified flag, and its row is still
    // expected in the table.
    fresh->items[0]->isNew = true;
    az.items.push_back(std::move(fresh->items[0]));
    az.Modified = true;
    ASSERT_TRUE(root.SaveRecord(&db_.messages));
    config_.reset();

    const auto docs = table("docs");
    ASSERT_EQ(docs.size(), 4);
    const auto& row = docs.back();
    // The key is made during the save: ten characters, the first an underscore.
    EXPECT_EQ(row.value("iff").size(), 10);
    EXPECT_TRUE(row.value("iff").startsWith(u'_'));
    EXPECT_EQ(row.value("id"), QStringLiteral("4"));  // the next number
    EXPECT_EQ(row.value("caption"), model::Cription::move_cr(QStringLiteral("ДСТУ 1:2026")));
    // The child row is found by the key its document has just been given, so the save must pass
    // the new key down to the list. Its date was left blank and reads as null.
    EXPECT_EQ(changes(row.value("iff")), QStringList({"Нова зміна|null"}));
}

TEST_F(TreeTest, SaveAsNewWritesEveryMemberUnderNewKeys) {
    auto root = read("I1");
    type(*root, "docs_nameua", QStringLiteral("Копія"));
    // Set on the root only. It makes the save write every member and every child row, not just the
    // name changed above.
    root->isNew = true;  // "Зберегти як новий..."
    ASSERT_TRUE(root->SaveRecord(&db_.messages));
    config_.reset();
    const auto docs = table("docs");
    ASSERT_EQ(docs.size(), 4);
    const auto& copy = docs.back();
    const auto& original = docs.front();
    EXPECT_NE(copy.value("iff"), QStringLiteral("I1"));
    EXPECT_EQ(copy.value("id"), QStringLiteral("4"));
    EXPECT_EQ(copy.value("nameua"), QStringLiteral("Копія"));
    // These members were not changed, so their columns must match the original's row, the
    // enciphered caption included.
    for (const char* c : {"caption", "annot", "pages", "price", "datepub", "flag2", "vid"})
        EXPECT_EQ(copy.value(c), original.value(c)) << c;
    EXPECT_EQ(original.value("nameua"), QStringLiteral("Документація <b>звіти</b>"));
    EXPECT_EQ(changes(copy.value("iff")), changes("I1"));
    // The original still has its three rows, so the list was copied and not moved to the new
    // document.
    EXPECT_EQ(changes("I1").size(), 3);
}

TEST_F(TreeTest, TwoProcessesEditingDifferentRecordsLoseNothing) {
    constexpr int kRounds = 25;
    // Closed before the split, so that the two processes do not share one set of open files. Each
    // opens its own below.
    config_.reset();
    const auto outcome =
        forktest::runInTwoProcesses([&](QChar who, const std::function<void()>& ready) {
            auto c = db_.open();
            // 100 stands for trouble before or around a save. It cannot be taken for a count of
            // failed saves, which is at most 25.
            if (!c) return 100;
            const QString iff = who == u'A' ? QStringLiteral("I1") : QStringLiteral("I2");
            // Called once the database is open, so the opening is kept apart from the rounds that
            // compete.
            ready();
            int failures = 0;
            for (int i = 0; i < kRounds; ++i) {
                // The tree is read anew in each round, so it starts from what the files hold at
                // that moment and includes the child rows of earlier rounds.
                auto t = editor::documentTree(**c, iff);
                if (!t) return 100;
                classFld& root = **t;
                classFld* name = root.items[0]->member("docs_nameua");
                name->FldValue = Value::text(QStringLiteral("%1 %2").arg(who).arg(i));
                name->Modified = true;
                classFld* az = root.items[0]->member("docs_az");
                auto fresh = std::make_unique<classFld>();
                fresh->config = c->get();
                fresh->ConfigObject = az->ConfigObject;
                if (!fresh->CreateEmpty()) return 100;
                fresh->items[0]->member("docs_az_az")->FldValue =
                    Value::text(QStringLiteral("%1-%2").arg(who).arg(i));
                fresh->items[0]->member("docs_az_az")->Modified = true;
                fresh->items[0]->isNew = true;
                az->items.push_back(std::move(fresh->items[0]));
                az->Modified = root.items[0]->Modified = root.Modified = true;
                // A refused save is counted and the rounds go on, so both processes keep writing
                // side by side to the end.
                if (!root.SaveRecord()) ++failures;
            }
            return failures;
        });
    ASSERT_TRUE(outcome.childExited);
    EXPECT_EQ(outcome.childFailures, 0);
    EXPECT_EQ(outcome.ourFailures, 0);
    // The last round has i = 24, so the names end as A 24 and B 24.
    EXPECT_EQ(doc("I1").value("nameua"), QStringLiteral("A %1").arg(kRounds - 1));
    EXPECT_EQ(doc("I2").value("nameua"), QStringLiteral("B %1").arg(kRounds - 1));
    EXPECT_EQ(changes("I1").size(), 3 + kRounds);
    EXPECT_EQ(changes("I2").size(), 1 + kRounds);
    // Four rows to begin with and 25 from each process make 54. A lower count would mean that one
    // process wrote over a row the other had appended.
    EXPECT_EQ(table("docs_az").size(), 4 + 2 * kRounds);
}

}  // namespace
