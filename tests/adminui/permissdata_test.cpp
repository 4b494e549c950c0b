/*
 * Checks the in-memory picture of users, groups, databases and rights against the dBase tables
 * behind it. Each test builds an AdminSite, plants connection rows with link() where it needs
 * them, and only then opens a PermissData. It changes marks or the catalogue, saves or resyncs,
 * and reads the tables back from disk, mostly through links(). Marks are addressed by indexes from
 * 0 while the stored lists hold numbers from 1, so group index 5 stands as ",6" in a row.
 */
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "admin/passwordhash.h"
#include "adminfixture.h"
#include "adminui/permissdata.h"
#include "uifixture.h"

using namespace admintest;
using adminui::PermissData;
using xbase::Value;

namespace {

using Link = std::tuple<QString, QString, QString, QString>;  // user, base key, groups, rights

// Leaves out the row's own iff, so a save that deletes a row and inserts the same content under a
// new iff counts as no change. Being a set, the result also ignores row order and merges rows with
// equal content; where the number of rows matters, that has to be checked another way.
std::set<Link> links(const QString& folder) {
    std::set<Link> out;
    for (auto& r : rows(folder + QStringLiteral("fbdconnect.dbf")))
        out.insert({r[QStringLiteral("iff_kor")], r[QStringLiteral("iff_base")],
                    r[QStringLiteral("iff_group")], r[QStringLiteral("iff_right")]});
    return out;
}

}  // namespace

TEST(PermissData, UnfoldsStoredTablesAndARoundTripChangesNothing) {
    AdminSite s(3);
    const QString k0 = s.key(0), k1 = s.key(1);
    // Groups 3 and 6 become group indexes 2 and 5 of user 1 on database 0, and right 11 becomes
    // own right index 10.
    s.link(QStringLiteral("_USER00002"), k0, QStringLiteral(",3,6"), QStringLiteral(",11"));
    // Both lists are empty, yet the row alone is enough to give the user the second database.
    s.link(QStringLiteral("_USER00002"), k1, QString(), QString());
    s.link(QStringLiteral("_GONE00001"), k0, QStringLiteral(",1"), QString());  // user gone
    s.link(QStringLiteral("_USER00002"), QStringLiteral("C:\\NOWHERE"), QStringLiteral(",2"),
           QString());  // outside
    PermissData data(s.p.ctx, s.object.get(), &s.p.clock);
    ASSERT_TRUE(data.open());
    ASSERT_EQ(data.userCount(), 2);
    EXPECT_EQ(data.user(1).Login, QStringLiteral("olena"));
    EXPECT_EQ(data.baseCount(), 3);
    EXPECT_EQ(data.groupCount(), 7);
    EXPECT_EQ(data.rightCount(), 22);
    EXPECT_TRUE(data.fcheck());
    // The marks of the stored rows, lists with ranges read as ranges.
    EXPECT_TRUE(data.dataMark(1, 0));
    EXPECT_TRUE(data.dataMark(1, 1));
    EXPECT_FALSE(data.dataMark(1, 2));
    EXPECT_TRUE(data.groupMark(1, 0, 2));
    EXPECT_TRUE(data.groupMark(1, 0, 5));
    EXPECT_FALSE(data.groupMark(1, 0, 0));
    EXPECT_TRUE(data.ownMark(1, 0, 10));
    EXPECT_FALSE(data.ownMark(1, 1, 10));
    EXPECT_TRUE(data.data2Mark(2, 0));
    EXPECT_TRUE(data.person2Mark(2, 0, 1));
    EXPECT_FALSE(data.person2Mark(2, 1, 1));
    // Group 3's "4-6, 12-20".
    EXPECT_TRUE(data.accMark(2, 4, 2));
    // Index 13 is right 14, inside 12-20, while index 6 is right 7 and falls in the gap between
    // the two ranges.
    EXPECT_TRUE(data.accMark(2, 13, 1));
    EXPECT_FALSE(data.accMark(2, 6, 1));

    const std::set<Link> before = links(s.p.ws());
    // std::nullopt means that no new password was given. The comparison below also covers the rows
    // for the missing user and the uncatalogued folder, which a user's save has to leave alone.
    ASSERT_TRUE(data.saveUser(1, std::nullopt));
    ASSERT_TRUE(data.saveUser(0, std::nullopt));
    EXPECT_EQ(links(s.p.ws()), before);
    // The stored password stays as it was.
    EXPECT_TRUE(
        admin::passwordMatches(s.passwordOf(QStringLiteral("olena")), QStringLiteral("pw")));
    // The group page's save rebuilds the group lists from its members: the rows outside the
    // catalogue and of users who are gone lose their groups, and nothing else changes.
    ASSERT_TRUE(data.saveGroup(0));
    // Only group index 0 is saved, yet the C:\NOWHERE row loses group 2 as well, so the rebuild
    // reaches beyond the saved group. Set elements cannot be edited in place, hence an erase and
    // an insert for each changed row.
    std::set<Link> expected = before;
    expected.erase({QStringLiteral("_GONE00001"), k0, QStringLiteral(",1"), QString()});
    expected.insert({QStringLiteral("_GONE00001"), k0, QString(), QString()});
    expected.erase({QStringLiteral("_USER00002"), QStringLiteral("C:\\NOWHERE"),
                    QStringLiteral(",2"), QString()});
    expected.insert(
        {QStringLiteral("_USER00002"), QStringLiteral("C:\\NOWHERE"), QString(), QString()});
    EXPECT_EQ(links(s.p.ws()), expected);
}

