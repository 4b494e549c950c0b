#pragma once
// The main window: owns the run's toolbars, menu and command objects, enables them by the
// active window's tag, opens a database in the document browser and ends the run when it
// closes. The rules live in the QtCore parts of this folder; this class lays out the
// widgets and forwards to them.

#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "kernel/commandwindow.h"
#include "kernel/mainwindow.h"
#include "kernel/openbase.h"
#include "kernel/settingsrows.h"
#include "shell/commands.h"
#include "shell/objmenu.h"
#include "shell/shortcuts.h"

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;
class QToolButton;

namespace platform {
class RunContext;
}

namespace platform {
class CancelFlag;
class LongWork;
}  // namespace platform

namespace shell {

using kernel::BrowserOpener;
using kernel::OpenDialog;
using kernel::SettingsRows;

// The user object Settings of the main window and the browser.
struct USerHandler {
    QString username = QStringLiteral("defaultuser");
};

class mavazeru : public QMainWindow, public kernel::MainWindow {
    Q_OBJECT
  public:
    mavazeru(platform::RunContext& context, Administration& administration,
             QWidget* parent = nullptr);
    ~mavazeru() override;

    // The start steps: registration, caption and version, shown maximised (unless told
    // not to), then the update availability test.
    void start(bool show = true);

    // What other subsystems fill in: the program wires every one before the window starts.
    void setOpenDialog(OpenDialog* dialog) { openDialog_ = dialog; }
    void setBrowserOpener(BrowserOpener* opener) override { browserOpener_ = opener; }
    // The global browser: the open document browser, or none.
    void setBrowserAccess(std::function<CommandWindow*()> browser) override {
        browser_ = std::move(browser);
    }
    // Opens a window of another subsystem by name: updatewin, indexdb, settings,
    // createarchive, extractarchive, baseprop, frmprogress, frmpermiss, frmmonitor,
    // frmlog, frmgroup, about. Asking for a name with no opener fails.
    void setWindowOpener(const QString& name, std::function<platform::Status()> open);
    // The table of the desktop shortcuts and the catalogue they name.
    void setShortcutStore(ShortcutStore* store) { shortcutStore_ = store; }
    // Runs the external record editor hidden and waits for it (tests replace it).
    void setEditorRunner(std::function<int(const QString&, const QStringList&)> run) {
        runEditor_ = std::move(run);
    }
    // Replaces the desktop's handler of web addresses (tests).
    void setAddressOpener(std::function<void(const QString&)> open) {
        openAddress_ = std::move(open);
    }

    // The program-update availability test at start and the update button's click. The
    // test returns the folder of the updater, the program-update archive and the button's
    // caption, or nothing when no newer version is offered. The test runs in a worker (it may
    // wait on the network) and the button appears when it answers; the window does not wait.
    struct ProgramUpdateOffer {
        QString pathupdater;
        QString updfile;
        QString caption;
    };
    using UpdateCheck =
        std::function<std::optional<ProgramUpdateOffer>(const platform::CancelFlag& cancel)>;
    void setProgramUpdate(UpdateCheck check, std::function<void()> launch);

    // The first-activation build (once) and the activation itself.
    void firstActivation();
    bool isBuilt() const override { return built_; }
    void activated();

    // activewindow: assigning a window applies its tag to the toolbars and the menu; none
    // (a browser losing the activation) changes no enabling.
    CommandWindow* activewindow() const override { return activewindow_; }
    void setActivewindow(CommandWindow* window) override;

    // The child windows live in the MDI area that fills the window. A child is placed there
    // maximised or at its own size (centred), and becomes the active one.
    QMdiArea* mdiArea() const { return mdi_; }
    QMdiSubWindow* addChildWindow(QWidget* child, bool maximised) override;
    // The command window of the current sub-window, or none. A child window that commands
    // do not address (the word-index window and the like) answers through childCommands_.
    CommandWindow* activeChild();

    void loadtoolbars(const QString& cToolBarFile);
    void locktbbuttons(const QString& cWindowName);
    void processtoolbar(QToolButton* button);
    void loadmenus();
    void lockmenuitem(MenuItem& item, const QString& cWindowName);
    void loadsettings();
    // The short 8.3 form of a path, "" when it does not exist.
    QString shortpath(const QString& path) const;

