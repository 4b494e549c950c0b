// Field values at the edges of their fields: numbers too wide, blank against NULL.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "peers.h"
#include "testutil.h"
#include "xbase/cursor.h"
#include "xbase/expr.h"
#include "xbase/fieldcodec.h"
#include "xbase/table.h"

using namespace xbase;

namespace {

// The macro has to expand to a string literal, since QStringLiteral accepts nothing else. The dump
// tests start this program as a process of its own, so they see a table only through its file.
const QString kTool = QStringLiteral(VESSAR_XBTOOL);

// Hands the table out of its Expected, or returns nullptr once the failure and its message are
// recorded. ASSERT macros can't be used in a function that returns a value, so each caller has to
// check the pointer itself before using it.
std::unique_ptr<Table> make(const QString& path, TableFormat format, std::vector<FieldDef> fields) {
    TableSpec s;
    s.format = format;
    s.fields = std::move(fields);
    auto t = Table::create(path, s);
    EXPECT_TRUE(t) << t.message().toStdString();
    return t ? std::move(*t) : nullptr;
}

// Compiles the text against the set's fields and evaluates it on the record the set stands on, so
// the caller must position the set first. A failure at either stage is recorded with the
// expression's text, and a default Value is returned so that the remaining expressions still run.
Value eval(RecordSet& set, const char* text) {
    auto e = Expression::compile(QString::fromLatin1(text), &set);
    EXPECT_TRUE(e) << text << ": " << e.message().toStdString();
    if (!e) return Value();
    auto v = e->evaluate(set);
    EXPECT_TRUE(v) << text << ": " << v.message().toStdString();
    return v ? *v : Value();
}

}  // namespace

// Each bad number is tried both as a new record and as a change to record 1, in both formats. A
// refusal has to leave the record count and every byte of the file as they were.
TEST(NumericOverflow, TooWideANumberIsRefusedAndNothingIsWritten) {
    for (TableFormat format : {TableFormat::VisualFoxPro, TableFormat::DBase3}) {
        SCOPED_TRACE(int(format));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("n.dbf"));
        auto t = make(path, format,
                      {{QStringLiteral("N"), FieldType::Numeric, 6, 2},
                       {QStringLiteral("F"), FieldType::Float, 5, 0},
                       {QStringLiteral("C"), FieldType::Character, 4}});
        ASSERT_TRUE(t);
        // Both values fill their fields exactly: 999.99 takes the 6 characters of N(6,2), and
        // -9999 takes the 5 of F(5,0), sign included. They show that the limit itself is accepted
        // before the cases go one step beyond it.
        ASSERT_TRUE(t->append({{QStringLiteral("N"), Value::number(999.99)},
                               {QStringLiteral("F"), Value::number(-9999)}}));
        // The table stays open, so this image holds what the append has already put in the file,
        // and the comparisons in the loop see only what reaches the file.
        const QByteArray before = xbtest::readAll(path);
        struct Case {
            const char* field;
            // Each value needs one character too many. In N(6,2), 1234.5 becomes 1234.50 and
            // -999.99 has a sign, 7 characters each; 999.995 looks narrow enough but rounds to
            // 1000.00, again 7. In F(5,0), 123456 and -10000 both take 6.
            double v;
        } cases[] = {{"N", 1234.5}, {"N", -999.99}, {"N", 999.995}, {"F", 123456}, {"F", -10000}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.v);
            // C gets a value that fits, in the same call as the bad number. The append must
            // therefore refuse the record as a whole and not store the fields it could have
            // encoded.
            EXPECT_FALSE(t->append({{QStringLiteral("C"), Value::text(QStringLiteral("x"))},
                                    {QString::fromLatin1(c.field), Value::number(c.v)}}));
            EXPECT_EQ(t->lastProblem().kind, ErrorKind::NumericOverflow);
            EXPECT_TRUE(t->lastProblem().message.contains(QLatin1String(c.field)));
            // Record 1 holds good values here, so a replace that wrote before checking the width
            // would destroy them.
            EXPECT_FALSE(t->replace(1, QString::fromLatin1(c.field), Value::number(c.v)));
            EXPECT_EQ(t->lastProblem().kind, ErrorKind::NumericOverflow);
            EXPECT_EQ(t->recordCount(), 1u);
            EXPECT_EQ(xbtest::readAll(path), before);
        }
        EXPECT_EQ(*t->value(1, QStringLiteral("N")), Value::number(999.99));
    }
}

