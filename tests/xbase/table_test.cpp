// Writing tables: values, memos, record operations and the rewrites.
#include <gtest/gtest.h>

#include <QDir>
#include <array>

#include "testutil.h"
#include "xbase/fieldcodec.h"

using namespace xbase;
using platform::CodePage;

namespace {

// One spec shared by several tests. ID is a counter that starts at 10 and steps by 5; AMOUNT,
// NOTES and TAG accept NULL, the other fields do not. The rewrite tests address columns by number,
// so the order matters too: moving a field, or adding one before the end, shifts those numbers.
TableSpec everyType() {
    TableSpec s;
    s.fields = {
        {QStringLiteral("ID"), FieldType::Integer, 0, 0, false, false, true, 10, 5},
        {QStringLiteral("NAME"), FieldType::Character, 20},
        {QStringLiteral("AMOUNT"), FieldType::Numeric, 10, 2, true},
        {QStringLiteral("RATE"), FieldType::Float, 12, 4},
        {QStringLiteral("BORN"), FieldType::Date},
        {QStringLiteral("OK"), FieldType::Logical},
        {QStringLiteral("NOTES"), FieldType::Memo, 0, 0, true},
        {QStringLiteral("PRICE"), FieldType::Currency},
        {QStringLiteral("RATIO"), FieldType::Double},
        {QStringLiteral("STAMP"), FieldType::DateTime},
        {QStringLiteral("PIC"), FieldType::General},
        {QStringLiteral("TAG"), FieldType::Varchar, 10, 0, true},
        {QStringLiteral("RAW"), FieldType::Varbinary, 6},
        {QStringLiteral("BLOB"), FieldType::Blob},
        {QStringLiteral("CNT"), FieldType::Integer},
    };
    return s;
}

// Uses EXPECT because the ASSERT macros of gtest return void and cannot stand in a function with a
// result. A failed create is reported with its message and comes back as a null pointer, on which
// a test can stop with ASSERT_TRUE.
std::unique_ptr<Table> make(const QString& path, const TableSpec& spec) {
    auto t = Table::create(path, spec);
    EXPECT_TRUE(t) << t.message().toStdString();
    return t ? std::move(*t) : nullptr;
}

// A failed read is reported here and then yields an empty Value, which these tests also use for
// NULL. The failure is therefore recorded even where the caller goes on to expect a NULL.
Value val(const Table& t, uint32_t recno, const char* name) {
    auto v = t.value(recno, QString::fromLatin1(name));
    EXPECT_TRUE(v) << v.message().toStdString();
    return v ? *v : Value();
}

}  // namespace

