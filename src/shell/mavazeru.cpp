#include "shell/mavazeru.h"

#include "platform/errorlog.h"
#include "platform/longwork.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QInputMethod>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "kernel/administration.h"
#include "kernel/keyboard.h"
#include "platform/filerunner.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/runcontext.h"
#include "platform/siblingprogram.h"
#include "platform/text.h"
#include "platform/uniquename.h"
#include "shell/showin.h"
#include "shell/startup.h"
#include "shell/toolbartable.h"
#include "xbase/table.h"

namespace shell {

using platform::Status;

namespace {

constexpr int kButtonSize = 40;

QIcon iconFrom(const QString& stored, const QString& programFolder) {
    if (stored.isEmpty()) return QIcon();
    const auto file = platform::resolveExisting(stored, programFolder);
    return file ? QIcon(*file) : QIcon();
}

// A child window that no command addresses by itself, such as the word-index window: "Release"
// (the menu's "Закрити") closes it; everything else, its tag included, is the window behind
// it, the open browser or the main window.
class PlainChild : public CommandWindow {
  public:
    PlainChild(QMdiSubWindow* frame, std::function<CommandWindow*()> behind)
        : frame_(frame), behind_(std::move(behind)) {}
    QMdiSubWindow* frame() const { return frame_; }
    QString windowTag() const override { return behind_()->windowTag(); }
    bool hasMethod(const QString& name) const override {
        return isRelease(name) || behind_()->hasMethod(name);
    }
    Status callMethod(const QString& name) override {
        if (!isRelease(name)) return behind_()->callMethod(name);
        if (frame_) frame_->close();
        return Status::ok();
    }
    void afterActivation() override { behind_()->afterActivation(); }
    QString iddata() const override { return behind_()->iddata(); }
    SelectionDialog* selectionDialog() override { return behind_()->selectionDialog(); }
    bool hasLeftPanel() const override { return behind_()->hasLeftPanel(); }
    Status showLeftPage(int page) override { return behind_()->showLeftPage(page); }
    Status pressLeftPageButton(const QString& caption) override {
        return behind_()->pressLeftPageButton(caption);
    }

  private:
    static bool isRelease(const QString& name) {
        return platform::equalsNoCase(name.trimmed(), QStringLiteral("Release"));
    }
    QPointer<QMdiSubWindow> frame_;
    std::function<CommandWindow*()> behind_;
};

}  // namespace

mavazeru::mavazeru(platform::RunContext& context, Administration& administration, QWidget* parent)
    : QMainWindow(parent), context_(context), administration_(administration) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Тарвеск Вессар "));
    resize(1024, 720);

    auto forActive = [this](const char* name) {
        return [this, n = QString::fromLatin1(name)]() -> Status {
            // The main window itself has no record commands: nothing to pass on to.
            if (!activewindow_ || activewindow_ == this) return Status::ok();
            return activewindow_->callMethod(n);
        };
    };
    auto opening = [this](const char* name) {
        return [this, n = QString::fromLatin1(name)] { return openWindow(n); };
    };
    methods_.addPlain(QStringLiteral("openconf"), [this] { openconf(); });
    methods_.addPlain(QStringLiteral("updatebd"), [this] { updatebd(); });
    methods_.add(QStringLiteral("indexdb"), opening("indexdb"));
    methods_.add(QStringLiteral("settingswin"), opening("settings"));
    methods_.add(QStringLiteral("createarchive"), opening("createarchive"));
    methods_.add(QStringLiteral("extractarchive"), opening("extractarchive"));
    methods_.add(QStringLiteral("showdbprop"), opening("baseprop"));
    methods_.addPlain(QStringLiteral("showpdfhelp"), [this] { showpdfhelp(); });
    methods_.add(QStringLiteral("recedit"), forActive("recedit"));
    methods_.add(QStringLiteral("recnew"), forActive("recnew"));
    methods_.addPlain(QStringLiteral("bottom_libusers"), [this] { bottom_libusers(); });
    methods_.addPlain(QStringLiteral("Release"), [this] { close(); });

