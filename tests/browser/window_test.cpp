// The browser window driven as a user drives it, from the main window, over a small database.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>

#include <QPushButton>
#include <QTabWidget>
#include "../../tools/mkdata/mkdata.h"
#include "../shell/fakes.h"
#include "browser/browseropener.h"
#include "browser/cwebbrowser.h"
#include "browser/docwin.h"
#include "browser/dovfilt.h"
#include "browser/favourites.h"
#include "browser/infogrid.h"
#include "browser/layoutmemory.h"
#include "browser/resultmodel.h"
#include "catalogue/dbprop.h"
#include "editor/browserediting.h"
#include "kernel/administration.h"
#include "platform/clock.h"
#include "platform/gui/htmlview.h"
#include "platform/messages.h"
#include "platform/runcontext.h"
#include "shell/guimessages.h"
#include "shell/mavazeru.h"
#include "shell/menutable.h"
#include "shell/objmenu.h"
#include "shell/showin.h"
#include "testdb.h"
#include "testout.h"
#include "waitfor.h"
#include "xbase/database.h"
#include "xbase/table.h"

using namespace browsing;

namespace {

class Dialog : public kernel::OpenDialog {
  public:
    std::optional<QString> run() override { return QStringLiteral("7"); }
};

using testgui::settle;

// Waits until `gone` holds, delivering deferred deletions on the way: a window closed from the
// test's own level is deleted only when asked to be.
bool waitGone(const std::function<bool()>& gone) {
    return testgui::waitFor([&] {
        settle();
        return gone();
    });
}

void key(QWidget* w, int k, const QString& text = QString(), Qt::KeyboardModifiers m = {}) {
    QKeyEvent press(QEvent::KeyPress, k, m, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, k, m, text);
    QApplication::sendEvent(w, &release);
}

void clickAt(QWidget* w, QPoint at) {
    const QPointF p(at);
    QMouseEvent press(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

void clickNode(QTreeWidget* tree, QTreeWidgetItem* item) {
    tree->scrollToItem(item);
    clickAt(tree->viewport(), tree->visualItemRect(item).center());
}

QTreeWidgetItem* childByText(QTreeWidgetItem* parent, const QString& prefix) {
    for (int i = 0; i < parent->childCount(); ++i)
        if (parent->child(i)->text(0).startsWith(prefix)) return parent->child(i);
    return nullptr;
}

// With VESSAR_TEST_OUT set, the window as it stands goes into that folder; with a menu
// given, that menu pad is open over it. On a real X server the whole screen is taken, with
// the window manager's frame and the open menu as they are shown.
void saveScreenshot(QWidget* w, const QString& name, QMenu* open = nullptr) {
    const QString dir = testout::folder();
    if (dir.isEmpty()) return;
    if (!w->isWindow() || !w->isVisible()) w->resize(1200, 760);
    if (open) {
        auto* bar = w->findChild<QMenuBar*>();
        if (bar) bar->setActiveAction(open->menuAction());
    }
    testgui::waitPainted<platform::HtmlView>(w);
    QPixmap shot;
    if (QGuiApplication::platformName() == QLatin1String("xcb") && w->screen()) {
        shot = w->screen()->grabWindow(0);
    } else {
        shot = w->grab();
        if (open && open->isVisible()) {
            QPainter p(&shot);
            p.drawPixmap(open->pos() - w->mapToGlobal(QPoint(0, 0)), open->grab());
        }
    }
    shot.save(dir + u'/' + name);
    if (open) open->hide();
}

struct Rig {
    QTemporaryDir tmp;
    browsertest::Built built;
    platform::RunContext context;
    platform::ScriptedMessages messages;
    kernel::GrantAllAdministration admin;
    Dialog dialog;
    editor::BrowserEditing editing{&messages};
    std::unique_ptr<shell::mavazeru> main;
    std::unique_ptr<BrowserOpener> opener;
    QStringList addresses;
    QStringList windows;  // the windows of other subsystems asked for, by name

    explicit Rig(bool multiuser = false) {
        const QString prog = tmp.path() + QStringLiteral("/prog");
        QDir().mkpath(prog);
        EXPECT_TRUE(mkdata::layOut(QStringLiteral(VESSAR_SOURCE_DIR "/data/rows"), prog));
        EXPECT_TRUE(shell::createmenu(prog + QStringLiteral("/data"), multiuser));
        built = browsertest::buildDatabase(tmp.path());
        QDir().mkpath(prog + QStringLiteral("/htm"));
        for (const char* css : {"default.css", "print.css"})
            QFile::copy(QStringLiteral(VESSAR_SOURCE_DIR "/htm/") + QString::fromLatin1(css),
                        prog + QStringLiteral("/htm/") + QString::fromLatin1(css));
        context = *platform::RunContext::forProgramFolder(prog);
        context.messages = &messages;
        context.gmultiuser = multiuser;
        main = std::make_unique<shell::mavazeru>(context, admin);
        main->setAddressOpener([this](const QString& url) { addresses << url; });
        BrowserServices s;
        s.context = &context;
        s.messages = &messages;
        s.administration = &admin;
        s.factory = browsertest::simpleFactory(context.dirstart);
        s.editing = &editing;
        opener = std::make_unique<BrowserOpener>(s, true);
        opener->attach(*main);
        main->setOpenDialog(&dialog);
        for (const char* name :
             {"updatewin", "indexdb", "settings", "createarchive", "extractarchive", "baseprop",
              "frmprogress", "frmpermiss", "frmmonitor", "frmlog", "frmgroup"})
            main->setWindowOpener(QString::fromLatin1(name), [this, name] {
                windows << QString::fromLatin1(name);
                return platform::Status::ok();
            });
        main->start(false);
        main->activated();
    }
    ~Rig() {
        if (browser* b = opener->current()) closeBrowser(b);
        main.reset();
    }
    // Closes the browser and waits until it is gone.
    bool closeBrowser(browser* b) {
        b->close();
        return waitGone([this] { return opener->current() == nullptr; });
    }
    browser* open() {
        main->openconf();
        return opener->current();
    }
    QToolButton* nav(const char* name) { return main->findChild<QToolButton*>(name); }
};

}  // namespace

TEST(BrowserWindow, TreeGridMarksNavigationAndCard) {
    Rig rig;
    browser* b = rig.open();
    ASSERT_NE(b, nullptr) << (rig.messages.asked().isEmpty()
                                  ? std::string()
                                  : rig.messages.last().text.toStdString());
    EXPECT_EQ(b->windowTitle(), QStringLiteral("Нормативні документи"));
    EXPECT_EQ(rig.main->ChildForms().size(), 1);
    EXPECT_EQ(rig.context.kodbd, QStringLiteral("NORM"));
    EXPECT_EQ(b->CurrentPage, 1);

    QTreeWidgetItem* root = b->tree->topLevelItem(0);
    ASSERT_EQ(root->text(0), QStringLiteral("Класифікація"));
    clickNode(b->tree, root);
    ASSERT_EQ(root->childCount(), 2);
    EXPECT_EQ(b->status1->text().left(18), QStringLiteral("Знайдено 0 записів"));
    clickNode(b->tree, root);
    EXPECT_EQ(root->childCount(), 2);  // filled once
    QTreeWidgetItem* c1 = childByText(root, QStringLiteral("1. "));
    ASSERT_NE(c1, nullptr);
    clickNode(b->tree, c1);
    EXPECT_EQ(c1->childCount(), 2);
    EXPECT_EQ(b->groupGrid->model()->totalRows(), 1);
    EXPECT_TRUE(b->status1->text().startsWith(QStringLiteral("Знайдено 1 запис за ")));
    // The page "Група" was shown already: the pane waits for the grid's next row change.

    b->showAllLevels();
    ASSERT_EQ(b->groupGrid->model()->totalRows(), 4);
    QTableView* grid = b->groupGrid->grid();
    b->groupGrid->setCurrentRow(1);
    b->groupGrid->setCurrentRow(0);
    EXPECT_FALSE(rig.nav("cmdtop")->isEnabled());
    EXPECT_TRUE(rig.nav("cmdnext")->isEnabled());

    // Marks: Space on two rows, then the header marks all, then clears.
    key(grid, Qt::Key_Space, " ");
    b->groupGrid->setCurrentRow(2);
    key(grid, Qt::Key_Space, " ");
    EXPECT_EQ(b->status2->text(), QStringLiteral("Виділено: 2"));
    EXPECT_EQ(b->groupGrid->model()->data(b->groupGrid->model()->index(2, 0), Qt::CheckStateRole),
              Qt::Checked);
    b->groupGrid->headerClick();
    EXPECT_EQ(b->status2->text(), QStringLiteral("Виділено: 4"));
    b->groupGrid->headerClick();
    EXPECT_EQ(b->status2->text(), QStringLiteral("Виділено: 0"));

    // Navigation buttons move the row and the card follows.
    rig.nav("cmdtop")->click();
    EXPECT_EQ(b->groupGrid->currentRow(), 0);
    const QString first = b->groupGrid->currentrecid();
    rig.nav("cmdnext")->click();
    EXPECT_EQ(b->groupGrid->currentRow(), 1);
    EXPECT_NE(b->groupGrid->currentrecid(), first);
    rig.nav("cmdend")->click();
    EXPECT_EQ(b->groupGrid->currentRow(), 3);
    EXPECT_FALSE(rig.nav("cmdnext")->isEnabled());
    EXPECT_TRUE(rig.nav("cmdprev")->isEnabled());
    EXPECT_TRUE(b->olecontrol1->pageHtml().contains(QStringLiteral("ДСТУ 1002:2003")));
    saveScreenshot(b, QStringLiteral("tree.png"));
    // The status bar's count follows the active page: the index lists all seven documents,
    // in either order, and the tree's page shows its group again.
    EXPECT_TRUE(b->showLeftPage(2));
    EXPECT_EQ(b->status1->text(), QStringLiteral("Знайдено 7 записів"));
    b->setIndexOrder(2);
    EXPECT_EQ(b->status1->text(), QStringLiteral("Знайдено 7 записів"));
    b->setIndexOrder(1);
    saveScreenshot(b, QStringLiteral("index.png"));
    EXPECT_TRUE(b->showLeftPage(1));
    EXPECT_EQ(b->status1->text(), QStringLiteral("Знайдено 4 записи"));

    // Print with nothing marked asks for the current row; a database without a display
    // schema has no print fields.
    rig.messages.queueAnswer(platform::answer::Yes);
    b->printselection();
    ASSERT_GE(rig.messages.asked().size(), 2);
    EXPECT_EQ(rig.messages.asked()[rig.messages.asked().size() - 2].text,
              QStringLiteral("Друкувати ДСТУ 1002:2003"));
    EXPECT_EQ(rig.messages.last().text,
              QStringLiteral("Невдається завантажити налаштування друку."));
}

TEST(BrowserWindow, IndexPageSeekAndPause) {
    platform::ManualClock clock;
    platform::Clock::setCurrent(&clock);
    Rig rig;
    browser* b = rig.open();
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->showLeftPage(2));
    EXPECT_FALSE(b->TopPanel->isVisible() && b->isVisible());
    const QString before = b->olecontrol1->pageHtml();
    b->indexText->selectAll();
    for (QChar c : QStringLiteral("дсту 1001")) key(b->indexText, Qt::Key_A, QString(c));
    ASSERT_EQ(b->indexText->text(), QStringLiteral("дсту 1001"))
        << b->indexText->isEnabled() << b->indexText->isVisible() << b->indexText->isReadOnly();
    EXPECT_EQ(b->indexList->currentIndex().data().toString(), QStringLiteral("ДСТУ 1001:2002"));
    EXPECT_EQ(b->olecontrol1->pageHtml(), before);  // the lookup only moves the list
    key(b->indexText, Qt::Key_Return);
    EXPECT_TRUE(b->olecontrol1->pageHtml().contains(QStringLiteral("Словник термінів")));

    // Keys in the list hold the card back until 300 ms after the last one.
    b->indexList->setFocus();
    key(b->indexList, Qt::Key_Down);
    key(b->indexList, Qt::Key_Down);
    const QString shown = b->indexList->currentIndex().data().toString();
    EXPECT_EQ(b->indexText->text(), shown);  // the box follows every step
    EXPECT_TRUE(b->olecontrol1->pageHtml().contains(QStringLiteral("Словник термінів")));
    clock.advanceMs(299);
    EXPECT_FALSE(b->keyPause().expired());  // what the pause's timer asks at each tick
    settle();
    EXPECT_TRUE(b->olecontrol1->pageHtml().contains(QStringLiteral("Словник термінів")));
    clock.advanceMs(1);
    EXPECT_TRUE(testgui::waitFor([&] { return b->olecontrol1->pageHtml().contains(shown); }));
    platform::Clock::setCurrent(nullptr);

    // Switching to names starts at the first entry; back to designations keeps the entry.
    b->setIndexOrder(2);
    EXPECT_EQ(b->indexList->currentIndex().row(), 0);
    EXPECT_TRUE(b->indexText->text().isEmpty());
    b->setIndexOrder(1);
    EXPECT_EQ(b->indexList->currentIndex().data().toString(), shown);
}

TEST(BrowserWindow, CardWindowFromALinkAndClosing) {
    Rig rig;
    browser* b = rig.open();
    ASSERT_NE(b, nullptr);
    clickNode(b->tree, b->tree->topLevelItem(0));
    clickNode(b->tree, childByText(b->tree->topLevelItem(0), QStringLiteral("2. ")));
    ASSERT_EQ(b->groupGrid->model()->totalRows(), 1);
    QTableView* grid = b->groupGrid->grid();
    clickAt(grid->viewport(), grid->visualRect(grid->model()->index(0, 1)).center());
    ASSERT_TRUE(b->olecontrol1->pageHtml().contains(QStringLiteral("ДСТУ Б В.2.7-1")));
    ASSERT_TRUE(b->olecontrol1->waitUntilReady());
    auto clicked =
        b->olecontrol1->runScriptSync(QStringLiteral("document.querySelector('a').click(); 1"));
    ASSERT_TRUE(clicked);
    docwin* card = nullptr;
    ASSERT_TRUE(testgui::waitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<docwin*>(w); d && d->isVisible()) card = d;
        return card != nullptr;
    }));
    EXPECT_EQ(card->windowTitle(), QStringLiteral("Опис документу"));
    EXPECT_TRUE(card->cHtml.contains(QStringLiteral("ДСТУ Б В.2.7-1")));
    ASSERT_TRUE(card->view()->waitUntilReady());
    auto text = card->view()->runScriptSync(QStringLiteral("document.body.innerText"));
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->toString().contains(QStringLiteral("Будівельні матеріали")));

    // A second opening is refused while the browser is there; after closing it opens again.
    rig.main->openconf();
    EXPECT_EQ(rig.messages.last().text,
              QStringLiteral("Неможливо відкрити базу! Інша база вже є відкрита."));
    EXPECT_TRUE(rig.closeBrowser(b));
    EXPECT_TRUE(rig.main->ChildForms().isEmpty());
    // Links of the card now say the database is closed.
    EXPECT_TRUE(
        card->view()->runScriptSync(QStringLiteral("document.querySelector('a').click(); 1")));
    EXPECT_TRUE(testgui::waitFor([&] {
        return rig.messages.last().text.startsWith(QStringLiteral("Базу даних, на основі якої"));
    })) << rig.messages.last().text.toStdString();
    card->close();
    EXPECT_NE(rig.open(), nullptr);
}