// Numbers are right-aligned in exactly w characters, and a number too wide for them becomes a row
// of asterisks instead of being cut. 12345 just fits a width of 5, while 123456 does not.
TEST(NumberFormat, AsTheEngineStoresIt) {
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. 1.005 must give 1.01 although
    // the nearest double lies slightly below it, so plain printf rounding would fail here. The
    // width is checked after rounding: 99.999 becomes 100.00, six characters for a width of 5.
    struct Case {
        double v;
        int w, d;
        const char* out;
    } cases[] = {
        {5.51, 13, 2, "         5.51"},
        {-3.14159, 8, 3, "  -3.142"},
        {1.005, 6, 2, "  1.01"},
        {2.5, 3, 0, "  3"},
        {-2.5, 3, 0, " -3"},
        {0, 5, 2, " 0.00"},
        {123456, 5, 0, "*****"},
        {99.999, 5, 2, "*****"},
        {12345, 5, 0, "12345"},
        {1e300, 10, 0, "**********"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatNumber(c.v, c.w, c.d), QByteArray(c.out)) << c.v;
}

// Writes one full record, one with NULLs and one blank, closes the table, then reads everything
// back through a new handle, so the values come from the files and not from the state of the
// writer.
TEST(TableWrite, EveryTypeRoundTripsWithNullsDistinctFromBlanks) {
    QTemporaryDir dir;
    auto t = make(dir.filePath(QStringLiteral("all.dbf")), everyType());
    ASSERT_TRUE(t);
    // The spec holds Varchar and Varbinary fields as well, yet the type byte must be the one for a
    // counter field.
    EXPECT_EQ(t->header().typeByte, 0x31);  // autoincrement wins
    const QDateTime stamp(QDate(2021, 3, 4), QTime(5, 6, 7, 250));
    // The lower-case "name" shows that field lookup ignores case. ID is left out because the table
    // numbers it. AMOUNT has one decimal more than its field keeps, TAG ends in a blank that must
    // survive, and PIC and RAW contain zero bytes that must not end the value early.
    auto r1 = t->append({{QStringLiteral("name"), Value::text(QStringLiteral("Їжак Ґудзик"))},
                         {QStringLiteral("AMOUNT"), Value::number(1234.567)},
                         {QStringLiteral("RATE"), Value::number(-0.5)},
                         {QStringLiteral("BORN"), Value::date(QDate(1999, 12, 31))},
                         {QStringLiteral("OK"), Value::logical(true)},
                         {QStringLiteral("NOTES"), Value::text(QStringLiteral("Примітка\r\nдва"))},
                         {QStringLiteral("PRICE"), Value::number(12.3456)},
                         {QStringLiteral("RATIO"), Value::number(1.0 / 3)},
                         {QStringLiteral("STAMP"), Value::dateTime(stamp)},
                         {QStringLiteral("PIC"), Value::binary(QByteArray("\x00\x01\xFF", 3))},
                         {QStringLiteral("TAG"), Value::text(QStringLiteral("ab "))},
                         {QStringLiteral("RAW"), Value::binary(QByteArray("\x00\x02", 2))},
                         {QStringLiteral("BLOB"), Value::binary(QByteArray(5000, 'b'))},
                         {QStringLiteral("CNT"), Value::number(-7)}});
    ASSERT_TRUE(r1) << r1.message().toStdString();
    // RAW gets six bytes in a field of six, which leaves no spare byte to hold a length, unlike
    // the two-byte value of the first record. Fields not named here become blank, not NULL.
    auto r2 = t->append({{QStringLiteral("AMOUNT"), Value::null()},
                         {QStringLiteral("NOTES"), Value::null()},
                         {QStringLiteral("TAG"), Value::null()},
                         {QStringLiteral("RAW"), Value::binary(QByteArray("123456"))}});
    ASSERT_TRUE(r2);
    auto r3 = t->appendBlank();
    ASSERT_TRUE(r3);
    EXPECT_EQ(*r3, 3u);
    // Reopen and read.
    t.reset();
    // The file was created as all.dbf, so on a case-sensitive file system the open has to find it
    // by a name that differs in case.
    auto o = Table::open(dir.filePath(QStringLiteral("ALL.DBF")), OpenMode::ReadOnly);
    ASSERT_TRUE(o) << o.message().toStdString();
    const Table& tb = **o;
    EXPECT_EQ(tb.recordCount(), 3u);
    EXPECT_TRUE(tb.check().empty());
    EXPECT_EQ(val(tb, 1, "ID"), Value::number(10));
    EXPECT_EQ(val(tb, 2, "ID"), Value::number(15));
    EXPECT_EQ(val(tb, 3, "ID"), Value::number(20));
    // Three records took 10, 15 and 20, so the stored counter stands at 10 + 3 * 5 = 25.
    EXPECT_EQ(tb.field(0).autoNext, 25u);
    // A Character field comes back padded to its full width: the 11 letters and blanks written
    // return with 9 more. The Varchar TAG below returns only what was written.
    EXPECT_EQ(val(tb, 1, "NAME"), Value::text(QStringLiteral("Їжак Ґудзик").leftJustified(20)));
    // 1234.567 was rounded to the two decimals of the field when it was stored.
    EXPECT_EQ(val(tb, 1, "AMOUNT"), Value::number(1234.57));
    EXPECT_EQ(val(tb, 1, "RATE"), Value::number(-0.5));
    EXPECT_EQ(val(tb, 1, "BORN"), Value::date(QDate(1999, 12, 31)));
    EXPECT_EQ(val(tb, 1, "OK"), Value::logical(true));
    EXPECT_EQ(val(tb, 1, "NOTES"), Value::text(QStringLiteral("Примітка\r\nдва")));
    EXPECT_EQ(val(tb, 1, "PRICE"), Value::number(12.3456));
    // Compared for equality on purpose: a Double field keeps the binary value, so even a third
    // returns unchanged, where the text of a Numeric field would lose digits.
    EXPECT_EQ(val(tb, 1, "RATIO"), Value::number(1.0 / 3));
    EXPECT_EQ(val(tb, 1, "STAMP"), Value::dateTime(stamp));
    EXPECT_EQ(val(tb, 1, "PIC"), Value::binary(QByteArray("\x00\x01\xFF", 3)));
    EXPECT_EQ(val(tb, 1, "TAG"), Value::text(QStringLiteral("ab ")));
    EXPECT_EQ(val(tb, 1, "RAW"), Value::binary(QByteArray("\x00\x02", 2)));
    EXPECT_EQ(val(tb, 1, "BLOB"), Value::binary(QByteArray(5000, 'b')));
    EXPECT_EQ(val(tb, 1, "CNT"), Value::number(-7));
    // NULL where asked, blank elsewhere.
    EXPECT_TRUE(val(tb, 2, "AMOUNT").isNull());
    EXPECT_TRUE(val(tb, 2, "NOTES").isNull());
    EXPECT_TRUE(val(tb, 2, "TAG").isNull());
    EXPECT_EQ(val(tb, 2, "RAW"), Value::binary(QByteArray("123456")));  // full length
    // What a blank looks like depends on the type: twenty spaces for Character, an empty text for
    // Memo and Varchar, an invalid QDate or QDateTime for dates. NOTES and TAG accept NULL, so
    // these lines also check that appendBlank leaves them blank.
    EXPECT_EQ(val(tb, 3, "NAME"), Value::text(QString(20, QLatin1Char(' '))));
    EXPECT_EQ(val(tb, 3, "NOTES"), Value::text(QString()));
    EXPECT_EQ(val(tb, 3, "TAG"), Value::text(QString()));
    EXPECT_EQ(val(tb, 3, "BORN"), Value::date(QDate()));
    EXPECT_EQ(val(tb, 3, "STAMP"), Value::dateTime(QDateTime()));
    // On disk: header in sync, end-of-file byte after the last record.
    const QByteArray bytes = xbtest::readAll(tb.path());
    // The sum is the header, three records of equal length and one closing byte. A stale header
    // length or a second end mark would break it.
    EXPECT_EQ(bytes.size(), tb.header().headerLength + 3 * tb.header().recordLength + 1);
    EXPECT_EQ(bytes.back(), '\x1A');
    // Byte 29 of the header is the code page mark. The spec names no code page, so this is the
    // mark of the default one.
    EXPECT_EQ(uint8_t(bytes[29]), 0xC9);
}

// Each refused value must leave the record byte for byte as it was and report the right kind of
// problem through lastProblem.
TEST(TableWrite, BadValuesAreRefusedAndWriteNothing) {
    QTemporaryDir dir;
    auto t = make(dir.filePath(QStringLiteral("v.dbf")), everyType());
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->appendBlank());
    // The limits come from the fields: 3e9 is above 2147483647, the largest 32-bit Integer, and
    // 1e8 with two decimals needs 12 characters where AMOUNT has 10. Types are not converted, so
    // the number 1 is refused for a Logical field. ID belongs to the counter and cannot be set by
    // hand.
    struct Case {
        const char* field;
        Value v;
        ErrorKind kind;
    } cases[] = {
        {"NAME", Value::number(1), ErrorKind::BadValue},
        {"NAME", Value::null(), ErrorKind::BadValue},  // not nullable
        {"CNT", Value::number(3e9), ErrorKind::NumericOverflow},
        {"AMOUNT", Value::number(1e8), ErrorKind::NumericOverflow},
        {"BORN", Value::text(QStringLiteral("2020")), ErrorKind::BadValue},
        {"OK", Value::number(1), ErrorKind::BadValue},
        {"ID", Value::number(1), ErrorKind::NotAllowed},
        {"NOPE", Value::number(1), ErrorKind::NoSuchField},
    };
    // Taken once before the loop, so a partial write by one case would also show in the cases
    // after it.
    const QByteArray before = *t->rawRecord(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_FALSE(t->replace(1, QString::fromLatin1(c.field), c.v));
        EXPECT_EQ(t->lastProblem().kind, c.kind);
        EXPECT_EQ(*t->rawRecord(1), before);
    }
    // Record numbers run from 1 to the record count, which is 1 here, so both neighbours of that
    // range are refused.
    EXPECT_FALSE(t->rawRecord(2));
    EXPECT_FALSE(t->rawRecord(0));
}

