// The browser window driven as a user drives it, from the main window, over a small database.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPointer>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include "../../tools/mkdata/mkdata.h"
#include "../shell/fakes.h"
#include "browser/browseropener.h"
#include "browser/cwebbrowser.h"
#include "browser/docwin.h"
#include "browser/infogrid.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/runcontext.h"
#include "shell/administration.h"
#include "shell/guimessages.h"
#include "shell/mavazeru.h"
#include "shell/menutable.h"
#include "shell/objmenu.h"
#include "shell/showin.h"
#include "testdb.h"
#include "xbase/database.h"
#include "xbase/table.h"

using namespace browsing;

namespace {

class Dialog : public shell::OpenDialog {
  public:
    std::optional<QString> run() override { return QStringLiteral("7"); }
};

void spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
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

// With VESSAR_SCREENSHOTS set, the window as it stands goes into that folder; with a menu
// given, that menu pad is open over it. On a real X server the whole screen is taken, with
// the window manager's frame and the open menu as they are shown.
void saveScreenshot(QWidget* w, const QString& name, QMenu* open = nullptr) {
    const QString dir = qEnvironmentVariable("VESSAR_SCREENSHOTS");
    if (dir.isEmpty()) return;
    if (!w->isWindow() || !w->isVisible()) w->resize(1200, 760);
    if (open) {
        auto* bar = w->findChild<QMenuBar*>();
        if (bar) bar->setActiveAction(open->menuAction());
    }
    spin(1500);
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
    shell::GrantAllAdministration admin;
    Dialog dialog;
    std::unique_ptr<shell::mavazeru> main;
    std::unique_ptr<BrowserOpener> opener;
    QStringList addresses;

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
        opener = std::make_unique<BrowserOpener>(s, true);
        opener->attach(*main);
        main->setOpenDialog(&dialog);
        main->start(false);
        main->activated();
    }
    ~Rig() {
        if (browser* b = opener->current()) b->close();
        spin(20);
        main.reset();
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
    b->showLeftPage(2);
    EXPECT_EQ(b->status1->text(), QStringLiteral("Знайдено 7 записів"));
    b->setIndexOrder(2);
    EXPECT_EQ(b->status1->text(), QStringLiteral("Знайдено 7 записів"));
    b->setIndexOrder(1);
    saveScreenshot(b, QStringLiteral("index.png"));
    b->showLeftPage(1);
    EXPECT_EQ(b->status1->text(), QStringLiteral("Знайдено 4 записи"));

    // Print with nothing marked asks for the current row; the orders code is not there yet.
    rig.messages.queueAnswer(platform::answer::Yes);
    b->printselection();
    ASSERT_GE(rig.messages.asked().size(), 2);
    EXPECT_EQ(rig.messages.asked()[rig.messages.asked().size() - 2].text,
              QStringLiteral("Друкувати ДСТУ 1002:2003"));
    EXPECT_EQ(rig.messages.last().text,
              QStringLiteral("Друк переліку документів ще не доступний."));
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
    spin(60);
    EXPECT_TRUE(b->olecontrol1->pageHtml().contains(QStringLiteral("Словник термінів")));
    clock.advanceMs(1);
    spin(60);
    EXPECT_TRUE(b->olecontrol1->pageHtml().contains(shown));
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
    for (int i = 0; i < 200 && !card; ++i) {
        spin(10);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<docwin*>(w); d && d->isVisible()) card = d;
    }
    ASSERT_NE(card, nullptr);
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
    b->close();
    spin(50);
    EXPECT_EQ(rig.opener->current(), nullptr);
    EXPECT_TRUE(rig.main->ChildForms().isEmpty());
    // Links of the card now say the database is closed.
    card->view()->runScriptSync(QStringLiteral("document.querySelector('a').click(); 1"));
    spin(100);
    EXPECT_TRUE(rig.messages.last().text.startsWith(QStringLiteral("Базу даних, на основі якої")));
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
        if (t.contains(QStringLiteral("Wrong command in menu")) ||
            t.contains(QStringLiteral("не має методу")) ||
            t.contains(QStringLiteral("не має лівої панелі")) ||
            t.contains(QStringLiteral("Немає активного вікна")) ||
            platform::mb::iconOf(m.asked()[i].type) == platform::mb::iconOf(platform::mb::IconError))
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
    spin(50);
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
    spin(50);
    EXPECT_EQ(rig.opener->current(), nullptr);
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
        spin(5);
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
            spin(5);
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
    };
    const Case cases[] = {
        {"С1", true, "Вибране ще не доступне."},
        {"С3", true, "Вибране ще не доступне."},
        {"С4", true, "Вибране ще не доступне."},
        {"D4", true, "Синхронізація наявних файлів з текстами ще не доступна."},
        {"cmdfavadd", false, "Вибране ще не доступне."},
        {"cmdselection", false, "Вибірка документів за значеннями полів ще не доступна."},
        {"cmdedit", false, "Редагування документів ще не доступне."},
        {"cmdlib", false, "Бібліотека ще не доступна."},
    };
    for (const Case& c : cases) {
        const qsizetype from = rig.messages.asked().size();
        if (c.menu)
            rig.main->menuAction(QString::fromUtf8(c.what))->trigger();
        else
            rig.nav(c.what)->click();
        ASSERT_GT(rig.messages.asked().size(), from) << c.what;
        EXPECT_EQ(rig.messages.last().text, QString::fromUtf8(c.said)) << c.what;
        EXPECT_EQ(rig.messages.last().title, QStringLiteral("Повідомлення")) << c.what;
    }
    b->notset = false;
    rig.main->menuAction(QStringLiteral("D8"))->trigger();  // the default layout
    EXPECT_TRUE(b->notset);
    b->showLeftPage(1);
    rig.main->menuAction(QStringLiteral("С2"))->trigger();  // the favourites page
    EXPECT_EQ(b->CurrentPage, 4);

    rig.main->menuAction(QStringLiteral("A4"))->trigger();
    spin(50);
    EXPECT_FALSE(alive);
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
    b->showLeftPage(4);
    key(b->favorGrid->grid(), Qt::Key_F3);
    ASSERT_EQ(rig.messages.asked().size(), before + 1);
    EXPECT_EQ(rig.messages.last().text, QStringLiteral("Вибране ще не доступне."));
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
    b->close();
    spin(20);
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

// The browser closes with the main window, through its own closing.
TEST(BrowserWindow, ClosesWithTheMainWindow) {
    Rig rig;
    browser* b = openInShownMain(rig);
    ASSERT_NE(b, nullptr);
    QPointer<browser> alive(b);
    rig.main->close();
    spin(50);
    EXPECT_FALSE(alive);
    EXPECT_TRUE(rig.main->ChildForms().isEmpty());
}
