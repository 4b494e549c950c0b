/*
 * Checks the administration tables as files on disk, and the functions that interpret the
 * passwords and number lists kept in them. The table tests run create_table on a fresh folder, on
 * one with a table missing and on one with an older structure, then look at what was made, kept or
 * changed. The fresh tables are also read by Python's dbfread, so a second reader has to agree on
 * fields, encoding and rows. The password and list tests call their functions directly and need no
 * folder.
 */
#include <gtest/gtest.h>

#include <QFileInfo>

#include "admin/passwordhash.h"
#include "admin/rightslist.h"
#include "adminfixture.h"
#include "peers.h"

using namespace admintest;
using xbase::Value;

TEST(AdminTables, CreateTableMakesEveryTableWithStandardRowsReadByDbfread) {
    Program p;
    ASSERT_TRUE(admin::create_table(p.ctx.drvessar));
    for (const QString& name : admin::adminTableNames())
        EXPECT_TRUE(QFileInfo::exists(p.ws() + name + QStringLiteral(".dbf")))
            << name.toStdString();
    // fbdperson has a memo field, PRYM, whose text lives in a separate .fpt file beside the table.
    EXPECT_TRUE(QFileInfo::exists(p.ws() + QStringLiteral("fbdperson.fpt")));
    VESSAR_NEED_PEER(havePython("dbfread"), "python3-dbfread missing");
    // Prints one JSON object keyed by table name. The strict option makes a byte that is not valid
    // cp1251 raise an error, and ensure_ascii=False keeps Cyrillic letters readable for the
    // comparisons below. Values are turned into stripped strings, so the number 1 appears as "1".
    const QByteArray script = R"(
import dbfread, sys, json
out = {}
for name in sys.argv[2:]:
    t = dbfread.DBF(sys.argv[1] + name + '.dbf', encoding='cp1251', char_decode_errors='strict')
    out[name] = {'fields': [[f.name, f.type, f.length] for f in t.fields],
                 'rows': [[str(v).strip() for v in r.values()] for r in t]}
print(json.dumps(out, ensure_ascii=False))
)";
    // The folder becomes argv[1] and the table names argv[2:], the order the script reads them in.
    const QByteArray got = python(script, QStringList{p.ws()} + admin::adminTableNames());
    const QString s = QString::fromUtf8(got);
    // Empty output means the script printed nothing, as after an exception; the comparisons below
    // would then only repeat that failure.
    ASSERT_FALSE(s.isEmpty());
    // Field by field.
    EXPECT_TRUE(s.contains(QStringLiteral(
        R"("fbdperson": {"fields": [["IFF", "C", 10], ["PIB", "C", 70], ["POSADA", "C", 254], ["PIDROZD", "C", 4], ["PHONE", "C", 50], ["FAX", "C", 50], ["EMAIL", "C", 100], ["PRYM", "M", 4], ["KODRM", "C", 15], ["LOGIN", "C", 20], ["PASSWORD", "C", 128], ["FLAG1", "C", 1], ["FLAG2", "C", 1]], "rows": []})")))
        << s.toStdString();
    // The expected text stops after the fields, because this table has standard rows, which are
    // checked further down.
    EXPECT_TRUE(s.contains(QStringLiteral(
        R"("fbdtgroup": {"fields": [["IFF", "N", 2], ["NAME", "C", 70], ["RIGHT", "C", 238], ["FLAG1", "C", 1]])")));
    EXPECT_TRUE(s.contains(QStringLiteral(
        R"("fbdacces": {"fields": [["IFF", "N", 2], ["NAME", "C", 70], ["NAMEPR", "C", 70], ["FLAG1", "C", 1]])")));
    EXPECT_TRUE(s.contains(QStringLiteral(
        R"("fbdconnect": {"fields": [["IFF", "C", 10], ["DATAMODIFY", "T", 8], ["IFF_KOR", "C", 70], ["IFF_BASE", "C", 70], ["IFF_GROUP", "C", 70], ["IFF_RIGHT", "C", 70], ["FLAG1", "C", 1]], "rows": []})")));
    EXPECT_TRUE(s.contains(QStringLiteral(
        R"("fbdmonitor": {"fields": [["IFF", "C", 10], ["NMASH", "C", 15], ["LOGIN", "C", 20], ["DATEP", "T", 8], ["DATMODIFY", "T", 8], ["N_BASE", "C", 100], ["N_WORK", "C", 100]], "rows": []})")));
    EXPECT_TRUE(s.contains(QStringLiteral(
        R"("fbdotdel": {"fields": [["NO", "C", 4], ["NAME", "C", 50], ["PRYM", "C", 250]], "rows": []})")));
    // The standard rows.
    EXPECT_TRUE(s.contains(QStringLiteral(R"(["1", "Головний Адміністратор", "1-22", ""])")));
    EXPECT_TRUE(s.contains(QStringLiteral(R"(["3", "Редактори", "4-6, 12-20", ""])")));
    EXPECT_TRUE(s.contains(QStringLiteral(R"(["7", "Гості", "16,17", ""])")));
    EXPECT_TRUE(s.contains(QStringLiteral(R"(["17", "Перегляд бази", "Opendoc", ""])")));
    EXPECT_TRUE(s.contains(QStringLiteral(R"(["22", "Імпорт коментарів", "ImportComm", ""])")));
    // The first group's list "1-22" spans the 22 rows of fbdacces, so the two counts belong
    // together.
    EXPECT_EQ(rows(p.ws() + QStringLiteral("fbdtgroup.dbf")).size(), 7u);
    EXPECT_EQ(rows(p.ws() + QStringLiteral("fbdacces.dbf")).size(), 22u);
}

