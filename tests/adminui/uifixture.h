/*
 * Builds the stored state that the window tests start from and gives them direct access to its
 * tables. The constructor makes the tables first, then appends the users, and finally fills in the
 * context as if the administrator had logged on. link() and passwordOf() go straight to the files,
 * so a test can plant or inspect rows without the code it is testing.
 */
#pragma once
// A workstation in multi-user mode for the administration windows' tests: the program
// folder of the administration tests with its tables made, the administrator "admin" and
// one more user "olena" (password "pw"), and the database keys of its catalogue.

#include "admin/passwordhash.h"
#include "adminfixture.h"
#include "platform/uniquename.h"

namespace admintest {

struct AdminSite {
    Program p;
    // Declared after p, from which it is made, so it is destroyed first.
    std::unique_ptr<admin::admin> object;

    explicit AdminSite(int bases) : p(bases) {
        object = p.object();
        // EXPECT is used because ASSERT returns from the function, which a constructor does not
        // allow; after a failure the setup therefore carries on.
        EXPECT_TRUE(object->create());
        for (const QString& f : p.baseFolders) EXPECT_TRUE(admin::create_table(f));
        addUser(QStringLiteral("_USER00001"), QStringLiteral("admin"), QStringLiteral("907"));
        addUser(QStringLiteral("_USER00002"), QStringLiteral("olena"), QStringLiteral("pw"));
        p.ctx.username = QStringLiteral("admin");
        p.ctx.iduser = QStringLiteral("_USER00001");
    }

    void addUser(const QString& iff, const QString& login, const QString& password) {
        EXPECT_TRUE(
            appendRow(p.ws() + QStringLiteral("fbdperson.dbf"),
                      {{QStringLiteral("iff"), xbase::Value::text(iff)},
                       {QStringLiteral("PIB"), xbase::Value::text(login + QStringLiteral(" П.І."))},
                       {QStringLiteral("Login"), xbase::Value::text(login)},
                       {QStringLiteral("Password"),
                        xbase::Value::text(admin::hashPassword(password, 1000))}}));
    }

    QString key(int i) const {
        return object->databaseKey(p.baseFolders[size_t(i)] + QStringLiteral("dbsettings.dbf"));
    }

    // Neither the user nor the database is checked, so a test can plant rows that point nowhere.
    // The lists are stored as given, such as ",3,6".
    void link(const QString& user, const QString& base, const QString& groups,
              const QString& rights) {
        EXPECT_TRUE(appendRow(p.ws() + QStringLiteral("fbdconnect.dbf"),
                              {{QStringLiteral("iff"), xbase::Value::text(platform::uniqueName())},
                               {QStringLiteral("Iff_kor"), xbase::Value::text(user)},
                               {QStringLiteral("Iff_base"), xbase::Value::text(base)},
                               {QStringLiteral("Iff_group"), xbase::Value::text(groups)},
                               {QStringLiteral("Iff_right"), xbase::Value::text(rights)}}));
    }

    // Gives the stored hash, not the password, or an empty string when the table does not open or
    // no login matches exactly.
    QString passwordOf(const QString& login) const {
        auto t =
            xbase::Table::open(p.ws() + QStringLiteral("fbdperson.dbf"), xbase::OpenMode::Shared);
        if (!t) return QString();
        xbase::Reader rd(**t);
        while (rd.next())
            if (rd.value(QStringLiteral("Login"))->asText().trimmed() == login)
                return rd.value(QStringLiteral("Password"))->asText().trimmed();
        return QString();
    }
};

}  // namespace admintest
