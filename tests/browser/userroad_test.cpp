// The browser as a user meets it on a generated database, driven with the mouse: the
// reference picker's tree, column widths and splitter bars kept between openings, the
// favourites page's card and columns, the edit menus of the search boxes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <QTranslator>
#include <QTreeWidget>

#include "browser/cwebbrowser.h"
#include "browser/dovfilt.h"
#include "browser/favourites.h"
#include "browser/infogrid.h"
#include "browser/layoutmemory.h"
#include "browser/resultmodel.h"
#include "browser/searchpanel.h"
#include "platform/paths.h"
#include "platform/programlocale.h"
#include "samplerig.h"
#include "search/referenses.h"
#include "search/searchconditionbox.h"
#include "xbase/database.h"

using namespace browsing;
using samplerig::SampleRig;

namespace {

void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button,
           Qt::MouseButtons held) {
    const QPointF p(at);
    QMouseEvent e(type, p, w->mapToGlobal(p), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void clickAt(QWidget* w, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    mouse(w, QEvent::MouseButtonPress, at, button, button);
    mouse(w, QEvent::MouseButtonRelease, at, button, Qt::NoButton);
    QApplication::processEvents();
}

void click(QWidget* w) { clickAt(w, w->rect().center()); }

// A press, a few moves with the button held, a release: a drag as the hand makes it.
void drag(QWidget* w, QPoint from, QPoint to) {
    mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int step = 1; step <= 5; ++step)
        mouse(w, QEvent::MouseMove, from + (to - from) * step / 5, Qt::NoButton, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    QApplication::processEvents();
}

void clickNode(QTreeWidget* tree, QTreeWidgetItem* item) {
    tree->scrollToItem(item);
    clickAt(tree->viewport(), tree->visualItemRect(item).center());
}

void clickRow(infogrid* g, int row) {
    QTableView* v = g->grid();
    g->model()->fetchUpTo(row);
    v->scrollTo(g->model()->index(row, 1));
    clickAt(v->viewport(), v->visualRect(g->model()->index(row, 1)).center());
}

void clickTab(QTabWidget* tabs, int index) {
    QTabBar* bar = tabs->tabBar();
    clickAt(bar, bar->tabRect(index).center());
}

void shoot(QWidget* w, const QString& name) {
    const QString dir = qEnvironmentVariable("VESSAR_SCREENSHOTS");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    testgui::waitFor([] { return false; }, 300);  // let the HTML pane paint
    w->grab().save(dir + u'/' + name);
}

QStringList childTexts(QTreeWidgetItem* node) {
    QStringList out;
    for (int i = 0; i < node->childCount(); ++i) out << node->child(i)->text(0);
    return out;
}

browser* openShown(SampleRig& rig) {
    rig.main->resize(1280, 900);
    rig.main->show();
    browser* b = rig.open();
    if (!b) return nullptr;
    testgui::waitFor([b] { return b->isVisible(); });
    rig.main->activated();
    return b;
}

// Closes the browser as its close box does and waits until it is gone: its deferred
// deletion is delivered outside any nested loop.
void closeBrowser(browser* b) {
    QPointer<browser> gone = b;
    b->close();
    QElapsedTimer t;
    t.start();
    while (gone && t.elapsed() < 10000) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_TRUE(gone.isNull());
}

QSplitter* splitter(browser* b, const char* name) {
    return b->findChild<QSplitter*>(QString::fromLatin1(name));
}

std::unique_ptr<xbase::Table> setusersOf(const SampleRig& rig) {
    auto db = xbase::Database::open(rig.prog + QStringLiteral("/bases/sample/edb.dbc"));
    if (!db) return nullptr;
    auto t = (*db)->openTable(QStringLiteral("setusers"));
    return t ? std::move(*t) : nullptr;
}

QString shownValue(const xbase::Value& v) {
    return v.isNumber() ? QString::number(v.asNumber()) : v.asText().trimmed();
}

search::searchconditionbox* conditionBox(browser* b) {
    return b->searchPanel->findChild<search::searchconditionbox*>();
}

// Chooses the condition editor's field by its key, as the user picks it from the list.
bool chooseField(search::searchconditionbox* box, const QString& key) {
    const auto& rows = box->logic().rows();
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].key.trimmed().compare(key, Qt::CaseInsensitive) == 0) {
            box->Combo1->setCurrentIndex(i);
            emit box->Combo1->activated(i);
            return true;
        }
    return false;
}