namespace {

// Every leaf row of the menu tree, in menu order.
void leaves(shell::MenuItem& item, std::vector<shell::MenuItem*>& out) {
    for (auto& m : item.members) {
        if (m->members.empty() && m->menulevelnum > 1)
            out.push_back(m.get());
        else
            leaves(*m, out);
    }
}

// The modal dialogs that some commands open (print, page set-up, about) are closed as soon
// as they show.
struct ModalCloser {
    QTimer timer;
    ModalCloser() {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [] {
            if (QWidget* m = QApplication::activeModalWidget()) m->close();
        });
        timer.start();
    }
};

// What went wrong in the messages told since `from`: a failed dispatch, a missing method or
// a panel the window is said not to have.
QStringList dispatchFailures(const platform::ScriptedMessages& m, qsizetype from) {
    QStringList out;
    for (qsizetype i = from; i < m.asked().size(); ++i) {
        const QString& t = m.asked()[i].text;
        // Adding while the favourites page is shown is refused with a stop box by design.
        if (t == QStringLiteral("Даний запис вже є в списку вибраного.")) continue;
        // So is the recomputation of flags on a database whose code has no flag program.
        if (t == QStringLiteral("Відсутня програма оновлення прапорців для даної бази!")) continue;
        // So is the reports command over a database whose code has no report wizard.
        if (t == QStringLiteral("Відсутня форма звітів для даної бази.")) continue;
        if (t.contains(QStringLiteral("Wrong command in menu")) ||
            t.contains(QStringLiteral("не має методу")) ||
            t.contains(QStringLiteral("не має лівої панелі")) ||
            t.contains(QStringLiteral("Немає активного вікна")) ||
            platform::mb::iconOf(m.asked()[i].type) ==
                platform::mb::iconOf(platform::mb::IconError))
            out << t;
    }
    return out;
}