// The same three fields go through the two older formats, which differ in type byte and memo file.
// Text is stored in code page 866, so the Cyrillic values also test the conversion both ways.
TEST(TableWrite, OtherFormatsRoundTrip) {
    QTemporaryDir dir;
    struct Case {
        TableFormat format;
        uint8_t typeByte;
        const char* memoExt;
    } cases[] = {{TableFormat::DBase3, 0x83, "dbt"}, {TableFormat::FoxPro2, 0xF5, "fpt"}};
    for (const Case& c : cases) {
        // The cast makes the trace print a number; a uint8_t would be streamed as a character.
        SCOPED_TRACE(int(c.typeByte));
        TableSpec s;
        s.format = c.format;
        s.codePage = CodePage::Cp866;
        s.fields = {{QStringLiteral("N"), FieldType::Numeric, 5},
                    {QStringLiteral("T"), FieldType::Character, 8},
                    {QStringLiteral("M"), FieldType::Memo}};
        const QString path = dir.filePath(QStringLiteral("t%1.dbf").arg(c.typeByte));
        auto t = make(path, s);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->header().typeByte, c.typeByte);
        EXPECT_TRUE(t->memoPath().endsWith(QLatin1String(c.memoExt)));
        EXPECT_FALSE(t->header().hasBacklinkArea);
        // In code page 866 this takes 1500 bytes, so it spans several 512-byte blocks of a dbt
        // file. The short memo appended next would damage its tail if too few blocks had been
        // reserved.
        const QString longMemo = QString(1500, QChar(0x436));
        ASSERT_TRUE(t->append({{QStringLiteral("N"), Value::number(42)},
                               {QStringLiteral("T"), Value::text(QStringLiteral("Київ"))},
                               {QStringLiteral("M"), Value::text(longMemo)}}));
        ASSERT_TRUE(t->append({{QStringLiteral("M"), Value::text(QStringLiteral("short"))}}));
        t.reset();
        auto o = Table::open(path);
        ASSERT_TRUE(o);
        EXPECT_EQ(val(**o, 1, "N"), Value::number(42));
        // Record 2 was written without N. A blank number is not zero, and it is not NULL either,
        // so the two states are checked apart.
        EXPECT_TRUE(val(**o, 2, "N").isBlank());
        EXPECT_FALSE(val(**o, 2, "N").isNull());
        EXPECT_EQ(val(**o, 1, "T"), Value::text(QStringLiteral("Київ    ")));
        EXPECT_EQ(val(**o, 1, "M").asText().size(), longMemo.size());
        EXPECT_EQ(val(**o, 1, "M"), Value::text(longMemo));
        EXPECT_EQ(val(**o, 2, "M"), Value::text(QStringLiteral("short")));
        // The file header takes 32 bytes and the first field descriptor follows it, with the type
        // letter at its offset 11, hence byte 43.
        EXPECT_EQ(xbtest::readAll(path)[16 * 0 + 32 + 11], 'N');
    }
}

