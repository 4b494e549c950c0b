/*
 * Checks how rows of the administration tables travel between a workstation's own folder and the
 * folders of the databases in its catalogue. The tests make the tables in the database folders,
 * plant rows on one side, run a synchronising call and read the other side back. In these tests
 * verify_data(3) brings rows from a database to the workstation, and verify_data(2) takes them
 * from the workstation to the databases; verify_in and verify_out do the same for one folder. The
 * last test chains both directions, so that a user added in one program folder can log on in
 * another.
 */
#include <gtest/gtest.h>

#include <utime.h>
#include <QFileInfo>

#include "admin/passwordhash.h"
#include "adminfixture.h"

using namespace admintest;
using xbase::Value;

namespace {

QString at(const QString& folder, const char* table) {
    return admin::adminFolder(folder) + QString::fromLatin1(table) + QStringLiteral(".dbf");
}

// Sets the access and modification times to now minus secondsAgo, so a larger number means an
// older file. It has to run after the rows are written, because a later write would renew the
// time.
void stamp(const QString& path, int secondsAgo) {
    const time_t t = time(nullptr) - secondsAgo;
    utimbuf b{t, t};
    utime(path.toLocal8Bit().constData(), &b);
}

// ASSERT_TRUE leaves only this helper: a failed append marks the test as failed, but the calling
// test goes on.
void addDepartment(const QString& path, const char* no) {
    ASSERT_TRUE(appendRow(path, {{QStringLiteral("no"), Value::text(QString::fromLatin1(no))}}));
}

// The same id goes into both columns, so a pulled row tells by its iff_kor which database it came
// from.
void addLink(const QString& path, const char* user) {
    ASSERT_TRUE(
        appendRow(path, {{QStringLiteral("iff"), Value::text(QString::fromLatin1(user))},
                         {QStringLiteral("Iff_kor"), Value::text(QString::fromLatin1(user))},
                         {QStringLiteral("Iff_group"), Value::text(QStringLiteral(",1"))}}));
}

}  // namespace

TEST(AdminReplication, LogOnPullsFromTheNewestDatabaseWithConnections) {
    Program p(3);
    auto a = p.object();
    ASSERT_TRUE(a->create());
    for (const QString& f : p.baseFolders) ASSERT_TRUE(admin::create_table(f));
    addLink(at(p.baseFolders[0], "fbdconnect"), "_FROM00000");
    addLink(at(p.baseFolders[1], "fbdconnect"), "_FROM00001");
    addDepartment(at(p.baseFolders[0], "fbdotdel"), "0001");
    addDepartment(at(p.baseFolders[1], "fbdotdel"), "0002");
    // Stamped last, since the appends above touched the files. Database 0 is now 100 seconds old
    // and database 1 is 50, so database 1 is the newer of the two with links.
    stamp(at(p.baseFolders[0], "fbdconnect"), 100);
    stamp(at(p.baseFolders[1], "fbdconnect"), 50);
    // The third has the newest file but no connections: never the source.
    stamp(at(p.baseFolders[2], "fbdconnect"), 1);
    a->verify_data(3);
    auto links = rows(p.ws() + QStringLiteral("fbdconnect.dbf"));
    // One row, not two: the pull takes a single source and does not merge the links of database 0.
    // The departments come from that same source.
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0][QStringLiteral("iff_kor")], QStringLiteral("_FROM00001"));
    auto deps = rows(p.ws() + QStringLiteral("fbdotdel.dbf"));
    ASSERT_EQ(deps.size(), 1u);
    EXPECT_EQ(deps[0][QStringLiteral("no")], QStringLiteral("0002"));

    // Equal stamps: the database later in the catalogue wins.
    stamp(at(p.baseFolders[0], "fbdconnect"), 10);
    stamp(at(p.baseFolders[1], "fbdconnect"), 10);
    {
        auto t = xbase::Table::open(at(p.baseFolders[0], "fbdconnect"));
        ASSERT_TRUE(t);
    }
    a->verify_data(3);
    links = rows(p.ws() + QStringLiteral("fbdconnect.dbf"));
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0][QStringLiteral("iff_kor")], QStringLiteral("_FROM00001"));
}

