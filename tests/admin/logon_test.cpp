#include <gtest/gtest.h>

#include "admin/passwordhash.h"
#include "adminfixture.h"
#include "catalogue/settings.h"

using namespace admintest;
using xbase::Value;

namespace {

QString person(const Program& p) { return p.ws() + QStringLiteral("fbdperson.dbf"); }
QString connect(const Program& p) { return p.ws() + QStringLiteral("fbdconnect.dbf"); }

void addUser(const Program& p, const QString& iff, const QString& login, const QString& stored) {
    ASSERT_TRUE(appendRow(person(p), {{QStringLiteral("iff"), Value::text(iff)},
                                      {QStringLiteral("Login"), Value::text(login)},
                                      {QStringLiteral("Password"), Value::text(stored)}}));
}

void connectUser(const Program& p, const QString& user, const QString& base, const QString& groups,
                 const QString& own) {
    ASSERT_TRUE(
        appendRow(connect(p), {{QStringLiteral("iff"), Value::text(user.left(5) + base.right(5))},
                               {QStringLiteral("Iff_kor"), Value::text(user)},
                               {QStringLiteral("Iff_base"), Value::text(base)},
                               {QStringLiteral("Iff_group"), Value::text(groups)},
                               {QStringLiteral("Iff_right"), Value::text(own)}}));
}

}  // namespace

TEST(AdminLogon, FirstAdministratorIsMadeInAnEmptyUsersTable) {
    Program p(2);  // two databases and one folder row, beside the catalogue's fixed folders
    auto a = p.object();
    ASSERT_TRUE(a->create());
    EXPECT_FALSE(a->checkpass(QStringLiteral("Admin"), QStringLiteral("907")));  // case counts
    auto users = rows(person(p));
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0][QStringLiteral("login")], QStringLiteral("admin"));
    EXPECT_EQ(users[0][QStringLiteral("pib")], QStringLiteral("Адміністратор"));
    EXPECT_TRUE(admin::isPasswordHash(users[0][QStringLiteral("password")]));
    const auto links = rows(connect(p));
    const auto bases = a->catalogueBases();
    ASSERT_EQ(links.size(), bases.size());
    int empty = 0;
    for (size_t i = 0; i < links.size(); ++i) {
        EXPECT_EQ(links[i].at(QStringLiteral("iff_kor")), users[0][QStringLiteral("iff")]);
        EXPECT_EQ(links[i].at(QStringLiteral("iff_base")), bases[i].key);
        EXPECT_EQ(links[i].at(QStringLiteral("iff_group")), QStringLiteral(",1"));
        EXPECT_TRUE(links[i].at(QStringLiteral("iff_right")).isEmpty());
        empty += links[i].at(QStringLiteral("iff_base")).isEmpty();
    }
    EXPECT_EQ(empty, int(bases.size()) - 2);  // the folder rows
    EXPECT_TRUE(a->checkpass(QStringLiteral(" admin "), QStringLiteral("907")));
    EXPECT_EQ(p.ctx.iduser, users[0][QStringLiteral("iff")]);
    EXPECT_FALSE(a->checkpass(QStringLiteral("admin"), QStringLiteral("908")));
    EXPECT_EQ(rows(person(p)).size(), 1u);  // made once
}

TEST(AdminLogon, InitialPasswordIsASetting) {
    Program p;
    const QString settings = catalogue::settingsTablePath(p.root);
    ASSERT_TRUE(catalogue::writeDefaultSettingsTable(settings));
    ASSERT_TRUE(appendRow(
        settings, {{QStringLiteral("caption"), Value::text(QStringLiteral("AdminPassword"))},
                   {QStringLiteral("value"), Value::text(QStringLiteral("Start42"))}}));
    auto a = p.object();
    ASSERT_TRUE(a->create());
    EXPECT_FALSE(a->checkpass(QStringLiteral("admin"), QStringLiteral("907")));
    EXPECT_TRUE(a->checkpass(QStringLiteral("admin"), QStringLiteral("Start42")));
}

TEST(AdminLogon, HashedAndClearPasswordsAndDeletedUsers) {
    Program p;
    auto a = p.object();
    ASSERT_TRUE(a->create());
    addUser(p, QStringLiteral("_U00000001"), QStringLiteral("olena"),
            admin::hashPassword(QStringLiteral("kvitka"), 1000));
    addUser(p, QStringLiteral("_U00000002"), QStringLiteral("petro"), QStringLiteral("old12"));
    EXPECT_TRUE(a->checkpass(QStringLiteral("olena"), QStringLiteral("kvitka")));
    EXPECT_EQ(p.ctx.iduser, QStringLiteral("_U00000001"));
    EXPECT_FALSE(a->checkpass(QStringLiteral("olena"), QStringLiteral("old12")));
    EXPECT_EQ(p.ctx.iduser, QStringLiteral("_U00000001"));  // kept on failure
    // The clear password of an earlier installation logs on and is stored hashed after it.
    EXPECT_TRUE(a->checkpass(QStringLiteral("petro"), QStringLiteral(" old12")));
    const QString stored = rows(person(p))[1][QStringLiteral("password")];
    EXPECT_TRUE(admin::isPasswordHash(stored));
    EXPECT_FALSE(stored.contains(QStringLiteral("old12")));
    EXPECT_TRUE(a->checkpass(QStringLiteral("petro"), QStringLiteral("old12")));
    // Users marked deleted neither log on nor let a first administrator be made.
    {
        auto t = xbase::Table::open(person(p), xbase::OpenMode::Exclusive);
        ASSERT_TRUE((*t)->deleteRecord(1));
        ASSERT_TRUE((*t)->deleteRecord(2));
    }
    EXPECT_FALSE(a->checkpass(QStringLiteral("olena"), QStringLiteral("kvitka")));
    EXPECT_FALSE(a->checkpass(QStringLiteral("admin"), QStringLiteral("907")));
    // Leaving packs the users table; the next check makes the first administrator.
    a->unreestr_user();
    EXPECT_TRUE(a->checkpass(QStringLiteral("admin"), QStringLiteral("907")));
}