    // The browser and the other child windows are sub-windows here, so that the menu and the
    // toolbars stay in the window that is active while the user works in one of them.
    mdi_ = new QMdiArea(this);
    mdi_->setObjectName(QStringLiteral("mdiArea"));
    mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdi_);
    connect(mdi_, &QMdiArea::subWindowActivated, this, &mavazeru::subWindowActivated);
    // The free surface's menu comes from contextMenuEvent: the area passes the viewport's
    // right click on to this window.

    // The full-screen button beside the menu bar; it never takes the focus.
    fullScreen_ = new QToolButton(this);
    fullScreen_->setObjectName(QStringLiteral("fullscreen"));
    fullScreen_->setCheckable(true);
    fullScreen_->setAutoRaise(true);
    fullScreen_->setFocusPolicy(Qt::NoFocus);
    fullScreen_->setToolTip(QStringLiteral("На повний екран (F11)"));
    fullScreen_->setIcon(iconFrom(QStringLiteral("pictures\\fullscreen.bmp"), context_.dirstart));
    connect(fullScreen_, &QToolButton::clicked, this, [this] { toggleFullScreen(); });
    menuBar()->setCornerWidget(fullScreen_, Qt::TopRightCorner);

    // The update button stays hidden until the update test offers an update.
    updcmd_ = new QToolButton(this);
    updcmd_->setObjectName(QStringLiteral("updcmd"));
    updcmd_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    updcmd_->hide();
    connect(updcmd_, &QToolButton::clicked, this, [this] {
        if (launchProgramUpdate_) launchProgramUpdate_();
    });

    auto* open = new QShortcut(QKeySequence(QStringLiteral("Ctrl+O")), this);
    connect(open, &QShortcut::activated, this, [this] { openconf(); });
    auto* full = new QShortcut(QKeySequence(Qt::Key_F11), this);
    connect(full, &QShortcut::activated, this, [this] { toggleFullScreen(); });
}

mavazeru::~mavazeru() = default;

void mavazeru::start(bool show) {
    // Registered on the application object, where the other subsystems find it.
    if (qApp) qApp->setProperty("mavazeru", QVariant::fromValue<QObject*>(this));
    childForms_.clear();
    const ProgramIdentity id = programIdentity(context_.dirstart);
    context_.progversion = id.progversion;
    setWindowTitle(id.caption);
    if (!id.icon.isEmpty()) {
        // Every window of the program carries its icon, the child windows and dialogs too.
        const QIcon icon(id.icon);
        setWindowIcon(icon);
        QApplication::setWindowIcon(icon);
    }
    // The field cipher crypt1 is made by the documents model when that is linked in.
    if (show) showMaximized();
    checkForUpdate();
}

void mavazeru::setProgramUpdate(UpdateCheck check, std::function<void()> launch) {
    checkProgramUpdate_ = std::move(check);
    launchProgramUpdate_ = std::move(launch);
}

void mavazeru::checkForUpdate() {
    updcmd_->hide();
    if (!checkProgramUpdate_) return;
    // A second start while one test still waits: its answer is dropped with its runner.
    updateCheck_ = std::make_unique<platform::LongWork>();
    auto offer = std::make_shared<std::optional<ProgramUpdateOffer>>();
    updateCheck_->start([check = checkProgramUpdate_,
                         offer](platform::WorkContext& c) { *offer = check(c.cancelFlag()); },
                        [this, offer](bool) {
                            if (!*offer) return;
                            context_.pathupdater = (*offer)->pathupdater;
                            context_.updfile = (*offer)->updfile;
                            updcmd_->setText((*offer)->caption);
                            updcmd_->adjustSize();
                            // 11 pixels below the top, 200 pixels left of the right edge, kept
                            // inside the window.
                            updcmd_->move(qMax(0, qMin(width() - 200, width() - updcmd_->width())),
                                          11);
                            updcmd_->raise();
                            updcmd_->show();
                        });
}

QList<shortcut*> mavazeru::shortcutList() const {
    // Kept apart from the children, whose order changes as windows are raised and lowered.
    QList<shortcut*> out;
    for (const QPointer<shortcut>& sc : shortcuts_)
        if (sc) out << sc.data();
    return out;
}

