// The xbtool program over tables we make.
#include <gtest/gtest.h>

#include "testutil.h"
#include "xbase/tableindex.h"

using namespace xbase;

namespace {

const QString kTool = QStringLiteral(VESSAR_XBTOOL);

QString makeTable(const QTemporaryDir& dir) {
    TableSpec s;
    s.fields = {{QStringLiteral("NAME"), FieldType::Character, 12, 0, true},
                {QStringLiteral("N"), FieldType::Numeric, 6, 2},
                {QStringLiteral("NOTES"), FieldType::Memo, 0, 0, true}};
    const QString path = dir.filePath(QStringLiteral("Tool.dbf"));
    auto t = Table::create(path, s);
    EXPECT_TRUE(t);
    EXPECT_TRUE(
        (*t)->append({{QStringLiteral("NAME"), Value::text(QStringLiteral("Ярослав, \"Я\""))},
                      {QStringLiteral("N"), Value::number(1.5)},
                      {QStringLiteral("NOTES"), Value::text(QStringLiteral("два\r\nрядки"))}}));
    EXPECT_TRUE((*t)->append({{QStringLiteral("NAME"), Value::null()},
                              {QStringLiteral("NOTES"), Value::text(QString())}}));
    EXPECT_TRUE((*t)->append({{QStringLiteral("NAME"), Value::text(QStringLiteral("\\N"))},
                              {QStringLiteral("NOTES"), Value::null()}}));
    EXPECT_TRUE((*t)->deleteRecord(3));
    return path;
}

}  // namespace

TEST(XbTool, DumpWritesCsvWithNullsApart) {
    QTemporaryDir dir;
    makeTable(dir);
    // The path goes through the case-blind resolver.
    auto r = xbtest::run(kTool, {QStringLiteral("dump"), dir.filePath(QStringLiteral("TOOL.DBF"))});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(r.out),
              QStringLiteral("NAME,N,NOTES\r\n"
                             "\"Ярослав, \"\"Я\"\"\",1.50,\"два\r\nрядки\"\r\n"
                             "\\N,,\r\n"));
    r = xbtest::run(kTool, {QStringLiteral("dump"), QStringLiteral("--deleted"),
                            dir.filePath(QStringLiteral("tool.dbf"))});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_TRUE(QString::fromUtf8(r.out).startsWith(QStringLiteral("_DELETED,NAME,N,NOTES\r\nF,")));
    EXPECT_TRUE(QString::fromUtf8(r.out).endsWith(QStringLiteral("T,\"\\N\",,\\N\r\n")));
}

TEST(XbTool, DumpWritesStoredNumbersAndDatesAsTheirValues) {
    QTemporaryDir dir;
    TableSpec spec;
    spec.fields = {{QStringLiteral("P"), FieldType::Numeric, 8, 2},
                   {QStringLiteral("K"), FieldType::Numeric, 5, 0},
                   {QStringLiteral("D"), FieldType::Date, 8},
                   {QStringLiteral("M"), FieldType::Memo}};
    const QString path = dir.filePath(QStringLiteral("nums.dbf"));
    struct Case {
        const char* price;
        const char* count;
        const char* date;
        const char* memo;
        const char* line;  // as the dump writes it
    };
    const std::vector<Case> cases = {
        {"   12.50", "   42", "20240229", "а  ", "12.50,42,2024-02-29,а  "},
        {"    12.5", "  042", "        ", "", "12.50,42,,"},
        {"  007.00", "     ", "19991231", " б", "7.00,,1999-12-31, б"},
        {"   -3.10", "   -7", "20000101", "x", "-3.10,-7,2000-01-01,x"},
        {"     .50", "    0", "20230101", "y", "0.50,0,2023-01-01,y"},
        {"        ", "12345", "20230101", "z", ",12345,2023-01-01,z"},
    };
    {
        auto t = Table::create(path, spec);
        ASSERT_TRUE(t);
        for (const Case& c : cases)
            ASSERT_TRUE(
                (*t)->append({{QStringLiteral("M"), Value::text(QString::fromUtf8(c.memo))}}));
        // The numbers and dates go in as other programs may have stored them.
        const Header& h = (*t)->header();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        for (size_t i = 0; i < cases.size(); ++i) {
            const qint64 at = h.headerLength + qint64(i) * h.recordLength;
            const char* raw[] = {cases[i].price, cases[i].count, cases[i].date};
            for (int k = 0; k < 3; ++k) {
                ASSERT_TRUE(f.seek(at + (*t)->field(k).offset));
                ASSERT_EQ(f.write(raw[k], (*t)->field(k).length), (*t)->field(k).length);
            }
        }
    }
    QString want = QStringLiteral("P,K,D,M\r\n");
    for (const Case& c : cases) want += QString::fromUtf8(c.line) + QStringLiteral("\r\n");
    const auto r = xbtest::run(kTool, {QStringLiteral("dump"), path});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(r.out), want);
}