search::referenses* openPicker() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* r = qobject_cast<search::referenses*>(w); r && r->isVisible()) return r;
    return nullptr;
}

}  // namespace

// The search page's reference button on the classification field opens the picker; its tree
// page grows from the browser's own tree as nodes are clicked, and a node picked fills the
// condition.
TEST(UserRoad, ReferencePickerTreeFillsFromTheBrowser) {
    SampleRig rig(false);
    browser* b = openShown(rig);
    ASSERT_NE(b, nullptr) << rig.lastMessage();
    // The browser's own tree, as the independent view of the same classification.
    QTreeWidgetItem* root = b->tree->topLevelItem(0);
    clickNode(b->tree, root);
    const QStringList topClasses = childTexts(root);
    ASSERT_FALSE(topClasses.isEmpty());
    QTreeWidgetItem* firstClass = root->child(0);
    clickNode(b->tree, firstClass);
    const QStringList subClasses = childTexts(firstClass);
    ASSERT_FALSE(subClasses.isEmpty());

    clickTab(b->LeftPanel, 2);
    ASSERT_EQ(b->LeftPanel->currentIndex(), 2);
    search::searchconditionbox* box = conditionBox(b);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(chooseField(box, QStringLiteral("ca")));
    ASSERT_EQ(box->activePage(), 6);
    auto* pickButton = box->page(6)->findChild<QPushButton*>(QStringLiteral("Command2"));
    ASSERT_NE(pickButton, nullptr);

    QStringList pickerTop, pickerSub;
    int childrenBeforeClick = -1;
    bool expanded = false, tabs = false, programsIcon = false;
    QString shownText;
    QTimer::singleShot(0, [&] {
        if (!testgui::waitFor([] { return openPicker() != nullptr; })) return;
        search::referenses* w = openPicker();
        tabs = w->Pageframe1->tabBar()->isVisible() && w->Pageframe1->currentIndex() == 0;
        programsIcon = !w->windowIcon().isNull() &&
                       w->windowIcon().cacheKey() == rig.main->windowIcon().cacheKey();
        QTreeWidgetItem* top = w->TreeView1->topLevelItem(0);
        childrenBeforeClick = top ? top->childCount() : -1;
        if (top) {
            clickNode(w->TreeView1, top);
            pickerTop = childTexts(top);
            expanded = top->isExpanded();
            if (top->childCount() > 0) {
                clickNode(w->TreeView1, top->child(0));
                pickerSub = childTexts(top->child(0));
                shownText = w->Edit1->text();
            }
        }
        shoot(w, QStringLiteral("picker-tree.png"));
        click(w->Command1);  // "Вибрати" on the clicked node
        if (w->isVisible()) click(w->Command2);
    });
    click(pickButton);
    EXPECT_TRUE(tabs);
    EXPECT_TRUE(programsIcon);          // a dialog of the program carries the program's icon
    EXPECT_EQ(childrenBeforeClick, 0);  // only the top node until the first click
    EXPECT_EQ(pickerTop, topClasses);
    EXPECT_TRUE(expanded);
    EXPECT_EQ(pickerSub, subClasses);
    EXPECT_EQ(shownText, topClasses.value(0));
    auto* refEdit = box->page(6)->findChild<QLineEdit*>(QStringLiteral("Edit1"));
    ASSERT_NE(refEdit, nullptr);
    EXPECT_EQ(refEdit->text(), topClasses.value(0));
}

