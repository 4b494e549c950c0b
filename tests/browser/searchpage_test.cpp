// The search page driven as a user drives it: the global search fills the search grid and the
// status bar, and a click on a column header sorts the result keeping the current document.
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
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "../../tools/mkdata/mkdata.h"
#include "browser/browseropener.h"
#include "browser/cwebbrowser.h"
#include "browser/infogrid.h"
#include "browser/myheader.h"
#include "browser/searchpanel.h"
#include "kernel/administration.h"
#include "platform/messages.h"
#include "platform/runcontext.h"
#include "shell/mavazeru.h"
#include "shell/menutable.h"
#include "testdb.h"
#include "testout.h"

using namespace browsing;

namespace {

// Answers at once with a fixed choice, so that opening a database from the main window never waits
// for a user.
class Dialog : public kernel::OpenDialog {
  public:
    std::optional<QString> run() override { return QStringLiteral("7"); }
};

// Runs the event loop for at least the given time, so that posted events, timers and painting get
// their turn while the test itself stands still.
void spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Field definitions of docs that the global search reads: caption and nameua as text.
void writeDefinitions(const QString& dbFolder) {
    using namespace xbase;
    // Any definitions already in the database folder are removed first, so that only the three
    // rows below are in force.
    const QString path = dbFolder + QStringLiteral("/db2settings.dbf");
    QFile::remove(path);
    TableSpec spec;
    spec.fields = {{"id", FieldType::Character, 40},     {"tblname", FieldType::Character, 20},
                   {"fieldtype", FieldType::Numeric, 3}, {"caption", FieldType::Character, 60},
                   {"nameua", FieldType::Character, 60}, {"values", FieldType::Memo}};
    auto t = Table::create(path, spec);
    ASSERT_TRUE(bool(t)) << t.message().toStdString();
    // The first pair is spelled out because it settles the type of the list; the bare braces after
    // it are converted to the same type. Each pair gives a column name and its Ukrainian title,
    // and the row's id is built from the former, as in "docs_nameua".
    for (auto [caption, name] :
         {std::pair{"caption", "Позначення"}, {"nameua", "Назва"}, {"id", "Код"}}) {
        ASSERT_TRUE(bool((*t)->append({{"id", Value::text(QStringLiteral("docs_") + caption)},
                                       {"tblname", Value::text(QStringLiteral("docs"))},
                                       {"fieldtype", Value::number(1)},
                                       {"caption", Value::text(QString::fromLatin1(caption))},
                                       {"nameua", Value::text(QString::fromUtf8(name))},
                                       {"values", Value::text(QString())}})));
    }
}

// A whole program in a temporary folder: main window, opener and scripted messages. The services
// hold pointers to context, messages and admin, which are members of this same object, so it must
// stay where it was built. These members are declared before the window and the opener and
// therefore outlive them.
struct Rig {
    QTemporaryDir tmp;
    browsertest::Built built;
    platform::RunContext context;
    platform::ScriptedMessages messages;
    kernel::GrantAllAdministration admin;
    Dialog dialog;
    std::unique_ptr<shell::mavazeru> main;
    std::unique_ptr<BrowserOpener> opener;