shortcut* mavazeru::addShortcut(const ShortcutRow& row) {
    auto* sc = new shortcut(row.id, context_.dirstart, mdi_->viewport());
    shortcuts_.append(sc);
    sc->setDbid(row.dbid);
    sc->setCaption(row.caption);
    sc->move(row.left, row.top);
    // Below the child windows: the shortcuts lie on the free surface.
    sc->lower();
    sc->show();
    connect(sc, &shortcut::clicked, this, [this](shortcut* s) {
        if (s->dbid().isEmpty()) {
            tell(QStringLiteral("Не вказано базу даних"), platform::mb::Ok, QString());
            return;
        }
        checkpath(s->dbid(), s->mainref());
    });
    connect(sc, &shortcut::openRequested, this,
            [this](shortcut* s, const QString& mainTable) { checkpath(s->dbid(), mainTable); });
    connect(sc, &shortcut::editRequested, this, [this](shortcut* s) { editaction(s); });
    connect(sc, &shortcut::propertiesRequested, this, [this](shortcut* s) { changeproperties(s); });
    connect(sc, &shortcut::removeRequested, this, [](shortcut* s) { s->deleteLater(); });
    return sc;
}

void mavazeru::createshortcut() {
    if (!shortcutStore_) return;
    ShortcutStart start;
    if (!shortcuts::run(&start, *shortcutStore_, openDialog_, context_.dirstart, this)) return;
    shortcut* sc = addShortcut(
        {QStringLiteral("SC") + platform::uniqueName(), start.DbId, start.Caption, 10, 10});
    sc->setFocus();
}

void mavazeru::changeproperties(shortcut* sc) {
    if (!shortcutStore_ || !sc) return;
    ShortcutStart start{sc->dbid(), sc->caption()};
    if (!shortcuts::run(&start, *shortcutStore_, openDialog_, context_.dirstart, this)) return;
    sc->setDbid(start.DbId);
    sc->setCaption(start.Caption);
}

void mavazeru::checkpath(const QString& catalogueId, const QString& mainTable) {
    kernel::OpenConfServices s;
    s.context = &context_;
    s.messages = context_.messages;
    s.administration = &administration_;
    s.opener = browserOpener_;
    s.browserOpen = [this] { return browserOpen(); };
    // The browser asks for OpenDoc itself.
    kernel::openCatalogueDatabase(s, catalogueId, mainTable, false);
}

void mavazeru::editaction(shortcut* sc) {
    if (!sc || !shortcutStore_) return;
    const auto db = shortcutStore_->lookup(sc->dbid());
    if (!db) {
        if (context_.messages)
            context_.messages->ask(
                QStringLiteral("За вказаним шляхом немає бази. Налаштуйте шлях до бази!!!"),
                platform::mb::Ok + platform::mb::IconInformation, QStringLiteral("Повідомлення."),
                15000);
        return;
    }
    const QString folder =
        kernel::catalogueDatabaseFolder(context_.dirstart, sc->dbid()).value_or(QString());
    const auto info = platform::resolveExisting(QStringLiteral("info.dbf"), folder);
    if (folder.isEmpty() || !info) {
        tell(QStringLiteral(
                 "Неможливо відкрити базу! За вказаним шляхом база відсутня, або недоступна."),
             platform::mb::Ok + platform::mb::IconInformation, QStringLiteral("Повідомлення"));
        return;
    }
    QString infoId;
    if (auto t = xbase::Table::open(*info, xbase::OpenMode::Shared)) {
        xbase::Reader r(**t);
        if (r.next())
            if (auto v = r.value(QStringLiteral("id"))) infoId = v->asText().trimmed();
    }
    if (!isOwnDatabase(infoId)) {
        if (context_.messages)
            context_.messages->ask(QStringLiteral("Ви не можете вносити зміни в цю Базу Данних"),
                                   platform::mb::Ok + platform::mb::IconInformation,
                                   QStringLiteral("Повідомлення"), 10000);
        return;
    }
    // Editing a database needs the same right as the browser's record commands.
    if (context_.gmultiuser && !administration_.verefy_user(QStringLiteral("BDedit"), sc->dbid()))
        return;
    const QString editor =
        platform::resolvePath(QStringLiteral("Project\\vessarv.exe"), context_.dirstart);
    const QString edb = QDir(folder).filePath(QStringLiteral("edb.dbc"));
    const QStringList args = editorArguments(edb, getkeyboardln());
    if (runEditor_) {
        runEditor_(editor, args);
        return;
    }
    (void)platform::executeWithEventLoop(editor, args);
}