// Rewrites memos in place, longer, as NULL and as empty, and after each step checks both memo
// fields of all five rows. M and M2 are appended in turn, so their memos lie side by side and an
// overrun in one shows up in its neighbour.
TEST(Memo, RewriteKeepsOtherMemosIntact) {
    // The sizes change how memos round up to blocks: with 1 there is no spare room at all, with 33
    // blocks start at offsets that are not powers of two, and with 512 the small memos fit in one
    // block.
    for (int blockSize : {64, 1, 33, 512}) {
        SCOPED_TRACE(blockSize);
        QTemporaryDir dir;
        TableSpec s;
        s.memoBlockSize = blockSize;
        s.fields = {{QStringLiteral("M"), FieldType::Memo, 0, 0, true},
                    {QStringLiteral("M2"), FieldType::Memo}};
        auto t = make(dir.filePath(QStringLiteral("m.dbf")), s);
        ASSERT_TRUE(t);
        std::vector<QString> want;
        for (int i = 0; i < 5; ++i) {
            want.push_back(QString(40 * (i + 1), QChar(0x430 + i)));
            ASSERT_TRUE(
                t->append({{QStringLiteral("M"), Value::text(want.back())},
                           {QStringLiteral("M2"), Value::text(QStringLiteral("x%1").arg(i))}}));
        }
        // Reads the block number straight from the raw record, which tells whether a rewrite moved
        // the memo; the value alone would not show that.
        auto block = [&](uint32_t r) {
            return memoBlock(t->field(0), t->rawRecord(r)->constData(), true);
        };
        const uint32_t b3 = block(3);
        // Row 3 starts with 40 * 3 = 120 characters, so 120 fit exactly, "shorter" fits with room
        // to spare, and 2000 need more blocks even at a block size of 512. The sameBlock flag is
        // false for rows 2 and 4 too, but a move is only demanded of row 3.
        struct Step {
            uint32_t recno;
            Value v;
            bool sameBlock;
        } steps[] = {
            {3, Value::text(QString(120, QLatin1Char('q'))), true},  // same size: same blocks
            {3, Value::text(QStringLiteral("shorter")), true},
            {3, Value::text(QString(2000, QLatin1Char('g'))), false},  // grows: new blocks
            {2, Value::null(), false},
            {4, Value::text(QString()), false},
            {2, Value::text(QStringLiteral("back")), false},
        };
        for (const Step& st : steps) {
            const uint32_t before = block(st.recno);
            ASSERT_TRUE(t->replace(st.recno, QStringLiteral("M"), st.v));
            if (st.sameBlock) {
                EXPECT_EQ(block(st.recno), before);
            } else if (st.recno == 3) {
                EXPECT_NE(block(3), b3);
            }
            // Keeps the model in step with the table. A NULL is kept as its text, so the model
            // alone cannot tell it from an empty memo; the isNull test below covers that right
            // after row 2 is set to NULL.
            want[st.recno - 1] = st.v.asText();
            for (uint32_t r = 1; r <= 5; ++r) {
                const Value v = val(*t, r, "M");
                if (r == 2 && st.v.isNull() && st.recno == 2) {
                    EXPECT_TRUE(v.isNull());
                } else {
                    EXPECT_EQ(v.asText(), want[r - 1]) << r;
                }
                EXPECT_EQ(val(*t, r, "M2").asText(), QStringLiteral("x%1").arg(r - 1));
            }
            // The message after << is evaluated only when the expectation fails, so front() is not
            // called on an empty list.
            EXPECT_TRUE(t->check().empty()) << t->check().front().message.toStdString();
        }
        // The header's next free block is the end of the file.
        const QByteArray fpt = xbtest::readAll(t->memoPath());
        EXPECT_EQ(qint64(t->memo()->nextFree()) * blockSize, fpt.size());
        // The memo file header is big-endian: the next free block is in bytes 0 to 3 and the block
        // size in bytes 6 and 7. Both are read from disk to show that the handle has written its
        // own state out.
        EXPECT_EQ(readBE32(fpt.constData()), t->memo()->nextFree());
        EXPECT_EQ(readBE16(fpt.constData() + 6), blockSize);
        // Row 4 was set to an empty text, which is stored as block number 0 and not as a memo of
        // no length.
        EXPECT_EQ(block(4), 0u);
    }
}