    // The order counts: the program folder, its menu and the database are laid out before the
    // context is read from that folder. The messages are put into the context before the main
    // window is built from it, and the opener and the dialog are in place before the window
    // starts.
    Rig() {
        const QString prog = tmp.path() + QStringLiteral("/prog");
        QDir().mkpath(prog);
        EXPECT_TRUE(mkdata::layOut(QStringLiteral(VESSAR_SOURCE_DIR "/data/rows"), prog));
        EXPECT_TRUE(shell::createmenu(prog + QStringLiteral("/data"), false));
        built = browsertest::buildDatabase(tmp.path());
        writeDefinitions(built.dbFolder);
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
    // The browser is closed while the main window still exists, and the events this causes get a
    // moment to run. The main window is then reset by hand: left to the members' reverse order,
    // the opener, declared after it, would go first.
    ~Rig() {
        if (browser* b = opener->current()) b->close();
        spin(20);
        main.reset();
    }
};

// Column 1 is the caption. The text is taken through the model's display role, so this is what the
// user sees, in the order of the rows on screen.
QStringList captions(infogrid* g) {
    QStringList out;
    for (int r = 0; r < g->model()->totalRows(); ++r)
        out << g->model()->data(g->model()->index(r, 1), Qt::DisplayRole).toString().trimmed();
    return out;
}

// Presses and releases the left button 4 pixels inside the section at half its height, which keeps
// clear of the very edge between two sections. The events go to the viewport, where a header view
// receives its mouse input. The release names no button as still held, as Qt expects of a real
// one.
void clickSection(QHeaderView* h, int section) {
    const QPointF p(h->sectionViewportPosition(section) + 4, h->height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, p, h->mapToGlobal(p), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, p, h->mapToGlobal(p), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(h->viewport(), &press);
    QApplication::sendEvent(h->viewport(), &release);
}

}  // namespace

TEST(SearchPage, GlobalSearchFillsTheGridAndSortKeepsTheDocument) {
    Rig rig;
    rig.main->openconf();
    browser* b = rig.opener->current();
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->showLeftPage(3));
    SearchPanel* panel = b->findChild<SearchPanel*>(QStringLiteral("searchPanel"));
    ASSERT_NE(panel, nullptr);

    // An empty text is refused and nothing is searched.
    panel->globalText->clear();
    // False means that no search was started, so there is nothing to wait for here.
    EXPECT_FALSE(panel->globalSearch());
    EXPECT_EQ(rig.messages.last().text, QStringLiteral("Не вказано критерій пошуку!"));

    panel->globalText->setText(QStringLiteral("  дсту "));
    // The search is started by the Return key in the field and not by calling it, which also tests
    // that connection. The blanks around the word must not matter.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(panel->globalText, &enter);
    panel->waitForGlobalSearch();
    infogrid* g = b->searchGrid;
    ASSERT_EQ(g->model()->totalRows(), 5);
    EXPECT_TRUE(b->status1->text().startsWith(QStringLiteral("Знайдено 5 записів за ")))
        << b->status1->text().toStdString();
    EXPECT_EQ(panel->sqlumowa, QStringLiteral("*"));
    // Ordered by id, the first row current.
    EXPECT_EQ(g->currentrecid(), QStringLiteral("1"));

    // The picture is taken only when an output folder is set; the wait gives the window time to be
    // laid out and painted.
    if (const QString dir = testout::folder(); !dir.isEmpty()) {
        b->resize(1200, 760);
        b->show();
        spin(1500);
        b->grab().save(dir + QStringLiteral("/search-page.png"));
    }

    // The current document stays current through both directions of a header sort.
    g->setCurrentRow(2);
    ASSERT_EQ(g->currentrecid(), QStringLiteral("3"));
    auto* header = qobject_cast<MyHeader*>(g->grid()->horizontalHeader());
    ASSERT_NE(header, nullptr);
    // This is the direction the next click will apply, not the one in force: it says ASCENDING
    // before the first click and DESCENDING once that click has sorted upwards.
    EXPECT_EQ(header->cascending(1), QStringLiteral("ASCENDING"));
    clickSection(header, 1);
    EXPECT_EQ(captions(g), (QStringList{"ДСТУ 1000:2001", "ДСТУ 1001:2002", "ДСТУ 1002:2003",
                                        "ДСТУ 2000:2005", "ДСТУ Б В.2.7-1"}));
    EXPECT_EQ(g->currentrecid(), QStringLiteral("3"));
    EXPECT_EQ(header->cascending(1), QStringLiteral("DESCENDING"));
    clickSection(header, 1);
    EXPECT_EQ(captions(g).first(), QStringLiteral("ДСТУ Б В.2.7-1"));
    EXPECT_EQ(g->currentrecid(), QStringLiteral("3"));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);

    // The column chooser keeps the last visible data column.
    QTableView* group = b->groupGrid->grid();
    const int cols = group->model()->columnCount();
    // Starts at 1 to leave out column 0. Each toggle hides one column until a single one is left;
    // that last toggle must have no effect, hence the count of 1 below.
    for (int c = 1; c < cols; ++c) header->toggleColumn(c);
    int visible = 0;
    for (int c = 1; c < cols; ++c) visible += group->isColumnHidden(c) ? 0 : 1;
    EXPECT_EQ(visible, 1);