// The cursor takes 12345.5 although its column is declared N(4,1); the width is enforced only when
// the rows go to a table. The first row, 9.5, fits, so the failure comes at the second row and the
// output must still not be left behind holding one record.
TEST(NumericOverflow, ACursorWrittenIntoANarrowerFieldFailsAndLeavesNoTable) {
    QTemporaryDir dir;
    auto c = Cursor::create({{QStringLiteral("N"), FieldType::Numeric, 4, 1}});
    ASSERT_TRUE(c);
    ASSERT_TRUE((*c)->appendRow({Value::number(9.5)}));
    ASSERT_TRUE((*c)->appendRow({Value::number(12345.5)}));
    const QString out = dir.filePath(QStringLiteral("out.dbf"));
    auto s = (*c)->writeTable(out);
    EXPECT_FALSE(s);
    EXPECT_TRUE(s.message().contains(QLatin1String("numeric overflow")))
        << s.message().toStdString();
    EXPECT_FALSE(QFileInfo::exists(out));
}

// A numeric field filled with asterisks marks a number that was too wide for it. The test patches
// such bytes into a closed table, then checks that only this field loses its value and that the
// record stays writable.
TEST(NumericOverflow, AsterisksOtherProgramsStoredStillReadAsNoNumber) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("stars.dbf"));
    {
        auto t = make(path, TableFormat::DBase3,
                      {{QStringLiteral("N"), FieldType::Numeric, 4, 0},
                       {QStringLiteral("C"), FieldType::Character, 2}});
        ASSERT_TRUE(t);
        ASSERT_TRUE(t->append({{QStringLiteral("N"), Value::number(12)},
                               {QStringLiteral("C"), Value::text(QStringLiteral("ok"))}}));
    }
    QByteArray b = xbtest::readAll(path);
    // The 16-bit header length at offset 8 is also where record 1 starts. One more byte skips the
    // deletion flag and lands on N, the first field, whose 4 characters are then replaced one for
    // one so that the record keeps its length.
    const int at = readLE16(b.constData() + 8) + 1;
    b.replace(at, 4, "****");
    ASSERT_TRUE(xbtest::writeAll(path, b));
    auto t = Table::open(path);
    ASSERT_TRUE(t) << t.message().toStdString();
    // Asterisks give null and not blank or zero: a number was there but can't be recovered. The
    // field after it must still read normally.
    EXPECT_TRUE((*t)->value(1, 0)->isNull());
    EXPECT_EQ(*(*t)->value(1, 1), Value::text(QStringLiteral("ok")));
    // The row can be mended by writing a number that fits.
    EXPECT_TRUE((*t)->replace(1, QStringLiteral("N"), Value::number(7)));
    EXPECT_EQ(*(*t)->value(1, 0), Value::number(7));
    // This destroys the Table inside the Expected and so closes the file before it is rewritten.
    // The image in b still has the asterisks, so writing it back also discards the 7 stored just
    // above.
    t->reset();
    // Zeros, as some writers fill new fields, are a blank like blanks.
    b.replace(at, 4, QByteArray(4, '\0'));
    ASSERT_TRUE(xbtest::writeAll(path, b));
    auto z = Table::open(path);
    ASSERT_TRUE(z) << z.message().toStdString();
    EXPECT_TRUE((*z)->value(1, 0)->isBlank());
}