TEST(PermissData, AnEditChangesExactlyItsRowsAndIsPushedIntoEveryDatabase) {
    AdminSite s(2);
    s.link(QStringLiteral("_USER00002"), s.key(0), QStringLiteral(",6"), QString());
    PermissData data(s.p.ctx, s.object.get(), &s.p.clock);
    ASSERT_TRUE(data.open());
    const std::set<Link> before = links(s.p.ws());
    data.setOwnMark(1, 0, 1, true);    // right 2 on the first database
    data.setDataMark(1, 1, true);      // the second database, no group, no right
    // Group 7 is marked before group 1, but the row is expected to hold ",1,7": the stored list is
    // in ascending order, not in the order of the clicks.
    data.setGroupMark(1, 1, 6, true);  // then guests there
    data.setGroupMark(1, 1, 0, true);
    ASSERT_TRUE(data.saveUser(1, std::nullopt));
    std::set<Link> expected;
    // Rows of other users are carried over as they were; those of the edited user are spelled out
    // afresh below.
    for (const Link& l : before)
        if (std::get<0>(l) != QStringLiteral("_USER00002")) expected.insert(l);
    expected.insert(
        {QStringLiteral("_USER00002"), s.key(0), QStringLiteral(",6"), QStringLiteral(",2")});
    expected.insert({QStringLiteral("_USER00002"), s.key(1), QStringLiteral(",1,7"), QString()});
    EXPECT_EQ(links(s.p.ws()), expected);
    // Each database keeps its own copy of the connections in its administration folder, and that
    // copy must equal the whole workstation table, not just the rows that changed.
    for (const QString& f : s.p.baseFolders)
        EXPECT_EQ(links(admin::adminFolder(f)), expected) << f.toStdString();
    // The group page follows the save.
    EXPECT_TRUE(data.person2Mark(6, 1, 1));
    EXPECT_TRUE(data.data2Mark(0, 1));
    // A database mark cleared drops the row, own rights included.
    data.setDataMark(1, 0, false);
    ASSERT_TRUE(data.saveUser(1, std::nullopt));
    expected.erase(
        {QStringLiteral("_USER00002"), s.key(0), QStringLiteral(",6"), QStringLiteral(",2")});
    EXPECT_EQ(links(s.p.ws()), expected);
}

