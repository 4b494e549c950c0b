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
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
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
#include "shell/mavazeru.h"
#include "shell/menutable.h"
#include "testdb.h"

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

// With VESSAR_SCREENSHOTS set, the window as it stands goes into that folder.
void saveScreenshot(QWidget* w, const QString& name) {
    const QString dir = qEnvironmentVariable("VESSAR_SCREENSHOTS");
    if (dir.isEmpty()) return;
    w->resize(1200, 760);
    spin(1500);
    w->grab().save(dir + u'/' + name);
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

    Rig() {
        const QString prog = tmp.path() + QStringLiteral("/prog");
        QDir().mkpath(prog);
        EXPECT_TRUE(mkdata::layOut(QStringLiteral(VESSAR_SOURCE_DIR "/data/rows"), prog));
        EXPECT_TRUE(shell::createmenu(prog + QStringLiteral("/data"), false));
        built = browsertest::buildDatabase(tmp.path());
        QDir().mkpath(prog + QStringLiteral("/htm"));
        for (const char* css : {"default.css", "print.css"})
            QFile::copy(QStringLiteral(VESSAR_SOURCE_DIR "/htm/") + QString::fromLatin1(css),
                        prog + QStringLiteral("/htm/") + QString::fromLatin1(css));
        context = *platform::RunContext::forProgramFolder(prog);
        context.messages = &messages;
        main = std::make_unique<shell::mavazeru>(context, admin);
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