// A column widened with the mouse keeps its width through a tree click, the closing that
// stores it and the next opening; opening and closing again and again leaves both bars
// where they were.
TEST(UserRoad, ColumnWidthsAndBarsKeptBetweenOpenings) {
    SampleRig rig(false);
    browser* b = openShown(rig);
    ASSERT_NE(b, nullptr) << rig.lastMessage();
    clickNode(b->tree, b->tree->topLevelItem(0));
    QHeaderView* h = b->groupGrid->grid()->horizontalHeader();
    ASSERT_GE(h->count(), 3);
    const int column = 2;
    const int before = h->sectionSize(column);
    const int edge = h->sectionViewportPosition(column) + before - 1;
    drag(h->viewport(), QPoint(edge, h->height() / 2), QPoint(edge + 63, h->height() / 2));
    const int widened = h->sectionSize(column);
    ASSERT_GT(widened, before + 40);
    // Another node shows other rows under the same columns.
    QTreeWidgetItem* root = b->tree->topLevelItem(0);
    ASSERT_GT(root->childCount(), 0);
    clickNode(b->tree, root->child(0));
    EXPECT_EQ(h->sectionSize(column), widened);

    auto* splitV = splitter(b, "shpSplitterV");
    auto* splitH = splitter(b, "shpSplitterH");
    const int left = splitV->sizes()[0], top = splitH->sizes()[0];
    for (int opening = 1; opening <= 3; ++opening) {
        SCOPED_TRACE(opening);
        closeBrowser(b);
        {
            auto t = setusersOf(rig);
            ASSERT_TRUE(t);
            auto l = readBrowserLayout(*t, platform::computerName());
            ASSERT_TRUE(l);
            ASSERT_GT(l->columns.size(), column);
            EXPECT_EQ(l->columns[column].width, widened);
        }
        b = openShown(rig);
        ASSERT_NE(b, nullptr);
        h = b->groupGrid->grid()->horizontalHeader();
        EXPECT_EQ(h->sectionSize(column), widened)
            << "hidden " << h->isSectionHidden(column) << " count " << h->count() << " visual "
            << h->visualIndex(column);
        clickNode(b->tree, b->tree->topLevelItem(0));  // the first tree click of the opening
        EXPECT_EQ(h->sectionSize(column), widened);
        EXPECT_EQ(splitter(b, "shpSplitterV")->sizes()[0], left);
        EXPECT_EQ(splitter(b, "shpSplitterH")->sizes()[0], top);
    }
    shoot(rig.main.get(), QStringLiteral("layout-kept.png"));
}

// Neither bar can be dragged nearer than 100 pixels to an edge of the window, and a layout
// stored with a pane dragged to nothing opens with the bar brought back.
TEST(UserRoad, BarsStayOffTheEdges) {
    SampleRig rig(false);
    browser* b = openShown(rig);
    ASSERT_NE(b, nullptr) << rig.lastMessage();
    for (const char* name : {"shpSplitterV", "shpSplitterH"}) {
        SCOPED_TRACE(name);
        QSplitter* s = splitter(b, name);
        ASSERT_NE(s, nullptr);
        const bool across = s->orientation() == Qt::Horizontal;
        QSplitterHandle* handle = s->handle(1);
        const QPoint grip = handle->rect().center();
        const int extent = across ? b->width() : s->height();
        for (const int toward : {-1, 1}) {
            SCOPED_TRACE(toward);
            const QPoint far = across ? QPoint(toward * 4000, 0) : QPoint(0, toward * 4000);
            drag(handle, grip, grip + far);
            // The bar's place in the window.
            const QPoint bar = handle->mapTo(b, QPoint(0, 0));
            const int at = across ? bar.x() : bar.y();
            EXPECT_GE(at, kBarMargin);
            EXPECT_LE(at + (across ? handle->width() : handle->height()), extent - kBarMargin + 1);
            EXPECT_GE(s->sizes()[0], kBarMargin);
            EXPECT_GE(s->sizes()[1], kBarMargin);
        }
    }
    closeBrowser(b);
    {
        auto t = setusersOf(rig);
        ASSERT_TRUE(t);
        auto l = readBrowserLayout(*t, platform::computerName());
        ASSERT_TRUE(l);
        BrowserLayout bad = *l;
        bad.splitLeft = 3;
        bad.splitTop = 5000;
        ASSERT_TRUE(writeBrowserLayout(*t, platform::computerName(), bad));
    }
    b = openShown(rig);
    ASSERT_NE(b, nullptr);
    for (const char* name : {"shpSplitterV", "shpSplitterH"}) {
        SCOPED_TRACE(name);
        const QList<int> sizes = splitter(b, name)->sizes();
        EXPECT_GE(sizes[0], kBarMargin);
        EXPECT_GE(sizes[1], kBarMargin);
    }
    shoot(rig.main.get(), QStringLiteral("bars-off-edges.png"));
}

