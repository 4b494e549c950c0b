// Damaged files give an error of the right kind naming the file, never a crash or garbage.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <functional>

#include "testutil.h"
#include "xbase/tableindex.h"

using namespace xbase;

namespace {

// A small good table with a memo, to break in various ways.
QString goodTable(const QTemporaryDir& dir, const QString& name) {
    // Record i + 1 holds the name "r" and the memo "memo" with number i. A record takes 15 bytes:
    // the deletion flag, 10 for NAME and a 4-byte memo pointer. The memos lie beside the table in
    // a .fpt of the same name.
    TableSpec s;
    s.fields = {{QStringLiteral("NAME"), FieldType::Character, 10},
                {QStringLiteral("NOTES"), FieldType::Memo}};
    const QString path = dir.filePath(name + QStringLiteral(".dbf"));
    auto t = Table::create(path, s);
    EXPECT_TRUE(t);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE((*t)->append(
            {{QStringLiteral("NAME"), Value::text(QStringLiteral("r%1").arg(i))},
             {QStringLiteral("NOTES"), Value::text(QStringLiteral("memo %1").arg(i))}}));
    return path;
}

// Overwrites bytes in place, so the file keeps its length and all other offsets stay valid as long
// as the new bytes lie inside it. A failed ASSERT here ends only patch(), not the test that called
// it.
void patch(const QString& path, qint64 pos, const QByteArray& bytes) {
    QByteArray b = xbtest::readAll(path);
    b.replace(pos, bytes.size(), bytes);
    ASSERT_TRUE(xbtest::writeAll(path, b));
}

// Numbers in the table header have their low byte first: 16 becomes 10 00 in hex.
QByteArray le16(int v) { return QByteArray(1, char(v & 0xFF)) + char(v >> 8); }
// The same for four bytes: 100000 is 0x000186A0 and becomes A0 86 01 00. Memo files use the
// opposite order, so patches to them write their bytes out.
QByteArray le32(uint32_t v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

}  // namespace

// Each case makes a table that must be refused at opening. The kind matters as much as the
// failure, since it separates a file that is no table from a table that is cut or contradicts
// itself.
TEST(Damage, OpenFailsWithTheKindAndTheFileName) {
    QTemporaryDir dir;
    struct Case {
        const char* what;
        std::function<QString()> make;  // returns the table's path
        ErrorKind kind;
    } cases[] = {
        {"committed text file",
         [] { return QStringLiteral(VESSAR_TESTDATA_DIR "/broken/notatable.dbf"); },
         ErrorKind::NotATable},
        {"committed cut header",
         [] { return QStringLiteral(VESSAR_TESTDATA_DIR "/broken/cut.dbf"); },
         ErrorKind::Truncated},
        {"empty file",
         [&] {
             const QString p = dir.filePath(QStringLiteral("empty.dbf"));
             // A file without a single byte counts as no table, not as a truncated one.
             xbtest::writeAll(p, {});
             return p;
         },
         ErrorKind::NotATable},
        {"unknown type byte",
         [&] {
             const QString p = goodTable(dir, QStringLiteral("type"));
             // Byte 0 of the header gives the table type. The rest of the file stays good, so this
             // byte alone must cause the refusal.
             patch(p, 0, QByteArray(1, '\x42'));
             return p;
         },
         ErrorKind::NotATable},
        {"header cut short",
         [&] {
             const QString p = goodTable(dir, QStringLiteral("short"));
             // The header takes 32 bytes and each field descriptor another 32, so a cut at 70
             // falls six bytes into the second descriptor.
             xbtest::writeAll(p, xbtest::readAll(p).left(70));
             return p;
         },
         ErrorKind::Truncated},
        {"record length disagrees",
         [&] {
             const QString p = goodTable(dir, QStringLiteral("reclen"));
             // Bytes 10 and 11 hold the record length. The fields add up to 15 with the deletion
             // flag, so 16 contradicts them.
             patch(p, 10, le16(16));
             return p;
         },
         ErrorKind::BadStructure},
        {"header length too short for the fields",
         [&] {
             const QString p = goodTable(dir, QStringLiteral("hdrlen"));
             // Bytes 8 and 9 hold the header length. 96 covers the header and two descriptors but
             // leaves no room for the terminator byte that follows them.
             patch(p, 8, le16(32 + 64));
             return p;
         },
         ErrorKind::BadStructure},
        {"garbage field descriptor",
         [&] {
             const QString p = goodTable(dir, QStringLiteral("field"));
             // Byte 11 of a descriptor is the field type; this one belongs to the first field.
             patch(p, 32 + 11, QByteArray(1, 'Z'));
             return p;
         },
         ErrorKind::NotATable},
        {"missing memo file",
         [&] {
             const QString p = goodTable(dir, QStringLiteral("nomemo"));
             QFile::remove(dir.filePath(QStringLiteral("nomemo.fpt")));
             return p;
         },
         ErrorKind::MemoMissing},
        {"memo header cut short",
         [&] {
             const QString p = goodTable(dir, QStringLiteral("memohdr"));
             // A memo file starts with a header of 512 bytes, so 100 cannot hold it.
             xbtest::writeAll(dir.filePath(QStringLiteral("memohdr.fpt")), QByteArray(100, '\0'));
             return p;
         },
         ErrorKind::BadMemo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The damage is done here, before the opening, and the path also gives the file name that
        // the message must contain.
        const QString path = c.make();
        auto t = Table::open(path);
        ASSERT_FALSE(t);
        EXPECT_EQ(t.kind(), c.kind);
        EXPECT_TRUE(t.message().contains(QFileInfo(path).fileName())) << t.message().toStdString();
    }
}

// Damage that does not prevent opening: check() must name it, reading must yield the records that
// are really there, and a broken memo must fail by itself.
TEST(Damage, OpenSucceedsAndCheckReports) {
    QTemporaryDir dir;
    struct Case {
        const char* what;
        // Gets both paths, since the damage may lie in the table or in its memo file.
        std::function<void(const QString& dbf, const QString& fpt)> breakIt;
        ErrorKind kind;
        uint32_t readable;  // records that still read
    } cases[] = {
        {"count beyond the file", [](const QString& p, const QString&) { patch(p, 4, le32(5)); },
         ErrorKind::CountMismatch, 3},
        {"records cut off",
         [](const QString& p, const QString&) {
             const QByteArray b = xbtest::readAll(p);
             // Ten bytes are fewer than one record, so the cut goes into the third and leaves two
             // whole ones.
             xbtest::writeAll(p, b.left(b.size() - 10));
         },
         ErrorKind::CountMismatch, 2},
        // Whole rows past the count are an append to finish (safety_test); bytes that are no
        // row are damage.
        {"count below the file, no rows past it",
         [](const QString& p, const QString&) {
             // The count is lowered to 1 although three rows are stored. The X then goes where
             // record 2 has its deletion flag; with neither a space nor an asterisk there, what
             // follows is no row.
             patch(p, 4, le32(1));
             const QByteArray b = xbtest::readAll(p);
             // The cast to quint8 comes first because char may be signed and a byte above 127
             // would turn negative. The shift binds tighter than the |, so no brackets are needed.
             const int header = quint8(b[8]) | quint8(b[9]) << 8;
             const int reclen = quint8(b[10]) | quint8(b[11]) << 8;
             patch(p, header + reclen, QByteArray("X"));
         },
         ErrorKind::CountMismatch, 1},
        {"memo pointer beyond the memo file",
         [](const QString& p, const QString&) {
             // Opened only to find where the first record's memo pointer lies: the header length
             // plus the field's offset within the record. It is closed again before the file is
             // rewritten.
             auto t = Table::open(p, OpenMode::ReadOnly);
             const int at = (*t)->header().headerLength + (*t)->field(1).offset;
             t->reset();
             patch(p, at, le32(100000));
         },
         ErrorKind::BadMemo, 3},
        {"memo length beyond the memo file",
         [](const QString&, const QString& m) {
             // Blocks are 64 bytes long and the first memo starts at block 8, right behind the
             // 512-byte header. Its length is the second group of four bytes, high byte first, and
             // now claims about two billion.
             patch(m, 8 * 64 + 4, QByteArray("\x7F\x00\x00\x00", 4));
         },
         ErrorKind::BadMemo, 3},
        {"memo pointer into the memo header",
         [](const QString& p, const QString&) {
             auto t = Table::open(p, OpenMode::ReadOnly);
             const int at = (*t)->header().headerLength + (*t)->field(1).offset;
             t->reset();
             // Block 2 starts at byte 128, still inside the memo file's header, so a pointer to it
             // cannot mean a memo even though the bytes exist.
             patch(p, at, le32(2));
         },
         ErrorKind::BadMemo, 3},
        {"next free block inside a memo",
         [](const QString&, const QString& m) { patch(m, 0, QByteArray("\x00\x00\x00\x09", 4)); },
         ErrorKind::BadMemo, 3},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new pair of files for each case, so damage from one does not reach the next. The
        // number is also part of the name that the messages are checked for.
        const QString name = QStringLiteral("t%1").arg(n++);
        const QString path = goodTable(dir, name);
        const QString memo = dir.filePath(name + QStringLiteral(".fpt"));
        c.breakIt(path, memo);
        // Lets a table with a wrong record count open, so that check() can report it.
        OpenOptions damaged;
        damaged.allowCountMismatch = true;
        auto t = Table::open(path, OpenMode::ReadOnly, damaged);
        ASSERT_TRUE(t) << t.message().toStdString();
        const auto problems = (*t)->check();
        ASSERT_FALSE(problems.empty());
        // The first problem must be the one that was caused; further ones may follow from it.
        EXPECT_EQ(problems.front().kind, c.kind);
        EXPECT_TRUE(problems.front().message.contains(name))
            << problems.front().message.toStdString();
        // Messages are for users who read Ukrainian, so the search for an English word in them
        // must come back empty.
        for (const Problem& p : problems)
            EXPECT_EQ(xbtest::englishWord(p.message), QString()) << p.message.toStdString();
        // Reads stop at the file's end, with an error past it.
        uint32_t rows = 0;
        Reader rd(**t);
        while (rd.next()) ++rows;
        EXPECT_EQ(rows, c.readable);
        // Applies where the table still claims more records than can be read, for example 5
        // against 3: asking for record 4 must give an error, not made-up bytes.
        if ((*t)->recordCount() > c.readable) {
            auto r = (*t)->rawRecord(c.readable + 1);
            ASSERT_FALSE(r);
            EXPECT_EQ(r.kind(), ErrorKind::Truncated);
        }
        // A wrong next free block, 9 while the three memos fill blocks 8 to 10, matters only for
        // writing. The stored memos still read, so that case is left out.
        if (c.kind == ErrorKind::BadMemo &&
            c.what != std::string("next free block inside a memo")) {
            // Record 1, field 1: the patches above hit the first record's pointer or the first
            // memo.
            auto v = (*t)->value(1, 1);
            ASSERT_FALSE(v);
            EXPECT_EQ(v.kind(), ErrorKind::BadMemo);
            EXPECT_TRUE(v.message().contains(name));
        }
    }
}

TEST(Damage, MissingMemoCanBeOpenedForMaintenance) {
    QTemporaryDir dir;
    const QString path = goodTable(dir, QStringLiteral("m"));
    QFile::remove(dir.filePath(QStringLiteral("m.fpt")));
    // Without its memo file the table opens only when asked to. Plain fields then read normally
    // and each memo read gives the error.
    OpenOptions o;
    o.allowMissingMemo = true;
    auto t = Table::open(path, OpenMode::ReadOnly, o);
    ASSERT_TRUE(t);
    EXPECT_EQ((*t)->value(1, 0)->asText(), QStringLiteral("r0        "));
    EXPECT_EQ((*t)->value(1, 1).kind(), ErrorKind::MemoMissing);
    const auto p = (*t)->check();
    // One problem for the file as a whole, not one for each of the three records.
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].kind, ErrorKind::MemoMissing);
    EXPECT_TRUE(p[0].message.contains(QStringLiteral("m.fpt")));
    EXPECT_EQ(xbtest::englishWord(p[0].message), QString()) << p[0].message.toStdString();
}