QString toldSince(const platform::ScriptedMessages& m, qsizetype from) {
    QStringList out;
    for (qsizetype i = from; i < m.asked().size(); ++i) out << m.asked()[i].text;
    return out.join(QStringLiteral(" | "));
}

// Opens the browser in a shown main window and gives the frame the activation, as a click on
// its menu or toolbar does under a window manager.
browser* openInShownMain(Rig& rig) {
    rig.main->resize(1280, 900);
    rig.main->show();
    browser* b = rig.open();
    if (!b) return nullptr;
    testgui::waitFor([b] { return b->isVisible(); });
    settle();
    rig.main->activated();
    return b;
}

}  // namespace

TEST(BrowserWindow, LivesInsideTheMainWindowAndStaysTheActiveOne) {
    Rig rig;
    browser* b = openInShownMain(rig);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->window(), rig.main.get());
    QMdiSubWindow* sub = rig.main->mdiArea()->currentSubWindow();
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->widget(), b);
    EXPECT_TRUE(sub->isMaximized());
    EXPECT_EQ(sub->windowTitle(), QStringLiteral("Нормативні документи"));
    // The frame was activated: the browser is still the active window and its tag rules.
    EXPECT_EQ(rig.main->activewindow(), b);
    EXPECT_TRUE(rig.main->menuAction(QStringLiteral("С1"))->isEnabled());
    EXPECT_TRUE(rig.main->menuAction(QStringLiteral("D8"))->isEnabled());
    EXPECT_FALSE(rig.main->menuAction(QStringLiteral("A2"))->isEnabled());
    EXPECT_TRUE(rig.nav("cmdfavadd")->isEnabled());
    EXPECT_FALSE(rig.nav("cmdopen")->isEnabled());
    // Message boxes belong to the window that raised them, the browser inside the frame.
    shell::GuiMessages gui(rig.main.get());
    EXPECT_EQ(gui.raisingWindow(), b);
    saveScreenshot(rig.main.get(), QStringLiteral("main-with-browser.png"));
    // A menu of the frame acts on the browser: "Вибране" > "Переглянути..." shows its page.
    QMenu* favourites = rig.main->menuBar()->findChild<QMenu*>(QStringLiteral("С"));
    ASSERT_NE(favourites, nullptr);
    saveScreenshot(rig.main.get(), QStringLiteral("main-menu-favourites.png"), favourites);
    rig.main->menuAction(QStringLiteral("С2"))->trigger();
    EXPECT_EQ(b->CurrentPage, 4);
    saveScreenshot(rig.main.get(), QStringLiteral("main-after-favourites-page.png"));
    QMenu* service = rig.main->menuBar()->findChild<QMenu*>(QStringLiteral("D"));
    ASSERT_NE(service, nullptr);
    saveScreenshot(rig.main.get(), QStringLiteral("main-menu-service.png"), service);

    // "Бази Даних" > "Закрити" closes the browser, and the main window is active again.
    rig.main->menuAction(QStringLiteral("A4"))->trigger();
    EXPECT_TRUE(waitGone([&] { return rig.opener->current() == nullptr; }));
    EXPECT_TRUE(rig.main->isVisible());
    EXPECT_TRUE(rig.main->mdiArea()->subWindowList().isEmpty());
    // The browser's buttons beside the menu bar gave the place back to the full-screen one.
    EXPECT_EQ(rig.main->menuBar()->cornerWidget(Qt::TopRightCorner), rig.main->fullScreenButton());
    EXPECT_TRUE(rig.main->fullScreenButton()->isVisible());
    EXPECT_EQ(rig.main->activewindow(), rig.main.get());
    EXPECT_TRUE(rig.main->menuAction(QStringLiteral("A2"))->isEnabled());
    EXPECT_FALSE(rig.main->menuAction(QStringLiteral("С1"))->isEnabled());
    EXPECT_TRUE(dispatchFailures(rig.messages, 0).isEmpty())
        << dispatchFailures(rig.messages, 0).join(" | ").toStdString();
    EXPECT_NE(rig.open(), nullptr);  // and a database opens again
}