    // A word found nowhere: an empty result and the message that closes by itself.
    panel->globalText->setText(QStringLiteral("жжжж"));
    // True says only that the search was started. That nothing was found shows after the wait, in
    // the empty grid and the message.
    EXPECT_TRUE(panel->globalSearch());
    panel->waitForGlobalSearch();
    EXPECT_EQ(g->model()->totalRows(), 0);
    // The message is looked for among all those asked, so it needn't be the last one. Its text and
    // its 3000 ms limit must belong to the same message.
    bool told = false;
    for (const auto& a : rig.messages.asked())
        told |= a.text == QStringLiteral("Нічого не знайдено! Уточніть критерій пошуку!") &&
                a.timeoutMs == 3000;
    EXPECT_TRUE(told);
}

// A new search starts its marks over; each page shown again shows its own current document.
TEST(SearchPage, MarksStartOverAndEachPageShowsItsOwnCard) {
    Rig rig;
    rig.main->openconf();
    browser* b = rig.opener->current();
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->showLeftPage(3));
    SearchPanel* panel = b->findChild<SearchPanel*>(QStringLiteral("searchPanel"));
    ASSERT_NE(panel, nullptr);
    infogrid* g = b->searchGrid;
    panel->globalText->setText(QStringLiteral("дсту"));
    ASSERT_TRUE(panel->globalSearch());
    panel->waitForGlobalSearch();
    ASSERT_EQ(g->model()->totalRows(), 5);
    // A click on the mark column's header marks all five rows, which gives the next search
    // something to clear.
    g->headerClick();
    EXPECT_EQ(b->status2->text(), QStringLiteral("Виділено: 5"));

    panel->globalText->setText(QStringLiteral("гост"));
    ASSERT_TRUE(panel->globalSearch());
    panel->waitForGlobalSearch();
    ASSERT_EQ(g->model()->totalRows(), 1);
    // The count, the status text and the row's own mark are checked separately, since clearing one
    // of them would not by itself clear the others.
    EXPECT_EQ(g->selectedcount, 0);
    EXPECT_EQ(b->status2->text(), QStringLiteral("Виділено: 0"));
    EXPECT_FALSE(g->model()->marked(0));
    g->headerClick();  // the header marks all first again
    EXPECT_EQ(b->status2->text(), QStringLiteral("Виділено: 1"));
    g->headerClick();
    // A function and not a stored string, because the same control shows the card for each page
    // and has to be read again after every change of page.
    const auto card = [b] { return b->olecontrol1->pageHtml(); };
    ASSERT_TRUE(card().contains(QStringLiteral("ГОСТ 310.1-76")));

    // The tree's page, never clicked: its empty list shows no card.
    EXPECT_TRUE(b->showLeftPage(1));
    EXPECT_FALSE(card().contains(QStringLiteral("ГОСТ 310.1-76")));
    QTreeWidgetItem* root = b->tree->topLevelItem(0);
    b->NodeClick(root, false);
    // The node is found by the start of its title, so the test doesn't depend on its place among
    // the children. If no title fits, the pointer stays null and the assertion below stops the
    // test.
    QTreeWidgetItem* building = nullptr;
    for (int i = 0; i < root->childCount(); ++i)
        if (root->child(i)->text(0).startsWith(QStringLiteral("2. "))) building = root->child(i);
    ASSERT_NE(building, nullptr);
    b->NodeClick(building, false);
    ASSERT_EQ(b->groupGrid->model()->totalRows(), 1);
    // The list has a single row, so going to row 0 may change nothing. Forgetting the row shown
    // last lets the key release that follows show the card again.
    b->groupGrid->forgetShownRow();
    b->groupGrid->setCurrentRow(0);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(b->groupGrid->grid(), &release);
    ASSERT_TRUE(card().contains(QStringLiteral("ДСТУ Б В.2.7-1")));

    EXPECT_TRUE(b->showLeftPage(3));
    EXPECT_TRUE(card().contains(QStringLiteral("ГОСТ 310.1-76")));
    EXPECT_TRUE(b->showLeftPage(1));
    EXPECT_TRUE(card().contains(QStringLiteral("ДСТУ Б В.2.7-1")));
    EXPECT_TRUE(b->showLeftPage(2));
    // Remembered now, to be compared once more after a visit to the search page: the index must
    // come back to the same entry.
    const QString entry = b->indexList->currentIndex().data().toString();
    EXPECT_TRUE(card().contains(entry)) << entry.toStdString();
    EXPECT_TRUE(b->showLeftPage(3));
    EXPECT_TRUE(b->showLeftPage(2));
    EXPECT_TRUE(card().contains(entry));
    EXPECT_TRUE(b->showLeftPage(1));
    EXPECT_TRUE(card().contains(QStringLiteral("ДСТУ Б В.2.7-1")));
    // The marks' count of the tree's list is its own.
    EXPECT_EQ(b->groupGrid->selectedcount, 0);
}

