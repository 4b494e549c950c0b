// Cross-checks with independent xBase readers and writers from Debian.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include "peers.h"
#include "testutil.h"

using namespace xbase;

namespace {

// Rows as JSON lists, every value normalised: text, number, "D:yyyy-mm-dd",
// "T:yyyy-mm-ddThh:mm:ss", bool, "X:hex" for bytes, null.
const QByteArray kPyJson = R"(
import json, datetime, decimal
def norm(v):
    if v is None: return None
    if isinstance(v, bool): return v
    if isinstance(v, datetime.datetime): return 'T:' + v.strftime('%Y-%m-%dT%H:%M:%S')
    if isinstance(v, datetime.date): return 'D:' + v.isoformat()
    if isinstance(v, (bytes, bytearray)): return 'X:' + bytes(v).hex()
    if isinstance(v, decimal.Decimal): return float(v)
    if isinstance(v, (int, float)): return float(v)
    s = str(v)
    if s == '<null>' or type(v).__name__ == 'NullType': return None
    return s.rstrip(' ')
)";

bool havePython(const char* module) {
    return xbtest::python(QByteArray("import ") + module).exitCode == 0;
}

QJsonArray ourRows(const Table& t) {
    QJsonArray rows;
    Reader rd(t);
    while (rd.next()) {
        QJsonArray row;
        for (int f = 0; f < t.fieldCount(); ++f) {
            const Value v = *rd.value(f);
            if (v.isBlank()) {
                // Blank numbers and logicals as blank dates: no value.
                row.append(QJsonValue::Null);
                continue;
            }
            switch (v.kind()) {
                case Value::Kind::Null:
                    row.append(QJsonValue::Null);
                    break;
                case Value::Kind::Text:
                    row.append(xbtest::trimmedText(v));
                    break;
                case Value::Kind::Number:
                    row.append(v.asNumber());
                    break;
                case Value::Kind::Date:
                    row.append(v.asDate().isValid()
                                   ? QStringLiteral("D:") + v.asDate().toString(Qt::ISODate)
                                   : QJsonValue(QJsonValue::Null));
                    break;
                case Value::Kind::DateTime:
                    row.append(v.asDateTime().isValid()
                                   ? QStringLiteral("T:") + v.asDateTime().toString(QStringLiteral(
                                                                "yyyy-MM-ddTHH:mm:ss"))
                                   : QJsonValue(QJsonValue::Null));
                    break;
                case Value::Kind::Logical:
                    row.append(v.asLogical());
                    break;
                case Value::Kind::Binary:
                    row.append(QStringLiteral("X:") + QString::fromLatin1(v.asBinary().toHex()));
                    break;
            }
        }
        rows.append(row);
    }
    return rows;
}

QJsonArray parseRows(const xbtest::Run& r) {
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return QJsonDocument::fromJson(r.out).array();
}

// The table every peer exchanges: nullable fields first, so that writers that number null
// bits by field position and those that number nullable fields agree.
TableSpec peerSpec() {
    TableSpec s;
    s.fields = {
        {QStringLiteral("AMOUNT"), FieldType::Numeric, 10, 2, true},
        {QStringLiteral("NOTES"), FieldType::Memo, 0, 0, true},
        {QStringLiteral("CNULL"), FieldType::Character, 5, 0, true},
        {QStringLiteral("NAME"), FieldType::Character, 20},
        {QStringLiteral("RATE"), FieldType::Float, 12, 4},
        {QStringLiteral("BORN"), FieldType::Date},
        {QStringLiteral("OK"), FieldType::Logical},
        {QStringLiteral("PRICE"), FieldType::Currency},
        {QStringLiteral("RATIO"), FieldType::Double},
        {QStringLiteral("STAMP"), FieldType::DateTime},
        {QStringLiteral("CNT"), FieldType::Integer},
        {QStringLiteral("PIC"), FieldType::General},
    };
    return s;
}