TEST(PermissData, NewUserIsStoredWithAHashedPasswordAndLogsOn) {
    AdminSite s(1);
    PermissData data(s.p.ctx, s.object.get(), &s.p.clock);
    ASSERT_TRUE(data.open());
    const int u = data.addUser();
    // A new user exists only in memory at this point and joins the group page once saveUser has
    // succeeded.
    EXPECT_FALSE(data.onGroupPage(u));
    data.card(u).Login = QStringLiteral("petro");
    data.card(u).PIB = QStringLiteral("Петренко Петро");
    data.card(u).Pidrozd = QStringLiteral("0012");
    data.setDataMark(u, 0, true);
    data.setGroupMark(u, 0, 5, true);
    // The blanks around the password do not count: the logon below succeeds with the bare word.
    ASSERT_TRUE(data.saveUser(u, QStringLiteral(" тайна ")));
    EXPECT_TRUE(data.onGroupPage(u));
    const QString stored = s.passwordOf(QStringLiteral("petro"));
    EXPECT_TRUE(admin::isPasswordHash(stored));
    EXPECT_FALSE(stored.contains(QStringLiteral("тайна")));
    auto person = rows(s.p.ws() + QStringLiteral("fbdperson.dbf"));
    // The fixture already stored two users, so the new one is the third row, index 2.
    ASSERT_EQ(person.size(), 3u);
    EXPECT_EQ(person[2][QStringLiteral("pib")], QStringLiteral("Петренко Петро"));
    EXPECT_EQ(person[2][QStringLiteral("pidrozd")], QStringLiteral("0012"));
    // A fresh object logs on from the stored tables, so nothing held by the editing object can
    // help. The logon puts the user's iff into the shared context, and the rights are built after
    // it. No own right was marked, so PreviewDoc can only come from group 6.
    auto a = s.p.object();
    EXPECT_TRUE(a->checkpass(QStringLiteral("petro"), QStringLiteral("тайна")));
    EXPECT_EQ(s.p.ctx.iduser, data.user(u).iff);
    a->create_rigth();
    EXPECT_TRUE(a->holdsRight(QStringLiteral("PreviewDoc"), s.key(0)));
    EXPECT_FALSE(a->holdsRight(QStringLiteral("BDedit"), s.key(0)));
    // An empty password is stored hashed as well.
    const int v = data.addUser();
    data.card(v).Login = QStringLiteral("nopass");
    // An empty string is a password to be set, unlike std::nullopt, which keeps the stored one.
    ASSERT_TRUE(data.saveUser(v, QString()));
    EXPECT_TRUE(admin::isPasswordHash(s.passwordOf(QStringLiteral("nopass"))));
    EXPECT_TRUE(s.p.object()->checkpass(QStringLiteral("nopass"), QString()));
}

TEST(PermissData, AFailedWriteLeavesEveryStoredTableAsItWas) {
    AdminSite s(2);
    s.link(QStringLiteral("_USER00002"), s.key(0), QStringLiteral(",6"), QString());
    s.link(QStringLiteral("_USER00002"), s.key(1), QStringLiteral(",7"), QString());
    PermissData data(s.p.ctx, s.object.get(), &s.p.clock);
    ASSERT_TRUE(data.open());
    const auto person = rows(s.p.ws() + QStringLiteral("fbdperson.dbf"));
    const std::set<Link> before = links(s.p.ws());
    data.card(1).PIB = QStringLiteral("Нове ім'я");
    // Database 0 changes from ",6" to ",3,6", which costs a deletion and an insert. Clearing
    // database 1 below costs the other deletion. With the card that makes four writes.
    data.setGroupMark(1, 0, 2, true);
    data.setDataMark(1, 1, false);
    // The save writes the card, two deletions and one insert: let each in turn fail.
    for (int n = 0; n < 4; ++n) {
        // n is the number of writes let through before one fails, so 0 stops the card and 3 stops
        // the final insert. The limit is set anew for every round.
        adminui::failWritesAfterForTest(n);
        EXPECT_FALSE(data.saveUser(1, QStringLiteral("new"))) << n;
        EXPECT_EQ(links(s.p.ws()), before) << n;
        EXPECT_EQ(rows(s.p.ws() + QStringLiteral("fbdperson.dbf")), person) << n;
        EXPECT_TRUE(
            admin::passwordMatches(s.passwordOf(QStringLiteral("olena")), QStringLiteral("pw")));
    }
    // A negative count switches the failures off. The marks and the card are not entered again, so
    // this save also shows that the edits outlive a failed attempt.
    adminui::failWritesAfterForTest(-1);
    ASSERT_TRUE(data.saveUser(1, QStringLiteral("new")));
    EXPECT_TRUE(
        admin::passwordMatches(s.passwordOf(QStringLiteral("olena")), QStringLiteral("new")));
    EXPECT_EQ(links(s.p.ws()).size(), 1u);
    // Deleting a user takes the user's connections along, or nothing.
    adminui::failWritesAfterForTest(1);
    // One write succeeds before the failure, so the deletion has already begun and must be undone
    // in both tables.
    EXPECT_FALSE(data.deleteUser(1));
    EXPECT_EQ(rows(s.p.ws() + QStringLiteral("fbdperson.dbf")).size(), 2u);
    EXPECT_EQ(links(s.p.ws()).size(), 1u);
    ASSERT_TRUE(data.deleteUser(1));
    EXPECT_EQ(data.userCount(), 1);
    EXPECT_EQ(rows(s.p.ws() + QStringLiteral("fbdperson.dbf")).size(), 1u);
    for (const Link& l : links(s.p.ws())) EXPECT_NE(std::get<0>(l), QStringLiteral("_USER00002"));
    // "admin" is never deleted.
    ASSERT_TRUE(data.deleteUser(0));
    // The call reports success although the user stays, so a true result does not prove that a row
    // was removed.
    EXPECT_EQ(data.userCount(), 1);
}

