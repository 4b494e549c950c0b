// The entry program: fixes the program folder, refuses a second copy, cleans the work files,
// writes the menu table and runs the main window's loop.
#include <QApplication>
#include <QDir>
#include <QPointer>
#include <cstdio>
#include <memory>

#include "admin/admin.h"
#include "admin/admintables.h"
#include "admin/logondialog.h"
#include "adminui/frmgroup.h"
#include "adminui/frmlog.h"
#include "adminui/frmmonitor.h"
#include "adminui/frmpermiss.h"
#include "browser/browseropener.h"
#include "editor/browserediting.h"
#include "browser/configurationbase.h"
#include "catalogue/dbprop.h"
#include "catalogue/openbddialog.h"
#include "catalogue/regext.h"
#include "catalogue/settingsdialog.h"
#include "catalogue/shortcutstore.h"
#include "platform/errorlog.h"
#include "platform/filerunner.h"
#include "platform/secret.h"
#include "model/cription.h"
#include "platform/gui/htmlview.h"
#include "platform/programlocale.h"
#include "platform/runcontext.h"
#include "platform/windowlist.h"
#include "search/choosers.h"
#include "search/fieldlistchooser.h"
#include "search/indexdb.h"
#include "maintenance/archivewindows.h"
#include "maintenance/frmprogress.h"
#include "ordering/details.h"
#include "shell/administration.h"
#include "shell/guimessages.h"
#include "shell/mavazeru.h"
#include "shell/objmenu.h"
#include "shell/startup.h"
#include "update/programupdate.h"
#include "update/signature.h"
#include "update/updatewin.h"
#include "xbase/expr.h"
#include "xbase/tableindex.h"

namespace {

// "Відкрити...": the catalogue's open dialog over the program folder's catalogue.
class CatalogueOpenDialog : public shell::OpenDialog {
  public:
    CatalogueOpenDialog(const platform::RunContext& ctx, platform::Messages& messages)
        : ctx_(ctx), messages_(messages) {}
    void setParent(QWidget* parent) { parent_ = parent; }
    std::optional<QString> run() override {
        return catalogue::openbddialog::choose(ctx_.dirstart, messages_, QVariant(), parent_);
    }

  private:
    const platform::RunContext& ctx_;
    platform::Messages& messages_;
    QWidget* parent_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    // The web engine reads both before the application object exists.
    platform::HtmlView::disableSandboxWhenRoot();
    platform::HtmlView::registerScheme();
    QApplication app(argc, argv);
    platform::useProgramLocale();
    platform::useProgramTranslations();

    auto context = platform::RunContext::forProgramFolder(platform::RunContext::programFolder());
    if (!context) {
        std::fprintf(stderr, "%s\n", context.message().toLocal8Bit().constData());
        return 1;
    }
    platform::RunContext& ctx = *context;
    QDir::setCurrent(ctx.dirstart);  // the default folder of the run
    platform::setErrorLogFolder(ctx.dirstart);  // failures dropped on purpose are logged there

    shell::GuiMessages messages;
    ctx.messages = &messages;
    ctx.programChooser = &messages;
    // Multi-user mode is chosen per installation; it comes with the administration code.
    ctx.gmultiuser = qEnvironmentVariable("VESSAR_MULTIUSER") == QLatin1String("1");

    // Multi-user mode: the administration object with the log-on dialog over its check.
    auto multiUser = [&ctx, &messages]() -> std::unique_ptr<shell::Administration> {
        auto object = std::make_unique<admin::admin>(ctx);
        admin::admin* a = object.get();
        admin::AdminHooks hooks;
        hooks.logonDialog = [a, &messages](platform::RunContext& c) {
            admin::logon dialog(
                c, [a](const QString& l, const QString& p) { return a->checkpass(l, p); },
                admin::logon::Logins(
                    [&c] { return admin::storedLogins(admin::adminFolder(c.drvessar)); }),
                &messages);
            dialog.exec();
        };
        hooks.splash = [](const std::function<void()>& work) {
            admin::zastavka splash(work);
            splash.exec();
        };
        hooks.endLoop = [] { QCoreApplication::exit(0); };
        hooks.activityText = [] {
            // The title of the sixth top-level window, the frame's title taken out.
            QStringList titles;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && !w->windowTitle().isEmpty()) titles << w->windowTitle();
            if (titles.size() < 6) return QString();
            QString t = titles[5];
            t.remove(QStringLiteral("Тарвеск Вессар"));
            return t.trimmed();
        };
        object->setHooks(std::move(hooks));
        return object;
    };
    // The window list is read before any window of ours exists.
    shell::Startup startup(ctx, [] { return platform::listApp(); }, multiUser);
    if (!startup.begin()) return 0;
    // An update that a killed run left half done is undone before anything opens a database.
    (void)update::restoreKeptUpdates(ctx.dirstart, &messages);