const char* kExpectedRows = R"([
 [1234.57, "Примітка\r\nдва", "abc", "Їжак Ґудзик", -0.5, "D:1999-12-31", true, 12.5, 0.25,
  "T:2021-03-04T05:06:07", -7, "X:0001ff"],
 [null, null, null, "", 0, null, false, 0, 0, null, 0, "X:"],
 [0.5, "", "x", "Є", 1, "D:2000-02-29", false, -1.5, -2, "T:1900-01-01T00:00:00", 2147483000, "X:"]
])";

}  // namespace

TEST(Peers, WeReadWhatPythonDbfWrites) {
    VESSAR_NEED_PEER(havePython("dbf"), "python3-dbf is not installed");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("peer.dbf"));
    const QByteArray script = R"(
import dbf, datetime, sys
t = dbf.Table(sys.argv[1], 'amount N(10,2) null; notes M null; cnull C(5) null; name C(20); rate F(12,4); born D; ok L; price Y; ratio B; stamp T; cnt I; pic G', dbf_type='vfp', codepage='cp1251')
t.open(dbf.READ_WRITE)
t.append((1234.57, 'Примітка\r\nдва', 'abc', 'Їжак Ґудзик', -0.5, datetime.date(1999,12,31), True, 12.5, 0.25, datetime.datetime(2021,3,4,5,6,7), -7, b'\x00\x01\xff'))
t.append((dbf.Null, dbf.Null, dbf.Null, '', 0, None, False, 0, 0, None, 0, b''))
t.append((0.5, '', 'x', 'Є', 1, datetime.date(2000,2,29), False, -1.5, -2, datetime.datetime(1900,1,1), 2147483000, b''))
t.close()
)";
    auto r = xbtest::python(script, {path});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    auto t = Table::open(path, OpenMode::ReadOnly);
    ASSERT_TRUE(t) << t.message().toStdString();
    EXPECT_EQ((*t)->codePage(), platform::CodePage::Windows1251);
    const QJsonArray want = QJsonDocument::fromJson(kExpectedRows).array();
    QJsonArray got = ourRows(**t);
    // python-dbf stores an empty memo as NULL-free empty text and a blank C as blanks.
    EXPECT_EQ(got, want) << QJsonDocument(got).toJson(QJsonDocument::Compact).toStdString();
    EXPECT_TRUE((*t)->check().empty());
}

TEST(Peers, PythonReadersReadWhatWeWrite) {
    VESSAR_NEED_PEER(havePython("dbf") && havePython("dbfread"), "python peers missing");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ours.dbf"));
    {
        auto t = Table::create(path, peerSpec());
        ASSERT_TRUE(t) << t.message().toStdString();
        const QJsonArray rows = QJsonDocument::fromJson(kExpectedRows).array();
        const QDateTime stamps[] = {QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7)), QDateTime(),
                                    QDateTime(QDate(1900, 1, 1), QTime(0, 0))};
        const QDate dates[] = {QDate(1999, 12, 31), QDate(), QDate(2000, 2, 29)};
        const QByteArray pics[] = {QByteArray("\x00\x01\xff", 3), QByteArray(), QByteArray()};
        for (int i = 0; i < 3; ++i) {
            const QJsonArray row = rows[i].toArray();
            auto num = [&](int c) {
                return row[c].isNull() ? Value::null() : Value::number(row[c].toDouble());
            };
            auto txt = [&](int c) {
                return row[c].isNull() ? Value::null() : Value::text(row[c].toString());
            };
            ASSERT_TRUE(
                (*t)->appendValues({num(0), txt(1), txt(2), txt(3), num(4), Value::date(dates[i]),
                                    Value::logical(row[6].toBool()), num(7), num(8),
                                    Value::dateTime(stamps[i]), num(10), Value::binary(pics[i])}));
        }
    }
    const QJsonArray want = QJsonDocument::fromJson(kExpectedRows).array();
    // dbfread ignores _NullFlags: it sees NULL fields as their blank storage.
    const QByteArray readDbfread = kPyJson + R"(