TEST(AdminRights, GroupAndOwnRightsPerDatabase) {
    Program p(2);
    auto a = p.object();
    ASSERT_TRUE(a->create());
    const auto bases = a->catalogueBases();
    QString d, e;
    for (const auto& b : bases) {
        if (b.id == p.baseId(0)) d = b.key;
        if (b.id == p.baseId(1)) e = b.key;
    }
    ASSERT_FALSE(d.isEmpty());
    addUser(p, QStringLiteral("_GUEST0001"), QStringLiteral("guest"),
            admin::hashPassword(QStringLiteral("g"), 1000));
    connectUser(p, QStringLiteral("_GUEST0001"), d, QStringLiteral(",7"), QString());
    connectUser(p, QStringLiteral("_GUEST0001"), e, QString(), QStringLiteral(",13"));
    ASSERT_TRUE(a->checkpass(QStringLiteral("guest"), QStringLiteral("g")));
    p.ctx.username = QStringLiteral("guest");
    a->create_rigth();
    EXPECT_EQ(a->tmpconnect().size(), 3u);
    EXPECT_TRUE(a->verefy_user(QStringLiteral("FindDoc"), p.baseId(0)));
    EXPECT_TRUE(a->verefy_user(QStringLiteral("OpenDoc"), p.baseId(0)));  // stored as Opendoc
    EXPECT_TRUE(a->verefy_user(QStringLiteral("commands.Vessar_OpenDB.OpenDoc"), d));
    EXPECT_TRUE(p.messages.asked().isEmpty());
    EXPECT_FALSE(a->verefy_user(QStringLiteral("PrintDoc"), p.baseId(0)));
    ASSERT_EQ(p.messages.asked().size(), 1);
    EXPECT_EQ(p.messages.last().text,
              QStringLiteral("У Вас відсутні права для виконнання даної операції..."));
    EXPECT_EQ(p.messages.last().title, QStringLiteral("Повідомлення..."));
    EXPECT_EQ(p.messages.last().timeoutMs, 15000);
    // Own rights ",13" on E: PrintDoc there and nothing else.
    EXPECT_TRUE(a->verefy_user(QStringLiteral("PrintDoc"), p.baseId(1)));
    EXPECT_FALSE(a->verefy_user(QStringLiteral("FindDoc"), p.baseId(1)));
    EXPECT_TRUE(a->verefy_user(QStringLiteral("PrintDoc")));  // on any database
    EXPECT_FALSE(a->verefy_user(QStringLiteral("ADMIN")));
    EXPECT_FALSE(a->verefy_user(QStringLiteral("OpenDoc"), QStringLiteral("no such base")));
    // The login "admin" passes every test; single-user mode too.
    p.ctx.username = QStringLiteral("admin");
    EXPECT_TRUE(a->verefy_user(QStringLiteral("ADMIN")));
    p.ctx.username = QStringLiteral("guest");
    p.ctx.gmultiuser = false;
    const auto before = p.messages.asked().size();
    EXPECT_TRUE(a->verefy_user(QStringLiteral("ADMIN")));
    EXPECT_EQ(p.messages.asked().size(), before);
}

TEST(AdminRights, PrintRefusedSilentlyToAViewer) {
    Program p(2);
    auto a = p.object();
    ASSERT_TRUE(a->create());
    QString d;
    for (const auto& b : a->catalogueBases())
        if (b.id == p.baseId(0)) d = b.key;
    addUser(p, QStringLiteral("_VIEW00001"), QStringLiteral("viewer"),
            admin::hashPassword(QStringLiteral("v"), 1000));
    connectUser(p, QStringLiteral("_VIEW00001"), d, QString(), QStringLiteral(",15"));
    ASSERT_TRUE(a->checkpass(QStringLiteral("viewer"), QStringLiteral("v")));
    p.ctx.username = QStringLiteral("viewer");
    a->create_rigth();
    EXPECT_FALSE(a->verefy_user(QStringLiteral("PrintDoc"), p.baseId(0)));
    EXPECT_FALSE(a->verefy_user(QStringLiteral("PrintDoc")));
    EXPECT_TRUE(p.messages.asked().isEmpty());
    EXPECT_FALSE(a->verefy_user(QStringLiteral("PrintDoc"), p.baseId(1)));
    EXPECT_EQ(p.messages.asked().size(), 1);
}