// A blank field was never filled in, while null is a stored state that only the nullable NN can
// have. The test follows this difference through reading, writing back and expressions, and
// compares it with a real zero and a real false in record 2.
TEST(BlankValues, BlankNumbersAndLogicalsAreBlankNotNull) {
    for (TableFormat format : {TableFormat::VisualFoxPro, TableFormat::DBase3}) {
        SCOPED_TRACE(int(format));
        const bool vfp = format == TableFormat::VisualFoxPro;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("b.dbf"));
        std::vector<FieldDef> defs{{QStringLiteral("N"), FieldType::Numeric, 6, 2},
                                   {QStringLiteral("F"), FieldType::Float, 8, 3},
                                   {QStringLiteral("L"), FieldType::Logical}};
        // The last member makes the field nullable. The field is added only for Visual FoxPro, and
        // at the end, so N, F and L keep indexes 0, 1 and 2 in both formats.
        if (vfp) defs.push_back({QStringLiteral("NN"), FieldType::Numeric, 5, 0, true});
        auto t = make(path, format, defs);
        ASSERT_TRUE(t);
        ASSERT_TRUE(t->appendBlank());
        if (vfp) {
            // NN is set to null explicitly, because appendBlank() is here to produce blanks and
            // the test does not depend on what it stores in a nullable field.
            ASSERT_TRUE(t->replace(1, QStringLiteral("NN"), Value::null()));
        }
        for (const char* name : {"N", "F", "L"}) {
            SCOPED_TRACE(name);
            const Value v = *t->value(1, QString::fromLatin1(name));
            EXPECT_FALSE(v.isNull());
            EXPECT_TRUE(v.isBlank());
            // Both conversions are tried on each field whatever its type: a blank logical also
            // counts as 0, and a blank number also counts as false.
            EXPECT_EQ(v.asNumber(), 0);
            EXPECT_FALSE(v.asLogical());
        }
        if (vfp) {
            EXPECT_TRUE(t->value(1, QStringLiteral("NN"))->isNull());
        }
        // Written back as read, a blank stays blank on disk; zero and .F. are values.
        const QByteArray blankRecord = *t->rawRecord(1);
        ASSERT_TRUE(t->replace(
            1, {{QStringLiteral("N"), *t->value(1, 0)}, {QStringLiteral("L"), *t->value(1, 2)}}));
        // Comparing the raw bytes catches what the values alone could hide: a blank N written back
        // as 0.00, or a blank L written back as F, would still convert to 0 and false.
        EXPECT_EQ(*t->rawRecord(1), blankRecord);
        ASSERT_TRUE(t->append({{QStringLiteral("N"), Value::number(0)},
                               {QStringLiteral("L"), Value::logical(false)}}));
        EXPECT_FALSE(t->value(2, 0)->isBlank());
        EXPECT_EQ(*t->value(2, 0), Value::number(0));
        EXPECT_EQ(*t->value(2, 2), Value::logical(false));
        // The table is closed before the scan opens the same path, so the expressions work on what
        // was really stored.
        t.reset();

        auto scan = TableScan::open(path);
        ASSERT_TRUE(scan) << scan.message().toStdString();
        RecordSet& s = **scan;
        ASSERT_TRUE(s.goTop());
        // These run on record 1, where everything but NN is blank. A blank acts as zero or false
        // in arithmetic, comparison and conditions, so N + 1 is 1 and IIF(L, 1, 2) takes the
        // second branch. NVL replaces nulls only, so NVL(N, 5) gives back the blank and not 5.
        struct Case {
            const char* expr;
            Value want;
        } cases[] = {
            {"EMPTY(N)", Value::logical(true)},   {"ISNULL(N)", Value::logical(false)},
            {"ISBLANK(N)", Value::logical(true)}, {"EMPTY(L)", Value::logical(true)},
            {"ISNULL(L)", Value::logical(false)}, {"ISBLANK(F)", Value::logical(true)},
            {"N + 1", Value::number(1)},          {"N = 0", Value::logical(true)},
            {"NVL(N, 5)", Value::blankNumber()},  {"IIF(L, 1, 2)", Value::number(2)},
        };
        for (const Case& c : cases) EXPECT_EQ(eval(s, c.expr), c.want) << c.expr;
        if (vfp) {
            EXPECT_EQ(eval(s, "ISNULL(NN)"), Value::logical(true));
            // The two states exclude each other: a null is not blank, just as a blank N above is
            // not null.
            EXPECT_EQ(eval(s, "ISBLANK(NN)"), Value::logical(false));
        }
        // Record 2 holds a stored zero. EMPTY() is true for it as for a blank, so only ISBLANK()
        // tells the two apart.
        ASSERT_TRUE(s.skip(1));
        EXPECT_EQ(eval(s, "ISBLANK(N)"), Value::logical(false));
        EXPECT_EQ(eval(s, "EMPTY(N)"), Value::logical(true));
    }
}

TEST(BlankValues, DumpShowsBlankEmptyAndNullApart) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("d.dbf"));
    {
        // The zeros given for LN only fill the length and decimals positions in order to reach the
        // nullable flag. The inner scope closes the table before the tool opens it.
        auto t = make(path, TableFormat::VisualFoxPro,
                      {{QStringLiteral("N"), FieldType::Numeric, 6, 2},
                       {QStringLiteral("L"), FieldType::Logical},
                       {QStringLiteral("NN"), FieldType::Numeric, 5, 0, true},
                       {QStringLiteral("LN"), FieldType::Logical, 0, 0, true}});
        ASSERT_TRUE(t);
        // N and L are left out and so become blank, while NN and LN are null. The second record
        // gives all four a value, so the dump has one row of each kind.
        ASSERT_TRUE(t->append(
            {{QStringLiteral("NN"), Value::null()}, {QStringLiteral("LN"), Value::null()}}));
        ASSERT_TRUE(t->append({{QStringLiteral("N"), Value::number(0)},
                               {QStringLiteral("L"), Value::logical(false)},
                               {QStringLiteral("NN"), Value::number(0)},
                               {QStringLiteral("LN"), Value::logical(true)}}));
    }
    auto r = xbtest::run(kTool, {QStringLiteral("dump"), path});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // A blank prints as nothing and a null as \N. In the second row the zero follows the field's
    // decimals, 0.00 for N(6,2) and 0 for NN(5,0), and a stored false prints as F, so no two
    // states look alike.
    EXPECT_EQ(QString::fromUtf8(r.out), QStringLiteral("N,L,NN,LN\r\n"
                                                       ",,\\N,\\N\r\n"
                                                       "0.00,F,0,T\r\n"));
}