// Every menu row and every toolbar button of the installed tables, chosen while the browser
// is the active window: the rows meant for it are enabled, and each reaches a method of the
// browser or of the main window, or says that its window is not there yet.
class BrowserCommands : public ::testing::TestWithParam<bool> {};

TEST_P(BrowserCommands, EveryMenuRowAndButtonReachesItsTarget) {
    Rig rig(GetParam());
    browser* b = openInShownMain(rig);
    ASSERT_NE(b, nullptr);
    ModalCloser closer;
    QPointer<browser> alive(b);

    std::vector<shell::MenuItem*> rows;
    leaves(*rig.main->m1(), rows);
    ASSERT_GT(rows.size(), 20u);
    for (shell::MenuItem* row : rows) {
        if (row->isSeparator() || row->command.isEmpty()) continue;
        QAction* a = rig.main->menuAction(row->id);
        ASSERT_NE(a, nullptr) << row->id.toStdString();
        EXPECT_EQ(a->isEnabled(), shell::showInAllows(QStringLiteral("Browser"), row->showIn))
            << row->id.toStdString();
        // Closing the window or the program comes last.
        if (row->command.endsWith(QStringLiteral("Release"))) continue;
        if (!a->isEnabled()) continue;
        const qsizetype from = rig.messages.asked().size();
        a->trigger();
        settle();
        ASSERT_TRUE(alive) << row->id.toStdString();
        EXPECT_TRUE(dispatchFailures(rig.messages, from).isEmpty())
            << row->id.toStdString() << ": " << toldSince(rig.messages, from).toStdString();
        EXPECT_EQ(rig.main->activewindow(), b) << row->id.toStdString();
    }

    for (QToolBar* bar : rig.main->ToolBars())
        for (QToolButton* button : bar->findChildren<QToolButton*>()) {
            const QString method = button->property("MethodName").toString();
            if (method.isEmpty()) continue;
            const QString showIn = button->property("ShowIn").toString();
            const bool forBrowser = shell::showInAllows(QStringLiteral("Browser"), showIn);
            // The navigation buttons follow the rows; the rest follow the tag.
            if (bar->objectName() != QLatin1String("NavBar") ||
                button->objectName() == QLatin1String("cmddbprop")) {
                EXPECT_EQ(button->isEnabled(), forBrowser) << button->objectName().toStdString();
            }
            if (!forBrowser) continue;
            const qsizetype from = rig.messages.asked().size();
            rig.main->processtoolbar(button);
            settle();
            ASSERT_TRUE(alive) << button->objectName().toStdString();
            EXPECT_TRUE(dispatchFailures(rig.messages, from).isEmpty())
                << button->objectName().toStdString() << ": "
                << toldSince(rig.messages, from).toStdString();
        }

    // The commands the issue named, and what each said or did.
    struct Case {
        const char* what;  // a menu id or a button name
        bool menu;
        const char* said;  // "" when it only acts
        const char* title = "Повідомлення";
    };
    EXPECT_TRUE(b->showLeftPage(1));
    const Case cases[] = {
        {"С1", true, "Перелік порожній!", ""},  // nothing listed on the tree's page
        {"С3", true, ""},
        {"С4", true, ""},
        {"D4", true, "Виконати синхронізацію наявних файлів з текстами?", "Синхронізація"},
        {"cmdfavadd", false, "Даний запис вже є в списку вибраного.", "Увага"},  // on page 4
        {"cmdedit", false, "Ви не можете вносити зміни в цю Базу Данних"},       // not the own code
        {"cmdlib", false, ""},  // no current document on the empty tree page
    };
    for (const Case& c : cases) {
        const qsizetype from = rig.messages.asked().size();
        if (c.menu)
            rig.main->menuAction(QString::fromUtf8(c.what))->trigger();
        else
            rig.nav(c.what)->click();
        if (!*c.said) continue;  // the file pick is cancelled
        ASSERT_GT(rig.messages.asked().size(), from) << c.what;
        EXPECT_EQ(rig.messages.last().text, QString::fromUtf8(c.said)) << c.what;
        EXPECT_EQ(rig.messages.last().title, QString::fromUtf8(c.title)) << c.what;
    }
    // The field selection button opens its dialog; cancelled, page 1 comes back.
    int dialogs = 0;
    b->onSelectionDialog = [&dialogs](dov_filt& d) {
        ++dialogs;
        d.c2->click();
    };
    rig.nav("cmdselection")->click();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(b->LeftPanel->currentIndex(), 0);
    b->onSelectionDialog = nullptr;
    b->notset = false;
    rig.main->menuAction(QStringLiteral("D8"))->trigger();  // the default layout
    EXPECT_TRUE(b->notset);
    EXPECT_TRUE(b->showLeftPage(1));
    rig.main->menuAction(QStringLiteral("С2"))->trigger();  // the favourites page
    EXPECT_EQ(b->CurrentPage, 4);

    rig.main->menuAction(QStringLiteral("A4"))->trigger();
    EXPECT_TRUE(waitGone([&] { return !alive; }));
    EXPECT_TRUE(rig.main->isVisible());
    EXPECT_EQ(rig.main->activewindow(), rig.main.get());
}

