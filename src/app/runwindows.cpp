/*
 * Connects the main window's named commands to the dialogs and tools behind them, and builds the
 * administration object for multi-user runs. wire() registers one opener per name; when the main
 * window calls one, the matching method gathers what its window needs from the shared services in
 * s_ and shows it. Some windows are modal and live on the stack, others stay open beside the main
 * window and belong to it. The openers return ok even when a window declines to load, so that
 * status does not tell whether anything was shown. The program update runs through its own pair of
 * callbacks, a check and a launch.
 */
#include "app/runwindows.h"

#include <QApplication>

#include "admin/admin.h"
#include "admin/admintables.h"
#include "admin/logondialog.h"
#include "adminui/frmgroup.h"
#include "adminui/frmlog.h"
#include "adminui/frmmonitor.h"
#include "adminui/frmpermiss.h"
#include "browser/browser.h"
#include "browser/browseropener.h"
#include "catalogue/dbprop.h"
#include "catalogue/openbddialog.h"
#include "catalogue/settingsdialog.h"
#include "kernel/administration.h"
#include "kernel/commandwindow.h"
#include "maintenance/archivewindows.h"
#include "maintenance/frmprogress.h"
#include "model/cription.h"
#include "platform/errorlog.h"
#include "platform/runcontext.h"
#include "search/choosers.h"
#include "search/fieldlistchooser.h"
#include "search/indexdb.h"
#include "update/programupdate.h"
#include "update/signature.h"
#include "update/updatewin.h"