// Works on a copy of a dBASE IV table. Row 1 grows from 12 to 700 characters, row 2 is replaced by
// a short text and row 3 is left alone, to show that rewriting its neighbours does not touch it.
TEST(Memo, DBase4MemosAreReadAndRewritten) {
    QTemporaryDir dir;
    for (const char* ext : {"dbf", "dbt"})
        QFile::copy(xbtest::fixture(QStringLiteral("dbase_8b.%1").arg(QLatin1String(ext))),
                    dir.filePath(QStringLiteral("d4.%1").arg(QLatin1String(ext))));
    // QFile::copy carries the permissions over, so the copy of a read-only fixture could not be
    // opened for writing without this.
    for (const char* ext : {"dbf", "dbt"})
        QFile(dir.filePath(QStringLiteral("d4.%1").arg(QLatin1String(ext))))
            .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    auto t = Table::open(dir.filePath(QStringLiteral("d4.dbf")));
    ASSERT_TRUE(t) << t.message().toStdString();
    EXPECT_EQ(val(**t, 1, "MEMO").asText(), QStringLiteral("First memo\r\n"));
    ASSERT_TRUE(
        (*t)->replace(1, QStringLiteral("MEMO"), Value::text(QString(700, QLatin1Char('z')))));
    ASSERT_TRUE((*t)->replace(2, QStringLiteral("MEMO"), Value::text(QStringLiteral("2nd"))));
    // Resets the pointer held inside the result, which closes the table before it is opened again
    // below.
    t->reset();
    auto o = Table::open(dir.filePath(QStringLiteral("d4.dbf")), OpenMode::ReadOnly);
    ASSERT_TRUE(o);
    EXPECT_EQ(val(**o, 1, "MEMO").asText(), QString(700, QLatin1Char('z')));
    EXPECT_EQ(val(**o, 2, "MEMO").asText(), QStringLiteral("2nd"));
    EXPECT_TRUE(val(**o, 3, "MEMO").asText().startsWith(QLatin1String("Thi")));
    EXPECT_TRUE((*o)->check().empty());
}