    int rc = 0;
    {
        // One field cipher for the run, following the open database's choice; it outlives
        // every window that deciphers. The browser and the word-index window share it, and
        // index tags over enciphered columns key through its decr().
        model::Cription fieldCipher(
            ctx._typecrypt,
            model::Cription::settingsTableKey(ctx.drdata + QStringLiteral("settings.dbf")));
        auto indexFunctions = std::make_shared<xbase::FunctionRegistry>();
        if (platform::Status s = model::registerDecr(*indexFunctions, fieldCipher); !s) {
            std::fprintf(stderr, "%s\n", s.message().toLocal8Bit().constData());
            startup.end();
            return 1;
        }
        xbase::setIndexFunctions(indexFunctions);

        shell::mavazeru main(ctx, startup.administration());
        browsing::BrowserServices services;
        services.environment.run = &ctx;
        services.environment.cipher = &fieldCipher;
        services.environment.schemas = browsing::catalogueSchemas;
        services.context = &ctx;
        services.messages = &messages;
        services.administration = &startup.administration();
        editor::BrowserEditing recordEditing(&messages);
        services.editing = &recordEditing;
        browsing::BrowserOpener opener(services);
        opener.attach(main);
        messages.setOuterWindow(&main);
        CatalogueOpenDialog openDialog(ctx, messages);
        openDialog.setParent(&main);
        main.setOpenDialog(&openDialog);
        catalogue::ShortcutTable shortcutTable(ctx.dirstart);
        main.setShortcutStore(&shortcutTable);

        // "Сервіс" > "Індексація", deciphering with the run's field cipher.
        QPointer<search::indexdb> indexWindow;
        main.setWindowOpener(QStringLiteral("indexdb"), [&]() {
            return search::showIndexWindow(
                indexWindow, *main.mdiArea(), [&](QWidget* w) { main.addChildWindow(w, false); },
                [&] {
                search::IndexDbServices s;
                s.messages = &messages;
                s.typecrypt = &ctx._typecrypt;
                s.cipher = &fieldCipher;
                s.chooseDatabase = search::catalogueChooser(openDialog, ctx.dirstart);
                return s;
            });
        });
        // "Настройки": modeless, one at a time, over the database open at that moment.
        platform::DesktopLauncher launcher;
        catalogue::Associations associations(launcher);
        platform::UserSecret userSecret;
        ordering::DetailsFiles detailsFiles;
        QPointer<catalogue::settings> settingsWindow;
        main.setWindowOpener(QStringLiteral("settings"), [&]() {
            if (settingsWindow) {
                settingsWindow->raise();
                settingsWindow->activateWindow();
                return platform::Status::ok();
            }
            catalogue::SettingsContext sc;
            sc.programFolder = ctx.dirstart;
            sc.multiUser = ctx.gmultiuser;
            sc.messages = &messages;
            sc.associations = &associations;
            sc.secret = &userSecret;
            sc.details = &detailsFiles;
            if (browsing::browser* b = opener.current(); b && b->session().isOpen()) {
                sc.database.folder = b->session().fdatapath;
                sc.database.chooseFields = [&main, folder = sc.database.folder](
                                               const QString& list, const QString& table,
                                               const QString& key) {
                    return search::dov_tabfld::choose(folder, list, table, key, &main);
                };
                sc.database.forgetLayout = [&opener] {
                    shell::CommandEnv env;
                    env.browser = [&opener]() -> shell::CommandWindow* { return opener.current(); };
                    platform::ignoreResult(shell::gridrest(2, env), "no browser is open to forget its layout");
                };
                // Only the database the dialog was opened on takes the values.
                sc.database.apply = [&opener, folder = sc.database.folder](
                                        bool feldoc, const QString& filepath,
                                        const QString& stand, const QString& colord) {
                    browsing::browser* open = opener.current();
                    if (!open || !open->session().isOpen() ||
                        open->session().fdatapath != folder)
                        return;
                    open->session().feldoc = feldoc;
                    open->session().setFilePath(filepath);
                    if (!stand.isEmpty()) {
                        open->stand = stand;
                        open->colord = colord;
                    }
                };
                sc.database.openfile = [&messages, &launcher](const QString& file) {
                    platform::FileRunner(messages, launcher).run(file, QVariant());
                };
            }
            settingsWindow = new catalogue::settings(sc, &main);
            settingsWindow->setAttribute(Qt::WA_DeleteOnClose);
            settingsWindow->show();
            return platform::Status::ok();
        });
        // "Реанімація БД": one modeless verification window for the run.
        QPointer<maintenance::frmprogress> progressWindow;
        main.setWindowOpener(QStringLiteral("frmprogress"), [&]() {
            if (!progressWindow)
                progressWindow = new maintenance::frmprogress(
                    ctx.dirstart, messages, ctx.gmultiuser ? &startup.administration() : nullptr,
                    &main);
            progressWindow->show();
            progressWindow->raise();
            return platform::Status::ok();
        });
        main.setWindowOpener(QStringLiteral("baseprop"), [&]() {
            catalogue::showBaseProperties(&main);
            return platform::Status::ok();
        });
        // "Архівація Бази Даних" and "Відновлення з архіву Бази Даних", both modal.
        main.setWindowOpener(QStringLiteral("createarchive"), [&]() {
            maintenance::createarchive w(ctx.dirstart, messages, &main);
            w.exec();
            return platform::Status::ok();
        });
        main.setWindowOpener(QStringLiteral("extractarchive"), [&]() {
            maintenance::extractarchive w(ctx.dirstart, messages,
                                          ctx.gmultiuser ? &startup.administration() : nullptr,
                                          &main);
            if (w.prepare()) w.exec();
            return platform::Status::ok();
        });
        // "Права користувачів": the administration window, modal and maximised.
        auto* administrationObject = dynamic_cast<admin::admin*>(&startup.administration());
        main.setWindowOpener(QStringLiteral("frmpermiss"), [&]() {
            if (!administrationObject) return platform::Status::ok();
            adminui::PermissHooks hooks;
            adminui::frmpermiss w(ctx, *administrationObject, {}, &main);
            hooks.openCatalogue = [&] {
                (void)catalogue::openbddialog::choose(ctx.dirstart, messages, QVariant(1), &w);
            };
            w.setHooks(std::move(hooks));
            if (!w.load()) return platform::Status::ok();
            w.setWindowState(Qt::WindowMaximized);
            w.exec();
            return platform::Status::ok();
        });
        // "Монітор користувачів" and "Журнал доступу": modal and maximised, no right asked.
        main.setWindowOpener(QStringLiteral("frmmonitor"), [&]() {
            adminui::frmmonitor w(admin::adminFolder(ctx.drvessar), &main, ctx.dirstart);
            w.setWindowState(Qt::WindowMaximized);
            w.exec();
            return platform::Status::ok();
        });
        main.setWindowOpener(QStringLiteral("frmlog"), [&]() {
            const QString folder = administrationObject ? administrationObject->logFolder() : ctx.drdata;
            adminui::frmlog w(ctx, admin::tableFile(folder, admin::kLog), {}, &main);
            if (!w.load()) return platform::Status::ok();
            w.setWindowState(Qt::WindowMaximized);
            w.exec();
            return platform::Status::ok();
        });
        // The groups editor, modeless; it writes nothing.
        main.setWindowOpener(QStringLiteral("frmgroup"), [&]() {
            auto* w = new adminui::frmgroup(admin::adminFolder(ctx.drvessar), &messages, &main, ctx.dirstart);
            w->setAttribute(Qt::WA_DeleteOnClose);
            w->show();
            return platform::Status::ok();
        });
        // "Оновити": the update wizard, modal, over the run's program folder.
        main.setWindowOpener(QStringLiteral("updatewin"), [&]() {
            update::UpdateWinServices us;
            us.run.programFolder = ctx.dirstart;
            us.run.messages = &messages;
            us.run.serverBase = update::updateServer(ctx.dirstart);
            us.run.runningVersion = ctx.progversion;
            us.run.executable = QCoreApplication::applicationFilePath();
            us.run.executableFolder = QCoreApplication::applicationDirPath();
            us.supportAddress = update::supportPage(ctx.dirstart);
            us.open = [&ctx, &launcher](const QString& file) {
                if (file.contains(QLatin1String("://"))) return launcher.openWithDesktop(file);
                platform::runfile(ctx, file);
                return true;
            };
            us.activated = [&main](shell::CommandWindow* w) { main.setActivewindow(w); };
            {
                update::updatewin w(us, &main);
                w.exec();
            }
            // The wizard is gone: the main window (or its current child) is active again.
            main.activated();
            return platform::Status::ok();
        });
        // The program update: offered at start, handed to the external updater on a click.
        platform::Messages* runMessages = &messages;
        main.setProgramUpdate(
            [&ctx](const platform::CancelFlag& cancel)
                -> std::optional<shell::mavazeru::ProgramUpdateOffer> {
                const auto offer = update::checkAvailability(ctx.dirstart, ctx.progversion, &cancel);
                if (!offer) return std::nullopt;
                return shell::mavazeru::ProgramUpdateOffer{offer->pathupdater, offer->updfile,
                                                           offer->caption};
            },
            [&ctx, runMessages] {
                update::SystemProcessRunner runner;
                update::LauncherInput in;
                in.programFolder = ctx.dirstart;
                in.pathupdater = ctx.pathupdater;
                in.updfile = ctx.updfile;
                in.publicKey = update::publicKeyFile(ctx.dirstart);
                in.accessWord = update::updaterAccessWord(ctx.dirstart);
                in.messages = runMessages;
                in.runner = &runner;
                in.quit = [] { QCoreApplication::quit(); };
                update::launchProgramUpdate(in);
            });
        main.start();
        rc = app.exec();
        messages.setOuterWindow(nullptr);
        xbase::setIndexFunctions(nullptr);
    }
    startup.end();
    return rc;
}