TEST(AdminReplication, PushMergesAndNeverEmptiesFromAnEmptyWorkstationCopy) {
    Program p(3);
    auto a = p.object();
    ASSERT_TRUE(a->create());
    ASSERT_TRUE(a->checkpass(QStringLiteral("admin"), QStringLiteral("907")));  // first admin
    for (const QString& f : p.baseFolders) ASSERT_TRUE(admin::create_table(f));
    // The two codes differ on purpose: 0007 stands only on the workstation and 0009 only in the
    // third database, so one push has to bring the first and take away the second.
    addDepartment(p.ws() + QStringLiteral("fbdotdel.dbf"), "0007");
    addDepartment(at(p.baseFolders[2], "fbdotdel"), "0009");
    a->verify_data(2);
    // One row per user and database: the folder rows of the catalogue share one key.
    const size_t links = 1 + p.baseFolders.size();
    for (const QString& f : p.baseFolders) {
        EXPECT_EQ(rows(at(f, "fbdperson")).size(), 1u);
        EXPECT_EQ(rows(at(f, "fbdconnect")).size(), links);
        auto deps = rows(at(f, "fbdotdel"));
        ASSERT_EQ(deps.size(), 1u);  // the department the workstation lacks is gone
        EXPECT_EQ(deps[0][QStringLiteral("no")], QStringLiteral("0007"));
        EXPECT_TRUE(admin::isPasswordHash(rows(at(f, "fbdperson"))[0][QStringLiteral("password")]));
    }
    // The workstation's users and connections emptied (a lost file): nothing is taken away.
    {
        // The block closes the table again, so the exclusive hold is over before verify_data needs
        // the file.
        auto t = xbase::Table::open(p.ws() + QStringLiteral("fbdperson.dbf"),
                                    xbase::OpenMode::Exclusive);
        ASSERT_TRUE((*t)->zap());
    }
    QFile::remove(p.ws() + QStringLiteral("fbdconnect.dbf"));
    // A file of zero bytes exists but has no table header, which is another case than a missing
    // file.
    QFile(p.ws() + QStringLiteral("fbdconnect.dbf")).open(QIODevice::WriteOnly);  // unreadable
    a->verify_data(2);
    for (const QString& f : p.baseFolders) {
        EXPECT_EQ(rows(at(f, "fbdperson")).size(), 1u);
        EXPECT_EQ(rows(at(f, "fbdconnect")).size(), links);
    }
    // The departments of the workstation emptied are pushed as given.
    {
        auto t =
            xbase::Table::open(p.ws() + QStringLiteral("fbdotdel.dbf"), xbase::OpenMode::Exclusive);
        ASSERT_TRUE((*t)->zap());
    }
    // verify_out is given one folder, so only database 0 is looked at here.
    a->verify_out(p.baseFolders[0]);
    EXPECT_TRUE(rows(at(p.baseFolders[0], "fbdotdel")).empty());
    // A department table emptied on a database and pulled leaves the workstation's as they were.
    addDepartment(p.ws() + QStringLiteral("fbdotdel.dbf"), "0003");
    a->verify_in(p.baseFolders[0]);
    EXPECT_EQ(rows(p.ws() + QStringLiteral("fbdotdel.dbf")).size(), 1u);
}

TEST(AdminReplication, UserAddedOnOneWorkstationReachesAnother) {
    Program p(1);
    auto a = p.object();
    ASSERT_TRUE(a->create());
    ASSERT_TRUE(admin::create_table(p.baseFolders[0]));
    ASSERT_TRUE(a->checkpass(QStringLiteral("admin"), QStringLiteral("907")));
    ASSERT_TRUE(appendRow(p.ws() + QStringLiteral("fbdperson.dbf"),
                          {{QStringLiteral("iff"), Value::text(QStringLiteral("_NEW000001"))},
                           {QStringLiteral("Login"), Value::text(QStringLiteral("maria"))},
                           {QStringLiteral("Password"),
                            Value::text(admin::hashPassword(QStringLiteral("m1"), 1000))}}));
    // The push carries the hash, not the word "m1"; the other workstation later checks the typed
    // password against that hash.
    a->verify_data(2);
    // Workstation B: its own data folder over the same catalogue.
    Program b;
    // QFile::copy does not overwrite an existing file, so B's own catalogue has to go first. The
    // memo file goes along with the table, whose memo fields point into it.
    QFile::remove(b.root + QStringLiteral("bases.dbf"));
    QFile::remove(b.root + QStringLiteral("bases.fpt"));
    QFile::copy(p.root + QStringLiteral("bases.dbf"), b.root + QStringLiteral("bases.dbf"));
    QFile::copy(p.root + QStringLiteral("bases.fpt"), b.root + QStringLiteral("bases.fpt"));
    auto other = b.object();
    ASSERT_TRUE(other->create());
    // maria was written only into A's folder and pushed to the database, so B can know her only
    // through this pull.
    other->verify_data(3);
    EXPECT_TRUE(other->checkpass(QStringLiteral("maria"), QStringLiteral("m1")));
}