void mavazeru::loadshortcuts() {
    if (!shortcutStore_) return;
    auto rows = shortcutStore_->read();
    if (!rows || !*rows) return;
    for (const ShortcutRow& row : **rows) {
        shortcut* sc = addShortcut(row);
        sc->label()->setToolTip(row.caption);
        if (auto db = shortcutStore_->lookup(row.dbid))
            sc->icon()->setToolTip(shortcutTooltip(*db));
    }
}

void mavazeru::saveshortcuts() {
    if (!shortcutStore_) return;
    QList<ShortcutRow> rows;
    for (shortcut* sc : shortcutList())
        rows.append({sc->objectName(), sc->dbid(), sc->caption(), sc->x(), sc->y()});
    if (platform::Status s = shortcutStore_->write(rows); !s && context_.messages)
        context_.messages->tell(s.message(), platform::mb::Ok + platform::mb::IconError);
}

void mavazeru::contextMenuEvent(QContextMenuEvent* e) {
    QWidget* surface = mdi_->viewport();
    if (e->reason() == QContextMenuEvent::Mouse) {
        const QPoint at = surface->mapFromGlobal(e->globalPos());
        if (!surface->rect().contains(at)) return QMainWindow::contextMenuEvent(e);
        // Only the free surface: not over a child window or a shortcut.
        for (QWidget* w = surface->childAt(at); w; w = w->parentWidget())
            if (qobject_cast<QMdiSubWindow*>(w) || qobject_cast<shortcut*>(w)) return;
        e->accept();
        surfaceMenu(at);
        return;
    }
    if (keyboardSurfaceMenu())
        e->accept();
    else
        QMainWindow::contextMenuEvent(e);
}

void mavazeru::keyPressEvent(QKeyEvent* e) {
    // Shift+F10 and the menu key, which not every platform turns into a context menu.
    const bool menuKey = e->key() == Qt::Key_Menu ||
                         (e->key() == Qt::Key_F10 && e->modifiers() == Qt::ShiftModifier);
    if (menuKey && keyboardSurfaceMenu()) return;
    QMainWindow::keyPressEvent(e);
}

bool mavazeru::keyboardSurfaceMenu() {
    // Only with the focus on no child window and no shortcut: a child that wants the key
    // takes it before it comes here.
    for (QWidget* f = QApplication::focusWidget(); f; f = f->parentWidget())
        if (qobject_cast<QMdiSubWindow*>(f) || qobject_cast<shortcut*>(f)) return false;
    surfaceMenu(QPoint(20, 20));
    return true;
}

void mavazeru::surfaceMenu(const QPoint& at) {
    QMenu menu(this);
    QAction* create = menu.addAction(QStringLiteral("Створити ярлик"));
    QFont bold = menu.font();
    bold.setBold(true);
    create->setFont(bold);
    if (menu.exec(mdi_->viewport()->mapToGlobal(at)) == create) createshortcut();
}

void mavazeru::setWindowOpener(const QString& name, std::function<Status()> open) {
    openers_[name] = std::move(open);
}

Status mavazeru::openWindow(const QString& name) {
    auto it = openers_.constFind(name);
    if (it == openers_.constEnd())
        return Status::fail(QStringLiteral("Немає вікна ") + name + u'.');
    return (*it)();
}

void mavazeru::tell(const QString& text, int type, const QString& title) {
    if (context_.messages) context_.messages->tell(text, type, title);
}

bool mavazeru::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) activated();
    return QMainWindow::event(e);
}

void mavazeru::activated() {
    if (!built_) firstActivation();
    // The window system activates the frame; inside it the current child stays the active one.
    CommandWindow* child = activeChild();
    setActivewindow(child ? child : this);
}

CommandWindow* mavazeru::activeChild() {
    QMdiSubWindow* sub = mdi_ ? mdi_->currentSubWindow() : nullptr;
    return commandWindowOf(sub);
}