// Deleting only marks a row, so numbers and the record count stay as they are: after deleting 2
// and 5 the reader goes from 1 to 3 while the count is still 6. Row 6 is deleted and recalled, and
// row 7 does not exist.
TEST(Records, DeleteRecallAndTheReaderHidesDeletedRows) {
    QTemporaryDir dir;
    TableSpec s;
    s.fields = {{QStringLiteral("N"), FieldType::Integer}};
    auto t = make(dir.filePath(QStringLiteral("r.dbf")), s);
    ASSERT_TRUE(t);
    for (int i = 1; i <= 6; ++i) ASSERT_TRUE(t->append({{QStringLiteral("N"), Value::number(i)}}));
    ASSERT_TRUE(t->deleteRecord(2));
    ASSERT_TRUE(t->deleteRecord(5));
    ASSERT_TRUE(t->deleteRecord(6));
    ASSERT_TRUE(t->recall(6));
    EXPECT_FALSE(t->deleteRecord(7));
    EXPECT_TRUE(*t->isDeleted(2));
    EXPECT_FALSE(*t->isDeleted(6));
    auto seen = [&](bool withDeleted) {
        std::vector<uint32_t> out;
        Reader rd(*t, withDeleted);
        while (rd.next()) {
            // N was written equal to the record number, so this catches a reader that skips a
            // deleted row but reports the number or values of another.
            EXPECT_EQ(rd.value(0)->asNumber(), rd.recno());
            out.push_back(rd.recno());
        }
        return out;
    };
    EXPECT_EQ(seen(false), (std::vector<uint32_t>{1, 3, 4, 6}));
    EXPECT_EQ(seen(true), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(t->recordCount(), 6u);
}

// A walk decoding text into strings it keeps reads what was written: blank and NULL fields,
// memos of every length (across the read-ahead window and the cache's blocks, out of file
// order once rewritten), and memos this handle rewrites in place while the walk goes on.
TEST(Records, ReaderTextReadsWhatWasWritten) {
    QTemporaryDir dir;
    TableSpec s;
    s.fields = {{QStringLiteral("CODE"), FieldType::Character, 20},
                {QStringLiteral("TAG"), FieldType::Varchar, 10, 0, true},
                {QStringLiteral("NOTES"), FieldType::Memo, 0, 0, true},
                {QStringLiteral("N"), FieldType::Integer}};
    auto t = make(dir.filePath(QStringLiteral("w.dbf")), s);
    ASSERT_TRUE(t);
    constexpr int kRows = 3000;
    // The length follows the row: row 1 has 37 letters and row 100 has 3700 % 3000 = 700, before
    // the suffix. The suffix carries the row number, so a memo read from the wrong row cannot
    // match, and pass shifts the letter to tell a rewrite from the first text.
    auto memoOf = [](int i, int pass) {
        return QString(i * 37 % 3000, QChar(u'а' + (i + pass) % 32)) +
               QStringLiteral(" їжак %1").arg(i);
    };
    // What each row holds: code, tag, notes (a null string for NULL).
    std::vector<std::array<QString, 3>> want(kRows + 1);
    for (int i = 1; i <= kRows; ++i) {
        want[i][0] = QStringLiteral("ДСТУ %1").arg(i).leftJustified(20);
        FieldValues v{{QStringLiteral("CODE"), Value::text(want[i][0])},
                      {QStringLiteral("N"), Value::number(i)}};
        if (i % 7) want[i][1] = QStringLiteral("т%1").arg(i % 100);
        v.push_back({QStringLiteral("TAG"), i % 7 ? Value::text(want[i][1]) : Value()});
        if (i % 5 == 0) {
            v.push_back({QStringLiteral("NOTES"), Value()});
        } else {
            // QStringLiteral("") is empty but not null, unlike a default QString. The checks below
            // rely on that to tell an empty memo (row 11) from a NULL one (row 5).
            want[i][2] = i % 11 ? memoOf(i, 0) : QStringLiteral("");
            v.push_back({QStringLiteral("NOTES"), Value::text(want[i][2])});
        }
        ASSERT_TRUE(t->append(v));
    }
    // Some memos rewritten longer, to the end of the file, before the walk.
    for (int i = 3; i <= kRows; i += 97) {
        if (want[i][2].isNull()) continue;
        // Twice the length of the first memo, so it outgrows its blocks. Rows holding NULL are
        // skipped to keep the pattern of NULLs; row 100 is one of them.
        want[i][2] = memoOf(i, 1) + memoOf(i, 1);
        ASSERT_TRUE(t->replace(uint32_t(i), QStringLiteral("NOTES"), Value::text(want[i][2])));
    }
    // These strings are reused for every row, so a long text followed by a short or NULL one shows
    // whether leftovers stay behind.
    QString text[3], scratch;
    Reader rd(*t);
    int rows = 0;
    while (rd.next()) {
        const int i = int(rd.recno());
        // A memo of a row ahead rewritten shorter, in the blocks it had.
        if (const int ahead = i + 40; ahead <= kRows && !want[ahead][2].isEmpty() && i % 3 == 0) {
            want[ahead][2] = QStringLiteral("коротко %1").arg(ahead);
            ASSERT_TRUE(
                t->replace(uint32_t(ahead), QStringLiteral("NOTES"), Value::text(want[ahead][2])));
        }
        ++rows;
        for (int field = 0; field < 3; ++field) {
            bool null = false;
            const Problem p = rd.text(field, text[field], &null);
            ASSERT_EQ(p.kind, ErrorKind::None) << p.message.toStdString();
            EXPECT_EQ(null, want[i][field].isNull()) << i << ' ' << field;
            EXPECT_EQ(text[field], want[i][field]) << i << ' ' << field;
            // The text call and the general value call must agree on the same row.
            EXPECT_EQ(rd.value(field)->asText(), want[i][field]) << i << ' ' << field;
        }
        // N is an Integer, which text() refuses. The refusal belongs to that call alone: the walk
        // goes on, and rd.problem() must still be None at the end.
        EXPECT_EQ(rd.text(3, scratch).kind, ErrorKind::BadValue);
    }
    EXPECT_EQ(rows, kRows);
    EXPECT_EQ(rd.problem().kind, ErrorKind::None);
}

TEST(Records, SharedHandleSeesRowsAppendedByAnother) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.dbf"));
    TableSpec s;
    s.fields = {{QStringLiteral("ID"), FieldType::Integer, 0, 0, false, false, true},
                {QStringLiteral("M"), FieldType::Memo}};
    // Creates the table and closes it at once, so that both shared handles below open an existing
    // file.
    make(path, s).reset();
    auto a = Table::open(path, OpenMode::Shared);
    auto b = Table::open(path, OpenMode::Shared);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE((*a)->append({{QStringLiteral("M"), Value::text(QStringLiteral("from a"))}}));
    // A handle keeps the record count it knew until refresh() is called, so the row from a is not
    // visible to b yet.
    EXPECT_EQ((*b)->recordCount(), 0u);
    ASSERT_TRUE((*b)->refresh());
    EXPECT_EQ((*b)->recordCount(), 1u);
    // b appends after a's row, with the next counter value and its memo after a's.
    auto r = (*b)->append({{QStringLiteral("M"), Value::text(QStringLiteral("from b"))}});
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 2u);
    ASSERT_TRUE((*a)->refresh());
    EXPECT_EQ(val(**a, 1, "M").asText(), QStringLiteral("from a"));
    EXPECT_EQ(val(**a, 2, "M").asText(), QStringLiteral("from b"));
    EXPECT_EQ(val(**a, 2, "ID"), Value::number(2));
    EXPECT_GE((*a)->fileDescriptor(), 0);
    EXPECT_GE((*a)->memoFileDescriptor(), 0);
    auto ro = Table::open(path, OpenMode::ReadOnly);
    ASSERT_TRUE(ro);
    EXPECT_FALSE((*ro)->appendBlank());
    EXPECT_EQ((*ro)->lastProblem().kind, ErrorKind::NotAllowed);
    // pack() rewrites the whole table, so a shared handle is refused; b still has the same file
    // open.
    EXPECT_FALSE((*a)->pack());
    EXPECT_EQ((*a)->lastProblem().kind, ErrorKind::NotAllowed);
}