TEST(PermissData, GroupsAddedAndDeleted) {
    AdminSite s(1);
    s.link(QStringLiteral("_USER00002"), s.key(0), QStringLiteral(",6,8"), QString());
    PermissData data(s.p.ctx, s.object.get(), &s.p.clock);
    ASSERT_TRUE(data.open());
    // The planted row already mentions group 8, but only the group table decides which number is
    // free.
    EXPECT_EQ(data.freeGroupNumber(), 8);
    const int g = data.addGroup();
    EXPECT_EQ(data.group(g).number, 8);
    EXPECT_EQ(data.group(g).flag1, QStringLiteral("1"));
    // Its rights are written at once; the standard groups' are not for deleting.
    ASSERT_TRUE(data.writeGroupRight(g, PermissData::listOf({5, 2, 11})));
    auto stored = rows(s.p.ws() + QStringLiteral("fbdtgroup.dbf"));
    ASSERT_EQ(stored.size(), 8u);
    EXPECT_EQ(stored[7][QStringLiteral("right")], QStringLiteral(",2,5,11"));
    auto refused = data.deleteGroup(0);
    // Two answers are nested here: the outer one says that the call ran without an error, the
    // inner one whether the group was deleted.
    ASSERT_TRUE(refused);
    EXPECT_FALSE(*refused);
    auto deleted = data.deleteGroup(g);
    ASSERT_TRUE(deleted);
    EXPECT_TRUE(*deleted);
    EXPECT_EQ(rows(s.p.ws() + QStringLiteral("fbdtgroup.dbf")).size(), 7u);
    // Deleting group 8 also takes it out of the connection lists, turning ",6,8" into ",6".
    EXPECT_EQ(links(s.p.ws()), (std::set<Link>{{QStringLiteral("_USER00002"), s.key(0),
                                                QStringLiteral(",6"), QString()}}));
    EXPECT_EQ(data.groupCount(), 7);
    EXPECT_TRUE(data.groupMark(1, 0, 5));
}

TEST(PermissData, ResyncFollowsTheCatalogue) {
    AdminSite s(2);
    s.link(QStringLiteral("_USER00002"), s.key(0), QStringLiteral(",6"), QString());
    s.link(QStringLiteral("_USER00002"), s.key(1), QStringLiteral(",7"), QString());
    PermissData data(s.p.ctx, s.object.get(), &s.p.clock);
    ASSERT_TRUE(data.open());
    // The key is taken while the database is still in the catalogue, for the check of the stored
    // rows at the end.
    const QString gone = s.key(0);
    ASSERT_TRUE(catalogue::Catalogue(s.p.root + QStringLiteral("bases.dbf")).remove(s.p.baseId(0)));
    s.p.addBase(5);
    ASSERT_TRUE(data.resync());
    ASSERT_EQ(data.baseCount(), 2);
    // The remaining database moves from index 1 to index 0, and its marks must move with it: group
    // 7 is now found at database 0. The added database takes index 1 and starts without marks.
    EXPECT_EQ(data.base(0).id, s.p.baseId(1));
    EXPECT_EQ(data.base(1).id, s.p.baseId(5));
    EXPECT_TRUE(data.dataMark(1, 0));
    EXPECT_TRUE(data.groupMark(1, 0, 6));
    EXPECT_FALSE(data.dataMark(1, 1));
    for (const Link& l : links(s.p.ws())) EXPECT_NE(std::get<1>(l), gone);
}