INSTANTIATE_TEST_SUITE_P(SingleAndMultiUser, BrowserCommands, ::testing::Bool());

TEST(BrowserWindow, F3OnTheFavouritesPageOnly) {
    Rig rig;
    browser* b = rig.open();
    ASSERT_NE(b, nullptr);
    const qsizetype before = rig.messages.asked().size();
    key(b->tree, Qt::Key_F3);
    EXPECT_EQ(rig.messages.asked().size(), before);  // page 1: nothing
    EXPECT_TRUE(b->showLeftPage(4));
    // Found text enables "Знайти далі", which F3 presses: the next matching row.
    auto* favor = b->session().context()->cursor(QStringLiteral("FavorCursor"));
    for (const char* id : {"1", "2", "3"}) {
        EXPECT_TRUE(favor->appendBlank());
        EXPECT_TRUE(
            favor->replace(QStringLiteral("id"), xbase::Value::text(QString::fromLatin1(id))));
        EXPECT_TRUE(favor->replace(
            QStringLiteral("caption"),
            xbase::Value::text(QStringLiteral("ДСТУ %1").arg(QString::fromLatin1(id)))));
    }
    b->favorGrid->model()->refresh();
    b->favorText->setText(QStringLiteral("дсту"));
    EXPECT_EQ(b->favorGrid->currentRow(), 0);
    key(b->favorGrid->grid(), Qt::Key_F3);
    EXPECT_EQ(b->favorGrid->currentRow(), 1);
    EXPECT_EQ(rig.messages.asked().size(), before);
}

// "Показати всі підрівні" on the root lists every document of the classification, once.
TEST(BrowserWindow, AllLevelsOnTheRootListsEveryClassifiedDocument) {
    Rig rig;
    browser* b = rig.open();
    ASSERT_NE(b, nullptr);
    QTreeWidgetItem* root = b->tree->topLevelItem(0);
    clickNode(b->tree, root);
    EXPECT_EQ(b->groupGrid->model()->totalRows(), 0);  // no document in class "0" itself
    b->showAllLevels();
    EXPECT_EQ(b->groupGrid->model()->totalRows(), 7);
    EXPECT_TRUE(b->status1->text().startsWith(QStringLiteral("Знайдено 7 записів за ")));
    b->tree->setCurrentItem(nullptr);
    b->showAllLevels();  // no node: nothing changes
    EXPECT_EQ(b->groupGrid->model()->totalRows(), 7);
}

