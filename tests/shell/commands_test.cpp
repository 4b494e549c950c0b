#include "shell/commands.h"

#include <gtest/gtest.h>

#include "fakes.h"

namespace {

using shelltest::FakeAdministration;
using shelltest::FakeWindow;

// The command classes over recording windows: main, browser and an active window.
struct Rig {
    platform::RunContext context;
    FakeAdministration admin;
    FakeWindow main{QStringLiteral("Main"), false};
    FakeWindow browser{QStringLiteral("Browser"), true, QStringLiteral("db7")};
    kernel::CommandWindow* active = &browser;
    bool browserOpen = true;
    QStringList opened;
    QStringList addresses;
    std::unique_ptr<shell::CommandObject> mainToolbar;

    shell::CommandEnv env() {
        shell::CommandEnv e;
        e.context = &context;
        e.administration = &admin;
        e.mainWindow = &main;
        e.activeWindow = [this] { return active; };
        e.browser = [this]() -> kernel::CommandWindow* { return browserOpen ? &browser : nullptr; };
        e.mainToolbarMethods = [this] { return mainToolbar.get(); };
        e.openWindow = [this](const QString& name) {
            opened << name;
            return platform::Status::ok();
        };
        e.openAddress = [this](const QString& url) { addresses << url; };
        return e;
    }
    std::unique_ptr<shell::CommandObject> make(const char* cls) {
        mainToolbar = shell::createCommandObject(QStringLiteral("Tb1Methods"), env());
        return shell::createCommandObject(QString::fromLatin1(cls), env());
    }
    // Every effect in one list: main:, browser:, opened:, address:.
    QStringList effects() const {
        QStringList out;
        for (const QString& c : main.calls) out << QStringLiteral("main:") + c;
        for (const QString& c : browser.calls) out << QStringLiteral("browser:") + c;
        for (const QString& c : opened) out << QStringLiteral("opened:") + c;
        for (const QString& c : addresses) out << QStringLiteral("address:") + c;
        return out;
    }
};

struct Case {
    const char* cls;
    const char* method;
    QStringList effects;
};

TEST(Commands, SingleUserToolbarCommandsReachTheirTargetsWithoutAskingARight) {
    const QString site = QString::fromLatin1(shell::kSupplierSite);
    const Case cases[] = {
        {"Tb1Methods", "openconf", {"main:openconf"}},
        {"Tb1Methods", "printselection", {"browser:printselection"}},
        {"Tb1Methods", "searchwed", {"browser:searchwed"}},
        {"Tb1Methods", "orderselection", {"browser:orderselection"}},
        {"Tb1Methods", "recedit", {"main:recedit"}},
        {"Tb1Methods", "printdoc", {"browser:printdoc"}},
        {"Tb1Methods", "addtof", {"browser:addtof"}},
        {"Tb1Methods", "Registration", {"browser:register"}},
        {"Tb1Methods", "DeleteFromSelection", {"browser:page4", "browser:button:Видалити"}},
        {"Tb1Methods", "FindSelection", {"browser:page4", "browser:button:Відкрити"}},
        {"Tb1Methods", "SaveSelection", {"browser:page4", "browser:button:Зберегти"}},
        {"Tb1Methods", "settings", {"main:settingswin"}},
        {"Tb1Methods", "updatebd", {"main:updatebd"}},
        {"Tb1Methods", "gohome", {"address:" + site}},
        {"Tb1Methods", "createarchive", {"main:createarchive"}},
        {"Tb1Methods", "extractarchive", {"main:extractarchive"}},
        {"NavBarMethods", "gotop", {"browser:gotop"}},
        {"NavBarMethods", "gobottom", {"browser:gobottom"}},
        {"NavBarMethods", "showdbprop", {"main:showdbprop"}},
        {"EditBarMethods", "Edit", {"browser:bottom_edit"}},
        {"EditBarMethods", "Delete", {"browser:bottom_dele"}},
        {"ReestrBarMethods", "Import", {"browser:bottom_import"}},
        {"LibBarMethods", "Lib", {"browser:bottom_lib"}},
        {"LibBarMethods", "LibUsers", {"main:bottom_libusers"}},
        {"ReportsBarMethods", "FlagUpdate", {"browser:bottom_flagupdate"}},
        {"ProcBarMethods", "ActualPlanA", {"browser:bottom_akt"}},
        {"ProcBarMethods", "ActualPlanZ", {"browser:bottom_akt"}},
        {"ProcBarMethods", "FormZamDoc", {"browser:zamdoc"}},
        {"commands", "RestoreDB", {"opened:frmprogress"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cls) + "." + c.method);
        Rig rig;
        auto object = rig.make(c.cls);
        ASSERT_TRUE(object);
        const platform::Status s = object->call(QString::fromLatin1(c.method));
        EXPECT_TRUE(s) << s.message().toStdString();
        EXPECT_EQ(rig.effects(), c.effects);
        EXPECT_TRUE(rig.admin.log.isEmpty()) << rig.admin.log.join(", ").toStdString();
    }
}

TEST(Commands, MultiUserRightsGateEveryCommand) {
    struct Right {
        const char* cls;
        const char* method;
        QStringList granted;
        QString asked;
        QStringList effects;
    };
    const Right cases[] = {
        // Refused: the target is never reached.
        {"Tb1Methods", "orderselection", {}, "verefy OrderSelection", {}},
        {"commands", "Orderselection", {}, "verefy OrderSelection", {}},
        {"Tb1Methods", "createarchive", {"ArhBD"}, "verefy ArhBD", {"main:createarchive"}},
        {"Tb1Methods", "extractarchive", {"ArhBD"}, "verefy RestoreBD", {}},
        // The record commands ask on the active window's database.
        {"EditBarMethods", "Add", {"BDedit@db9"}, "verefy BDedit@db7", {}},
        {"EditBarMethods", "Add", {"BDedit@db7"}, "verefy BDedit@db7", {"browser:bottom_add"}},
        {"ReestrBarMethods", "Minir", {"COMM@db7"}, "verefy COMM@db7", {"browser:bottom_minir"}},
        {"commands", "RestoreDB", {"ReaBD"}, "verefy ReaBD", {"opened:frmprogress"}},
        {"commands",
         "Orderselection_2",
         {"OrderSelection"},
         "verefy OrderSelection",
         {"browser:bottom_akt"}},
        {"commands", "Vessar_settings", {"Settings"}, "verefy Settings", {"main:settingswin"}},
    };
    for (const Right& c : cases) {
        SCOPED_TRACE(std::string(c.cls) + "." + c.method + " " + c.asked.toStdString());
        Rig rig;
        rig.context.gmultiuser = true;
        rig.admin.granted = c.granted;
        auto object = rig.make(c.cls);
        ASSERT_TRUE(object->call(QString::fromLatin1(c.method)));
        ASSERT_FALSE(rig.admin.log.isEmpty());
        EXPECT_EQ(rig.admin.log.first(), c.asked);
        EXPECT_EQ(rig.effects(), c.effects);
    }
}

TEST(Commands, CommandsContainerAsksEvenInSingleUserModeExceptRestore) {
    Rig rig;
    rig.admin.granted = {QStringLiteral("OpenDoc")};
    auto object = rig.make("commands");
    ASSERT_TRUE(object->call(QStringLiteral("Vessar_OpenDB")));
    ASSERT_TRUE(object->call(QStringLiteral("Vessar_IndexDB")));
    EXPECT_EQ(rig.admin.log, QStringList({"verefy OpenDoc", "verefy IndexDB"}));
    EXPECT_EQ(rig.main.calls, QStringList{"openconf"});

    Rig admin;
    admin.admin.granted = {QStringLiteral("ADMIN")};
    ASSERT_TRUE(admin.make("commands")->call(QStringLiteral("Vessar_ADMIN")));
    EXPECT_EQ(admin.admin.log,
              QStringList({"verefy ADMIN", "verify_data 3", "verify_data 2", "reestr_data |"}));
    EXPECT_EQ(admin.opened, QStringList{"frmpermiss"});
}

TEST(Commands, BrowserCommandsWithoutBrowserAndUnknownNames) {
    Rig rig;
    rig.browserOpen = false;
    rig.active = nullptr;
    auto tb = rig.make("tb1methods");  // class names in any case
    ASSERT_TRUE(tb);
    for (const char* m : {"printselection", "addtof", "DeleteFromSelection", "Registration"})
        EXPECT_TRUE(tb->call(QString::fromLatin1(m))) << m;
    EXPECT_TRUE(rig.effects().isEmpty());

    const platform::Status s = tb->call(QStringLiteral("nosuch"));
    EXPECT_FALSE(s);
    EXPECT_EQ(s.message(), "Клас Tb1Methods не має методу nosuch.");
    EXPECT_FALSE(tb->hasMethod(QStringLiteral("nosuch")));
    EXPECT_TRUE(tb->hasMethod(QStringLiteral("SEARCHWED")));
    EXPECT_EQ(shell::createCommandObject(QStringLiteral("Nothing"), rig.env()), nullptr);
    EXPECT_EQ(shell::commandClassNames().size(), 8);
}

}  // namespace