QMdiSubWindow* mavazeru::addChildWindow(QWidget* child, bool maximised) {
    const QSize wanted = child->size();
    auto* sub = new QMdiSubWindow;
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWidget(child);
    sub->setWindowTitle(child->windowTitle());
    sub->setWindowIcon(child->windowIcon().isNull() ? windowIcon() : child->windowIcon());
    connect(child, &QWidget::windowTitleChanged, sub, &QWidget::setWindowTitle);
    // A child that closes itself takes its frame with it.
    child->installEventFilter(this);
    mdi_->addSubWindow(sub);
    if (maximised) {
        sub->showMaximized();
    } else {
        sub->adjustSize();
        sub->resize(sub->size().expandedTo(wanted));
        QRect r = sub->frameGeometry();
        r.moveCenter(mdi_->viewport()->rect().center());
        sub->move(r.topLeft());
        sub->show();
    }
    mdi_->setActiveSubWindow(sub);
    // Offscreen and while the frame is hidden no activation arrives: the child is the active
    // one from its opening on all the same.
    if (CommandWindow* w = commandWindowOf(sub)) setActivewindow(w);
    return sub;
}

bool mavazeru::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::Close)
        if (auto* child = qobject_cast<QWidget*>(o))
            if (auto* frame = qobject_cast<QMdiSubWindow*>(child->parentWidget()))
                // Looked at once the close is over: a child that refused it stays.
                QTimer::singleShot(0, frame, [frame, child = QPointer<QWidget>(child)] {
                    if (!child || child->isHidden()) frame->close();
                });
    return QMainWindow::eventFilter(o, e);
}

CommandWindow* mavazeru::commandWindowOf(QMdiSubWindow* sub) {
    if (!sub || !sub->widget()) return nullptr;
    if (auto* w = dynamic_cast<CommandWindow*>(sub->widget())) return w;
    auto* plain = dynamic_cast<PlainChild*>(childCommands_.get());
    if (!plain || plain->frame() != sub) {
        // Replaced only when no command can still be running on it.
        if (childCommands_ && activewindow_ == childCommands_.get()) activewindow_ = nullptr;
        childCommands_ = std::make_unique<PlainChild>(sub, [this]() -> CommandWindow* {
            CommandWindow* b = browser_ ? browser_() : nullptr;
            return b ? b : this;
        });
    }
    return childCommands_.get();
}

void mavazeru::subWindowActivated(QMdiSubWindow* sub) {
    if (sub) {
        if (CommandWindow* w = commandWindowOf(sub)) setActivewindow(w);
        return;
    }
    // The last child closed: the main window is the active one again. Otherwise the frame
    // lost the activation; the enabling stays as it was.
    bool anyChild = false;
    for (QMdiSubWindow* s : mdi_->subWindowList())
        anyChild = anyChild || (s->widget() && !s->isHidden());
    if (!anyChild)
        setActivewindow(this);
    else if (activewindow_ && activewindow_ != this)
        setActivewindow(nullptr);
}

void mavazeru::firstActivation() {
    if (built_) return;
    built_ = true;
    setUpdatesEnabled(false);
    settings_ = std::make_unique<USerHandler>();
    toolbars_.clear();
    commands_ = createCommandObject(QStringLiteral("commands"), commandEnv());
    loadtoolbars(QStringLiteral("data\\toolbar"));
    addToolBarBreak(Qt::TopToolBarArea);
    loadtoolbars(QStringLiteral("data\\External"));
    loadmenus();
    loadsettings();
    loadshortcuts();
    setUpdatesEnabled(true);
    update();
}

CommandEnv mavazeru::commandEnv() {
    CommandEnv env;
    env.context = &context_;
    env.administration = &administration_;
    env.mainWindow = this;
    env.activeWindow = [this] { return activewindow_; };
    env.browser = [this]() -> CommandWindow* { return browser_ ? browser_() : nullptr; };
    env.mainToolbarMethods = [this] { return methodsObject(QStringLiteral("oToolBar")); };
    env.openWindow = [this](const QString& name) { return openWindow(name); };
    env.openAddress = [this](const QString& url) {
        if (openAddress_) {
            openAddress_(url);
            return;
        }
        platform::DesktopLauncher launcher;
        if (!launcher.openWithDesktop(url))
            tell(QStringLiteral("Не вдалося відкрити ") + url,
                 platform::mb::Ok + platform::mb::IconError, QStringLiteral("Помилка"));
    };
    return env;
}