// "Відновлення позиції по-замовчуванню": this computer's layout row goes, the others stay,
// and the window will not write its own on closing.
TEST(BrowserWindow, DefaultLayoutDropsThisComputersRowOnly) {
    Rig rig;
    {
        auto db = xbase::Database::open(rig.built.dbc, xbase::OpenMode::Exclusive);
        ASSERT_TRUE(db) << db.message().toStdString();
        xbase::TableSpec spec;
        spec.fields = {{QStringLiteral("muser"), xbase::FieldType::Character, 20},
                       {QStringLiteral("machine"), xbase::FieldType::Character, 40}};
        auto t = (*db)->createTable(QStringLiteral("setusers"), spec);
        ASSERT_TRUE(t) << t.message().toStdString();
        const QString here = platform::computerName();
        for (const auto& [user, machine] :
             {std::pair{QStringLiteral(" _Browser_"), here.toUpper()},
              {QStringLiteral("_browser_"), QStringLiteral("elsewhere")},
              {QStringLiteral("_fvlsave_"), here}})
            ASSERT_TRUE((*t)->append({{QStringLiteral("muser"), xbase::Value::text(user)},
                                      {QStringLiteral("machine"), xbase::Value::text(machine)}}));
    }
    browser* b = rig.open();
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->notset);
    rig.main->menuAction(QStringLiteral("D8"))->trigger();
    EXPECT_TRUE(b->notset);
    ASSERT_TRUE(rig.closeBrowser(b));
    auto t = xbase::Table::open(rig.built.dbFolder + QStringLiteral("/setusers.dbf"));
    ASSERT_TRUE(t);
    QStringList left;
    xbase::Reader r(**t);
    while (r.next())
        left << r.value(QStringLiteral("muser"))->asText().trimmed() + u'@' +
                    r.value(QStringLiteral("machine"))->asText().trimmed();
    EXPECT_EQ(left, (QStringList{QStringLiteral("_browser_@elsewhere"),
                                 QStringLiteral("_fvlsave_@") + platform::computerName()}));
}

// "Властивості бази даних" on the navigation toolbar, clicked with the mouse while the browser
// is active, opens the database-properties window (as the program registers it), not a
// "not there yet" box.
TEST(BrowserWindow, DatabasePropertiesButtonOpensItsWindow) {
    Rig rig;
    rig.main->setWindowOpener(QStringLiteral("baseprop"), [&] {
        catalogue::showBaseProperties(rig.main.get());
        return platform::Status::ok();
    });
    browser* b = openInShownMain(rig);
    ASSERT_NE(b, nullptr);
    QToolButton* button = rig.nav("cmddbprop");
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(testgui::waitFor([&] { return button->isEnabled() && button->isVisible(); }));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Властивості бази даних"));
    QString title;
    QStringList cells;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* w = qobject_cast<catalogue::baseprop*>(QApplication::activeModalWidget());
        if (!w || !w->isVisible()) return;
        poll.stop();
        title = w->windowTitle();
        if (auto* t = w->findChild<QTableWidget*>(QStringLiteral("sample")))
            for (int r = 0; r < t->rowCount(); ++r)
                cells << t->item(r, 0)->text() + u'=' + t->item(r, 1)->text();
        testout::save(w->grab(), QStringLiteral("baseprop.png"));
        w->reject();
    });
    poll.start(20);
    const qsizetype from = rig.messages.asked().size();
    clickAt(button, button->rect().center());
    EXPECT_EQ(title, QStringLiteral("Властивості"));
    EXPECT_EQ(cells, (QStringList{QStringLiteral("Назва бази=Назва бази"),
                                  QStringLiteral("Код замовлення=60000")}));
    EXPECT_EQ(toldSince(rig.messages, from), QString());
}

// The browser closes with the main window, through its own closing.
TEST(BrowserWindow, ClosesWithTheMainWindow) {
    Rig rig;
    browser* b = openInShownMain(rig);
    ASSERT_NE(b, nullptr);
    QPointer<browser> alive(b);
    rig.main->close();
    EXPECT_TRUE(waitGone([&] { return !alive; }));
    EXPECT_TRUE(rig.main->ChildForms().isEmpty());
}

