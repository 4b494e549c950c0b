#include "shell/commands.h"

#include "kernel/administration.h"
#include "platform/runcontext.h"
#include "platform/text.h"

namespace shell {
namespace {

using platform::Status;

enum class Ask { Never, MultiUser, Always };

// One command: the right it asks and what it does then.
struct Command {
    const char* name;
    const char* right;  // "" asks none
    bool withDbId;      // the right is asked on the active window's database
    std::function<Status(const CommandEnv&)> run;
};

CommandWindow* active(const CommandEnv& env) {
    return env.activeWindow ? env.activeWindow() : nullptr;
}

// A method of the open browser; nothing while no browser is open.
std::function<Status(const CommandEnv&)> onBrowser(const char* method) {
    return [m = QString::fromLatin1(method)](const CommandEnv& env) {
        CommandWindow* b = env.browser ? env.browser() : nullptr;
        return b ? b->callMethod(m) : Status::ok();
    };
}

std::function<Status(const CommandEnv&)> onMain(const char* method) {
    return [m = QString::fromLatin1(method)](const CommandEnv& env) {
        return env.mainWindow ? env.mainWindow->callMethod(m) : Status::ok();
    };
}

// A method of whatever window is active; nothing when none is.
std::function<Status(const CommandEnv&)> onActive(const char* method) {
    return [m = QString::fromLatin1(method)](const CommandEnv& env) {
        CommandWindow* w = active(env);
        return w ? w->callMethod(m) : Status::ok();
    };
}

// The active window's favourites page, then one of its buttons ("" only shows the page).
std::function<Status(const CommandEnv&)> onFavourites(const QString& button) {
    return [button](const CommandEnv& env) {
        CommandWindow* w = active(env);
        if (!w) return Status::ok();
        Status s = w->showLeftPage(4);
        if (!s || button.isEmpty()) return s;
        return w->pressLeftPageButton(button);
    };
}

std::function<Status(const CommandEnv&)> onMainToolbar(const char* method) {
    return [m = QString::fromLatin1(method)](const CommandEnv& env) {
        CommandObject* tb = env.mainToolbarMethods ? env.mainToolbarMethods() : nullptr;
        if (!tb) return Status::fail(QStringLiteral("Немає панелі oToolBar."));
        return tb->call(m);
    };
}

std::function<Status(const CommandEnv&)> openWindow(const char* name) {
    return [n = QString::fromLatin1(name)](const CommandEnv& env) {
        return env.openWindow ? env.openWindow(n) : Status::ok();
    };
}

std::function<Status(const CommandEnv&)> nothing() {
    return [](const CommandEnv&) { return Status::ok(); };
}

std::unique_ptr<CommandObject> build(const QString& className, const CommandEnv& env, Ask ask,
                                     std::initializer_list<Command> commands) {
    MethodTable table;
    for (const Command& c : commands) {
        const QString right = QString::fromLatin1(c.right);
        const bool withDbId = c.withDbId;
        auto run = c.run;
        table.add(QString::fromLatin1(c.name), [env, ask, right, withDbId, run]() {
            const bool multi = env.context && env.context->gmultiuser;
            const bool asks =
                !right.isEmpty() && (ask == Ask::Always || (ask == Ask::MultiUser && multi));
            if (asks) {
                if (!env.administration) return Status::ok();
                QString db;
                if (withDbId)
                    if (CommandWindow* w = active(env)) db = w->iddata();
                if (!env.administration->verefy_user(right, db)) return Status::ok();
            }
            return run(env);
        });
    }
    return std::make_unique<CommandObject>(className, std::move(table));
}

std::unique_ptr<CommandObject> tb1(const CommandEnv& env) {
    return build(QStringLiteral("Tb1Methods"), env, Ask::MultiUser,
                 {
                     {"openconf", "OpenDoc", false, onMain("openconf")},
                     {"printselection", "PrintDoc", false, onBrowser("printselection")},
                     {"Searchwed", "", false, onBrowser("searchwed")},
                     {"orderselection", "OrderSelection", false, onBrowser("orderselection")},
                     {"recedit", "", false, onMain("recedit")},
                     {"recnew", "", false, onMain("recnew")},
                     {"printdoc", "PrintDoc", false, onBrowser("printdoc")},
                     {"printpreview", "", false, onBrowser("printpreview")},
                     {"pagesetup", "", false, onBrowser("pagesetup")},
                     {"addtof", "", false, onBrowser("addtof")},
                     {"Registration", "", false,
                      [](const CommandEnv& e) {
                          CommandWindow* w = active(e);
                          if (w && w->hasMethod(QStringLiteral("register")))
                              return w->callMethod(QStringLiteral("register"));
                          return Status::ok();
                      }},
                     {"DeleteFromSelection", "", false, onFavourites(QStringLiteral("Видалити"))},
                     {"FindSelection", "", false, onFavourites(QStringLiteral("Відкрити"))},
                     {"SaveSelection", "", false, onFavourites(QStringLiteral("Зберегти"))},
                     {"settings", "Settings", false, onMain("settingswin")},
                     {"updatebd", "UpdateBD", false, onMain("updatebd")},
                     {"gohome", "", false,
                      [](const CommandEnv& e) {
                          if (e.openAddress) e.openAddress(QString::fromLatin1(kSupplierSite));
                          return Status::ok();
                      }},
                     {"createarchive", "ArhBD", false, onMain("createarchive")},
                     {"extractarchive", "RestoreBD", false, onMain("extractarchive")},
                 });
}

std::unique_ptr<CommandObject> commandsClass(const CommandEnv& env) {
    // These ask their right in either mode; RestoreDB only in multi-user mode.
    auto restore = build(QStringLiteral("commands"), env, Ask::MultiUser,
                         {{"RestoreDB", "ReaBD", false, openWindow("frmprogress")}});
    return build(QStringLiteral("commands"), env, Ask::Always,
                 {
                     {"Vessar_OpenDB", "OpenDoc", false, onMain("openconf")},
                     {"Vessar_UpdateBD", "UpdateBD", false, onMain("updatebd")},
                     {"Printselection", "PrintDoc", false, onActive("printselection")},
                     {"Orderselection", "OrderSelection", false, onActive("zamdoc")},
                     {"Orderselection_2", "OrderSelection", false, onActive("bottom_akt")},
                     {"Orderselection_3", "OrderSelection", false, onActive("bottom_qreport")},
                     {"Vessar_settings", "Settings", false, onMainToolbar("settings")},
                     {"Vessar_IndexDB", "IndexDB", false, onMain("indexdb")},
                     {"RestoreDB", "", false,
                      [r = std::shared_ptr<CommandObject>(std::move(restore))](const CommandEnv&) {
                          return r->call(QStringLiteral("RestoreDB"));
                      }},
                     {"Vessar_ADMIN", "ADMIN", false,
                      [](const CommandEnv& e) {
                          if (!e.administration) return Status::ok();
                          e.administration->verify_data(3);
                          Status s =
                              e.openWindow ? e.openWindow(QStringLiteral("frmpermiss")) : Status();
                          e.administration->verify_data(2);
                          e.administration->reestr_data(QString(), QString());
                          return s;
                      }},
                     {"Vessar_Monitor", "", false, openWindow("frmmonitor")},
                     {"Vessar_zgurnal", "", false, openWindow("frmlog")},
                     {"Vessar_PrintDoc", "PrintDoc", false, onActive("printdoc")},
                     {"Vessar_ActText", "ActText", false, nothing()},
                     {"Vessar_f5", "", false, onActive("addtof")},
                     {"Vessar_f6", "", false, onFavourites(QString())},
                     {"Vessar_f7", "", false, onMainToolbar("DeleteFromSelection")},
                     {"Vessar_f8", "", false, onMainToolbar("FindSelection")},
                     {"Vessar_f9", "", false, onMainToolbar("SaveSelection")},
                     {"Vessar_f10", "", false, onFavourites(QStringLiteral("Знайти далі (F3)"))},
                     {"Vessar_f15", "", false, onActive("printpreview")},
                     {"Vessar_f16", "", false, onActive("pagesetup")},
                     {"Vessar_f33", "", false, onMain("showdbprop")},
                     {"permission", "", false, openWindow("frmgroup")},
                 });
}

using Factory = std::unique_ptr<CommandObject> (*)(const CommandEnv&);

struct ClassEntry {
    const char* name;
    Factory make;
};

const ClassEntry kClasses[] = {
    {"commands", commandsClass},
    {"Tb1Methods", tb1},
    {"NavBarMethods",
     [](const CommandEnv& env) {
         return build(QStringLiteral("NavBarMethods"), env, Ask::MultiUser,
                      {{"gotop", "", false, onBrowser("gotop")},
                       {"goprev", "", false, onBrowser("goprev")},
                       {"gonext", "", false, onBrowser("gonext")},
                       {"gobottom", "", false, onBrowser("gobottom")},
                       {"showdbprop", "", false, onMain("showdbprop")}});
     }},
    {"EditBarMethods",
     [](const CommandEnv& env) {
         return build(QStringLiteral("EditBarMethods"), env, Ask::MultiUser,
                      {{"Edit", "BDedit", true, onBrowser("bottom_edit")},
                       {"Add", "BDedit", true, onBrowser("bottom_add")},
                       {"Delete", "BDedit", true, onBrowser("bottom_dele")},
                       {"Editf", "BDedit", true, onBrowser("bottom_editf")}});
     }},
    {"ReestrBarMethods",
     [](const CommandEnv& env) {
         return build(QStringLiteral("ReestrBarMethods"), env, Ask::MultiUser,
                      {{"Minir", "COMM", true, onBrowser("bottom_minir")},
                       {"Comm", "COMM", true, onBrowser("bottom_comm")},
                       {"Import", "COMM", true, onBrowser("bottom_import")},
                       {"Minirep", "COMM", true, onBrowser("bottom_minirep")}});
     }},
    {"LibBarMethods",
     [](const CommandEnv& env) {
         return build(QStringLiteral("LibBarMethods"), env, Ask::MultiUser,
                      {{"Lib", "", false, onBrowser("bottom_lib")},
                       {"LibUsers", "", false, onMain("bottom_libusers")}});
     }},
    {"ReportsBarMethods",
     [](const CommandEnv& env) {
         return build(QStringLiteral("ReportsBarMethods"), env, Ask::MultiUser,
                      {{"Reports", "PrintDoc", false, onBrowser("bottom_reports")},
                       {"FlagUpdate", "IndexDB", false, onBrowser("bottom_flagupdate")}});
     }},
    {"ProcBarMethods",
     [](const CommandEnv& env) {
         return build(QStringLiteral("ProcBarMethods"), env, Ask::MultiUser,
                      {{"ActualPlanA", "OrderSelection", false, onBrowser("bottom_akt")},
                       {"ActualPlanZ", "OrderSelection", false, onBrowser("bottom_akt")},
                       {"FormZamDoc", "OrderSelection", false, onBrowser("zamdoc")},
                       {"QReports", "OrderSelection", false, onBrowser("bottom_qreport")}});
     }},
};

}  // namespace

std::unique_ptr<CommandObject> createCommandObject(const QString& className, CommandEnv env) {
    for (const ClassEntry& c : kClasses)
        if (platform::equalsNoCase(QString::fromLatin1(c.name), className.trimmed()))
            return c.make(env);
    return nullptr;
}

QStringList commandClassNames() {
    QStringList out;
    for (const ClassEntry& c : kClasses) out << QString::fromLatin1(c.name);
    return out;
}

}  // namespace shell