// A pack that fails must leave both files byte for byte as they were, no temporary file beside
// them, and the open table usable.
TEST(Damage, FailedPackLeavesTheOldFiles) {
    QTemporaryDir dir;
    const QString path = goodTable(dir, QStringLiteral("pk"));
    auto t = Table::open(path, OpenMode::Exclusive);
    ASSERT_TRUE(t);
    ASSERT_TRUE((*t)->deleteRecord(1));
    // A memo pointer that cannot be followed makes the rewrite fail part-way.
    const int at =
        (*t)->header().headerLength + (*t)->header().recordLength + (*t)->field(1).offset;
    patch(path, at, le32(100000));
    // Taken after the deletion and the patch, because the files must match their state just before
    // the pack.
    const QByteArray dbf = xbtest::readAll(path);
    const QByteArray fpt = xbtest::readAll(dir.filePath(QStringLiteral("pk.fpt")));
    EXPECT_FALSE((*t)->pack());
    EXPECT_EQ(xbtest::readAll(path), dbf);
    EXPECT_EQ(xbtest::readAll(dir.filePath(QStringLiteral("pk.fpt"))), fpt);
    // The table and its memo file, and nothing that the rewrite began.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    // The deleted record is still counted, and a memo behind the broken one can still be read
    // through the same open table.
    EXPECT_EQ((*t)->recordCount(), 3u);
    EXPECT_EQ((*t)->value(3, 1)->asText(), QStringLiteral("memo 2"));
}