// Documents added from the tree's grid carry the favourites' columns as the documents hold
// them, into the page and into the autosave file; a click on the page's tab shows the
// current favourite's card.
TEST(UserRoad, FavouritesFromTheTreeGridCarryTheirColumnsAndShowTheCard) {
    SampleRig rig(false);
    // The first opening makes setusers; the row that asks for the autosave is this
    // computer's, its name as the system reports it.
    closeBrowser(openShown(rig));
    {
        auto t = setusersOf(rig);
        ASSERT_TRUE(t);
        ASSERT_TRUE(t->append({{"muser", xbase::Value::text(QStringLiteral("_fvlsave_"))},
                               {"machine", xbase::Value::text(platform::computerName().trimmed())},
                               {"tset", xbase::Value::number(1)}}));
    }
    browser* b = openShown(rig);
    ASSERT_NE(b, nullptr) << rig.lastMessage();
    clickNode(b->tree, b->tree->topLevelItem(0));
    click(b->findChild<QPushButton*>(QStringLiteral("cmdAllLevels")));
    ResultModel* g = b->groupGrid->model();
    ASSERT_GT(g->totalRows(), 0);
    // The first rows whose documents have copies in the fund and a file mark, read from the
    // documents table itself.
    struct Doc {
        QString txf, flag3;
    };
    std::map<QString, Doc> docs;
    {
        auto db = xbase::Database::open(rig.prog + QStringLiteral("/bases/sample/edb.dbc"));
        ASSERT_TRUE(db);
        auto t = (*db)->openTable(QStringLiteral("docs"));
        ASSERT_TRUE(t);
        for (uint32_t r = 1; r <= (*t)->recordCount(); ++r) {
            const QString txf = shownValue(*(*t)->value(r, QStringLiteral("txf")));
            const QString flag3 = shownValue(*(*t)->value(r, QStringLiteral("flag3")));
            if (!flag3.isEmpty() && !txf.isEmpty() && txf != QLatin1String("0"))
                docs[(*t)->value(r, QStringLiteral("id"))->asText().trimmed()] = {txf, flag3};
        }
    }
    std::vector<int> rows;
    for (int r = 0; r < g->totalRows() && rows.size() < 2; ++r)
        if (docs.count(g->idAt(r).trimmed())) rows.push_back(r);
    ASSERT_EQ(rows.size(), 2u);
    for (int r : rows) {
        clickRow(b->groupGrid, r);
        clickAt(b->groupGrid->grid()->viewport(),
                b->groupGrid->grid()->visualRect(g->index(r, 0)).center());  // its mark
    }
    rig.messages.queueAnswer(platform::answer::Yes);
    click(rig.nav("cmdfavadd"));
    xbase::Cursor* favor = b->favorGrid->model()->cursor();
    ASSERT_NE(favor, nullptr);
    ASSERT_EQ(favor->recordCount(), 2u);
    auto column = [&](uint32_t row, const char* name) {
        return shownValue(favor->valueAt(row, favor->fieldIndex(QString::fromLatin1(name))));
    };
    for (uint32_t row = 1; row <= 2; ++row) {
        const QString id = column(row, "id");
        ASSERT_TRUE(docs.count(id)) << id.toStdString();
        EXPECT_EQ(column(row, "txf"), docs[id].txf);
        EXPECT_EQ(column(row, "flag3"), docs[id].flag3);
    }

    clickTab(b->LeftPanel, 3);
    ASSERT_EQ(b->LeftPanel->currentIndex(), 3);
    const QString firstId = column(1, "id");
    const QString firstCaption = column(1, "caption");
    EXPECT_TRUE(b->olecontrol1->pageHtml().contains(firstCaption.toHtmlEscaped()))
        << firstCaption.toStdString();
    EXPECT_EQ(b->favorGrid->currentrecid().trimmed(), firstId);
    // The card's dates are the program's own, whatever the locale of the run.
    static const QRegularExpression english(QStringLiteral(
        "\\b\\d{1,2} (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)[a-z]* \\d{4}\\b"));
    EXPECT_FALSE(english.match(b->olecontrol1->pageHtml()).hasMatch());
    shoot(rig.main.get(), QStringLiteral("favourites-card.png"));

    // The autosave file as an independent reader finds it.
    closeBrowser(b);
    const QString autosave = *autosavePath(rig.context.drdata, QStringLiteral("4417"),
                                           QString::fromLatin1(sampledb::kCatalogueId));
    ASSERT_TRUE(QFile::exists(autosave)) << autosave.toStdString();
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral(R"(
import sys, zipfile, tempfile, os, dbfread
z = zipfile.ZipFile(sys.argv[1])
name = [n for n in z.namelist() if n.lower() == 'favor.dbf'][0]
d = tempfile.mkdtemp()
z.extractall(d)
for r in dbfread.DBF(os.path.join(d, name), encoding='cp1251', lowernames=True, ignore_missing_memofile=True):
    print('%s|%s|%s' % (str(r['id']).strip(), r['txf'], str(r['flag3'] or '').strip()))
)"),
                                                 autosave});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QStringList read =
        QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(read.size(), 2) << p.readAllStandardError().toStdString();
    for (const QString& line : read) {
        const QStringList f = line.split(u'|');
        ASSERT_EQ(f.size(), 3);
        ASSERT_TRUE(docs.count(f[0]));
        EXPECT_EQ(QString::number(f[1].toDouble()), QString::number(docs[f[0]].txf.toDouble()));
        EXPECT_EQ(f[2], docs[f[0]].flag3);
    }
}