// Sends one blank record and one with zero and false from a table through a cursor into a new
// table. A blank turned into a value at either step would show up in the final byte comparison.
TEST(BlankValues, CursorsAndCopiesKeepBlanks) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("src.dbf"));
    {
        auto t = make(path, TableFormat::DBase3,
                      {{QStringLiteral("N"), FieldType::Numeric, 6, 2},
                       {QStringLiteral("L"), FieldType::Logical}});
        ASSERT_TRUE(t);
        ASSERT_TRUE(t->appendBlank());
        ASSERT_TRUE(t->append({{QStringLiteral("N"), Value::number(0)},
                               {QStringLiteral("L"), Value::logical(false)}}));
    }
    auto src = Table::open(path);
    ASSERT_TRUE(src);
    auto c = Cursor::createLike(**src);
    ASSERT_TRUE(c);
    ASSERT_TRUE((*c)->appendFrom(**src));
    EXPECT_TRUE((*c)->valueAt(1, 0).isBlank());
    EXPECT_TRUE((*c)->valueAt(1, 1).isBlank());
    EXPECT_FALSE((*c)->valueAt(2, 0).isBlank());
    const QString out = dir.filePath(QStringLiteral("out.dbf"));
    // The format is given so that the output has the same record layout as the source; otherwise
    // the raw records could not be compared byte for byte.
    ASSERT_TRUE((*c)->writeTable(out, TableFormat::DBase3));
    auto o = Table::open(out);
    ASSERT_TRUE(o);
    EXPECT_EQ(*(*o)->rawRecord(1), *(*src)->rawRecord(1));
    EXPECT_EQ(*(*o)->rawRecord(2), *(*src)->rawRecord(2));
}

namespace {

// A table of each checked type, as this engine writes it; the bytes to damage.
QByteArray sampleTable(const QTemporaryDir& dir, TableFormat format) {
    const QString path = dir.filePath(QStringLiteral("sample.dbf"));
    // The case tables address these fields by position through descriptor(), so the order matters:
    // AMOUNT is 0, BORN 1, OK 2, NAME 3, and QTY 4 in Visual FoxPro only. A new field belongs at
    // the end.
    std::vector<FieldDef> defs{{QStringLiteral("AMOUNT"), FieldType::Numeric, 12, 2},
                               {QStringLiteral("BORN"), FieldType::Date},
                               {QStringLiteral("OK"), FieldType::Logical},
                               {QStringLiteral("NAME"), FieldType::Character, 6}};
    if (format == TableFormat::VisualFoxPro)
        defs.push_back({QStringLiteral("QTY"), FieldType::Integer});
    {
        auto t = make(path, format, defs);
        EXPECT_TRUE(t);
        // An empty array tells the caller that creation failed; the caller has to check for it
        // before patching offsets in the bytes.
        if (!t) return {};
        EXPECT_TRUE(t->append({{QStringLiteral("AMOUNT"), Value::number(12.5)},
                               {QStringLiteral("NAME"), Value::text(QStringLiteral("abc"))}}));
    }
    // The image is returned and not the path, because a second call with the same directory
    // creates its table under the same name.
    return xbtest::readAll(path);
}

// The byte offset of a field descriptor's byte `at` (11 type, 16 length, 17 decimals).
int descriptor(int field, int at) { return 32 + 32 * field + at; }

// Writes the image under the given name and returns the result of opening it unchecked, since most
// callers expect a failure and look at its kind and message.
Expected<std::unique_ptr<Table>> openBytes(const QTemporaryDir& dir, const QString& name,
                                           const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    EXPECT_TRUE(xbtest::writeAll(path, bytes));
    return Table::open(path, OpenMode::ReadOnly);
}

}  // namespace