namespace {

// The checks that use it run the command-line tool as a separate process and see what a user sees:
// exit code, output and error text.
const QString kTool = QStringLiteral(VESSAR_BINARY_DIR "/prog/xbtool");

}  // namespace

// Field bytes that are no value of their type: check names record and field, dump and copy
// fail rather than write NULL or blank; the tag and the rest stay readable.
TEST(Damage, FieldBytesThatDoNotDecodeAreNamed) {
    // Each value fits its field's width, so only its meaning is wrong and the record layout stays
    // intact. "20241301" consists of digits throughout but names a month 13, so a test for digits
    // alone would let it pass.
    struct Case {
        const char* field;
        QByteArray bytes;
    } cases[] = {
        {"AMOUNT", "    12a3.45"},
        {"RATE", "xx.yy   "},
        {"FLAG", "X"},
        {"WHEN", "abcdefgh"},
        {"WHEN", "20241301"},
        {"STAMP", QByteArray("\xFF\xFF\xFF\xFF\x00\x00\x00\x00", 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("v.dbf"));
        // Declared outside the block because the offset can be found only while the table is open
        // and is used once it is closed.
        int at = 0;
        {
            // The block ends the table's life, so the file is closed before patch() rewrites it.
            TableSpec s;
            s.fields = {{QStringLiteral("AMOUNT"), FieldType::Numeric, 11, 2},
                        {QStringLiteral("RATE"), FieldType::Float, 8, 2},
                        {QStringLiteral("FLAG"), FieldType::Logical},
                        {QStringLiteral("WHEN"), FieldType::Date},
                        {QStringLiteral("STAMP"), FieldType::DateTime}};
            auto t = Table::create(path, s);
            ASSERT_TRUE(t);
            for (int i = 0; i < 3; ++i)
                ASSERT_TRUE((*t)->append({{QStringLiteral("AMOUNT"), Value::number(i)},
                                          {QStringLiteral("FLAG"), Value::logical(true)}}));
            const int f = (*t)->fieldIndex(QString::fromLatin1(c.field));
            // Header, one whole record and the field's offset: the damage lies in record 2, with
            // good records before and after it.
            at = (*t)->header().headerLength + (*t)->header().recordLength + (*t)->field(f).offset;
        }
        patch(path, at, c.bytes);
        const QString where = QStringLiteral("запис 2, поле %1").arg(QLatin1String(c.field));
        auto check = xbtest::run(kTool, {QStringLiteral("check"), path});
        // The damage is reported on standard output and also gives exit code 1, so a script
        // notices it without reading the text.
        EXPECT_EQ(check.exitCode, 1);
        EXPECT_TRUE(check.out.contains("bad-value: ") && check.out.contains(where.toUtf8()))
            << check.out.toStdString();
        EXPECT_EQ(xbtest::englishWord(QString::fromUtf8(check.out)), QString())
            << check.out.toStdString();
        auto dump = xbtest::run(kTool, {QStringLiteral("dump"), path});
        EXPECT_EQ(dump.exitCode, 1);
        EXPECT_TRUE(dump.err.contains(where.toUtf8())) << dump.err.toStdString();
        EXPECT_EQ(xbtest::englishWord(QString::fromUtf8(dump.err)), QString())
            << dump.err.toStdString();
        auto copy = xbtest::run(kTool, {QStringLiteral("copy"), path, dir.filePath("out.dbf")});
        EXPECT_EQ(copy.exitCode, 1);
        EXPECT_TRUE(copy.err.contains(where.toUtf8())) << copy.err.toStdString();
        // A copy that fails part-way must not leave a file that could be taken for a complete one.
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("out.dbf")));
    }
}