// The index page's "починається з:" box and the global search box have the program's own
// edit menu, in Ukrainian with its access letters; cut and copy wait for a selection.
TEST(UserRoad, SearchBoxesHaveTheUkrainianEditMenu) {
    SampleRig rig(false);
    browser* b = openShown(rig);
    ASSERT_NE(b, nullptr) << rig.lastMessage();
    auto* indexText = b->findChild<QLineEdit*>(QStringLiteral("indexText"));
    auto* globalText = b->findChild<QLineEdit*>(QStringLiteral("globalText"));
    ASSERT_TRUE(indexText && globalText);
    for (const auto& [page, edit] : {std::pair{1, indexText}, std::pair{2, globalText}}) {
        SCOPED_TRACE(edit->objectName().toStdString());
        clickTab(b->LeftPanel, page);
        ASSERT_TRUE(testgui::waitFor([edit = edit] { return edit->isVisible(); }));
        edit->setText(QStringLiteral("ДСТУ"));
        edit->deselect();
        QApplication::clipboard()->setText(QStringLiteral("ГОСТ"));
        // The event a right click on the box gives it.
        QContextMenuEvent e(QContextMenuEvent::Mouse, edit->rect().center(),
                            edit->mapToGlobal(edit->rect().center()));
        QApplication::sendEvent(edit, &e);
        QMenu* menu = nullptr;
        ASSERT_TRUE(testgui::waitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible() && m->parent() == edit)
                    menu = m;
            return menu != nullptr;
        }));
        QStringList texts;
        for (QAction* a : menu->actions())
            texts << (a->isSeparator() ? QStringLiteral("-")
                                       : a->text() + u'\t' + a->shortcut().toString());
        EXPECT_EQ(texts, (QStringList{"&Вирізати\tCtrl+X", "&Копіювати\tCtrl+C",
                                      "В&ставити\tCtrl+V", "-", "Ви&ділити все\tCtrl+A"}));
        EXPECT_FALSE(menu->actions()[0]->isEnabled());
        EXPECT_FALSE(menu->actions()[1]->isEnabled());
        EXPECT_TRUE(menu->actions()[2]->isEnabled());
        if (edit == globalText) shoot(menu, QStringLiteral("global-edit-menu.png"));
        // "Виділити все", then the menu again: copying works.
        QPointer<QMenu> open = menu;
        clickAt(menu, menu->actionGeometry(menu->actions()[4]).center());
        ASSERT_TRUE(testgui::waitFor([&] { return edit->hasSelectedText() && !open; }));
    }
}