bool mavazeru::browserOpen() const {
    CommandWindow* b = browser_ ? browser_() : nullptr;
    return b && b->hasLeftPanel();
}

void mavazeru::setActivewindow(CommandWindow* window) {
    activewindow_ = window;
    if (window) {
        const QString tag = window->windowTag();
        locktbbuttons(tag);
        if (menu_) lockmenuitem(*menu_, tag);
        window->afterActivation();
    }
}

QToolBar* mavazeru::toolbar(const QString& id) const {
    for (QToolBar* t : toolbars_)
        if (platform::equalsNoCase(t->objectName(), id)) return t;
    return nullptr;
}

CommandObject* mavazeru::methodsObject(const QString& toolbarId) const {
    for (const auto& [id, object] : methodsObjects_)
        if (platform::equalsNoCase(id, toolbarId)) return object.get();
    return nullptr;
}

void mavazeru::loadtoolbars(const QString& cToolBarFile) {
    const auto file =
        platform::resolveExisting(cToolBarFile + QStringLiteral(".dbf"), context_.dirstart);
    if (!file) return;  // installed data; a missing table adds no toolbar
    auto bars = readToolbarTable(*file);
    if (!bars) {
        tell(bars.message(), platform::mb::Ok + platform::mb::IconError, QStringLiteral("Помилка"));
        return;
    }
    for (const ToolbarDef& def : *bars) {
        auto* bar = new QToolBar(def.caption, this);
        bar->setObjectName(def.id);
        bar->setIconSize(QSize(32, 32));
        bar->setFloatable(false);
        // A double click must not undock it, and the user cannot close it.
        bar->toggleViewAction()->setEnabled(false);
        methodsObjects_[def.id] = createCommandObject(def.methodsClass, commandEnv());
        toolbars_.append(bar);
        addToolBar(Qt::TopToolBarArea, bar);

        // The hidden template button whose size every button takes.
        auto* templ = new QToolButton(bar);
        templ->setObjectName(QStringLiteral("Command1"));
        templ->setFixedSize(kButtonSize, kButtonSize);
        bar->addWidget(templ)->setVisible(false);

        int separators = 0;
        for (const ToolbarItem& item : def.items) {
            if (item.separator) {
                QAction* sep = bar->addSeparator();
                sep->setObjectName(QStringLiteral("Separator") + QString::number(++separators));
                continue;
            }
            auto* b = new QToolButton(bar);
            b->setObjectName(item.id);
            b->setFixedSize(templ->size());
            b->setIconSize(QSize(32, 32));
            b->setAutoRaise(true);
            b->setProperty("MethodName", item.method);
            b->setProperty("ShowIn", item.showIn);
            if (!item.picture.isEmpty()) b->setIcon(iconFrom(item.picture, context_.dirstart));
            if (!item.tooltip.isEmpty()) b->setToolTip(item.tooltip);
            if (!item.method.isEmpty())
                connect(b, &QToolButton::clicked, this, [this, b] { processtoolbar(b); });
            bar->addWidget(b);
        }
        bar->setMovable(true);
    }
}

void mavazeru::locktbbuttons(const QString& cWindowName) {
    for (QToolBar* bar : toolbars_) {
        for (QToolButton* b : bar->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
            const QVariant showIn = b->property("ShowIn");
            if (!showIn.isValid()) continue;
            b->setEnabled(showInAllows(cWindowName, showIn.toString()));
        }
    }
}

void mavazeru::processtoolbar(QToolButton* button) {
    if (!button) return;
    const QString method = button->property("MethodName").toString();
    auto* bar = qobject_cast<QToolBar*>(button->parentWidget());
    CommandObject* object = bar ? methodsObject(bar->objectName()) : nullptr;
    if (method.isEmpty() || !object || !object->hasMethod(method)) return;
    const Status s = object->call(method);
    if (!s)
        tell(s.message(), platform::mb::Ok + platform::mb::IconError, QStringLiteral("Помилка"));
}