TEST(AdminTables, ExistingTablesKeepTheirRowsAndOnlyMissingOnesAreMade) {
    Program p;
    ASSERT_TRUE(admin::create_table(p.ctx.drvessar));
    const QString groups = p.ws() + QStringLiteral("fbdtgroup.dbf");
    {
        auto t = xbase::Table::open(groups, xbase::OpenMode::Exclusive);
        ASSERT_TRUE(t);
        // Deleting only marks a record in this format, and pack takes it out of the file. The
        // seven standard groups become six.
        ASSERT_TRUE((*t)->deleteRecord(7));
        ASSERT_TRUE((*t)->pack());
    }
    QFile::remove(p.ws() + QStringLiteral("fbdotdel.dbf"));
    // The second call makes fbdotdel again but leaves the groups at six: standard rows are not put
    // back into a table that exists.
    ASSERT_TRUE(admin::create_table(p.ctx.drvessar));
    EXPECT_EQ(rows(groups).size(), 6u);
    EXPECT_TRUE(QFileInfo::exists(p.ws() + QStringLiteral("fbdotdel.dbf")));
}

TEST(AdminTables, NarrowPasswordFieldIsWidenedKeepingItsValues) {
    Program p;
    QDir().mkpath(p.ws());
    // Starts from the present structure and narrows one field, so the old file differs from the
    // expected one in nothing but the width of Password.
    xbase::TableSpec spec = admin::tableSpec(admin::kPerson);
    for (auto& f : spec.fields)
        if (f.name == QLatin1String("Password")) f.length = 12;
    ASSERT_TRUE(xbase::Table::create(p.ws() + QStringLiteral("fbdperson.dbf"), spec));
    ASSERT_TRUE(appendRow(p.ws() + QStringLiteral("fbdperson.dbf"),
                          {{QStringLiteral("iff"), Value::text(QStringLiteral("_OLD000001"))},
                           {QStringLiteral("Login"), Value::text(QStringLiteral("olena"))},
                           {QStringLiteral("Password"), Value::text(QStringLiteral("secret12"))}}));
    // The file is already there, so this call has to change it rather than create it.
    ASSERT_TRUE(admin::create_table(p.ctx.drvessar));
    auto t = xbase::Table::open(p.ws() + QStringLiteral("fbdperson.dbf"));
    ASSERT_TRUE(t);
    EXPECT_EQ((*t)->field((*t)->fieldIndex(QStringLiteral("Password"))).length, 128);
    // The clear value comes through as it was: widening the field does not turn it into a hash.
    EXPECT_EQ(rows(p.ws() + QStringLiteral("fbdperson.dbf"))[0][QStringLiteral("password")],
              QStringLiteral("secret12"));
}