namespace {
// The row is the list's current one, highlighted and in view.
::testing::AssertionResult rowShown(QListView* list, int row) {
    const QModelIndex at = list->model()->index(row, 0);
    if (list->currentIndex() != at)
        return ::testing::AssertionFailure() << "current " << list->currentIndex().row();
    if (!list->selectionModel()->isSelected(at))
        return ::testing::AssertionFailure() << "not selected";
    const QRect r = list->visualRect(at);
    if (!list->viewport()->rect().intersects(r) || r.top() < 0 ||
        r.bottom() > list->viewport()->height())
        return ::testing::AssertionFailure() << "out of view " << r.top() << ".." << r.bottom();
    return ::testing::AssertionSuccess();
}
}  // namespace

// Switching the index to names starts at the first name, highlighted; back on designations
// the list stands, highlighted and in view, on the entry that was current there.
TEST(UserRoad, IndexOrderSwitchKeepsTheDesignationsEntry) {
    SampleRig rig(false);
    browser* b = openShown(rig);
    ASSERT_NE(b, nullptr) << rig.lastMessage();
    clickTab(b->LeftPanel, 1);
    QListView* list = b->indexList;
    ASSERT_TRUE(testgui::waitFor([list] { return list->model()->rowCount() > 60; }));
    const int picked = 57;
    list->scrollTo(list->model()->index(picked, 0));
    clickAt(list->viewport(), list->visualRect(list->model()->index(picked, 0)).center());
    ASSERT_EQ(list->currentIndex().row(), picked);
    const QString entry = list->model()->index(picked, 0).data().toString();

    click(b->optName);
    ASSERT_TRUE(b->optName->isChecked());
    EXPECT_TRUE(rowShown(list, 0));
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(b->indexText->text().isEmpty());
    shoot(rig.main.get(), QStringLiteral("index-names.png"));

    click(b->optCaption);
    ASSERT_TRUE(b->optCaption->isChecked());
    EXPECT_TRUE(rowShown(list, picked));
    EXPECT_EQ(list->currentIndex().data().toString(), entry);
    shoot(rig.main.get(), QStringLiteral("index-back.png"));
}

namespace {
dov_filt* openSelection() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<dov_filt*>(w); d && d->isVisible()) return d;
    return nullptr;
}

struct SelectionSeen {
    bool opened = false, scrollsSideways = true, secondBoxesCut = true;
};