namespace {

// Every value of every record, deleted flag first.
std::vector<std::vector<Value>> dump(const Table& t, bool withDeleted = true) {
    std::vector<std::vector<Value>> out;
    Reader rd(t, withDeleted);
    while (rd.next()) {
        std::vector<Value> row{Value::logical(rd.isDeleted())};
        for (int f = 0; f < t.fieldCount(); ++f) row.push_back(*rd.value(f));
        out.push_back(row);
    }
    return out;
}

// Eight rows with sizes that grow with i, so the first has an empty memo, tag and blob. AMOUNT is
// NULL in rows 1, 4 and 7. Rows 2, 5 and 8 are deleted, which leaves five live ones: 1, 3, 4, 6
// and 7.
std::unique_ptr<Table> filled(const QString& path) {
    auto t = make(path, everyType());
    for (int i = 0; i < 8; ++i) {
        auto r =
            t->append({{QStringLiteral("NAME"), Value::text(QStringLiteral("Рядок %1").arg(i))},
                       {QStringLiteral("AMOUNT"), i % 3 ? Value::number(i * 1.25) : Value::null()},
                       {QStringLiteral("NOTES"), Value::text(QString(i * 30, QChar(0x444)))},
                       {QStringLiteral("TAG"), Value::text(QString(i, QLatin1Char('t')))},
                       {QStringLiteral("BLOB"), Value::binary(QByteArray(i * 100, char(i)))},
                       {QStringLiteral("STAMP"),
                        Value::dateTime(QDateTime(QDate(2020, 1, i + 1), QTime(i, 0)))}});
        EXPECT_TRUE(r);
    }
    for (uint32_t r : {2u, 5u, 8u}) EXPECT_TRUE(t->deleteRecord(r));
    return t;
}

}  // namespace