// Each case changes one number in the header of a good table, so the refusal can come only from
// that contradiction. The two readable variants at the end show how far the length check may go.
TEST(HeaderChecks, AHeaderThatContradictsItselfIsRefusedNamingFileAndField) {
    QTemporaryDir dir;
    const QByteArray vfp = sampleTable(dir, TableFormat::VisualFoxPro);
    const QByteArray db3 = sampleTable(dir, TableFormat::DBase3);
    ASSERT_FALSE(vfp.isEmpty());
    ASSERT_FALSE(db3.isEmpty());
    // The image is passed by value, so the good original stays intact for the next case. Only the
    // length at offset 8 changes; no bytes move, which is what makes the header disagree with its
    // file.
    auto withHeaderLength = [](QByteArray b, int delta) {
        writeLE16(b.data() + 8, uint16_t(readLE16(b.constData() + 8) + delta));
        return b;
    };
    auto withByte = [](QByteArray b, int at, int v) {
        b[at] = char(v);
        return b;
    };
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* field;  // the field the message names, or nullptr
    } cases[] = {
        {"VFP header length one too long", withHeaderLength(vfp, 1), nullptr},
        {"VFP header length one too short", withHeaderLength(vfp, -1), nullptr},
        {"VFP header length without the last byte of the backlink", withHeaderLength(vfp, -262),
         nullptr},
        {"dBase III header length reaching into the records", withHeaderLength(db3, 1), nullptr},
        {"decimals 200 on N(12,2)", withByte(vfp, descriptor(0, 17), 200), "AMOUNT"},
        {"decimals as wide as the field", withByte(db3, descriptor(0, 17), 12), "AMOUNT"},
        {"D of 7 bytes", withByte(vfp, descriptor(1, 16), 7), "BORN"},
        {"D with decimals", withByte(db3, descriptor(1, 17), 2), "BORN"},
        {"L of 2 bytes", withByte(db3, descriptor(2, 16), 2), "OK"},
        {"I of 2 bytes", withByte(vfp, descriptor(4, 16), 2), "QTY"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The number makes each name unique, so finding the name in the message proves that it
        // speaks of this very file.
        const QString name = QStringLiteral("bad%1.dbf").arg(++n);
        auto t = openBytes(dir, name, c.bytes);
        ASSERT_FALSE(t);
        EXPECT_EQ(t.kind(), ErrorKind::BadStructure);
        EXPECT_TRUE(t.message().contains(name)) << t.message().toStdString();
        if (c.field) {
            EXPECT_TRUE(t.message().contains(QLatin1String(c.field))) << t.message().toStdString();
        }
    }
    // What real writers do stays readable: zero padding after a dBase III field list, and a
    // VFP header without the backlink area.
    QByteArray padded = withHeaderLength(db3, 1);
    // The zero goes in at the old header length, read from db3 because padded already holds the
    // new one. The records move up by one byte and agree with the longer header, unlike the
    // refused dBase III case, where the same length reaches into the first record.
    padded.insert(readLE16(db3.constData() + 8), '\0');
    auto p = openBytes(dir, QStringLiteral("padded.dbf"), padded);
    ASSERT_TRUE(p) << p.message().toStdString();
    EXPECT_EQ(*(*p)->value(1, QStringLiteral("AMOUNT")), Value::number(12.5));
    QByteArray noBacklink = withHeaderLength(vfp, -kBacklinkSize);
    // The offset must come from the already shortened header: it is where the backlink area
    // begins. Taken from vfp it would be where the records begin, and the removal would eat those
    // instead.
    noBacklink.remove(readLE16(noBacklink.constData() + 8), kBacklinkSize);
    auto b = openBytes(dir, QStringLiteral("nobacklink.dbf"), noBacklink);
    ASSERT_TRUE(b) << b.message().toStdString();
    EXPECT_FALSE((*b)->header().hasBacklinkArea);
    // A character value comes back at the full field width, so the 3 letters stored in C(6) carry
    // 3 trailing spaces.
    EXPECT_EQ(*(*b)->value(1, QStringLiteral("NAME")), Value::text(QStringLiteral("abc   ")));
}

// Guards against header checks that grow too strict: tables written by other programs must still
// open. The check does not stop the loop, so one run reports every fixture that fails.
TEST(HeaderChecks, EveryFixtureStillOpens) {
    const QStringList names{"dbase_30.dbf",
                            "dbase_31.dbf",
                            "dbase_32.dbf",
                            "dbase_83.dbf",
                            "dbase_8b.dbf",
                            "dbase_f5.dbf",
                            "foxprodb/calls.dbf",
                            "foxprodb/contacts.dbf",
                            "foxprodb/setup.dbf",
                            "foxprodb/types.dbf",
                            "foxprodb/FOXPRO-DB-TEST.DBC"};
    for (const QString& n : names) {
        auto t = Table::open(xbtest::fixture(n), OpenMode::ReadOnly);
        EXPECT_TRUE(t) << t.message().toStdString();
    }
}