// Favourites as a user keeps them: documents added from the tree's page, saved to a file,
// removed, opened and merged from it, filtered, and carried to the next opening by the
// autosave this computer asked for.
TEST(BrowserWindow, FavouritesAddSaveClearOpenMergeAndAutosave) {
    Rig rig;
    {
        auto db = xbase::Database::open(rig.built.dbc);
        ASSERT_TRUE(db);
        xbase::TableSpec spec;
        spec.fields = {{"muser", xbase::FieldType::Memo, 4},
                       {"machine", xbase::FieldType::Memo, 4},
                       {"tset", xbase::FieldType::Numeric, 1}};
        auto t = (*db)->createTable(QStringLiteral("setusers"), spec);
        ASSERT_TRUE(t);
        ASSERT_TRUE((*t)->append(
            {{"muser", xbase::Value::text(QStringLiteral("_fvlsave_"))},
             {"machine", xbase::Value::text(platform::computerName().trimmed().toLower())},
             {"tset", xbase::Value::number(1)}}));
    }
    browser* b = openInShownMain(rig);
    ASSERT_NE(b, nullptr);
    clickNode(b->tree, b->tree->topLevelItem(0));
    b->showAllLevels();
    ASSERT_GE(b->groupGrid->model()->totalRows(), 3);
    b->groupGrid->setCurrentRow(0);
    key(b->groupGrid->grid(), Qt::Key_Space, " ");
    b->groupGrid->setCurrentRow(2);
    key(b->groupGrid->grid(), Qt::Key_Space, " ");
    rig.messages.queueAnswer(platform::answer::Yes);
    rig.nav("cmdfavadd")->click();
    EXPECT_TRUE(rig.messages.last().text.startsWith(QStringLiteral("Додати до вибраного \n")));
    // Adding them again lists them once.
    b->groupGrid->headerClick();
    rig.messages.queueAnswer(platform::answer::Yes);
    rig.nav("cmdfavadd")->click();
    const int all = b->groupGrid->model()->totalRows();
    EXPECT_TRUE(b->showLeftPage(4));
    ResultModel* m = b->favorGrid->model();
    ASSERT_EQ(m->totalRows(), all);
    EXPECT_FALSE(b->TopPanel->isVisible());

    const QString file = rig.tmp.filePath(QStringLiteral("mine.fvl"));
    rig.messages.queuePick(file);
    EXPECT_TRUE(b->pressLeftPageButton(QStringLiteral("Зберегти")));
    ASSERT_TRUE(QFile::exists(file));
    b->favorGrid->setCurrentRow(0);
    b->favorGrid->headerClick();  // every row marked
    EXPECT_TRUE(b->pressLeftPageButton(QStringLiteral("Видалити")));
    EXPECT_EQ(m->totalRows(), 0);
    rig.messages.queuePick(file);
    EXPECT_TRUE(b->pressLeftPageButton(QStringLiteral("Відкрити")));
    EXPECT_EQ(m->totalRows(), all);
    rig.messages.queuePick(file);
    EXPECT_TRUE(b->pressLeftPageButton(QStringLiteral("Доповнити")));
    EXPECT_EQ(m->totalRows(), 2 * all);

    // The filter shows the matching rows only; the sequential search goes red on none.
    const QString first = m->data(m->index(0, 1), Qt::DisplayRole).toString();
    b->favorFilter->click();
    b->favorText->setText(first.toLower());
    int shown = 0;
    for (int r = 0; r < m->totalRows(); ++r) shown += b->favorGrid->grid()->isRowHidden(r) ? 0 : 1;
    EXPECT_EQ(shown, 2);
    saveScreenshot(rig.main.get(), QStringLiteral("favourites-filter.png"));
    b->favorText->clear();
    b->favorSequential->click();
    b->favorText->setText(QStringLiteral("немає такого"));
    EXPECT_EQ(b->status1->text(), QStringLiteral("Не знайдено..."));
    EXPECT_FALSE(b->favorNext->isEnabled());
    b->favorText->setText(first);
    EXPECT_TRUE(b->favorNext->isEnabled());
    saveScreenshot(rig.main.get(), QStringLiteral("favourites.png"));

    // A file of another database changes nothing.
    {
        auto other =
            xbase::Cursor::create({{QStringLiteral("id"), xbase::FieldType::Character, 5}});
        ASSERT_TRUE(saveFavorFile(**other, rig.tmp.filePath("other.fvl"),
                                  {QStringLiteral("Вибране"), QStringLiteral("_ELSE"), {}, {}}));
    }
    rig.messages.queuePick(rig.tmp.filePath("other.fvl"));
    EXPECT_TRUE(b->pressLeftPageButton(QStringLiteral("Відкрити")));
    EXPECT_EQ(rig.messages.last().text,
              QStringLiteral("Вибраний файл не відповідає відкритій базі даних (код: _ELSE)."));
    EXPECT_EQ(m->totalRows(), 2 * all);

    // Closing saves them; the next opening reads them back.
    ASSERT_TRUE(rig.closeBrowser(b));
    const QString autosave = rig.context.drdata + QStringLiteral("norm7.fvl");
    ASSERT_TRUE(QFile::exists(autosave)) << autosave.toStdString();
    b = rig.open();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->favorGrid->model()->totalRows(), 2 * all);
    // Emptied, the list leaves no autosave file behind.
    EXPECT_TRUE(b->showLeftPage(4));
    b->favorGrid->setCurrentRow(0);
    b->favorGrid->headerClick();
    EXPECT_TRUE(b->pressLeftPageButton(QStringLiteral("Видалити")));
    ASSERT_TRUE(rig.closeBrowser(b));
    EXPECT_FALSE(QFile::exists(autosave));
}

namespace {
// The test database's setusers, open shared.
std::unique_ptr<xbase::Table> openSetusers(const Rig& rig) {
    auto db = xbase::Database::open(rig.built.dbc);
    if (!db) return nullptr;
    auto t = (*db)->openTable(QStringLiteral("setusers"));
    return t ? std::move(*t) : nullptr;
}
}  // namespace