// Before a grid is filled its headers sort through the window, by the field's sort state,
// which the two upper grids share.
TEST(SearchPage, SetUpHeadersSortByTheFieldsSortState) {
    Rig rig;
    rig.main->openconf();
    browser* b = rig.opener->current();
    ASSERT_NE(b, nullptr);
    auto* header = qobject_cast<MyHeader*>(b->searchGrid->grid()->horizontalHeader());
    auto* groupHeader = qobject_cast<MyHeader*>(b->groupGrid->grid()->horizontalHeader());
    ASSERT_TRUE(header && groupHeader);
    EXPECT_FALSE(header->sortable());
    // The search grid, filled without a header replacement (a search that found nothing
    // leaves the set-up headers; here the rows come straight into the result set).
    xbase::Cursor* res = b->cursorOf(QStringLiteral("SearchResult"));
    ASSERT_NE(res, nullptr);
    xbase::RecordSet* main = b->session().context()->find(QStringLiteral("main"));
    ASSERT_NE(main, nullptr);
    // Fills the result by hand, matching columns by name in the order of the result's fields. A
    // column the main table lacks, for which fieldIndex gives a negative number, gets a 0.
    for (main->goTop(); !main->eof(); main->skip()) {
        std::vector<xbase::Value> row;
        for (int i = 0; i < res->fieldCount(); ++i) {
            const int at = main->fieldIndex(res->field(i).name);
            row.push_back(at >= 0 ? main->value(at) : xbase::Value::number(0));
        }
        ASSERT_TRUE(bool(res->appendRow(row)));
    }
    EXPECT_TRUE(b->showLeftPage(3));
    // The rows were added to the cursor directly, so the model has to be told to look again before
    // the grid can show them.
    b->searchGrid->model()->refresh();
    b->searchGrid->setCurrentRow(0);
    const QString current = b->searchGrid->currentrecid();
    ASSERT_EQ(b->searchGrid->model()->totalRows(), 7);
    const int caption = 1;  // the grid list begins with caption
    // The field's sort state starts at -1, and each click turns it over: the first makes it 1 and
    // sorts upwards, the second makes it -1 again and sorts downwards.
    EXPECT_EQ(b->oConfig()->sortType(QStringLiteral("caption")), -1);
    clickSection(header, caption);
    EXPECT_EQ(b->oConfig()->sortType(QStringLiteral("caption")), 1);
    const QStringList shown = captions(b->searchGrid);
    EXPECT_EQ(shown.first(), QStringLiteral("ГОСТ 310.1-76"));
    EXPECT_EQ(shown.last(), QStringLiteral("ДСТУ Б В.2.7-1"));
    EXPECT_EQ(b->searchGrid->currentrecid(), current);  // the document stays current
    // The group grid's header of the same field goes on from the shared state: descending.
    EXPECT_TRUE(b->showLeftPage(1));
    EXPECT_FALSE(groupHeader->sortable());
    // Back to the search page, whose header is clicked a second time. The visit to the other page
    // must not have reset the field's state, so this click sorts downwards.
    EXPECT_TRUE(b->showLeftPage(3));
    clickSection(header, caption);
    EXPECT_EQ(b->oConfig()->sortType(QStringLiteral("caption")), -1);
    EXPECT_EQ(captions(b->searchGrid).first(), QStringLiteral("ДСТУ Б В.2.7-1"));
    EXPECT_EQ(b->searchGrid->currentrecid(), current);
    // A tree click gives the group grid its sortable headers.
    b->NodeClick(b->tree->topLevelItem(0), false);
    EXPECT_TRUE(groupHeader->sortable());
}