// Runs the operations that rebuild the files one after another on the same handle, comparing each
// result with dumps taken before the first. Each step thus works on the output of the one before.
TEST(Rewrites, PackZapAddAndWidenKeepEveryValue) {
    QTemporaryDir dir;
    auto t = filled(dir.filePath(QStringLiteral("p.dbf")));
    ASSERT_TRUE(t);
    const auto all = dump(*t);
    const auto live = dump(*t, false);
    ASSERT_EQ(live.size(), 5u);

    ASSERT_TRUE(t->addField({QStringLiteral("EXTRA"), FieldType::Character, 5, 0, true}));
    EXPECT_EQ(t->fieldCount(), 16);
    auto afterAdd = dump(*t);
    for (size_t r = 0; r < all.size(); ++r) {
        // EXTRA accepts NULL, but rows that existed before it get blanks. With that last column
        // removed, each row must equal its old dump, deleted flag included.
        EXPECT_EQ(afterAdd[r].back(), Value::text(QStringLiteral("     ")));
        afterAdd[r].pop_back();
        EXPECT_EQ(afterAdd[r], all[r]) << r;
    }
    ASSERT_TRUE(t->replace(1, QStringLiteral("EXTRA"), Value::null()));
    EXPECT_TRUE(val(*t, 1, "EXTRA").isNull());
    // AMOUNT in row 1 is NULL as well. Setting the NULL mark of the new field must not disturb
    // that of an older one.
    EXPECT_EQ(val(*t, 1, "AMOUNT"), all[0][3]);

    ASSERT_TRUE(t->widenField(QStringLiteral("NAME"), 40));
    ASSERT_TRUE(t->widenField(QStringLiteral("AMOUNT"), 14, 4));
    ASSERT_TRUE(t->widenField(QStringLiteral("TAG"), 30));
    // Making a field narrower is refused, since it could cut stored values, and the length stays
    // at 40.
    EXPECT_FALSE(t->widenField(QStringLiteral("NAME"), 10));
    EXPECT_EQ(t->field(1).length, 40);
    auto afterWiden = dump(*t);
    for (size_t r = 0; r < all.size(); ++r) {
        // NAME now comes back padded to 40 characters instead of 20, so only the trimmed texts can
        // be equal. The columns listed below must match as they are, including AMOUNT, which now
        // has four decimals.
        EXPECT_EQ(xbtest::trimmedText(afterWiden[r][2]), xbtest::trimmedText(all[r][2]));
        for (size_t c : {0u, 1u, 3u, 4u, 7u, 10u, 12u, 14u, 15u})
            EXPECT_EQ(afterWiden[r][c], all[r][c]) << r << ":" << c;
    }
    EXPECT_TRUE(val(*t, 1, "EXTRA").isNull());

    ASSERT_TRUE(t->pack());
    EXPECT_EQ(t->recordCount(), 5u);
    const auto packed = dump(*t);
    ASSERT_EQ(packed.size(), live.size());
    // The packed rows have the added EXTRA column and a wider NAME, so whole rows cannot be
    // compared with the early dump. Order must be kept, as row r is matched with live row r.
    for (size_t r = 0; r < live.size(); ++r) {
        EXPECT_EQ(packed[r][0], Value::logical(false));
        EXPECT_EQ(packed[r][7], live[r][7]);    // memo
        EXPECT_EQ(packed[r][14], live[r][14]);  // blob
        EXPECT_EQ(packed[r][12], live[r][12]);  // varchar
    }
    EXPECT_TRUE(t->check().empty());
    // The memo file shrank to what the live rows use.
    EXPECT_LT(QFileInfo(t->memoPath()).size(), 64 * 200);
    auto n = t->appendBlank();
    ASSERT_TRUE(n);
    // Eight rows were numbered, so the next ID is 50. Counting on from the highest live ID, 40,
    // would give 45 and reuse the number of a deleted row.
    EXPECT_EQ(val(*t, *n, "ID"), Value::number(10 + 8 * 5));  // the counter survives

    ASSERT_TRUE(t->zap());
    EXPECT_EQ(t->recordCount(), 0u);
    // An emptied table is its header and the end-of-file byte, and the emptied memo file is its
    // 512-byte header. The append that follows shows both can be written to again.
    EXPECT_EQ(QFileInfo(t->path()).size(), t->header().headerLength + 1);
    EXPECT_EQ(QFileInfo(t->memoPath()).size(), 512);
    ASSERT_TRUE(t->append({{QStringLiteral("NOTES"), Value::text(QStringLiteral("після"))}}));
    EXPECT_EQ(val(*t, 1, "NOTES").asText(), QStringLiteral("після"));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).size() == 2);  // no temporaries left
}

// The source names a database container in its backlink and has a deleted row. The copy must have
// neither.
TEST(Rewrites, CopyIsAFreeTableWithoutDeletedRows) {
    QTemporaryDir dir;
    TableSpec spec = everyType();
    spec.backlink = QStringLiteral("..\\edb.dbc");
    auto t = make(dir.filePath(QStringLiteral("c.dbf")), everyType());
    ASSERT_TRUE(t);
    t.reset();
    auto src = filled(dir.filePath(QStringLiteral("src.dbf")));
    ASSERT_TRUE(src);
    auto owned = make(dir.filePath(QStringLiteral("owned.dbf")), spec);
    ASSERT_TRUE(owned);
    EXPECT_EQ(owned->backlink(), QStringLiteral("..\\edb.dbc"));
    Reader rd(*src);
    // The reader hides deleted rows, so owned receives five of the eight. With the first one
    // deleted below, four are left for the copy.
    while (rd.next()) {
        std::vector<Value> v;
        for (int f = 0; f < src->fieldCount(); ++f) v.push_back(*rd.value(f));
        ASSERT_TRUE(owned->appendValues(v));
    }
    ASSERT_TRUE(owned->deleteRecord(1));
    const QString out = dir.filePath(QStringLiteral("copy.dbf"));
    ASSERT_TRUE(owned->copyTo(out));
    auto c = Table::open(out, OpenMode::ReadOnly);
    ASSERT_TRUE(c) << c.message().toStdString();
    EXPECT_TRUE((*c)->backlink().isEmpty());
    EXPECT_EQ((*c)->recordCount(), 4u);
    auto want = dump(*owned, false);
    // The copy is dumped with deleted rows and the source without, so a deleted row that slipped
    // through would make the sizes differ.
    auto got = dump(**c);
    ASSERT_EQ(got.size(), want.size());
    for (size_t r = 0; r < got.size(); ++r)
        for (size_t f = 1; f < got[r].size(); ++f)
            if (f != 1) {
                EXPECT_EQ(got[r][f], want[r][f]) << r << ":" << f;
            }
    EXPECT_TRUE((*c)->check().empty());
    // Copying a table onto its own path is refused, since source and target would be the same
    // file.
    EXPECT_FALSE(owned->copyTo(owned->path()));
}
