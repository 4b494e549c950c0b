/*
 * Checks the building of word indexes: for a chosen column of the docs table, the builder writes a
 * cont_ table pairing the record's id with the words of its text, plus a .cdx file of keys. A
 * fixture test typically fills a temporary folder through makeDatabase, runs build(), then reopens
 * the files and compares rows, tags and container entries. Builds need the database to themselves,
 * so tests that edit records do so in an inner block whose handles close before the next build.
 * Hooks let a test watch progress, drive the clock or cancel midway. The last two tests need no
 * fixture and check how the list of indexable fields is read from schema XML.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "fixture.h"
#include "model/cription.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "search/displayfunctions.h"
#include "search/indexfields.h"
#include "search/wordindexbuilder.h"
#include "xbase/cdx.h"
#include "xbase/database.h"

using namespace search;
using testsearch::contRows;
using testsearch::Doc;
using Rows = std::vector<std::pair<QString, QString>>;

namespace {

// The key joins table and column with an underscore, and the built table is named cont_ plus the
// key. The 5 does not bound the words: the rows expected from this field include both "3" and
// "СТАНДАРТУ,".
const IndexField kName{QStringLiteral("docs_nameua"), QStringLiteral("Назва"), 5, QString()};
const IndexField kAnnot{QStringLiteral("docs_annot"), QStringLiteral("Анотація"), 5, QString()};

// Googletest makes a new fixture object for each test, so the folder, the message log, the clock
// and the cipher flag start fresh and no test depends on another having run.
class WordIndexTest : public testing::Test {
  protected:
    // A fatal failure in SetUp makes googletest skip the test body, so nothing runs against an
    // unusable path.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString folder() const { return dir.path(); }
    QString path(const QString& name) const { return QDir(folder()).filePath(name); }
    // Runs one build in the fixture's folder with a builder that lives just for this call. What
    // carries over between two builds in a test is therefore the files on disk and the fixture's
    // members. Hooks come by value, so lambdas may capture a test's locals by reference: those
    // locals outlive the builder.
    WordIndexBuilder::Outcome build(const QList<IndexField>& fields,
                                    WordIndexBuilder::Hooks hooks = {}) {
        DisplayFunctions functions(cipher);
        WordIndexBuilder b(folder(), functions, typecrypt, messages, clock);
        b.setHooks(std::move(hooks));
        return b.build(fields);
    }
    // Opens the container afresh, so the answer reflects what was written to disk. A container
    // that cannot be opened also gives false.
    bool containerLists(const QString& name) {
        auto db = xbase::Database::open(path(QStringLiteral("edb.dbc")), xbase::OpenMode::ReadOnly);
        return db && (*db)->hasTable(name);
    }
    QStringList files() const { return QDir(folder()).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir dir;
    // Must stay declared before cipher: members are initialised in declaration order, and cipher
    // is constructed from this flag. A build also sets it to match the database it opens.
    bool typecrypt = false;
    model::Cription cipher{typecrypt};
    platform::ScriptedMessages messages;
    platform::ManualClock clock;
};

// Covers the whole output of one build: words split at blanks and put in upper case, punctuation
// left attached, the column layout and both index tags. Document 2 has no text and so adds no
// rows.
TEST_F(WordIndexTest, TableFormatRowsAndTags) {
    ASSERT_TRUE(testsearch::makeDatabase(
        folder(),
        {{1, QStringLiteral("Зміна 3 до стандарту, пункт 12"), QString(), QString()},
         {2, QString(), QString(), QString()},
         {30,
          QStringLiteral("ґрунт ") + QStringLiteral("щ").repeated(35) + QStringLiteral(" ґрунт"),
          QString(), QString()}}));
    ASSERT_EQ(build({kName}), WordIndexBuilder::Outcome::Done)
        << messages.last().text.toStdString();
    EXPECT_TRUE(messages.asked().isEmpty());
    EXPECT_TRUE(containerLists(QStringLiteral("cont_docs_nameua")));

    const QString dbf = path(QStringLiteral("cont_docs_nameua.dbf"));
    // Six words from document 1 and three from document 30 make nine rows, in text order. The 35
    // letters щ are cut to 30, the width of the word column, and the repeated ґрунт is stored
    // twice. Ids are stored as text, so 30 becomes "30".
    const Rows expected = {
        {"1", "ЗМІНА"}, {"1", "3"},  {"1", "ДО"},     {"1", "СТАНДАРТУ,"},
        {"1", "ПУНКТ"}, {"1", "12"}, {"30", "ҐРУНТ"}, {"30", QStringLiteral("Щ").repeated(30)},
        {"30", "ҐРУНТ"}};
    EXPECT_EQ(contRows(dbf), expected);

    auto t = xbase::Table::open(dbf, xbase::OpenMode::ReadOnly);
    ASSERT_TRUE(t);
    ASSERT_EQ((*t)->fieldCount(), 2);
    EXPECT_EQ((*t)->field(0).name.toLower(), QStringLiteral("rowid"));
    EXPECT_EQ((*t)->field(0).type, xbase::FieldType::Character);
    EXPECT_EQ((*t)->field(0).length, 80);
    EXPECT_EQ((*t)->field(1).name.toLower(), QStringLiteral("word"));
    EXPECT_EQ((*t)->field(1).length, 30);
    // A structural index is the .cdx that shares the table's base name and is opened along with
    // it.
    EXPECT_TRUE((*t)->hasStructuralIndex());
    EXPECT_FALSE((*t)->backlink().isEmpty());  // a table of the container
    EXPECT_TRUE((*t)->check().empty());

    auto cdx = xbase::CdxFile::open(path(QStringLiteral("cont_docs_nameua.cdx")));
    ASSERT_TRUE(cdx) << cdx.message().toStdString();
    // Each tag is a plain key on its column, so the key length must equal the column width.
    // Neither may be unique or filtered, or repeated words and ids would drop out of the index.
    for (const auto& [tag, len] : {std::pair{"ROWID", 80}, std::pair{"WORD", 30}}) {
        const xbase::CdxTagInfo* info = (*cdx)->tag(QString::fromLatin1(tag));
        ASSERT_TRUE(info) << tag;
        EXPECT_EQ(info->keyExpression.toUpper(), QString::fromLatin1(tag));
        EXPECT_EQ(info->keyLength, len);
        EXPECT_FALSE(info->unique);
        EXPECT_FALSE(info->descending);
        EXPECT_FALSE(info->hasFor);
    }
    auto words = (*cdx)->entries(QStringLiteral("word"));
    ASSERT_TRUE(words);
    // One key per row: nine here, although ҐРУНТ occurs twice.
    ASSERT_EQ(words->size(), expected.size());
    // Repeated words stay, in record order; keys in byte order of Windows-1251.
    QStringList inOrder;
    // Keys are padded to the full column width, hence the trimming before comparison. Digits sort
    // below Cyrillic letters and "12" below "3", which puts "12" first.
    for (const xbase::CdxEntry& e : *words) inOrder << platform::decode(e.key).trimmed();
    EXPECT_EQ(inOrder.first(), QStringLiteral("12"));
    EXPECT_EQ(inOrder.count(QStringLiteral("ҐРУНТ")), 2);
    auto ids = (*cdx)->entries(QStringLiteral("rowid"));
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->size(), expected.size());
    // Ids are compared as characters, not numbers. With just "1" and "30" present, "30" comes last
    // either way.
    EXPECT_EQ(platform::decode(ids->back().key).trimmed(), QStringLiteral("30"));
}

// Reads the table with an independent library, so an error shared by the writer and reader used
// elsewhere in these tests would still show. The text also covers Ukrainian letters, a one-letter
// word and an apostrophe, which must not split М'ЯТА.
TEST_F(WordIndexTest, PeerReadsTheRows) {
    ASSERT_TRUE(testsearch::makeDatabase(
        folder(), {{7, QStringLiteral("Їжак і м'ята"), QString(), QString()}}));
    ASSERT_EQ(build({kName}), WordIndexBuilder::Outcome::Done);
    QProcess py;
    // Needs Python at this path with dbfread installed; without the module the script exits with a
    // nonzero code and the test fails.
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import sys, dbfread\n"
                             "t = dbfread.DBF(sys.argv[1], encoding='cp1251')\n"
                             "print([f.name + f.type + str(f.length) for f in t.fields])\n"
                             "for r in t: print(r['ROWID'].strip() + '|' + r['WORD'].strip())\n"),
              path(QStringLiteral("cont_docs_nameua.dbf"))});
    // Waits up to 30 seconds; the result is also false if the process could not be started.
    ASSERT_TRUE(py.waitForFinished(30000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(py.readAllStandardOutput()),
              QStringLiteral("['ROWIDC80', 'WORDC30']\n7|ЇЖАК\n7|І\n7|М'ЯТА\n"));
}

// A line break separates words just as a blank does, while a deleted record and a memo holding a
// single blank give no rows. The second half checks that a rebuild replaces the table instead of
// adding to it.
TEST_F(WordIndexTest, MemoLinesDeletedRowsAndRebuild) {
    ASSERT_TRUE(testsearch::makeDatabase(
        folder(), {{1, QString(), QStringLiteral("перший рядок\r\nдругий"), QString()},
                   {2, QString(), QStringLiteral("вилучений"), QString()},
                   {3, QString(), QStringLiteral(" "), QString()}}));
    {
        // The block matters: its handles must be released before build(), which is refused while
        // the database is open elsewhere.
        auto db = xbase::Database::open(path(QStringLiteral("edb.dbc")));
        auto t = (*db)->openTable(QStringLiteral("docs"));
        // The argument is a record number; it matches id 2 here because the documents were written
        // in that order.
        ASSERT_TRUE((*t)->deleteRecord(2));
    }
    ASSERT_EQ(build({kAnnot}), WordIndexBuilder::Outcome::Done);
    const Rows first = {{"1", "ПЕРШИЙ"}, {"1", "РЯДОК"}, {"1", "ДРУГИЙ"}};
    EXPECT_EQ(contRows(path(QStringLiteral("cont_docs_annot.dbf"))), first);

    {
        auto db = xbase::Database::open(path(QStringLiteral("edb.dbc")));
        auto t = (*db)->openTable(QStringLiteral("docs"));
        ASSERT_TRUE(
            (*t)->replace(1, QStringLiteral("annot"), xbase::Value::text(QStringLiteral("нове"))));
    }
    ASSERT_EQ(build({kAnnot}), WordIndexBuilder::Outcome::Done);
    EXPECT_EQ(contRows(path(QStringLiteral("cont_docs_annot.dbf"))), (Rows{{"1", "НОВЕ"}}));
    // One table of that name, and no leftovers of the first build.
    auto db = xbase::Database::open(path(QStringLiteral("edb.dbc")), xbase::OpenMode::ReadOnly);
    int named = 0;
    // The comparison yields a bool that is added as 0 or 1, so a second entry differing just in
    // letter case would be counted too.
    for (const auto& t : (*db)->tables())
        named += t.name.compare(QStringLiteral("cont_docs_annot"), Qt::CaseInsensitive) == 0;
    EXPECT_EQ(named, 1);
    for (const QString& f : files())
        EXPECT_FALSE(f.startsWith(QLatin1Char('_'))) << f.toStdString();
}

// Cancelling must leave the previous index exactly as it was, even though the source text has
// changed since. That requires the new table to be built aside and swapped in once complete.
TEST_F(WordIndexTest, InterruptedBuildKeepsTheOldIndex) {
    ASSERT_TRUE(testsearch::makeDatabase(folder(),
                                         {{1, QStringLiteral("старий текст"), QString(), QString()},
                                          {2, QStringLiteral("друге"), QString(), QString()},
                                          {3, QStringLiteral("третє"), QString(), QString()}}));
    ASSERT_EQ(build({kName}), WordIndexBuilder::Outcome::Done);
    const Rows old = contRows(path(QStringLiteral("cont_docs_nameua.dbf")));
    ASSERT_EQ(old.size(), 4u);
    // A sorted list of names, not contents; the rows and key count are compared separately below.
    const QStringList before = files();

    {
        auto db = xbase::Database::open(path(QStringLiteral("edb.dbc")));
        auto t = (*db)->openTable(QStringLiteral("docs"));
        // Without this change a finished rebuild would give the same rows as the old one, and the
        // comparison with old would prove nothing.
        ASSERT_TRUE(
            (*t)->replace(1, QStringLiteral("nameua"), xbase::Value::text(QStringLiteral("нове"))));
    }
    int rows = 0;
    WordIndexBuilder::Hooks hooks;
    bool finished = false;
    // The first call returns true (1 < 2) and the second false (2 < 2), so the build stops partway
    // through the three records.
    hooks.keepGoing = [&] { return ++rows < 2; };
    // Must be called on cancellation as well as on success, so that whoever is listening can close
    // down its display.
    hooks.finished = [&] { finished = true; };
    EXPECT_EQ(build({kName}, hooks), WordIndexBuilder::Outcome::Cancelled);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(messages.asked().isEmpty());  // the window says it was cancelled

    EXPECT_TRUE(containerLists(QStringLiteral("cont_docs_nameua")));
    EXPECT_EQ(contRows(path(QStringLiteral("cont_docs_nameua.dbf"))), old);
    auto cdx = xbase::CdxFile::open(path(QStringLiteral("cont_docs_nameua.cdx")));
    ASSERT_TRUE(cdx);
    EXPECT_EQ((*cdx)->entries(QStringLiteral("word"))->size(), old.size());
    EXPECT_EQ(files(), before);  // the unfinished table is gone
}

// Fields are completed one after another, so a failure in the third leaves the first two built and
// listed. The outcome is still Failed.
TEST_F(WordIndexTest, FailureOfALaterFieldKeepsTheEarlierOne) {
    ASSERT_TRUE(
        testsearch::makeDatabase(folder(), {{1, QStringLiteral("слово"), QString(), QString()},
                                            {2, QStringLiteral("ще"), QString(), QString()}}));
    std::vector<double> percents;
    QStringList captions;
    WordIndexBuilder::Hooks hooks;
    hooks.progress = [&](const BuildProgress& p) { percents.push_back(p.percent); };
    hooks.field = [&](const QString& c) { captions << c; };
    const IndexField missing{QStringLiteral("docs_nosuch"), QStringLiteral("Немає"), 5, QString()};
    // Two records in three fields make six steps. The missing column fails before reporting a
    // record, so four progress calls arrive, ending at 4/6. Its caption has been announced by
    // then, which is why all three captions are expected.
    EXPECT_EQ(build({kName, kAnnot, missing}, hooks), WordIndexBuilder::Outcome::Failed);
    EXPECT_EQ(captions, (QStringList{"Назва", "Анотація", "Немає"}));
    // A third of the way per field.
    ASSERT_EQ(percents.size(), 4u);
    EXPECT_NEAR(percents[0], 100.0 / 6, 1e-9);
    EXPECT_NEAR(percents[1], 100.0 / 3, 1e-9);
    EXPECT_NEAR(percents[3], 200.0 / 3, 1e-9);
    EXPECT_TRUE(containerLists(QStringLiteral("cont_docs_nameua")));
    EXPECT_TRUE(containerLists(QStringLiteral("cont_docs_annot")));
    EXPECT_FALSE(containerLists(QStringLiteral("cont_docs_nosuch")));
    EXPECT_TRUE(messages.last().text.contains(QStringLiteral("nosuch")));
}

TEST_F(WordIndexTest, TwoFieldsShareThePercentage) {
    ASSERT_TRUE(testsearch::makeDatabase(
        folder(), {{1, QStringLiteral("а"), QStringLiteral("б"), QString()},
                   {2, QStringLiteral("в"), QStringLiteral("г"), QString()}}));
    std::vector<double> percents;
    WordIndexBuilder::Hooks hooks;
    hooks.progress = [&](const BuildProgress& p) { percents.push_back(p.percent); };
    ASSERT_EQ(build({kName, kAnnot}, hooks), WordIndexBuilder::Outcome::Done);
    // Two fields of two records make four equal steps of 25. These values are exact in binary, so
    // plain equality works here, unlike the sixths in the previous test.
    EXPECT_EQ(percents, (std::vector<double>{25, 50, 75, 100}));
}

// The clock moves just when the test moves it, so the estimates are exact. The time left is the
// elapsed time scaled by the share remaining over the share done.
TEST_F(WordIndexTest, TimeLeftOnASettableClock) {
    std::vector<Doc> docs;
    for (int i = 1; i <= 400; ++i)
        docs.push_back({double(i), QStringLiteral("слово"), QString(), QString()});
    ASSERT_TRUE(testsearch::makeDatabase(folder(), docs));
    std::vector<std::optional<qint64>> left;
    WordIndexBuilder::Hooks hooks;
    hooks.progress = [&](const BuildProgress& p) { left.push_back(p.secondsLeft); };
    // Advances one second per record. Progress is reported before this call, so report n sees n -
    // 1 seconds elapsed: 1 s at the second record, 199 s at the 200th.
    hooks.keepGoing = [&] {
        clock.advanceMs(1000);
        return true;
    };
    ASSERT_EQ(build({kName}, hooks), WordIndexBuilder::Outcome::Done);
    ASSERT_EQ(left.size(), 400u);
    EXPECT_EQ(left[0], std::nullopt);  // 0.25 % shows as 0: no estimate yet
    // 1 s × 99.5 / 0.5 = 199 s.
    EXPECT_EQ(left[1], 199);           // 1 s for 0.5 %
    // 199 s × 50 / 50 = 199 s, the same figure as at the second record because the pace is steady.
    EXPECT_EQ(left[199], 199);         // 199 s for half
    EXPECT_EQ(left[399], 0);
}

// A second handle on the database, even a shared one, makes the exclusive opening fail. The build
// must then report it once, still call finished and leave the folder as it was.
TEST_F(WordIndexTest, ExclusiveRefusalChangesNothing) {
    ASSERT_TRUE(
        testsearch::makeDatabase(folder(), {{1, QStringLiteral("слово"), QString(), QString()}}));
    const QStringList before = files();
    {
        // Held open until the end of the block, so it is still there while build() runs.
        auto other =
            xbase::Database::open(path(QStringLiteral("edb.dbc")), xbase::OpenMode::Shared);
        ASSERT_TRUE(other);
        bool finished = false;
        WordIndexBuilder::Hooks hooks;
        hooks.finished = [&] { finished = true; };
        EXPECT_EQ(build({kName}, hooks), WordIndexBuilder::Outcome::Refused);
        EXPECT_TRUE(finished);
    }
    ASSERT_EQ(messages.asked().size(), 1);
    EXPECT_EQ(messages.last().text,
              QStringLiteral("Не вдається відкрити базу монопольно. Можливо база відкрита іншими "
                             "користувачами.\nПісля завершення роботи всіх користувачів з даною "
                             "базою, спробуйте знову."));
    EXPECT_EQ(files(), before);
    EXPECT_FALSE(containerLists(QStringLiteral("cont_docs_nameua")));
}

// No database is created here, so the empty list must be noticed before anything is opened, and
// started must not fire.
TEST_F(WordIndexTest, NothingTicked) {
    bool started = false;
    WordIndexBuilder::Hooks hooks;
    hooks.started = [&] { started = true; };
    EXPECT_EQ(build({}, hooks), WordIndexBuilder::Outcome::NothingTicked);
    EXPECT_FALSE(started);
    ASSERT_EQ(messages.asked().size(), 1);
    EXPECT_EQ(messages.last().text, QStringLiteral("Не вибрано жодного поля."));
    EXPECT_EQ(messages.last().title, QStringLiteral("Індексація"));
    // iconOf returns the icon in units of 16, so it is multiplied back before being compared with
    // the constant.
    EXPECT_EQ(platform::mb::iconOf(messages.last().type) * 16, platform::mb::IconExclamation);
}

// Runs both cipher settings through a write and a build. The setting in force must come from the
// database, not from whatever the flag held beforehand.
TEST_F(WordIndexTest, EncipheredFieldsAreDecipheredWithTheDatabasesCipher) {
    for (bool scrambler : {true, false}) {
        SCOPED_TRACE(scrambler);
        // A new folder per pass, so the second database does not meet the files of the first.
        QTemporaryDir d;
        // The writer has a flag of its own, so the text is enciphered with the setting under test
        // while the fixture's typecrypt is set to the opposite.
        bool flag = scrambler;
        model::Cription writer(flag);
        ASSERT_TRUE(testsearch::makeDatabase(
            d.path(), {{5, QString(), writer.Encrypt(QStringLiteral("Таємне слово")), QString()}},
            scrambler));
        typecrypt = !scrambler;  // the build sets it from the database
        // The fixture's build() works on folder(), so the builder is set up by hand for this
        // pass's folder.
        DisplayFunctions functions(cipher);
        WordIndexBuilder b(d.path(), functions, typecrypt, messages, clock);
        // A memo keeps the stream cipher's text exactly; a padded column would add its blanks.
        const IndexField secret{QStringLiteral("docs_annot"), QStringLiteral("Секрет"), 5,
                                QStringLiteral("decr")};
        ASSERT_EQ(b.build({secret}), WordIndexBuilder::Outcome::Done);
        EXPECT_EQ(typecrypt, scrambler);
        EXPECT_EQ(contRows(QDir(d.path()).filePath(QStringLiteral("cont_docs_annot.dbf"))),
                  (Rows{{"5", "ТАЄМНЕ"}, {"5", "СЛОВО"}}));
    }
}

// The first build leaves a good index; the second names a display function that does not exist. It
// must fail with that message and leave the earlier table with its row, neither emptied nor
// removed.
TEST_F(WordIndexTest, UnknownDisplayFunctionStopsTheFieldWithItsMessage) {
    ASSERT_TRUE(
        testsearch::makeDatabase(folder(), {{1, QStringLiteral("слово"), QString(), QString()}}));
    ASSERT_EQ(build({kName}), WordIndexBuilder::Outcome::Done);
    const IndexField wrong{QStringLiteral("docs_nameua"), QStringLiteral("Назва"), 5,
                           QStringLiteral("nosuchfunc")};
    EXPECT_EQ(build({wrong}), WordIndexBuilder::Outcome::Failed);
    EXPECT_EQ(messages.last().text, QStringLiteral("WrongDecrFunc"));
    EXPECT_EQ(contRows(path(QStringLiteral("cont_docs_nameua.dbf"))), (Rows{{"1", "СЛОВО"}}));
}

// A field is listed when its IndexLen is a number above zero, so the missing, "0", "abc" and
// "-2.0" cases drop out. Nesting is followed one level: links_note is kept although its parent is
// skipped, while too_deep, a level further down, is not.
TEST(IndexFields, SchemaSearchList) {
    QTemporaryDir d;
    ASSERT_TRUE(testsearch::writeSchema(
        d.path(), QStringLiteral("<f id=\"docs_nameua\" Caption=\"Назва\" IndexLen=\"20\"/>\n"
                                 "<f id=\"docs_none\" Caption=\"Без індексу\"/>\n"
                                 "<f id=\"docs_zero\" Caption=\"Нуль\" IndexLen=\"0\">\n"
                                 "  <g id=\"links_note\" Caption=\"Примітка\" IndexLen=\"5\">\n"
                                 "    <h id=\"too_deep\" Caption=\"Глибоко\" IndexLen=\"5\"/></g>\n"
                                 "</f>\n"
                                 "<f id=\"docs_secret\" Caption=\"Секрет\" IndexLen=\"abc\"/>\n"
                                 "<f id=\"docs_dv\" Caption=\"Дата\" IndexLen=\"5.0\"/>\n"
                                 "<f id=\"docs_half\" Caption=\"Половина\" IndexLen=\" 0.5 \"/>\n"
                                 "<f id=\"docs_neg\" Caption=\"Мінус\" IndexLen=\"-2.0\"/>\n"
                                 "<f id=\"docs_annot\" Caption=\"Анотація\" IndexLen=\"3\" "
                                 "DisplayFunction=\"decr\"/>\n")));
    auto fields = readIndexFields(d.path());
    ASSERT_TRUE(fields) << fields.message().toStdString();
    QStringList keys, items;
    for (const IndexField& f : *fields) {
        keys << f.key;
        items << f.caption + QLatin1Char('=') + f.itemText();
    }
    EXPECT_EQ(keys,
              (QStringList{"docs_nameua", "links_note", "docs_dv", "docs_half", "docs_annot"}));
    // The item text is the length, a # and the display function, if there is one. Lengths become
    // whole numbers: "5.0" gives 5, and " 0.5 " gives 1, with the blanks around it ignored.
    EXPECT_EQ(items, (QStringList{"Назва=20#", "Примітка=5#", "Дата=5#", "Половина=1#",
                                  "Анотація=3#decr"}));
}

// Separates failure from emptiness: a missing file, broken XML or an absent node gives a false
// result, whereas a search list without fields is a valid, empty answer.
TEST(IndexFields, MissingFileOrNode) {
    QTemporaryDir d;
    EXPECT_FALSE(readIndexFields(d.path()));
    // The path down to the list is complete here except that the user is "Other" instead of
    // "DefaultUser", so another user's list must not be taken as a substitute.
    const QByteArray noDefault =
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?><users><User Id=\"Other\"><schema "
        "name=\"DefaultSchema\"><VisualSettings><ScreenSettings><SearchList><fld name=\"docs\">"
        "<f id=\"docs_a\" IndexLen=\"5\"/></fld></SearchList></ScreenSettings></VisualSettings>"
        "</schema></User></users>";
    EXPECT_FALSE(parseIndexFields(noDefault));
    // Cut off in the middle of a tag, so this is a parse error and not a missing node.
    EXPECT_FALSE(parseIndexFields("<users><User"));
    // A schema without the search list holds no such node either.
    for (const char* inner :
         {"<VisualSettings><PrintList><fld name=\"docs\"/></PrintList></VisualSettings>",
          "<VisualSettings><ScreenSettings><SearchList><fld name=\"other\"/></SearchList>"
          "</ScreenSettings></VisualSettings>"})
        EXPECT_FALSE(parseIndexFields(QByteArray("<users><User Id=\"DefaultUser\"><schema "
                                                 "name=\"DefaultSchema\">") +
                                      inner + "</schema></User></users>"))
            << inner;
    // An empty list is still a list.
    auto empty = parseIndexFields(
        "<users><User Id=\"DefaultUser\"><schema name=\"DefaultSchema\"><VisualSettings>"
        "<ScreenSettings><SearchList><fld name=\"docs\"/></SearchList></ScreenSettings>"
        "</VisualSettings></schema></User></users>");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
}

}  // namespace