import dbfread, sys
t = dbfread.DBF(sys.argv[1], encoding='cp1251', char_decode_errors='strict')
print(json.dumps([[norm(v) for k, v in r.items() if k.upper() != '_NULLFLAGS'] for r in t]))
)";
    QJsonArray got = parseRows(xbtest::python(readDbfread, {path}));
    // It also reads an empty memo (pointer 0) as None.
    QJsonArray wantBlank;
    for (int i = 0; i < want.size(); ++i) {
        QJsonArray row = want[i].toArray();
        if (row[2].isNull()) row[2] = QString();
        for (int memoCol : {1, 11})
            if (row[memoCol] == QJsonValue(QString()) ||
                row[memoCol] == QJsonValue(QStringLiteral("X:")))
                row[memoCol] = QJsonValue::Null;
        wantBlank.append(row);
    }
    EXPECT_EQ(got, wantBlank) << QJsonDocument(got).toJson(QJsonDocument::Compact).toStdString();

    const QByteArray readDbf = kPyJson + R"(
import dbf, sys
t = dbf.Table(sys.argv[1]); t.open()
print(json.dumps([[norm(v) for v in r] for r in t]))
)";
    got = parseRows(xbtest::python(readDbf, {path}));
    EXPECT_EQ(got, want) << QJsonDocument(got).toJson(QJsonDocument::Compact).toStdString();
}