// The headers are built by hand, with just enough structure for each variant to be recognized. A
// recognized variant has to be refused as Unsupported and named in the message, not reported as
// damaged or as no table.
TEST(HeaderChecks, UnsupportedVariantsAndTablesWithoutFieldsSaySo) {
    QTemporaryDir dir;
    // dBase II: a fixed 521-byte header of 16-byte field descriptors.
    QByteArray db2(521, '\0');
    db2[0] = 0x02;
    writeLE16(db2.data() + 1, 1);
    db2[3] = 5;
    db2[4] = 6;
    db2[5] = 84;
    // The record length is 6: one byte for the deletion flag and 5 for NAME, the length given in
    // its descriptor.
    writeLE16(db2.data() + 6, 6);
    db2.replace(8, 4, "NAME");
    db2[8 + 11] = 'C';
    db2[8 + 12] = 5;
    // The first descriptor takes bytes 8 to 23, so the terminator stands at 24, where a second one
    // would begin.
    db2[8 + 16] = 0x0D;
    db2 += " Kyiv\x1A";
    // dBase 7: a 68-byte header, then 48-byte field descriptors.
    QByteArray db7(68 + 48 + 1, '\0');
    db7[0] = 0x04;
    db7[1] = 121;
    db7[2] = 5;
    db7[3] = 6;
    // The header length covers the whole array, 68 + 48 + 1 = 117 bytes, with the terminator as
    // its last byte.
    writeLE16(db7.data() + 8, uint16_t(db7.size()));
    writeLE16(db7.data() + 10, 6);
    db7.replace(68, 4, "NAME");
    // The name takes the first 32 bytes of a dBase 7 descriptor, so the type and the length follow
    // at 32 and 33, not at 11 and 16 as in the older tables.
    db7[68 + 32] = 'C';
    db7[68 + 33] = 5;
    db7[db7.size() - 1] = 0x0D;
    // Visual FoxPro and dBase III tables with no field at all.
    auto fieldless = [](uint8_t type, int backlink) {
        // A header with no fields is 32 fixed bytes and the terminator, 33 in all, plus the
        // backlink area for Visual FoxPro. The terminator right at offset 32 is what makes the
        // field list empty.
        QByteArray b(33 + backlink, '\0');
        b[0] = char(type);
        b[1] = 124;
        b[2] = 1;
        b[3] = 1;
        writeLE16(b.data() + 8, uint16_t(b.size()));
        // With no fields, a record is only its deletion flag.
        writeLE16(b.data() + 10, 1);
        b[32] = 0x0D;
        // The end-of-file mark is added after the header length was taken from the size, so it is
        // not counted as part of the header.
        return b + '\x1A';
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* format;
    } cases[] = {
        {"db2.dbf", db2, "dBase II"},
        {"db7.dbf", db7, "dBase 7"},
        {"vfpempty.dbf", fieldless(0x30, kBacklinkSize), "Visual FoxPro table without fields"},
        {"db3empty.dbf", fieldless(0x03, 0), "dBase III table without fields"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = openBytes(dir, QString::fromLatin1(c.name), c.bytes);
        ASSERT_FALSE(t);
        EXPECT_EQ(t.kind(), ErrorKind::Unsupported);
        EXPECT_TRUE(t.message().contains(QLatin1String(c.format))) << t.message().toStdString();
        EXPECT_TRUE(t.message().contains(QLatin1String("not supported")));
        EXPECT_TRUE(t.message().contains(QLatin1String(c.name)));
    }
    // A file that only starts with the byte of dBase II is still not a table.
    auto junk = openBytes(dir, QStringLiteral("junk.dbf"),
                          QByteArray("\x02 some text file") + QByteArray(600, 'x'));
    // The text is longer than the 521 bytes of a dBase II header, so its size alone does not rule
    // it out; the content after the first byte has to.
    ASSERT_FALSE(junk);
    EXPECT_EQ(junk.kind(), ErrorKind::NotATable);
}

// A memo can be reached through value(), through a Reader and through pack(). Each has to pass the
// failure on with the record and the field, so that the user can find the damaged memo.
TEST(MemoErrors, AFailedMemoReadNamesTheRecordAndField) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m.dbf"));
    {
        auto t = make(path, TableFormat::VisualFoxPro,
                      {{QStringLiteral("ID"), FieldType::Integer},
                       {QStringLiteral("NOTES"), FieldType::Memo}});
        ASSERT_TRUE(t);
        ASSERT_TRUE(t->append({{QStringLiteral("NOTES"), Value::text(QStringLiteral("one"))}}));
        ASSERT_TRUE(t->append({{QStringLiteral("NOTES"), Value::text(QStringLiteral("two"))}}));
    }
    // Record 2's pointer past the end of the memo file.
    QByteArray b = xbtest::readAll(path);
    // Record 2 starts one record length, the 16-bit number at offset 10, after the end of the
    // header. Within it, 1 byte of deletion flag and the 4 bytes of ID come before the memo
    // pointer of NOTES, a 32-bit number in Visual FoxPro.
    const int rec2 = readLE16(b.constData() + 8) + readLE16(b.constData() + 10);
    writeLE32(b.data() + rec2 + 1 + 4, 100000);
    ASSERT_TRUE(xbtest::writeAll(path, b));
    // The pack() below rewrites the table, which in FoxPro calls for exclusive use.
    auto t = Table::open(path, OpenMode::Exclusive);
    ASSERT_TRUE(t) << t.message().toStdString();
    EXPECT_EQ(*(*t)->value(1, 1), Value::text(QStringLiteral("one")));
    auto v = (*t)->value(2, 1);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.kind(), ErrorKind::BadMemo);
    // The Ukrainian text means "record 2, field NOTES".
    EXPECT_TRUE(v.message().contains(QStringLiteral("запис 2, поле NOTES")))
        << v.message().toStdString();
    Reader rd(**t);
    // Both steps succeed, the one onto the damaged record too: the Reader reports the bad memo
    // only when the field's value is asked for.
    ASSERT_TRUE(rd.next());
    ASSERT_TRUE(rd.next());
    EXPECT_TRUE(rd.value(1).message().contains(QStringLiteral("запис 2, поле NOTES")));
    auto s = (*t)->pack();
    EXPECT_FALSE(s);
    EXPECT_TRUE(s.message().contains(QStringLiteral("запис 2, поле NOTES")))
        << s.message().toStdString();
}