TEST(AdminPasswords, HashedFormIsSaltedAndChecks) {
    const QString a = admin::hashPassword(QStringLiteral("907"), 1000);
    const QString b = admin::hashPassword(QStringLiteral("907"), 1000);
    // Each hash has its own salt, so equal passwords give different texts and must be compared
    // through passwordMatches, not with ==.
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.startsWith(QStringLiteral("pbkdf2_sha256$1000$")));
    // A longer text would not fit the Password field it is stored in.
    EXPECT_LE(a.size(), admin::kPasswordFieldWidth);
    EXPECT_FALSE(a.contains(QStringLiteral("907")));
    // Blanks around the typed password do not count.
    EXPECT_TRUE(admin::passwordMatches(a, QStringLiteral(" 907 ")));
    EXPECT_FALSE(admin::passwordMatches(a, QStringLiteral("908")));
    // Clear values of earlier installations: at most 12 characters.
    EXPECT_TRUE(admin::passwordMatches(QStringLiteral("abc123  "), QStringLiteral("abc123")));
    // Thirteen characters, one over the limit for clear values, so even equal texts are refused.
    EXPECT_FALSE(
        admin::passwordMatches(QStringLiteral("abcdefghijklm"), QStringLiteral("abcdefghijklm")));
    // Typing the stored text itself must not count as knowing the password.
    EXPECT_FALSE(admin::passwordMatches(QStringLiteral("pbkdf2_sha256$1000$xx$yy"),
                                        QStringLiteral("pbkdf2_sha256$1000$xx$yy")));
}

TEST(AdminLists, IsInConditionFollowsTheListSyntax) {
    // Items are parted by commas and a range includes both ends: "4-6, 12-20" names 4 to 6 and 12
    // to 20, but neither 7 nor 21. Items are compared whole, so ",1" does not name 10 and "abc"
    // does not name "ab". "-5" takes in 3 while "3-" does not even name 3, which fits a missing
    // end read as 0. A reversed range such as "9-1" does not name 5.
    struct Case {
        const char* value;
        const char* list;
        bool named;
    } cases[] = {
        {"4", "4-6, 12-20", true},  {"6", "4-6, 12-20", true},  {"7", "4-6, 12-20", false},
        {"12", "4-6, 12-20", true}, {"20", "4-6, 12-20", true}, {"21", "4-6, 12-20", false},
        {"1", ",1", true},          {"2", ",1", false},         {"10", ",1", false},
        {"0", ",1", true},  // the empty first item names 0
        {"16", "16,17", true},      {"17", "16,17", true},      {"18", "16,17", false},
        {"22", "1-22", true},       {"23", "1-22", false},      {"3", "-5", true},
        {"3", "3-", false},         {"5", "9-1", false},        {"13", ",13", true},
        {"1", "", false},           {"abc", " abc ,x", true},   {"ab", "abc", false},
        {"16", " 16 , 17 ", true},  {"3", ",1,3", true},
    };
    // Every case fails on the same source line, so the message adds the value and the list that
    // went wrong.
    for (const Case& c : cases)
        EXPECT_EQ(admin::IsInCondition(QString::fromLatin1(c.value), QString::fromLatin1(c.list)),
                  c.named)
            << c.value << " in \"" << c.list << '"';
}