TEST(XbTool, CopyStructureAndCheck) {
    QTemporaryDir dir;
    const QString path = makeTable(dir);
    const QString out = dir.filePath(QStringLiteral("out.dbf"));
    auto r = xbtest::run(kTool, {QStringLiteral("copy"), path, out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    auto c = Table::open(out, OpenMode::ReadOnly);
    ASSERT_TRUE(c);
    EXPECT_EQ((*c)->recordCount(), 2u);
    EXPECT_EQ((*c)->value(1, 2)->asText(), QStringLiteral("два\r\nрядки"));

    r = xbtest::run(kTool, {QStringLiteral("structure"), out});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains("Records: 2"));
    EXPECT_TRUE(r.out.contains("NOTES       M       4"));

    struct Case {
        QString file;
        int exitCode;
        const char* says;
    } cases[] = {
        {out, 0, "ok:"},
        {QStringLiteral(VESSAR_TESTDATA_DIR "/broken/notatable.dbf"), 1, "not-a-table"},
        {QStringLiteral(VESSAR_TESTDATA_DIR "/broken/cut.dbf"), 1, "truncated"},
    };
    for (const Case& k : cases) {
        r = xbtest::run(kTool, {QStringLiteral("check"), k.file});
        EXPECT_EQ(r.exitCode, k.exitCode) << k.file.toStdString();
        EXPECT_TRUE((r.out + r.err).contains(k.says)) << (r.out + r.err).toStdString();
    }
    QFile::remove(dir.filePath(QStringLiteral("out.fpt")));
    r = xbtest::run(kTool, {QStringLiteral("check"), out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.contains("memo-missing"));
    r = xbtest::run(kTool, {QStringLiteral("nonsense")});
    EXPECT_EQ(r.exitCode, 2);
}

TEST(XbTool, ContainerListsTablesAndFieldNames) {
    const QString dbc = xbtest::fixture(QStringLiteral("foxprodb/FOXPRO-DB-TEST.DBC"));
    auto r = xbtest::run(kTool, {QStringLiteral("container"), dbc});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(r.out), QStringLiteral("types\ttypes.dbf\n"
                                                       "setup\tsetup.dbf\n"
                                                       "contacts\tcontacts.dbf\n"
                                                       "calls\tcalls.dbf\n"));
    r = xbtest::run(kTool, {QStringLiteral("container"), QStringLiteral("--fields"), dbc});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString out = QString::fromUtf8(r.out);
    EXPECT_TRUE(
        out.startsWith(QStringLiteral("types\ttypes.dbf\n"
                                      "\tCONTACT_TY\tcontact_type_id\n"
                                      "\tCONTACT_T2\tcontact_type\n"
                                      "setup\tsetup.dbf\n")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("\n\tCOMPANY_NA\tcompany_name\n")));

    struct Case {
        QString path;
        int exitCode;
    } cases[] = {
        {xbtest::fixture(QStringLiteral("foxprodb/calls.dbf")), 1},  // a table, not a container
        {xbtest::fixture(QStringLiteral("foxprodb/none.dbc")), 1},
        {QString(), 2},
    };
    for (const Case& c : cases) {
        QStringList args{QStringLiteral("container")};
        if (!c.path.isEmpty()) args << c.path;
        r = xbtest::run(kTool, args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.path.toStdString();
    }
}

TEST(XbTool, TagsAndDumpInATagsOrder) {
    QTemporaryDir dir;
    const QString path = makeTable(dir);
    {
        auto t = Table::open(path, OpenMode::Exclusive);
        ASSERT_TRUE(t);
        ASSERT_TRUE((*t)->createTag({QStringLiteral("NAME"), QStringLiteral("UPPER(name)")}));
        ASSERT_TRUE((*t)->createTag(
            {QStringLiteral("BYN"), QStringLiteral("n"), QStringLiteral("n > 0"), true, true}));
    }
    auto r = xbtest::run(kTool, {QStringLiteral("tags"), path});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(r.out), QStringLiteral("BYN\tn\tn > 0\tunique,descending\n"
                                                       "NAME\tUPPER(name)\t-\t-\n"));
    // Row 2 (NULL name, a blank key) sorts first; row 3 is deleted, shown with --deleted.
    r = xbtest::run(kTool, {QStringLiteral("dump"), path, QStringLiteral("--order"),
                            QStringLiteral("name"), QStringLiteral("--deleted")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList lines = QString::fromUtf8(r.out).split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("F,\\N,"))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("T,\"\\N\","))) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("F,\"Ярослав"))) << lines[3].toStdString();
    r = xbtest::run(
        kTool, {QStringLiteral("dump"), path, QStringLiteral("--order"), QStringLiteral("nosuch")});
    EXPECT_EQ(r.exitCode, 1);
    r = xbtest::run(kTool, {QStringLiteral("dump"), path, QStringLiteral("--order")});
    EXPECT_EQ(r.exitCode, 2);
}