// The layout is kept per computer: the splitter bars moved before closing come back at the
// next opening; a stored normal-state row gives the window its geometry; the default layout
// asked for saves nothing.
TEST(BrowserWindow, LayoutKeptBetweenOpenings) {
    Rig rig;
    browser* b = openInShownMain(rig);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->hasLayoutMemory());
    auto* splitV = b->findChild<QSplitter*>(QStringLiteral("shpSplitterV"));
    auto* splitH = b->findChild<QSplitter*>(QStringLiteral("shpSplitterH"));
    ASSERT_TRUE(splitV && splitH);
    const int totalV = splitV->sizes()[0] + splitV->sizes()[1];
    const int totalH = splitH->sizes()[0] + splitH->sizes()[1];
    splitV->setSizes({300, totalV - 300});
    splitH->setSizes({180, totalH - 180});
    settle();
    const int left = splitV->sizes()[0], top = splitH->sizes()[0];
    ASSERT_TRUE(rig.closeBrowser(b));
    {
        auto t = openSetusers(rig);
        ASSERT_TRUE(t);
        auto l = readBrowserLayout(*t, platform::computerName());
        ASSERT_TRUE(l);
        EXPECT_EQ(l->splitLeft, left);
        EXPECT_EQ(l->splitTop, top);
        EXPECT_EQ(l->wstate, 2);
        // Next time in normal state at a chosen place and size.
        for (uint32_t r = 1; r <= t->recordCount(); ++r)
            if (t->value(r, QStringLiteral("muser"))->asText() == QStringLiteral("_browser_")) {
                ASSERT_TRUE(t->replace(r, {{"wstate", xbase::Value::number(0)},
                                           {"cleft", xbase::Value::number(20)},
                                           {"ctop", xbase::Value::number(30)},
                                           {"cwidth", xbase::Value::number(900)},
                                           {"cheight", xbase::Value::number(600)}}));
            }
    }
    b = rig.open();
    ASSERT_NE(b, nullptr);
    splitV = b->findChild<QSplitter*>(QStringLiteral("shpSplitterV"));
    splitH = b->findChild<QSplitter*>(QStringLiteral("shpSplitterH"));
    auto* frame = qobject_cast<QMdiSubWindow*>(b->parentWidget());
    ASSERT_NE(frame, nullptr);
    testgui::waitFor([&] {
        return splitV->sizes()[0] == left && splitH->sizes()[0] == top &&
               frame->geometry() == QRect(20, 30, 900, 600);
    });
    EXPECT_EQ(splitV->sizes()[0], left);
    EXPECT_EQ(splitH->sizes()[0], top);
    EXPECT_FALSE(frame->isMaximized());
    EXPECT_EQ(frame->geometry(), QRect(20, 30, 900, 600));
    saveScreenshot(rig.main.get(), QStringLiteral("layout-restored.png"));

    // The default layout: this computer's row goes and closing writes none.
    rig.main->menuAction(QStringLiteral("D8"))->trigger();
    ASSERT_TRUE(rig.closeBrowser(b));
    auto t = openSetusers(rig);
    ASSERT_TRUE(t);
    EXPECT_FALSE(readBrowserLayout(*t, platform::computerName()));
}

// A setusers that cannot be opened is kept as it is; the browser goes on without layout
// memory and says so once.
TEST(BrowserWindow, UnreadableSetusersIsKeptAndToldOnce) {
    Rig rig;
    {
        auto db = xbase::Database::open(rig.built.dbc);
        ASSERT_TRUE(db);
        ASSERT_TRUE((*db)->createTable(QStringLiteral("setusers"), setusersSpec()));
    }
    const QString file = rig.built.dbFolder + QStringLiteral("/setusers.dbf");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write(QByteArray(32, '\xff'));
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray damaged = f.readAll();
    f.close();
    browser* b = openInShownMain(rig);
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->hasLayoutMemory());
    int told = 0;
    for (const auto& a : rig.messages.asked()) told += a.text.contains(QStringLiteral("setusers"));
    EXPECT_EQ(told, 1);
    ASSERT_TRUE(rig.closeBrowser(b));
    told = 0;
    for (const auto& a : rig.messages.asked()) told += a.text.contains(QStringLiteral("setusers"));
    EXPECT_EQ(told, 1);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), damaged);
}

// The shortcut menus of the result grids: their items in order, and "Додати до вибраного"
// and the marks acting on the grid they were opened on.
TEST(BrowserWindow, GridShortcutMenus) {
    Rig rig;
    browser* b = rig.open();
    ASSERT_NE(b, nullptr);
    clickNode(b->tree, b->tree->topLevelItem(0));
    b->showAllLevels();
    ASSERT_GT(b->groupGrid->model()->totalRows(), 1);
    b->groupGrid->setCurrentRow(1);
    auto captions = [](QMenu* m) {
        QStringList out;
        for (QAction* a : m->actions())
            out << (a->isSeparator() ? QStringLiteral("-") : a->text().remove(u'&'));
        return out;
    };
    QMenu* menu = b->gridMenu(b->groupGrid);
    EXPECT_EQ(captions(menu),
              QStringList({"Відкрити", "-", "Додати до вибраного", "Друкувати виділені",
                           "Замовити виділені", "-", "Виділити всі", "Зняти всі виділення",
                           "Копіювати стрічку"}));
    EXPECT_TRUE(menu->actions()[0]->font().bold());
    menu->actions()[6]->trigger();  // every row marked
    EXPECT_EQ(b->status2->text(),
              QStringLiteral("Виділено: %1").arg(b->groupGrid->model()->totalRows()));
    menu->actions()[7]->trigger();
    EXPECT_EQ(b->status2->text(), QStringLiteral("Виділено: 0"));
    rig.messages.queueAnswer(platform::answer::Yes);
    menu->actions()[2]->trigger();  // the current row into the favourites
    EXPECT_EQ(b->favorGrid->model()->totalRows(), 1);
    EXPECT_EQ(b->favorGrid->model()->idAt(0), b->groupGrid->currentrecid());
    menu->actions()[8]->trigger();
    EXPECT_TRUE(QApplication::clipboard()->text().contains(
        b->groupGrid->model()
            ->data(b->groupGrid->model()->index(1, 1), Qt::DisplayRole)
            .toString()
            .trimmed()));
    delete menu;
    menu = b->gridMenu(b->favorGrid);
    EXPECT_EQ(captions(menu),
              QStringList({"Відкрити", "Друкувати", "-", "Виділити всі", "Зняти всі виділення"}));
    delete menu;
    // The favourites' search box: cut and copy need a selection, paste a clipboard text.
    QApplication::clipboard()->clear();
    b->favorText->setText(QStringLiteral("ДСТУ"));
    b->favorText->deselect();
    menu = b->editMenu(b->favorText);
    EXPECT_EQ(captions(menu),
              QStringList({"Вирізати", "Копіювати", "Вставити", "-", "Виділити все"}));
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    EXPECT_FALSE(menu->actions()[1]->isEnabled());
    EXPECT_FALSE(menu->actions()[2]->isEnabled());
    menu->actions()[4]->trigger();
    delete menu;
    menu = b->editMenu(b->favorText);
    EXPECT_TRUE(menu->actions()[1]->isEnabled());
    menu->actions()[1]->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("ДСТУ"));
    delete menu;
}