namespace app {

using platform::Status;

// Passes an empty QVariant where frmpermiss() passes 1 to the same chooser. The dialog's parent is
// whatever setParent() last stored.
std::optional<QString> CatalogueOpenDialog::run() {
    return catalogue::openbddialog::choose(ctx_.dirstart, messages_, QVariant(), parent_);
}

// The services belong to main(), which creates them before this object and so destroys them after
// it; the windows opened here rely on that order.
RunWindows::RunWindows(RunServices s) : s_(s), associations_(launcher_) {}

RunWindows::~RunWindows() = default;

// Has to run before the main window starts taking commands, as main() does by calling it ahead of
// start(). A further window needs a method of the same signature and a row in this table, under
// the name the main window asks for.
void RunWindows::wire() {
    using Open = Status (RunWindows::*)();
    const std::pair<const char*, Open> windows[] = {
        {"indexdb", &RunWindows::indexdb},
        {"settings", &RunWindows::settings},
        {"frmprogress", &RunWindows::frmprogress},
        {"baseprop", &RunWindows::baseprop},
        {"createarchive", &RunWindows::createarchive},
        {"extractarchive", &RunWindows::extractarchive},
        {"frmpermiss", &RunWindows::frmpermiss},
        {"frmmonitor", &RunWindows::frmmonitor},
        {"frmlog", &RunWindows::frmlog},
        {"frmgroup", &RunWindows::frmgroup},
        {"updatewin", &RunWindows::updatewin},
    };
    // The lambda copies the member pointer `open`, because the table is local and gone once wire()
    // returns. It also holds `this`, so the openers may be called only while this object lives.
    for (const auto& [name, open] : windows)
        s_.main.setWindowOpener(QString::fromLatin1(name),
                                [this, open] { return (this->*open)(); });
    s_.main.setProgramUpdate(
        [this](const platform::CancelFlag& cancel) { return checkProgramUpdate(cancel); },
        [this] { launchProgramUpdate(); });
}

// Null in a single-user run, even though s_.administration refers to an object then too. Inside
// the class this name hides the free function multiUserAdministration() at the end, which builds
// the object.
kernel::Administration* RunWindows::multiUserAdministration() const {
    return s_.ctx.gmultiuser ? &s_.administration : nullptr;
}

// The services are handed over as a function that builds them on demand. They carry the address of
// _typecrypt and of the run's one cipher, not copies, so the index window works with the same
// settings as the rest of the run.
Status RunWindows::indexdb() {
    return search::showIndexWindow(
        indexWindow_, *s_.main.mdiArea(), [this](QWidget* w) { s_.main.addChildWindow(w, false); },
        [this] {
            search::IndexDbServices is;
            is.messages = &s_.messages;
            is.typecrypt = &s_.ctx._typecrypt;
            is.cipher = &s_.fieldCipher;
            is.chooseDatabase = search::catalogueChooser(s_.openDialog, s_.ctx.dirstart);
            return is;
        });
}

// Keeps one settings window: a second call only brings the open one to the front, with the context
// it was created with. A database opened in the meantime is therefore not picked up until the
// window is closed and opened again.
Status RunWindows::settings() {
    if (settingsWindow_) {
        settingsWindow_->raise();
        settingsWindow_->activateWindow();
        return Status::ok();
    }
    catalogue::SettingsContext sc;
    sc.programFolder = s_.ctx.dirstart;
    sc.multiUser = s_.ctx.gmultiuser;
    sc.messages = &s_.messages;
    sc.associations = &associations_;
    sc.secret = &userSecret_;
    sc.details = &detailsFiles_;
    // Without an open database the database part of the context stays at its defaults. The
    // callbacks below keep the opener and a copy of the folder, never `b`: the window isn't modal,
    // so the browser may be gone when they run.
    if (browsing::browser* b = s_.opener.current(); b && b->session().isOpen()) {
        browsing::BrowserOpener& opener = s_.opener;
        sc.database.folder = b->session().fdatapath;
        sc.database.chooseFields = [main = &s_.main, folder = sc.database.folder](
                                       const QString& list, const QString& table,
                                       const QString& key) {
            return search::dov_tabfld::choose(folder, list, table, key, main);
        };
        // Asks for the current browser at the time of the call. A failure is passed to
        // ignoreResult() with its reason and does not reach the dialog.
        sc.database.forgetLayout = [&opener] {
            platform::ignoreResult(kernel::gridrest(2, opener.current()),
                                   "no browser is open to forget its layout");
        };
        // Only the database the dialog was opened on takes the values.
        sc.database.apply = [&opener, folder = sc.database.folder](
                                bool feldoc, const QString& filepath, const QString& stand,
                                const QString& colord) {
            browsing::browser* open = opener.current();
            // Should the user have closed the browser or switched to another folder, the values
            // are dropped without a message.
            if (!open || !open->session().isOpen() || open->session().fdatapath != folder) return;
            open->session().feldoc = feldoc;
            open->session().setFilePath(filepath);
            // An empty `stand` means no change to either value: `colord` is then ignored, even if
            // it has text.
            if (!stand.isEmpty()) {
                open->stand = stand;
                open->colord = colord;
            }
        };
        sc.database.openfile = [this](const QString& file) {
            platform::FileRunner(s_.messages, launcher_).run(file, QVariant());
        };
    }
    settingsWindow_ = new catalogue::settings(sc, &s_.main);
    // The window deletes itself on closing, so the test at the top of this method relies on
    // settingsWindow_ becoming null at that moment.
    settingsWindow_->setAttribute(Qt::WA_DeleteOnClose);
    settingsWindow_->show();
    return Status::ok();
}

// The window is created at the first call and shown again later for as long as progressWindow_ is
// set, so a repeated command doesn't start a second one.
Status RunWindows::frmprogress() {
    if (!progressWindow_)
        progressWindow_ = new maintenance::frmprogress(s_.ctx.dirstart, s_.messages,
                                                       multiUserAdministration(), &s_.main);
    progressWindow_->show();
    progressWindow_->raise();
    return Status::ok();
}

Status RunWindows::baseprop() {
    catalogue::showBaseProperties(&s_.main);
    return Status::ok();
}

Status RunWindows::createarchive() {
    maintenance::createarchive w(s_.ctx.dirstart, s_.messages, &s_.main);
    w.exec();
    return Status::ok();
}

// When prepare() returns false the window isn't shown, and the command still ends with ok.
Status RunWindows::extractarchive() {
    maintenance::extractarchive w(s_.ctx.dirstart, s_.messages, multiUserAdministration(),
                                  &s_.main);
    if (w.prepare()) w.exec();
    return Status::ok();
}

// Needs the full admin object, not just the kernel interface; with any other administration the
// command quietly does nothing.
Status RunWindows::frmpermiss() {
    auto* object = dynamic_cast<admin::admin*>(&s_.administration);
    if (!object) return Status::ok();
    adminui::PermissHooks hooks;
    adminui::frmpermiss w(s_.ctx, *object, {}, &s_.main);
    // The hook needs the window as parent for the chooser, so it is made after `w` and set before
    // load(). Capturing `w` by reference holds because the hook is handed to that same window. The
    // chooser's result is not used here.
    hooks.openCatalogue = [this, &w] {
        (void)catalogue::openbddialog::choose(s_.ctx.dirstart, s_.messages, QVariant(1), &w);
    };
    w.setHooks(std::move(hooks));
    if (!w.load()) return Status::ok();
    w.setWindowState(Qt::WindowMaximized);
    w.exec();
    return Status::ok();
}

Status RunWindows::frmmonitor() {
    adminui::frmmonitor w(admin::adminFolder(s_.ctx.drvessar), &s_.main, s_.ctx.dirstart);
    w.setWindowState(Qt::WindowMaximized);
    w.exec();
    return Status::ok();
}

// The log is looked for in the admin object's log folder; without such an object it is the one in
// the run's data folder, drdata.
Status RunWindows::frmlog() {
    auto* object = dynamic_cast<admin::admin*>(&s_.administration);
    const QString folder = object ? object->logFolder() : s_.ctx.drdata;
    adminui::frmlog w(s_.ctx, admin::tableFile(folder, admin::kLog), {}, &s_.main);
    if (!w.load()) return Status::ok();
    w.setWindowState(Qt::WindowMaximized);
    w.exec();
    return Status::ok();
}

// Not modal and not remembered: each call opens another window, which frees itself on closing.
Status RunWindows::frmgroup() {
    auto* w = new adminui::frmgroup(admin::adminFolder(s_.ctx.drvessar), &s_.messages, &s_.main,
                                    s_.ctx.dirstart);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    return Status::ok();
}

Status RunWindows::updatewin() {
    update::UpdateWinServices us;
    us.run.programFolder = s_.ctx.dirstart;
    us.run.messages = &s_.messages;
    us.run.serverBase = update::updateServer(s_.ctx.dirstart);
    us.run.runningVersion = s_.ctx.progversion;
    us.run.executable = QCoreApplication::applicationFilePath();
    us.run.executableFolder = QCoreApplication::applicationDirPath();
    us.supportAddress = update::supportPage(s_.ctx.dirstart);
    // Anything containing "://" goes to the desktop, whose answer is returned. Other names are run
    // as files, and there true is reported whatever comes of it.
    us.open = [this](const QString& file) {
        if (file.contains(QLatin1String("://"))) return launcher_.openWithDesktop(file);
        platform::runfile(s_.ctx, file);
        return true;
    };
    us.activated = [this](kernel::CommandWindow* w) { s_.main.setActivewindow(w); };
    {
        // The inner block destroys the wizard before activated() is called below; otherwise it
        // would still exist while the main window works out what is active.
        update::updatewin w(us, &s_.main);
        w.exec();
    }
    // The wizard is gone: the main window (or its current child) is active again.
    s_.main.activated();
    return Status::ok();
}

// Empty when there is nothing to offer. Otherwise the three fields are copied into the main
// window's own offer type, and ctx is left unchanged.
std::optional<shell::mavazeru::ProgramUpdateOffer> RunWindows::checkProgramUpdate(
    const platform::CancelFlag& cancel) const {
    const auto offer = update::checkAvailability(s_.ctx.dirstart, s_.ctx.progversion, &cancel);
    if (!offer) return std::nullopt;
    return shell::mavazeru::ProgramUpdateOffer{offer->pathupdater, offer->updfile, offer->caption};
}

// Takes the updater's path and file from ctx, not from the offer, so both must have been stored
// there after checkProgramUpdate() returned them.
void RunWindows::launchProgramUpdate() {
    update::SystemProcessRunner runner;
    update::LauncherInput in;
    in.programFolder = s_.ctx.dirstart;
    in.pathupdater = s_.ctx.pathupdater;
    in.updfile = s_.ctx.updfile;
    in.publicKey = update::publicKeyFile(s_.ctx.dirstart);
    in.accessWord = update::updaterAccessWord(s_.ctx.dirstart);
    in.messages = &s_.messages;
    // The runner lives on this stack frame, so the pointer is good only until
    // launchProgramUpdate() returns.
    in.runner = &runner;
    // Ends app.exec() in main() and does not kill the process, so the closing steps after the loop
    // still run.
    in.quit = [] { QCoreApplication::quit(); };
    update::launchProgramUpdate(in);
}

std::unique_ptr<kernel::Administration> multiUserAdministration(platform::RunContext& ctx,
                                                                platform::Messages& messages) {
    auto object = std::make_unique<admin::admin>(ctx);
    // The raw pointer stays valid after the unique_ptr is returned, since moving it doesn't move
    // the object. The hooks that use it are stored in that object. `messages` is held by reference
    // and must outlive it.
    admin::admin* a = object.get();
    admin::AdminHooks hooks;
    // The login list is passed as a function that reads the admin folder of the context given to
    // the hook. The dialog's exec() result is not passed on.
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
    // Makes app.exec() return 0; when no event loop is running, exit() has no effect.
    hooks.endLoop = [] { QCoreApplication::exit(0); };
    hooks.activityText = [] {
        // The title of the sixth top-level window, the frame's title taken out.
        QStringList titles;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !w->windowTitle().isEmpty()) titles << w->windowTitle();
        // Hidden and untitled windows were not counted, so five titled ones give an empty text;
        // the sixth is at index 5.
        if (titles.size() < 6) return QString();
        QString t = titles[5];
        t.remove(QStringLiteral("Тарвеск Вессар"));
        return t.trimmed();
    };
    object->setHooks(std::move(hooks));
    return object;
}

}  // namespace app