namespace {

// Tries the import in a real interpreter, so it also covers a missing Python. Each call starts a
// process.
bool havePythonDbf() { return xbtest::python("import dbf").exitCode == 0; }

}  // namespace

// For each mark, another program writes the text and this engine reads it back, so both sides
// would have to share a mistake for it to go unnoticed. The script's Mazovia table leaves out the
// small ó, because CP437 already has it at 0xA2.
TEST(CodePages, TablesOtherProgramsMarkWithOtherCodePagesReadRight) {
    VESSAR_NEED_PEER(havePythonDbf(), "python3-dbf is not installed");
    QTemporaryDir dir;
    // python3-dbf writes each table; Mazovia it learns here, from the facts of the code page
    // (CP437 with the Polish letters), as it has no codec of its own for it.
    const QByteArray script = R"(
import sys, codecs, dbf
import dbf.ver_33 as v
table = list(bytes(range(256)).decode('cp437'))
for b, c in {0x86: 'ą', 0x8D: 'ć', 0x8F: 'Ą', 0x90: 'Ę', 0x91: 'ę', 0x92: 'ł', 0x95: 'Ć',
             0x98: 'Ś', 0x9C: 'Ł', 0x9E: 'ś', 0xA0: 'Ź', 0xA1: 'Ż', 0xA3: 'Ó', 0xA4: 'ń',
             0xA5: 'Ń', 0xA6: 'ź', 0xA7: 'ż'}.items():
    table[b] = c
decoding = ''.join(table)
encoding = codecs.charmap_build(decoding)
class Mazovia(codecs.Codec):
    def encode(self, s, errors='strict'): return codecs.charmap_encode(s, errors, encoding)
    def decode(self, b, errors='strict'): return codecs.charmap_decode(b, errors, decoding)
codecs.register(lambda n: codecs.CodecInfo(Mazovia().encode, Mazovia().decode, name='mazovia')
                if n == 'mazovia' else None)
v.code_pages[0x69] = ('mazovia', 'Mazovia (Polish) MS-DOS')
path, codepage, text = sys.argv[1], int(sys.argv[2], 16), sys.argv[3]
t = dbf.Table(path, 'NAME C(40)', dbf_type='vfp', codepage=codepage)
t.open(dbf.READ_WRITE)
t.append((text,))
t.close()
)";
    // The texts are mostly made of letters outside ASCII, which differ between code pages, so
    // reading with the wrong table changes them. Each must fit the 40 bytes of the script's NAME
    // field.
    struct Case {
        uint8_t mark;
        const char* text;
    } cases[] = {
        {0x69, "Zażółć gęślą jaźń ŁÓDŹ ŚĆŃĄĘŻ"},  // Mazovia
        {0x64, "Zażółć gęślą jaźń ŁÓDŹ"},
        {0xC8, "Příliš žluťoučký kůň"},
        {0xCB, "Καλημέρα κόσμε"},
        {0xCA, "Çağrı İşçi ğüşöç"},
        {0x6A, "Καλημέρα"},
        {0x6B, "Çağrı şöğü"},
        {0x02, "Ærøskøbing façade"},
        {0x66, "Ærøskøbing"},
        {0x67, "Þórður Ásgeirsson"},
        {0x7D, "שלום עולם"},
        {0x7E, "مرحبا بالعالم"},
        {0x7C, "สวัสดีชาวโลก"},
        {0x04, "Crème brûlée"},
        {0x96, "Съешь же ещё этих мягких булок"},
        {0x97, "Zażółć gęślą jaźń"},
        {0x98, "Καλημέρα"},
    };
    for (const Case& c : cases) {
        // The hexadecimal digits have no prefix and serve twice: the script parses them in base
        // 16, and they keep the file names apart, cp69.dbf for 0x69.
        const QString mark = QString::number(c.mark, 16);
        SCOPED_TRACE(mark.toStdString());
        const QString path = dir.filePath(QStringLiteral("cp%1.dbf").arg(mark));
        const QString text = QString::fromUtf8(c.text);
        auto r = xbtest::python(script, {path, mark, text});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // Byte 29 is the code page mark. Checking it first makes sure that the other program
        // really wrote the mark under test, since the reading check would otherwise prove nothing
        // about it.
        ASSERT_EQ(uint8_t(xbtest::readAll(path)[29]), c.mark);
        auto t = Table::open(path, OpenMode::ReadOnly);
        ASSERT_TRUE(t) << t.message().toStdString();
        // No warning means that the mark itself was recognized, and that the text was not read
        // right by way of a fallback.
        EXPECT_TRUE((*t)->header().warnings.empty());
        EXPECT_EQ(xbtest::trimmedText(*(*t)->value(1, 0)), text);
    }
}