// A tag whose expression does not compile here, or an index made for another table (its tags
// name fields this one lacks), is reported by check instead of passing.
TEST(Damage, CheckReportsTagsThatDoNotCompile) {
    // Makes two tables of the same shape that differ only in the field name, so an index moved
    // from one to the other is well formed but names an unknown field.
    QTemporaryDir dir;
    TableSpec s;
    s.fields = {{QStringLiteral("NAME"), FieldType::Character, 10}};
    const QString path = dir.filePath(QStringLiteral("a.dbf"));
    const QString other = dir.filePath(QStringLiteral("b.dbf"));
    for (const QString& p : {path, other}) {
        TableSpec spec = s;
        if (p == other) spec.fields = {{QStringLiteral("TITLE"), FieldType::Character, 10}};
        auto t = Table::create(p, spec);
        ASSERT_TRUE(t);
        ASSERT_TRUE((*t)->append({{spec.fields[0].name, Value::text(QStringLiteral("x"))}}));
        // The field name serves both as the tag's name and as its key expression.
        ASSERT_TRUE((*t)->createTag({spec.fields[0].name, spec.fields[0].name}));
    }
    // The untouched table must pass first, so that the failure below can come only from the
    // exchanged index.
    auto check = xbtest::run(kTool, {QStringLiteral("check"), path});
    ASSERT_EQ(check.exitCode, 0) << check.out.toStdString();
    // b's index beside a: its tag reads TITLE.
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("a.cdx"))));
    ASSERT_TRUE(
        QFile::copy(dir.filePath(QStringLiteral("b.cdx")), dir.filePath(QStringLiteral("a.cdx"))));
    check = xbtest::run(kTool, {QStringLiteral("check"), path});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_TRUE(check.out.contains("bad-index: ") && check.out.contains("тег TITLE") &&
                check.out.contains("не компілюється"))
        << check.out.toStdString();
    // A key expression cut short.
    QByteArray cdx = xbtest::readAll(dir.filePath(QStringLiteral("b.cdx")));
    // The length of 6 is given so that the closing zero byte is part of the search. The last match
    // is taken because the name also occurs as the tag's name.
    const qsizetype key = cdx.lastIndexOf(QByteArray("TITLE\0", 6));
    ASSERT_GT(key, 0);
    // The plus sign replaces the zero byte, so the index keeps its size and offsets while the
    // expression ends in an operator with nothing behind it.
    cdx.replace(key, 6, QByteArray("TITLE+", 6));
    ASSERT_TRUE(xbtest::writeAll(dir.filePath(QStringLiteral("b.cdx")), cdx));
    check = xbtest::run(kTool, {QStringLiteral("check"), other});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_TRUE(check.out.contains("не компілюється")) << check.out.toStdString();
}