TEST(Peers, PerlXBaseTablesAreReadAsTheirHeaderSays) {
    VESSAR_NEED_PEER(
        !QStandardPaths::findExecutable(QStringLiteral("perl")).isEmpty() &&
            xbtest::run(QStringLiteral("perl"), {QStringLiteral("-MXBase"), QStringLiteral("-e1")})
                    .exitCode == 0,
        "libdbd-xbase-perl is not installed");
    QTemporaryDir dir;
    struct Case {
        int version;
        uint8_t typeByte;
    } cases[] = {{3, 0x83}, {0x30, 0x30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const QString path = dir.filePath(QStringLiteral("perl%1.dbf").arg(c.version));
        const QString script = QStringLiteral(
            "my $t = XBase->create('name' => $ARGV[0], 'field_names' => ['NAME','NUM','NOTES','D'],"
            " 'field_types' => ['C','N','M','D'], 'field_lengths' => [10,8,10,8],"
            " 'field_decimals' => [0,2,0,0], 'version' => $ARGV[1]) or die XBase->errstr;"
            " $t->set_record(0, 'Ivan', 12.5, 'memo text', '20200102') or die $t->errstr;"
            " $t->set_record(1, 'Petro', -3, '', '') or die $t->errstr; $t->close;");
        auto r =
            xbtest::run(QStringLiteral("perl"), {QStringLiteral("-MXBase"), QStringLiteral("-e"),
                                                 script, path, QString::number(c.version)});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        auto t = Table::open(path, OpenMode::ReadOnly);
        ASSERT_TRUE(t) << t.message().toStdString();
        EXPECT_EQ((*t)->header().typeByte, c.typeByte);
        EXPECT_FALSE((*t)->header().hasBacklinkArea);  // it writes none
        EXPECT_TRUE((*t)->backlink().isEmpty());
        EXPECT_EQ((*t)->recordCount(), 2u);
        EXPECT_EQ(xbtest::trimmedText(*(*t)->value(1, 0)), QStringLiteral("Ivan"));
        EXPECT_EQ(*(*t)->value(1, 1), Value::number(12.5));
        EXPECT_EQ(*(*t)->value(1, 2), Value::text(QStringLiteral("memo text")));
        EXPECT_EQ(*(*t)->value(1, 3), Value::date(QDate(2020, 1, 2)));
        EXPECT_EQ(*(*t)->value(2, 1), Value::number(-3));
        EXPECT_EQ(*(*t)->value(2, 3), Value::date(QDate()));
        EXPECT_TRUE((*t)->check().empty());
    }
}

namespace {

// Builds the TDbf peer from tests/data into a temporary folder; empty when fpc is absent.
QString buildTdbfPeer(const QTemporaryDir& dir) {
    const QString fpc = QStandardPaths::findExecutable(QStringLiteral("fpc"));
    if (fpc.isEmpty()) return QString();
    auto r = xbtest::run(fpc, {QStringLiteral("-O1"), QStringLiteral("-FE") + dir.path(),
                               QStringLiteral("-FU") + dir.path(),
                               QStringLiteral(VESSAR_TESTDATA_DIR "/tdbfpeer.pas")});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    return dir.filePath(QStringLiteral("tdbfpeer"));
}

}  // namespace

TEST(Peers, TdbfAndWeReadEachOthersTables) {
    QTemporaryDir dir;
    const QString peer = buildTdbfPeer(dir);
    VESSAR_NEED_PEER(!peer.isEmpty(), "fpc is not installed");
    ASSERT_TRUE(QFileInfo::exists(peer));

    // TDbf writes, we read: values as the header says (TDbf marks code page 0x03).
    const QString theirs = dir.filePath(QStringLiteral("theirs.dbf"));
    auto r = xbtest::run(peer, {QStringLiteral("write"), theirs});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    auto t = Table::open(theirs, OpenMode::ReadOnly);
    ASSERT_TRUE(t) << t.message().toStdString();
    EXPECT_EQ((*t)->header().typeByte, 0x30);
    EXPECT_TRUE((*t)->check().empty());
    const QJsonArray want = QJsonDocument::fromJson(R"([
        [0, "Kyiv", -42, 0.25, "D:1999-12-31", true, "T:2021-03-04T05:06:07", "memo\r\ntwo"],
        [0, "second", 0, null, null, null, null, ""]])")
                                .array();
    const QJsonArray got = ourRows(**t);
    EXPECT_EQ(got, want) << QJsonDocument(got).toJson(QJsonDocument::Compact).toStdString();

    // We write (Windows-1251, a backlink area, nulls), TDbf reads.
    const QString ours = dir.filePath(QStringLiteral("ours.dbf"));
    {
        TableSpec s;
        s.fields = {{QStringLiteral("NAME"), FieldType::Character, 12},
                    {QStringLiteral("QTY"), FieldType::Integer},
                    {QStringLiteral("AMOUNT"), FieldType::Numeric, 9, 2},
                    {QStringLiteral("BORN"), FieldType::Date},
                    {QStringLiteral("OK"), FieldType::Logical},
                    {QStringLiteral("STAMP"), FieldType::DateTime},
                    {QStringLiteral("NOTES"), FieldType::Memo}};
        auto w = Table::create(ours, s);
        ASSERT_TRUE(w);
        ASSERT_TRUE((*w)->appendValues(
            {Value::text(QStringLiteral("Київ Ґ")), Value::number(-42), Value::number(1234.5),
             Value::date(QDate(1999, 12, 31)), Value::logical(true),
             Value::dateTime(QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7))),
             Value::text(QStringLiteral("два\r\nрядки"))}));
        ASSERT_TRUE((*w)->appendValues({Value::text(QStringLiteral("x")), Value::number(7),
                                        Value::null(), Value::date(QDate()), Value::logical(false),
                                        Value::dateTime(QDateTime()), Value::text(QString())}));
    }
    // TDbf reads an empty memo (pointer 0) as NULL, as dbfread does.
    r = xbtest::run(peer, {QStringLiteral("read"), ours});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(platform::decode(r.out, platform::CodePage::Windows1251).toStdString(),
              QStringLiteral("Київ Ґ|-42|1234.5|1999-12-31|T|2021-03-04T05:06:07|два\\r\\nрядки\n"
                             "x|7|\\N|\\N|F|\\N|\\N\n")
                  .toStdString());
}