// The opposite direction: this engine encodes and dbfread decodes. No encoding is passed to
// dbfread, so it has to choose one by the mark in the header, and both the mark and the bytes must
// be right.
TEST(CodePages, WhatWeWriteInAnotherCodePageOthersReadBack) {
    VESSAR_NEED_PEER(xbtest::python("import dbfread").exitCode == 0, "no python3-dbfread");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pl.dbf"));
    const QString text = QStringLiteral("Zażółć gęślą jaźń");
    {
        TableSpec s;
        s.codePage = platform::CodePage::Cp852;
        s.fields = {{QStringLiteral("NAME"), FieldType::Character, 30}};
        auto t = Table::create(path, s);
        ASSERT_TRUE(t) << t.message().toStdString();
        ASSERT_TRUE((*t)->append({{QStringLiteral("NAME"), Value::text(text)}}));
    }
    EXPECT_EQ(uint8_t(xbtest::readAll(path)[29]), 0x64);
    // The script writes UTF-8 bytes straight to the output buffer, so the result does not depend
    // on the console encoding Python would pick.
    auto r = xbtest::python(
        "import sys, dbfread\n"
        "for row in dbfread.DBF(sys.argv[1]): sys.stdout.buffer.write(row['NAME'].encode())\n",
        {path});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(r.out), text);
}

// An unknown mark must not keep the table from opening. It becomes a single warning that names the
// mark and the file, and the text is still readable.
TEST(CodePages, AnUnknownMarkIsReportedOnce) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.dbf"));
    {
        auto t = make(path, TableFormat::VisualFoxPro,
                      {{QStringLiteral("NAME"), FieldType::Character, 6}});
        ASSERT_TRUE(t);
        ASSERT_TRUE(t->append({{QStringLiteral("NAME"), Value::text(QStringLiteral("abc"))}}));
    }
    QByteArray b = xbtest::readAll(path);
    b[29] = char(0x68);  // Kamenicky: no table here, no converter on the system
    ASSERT_TRUE(xbtest::writeAll(path, b));
    auto t = Table::open(path, OpenMode::ReadOnly);
    ASSERT_TRUE(t) << t.message().toStdString();
    ASSERT_EQ((*t)->header().warnings.size(), 1u);
    const Problem& w = (*t)->header().warnings.front();
    EXPECT_EQ(w.kind, ErrorKind::UnknownCodePage);
    EXPECT_TRUE(w.message.contains(QLatin1String("0x68"))) << w.message.toStdString();
    EXPECT_TRUE(w.message.contains(path));
    // The letters are plain ASCII, so they come through whichever code page is used in place of
    // the unknown one.
    EXPECT_EQ(xbtest::trimmedText(*(*t)->value(1, 0)), QStringLiteral("abc"));
    auto r = xbtest::run(kTool, {QStringLiteral("dump"), path});
    EXPECT_EQ(r.exitCode, 0);
    // Counting the mark in the error output shows that the tool passes the warning on to the user,
    // and does so once and not for every record or value it prints.
    EXPECT_EQ(r.err.count("0x68"), 1) << r.err.toStdString();
}