// Waits for the field selection, reads how it is laid out, then searches by the given
// designation or closes with "Відміна".
void answerSelection(SelectionSeen& seen, const QString& designation) {
    // Polled from whichever loop runs, the dialog's own included: a wait here would sit
    // below the dialog's loop and never see it close.
    auto* poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &seen, designation] {
        dov_filt* d = openSelection();
        if (!d) return;
        poll->stop();
        poll->deleteLater();
        seen.opened = true;
        auto* area = d->findChild<QScrollArea*>();
        seen.scrollsSideways = !area || area->horizontalScrollBar()->isVisible();
        seen.secondBoxesCut = false;
        for (const search::SelectionField& f : d->fields())
            if (QLineEdit* second = d->d(f.n))
                if (second->mapTo(area->viewport(), QPoint(second->width(), 0)).x() >
                    area->viewport()->width())
                    seen.secondBoxesCut = true;
        shoot(d, QStringLiteral("selection-dialog.png"));
        if (designation.isEmpty()) {
            click(d->c2);
            return;
        }
        d->b(1)->setText(designation);
        click(d->c1);
    });
    poll->start();
}
}  // namespace

// The field selection opens from its tab, wide enough for every box; once it has run, a click
// on its page or on its tab, the one shown, opens it again.
TEST(UserRoad, SelectionDialogWholeAndReopenedFromItsPage) {
    SampleRig rig(false);
    browser* b = openShown(rig);
    ASSERT_NE(b, nullptr) << rig.lastMessage();
    SelectionSeen first;
    answerSelection(first, QStringLiteral("ДСТУ"));
    clickTab(b->LeftPanel, 4);
    ASSERT_TRUE(testgui::waitFor([&] { return first.opened && !openSelection(); }));
    EXPECT_FALSE(first.scrollsSideways);
    EXPECT_FALSE(first.secondBoxesCut);
    ASSERT_EQ(b->LeftPanel->currentIndex(), 4);
    ASSERT_GT(b->searchGrid->model()->totalRows(), 0);

    SelectionSeen again;
    answerSelection(again, QString());
    clickTab(b->LeftPanel, 4);
    EXPECT_TRUE(testgui::waitFor([&] { return again.opened && !openSelection(); }));

    // "Відміна" went back to the tree: a new selection, then a click on the page's text.
    SelectionSeen third;
    answerSelection(third, QStringLiteral("ДСТУ"));
    clickTab(b->LeftPanel, 4);
    ASSERT_TRUE(testgui::waitFor([&] { return third.opened && !openSelection(); }));
    ASSERT_EQ(b->LeftPanel->currentIndex(), 4);
    SelectionSeen fromPage;
    answerSelection(fromPage, QString());
    click(b->selectionText->viewport());
    EXPECT_TRUE(testgui::waitFor([&] { return fromPage.opened && !openSelection(); }));
}

// With the program's translations Qt's print dialog, which the card's and the lists' printing
// open, speaks Ukrainian too.
TEST(UserRoad, PrintDialogInUkrainian) {
    ASSERT_TRUE(platform::useProgramTranslations())
        << "Qt's Ukrainian translations (qt6-translations-l10n) are not installed";
    QPrinter printer;
    QPrintDialog dialog(&printer);
    dialog.open();
    ASSERT_TRUE(testgui::waitFor([&] { return dialog.isVisible(); }));
    QStringList buttons;
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
        if (b->isVisible() && !b->text().isEmpty()) buttons << b->text().remove(u'&');
    shoot(&dialog, QStringLiteral("print-dialog.png"));
    dialog.reject();
    ASSERT_FALSE(buttons.isEmpty());
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    for (const QString& b : buttons) EXPECT_FALSE(latin.match(b).hasMatch()) << b.toStdString();
    // The other tests of the program run as they were written, in Qt's own English.
    delete qApp->findChild<QTranslator*>(QStringLiteral("qtbase_uk"));
}