void mavazeru::loadmenus() {
    platform::ScriptedMessages silent;
    platform::Messages& m = context_.messages ? *context_.messages : silent;
    menu_ = loadMenu(QStringLiteral("data\\mainmenu"), context_.dirstart, m);
    menuBar()->clear();
    actions_.clear();
    if (!menu_) return;
    menu_->menulevelnum = 0;
    for (auto& pad : menu_->members) defineMenu(*pad, nullptr);
}

void mavazeru::defineMenu(MenuItem& item, QMenu* into) {
    if (!item.visible) return;  // hidden bars have no expander in the fixed menu
    QAction* action = nullptr;
    if (item.menulevelnum == 1 || !item.members.empty()) {
        QMenu* popup =
            into ? into->addMenu(item.displayCaption()) : menuBar()->addMenu(item.displayCaption());
        popup->setObjectName(item.id);
        action = popup->menuAction();
        for (auto& m : item.members) defineMenu(*m, popup);
    } else if (item.isSeparator()) {
        action = into->addSeparator();
    } else {
        action = into->addAction(item.displayCaption());
        const QString picture = item.picturePath();
        if (!picture.isEmpty()) action->setIcon(iconFrom(picture, context_.dirstart));
        if (item.checkbox) {
            action->setCheckable(true);
            action->setChecked(item.checked);
        }
        MenuItem* it = &item;
        connect(action, &QAction::triggered, this, [this, it] { itemClick(it); });
    }
    action->setObjectName(item.id);
    action->setEnabled(item.enabled);
    actions_[item.id] = action;
}

void mavazeru::itemClick(MenuItem* item) {
    if (item->checkbox) {
        item->checked = !item->checked;
        if (QAction* a = actions_.value(item->id)) a->setChecked(item->checked);
    }
    MenuCommandEnv env;
    env.commands = commandEnv();
    env.container = commands_.get();
    env.toggleToolbar = [this](const QString& id) { return toggleToolbar(id); };
    env.about = [this] {
        if (openers_.contains(QStringLiteral("about"))) return openers_[QStringLiteral("about")]();
        about();
        return Status::ok();
    };
    const Status s = runMenuCommand(item->command, env);
    if (!s) tell(wrongCommandText(s), platform::mb::Ok + platform::mb::IconError, QString());
}

void mavazeru::lockmenuitem(MenuItem& item, const QString& cWindowName) {
    shell::lockmenuitem(item, cWindowName);
    applyMenuEnabling(item);
}

void mavazeru::applyMenuEnabling(MenuItem& item) {
    // The root is the menu bar itself, which stays usable.
    if (item.menulevelnum >= 1)
        if (QAction* a = actions_.value(item.id)) a->setEnabled(item.enabled);
    for (auto& m : item.members) applyMenuEnabling(*m);
}

Status mavazeru::toggleToolbar(const QString& id) {
    QToolBar* bar = toolbar(id);
    if (!bar) return Status::fail(QStringLiteral("Немає панелі ") + id + QStringLiteral("."));
    bar->setHidden(!bar->isHidden());
    return Status::ok();
}

void mavazeru::loadsettings() {
    const Status s = settingsRows_.load(context_.drdata + QStringLiteral("settings.dbf"));
    if (!s)
        tell(s.message(), platform::mb::Ok + platform::mb::IconError, QStringLiteral("Помилка"));
}

QString mavazeru::shortpath(const QString& path) const { return platform::ShortPath(path); }

Status mavazeru::callMethod(const QString& name) {
    return methods_.call(name, QStringLiteral("Головне вікно"));
}

void mavazeru::openconf() {
    kernel::OpenConfServices s;
    s.context = &context_;
    s.messages = context_.messages;
    s.administration = &administration_;
    s.dialog = openDialog_;
    s.opener = browserOpener_;
    s.browserOpen = [this] { return browserOpen(); };
    kernel::openconf(s);
}

void mavazeru::updatebd() {
    if (browserOpen()) {
        if (context_.messages)
            context_.messages->ask(QStringLiteral("Закрийте перегляд бази"),
                                   platform::mb::Ok + platform::mb::IconQuestion,
                                   QStringLiteral("Повідомлення..."), 15000);
        return;
    }
    const Status s = openWindow(QStringLiteral("updatewin"));
    if (!s)
        tell(s.message(), platform::mb::Ok + platform::mb::IconError, QStringLiteral("Помилка"));
}