    // The desktop shortcuts, in creation order, and their commands.
    QList<shortcut*> shortcutList() const;
    void createshortcut();
    shortcut* addShortcut(const ShortcutRow& row);
    void checkpath(const QString& catalogueId, const QString& mainTable);
    void editaction(shortcut* sc);
    void changeproperties(shortcut* sc);
    void loadshortcuts();
    void saveshortcuts();

    // The commands of the window.
    void openconf();
    void updatebd();
    void showpdfhelp();
    void bottom_libusers();
    static QString getkeyboardln();
    void toggleFullScreen();

    // Members.
    platform::RunContext& context() { return context_; }
    const USerHandler* Settings() const { return settings_.get(); }
    const QList<QToolBar*>& ToolBars() const { return toolbars_; }
    QToolBar* toolbar(const QString& id) const;
    CommandObject* CommandsContainer() const { return commands_.get(); }
    CommandObject* methodsObject(const QString& toolbarId) const;
    MenuItem* m1() const { return menu_.get(); }
    QAction* menuAction(const QString& id) const { return actions_.value(id); }
    QList<QPointer<QWidget>>& ChildForms() override { return childForms_; }
    QWidget* widget() override { return this; }
    // The settings rows, by name; never members of the window.
    const SettingsRows& settingsRows() const { return settingsRows_; }
    QToolButton* fullScreenButton() const { return fullScreen_; }
    QToolButton* updcmd() const { return updcmd_; }

    // CommandWindow: the tag "Main" and the window's methods by name.
    QString windowTag() const override { return QStringLiteral("Main"); }
    bool hasMethod(const QString& name) const override { return methods_.has(name); }
    platform::Status callMethod(const QString& name) override;

  protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    QMenu* createPopupMenu() override { return nullptr; }

  private:
    CommandEnv commandEnv();
    platform::Status openWindow(const QString& name);
    platform::Status toggleToolbar(const QString& id);
    bool browserOpen() const;
    void defineMenu(MenuItem& item, QMenu* into);
    void itemClick(MenuItem* item);
    void applyMenuEnabling(MenuItem& item);
    void tell(const QString& text, int type, const QString& title);
    void subWindowActivated(QMdiSubWindow* sub);
    CommandWindow* commandWindowOf(QMdiSubWindow* sub);
    void checkForUpdate();
    void surfaceMenu(const QPoint& at);
    bool keyboardSurfaceMenu();
    void about();

    platform::RunContext& context_;
    Administration& administration_;
    MethodTable methods_;
    bool built_ = false;
    CommandWindow* activewindow_ = nullptr;
    QMdiArea* mdi_ = nullptr;
    std::unique_ptr<CommandWindow> childCommands_;

    std::unique_ptr<USerHandler> settings_;
    QList<QToolBar*> toolbars_;
    std::map<QString, std::unique_ptr<CommandObject>> methodsObjects_;  // by toolbar id
    std::unique_ptr<CommandObject> commands_;
    std::unique_ptr<MenuItem> menu_;
    QMap<QString, QAction*> actions_;  // menu bars by item id
    SettingsRows settingsRows_;
    QList<QPointer<QWidget>> childForms_;
    QToolButton* fullScreen_ = nullptr;
    QToolButton* updcmd_ = nullptr;

    OpenDialog* openDialog_ = nullptr;
    BrowserOpener* browserOpener_ = nullptr;
    std::function<CommandWindow*()> browser_;
    QMap<QString, std::function<platform::Status()>> openers_;
    std::function<void(const QString&)> openAddress_;
    ShortcutStore* shortcutStore_ = nullptr;
    QList<QPointer<shortcut>> shortcuts_;  // creation order
    std::function<int(const QString&, const QStringList&)> runEditor_;
    UpdateCheck checkProgramUpdate_;
    std::function<void()> launchProgramUpdate_;
    std::unique_ptr<platform::LongWork> updateCheck_;
};

}  // namespace shell