void mavazeru::showpdfhelp() {
    platform::runfile(context_, platform::resolvePath(QStringLiteral("doc\\Vessar_Orvik.pdf"),
                                                      context_.dirstart));
}

QString mavazeru::getkeyboardln() { return kernel::keyboardLanguage(); }

void mavazeru::bottom_libusers() {
    SettingsRows rows;
    platform::ignoreResult(rows.load(context_.drdata + QStringLiteral("settings.dbf")),
                           "settings that do not read leave the library folder empty");
    QString folder = rows.firstValue(QStringLiteral("libpath"));
    if (!folder.isEmpty() && !folder.endsWith(u'\\') && !folder.endsWith(u'/')) folder += u'\\';
    folder = folder.isEmpty() ? QString() : platform::ShortPath(platform::resolvePath(folder));
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        tell(QStringLiteral("Вкажіть в настройках шлях до бази користувачів бібліотеки!"),
             platform::mb::Ok + platform::mb::IconInformation, QStringLiteral("Повідомлення"));
        return;
    }
    // The library folder goes with its trailing separator, as the browser's library command
    // hands it.
    if (!folder.endsWith(u'/')) folder += u'/';
    // The sibling programs lie in Project as executables without an extension.
    const QString program = platform::siblingProgram(context_.dirstart, QStringLiteral("bivora"));
    if (program.isEmpty()) return;
    if (!platform::runSibling(
            program, {QStringLiteral("*"), QStringLiteral("*"), getkeyboardln(), folder}, false))
        return;
    QToolBar* lib = toolbar(QStringLiteral("libbar"));
    if (!lib) return;
    QToolButton* cmdlib = lib->findChild<QToolButton*>(QStringLiteral("cmdlib"));
    QToolButton* cmduserlib = lib->findChild<QToolButton*>(QStringLiteral("cmduserlib"));
    const bool libWasEnabled = cmdlib && cmdlib->isEnabled();
    if (cmdlib) cmdlib->setEnabled(false);
    if (cmduserlib) cmduserlib->setEnabled(false);
    // The module takes a while to come up; the buttons wait for it without blocking.
    QTimer::singleShot(10000, this,
                       [cmdlib = QPointer<QToolButton>(cmdlib),
                        cmduserlib = QPointer<QToolButton>(cmduserlib), libWasEnabled] {
                           if (cmduserlib) cmduserlib->setEnabled(true);
                           if (cmdlib && libWasEnabled) cmdlib->setEnabled(true);
                       });
}

void mavazeru::toggleFullScreen() {
    if (!isFullScreen()) {
        showFullScreen();
        fullScreen_->setChecked(true);
    } else {
        showMaximized();
        fullScreen_->setChecked(false);
    }
}

void mavazeru::about() {
    QDialog box(this);
    box.setWindowTitle(QStringLiteral("Про програму"));
    auto* layout = new QVBoxLayout(&box);
    auto* label = new QLabel(&box);
    label->setAlignment(Qt::AlignCenter);
    QString picture;
    if (const auto dir = platform::resolveExisting(QStringLiteral("pictures"), context_.dirstart)) {
        const QStringList files =
            QDir(*dir).entryList({QStringLiteral("about.*"), QStringLiteral("*.png"),
                                  QStringLiteral("*.jpg"), QStringLiteral("*.bmp")},
                                 QDir::Files, QDir::NoSort);
        for (const QString& f : files)
            if (f.compare(QLatin1String("fullscreen.bmp"), Qt::CaseInsensitive) != 0) {
                picture = QDir(*dir).filePath(f);
                break;
            }
    }
    QPixmap pm(picture);
    if (!pm.isNull())
        label->setPixmap(pm.scaled(480, 360, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    layout->addWidget(label);
    box.exec();
}

void mavazeru::closeEvent(QCloseEvent* e) {
    // The child windows close with the main window, each through its own closing.
    if (mdi_) mdi_->closeAllSubWindows();
    saveshortcuts();
    QMainWindow::closeEvent(e);
}

}  // namespace shell
