// The program's road over the generated sample database: the main window opens the catalogue
// entry through the database model, the browser shows tree, grid, card and index, and a
// related-document link opens a card window. Plain and enciphered samples.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>

#include "../../tools/mkdata/mkdata.h"
#include "../platform/pymail.h"
#include "../shell/fakes.h"
#include "browser/browseropener.h"
#include "browser/configurationbase.h"
#include "browser/cwebbrowser.h"
#include "browser/docwin.h"
#include "browser/dovfilt.h"
#include "browser/indexlist.h"
#include "browser/infogrid.h"
#include "browser/layoutmemory.h"
#include "browser/resultmodel.h"
#include "browser/searchlogic.h"
#include "browser/searchpanel.h"
#include "catalogue/dbinfo.h"
#include "catalogue/regext.h"
#include "catalogue/settings.h"
#include "kernel/administration.h"
#include "model/cription.h"
#include "model/links.h"
#include "ordering/frmzamov.h"
#include "ordering/orderreports.h"
#include "ordering/orderwindows.h"
#include "peers.h"
#include "platform/archiver.h"
#include "platform/clock.h"
#include "platform/docx.h"
#include "platform/gui/htmlview.h"
#include "platform/messages.h"
#include "platform/runcontext.h"
#include "platform/text.h"
#include "sampledb/content.h"
#include "sampledb/generator.h"
#include "samplerig.h"
#include "search/displayfunctions.h"
#include "search/filtertemplates.h"
#include "search/indexdb.h"
#include "search/infodov.h"
#include "search/searchconditionbox.h"
#include "search/wordindexbuilder.h"
#include "shell/mavazeru.h"
#include "shell/menutable.h"
#include "testout.h"
#include "waitfor.h"
#include "xbase/database.h"
#include "xbase/expr.h"
#include "xbase/tableindex.h"
#include "xbase/workarea.h"

using namespace browsing;

namespace {

// The search the last click started has put its result in the search grid.
bool waitSearched(browser* b) {
    return testgui::waitFor([b] {
        // Both conditions are needed. The cursor alone could already be there from an earlier
        // search on the same page, and the status text alone says nothing about a result having
        // reached the grid. "Триває" is the beginning of the progress text, so its absence marks
        // the end of the search. The return value is false when the wait runs out, and the callers
        // assert it.
        return b->searchGrid->model()->cursor() &&
               !b->status1->text().startsWith(QStringLiteral("Триває"));
    });
}

// Sends a left press and release straight to the widget. sendEvent is synchronous, so the handlers
// have run by the time this returns. The release carries Qt::NoButton as its button state because
// no button is held any more after it. For an item view the widget must be the viewport, since
// that is where such views take mouse events.
void clickAt(QWidget* w, QPoint at) {
    const QPointF p(at);
    QMouseEvent press(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

// Scrolling comes first: visualItemRect gives viewport coordinates, and for an item outside the
// visible part its centre would lie off the viewport, so the click would miss it.
void clickNode(QTreeWidget* tree, QTreeWidgetItem* item) {
    tree->scrollToItem(item);
    clickAt(tree->viewport(), tree->visualItemRect(item).center());
}

// With VESSAR_TEST_OUT set, the window as it stands goes into that folder.
void saveScreenshot(QWidget* w, const QString& name) {
    // Without an output folder the function returns before it touches the window, so a test that
    // needs the 1280x800 size has to set it itself, as the tree test does for its header checks.
    // With a folder, the window is left shown normal and resized.
    const QString dir = testout::folder();
    if (dir.isEmpty()) return;
    w->showNormal();
    w->resize(1280, 800);
    // The page view paints asynchronously, so a grab taken straight after the resize could catch
    // it blank or in its old size.
    testgui::waitPainted<platform::HtmlView>(w);
    w->grab().save(dir + u'/' + name);
}

// Reads what the user sees, not the stored value: the text comes through the model's display role.
// Row and column are zero-based, and column 0 is the tick column, so a field's column is its place
// in the field list plus one.
QString gridText(infogrid* g, int row, int column) {
    return g->model()->data(g->model()->index(row, column), Qt::DisplayRole).toString();
}

// Whether a designation reads in clear: "ДСТУ …", "ГОСТ …", "ДБН …" and the like.
bool readsInClear(const QString& designation) {
    // Only the beginning is checked against the known kinds of document. A designation still
    // enciphered, or with stray characters in front, fails the match.
    return QRegularExpression(QStringLiteral("^(ДСТУ|ГОСТ|ДБН|СНиП|ТУ|СОУ|ГСТУ|НПАОП)"))
        .match(designation)
        .hasMatch();
}

// The first deepest node below the root, filling the levels on the way as clicks do.
QTreeWidgetItem* firstLeaf(QTreeWidget* tree) {
    // The tree must have a top-level node, which is used unchecked. When clicking it brings no
    // children, the root itself is returned, so a caller that needs a real leaf has to compare the
    // result with the root.
    QTreeWidgetItem* node = tree->topLevelItem(0);
    clickNode(tree, node);
    // childCount is read after the click on the node, because it is the click that fills the next
    // level. Reading it before would end the walk at the root.
    while (node->childCount() > 0) {
        node = node->child(0);
        clickNode(tree, node);
    }
    return node;
}

using samplerig::SampleRig;

// A viewer that appends its argument to the record file; empty when it cannot be written.
QString stubViewer(const QString& path, const QString& record) {
    // The script is one printf with a shell append, so several starts leave one line each in the
    // record file. The record path stands between single quotes in the script and must hold no
    // single quote itself. The record file does not exist until the first start, which is what the
    // tests wait for.
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return QString();
    f.write(("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record + "'\n").toUtf8());
    // Closing flushes the script to disk and ends the write access before anything runs it; a file
    // still open for writing cannot be executed on Linux.
    f.close();
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    return path;
}

// Polls the application's top-level windows until a visible docwin turns up. With several open,
// the last one in the list is returned. When the wait runs out the result is null, which the
// callers have to test.
docwin* waitForCardWindow() {
    docwin* card = nullptr;
    testgui::waitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<docwin*>(w); d && d->isVisible()) card = d;
        return card != nullptr;
    });
    return card;
}

}  // namespace

// The steps share one browser and build on each other: the leaf's documents fill the group grid,
// the row changes drive the card, and the later link search walks the same grid. Moving a step
// changes which row, page or window size the following ones start from.
TEST(SampleDatabase, TreeGridNavigationCardAndRelatedLink) {
    SampleRig rig(false);
    browser* b = rig.open();
    ASSERT_NE(b, nullptr) << rig.lastMessage();
    auto* base = dynamic_cast<ConfigurationBase*>(b->oConfig());
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(rig.context.kodbd, QStringLiteral("4417"));
    EXPECT_FALSE(base->gridFieldList().isEmpty());
    // The card renders with the library and comment settings the browser loaded.
    const model::CardOptions& options = base->configuration().cardOptions();
    EXPECT_EQ(options.comments, b->session().comments);
    // Whether the setting is present is compared apart from its value, because the optional may be
    // dereferenced only when it holds something. A session without the setting must give an empty
    // optional, not one holding zero.
    EXPECT_EQ(options.libcount.has_value(), b->session().libcountSet);
    if (options.libcount) {
        EXPECT_EQ(*options.libcount, b->session().libcount);
    }
    EXPECT_EQ(options.libcomm.has_value(), b->session().libcommSet);

    QTreeWidgetItem* leaf = firstLeaf(b->tree);
    // A leaf equal to the root would mean that the click filled no level, and the rest of the test
    // would run on the wrong list of documents.
    ASSERT_NE(leaf, b->tree->topLevelItem(0));
    b->showAllLevels();
    ASSERT_GT(b->groupGrid->model()->totalRows(), 1) << leaf->text(0).toStdString();
    // indexOf gives -1 for a missing field, so the sum is 0 and the check below fails. For a field
    // that is there, the added one skips the tick column: index 0 in the field list is column 1 of
    // the grid.
    const int captionColumn = int(base->gridFieldList().indexOf(QStringLiteral("caption"))) + 1;
    ASSERT_GT(captionColumn, 0);

    // Flag columns show their picture table's picture for the stored code, and no text;
    // NULL shows nothing. Every picture the tables hold can be drawn.
    int flagColumns = 0, pictured = 0, empty = 0;
    const model::GridColumns& columns = base->gridColumns();
    // Two numberings meet in this loop: c counts the configured columns and is what gridPicture
    // takes, while the model's column is c + 1 because the tick column comes first.
    for (size_t c = 0; c < columns.columns.size(); ++c) {
        const model::GridColumn& col = columns.columns[c];
        if (col.pictures.isEmpty()) continue;
        ++flagColumns;
        for (const model::FlagPicture& p : col.pictures) {
            // gridPicture has three outcomes, all checked in this test: bytes when the stored code
            // has a picture, an empty array when a picture column has nothing to show, and nullopt
            // when the column has no pictures at all.
            const auto bytes = base->gridPicture(int(c), xbase::Value::text(p.key));
            ASSERT_TRUE(bytes && !bytes->isEmpty())
                << col.field.toStdString() << " " << p.key.toStdString();
            QPixmap pm;
            // Bytes alone prove little, since a damaged or unsupported image is also non-empty.
            // Decoding them into a pixmap shows that the grid can really draw the picture.
            EXPECT_TRUE(pm.loadFromData(*bytes))
                << col.field.toStdString() << " " << p.key.toStdString();
        }
        EXPECT_EQ(base->gridPicture(int(c), xbase::Value::null()), QByteArray());
        ResultModel* m = b->groupGrid->model();
        xbase::Cursor* group = m->cursor();
        const int field = group->fieldIndex(col.field);
        // Model rows count from 0 and cursor records from 1, so row 0 is compared with record 1.
        // Mixing them up would set a row's picture against its neighbour's code.
        for (int row = 0; row < m->rowCount(); ++row) {
            const QModelIndex at = m->index(row, int(c) + 1);
            const xbase::Value stored = group->valueAt(uint32_t(row + 1), field);
            EXPECT_TRUE(m->data(at, Qt::DisplayRole).toString().isEmpty());
            const QVariant deco = m->data(at, Qt::DecorationRole);
            // The expectation is taken from the stored value, row by row: a code with a picture
            // must give a pixmap, and another value must give no decoration at all, not merely a
            // null pixmap.
            if (col.pictureFor(stored)) {
                EXPECT_FALSE(deco.value<QPixmap>().isNull());
                ++pictured;
            } else {
                EXPECT_FALSE(deco.isValid());
                ++empty;
            }
        }
    }
    // The counters show that the loops did their work. Without them, a configuration with no
    // picture columns, or a list in which one of the two branches never ran, would pass unnoticed.
    EXPECT_EQ(flagColumns, 2);
    EXPECT_GT(pictured, 0);
    EXPECT_GT(empty, 0);  // the sample leaves every flag2 unset
    // The caption is a text column. Taking one off again turns the grid column back into the index
    // gridPicture expects.
    EXPECT_EQ(base->gridPicture(int(captionColumn) - 1, xbase::Value::text("x")), std::nullopt);

    // The page was shown already: the card follows the grid's next row change.
    b->groupGrid->setCurrentRow(1);
    b->groupGrid->setCurrentRow(0);
    // A help for looking into failures: the variable holds a file path that receives the card's
    // HTML. It has no influence on the checks, and a path that cannot be written is passed over.
    if (qEnvironmentVariableIsSet("VESSAR_DUMP_CARD")) {
        QFile f(qEnvironmentVariable("VESSAR_DUMP_CARD"));
        if (f.open(QIODevice::WriteOnly)) f.write(b->olecontrol1->pageHtml().toUtf8());
    }
    // Going one row down first makes the jump to the top a real row change. Clicked on row 0,
    // cmdtop would leave the row as it was and prove nothing.
    rig.nav("cmdnext")->click();
    rig.nav("cmdtop")->click();
    EXPECT_EQ(b->groupGrid->currentRow(), 0);
    const QString firstCaption = gridText(b->groupGrid, 0, captionColumn);
    EXPECT_FALSE(firstCaption.isEmpty());
    // The page holds the caption as HTML text, so it is escaped before the search; a caption with
    // an ampersand or a quotation mark would not be found in its plain form.
    EXPECT_TRUE(b->olecontrol1->pageHtml().contains(firstCaption.toHtmlEscaped()))
        << firstCaption.toStdString();
    rig.nav("cmdnext")->click();
    EXPECT_EQ(b->groupGrid->currentRow(), 1);
    const QString second = gridText(b->groupGrid, 1, captionColumn);
    EXPECT_TRUE(b->olecontrol1->pageHtml().contains(second.toHtmlEscaped()));
    // The first caption has to be gone as well, which shows that the card was replaced and not
    // merely extended by the second document.
    EXPECT_FALSE(b->olecontrol1->pageHtml().contains(firstCaption.toHtmlEscaped()));
    saveScreenshot(b, QStringLiteral("sample-tree.png"));

    // At 1280x800 every header of both result grids shows its whole text, and the last
    // column reaches the grid's right edge.
    b->showNormal();
    // Repeated here because saveScreenshot leaves the window alone when no output folder is set.
    b->resize(1280, 800);
    // Layout and header stretching follow the resize through the event loop. The result of the
    // wait is not tested here; if the state is not reached, the checks below report the width that
    // is wrong.
    testgui::waitFor([&] {
        QHeaderView* h = b->groupGrid->grid()->horizontalHeader();
        const int last = h->count() - 1;
        return b->width() == 1280 &&
               h->sectionViewportPosition(last) + h->sectionSize(last) >= h->viewport()->width();
    });
    for (infogrid* g : {b->groupGrid, b->searchGrid}) {
        QHeaderView* h = g->grid()->horizontalHeader();
        const int last = h->count() - 1;
        ASSERT_GT(last, 1);
        // Column 0 holds only the ticks and the last column is stretched to the edge, so the
        // comparison with the size hint covers the columns between them. With five columns, for
        // instance, i runs from 1 to 3.
        for (int i = 1; i < last; ++i)
            EXPECT_GE(h->sectionSize(i), h->sectionSizeHint(i))
                << g->objectName().toStdString() << " "
                << g->model()
                       ->headerData(i, Qt::Horizontal, Qt::DisplayRole)
                       .toString()
                       .toStdString();
        // The two grids share one panel, and the hidden one has no reliable viewport geometry. Its
        // right edge is therefore compared only when it is on the screen.
        if (g->isVisible()) {
            EXPECT_GE(h->sectionViewportPosition(last) + h->sectionSize(last),
                      h->viewport()->width());
        }
    }

    // The index page lists the designations in order; a row shows its card.
    ASSERT_TRUE(b->showLeftPage(2));
    IndexList* list = b->currentIndexList();
    ASSERT_NE(list, nullptr);
    // The number is the size of the sample content, the same 3000 that the keyed cipher test
    // passes to sampledb::Content.
    EXPECT_EQ(list->count(), 3000);
    saveScreenshot(b, QStringLiteral("sample-index.png"));
    ASSERT_TRUE(b->showLeftPage(1));

    // A related-document link of a card (a replaced or replacing document) opens that
    // document's short card in a card window.
    const QString pick = QStringLiteral(
        "var a = Array.from(document.querySelectorAll('a')).filter(x => "
        "/docs_r[xz]_r[xz]id/i.test(x.getAttribute('onclick') + x.href));"
        "a.length ? (a[0].click(), a[0].textContent) : ''");
    // The script clicks the first matching link and returns its text, or an empty string when the
    // card has none. An empty target therefore keeps the loop going, and the first link clicked
    // ends it, so that a single card window is opened.
    QString target;
    for (int row = 0; row < b->groupGrid->model()->totalRows() && target.isEmpty(); ++row) {
        b->groupGrid->setCurrentRow(row);
        // Searching the page text is cheap, while running a script needs a loaded page. Cards
        // without a link to a replaced or replacing document are skipped here before that cost
        // arises.
        if (!b->olecontrol1->pageHtml().contains(QStringLiteral("_rxid}")) &&
            !b->olecontrol1->pageHtml().contains(QStringLiteral("_rzid}")))
            continue;
        // The page loads asynchronously after the row change. A script run too early would see the
        // former document's links or none.
        ASSERT_TRUE(b->olecontrol1->waitUntilReady());
        auto clicked = b->olecontrol1->runScriptSync(pick);
        ASSERT_TRUE(clicked);
        target = clicked->toString().trimmed();
    }
    ASSERT_FALSE(target.isEmpty()) << "no card with a related document";
    docwin* card = waitForCardWindow();
    ASSERT_NE(card, nullptr) << target.toStdString() << " " << rig.lastMessage();
    EXPECT_EQ(card->windowTitle(), QStringLiteral("Опис документу"));
    // The link's text is the designation of the related document, so finding it in the new window
    // shows that the window holds that document and not the card the link was clicked on.
    EXPECT_TRUE(card->cHtml.contains(target.toHtmlEscaped())) << target.toStdString();
    saveScreenshot(card, QStringLiteral("sample-card.png"));
}

TEST(SampleDatabase, EncipheredDesignationsShowDeciphered) {
    SampleRig rig(true);
    browser* b = rig.open();
    ASSERT_NE(b, nullptr) << rig.lastMessage();
    // Confirms that the session recognised the database as enciphered. If it did not, the readable
    // designations below would prove nothing about deciphering.
    EXPECT_TRUE(b->session()._isen);
    firstLeaf(b->tree);
    b->showAllLevels();
    ASSERT_GT(b->groupGrid->model()->totalRows(), 0);
    auto* base = dynamic_cast<ConfigurationBase*>(b->oConfig());
    ASSERT_NE(base, nullptr);
    const int captionColumn = int(base->gridFieldList().indexOf(QStringLiteral("caption"))) + 1;
    ASSERT_GT(captionColumn, 0);
    // Row 1 first, so that the return to row 0 is a change of row and the card is written again.
    b->groupGrid->setCurrentRow(1);
    b->groupGrid->setCurrentRow(0);
    const QString shown = gridText(b->groupGrid, 0, captionColumn);
    EXPECT_TRUE(readsInClear(shown)) << shown.toStdString();
    // Grid and card decipher on their own paths, so the same clear text is looked for in both. On
    // failure the beginning of the page is printed.
    EXPECT_TRUE(b->olecontrol1->pageHtml().contains(shown.toHtmlEscaped()))
        << b->olecontrol1->pageHtml().left(600).toStdString();
}

// The pictures the windows name are laid out with the program: the index page's button and
// the open dialog's not-found block (its address is taken from the page's htm folder, and
// the page's view finds files by their exact names).
TEST(SampleDatabase, ThePicturesTheWindowsNameAreInstalled) {
    SampleRig rig(false);
    browser* b = rig.open();
    ASSERT_NE(b, nullptr) << rig.lastMessage();
    auto* show = b->findChild<QToolButton*>(QStringLiteral("cmdShow"));
    ASSERT_NE(show, nullptr);
    // An icon made from a file that is not there still counts as an icon object, but it yields a
    // null pixmap. Asking for a pixmap is what reveals the missing picture.
    EXPECT_FALSE(show->icon().pixmap(16, 16).isNull());

    // The folder "/none" does not exist under the program folder, which makes databaseInfo return
    // its not-found block. The address inside url('…') is then cut out of that block.
    const QString fragment = catalogue::databaseInfo(rig.prog + QStringLiteral("/none")).fragment;
    const QRegularExpressionMatch url =
        QRegularExpression(QStringLiteral("url\\('([^']+)'\\)")).match(fragment);
    ASSERT_TRUE(url.hasMatch()) << fragment.toStdString();
    // The address is relative to the htm folder, so it is resolved from there. isFile tests the
    // exact name including its case where the file system tells cases apart, and QImage then shows
    // that the content can be decoded.
    const QString file = QDir(rig.prog + QStringLiteral("/htm")).filePath(url.captured(1));
    EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
    EXPECT_FALSE(QImage(file).isNull()) << file.toStdString();

    // The group picker's click, as another program reads it.
    const QString click = rig.prog + QStringLiteral("/sounds/start.wav");
    QProcess wave;
    wave.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"),
                QStringLiteral("import sys, wave; w = wave.open(sys.argv[1]); "
                               "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), "
                               "w.getnframes())"),
                click});
    ASSERT_TRUE(wave.waitForFinished(20000));
    EXPECT_EQ(wave.exitCode(), 0) << wave.readAllStandardError().toStdString();
    // The values are printed in the order of the script's calls: 1 channel, 2 bytes per sample,
    // 22050 samples a second and 882 frames, which makes 882 / 22050 = 0.04 seconds of sound.
    EXPECT_EQ(wave.readAllStandardOutput().trimmed(), QByteArray("1 2 22050 882"));
}

// A designation wider than its column keeps its number within reach: the index list elides
// in the middle, and the index list and the grids give the whole text as the tool-tip.
TEST(SampleDatabase, LongDesignationsKeepTheirNumber) {
    SampleRig rig(false);
    browser* b = rig.open();
    ASSERT_NE(b, nullptr) << rig.lastMessage();
    ASSERT_TRUE(b->showLeftPage(2));
    IndexList* list = b->currentIndexList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(b->indexList->textElideMode(), Qt::ElideMiddle);
    QAbstractItemModel* shown = b->indexList->model();
    ASSERT_GT(shown->rowCount(), 0);
    int longest = 0;
    // Keeps the first of several equally long designations, because only a strictly longer one
    // replaces it. The longest text is the one most likely to be elided in the list.
    for (int row = 0; row < shown->rowCount(); ++row)
        if (list->textAt(row).size() > list->textAt(longest).size()) longest = row;
    const QModelIndex at = shown->index(longest, 0);
    // Tool-tip and display role both give the full text. The shortening happens in the view while
    // painting, so the model must not cut anything itself.
    EXPECT_EQ(shown->data(at, Qt::ToolTipRole).toString(), list->textAt(longest));
    EXPECT_EQ(shown->data(at, Qt::DisplayRole).toString(), list->textAt(longest));

    ASSERT_TRUE(b->showLeftPage(1));
    firstLeaf(b->tree);
    b->showAllLevels();
    auto* base = dynamic_cast<ConfigurationBase*>(b->oConfig());
    ASSERT_NE(base, nullptr);
    const int captionColumn = int(base->gridFieldList().indexOf(QStringLiteral("caption"))) + 1;
    ResultModel* m = b->groupGrid->model();
    ASSERT_GT(m->rowCount(), 0);
    const QModelIndex cell = m->index(0, captionColumn);
    EXPECT_EQ(m->data(cell, Qt::ToolTipRole).toString(), m->data(cell, Qt::DisplayRole).toString());
    // Without this check, two empty strings would satisfy the comparison above.
    EXPECT_FALSE(m->data(cell, Qt::ToolTipRole).toString().isEmpty());
}

// "або" joins an additional condition to the conditions of the editor's pages 1 to 7 only:
// the files page (9) disables it, and a field page enables it again.
TEST(SampleDatabase, OrIsOfferedOnTheConditionPagesOnly) {
    SampleRig rig(false);
    browser* b = rig.open();
    ASSERT_NE(b, nullptr) << rig.lastMessage();
    ASSERT_TRUE(b->showLeftPage(3));
    auto* box = b->searchPanel->findChild<search::searchconditionbox*>();
    ASSERT_NE(box, nullptr);
    const int files = box->Combo1->findText(QStringLiteral("Наявні файли"));
    ASSERT_GE(files, 0);
    // Qt emits activated when the user picks an entry, not when setCurrentIndex is called. The
    // signal is therefore emitted by hand, or the box would show the new field while its editor
    // page stayed the old one.
    auto choose = [&](int row) {
        box->Combo1->setCurrentIndex(row);
        emit box->Combo1->activated(row);
    };
    choose(0);
    ASSERT_LE(box->activePage(), 7);
    EXPECT_TRUE(b->searchPanel->optOr->isEnabled());
    b->searchPanel->optOr->setChecked(true);
    // combination gives 2 while "або" is enabled and checked. On the files page it gives 1
    // although the button was never unchecked, and back on a field page it is 2 again, so the
    // user's choice outlives the visit.
    EXPECT_EQ(b->searchPanel->combination(), 2);
    choose(files);
    ASSERT_EQ(box->activePage(), 9);
    EXPECT_FALSE(b->searchPanel->optOr->isEnabled());
    EXPECT_EQ(b->searchPanel->combination(), 1);
    choose(0);
    EXPECT_TRUE(b->searchPanel->optOr->isEnabled());
    EXPECT_EQ(b->searchPanel->combination(), 2);
}

// The database's preference row "_meseldoc_" switches the notice about a shown document
// whose attached file is missing (the sample writes only the first 20 files).
TEST(SampleDatabase, MissingFileNoticeFollowsTheDatabasesPreference) {
    // Runs once with the notice switched on and once with it off. The trace adds the value in
    // question to a failure message.
    for (const int tset : {1, 0}) {
        SCOPED_TRACE(tset);
        SampleRig rig(false);
        {
            auto db = xbase::Database::open(rig.prog + QStringLiteral("/bases/sample/edb.dbc"));
            ASSERT_TRUE(db) << db.message().toStdString();
            xbase::TableSpec spec;
            spec.fields = {{"muser", xbase::FieldType::Memo},
                           {"machine", xbase::FieldType::Memo},
                           {"tset", xbase::FieldType::Numeric, 1}};
            auto t = (*db)->createTable(QStringLiteral("setusers"), spec);
            ASSERT_TRUE(t) << t.message().toStdString();
            // The expected outcome follows this first row although it names another machine. The
            // second row holds the opposite value, so reading that one instead would turn the
            // result round in both runs.
            ASSERT_TRUE((*t)->append({{"muser", xbase::Value::text("_meseldoc_")},
                                      {"machine", xbase::Value::text("other-pc")},
                                      {"tset", xbase::Value::number(tset)}}));
            ASSERT_TRUE((*t)->append({{"muser", xbase::Value::text("_meseldoc_")},
                                      {"machine", xbase::Value::text("pc")},
                                      {"tset", xbase::Value::number(1 - tset)}}));
        }
        browser* b = rig.open();
        ASSERT_NE(b, nullptr) << rig.lastMessage();
        // The session takes the preference over while opening, which is why the table has to be
        // written and its database closed, by the end of the block, before rig.open.
        EXPECT_EQ(b->session().feldoc, tset == 1);
        ASSERT_TRUE(b->session().fpex);
        firstLeaf(b->tree);
        b->showAllLevels();
        ResultModel* m = b->groupGrid->model();
        // Drops whatever was said during opening, so that the count below covers only the messages
        // raised by walking through the rows.
        rig.messages.clear();
        for (int row = 0; row < std::min(m->rowCount(), 60); ++row)
            b->groupGrid->setCurrentRow(row);
        int notices = 0;
        // The path and the file name differ from message to message, so a notice is recognised by
        // its title, its opening words and the fixed text between the two.
        for (const auto& a : rig.messages.asked())
            if (a.title == QStringLiteral("Увага!") &&
                a.text.startsWith(QStringLiteral("За шляхом \"")) &&
                a.text.contains(QStringLiteral("\"\r\n відсутній файл документа \"")))
                ++notices;
        if (tset == 1) {
            EXPECT_GT(notices, 0) << rig.lastMessage();
        } else {
            EXPECT_EQ(notices, 0) << rig.lastMessage();
        }
    }
}

// The word-index window is no database window: a database opens while it is open, and the
// build then finds the container in use.
TEST(SampleDatabase, ADatabaseOpensWhileTheIndexWindowIsOpen) {
    SampleRig rig(false);
    // A QPointer turns null by itself when the window is destroyed. The opener keeps a reference
    // to it and thereby tells whether there is a window to raise or a new one to create.
    QPointer<search::indexdb> window;
    // The lambdas capture by reference and may be called as long as the main window keeps the
    // opener, so the variables they use have to live until the end of the test.
    rig.main->setWindowOpener(QStringLiteral("indexdb"), [&] {
        return search::showIndexWindow(
            window, *rig.main->mdiArea(), [&](QWidget* w) { rig.main->addChildWindow(w, false); },
            [&] {
                search::IndexDbServices s;
                s.messages = &rig.messages;
                s.typecrypt = &rig.context._typecrypt;
                s.cipher = rig.cipher.get();
                // Stands in for the folder dialog and answers at once with the sample database, so
                // that choosebase can run without a user.
                s.chooseDatabase = [&]() -> std::optional<search::ChosenDatabase> {
                    return search::ChosenDatabase{QStringLiteral("sample"),
                                                  rig.prog + QStringLiteral("/bases/sample")};
                };
                return s;
            });
    });
    ASSERT_TRUE(rig.main->callMethod(QStringLiteral("indexdb")));
    ASSERT_NE(window, nullptr);
    // ChildForms is the list of database windows. If the index window were entered there, it would
    // count as an open database.
    EXPECT_FALSE(rig.main->ChildForms().contains(window.data()));
    QPointer<search::indexdb> first = window;
    ASSERT_TRUE(rig.main->callMethod(QStringLiteral("indexdb")));
    EXPECT_EQ(window, first);  // one window, raised again
    // The index window gets its database before the browser opens the same one. The point of the
    // test is that this choice alone does not keep the browser out.
    window->choosebase();

    browser* b = rig.open();
    ASSERT_NE(b, nullptr) << rig.lastMessage();
    ASSERT_NE(window, nullptr);
    rig.messages.clear();
    window->markAll();
    // The build is waited for before its outcome is read. It needs the container exclusively, and
    // the browser opened above holds it, hence Refused and the message about exclusive opening.
    window->startIndexing();
    window->waitForBuild();
    EXPECT_EQ(window->lastOutcome(), search::WordIndexBuilder::Outcome::Refused);
    EXPECT_TRUE(rig.lastMessage().starts_with("Не вдається відкрити базу монопольно."))
        << rig.lastMessage();
    window->close();
    // close may or may not already have destroyed the window. If it has, the QPointer gives null,
    // and deleting null does nothing.
    delete window.data();
}

// Designations of 14 to 25 characters in C(60) columns: the padding must not reach the
// keyed cipher. Grid, card, index page (its tag keys the clear text) and a search that
// compares the whole deciphered value.
TEST(SampleDatabase, KeyedCipherShowsPaddedColumnsInClear) {
    // The expected texts do not come from the program's tables: the sample content is generated a
    // second time in clear, and grid, card, index and search are compared with it. The word index
    // is built first, because the builder needs the database for itself.
    SampleRig rig(true, true);
    const QString folder = rig.prog + QStringLiteral("/bases/sample");
    {
        bool typecrypt = true;  // the builder reads it from the database
        model::Cription cipher(typecrypt);
        search::DisplayFunctions functions(cipher);
        platform::ManualClock clock;
        search::WordIndexBuilder builder(folder, functions, typecrypt, rig.messages, clock);
        ASSERT_EQ(builder.build({{QStringLiteral("docs_caption"), QStringLiteral("Позначення"), 30,
                                  QStringLiteral("decr")}}),
                  search::WordIndexBuilder::Outcome::Done)
            << rig.lastMessage();
        // The flag went in as true and comes back false, so the builder has replaced the caller's
        // assumption by the mode found in the database. The session opened below must arrive at
        // the same value.
        EXPECT_FALSE(typecrypt);
    }
    browser* b = rig.open();
    ASSERT_NE(b, nullptr) << rig.lastMessage();
    EXPECT_TRUE(b->session()._isen);
    EXPECT_FALSE(rig.context._typecrypt);
    const sampledb::Content content(1, 3000);
    // A cipher text whose last characters are blanks cannot be told from the padding: those
    // characters are lost (about one value in 256).
    const bool keyed = false;
    const model::Cription cipher(keyed);
    // Gives the designation as it can still be read back. The clear text is enciphered, trailing
    // blanks of the cipher text are counted off, and the clear text is cut to that length. If the
    // cipher text of a 14-character designation ends in one blank, kept is 13 and the last
    // character is missing from the expected value.
    auto captionOf = [&](const QString& id) {
        // Document ids start at 1 and the generated content at 0, so id "1" is doc(0).
        const QString clear = content.doc(id.toLongLong() - 1).caption;
        const QString stored = cipher.Encrypt(clear);
        qsizetype kept = stored.size();
        while (kept > 0 && stored.at(kept - 1) == u' ') --kept;
        return clear.left(kept);
    };

    firstLeaf(b->tree);
    b->showAllLevels();
    ResultModel* m = b->groupGrid->model();
    ASSERT_GT(m->totalRows(), 1);
    auto* base = dynamic_cast<ConfigurationBase*>(b->oConfig());
    ASSERT_NE(base, nullptr);
    const int captionColumn = int(base->gridFieldList().indexOf(QStringLiteral("caption"))) + 1;
    ASSERT_GT(captionColumn, 0);
    const int idField = m->cursor()->fieldIndex(QStringLiteral("id"));
    // Twenty rows at most are compared; the index page below covers the whole list.
    for (int row = 0; row < std::min(m->rowCount(), 20); ++row) {
        const QString id = m->cursor()->valueAt(uint32_t(row + 1), idField).asText().trimmed();
        EXPECT_EQ(gridText(b->groupGrid, row, captionColumn), captionOf(id)) << id.toStdString();
    }
    b->groupGrid->setCurrentRow(1);
    b->groupGrid->setCurrentRow(0);
    const QString first = captionOf(m->cursor()->valueAt(1, idField).asText().trimmed());
    const QString card = b->olecontrol1->pageHtml();
    // The "<" directly after the designation is part of the check: a tag has to follow at once.
    // Padding that had gone through the cipher would leave extra characters between the text and
    // the tag.
    EXPECT_TRUE(card.contains(first.toHtmlEscaped() + u'<')) << card.left(800).toStdString();

    ASSERT_TRUE(b->showLeftPage(2));
    IndexList* list = b->currentIndexList();
    ASSERT_NE(list, nullptr);
    // The list loads its rows in portions as it is scrolled, so everything is fetched before the
    // rows are counted and read by number.
    list->fetchAll();
    ASSERT_EQ(list->count(), 3000);
    QByteArray previous;
    for (int row = 0; row < list->count(); ++row) {
        const QString shown = list->textAt(row);
        ASSERT_EQ(shown, captionOf(list->idAt(row).trimmed())) << row;
        // The order is checked as the index sorts it: by the bytes of the upper-cased clear text
        // in Windows-1251. Comparing Unicode strings would go wrong for Ukrainian letters such as
        // "І" or "Є", which stand elsewhere in that code page.
        const QByteArray key =
            platform::encode(platform::toUpper(shown), platform::CodePage::Windows1251);
        // The first comparison is against an empty array, which is not greater than any key. Equal
        // neighbours are allowed, because several documents may bear the same designation.
        ASSERT_LE(previous, key) << row;
        previous = key;
    }
    ASSERT_TRUE(b->showLeftPage(1));

    const QString known = QStringLiteral("ДСТУ 3008:2015");
    // The ids are gathered from the generated content, so the expected set owes nothing to the
    // cipher or the search under test. Upper-casing both sides matches the lower-case query used
    // further down.
    QSet<QString> expected;
    for (qint64 j = 0; j < content.docCount(); ++j)
        if (platform::toUpper(content.doc(j).caption) == known) expected.insert(content.doc(j).id);
    ASSERT_FALSE(expected.isEmpty());
    model::fld* caption = base->configuration().member(QStringLiteral("docs_caption"));
    ASSERT_NE(caption, nullptr);
    // The designation is typed in lower case, so a hit also shows that the comparison ignores case
    // after deciphering.
    auto query = caption->searchText(3, QStringLiteral("дсту 3008:2015"));
    ASSERT_TRUE(query) << rig.lastMessage();
    auto rows = query->run(base->configuration().context());
    ASSERT_TRUE(rows) << rows.message().toStdString();
    QSet<QString> found;
    for (uint32_t r = 1; r <= (*rows)->recordCount(); ++r)
        found.insert(
            (*rows)->valueAt(r, (*rows)->fieldIndex(QStringLiteral("id"))).asText().trimmed());
    // Sets are compared because the search promises no order of its rows.
    EXPECT_EQ(found, expected);
}

TEST(SampleDatabase, WordSearchOnTheSearchPageFillsTheGrid) {
    SampleRig rig(false);
    const QString folder = rig.prog + QStringLiteral("/bases/sample");
    {
        // The index is built in a block of its own, before the browser opens the database: the
        // builder refuses to work on a container that is in use. Its objects are gone again when
        // the browser starts.
        bool typecrypt = false;
        model::Cription cipher(typecrypt);
        search::DisplayFunctions functions(cipher);
        platform::ManualClock clock;
        search::WordIndexBuilder builder(folder, functions, typecrypt, rig.messages, clock);
        ASSERT_EQ(builder.build({{QStringLiteral("docs_nameua"), QStringLiteral("Назва"), 30, {}}}),
                  search::WordIndexBuilder::Outcome::Done)
            << rig.lastMessage();
    }
    browser* b = rig.open();
    ASSERT_NE(b, nullptr) << rig.lastMessage();
    ASSERT_TRUE(b->showLeftPage(3));
    auto* box = b->searchPanel->findChild<search::searchconditionbox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisibleTo(b->searchPanel));

    // The row of the field is looked up by its key, since its place in the list depends on the
    // database. Keys may carry padding and differ in case, hence trimmed and the case-insensitive
    // comparison.
    const auto& rows = box->logic().rows();
    int nameRow = -1;
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].key.trimmed().compare(QStringLiteral("nameua"), Qt::CaseInsensitive) == 0)
            nameRow = i;
    ASSERT_GE(nameRow, 0);
    box->Combo1->setCurrentIndex(nameRow);
    emit box->Combo1->activated(nameRow);
    // The name field has to lead to editor page 1, because the word box Combo2 is looked for on
    // that page.
    ASSERT_EQ(box->activePage(), 1);
    auto* words = box->page(1)->findChild<QComboBox*>(QStringLiteral("Combo2"));
    ASSERT_NE(words, nullptr);
    // A word of the known "ДСТУ 3008:2015", typed in lower case.
    const QString word = QStringLiteral("звіти");
    words->setEditText(word);

    // Every document with a word of its name that begins so, counted over the main table.
    xbase::RecordSet* main = b->oConfig()->context().find(QStringLiteral("main"));
    ASSERT_NE(main, nullptr);
    QSet<QString> expected;
    const QString upper = platform::toUpper(word);
    // The expected set is counted over the whole main table without the word index. Deleted
    // records are still met on such a walk, so they are passed over by hand.
    for (bool more = main->goTop(); more && !main->eof(); more = main->skip()) {
        if (main->isDeleted()) continue;
        const QString name = platform::toUpper(main->value(QStringLiteral("nameua")).asText());
        // A name counts when one of its words begins with the typed text: "звіти" is found as a
        // word of its own or at the beginning of a longer one, but not inside a word. One hit is
        // enough, so the inner loop stops there.
        for (const QString& w : name.split(u' ', Qt::SkipEmptyParts))
            if (w.startsWith(upper)) {
                expected.insert(main->value(QStringLiteral("id")).asText().trimmed());
                break;
            }
    }
    ASSERT_FALSE(expected.isEmpty());

    // The click only starts the search. Reading the grid before waitSearched has succeeded could
    // give no cursor or an earlier result.
    b->searchPanel->searchButton->click();
    ASSERT_TRUE(waitSearched(b));
    ResultModel* m = b->searchGrid->model();
    xbase::Cursor* found = m->cursor();
    ASSERT_NE(found, nullptr) << rig.lastMessage();
    EXPECT_EQ(b->TopPanel->currentWidget(), b->searchGrid);
    QSet<QString> shown;
    bool knownShown = false;
    for (uint32_t r = 1; r <= found->recordCount(); ++r) {
        shown.insert(found->valueAt(r, found->fieldIndex(QStringLiteral("id"))).asText().trimmed());
        // One document known to contain the word is looked for by name. It guards against the
        // search and the count above being wrong in the same way.
        if (found->valueAt(r, found->fieldIndex(QStringLiteral("caption"))).asText().trimmed() ==
            QStringLiteral("ДСТУ 3008:2015"))
            knownShown = true;
    }
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(knownShown);
    // The sets above swallow duplicates. Comparing the row count with the number of different ids
    // shows that no document is listed twice.
    EXPECT_EQ(m->totalRows(), expected.size());
    // Only the beginning is compared, because the ending of "запис" changes with the number in
    // front of it.
    EXPECT_TRUE(
        b->status1->text().startsWith(QStringLiteral("Знайдено %1 запис").arg(expected.size())))
        << b->status1->text().toStdString();
}

// A word search on a list's field: the index holds the list rows' own ids (the sample's
// amendments have ids that are no document's id), and the documents found
// are those whose iff has a list row with a matching word, counted by another reader over the
// tables' files.
TEST(SampleDatabase, WordSearchOnAListFieldFindsTheDocumentsOfItsRows) {
    SampleRig rig(false);
    const QString folder = rig.prog + QStringLiteral("/bases/sample");
    {
        bool typecrypt = false;
        model::Cription cipher(typecrypt);
        search::DisplayFunctions functions(cipher);
        platform::ManualClock clock;
        search::WordIndexBuilder builder(folder, functions, typecrypt, rig.messages, clock);
        ASSERT_EQ(
            builder.build({{QStringLiteral("docs_az_az"), QStringLiteral("Зміни"), 20, {}},
                           {QStringLiteral("docs_rx_rx"), QStringLiteral("Замінений"), 20, {}}}),
            search::WordIndexBuilder::Outcome::Done)
            << rig.lastMessage();
    }
    // The documents whose list rows hold a word that contains (1) or begins with (2) the
    // text, by python3-dbfread.
    auto independent = [&](const char* table, const char* column, const QString& text, int option) {
        // The script first collects the IFF of the list rows with a matching word, then prints the
        // ids of the documents whose IFF is among them. This is the join the search has to make
        // from list rows to documents. Words are cut to 30 characters before they are matched. The
        // column name is upper-cased because dbfread keeps field names as the file has them.
        QProcess py;
        py.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral(
                      "import sys, dbfread\n"
                      "folder, table, col, text, opt = sys.argv[1:6]\n"
                      "text = text.upper()\n"
                      "def match(w):\n"
                      "    w = w[:30]\n"
                      "    return text in w if opt == '1' else w.startswith(text)\n"
                      "keys = set()\n"
                      "for r in dbfread.DBF(folder + '/' + table + '.dbf', encoding='cp1251'):\n"
                      "    if any(match(w) for w in (r[col] or '').upper().split()):\n"
                      "        keys.add(r['IFF'].strip())\n"
                      "ids = sorted(r['ID'].strip() for r in\n"
                      "             dbfread.DBF(folder + '/docs.dbf', encoding='cp1251')\n"
                      "             if r['IFF'].strip() in keys)\n"
                      "print('\\n'.join(ids))\n"),
                  folder, QString::fromLatin1(table), QString::fromLatin1(column).toUpper(), text,
                  QString::number(option)});
        EXPECT_TRUE(py.waitForFinished(60000));
        EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
        QStringList ids =
            QString::fromUtf8(py.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        // Sorted here by Qt, as the ids from the grid are below, so that the two lists can be
        // compared element by element.
        ids.sort();
        return ids;
    };

    browser* b = rig.open();
    ASSERT_NE(b, nullptr) << rig.lastMessage();
    ASSERT_TRUE(b->showLeftPage(3));
    auto* box = b->searchPanel->findChild<search::searchconditionbox*>();
    ASSERT_NE(box, nullptr);
    // One search: the field's key in the condition box, the table that holds its rows, the text
    // and the kind of match. The option number serves twice, as the script's argument and as the
    // number in the radio button's name, Option1 or Option2.
    struct Case {
        const char* field;
        const char* table;
        QString text;
        int option;
    };
    // Both kinds of match are tried on both lists. The last case takes "сту", which stands inside
    // "ДСТУ" and not at its beginning, so it finds such words only when the match is really
    // "contains".
    for (const Case& c : {Case{"az", "docs_az", QStringLiteral("зміна"), 1},
                          Case{"az", "docs_az", QStringLiteral("змін"), 2},
                          Case{"rx", "docs_rx", QStringLiteral("дсту"), 2},
                          Case{"rx", "docs_rx", QStringLiteral("сту"), 1}}) {
        SCOPED_TRACE(c.text.toStdString());
        const QStringList want = independent(c.table, c.field, c.text, c.option);
        // An empty expectation would be met by a search that finds nothing, so each case must have
        // at least one document.
        ASSERT_FALSE(want.isEmpty());
        const auto& rows = box->logic().rows();
        int row = -1;
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].key.trimmed().compare(QString::fromLatin1(c.field), Qt::CaseInsensitive) ==
                0)
                row = i;
        ASSERT_GE(row, 0);
        box->Combo1->setCurrentIndex(row);
        emit box->Combo1->activated(row);
        // The field has to be chosen first, since that choice decides which editor page is active.
        // Word box and option are then looked up on this page, because other pages may use the
        // same object names.
        auto* words = box->page(box->activePage())->findChild<QComboBox*>(QStringLiteral("Combo2"));
        ASSERT_NE(words, nullptr);
        words->setEditText(c.text);
        auto* option = box->page(box->activePage())
                           ->findChild<QRadioButton*>(QStringLiteral("Option%1").arg(c.option));
        ASSERT_NE(option, nullptr);
        option->setChecked(true);
        b->searchPanel->searchButton->click();
        // The grid may still hold the result of the case before, which is why waitSearched looks
        // at the status text as well.
        ASSERT_TRUE(waitSearched(b));
        xbase::Cursor* found = b->searchGrid->model()->cursor();
        ASSERT_NE(found, nullptr) << rig.lastMessage();
        QStringList shown;
        for (uint32_t r = 1; r <= found->recordCount(); ++r)
            shown << found->valueAt(r, found->fieldIndex(QStringLiteral("id"))).asText().trimmed();
        shown.sort();
        // The sizes are compared first because they give a readable message on failure; the
        // comparison of the lists then covers the ids themselves, including repeated ones.
        EXPECT_EQ(shown.size(), want.size());
        EXPECT_TRUE(shown == want);
    }
}

// The favourites grid shows the designation, then the FavorFieldList columns under their
// names, flags as their pictures; a favourites file opened takes those columns from the
// documents as they are now, and keeps a document the database lacks as the file has it.
TEST(SampleDatabase, FavouritesShowFavorFieldListColumnsRefreshedOnOpening) {
    SampleRig rig(false);
    browser* b = rig.open();
    ASSERT_NE(b, nullptr) << rig.lastMessage();
    DocumentBase* base = b->oConfig();
    const QStringList favorFields = base->favorFieldList();
    ASSERT_EQ(favorFields, (QStringList{"flag1", "flag2", "flag3", "flag4", "txf"}));
    ResultModel* m = b->favorGrid->model();
    // Column 0 is the tick and column 1 the designation, so field i of the list stands in column i
    // + 2. With the five fields that makes 7 columns: flag1 is column 2 and txf, the last, is
    // column 6.
    ASSERT_EQ(m->columnCount(), 2 + favorFields.size());
    EXPECT_EQ(m->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("Вибране"));
    EXPECT_EQ(m->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("Інформаційна позначка"));
    EXPECT_EQ(m->headerData(6, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("Примірників у фонді"));

    // Two documents, one of them with a pictured flag1, go to the favourites.
    firstLeaf(b->tree);
    // The leaf's documents may lack a pictured flag1, so the root is made current and its longer
    // list is used.
    b->tree->setCurrentItem(b->tree->topLevelItem(0));
    b->showAllLevels();
    ResultModel* g = b->groupGrid->model();
    xbase::Cursor* group = g->cursor();
    const int gFlag = group->fieldIndex(QStringLiteral("flag1"));
    // The rows are loaded completely before any is addressed by its number, because the loop below
    // runs to totalRows and not just over the rows already fetched.
    g->fetchUpTo(g->totalRows() - 1);
    int pictured = -1;
    for (int row = 0; row < g->totalRows() && pictured < 0; ++row) {
        // The 0 is the place of flag1 in the favourites' field list, not a grid column.
        const auto bytes = base->favorPicture(0, group->valueAt(uint32_t(row + 1), gFlag));
        if (bytes && !bytes->isEmpty()) pictured = row;
    }
    ASSERT_GE(pictured, 0);
    // Any second document will do as long as it is not the first again: row 0, or row 1 when the
    // pictured one is row 0 itself.
    const int other = pictured == 0 ? 1 : 0;
    const QString pictId = g->idAt(pictured).trimmed();
    const xbase::Value flag = group->valueAt(uint32_t(pictured + 1), gFlag);
    g->setMarked(pictured, true);
    g->setMarked(other, true);
    // The answer is queued before the call because addtof asks its question and goes on within the
    // same call.
    rig.messages.queueAnswer(platform::answer::Yes);
    b->addtof();
    xbase::Cursor* favor = m->cursor();
    ASSERT_EQ(favor->recordCount(), 2u);
    const int fId = favor->fieldIndex(QStringLiteral("id"));
    const int fFlag = favor->fieldIndex(QStringLiteral("flag1"));
    const int fTxf = favor->fieldIndex(QStringLiteral("txf"));
    ASSERT_GE(fFlag, 0);
    ASSERT_GE(fTxf, 0);
    // Finds a document by its id, since the order of the favourites is not fixed. The result is a
    // zero-based model row, so reading the cursor takes one more; -1 means the document is not in
    // the list.
    auto rowOf = [&](const QString& id) {
        for (uint32_t r = 1; r <= favor->recordCount(); ++r)
            if (favor->valueAt(r, fId).asText().trimmed() == id) return int(r) - 1;
        return -1;
    };
    // The test writes to the cursor behind the model's back, so the model is refreshed before it
    // is asked. True needs both halves of a picture cell: no text and a drawable pixmap in column
    // 2, which is flag1.
    auto shownPicture = [&](const QString& id) {
        m->refresh();
        const int row = rowOf(id);
        if (row < 0) return false;
        const QModelIndex at = m->index(row, 2);
        return m->data(at, Qt::DisplayRole).toString().isEmpty() &&
               !m->data(at, Qt::DecorationRole).value<QPixmap>().isNull();
    };
    EXPECT_EQ(favor->valueAt(uint32_t(rowOf(pictId) + 1), fFlag).asText().trimmed(),
              flag.asText().trimmed());
    EXPECT_TRUE(shownPicture(pictId));

    // A file with stale columns and a document the database lacks: opening brings the
    // columns back from the documents and leaves the stranger as it was.
    for (uint32_t r = 1; r <= favor->recordCount(); ++r) {
        // Both columns are spoiled on purpose, the flag emptied and txf set to 9, so that correct
        // values after opening can only have come from the documents table.
        ASSERT_TRUE(favor->setValueAt(r, fFlag, xbase::Value::text(QString())));
        ASSERT_TRUE(favor->setValueAt(r, fTxf, xbase::Value::number(9)));
    }
    // appendBlank returns the number of the new record, which is then used to fill it. Its id
    // matches no document, so there is nothing to refresh its txf of 7 from.
    auto stranger = favor->appendBlank();
    ASSERT_TRUE(stranger);
    ASSERT_TRUE(favor->setValueAt(*stranger, fId, xbase::Value::text(QStringLiteral("no-such"))));
    ASSERT_TRUE(favor->setValueAt(*stranger, fTxf, xbase::Value::number(7)));
    // Makes sure that the spoiled flag is visible as such. Without this, the picture found after
    // opening might have been there all along.
    EXPECT_FALSE(shownPicture(pictId));
    const QString file = rig.tmp.filePath(QStringLiteral("stale.fvl"));
    ASSERT_TRUE(b->savefavorites(file));
    b->openfavorites(file);
    // The list held three records when it was saved and holds three again, so opening replaces the
    // contents and does not add to them.
    ASSERT_EQ(favor->recordCount(), 3u);
    EXPECT_EQ(favor->valueAt(uint32_t(rowOf(pictId) + 1), fFlag).asText().trimmed(),
              flag.asText().trimmed());
    EXPECT_TRUE(shownPicture(pictId));
    xbase::RecordSet* main = b->session().context()->find(QStringLiteral("main"));
    // Looking a document up by its key needs seek, which the general record set does not offer
    // here, hence the cast to the work area behind it.
    auto* docs = dynamic_cast<xbase::WorkArea*>(main);
    ASSERT_NE(docs, nullptr);
    auto found = docs->seek(xbase::Value::text(pictId));
    // Two questions in one: the first operand tells whether the seek could be carried out, the
    // second whether it found the document.
    ASSERT_TRUE(found && *found);
    EXPECT_EQ(favor->valueAt(uint32_t(rowOf(pictId) + 1), fTxf).asNumber(),
              docs->value(QStringLiteral("txf")).asNumber());
    EXPECT_EQ(favor->valueAt(uint32_t(rowOf(QStringLiteral("no-such")) + 1), fTxf).asNumber(), 7);
    EXPECT_TRUE(b->showLeftPage(4));
    saveScreenshot(b, QStringLiteral("favourites-columns.png"));
}

// A click on a card's attached-file link starts the viewer registered for the extension,
// with the file of the database's files folder as its argument.
TEST(SampleDatabase, AttachedFileLinkStartsTheRegisteredViewer) {
    SampleRig rig(false);
    const QString record = rig.tmp.filePath(QStringLiteral("viewer.log"));
    const QString viewer = stubViewer(rig.tmp.filePath(QStringLiteral("viewer.sh")), record);
    ASSERT_FALSE(viewer.isEmpty());
    // Both extensions lead to the same stub, so it does not matter which kind of file the first
    // suitable document has. The table is written before the browser opens.
    ASSERT_TRUE(
        catalogue::writeRegExt(catalogue::regExtTablePath(rig.prog),
                               {{QStringLiteral("PDF"), viewer}, {QStringLiteral("TXT"), viewer}}));
    browser* b = rig.open();
    ASSERT_NE(b, nullptr) << rig.lastMessage();
    ASSERT_TRUE(b->session().fpex);
    firstLeaf(b->tree);
    b->tree->setCurrentItem(b->tree->topLevelItem(0));
    b->showAllLevels();  // every classified document
    const QString pick = QStringLiteral(
        "var a = Array.from(document.querySelectorAll('a')).filter(x => /fpdf/i.test(x.href));"
        "a.length ? (a[0].click(), a[0].href) : ''");
    QString clicked;
    // Names in the documents table are relative to this folder, and the path handed to the viewer
    // is compared with the file found here.
    const QDir files(b->session().filepath);
    for (int row = 0; row < b->groupGrid->model()->totalRows() && clicked.isEmpty(); ++row) {
        b->groupGrid->setCurrentRow(row);
        if (!b->olecontrol1->pageHtml().contains(QStringLiteral("fpdf}"), Qt::CaseInsensitive))
            continue;
        ASSERT_TRUE(b->olecontrol1->waitUntilReady());
        // Only a document whose file the sample wrote.
        xbase::RecordSet* main = b->session().context()->find(QStringLiteral("main"));
        const QString name = main->value(QStringLiteral("fpdf")).asText().trimmed();
        if (name.isEmpty() || !files.exists(name)) continue;
        // Taken before the link is clicked and only when screenshots are wanted. The card window
        // is closed again so that the rest of the run is the same with and without an output
        // folder.
        if (!testout::folder().isEmpty()) {
            b->opendoc(b->groupGrid->currentrecid());
            if (docwin* card = waitForCardWindow()) {
                saveScreenshot(card, QStringLiteral("card-links.png"));
                card->close();
            }
        }
        auto done = b->olecontrol1->runScriptSync(pick);
        ASSERT_TRUE(done);
        clicked = done->toString();
        // The viewer is a separate process and writes its record some time after the click, so the
        // test waits for the file to appear. If it does not, opening the log below fails and the
        // last message is printed.
        testgui::waitFor([&] { return QFile::exists(record); });
        QFile log(record);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly))
            << clicked.toStdString() << " " << rig.lastMessage();
        const QString argument = QString::fromUtf8(log.readAll()).trimmed();
        // Both paths are brought to their canonical form, because the argument may be written
        // differently, through a link or with relative parts, and still mean the same file.
        EXPECT_EQ(QFileInfo(argument).canonicalFilePath(),
                  QFileInfo(files.filePath(name)).canonicalFilePath())
            << argument.toStdString();
    }
    ASSERT_FALSE(clicked.isEmpty())
        << "no card with an attached file among " << b->groupGrid->model()->totalRows() << " in "
        << files.entryList().join(",").toStdString();
}

namespace {

// The first attached file (field fpdf) that the sample wrote into the files folder and that
// `wanted` takes; "" when there is none.
QString writtenAttachment(browser* b, const std::function<bool(const QString&)>& wanted = {}) {
    // Walks the main table of the open database. The row function returns true to go on, so the
    // walk ends at the first name that is accepted. An empty `wanted` accepts any file that
    // exists.
    xbase::RecordSet* main = b->session().context()->find(QStringLiteral("main"));
    const QDir files(b->session().filepath);
    QString name;
    xbase::forEachRow(*main, [&] {
        const QString f = main->value(QStringLiteral("fpdf")).asText().trimmed();
        if (!f.isEmpty() && files.exists(f) && (!wanted || wanted(f))) name = f;
        return name.isEmpty();
    });
    return name;
}

// A viewer program in the rig's folder that writes down the file it is given.
struct RecordingViewer {
    // program is empty when the script could not be written, which the tests assert against. The
    // file named by record comes into being with the first start.
    QString program, record;
};
RecordingViewer recordingViewer(SampleRig& rig) {
    const QString record = rig.tmp.filePath(QStringLiteral("viewer.log"));
    return {stubViewer(rig.tmp.filePath(QStringLiteral("viewer.sh")), record), record};
}

}  // namespace

// A user who may view texts but not print them gets an attached PDF as a restricted copy in
// View of the program folder: the viewer is handed the copy, which opens without a password
// and forbids printing and extraction as qpdf reads it; pdftotext still reads its text.
TEST(SampleDatabase, AttachedPdfWithoutThePrintRightOpensAsARestrictedCopy) {
    VESSAR_NEED_PEER(!QStandardPaths::findExecutable(QStringLiteral("qpdf")).isEmpty(),
                     "qpdf is not installed");
    SampleRig rig(false);
    const auto [viewer, record] = recordingViewer(rig);
    ASSERT_FALSE(viewer.isEmpty());
    browser* b = rig.open();
    ASSERT_NE(b, nullptr) << rig.lastMessage();
    const QDir files(b->session().filepath);
    const QString name = writtenAttachment(
        b, [](const QString& f) { return f.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive); });
    ASSERT_FALSE(name.isEmpty());
    // The bytes are kept before anything is opened, for the comparison at the end of the test.
    const QByteArray original = [&] {
        QFile f(files.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_TRUE(catalogue::writeRegExt(catalogue::regExtTablePath(rig.prog), {{"PDF", viewer}}));
    // Rights are asked for in multi-user mode, so it is switched on once the database is open.
    // Only PrintDoc is refused; the right to view stays granted, and that combination is what
    // calls for the restricted copy.
    rig.context.gmultiuser = true;
    rig.admin.refused << QStringLiteral("PrintDoc");
    // Calls the navigation handler directly with a link built by the same model functions as the
    // card's links, so no page has to be loaded and clicked.
    b->BeforeNavigate2(model::valueLink(QStringLiteral("docs_fpdf"),
                                        model::fileLinkValue(QStringLiteral("00"), name)),
                       QString());
    const bool started = testgui::waitFor([&] { return QFile::exists(record); });
    // Reset before the assertion, which leaves the function when it fails. The browser is then
    // closed in single-user mode in either case.
    rig.context.gmultiuser = false;
    ASSERT_TRUE(started) << rig.lastMessage();
    EXPECT_TRUE(rig.admin.asked.contains(QStringLiteral("PreviewDoc")));
    EXPECT_TRUE(rig.admin.asked.contains(QStringLiteral("PrintDoc")));
    QFile log(record);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString copy = QString::fromUtf8(log.readAll()).trimmed();
    EXPECT_EQ(QFileInfo(copy).canonicalFilePath(),
              QFileInfo(rig.prog + QStringLiteral("/View/FileTemp.pdf")).canonicalFilePath());
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--show-encryption"), copy});
    ASSERT_TRUE(qpdf.waitForFinished(60000));
    const QByteArray shown = qpdf.readAllStandardOutput();
    EXPECT_EQ(qpdf.exitCode(), 0) << qpdf.readAllStandardError().constData();
    // The empty value after "User password" is what lets the viewer open the copy without asking.
    // The other lines are qpdf's wording for the refused rights, printing in both resolutions and
    // extraction.
    for (const char* line :
         {"User password = \n", "print low resolution: not allowed",
          "print high resolution: not allowed", "extract for any purpose: not allowed"})
        EXPECT_TRUE(shown.contains(line)) << line << "\n" << shown.constData();
    // This part is run when pdftotext is installed and passed over otherwise; the copy's text must
    // then be readable and not empty.
    if (const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        !pdftotext.isEmpty()) {
        QProcess text;
        text.start(pdftotext, {copy, QStringLiteral("-")});
        ASSERT_TRUE(text.waitForFinished(60000));
        EXPECT_FALSE(text.readAllStandardOutput().trimmed().isEmpty());
    }
    QFile source(files.filePath(name));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    EXPECT_EQ(source.readAll(), original);  // the attached file itself is left as it was
}

// In multi-user mode an attached file opened from a link is logged as action 103 with its
// name before its viewer starts; a single-user run logs nothing.
TEST(SampleDatabase, AttachedFileOpenedInMultiUserModeIsLogged) {
    SampleRig rig(false);
    const auto [viewer, record] = recordingViewer(rig);
    ASSERT_FALSE(viewer.isEmpty());
    browser* b = rig.open();
    ASSERT_NE(b, nullptr) << rig.lastMessage();
    ASSERT_TRUE(b->session().fpex);
    // A document whose file the sample wrote.
    const QString name = writtenAttachment(b);
    ASSERT_FALSE(name.isEmpty());
    const QString ext = QFileInfo(name).suffix().toUpper();
    ASSERT_TRUE(catalogue::writeRegExt(catalogue::regExtTablePath(rig.prog), {{ext, viewer}}));
    const QString link = model::valueLink(QStringLiteral("docs_fpdf"),
                                          model::fileLinkValue(QStringLiteral("00"), name));
    // The old record is removed first, so that a file found afterwards belongs to this click.
    // Without that, the second click would succeed on the record left by the first.
    auto click = [&] {
        QFile::remove(record);
        b->BeforeNavigate2(link, QString());
        return testgui::waitFor([&] { return QFile::exists(record); });
    };
    ASSERT_TRUE(click()) << link.toStdString() << " " << rig.lastMessage();
    // The same link is opened once in single-user mode as a control: the viewer starts, yet the
    // log stays empty. Exactly one entry must then follow from the multi-user click.
    EXPECT_TRUE(rig.admin.logged.isEmpty());
    rig.context.gmultiuser = true;
    ASSERT_TRUE(click()) << rig.lastMessage();
    ASSERT_EQ(rig.admin.logged.size(), 1);
    // The file name is logged in upper case, whatever its spelling in the table.
    EXPECT_EQ(rig.admin.logged[0], QStringLiteral("7|103|") + name.toUpper());
    rig.context.gmultiuser = false;
}

namespace {
// Finds the first visible top-level window of the given class, or null. It is meant for the timer
// functions below, which have no pointer to the modal window that a menu method has opened.
template <class W>
W* openWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<W*>(w); found && found->isVisible()) return found;
    return nullptr;
}

// setCurrentIndex does not emit activated, so the signal is sent by hand as a user's choice would
// send it. The pending events are then handled, so that the form shows its new state before the
// test reads it.
void chooseIn(QComboBox* combo, int index) {
    combo->setCurrentIndex(index);
    emit combo->activated(index);
    testgui::settle();
}

// Unlike saveScreenshot, this leaves the window's size as it is; where the size matters, the
// caller sets it beforehand.
void shot(QWidget* w, const QString& name) {
    if (testout::folder().isEmpty()) return;
    testgui::waitPainted<platform::HtmlView>(w);
    testout::save(w->grab(), QStringLiteral("orders-shots/") + name);
}
}  // namespace

// Three modal windows follow each other over one database: the order form, the list of orders and
// the report. Each finds what the one before stored, so the number, the three documents and the
// changed quantity are checked again further on.
TEST(SampleDatabase, MarkedDocumentsOrderedThroughEveryStageAndListed) {
    SampleRig rig(false);
    browser* b = rig.open();
    ASSERT_NE(b, nullptr) << rig.lastMessage();
    firstLeaf(b->tree);
    b->showAllLevels();
    ResultModel* m = b->groupGrid->model();
    ASSERT_GE(m->rowCount(), 3);
    // Mark three documents in force in the grid's tick column (others are not ordered).
    xbase::Cursor* group = m->cursor();
    const int checked = group->fieldIndex(QStringLiteral("checked"));
    const int kst = group->fieldIndex(QStringLiteral("kst"));
    int marked = 0, first = -1;
    for (int r = 0; r < m->rowCount() && marked < 3; ++r) {
        // A result without a state column is treated as if its documents were in force, so the
        // marking still finds its three rows.
        const QString state =
            kst < 0 ? QStringLiteral("чинний")
                    : group->valueAt(uint32_t(r + 1), kst).asText().trimmed().toLower();
        if (state != QStringLiteral("чинний") && state != QStringLiteral("ще не введений в дію"))
            continue;
        ASSERT_TRUE(m->setData(m->index(r, 0), Qt::Checked, Qt::CheckStateRole));
        if (first < 0) first = r;
        ++marked;
    }
    ASSERT_EQ(marked, 3);
    // The tick set through the model has to arrive in the cursor's own column as 1, since the
    // order form is opened on what is stored there.
    ASSERT_EQ(group->valueAt(uint32_t(first + 1), checked).asNumber(), 1);

    QString number;
    bool driven = false, requisitesShown = false;
    // callMethod does not return while the order form is open, so the steps are queued beforehand
    // and run inside the form's own event loop. If the form is not found, driven stays false and
    // the assertion after the call reports it.
    QTimer::singleShot(0, [&] {
        auto* w = openWindow<ordering::frmproc>();
        if (!w) return;
        // Takes the place of the dialog in which an order is picked. It reads number by reference,
        // so from stage 2 on it returns what stage 1 has just assigned.
        w->pickOrder = [&] { return number; };
        chooseIn(w->combo1, 1);  // Z
        EXPECT_EQ(w->logic().processCode(), QStringLiteral("Z"));
        chooseIn(w->combo2, 0);
        EXPECT_TRUE(w->Command1->isEnabled());
        w->text3->setText(QStringLiteral("Нове замовлення"));
        w->Command1->click();
        number = w->text2->text();
        EXPECT_EQ(number, QStringLiteral("Z0000001"));
        shot(w, QStringLiteral("frmproc-stage1.png"));
        // Stage 2: the marked documents, put into the order.
        chooseIn(w->combo2, 1);
        EXPECT_EQ(w->grid1->rowCount(), 3);
        // Marked documents alone are not enough: the button stays disabled until cmdzam has picked
        // the order they go into.
        EXPECT_FALSE(w->Command1->isEnabled());
        w->cmdzam->click();
        EXPECT_TRUE(w->Command1->isEnabled());
        // The quantity of the first document is changed to 2 and is looked for again in the list
        // of orders, which shows that an edited cell is stored.
        w->grid1->item(0, 3)->setText(QStringLiteral("2"));
        w->resize(1150, 560);
        shot(w, QStringLiteral("frmproc-stage2.png"));
        rig.messages.queueAnswer(platform::answer::Yes);
        w->Command1->click();
        // Stage 3 opens the order requisites window (left by "Відміна"); the last stage
        // closes the order.
        for (int stage : {2, 3}) {
            chooseIn(w->combo2, stage);
            w->cmdzam->click();
            EXPECT_EQ(w->grid1->rowCount(), 3);
            if (stage == 2)
                QTimer::singleShot(0, [&] {
                    for (QWidget* t : QApplication::topLevelWidgets()) {
                        auto* f = qobject_cast<ordering::frmzamov*>(t);
                        if (!f || !f->isVisible()) continue;
                        requisitesShown = true;
                        for (auto* button : f->findChildren<QPushButton*>())
                            if (button->text() == QStringLiteral("Відміна")) button->click();
                    }
                });
            w->Command1->click();
        }
        driven = true;
        // Ends the form's event loop, and with it the blocked callMethod.
        w->reject();
    });
    ASSERT_TRUE(b->callMethod(QStringLiteral("zamdoc")));
    ASSERT_TRUE(driven) << rig.lastMessage();
    EXPECT_TRUE(requisitesShown);

    bool listed = false;
    QTimer::singleShot(0, [&] {
        auto* w = openWindow<ordering::infodov_list>();
        if (!w) return;
        EXPECT_EQ(w->g1->rowCount(), 1);
        EXPECT_EQ(w->g1->item(0, 0)->text(), number);
        // One history row for each of the four stages gone through; the remark typed in stage 1
        // stands in the first.
        EXPECT_EQ(w->cgrid1->rowCount(), 4);
        for (int r = 0; r < w->cgrid1->rowCount(); ++r)
            EXPECT_FALSE(w->cgrid1->item(r, 1)->text().isEmpty());
        EXPECT_EQ(w->cgrid1->item(0, 0)->text(), QStringLiteral("Створення замовлення"));
        EXPECT_EQ(w->cgrid1->item(0, 2)->text(), QStringLiteral("Нове замовлення"));
        EXPECT_EQ(w->grid1->rowCount(), 3);
        EXPECT_EQ(w->grid1->item(0, 2)->text(), QStringLiteral("2"));
        EXPECT_EQ(w->h1->text(), QStringLiteral("Біжучий запис: 1 з 1"));
        shot(w, QStringLiteral("infodov_list.png"));
        // A finished order stays.
        w->c_ok->click();
        EXPECT_EQ(w->g1->rowCount(), 1);
        listed = true;
        w->reject();
    });
    ASSERT_TRUE(b->callMethod(QStringLiteral("bottom_akt")));
    ASSERT_TRUE(listed);
    EXPECT_EQ(
        rig.messages.last().text,
        QStringLiteral("Не можна видалити замовлення, яке знаходиться в роботі, або виконане!"));

    // F01 of today: the three documents, written into the shipped template.
    QString written;
    QTimer::singleShot(0, [&] {
        auto* w = openWindow<ordering::qreports>();
        if (!w) return;
        // Catches the path of the finished report instead of handing the file to a desktop
        // application.
        w->openDocument = [&](const QString& file) { written = file; };
        shot(w, QStringLiteral("qreports.png"));
        // The window's one page, under its caption, holds the report's choice.
        auto* page = w->findChild<QGroupBox*>(QStringLiteral("Page1"));
        EXPECT_TRUE(page && page->title() == QStringLiteral("Вибір звіту") && page->isVisible() &&
                    page->isAncestorOf(w->combo1));
        // The button has two steps: the first click counts the matching documents and turns the
        // caption into "Друк", the second writes the report. The window may close itself after
        // that, so it is rejected only if it is still there.
        w->Command1->click();
        EXPECT_EQ(w->Command1->text(), QStringLiteral("Друк"));
        EXPECT_TRUE(rig.messages.last().text.startsWith(
            QStringLiteral("За даною умовою знайдені          3 документ.")));
        w->Command1->click();
        if (w->isVisible()) w->reject();
    });
    ASSERT_TRUE(b->callMethod(QStringLiteral("bottom_qreport")));
    if (written.isEmpty()) {
        // No desktop application for .docx here: the window says where the report went.
        const QString told = rig.messages.last().text;
        const qsizetype at = told.indexOf(QStringLiteral("у файлі "));
        ASSERT_GE(at, 0) << rig.lastMessage();
        // "у файлі " is 8 characters long including its last blank, so the path begins at at + 8.
        written = told.mid(at + 8).trimmed();
    }
    auto doc = platform::DocxDocument::open(written);
    ASSERT_TRUE(doc) << written.toStdString();
    const QString text = doc->plainText();
    // The order number stands once in each document's line, which makes three for the three
    // ordered documents.
    EXPECT_EQ(text.count(QStringLiteral("Z0000001")), 3) << text.toStdString();
    EXPECT_TRUE(text.contains(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))));
    if (const QString kept = testout::path(QStringLiteral("orders-shots/F01.docx"));
        !kept.isEmpty()) {
        // QFile::copy does not overwrite, so the copy of an earlier run has to go first.
        QFile::remove(kept);
        QFile::copy(written, kept);
    }
}

TEST(SampleDatabase, FieldSelectionWithTwoFieldsAndAnyFillsPageFive) {
    SampleRig rig(true);  // enciphered names: the test reads them deciphered
    browser* b = rig.open();
    ASSERT_NE(b, nullptr) << rig.lastMessage();
    const QString folder = rig.prog + QStringLiteral("/bases/sample");
    // The same selection by an independent reader, over the clear texts the card shows.
    xbase::RecordSet* main = b->oConfig()->context().find(QStringLiteral("main"));
    ASSERT_NE(main, nullptr);
    // The states are stored as clear text and can be read by an outside program. The enciphered
    // columns cannot, so undecodable characters are replaced instead of stopping the script.
    QProcess py;
    py.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import sys\nfrom dbfread import DBF\n"
                        "print(' '.join(r['id'].strip() for r in DBF(sys.argv[1] + '/docs.dbf', "
                        "encoding='cp1251', char_decode_errors='replace', lowernames=True) if "
                        "'скасов' in (r['kst'] or '').strip().lower()))"),
         folder});
    ASSERT_TRUE(py.waitForFinished(60000));
    const QStringList cancelled =
        QString::fromUtf8(py.readAllStandardOutput()).split(u' ', Qt::SkipEmptyParts);
    ASSERT_FALSE(cancelled.isEmpty()) << py.readAllStandardError().toStdString();
    // Names come deciphered from the browser's own reading; the states are clear text.
    QSet<QString> expected(cancelled.begin(), cancelled.end());
    auto* base = dynamic_cast<ConfigurationBase*>(b->oConfig());
    const int cId = main->fieldIndex(QStringLiteral("id")),
              cName = main->fieldIndex(QStringLiteral("nameua"));
    for (bool ok = main->goTop(); ok && !main->eof(); ok = main->skip(1))
        if (base->decrypt(main->value(cName).asText()).toLower().contains(QStringLiteral("бетон")))
            expected.insert(main->value(cId).asText().trimmed());

    // The hook gets the dialog in the user's place. Each field's n is the number of its input box;
    // 0 stands for not found, which the assertion catches before a box is used.
    b->onSelectionDialog = [&](dov_filt& dlg) {
        int nameua = 0, kst = 0;
        for (const auto& f : dlg.fields()) {
            if (f.name == QStringLiteral("nameua")) nameua = f.n;
            if (f.name == QStringLiteral("kst")) kst = f.n;
        }
        ASSERT_TRUE(nameua && kst);
        dlg.b(nameua)->setText(QStringLiteral("Бетон"));
        dlg.b(kst)->setText(QStringLiteral("скасов"));
        dlg.opAny->setChecked(true);
        dlg.show();
        testgui::settle();
        testout::save(dlg.grab(), QStringLiteral("refbook-dovfilt.png"));
        dlg.c1->click();
    };
    EXPECT_TRUE(b->callMethod(QStringLiteral("searchwed")));
    // The same page in two numberings: CurrentPage counts from 1, the panel's index from 0, so
    // page 5 is index 4.
    EXPECT_EQ(b->CurrentPage, 5);
    EXPECT_EQ(b->LeftPanel->currentIndex(), 4);
    EXPECT_EQ(b->selectionText->toPlainText(), QStringLiteral("Назва: Бетон\nСтан: скасов"));
    xbase::Cursor* res = b->cursorOf(QStringLiteral("SearchResult"));
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(int(res->recordCount()), int(expected.size()));
    EXPECT_EQ(b->searchGrid->model()->totalRows(), int(expected.size()));
    EXPECT_EQ(b->status1->text(),
              QStringLiteral("Знайдено записів: ") + QString::number(expected.size()));
    b->window()->resize(1200, 800);
    testgui::settle();
    testout::save(b->window()->grab(), QStringLiteral("refbook-page5.png"));

    // Cancelled: back to page 1, the result stays.
    b->onSelectionDialog = [](dov_filt& dlg) { dlg.c2->click(); };
    EXPECT_TRUE(b->callMethod(QStringLiteral("searchwed")));
    EXPECT_EQ(b->LeftPanel->currentIndex(), 0);
    EXPECT_EQ(int(res->recordCount()), int(expected.size()));

    // A reference book of the sample picked into the caller.
    QString zn;
    // The window writes the picked key through the pointer, so zn has to outlive it; declared
    // first, it is destroyed last.
    search::infodov w(&rig.messages, &zn);
    ASSERT_TRUE(w.Init(folder + u'/'));
    ASSERT_GT(w.Combo1->count(), 0);
    w.resize(1000, 500);
    w.show();
    testgui::settle();
    testout::save(w.grab(), QStringLiteral("refbook-sample-book.png"));
    w.c_next->click();
    // The key is read from the book before Return is sent, and compared with what the window then
    // leaves in zn. Stepping to the second record rules out a window that hands over its first row
    // whatever is selected.
    const QString second = w.book().pick();
    EXPECT_FALSE(second.isEmpty());
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(w.g1, &enter);
    EXPECT_EQ(zn, second);
}

// One dialog is used for the whole course: save a template, have another refused, clear the boxes,
// and apply the saved one from the popup. The checks after the call look at the outcome in the
// browser and on disk.
TEST(SampleDatabase, FieldSelectionTemplatesSavedListedAndApplied) {
    SampleRig rig(false);
    browser* b = rig.open();
    ASSERT_NE(b, nullptr) << rig.lastMessage();
    const QString folder = rig.prog + QStringLiteral("/bases/sample/");
    // Stays -1 when the dialog function ends early; otherwise it becomes 0 or 1, depending on
    // whether the search gave a result.
    qint64 found = -1;
    int bells = 0;
    b->bell = [&bells] { ++bells; };
    bool pictured = false;
    b->onSelectionDialog = [&](dov_filt& dlg) {
        int nameua = 0, dv = 0;
        for (const auto& f : dlg.fields()) {
            if (f.name == QStringLiteral("nameua")) nameua = f.n;
            if (f.name == QStringLiteral("dv")) dv = f.n;
        }
        ASSERT_TRUE(nameua && dv);
        // The popup without templates: the two commands and the separator.
        std::unique_ptr<QMenu> menu(dlg.showmenu(false));
        EXPECT_EQ(menu->actions().size(), 3);
        dlg.b(nameua)->setText(QStringLiteral("вимоги"));
        dlg.d(dv)->setText(QStringLiteral("31.12.2015"));
        // Supplies the template's name in place of the question to the user.
        dlg.newtemplate = [] { return QStringLiteral("Вимоги до 2016"); };
        dlg.createfilter();
        // Too long for its stored column: refused, the field named.
        dlg.b(nameua)->setText(QString(60, u'ж'));
        dlg.newtemplate = [] { return QStringLiteral("Задовгий"); };
        dlg.createfilter();
        EXPECT_TRUE(rig.messages.last().text.contains(QStringLiteral("\"Назва\"")))
            << rig.lastMessage();
        menu.reset(dlg.showmenu(false));
        ASSERT_EQ(menu->actions().size(), 4);
        EXPECT_EQ(menu->actions()[3]->text(), QStringLiteral("Вимоги до 2016"));
        // The boxes are emptied so that the text found after the menu click can only have come
        // from the saved template.
        dlg.clearBoxes();
        EXPECT_TRUE(dlg.b(nameua)->text().isEmpty());
        // The template's item goes through gridrest with mode 14 to the dialog held open.
        EXPECT_EQ(b->selectionDialog(), static_cast<kernel::SelectionDialog*>(&dlg));
        EXPECT_TRUE(dlg.Image1->isHidden());
        menu->actions()[3]->trigger();  // applies and searches, once the menu is done
        // The trigger returns before the template has been applied, so the result is waited for
        // instead of being read at once.
        EXPECT_TRUE(testgui::waitFor([&] { return dlg.result(); }));
        EXPECT_EQ(dlg.b(nameua)->text(), QStringLiteral("вимоги"));
        found = dlg.result() ? 1 : 0;
        // The search showed its progress picture.
        pictured = !dlg.Image1->isHidden();
    };
    EXPECT_TRUE(b->callMethod(QStringLiteral("searchwed")));
    EXPECT_EQ(found, 1);
    EXPECT_TRUE(pictured);
    EXPECT_EQ(bells, 1);
    // The browser must drop its pointer once the dialog has closed, or a later template command
    // would go to a window that no longer exists.
    EXPECT_EQ(b->selectionDialog(), nullptr);
    EXPECT_EQ(b->CurrentPage, 5);
    EXPECT_EQ(b->selectionText->toPlainText(),
              QStringLiteral("Назва: вимоги\nДата введення в дію: <=31.12.2015"));
    // The templates are read again from the database folder by a new object, which shows what was
    // really stored; the refused one has left no row.
    auto list = search::FilterTemplates(folder).list();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front().tname, QStringLiteral("Вимоги до 2016"));
}

// A reference field's picker is the reference-book window over its book: the key column
// first; the picked key lands in the box and the selection finds the documents holding it.
TEST(SampleDatabase, FieldSelectionReferencePickerIsTheBookWindow) {
    SampleRig rig(false);
    browser* b = rig.open();
    ASSERT_NE(b, nullptr) << rig.lastMessage();
    const QString folder = rig.prog + QStringLiteral("/bases/sample/");
    QString picked;
    // Goes through both windows: the selection dialog opens the book, Return in the book puts the
    // key in the dialog's box, and the dialog's own button then starts the selection.
    b->onSelectionDialog = [&](dov_filt& dlg) {
        int vid = 0;
        for (const auto& f : dlg.fields())
            if (f.fieldtype == 6 && f.name == QStringLiteral("vid")) vid = f.n;
        ASSERT_TRUE(vid);
        ASSERT_NE(dlg.e(vid), nullptr);
        bool shown = false;
        // Queued before the button is clicked, since the book window is modal and the click
        // returns only after it has closed. It is found as the active modal widget, and shown
        // stays false if that is another window or none.
        QTimer::singleShot(0, [&] {
            auto* w = qobject_cast<search::infodov*>(QApplication::activeModalWidget());
            if (!w) return;
            shown = true;
            EXPECT_EQ(w->book().dbase2, QStringLiteral("vid"));
            EXPECT_EQ(w->book().columns().front().field, QStringLiteral("id"));
            EXPECT_TRUE(w->c_jump->isVisible() && w->c_excel->isVisible());
            // The last record is chosen, so that a picker which always returns the first one would
            // be noticed. The key is read before Return, because the window closes on it.
            w->c_end->click();
            testout::save(w->grab(), QStringLiteral("refbook-vidpicker.png"));
            picked = w->book().pick();
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(w->g1, &enter);
        });
        dlg.e(vid)->click();
        ASSERT_TRUE(shown);
        ASSERT_FALSE(picked.isEmpty());
        EXPECT_EQ(dlg.b(vid)->text(), picked);
        dlg.c1->click();
    };
    EXPECT_TRUE(b->callMethod(QStringLiteral("searchwed")));
    QProcess py;
    // The count follows the selection's own rule: the key may stand anywhere in the stored value,
    // and case does not matter.
    py.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import sys\nfrom dbfread import DBF\n"
                        "print(sum(1 for r in DBF(sys.argv[1] + '/docs.dbf', encoding='cp1251', "
                        "char_decode_errors='replace', lowernames=True) "
                        "if sys.argv[2].lower() in (r['vid'] or '').strip().lower()))"),
         folder, picked});
    ASSERT_TRUE(py.waitForFinished(60000));
    const int expected = QString::fromUtf8(py.readAllStandardOutput()).trimmed().toInt();
    // Also catches a script that failed: its empty output converts to 0, and the error text is
    // printed.
    ASSERT_GT(expected, 0) << py.readAllStandardError().toStdString();
    xbase::Cursor* res = b->cursorOf(QStringLiteral("SearchResult"));
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(int(res->recordCount()), expected);
    EXPECT_EQ(b->selectionText->toPlainText(), QStringLiteral("Вид документа: ") + picked);
}

// This computer's state colours paint the group grid's rows by their document state.
TEST(SampleDatabase, StateColoursPaintTheGroupGrid) {
    SampleRig rig(false);
    {
        auto db = xbase::Database::open(rig.prog + QStringLiteral("/bases/sample/edb.dbc"));
        ASSERT_TRUE(db);
        // The sample need not have the preference table yet, so its presence is ensured before it
        // is opened for the new row.
        ASSERT_TRUE(browsing::ensureSetusers(**db));
        auto t = (*db)->openTable(QStringLiteral("setusers"));
        ASSERT_TRUE(t);
        // States and colours are two lists matched by position: "чинний" goes with 255 and
        // "скасований" with backcolor, the grid's own background. The machine name is stored
        // trimmed and in lower case, and it makes the row apply to this computer.
        ASSERT_TRUE((*t)->append(
            {{"muser", xbase::Value::text("_color_")},
             {"machine", xbase::Value::text(platform::computerName().trimmed().toLower())},
             {"nform", xbase::Value::text(QStringLiteral(",чинний,скасований,"))},
             {"ngrid", xbase::Value::text(",255,backcolor,")}}));  // red, then the grid's
    }
    browser* b = rig.open();
    ASSERT_NE(b, nullptr) << rig.lastMessage();
    EXPECT_EQ(b->stand, QStringLiteral(",чинний,скасований,"));
    b->tree->setCurrentItem(b->tree->topLevelItem(0));
    b->showAllLevels();
    xbase::Cursor* group = b->session().context()->cursor(QStringLiteral("GroupCursor"));
    ASSERT_NE(group, nullptr);
    const int kst = group->fieldIndex(QStringLiteral("kst"));
    ASSERT_GE(kst, 0);
    int checkedRows = 0;
    for (int row = 0; row < std::min(40, int(group->recordCount())); ++row) {
        const QString state = group->valueAt(uint32_t(row + 1), kst).asText().trimmed().toLower();
        // The colour is worked out from the two lists the browser has loaded, not from the
        // constants above, so reading the preference is part of what is tested.
        auto colour = browsing::stateColour(state, b->stand, b->colord);
        if (state == QStringLiteral("чинний")) {
            ASSERT_TRUE(colour);
            EXPECT_EQ(*colour, 255);
            ++checkedRows;
        }
    }
    // Without a row in force among the first forty, the loop would have compared nothing.
    EXPECT_GT(checkedRows, 0);
    saveScreenshot(b, QStringLiteral("state-colours.png"));
}

// A database code in info that climbs out of the data folder ("../../zz" fits the field):
// closing with favourites and with an empty list writes and deletes nothing outside, and
// says why there is no autosave.
TEST(SampleDatabase, FavouritesAutosaveRefusesACodeThatIsNoPlainName) {
    for (const bool withFavourites : {true, false}) {
        SCOPED_TRACE(withFavourites);
        SampleRig rig(false);
        const QString folder = rig.prog + QStringLiteral("/bases/sample");
        {
            auto info = xbase::Table::open(folder + QStringLiteral("/info.dbf"),
                                           xbase::OpenMode::Exclusive);
            // The block closes both tables at its end. The info table is opened exclusively and
            // the browser needs it afterwards.
            ASSERT_TRUE(info);
            ASSERT_TRUE((*info)->replace(1, QStringLiteral("id"), xbase::Value::text("../../zz")));
            auto db = xbase::Database::open(folder + QStringLiteral("/edb.dbc"));
            ASSERT_TRUE(db);
            xbase::TableSpec spec;
            spec.fields = {{"muser", xbase::FieldType::Memo, 4},
                           {"machine", xbase::FieldType::Memo, 4},
                           {"tset", xbase::FieldType::Numeric, 1}};
            // The table is created if this sample has none; otherwise the row is added to the
            // existing one.
            auto setusers = (*db)->hasTable(QStringLiteral("setusers"))
                                ? (*db)->openTable(QStringLiteral("setusers"))
                                : (*db)->createTable(QStringLiteral("setusers"), spec);
            ASSERT_TRUE(setusers) << setusers.message().toStdString();
            ASSERT_TRUE((*setusers)->append(
                {{"muser", xbase::Value::text(QStringLiteral("_fvlsave_"))},
                 {"machine", xbase::Value::text(platform::computerName().trimmed().toLower())},
                 {"tset", xbase::Value::number(1)}}));
        }
        // Two folders above the data folder, where the name would lead; a file of that name
        // stands there already, which the empty list must not delete.
        const QString above = QDir::cleanPath(rig.context.drdata + QStringLiteral("/../.."));
        // Built as the autosave would build its name, from the code and the database's id: the
        // code "../../zz" seen from the data folder leads two levels up to a file starting with
        // "zz".
        const QString planted =
            above + QStringLiteral("/zz") + rig.dialog.id.trimmed() + QStringLiteral(".fvl");
        {
            QFile f(planted);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("theirs");
        }
        auto fvls = [&] {
            // Lists the favourites files at any depth below that folder, so a file written to an
            // unexpected place shows up too. The list is sorted because the iterator guarantees no
            // order.
            QStringList out;
            QDirIterator it(above, {QStringLiteral("*.fvl")}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) out << it.next();
            out.sort();
            return out.join(u'\n').toStdString();
        };
        const std::string before = fvls();

        browser* b = rig.open();
        ASSERT_NE(b, nullptr) << rig.lastMessage();
        if (withFavourites) {
            b->tree->setCurrentItem(b->tree->topLevelItem(0));
            b->showAllLevels();
            b->groupGrid->setCurrentRow(0);
            b->groupGrid->toggleCurrent();
            // The confirmation is queued before the button is clicked, as the question is asked
            // within the click.
            rig.messages.queueAnswer(platform::answer::Yes);
            rig.nav("cmdfavadd")->click();
            ASSERT_GT(b->favorGrid->model()->totalRows(), 0);
        }
        // After this, the recorded messages are those of closing, and the last one must name the
        // code that was refused.
        rig.messages.clear();
        b->close();
        ASSERT_FALSE(rig.messages.asked().isEmpty());
        EXPECT_TRUE(rig.messages.last().text.contains(QStringLiteral("../../zz")))
            << rig.lastMessage();
        EXPECT_EQ(fvls(), before);
        QFile f(planted);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The list of names would not notice a file overwritten in place, so the content is
        // compared as well.
        EXPECT_EQ(f.readAll(), "theirs");
    }
}

namespace {

// The text lines LibreOffice reads out of an RTF file; empty when it cannot.
QStringList libreOfficeLines(const QString& rtf, const QString& folder) {
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) return {};
    // The run gets a user profile of its own, so it neither depends on the settings of the person
    // running the test nor joins an office program that is already open.
    QTemporaryDir profile;
    QProcess p;
    p.start(soffice,
            {QStringLiteral("-env:UserInstallation=file://") + profile.path(),
             QStringLiteral("--headless"), QStringLiteral("--convert-to"),
             QStringLiteral("txt:Text (encoded):UTF8"), QStringLiteral("--outdir"), folder, rtf});
    if (!p.waitForFinished(180000)) return {};
    // The converter keeps the file's name and changes only the last suffix, which is why
    // completeBaseName is used: "order.1.rtf" becomes "order.1.txt".
    QFile f(folder + u'/' + QFileInfo(rtf).completeBaseName() + QStringLiteral(".txt"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines;
    // The byte order mark at the start of the text would otherwise stick to the first line. Blank
    // lines are left out and the rest is trimmed, so page layout does not matter to the callers.
    for (const QString& l : QString::fromUtf8(f.readAll()).remove(QChar(0xFEFF)).split(u'\n'))
        if (!l.trimmed().isEmpty()) lines << l.trimmed();
    return lines;
}

// The result grids' column of the designation (after the tick column); 0 when none.
int captionColumnOf(browser* b) {
    // A missing field gives -1 + 1 = 0, the same value as a configuration of another type, so the
    // callers need to test only for a result above 0.
    auto* base = dynamic_cast<ConfigurationBase*>(b->oConfig());
    return base ? int(base->gridFieldList().indexOf(QStringLiteral("caption"))) + 1 : 0;
}

// Closes the browser and waits until it is gone.
bool closeBrowser(SampleRig& rig, browser* b) {
    // The browser goes away through the event loop, so the events are handled within each poll.
    // Afterwards the pointer passed in is no longer valid, and the callers replace it by the next
    // rig.open.
    b->close();
    return testgui::waitFor(
        [&] {
            testgui::settle();
            return rig.opener->current() == nullptr;
        },
        2000);
}

// The lines a dbfread script prints over one table (its rows as r, field names in lower case).
QStringList dbfreadLines(const QString& table, const char* perRow, bool raw = false) {
    QProcess p;
    // perRow is a Python statement that is put into the loop's body. Both parts go in through one
    // arg call, so a percent sign with a digit in the statement is not taken for a placeholder.
    // With raw set, the values arrive as undecoded bytes, which enciphered columns need.
    p.start(QStringLiteral("/usr/bin/python3"),
            {"-c",
             QStringLiteral("import dbfread,sys\n"
                            "for r in dbfread.DBF(sys.argv[1],%1):\n"
                            "  r={k.lower():v for k,v in r.items()}\n"
                            "  %2\n")
                 .arg(raw ? QStringLiteral("raw=True") : QStringLiteral("encoding='cp1251'"),
                      QString::fromLatin1(perRow)),
             table});
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// The field-definition rows of code -1: "id|caption" each.
QStringList mainTableRows(const QString& folder) {
    // Code -1 marks a main table among the field definitions. The order installation must leave
    // exactly one such row, that of docs.
    return dbfreadLines(folder + QStringLiteral("/db2settings.dbf"),
                        "if r['fieldtype']==-1: print(r['id'].strip()+'|'+r['caption'].strip())");
}

}  // namespace

// The order road on a generated database that never had order tables, plain and enciphered:
// the first "Формування замовлення" installs them without touching how the documents table
// is read (grid columns, deciphered designations and the title after reopening); stage 2
// takes only documents in force or not yet in force and stores their designations and names;
// stage 3 mails the order to a loopback SMTP server, and the letter's RTF, read by
// LibreOffice, lists every ordered document; stage 4 closes the order.
TEST(SampleDatabase, OrderRoadOnADatabaseWithoutOrderTables) {
    for (const bool encipher : {false, true}) {
        SCOPED_TRACE(encipher ? "enciphered" : "plain");
        samplerig::Options o;
        o.encipher = encipher;
        o.allHtm = true;
        SampleRig rig(o);
        const QString db = rig.prog + QStringLiteral("/bases/sample");
        // The starting condition: if the order tables were already there, the first opening below
        // would install nothing.
        ASSERT_FALSE(QFileInfo::exists(db + QStringLiteral("/orderlist.dbf")));
        browser* b = rig.open();
        ASSERT_NE(b, nullptr) << rig.lastMessage();
        const int captionColumn = captionColumnOf(b);
        ASSERT_GT(captionColumn, 0);
        firstLeaf(b->tree);
        b->showAllLevels();
        // Column count, title and first designation are noted before the installation and compared
        // after reopening. They show whether the documents table is still read by the same
        // definitions.
        const int columns = b->groupGrid->model()->columnCount();
        const QString title = b->windowTitle();
        b->groupGrid->setCurrentRow(0);
        const QString firstShown = gridText(b->groupGrid, 0, captionColumn);
        ASSERT_FALSE(firstShown.isEmpty());

        // First use: the window opens over freshly installed tables and is left at once.
        bool opened = false;
        // Leaving the form at once separates the installation from the later use: whatever has
        // changed in the database after this comes from the first opening alone.
        QTimer::singleShot(0, [&] {
            if (auto* w = openWindow<ordering::frmproc>()) {
                opened = true;
                w->reject();
            }
        });
        ASSERT_TRUE(b->callMethod(QStringLiteral("zamdoc")));
        ASSERT_TRUE(opened) << rig.lastMessage();
        ASSERT_TRUE(QFileInfo::exists(db + QStringLiteral("/orderlist.dbf")));
        EXPECT_EQ(mainTableRows(db), QStringList{QStringLiteral("docs|docs")});

        // Closed and opened again: the documents table reads as before.
        ASSERT_TRUE(closeBrowser(rig, b));
        b = rig.open();
        ASSERT_NE(b, nullptr) << rig.lastMessage();
        EXPECT_EQ(b->windowTitle(), title);
        firstLeaf(b->tree);
        b->showAllLevels();
        ResultModel* m = b->groupGrid->model();
        EXPECT_EQ(m->columnCount(), columns);
        b->groupGrid->setCurrentRow(0);
        EXPECT_EQ(gridText(b->groupGrid, 0, captionColumn), firstShown);
        saveScreenshot(b, encipher ? QStringLiteral("reopened-enciphered.png")
                                   : QStringLiteral("reopened-plain.png"));

        // Marked: three documents in force or not yet in force, and some in other states.
        b->tree->clearSelection();
        clickNode(b->tree, b->tree->topLevelItem(0));
        b->showAllLevels();
        m = b->groupGrid->model();
        xbase::Cursor* group = m->cursor();
        const int kst = group->fieldIndex(QStringLiteral("kst"));
        const int idColumn = group->fieldIndex(QStringLiteral("id"));
        ASSERT_GE(kst, 0);
        QStringList admitted, others;
        // Goes on until three admissible documents and two others are ticked or the rows run out;
        // a row whose group is already full is passed over. The ticked others are there to be left
        // out by the order form.
        for (int r = 0; r < m->rowCount() && (admitted.size() < 3 || others.size() < 2); ++r) {
            const QString state = group->valueAt(uint32_t(r + 1), kst).asText().trimmed().toLower();
            const bool in = state == QStringLiteral("чинний") ||
                            state == QStringLiteral("ще не введений в дію");
            QStringList& list = in ? admitted : others;
            if (list.size() >= (in ? 3 : 2)) continue;
            ASSERT_TRUE(m->setData(m->index(r, 0), Qt::Checked, Qt::CheckStateRole));
            list << group->valueAt(uint32_t(r + 1), idColumn).asText().trimmed();
        }
        ASSERT_EQ(admitted.size(), 3);
        ASSERT_GE(others.size(), 1);

        // The designations and names as the documents table stores them, and in clear.
        QHash<QString, std::pair<QString, QString>> stored;
        {
            auto docs =
                xbase::Table::open(db + QStringLiteral("/docs.dbf"), xbase::OpenMode::ReadOnly);
            ASSERT_TRUE(docs);
            xbase::Reader r(**docs);
            while (r.next()) {
                // The ids taken from the grid are looked up in the iff column, so this relies on
                // the two being equal for the sample's documents.
                const QString iff = r.value(QStringLiteral("iff"))->asText().trimmed();
                if (admitted.contains(iff))
                    stored.insert(iff, {r.value(QStringLiteral("caption"))->asText().trimmed(),
                                        r.value(QStringLiteral("nameua"))->asText().trimmed()});
            }
        }
        ASSERT_EQ(stored.size(), 3);
        // Deciphers with the open browser's own key; in the plain run the stored text is already
        // the clear one.
        auto clear = [&](const QString& v) {
            return encipher ? b->oConfig()->decrypt(v).trimmed() : v;
        };

        // The mail goes through the program's SMTP client to a loopback server.
        QTemporaryDir mailDir;
        pymail::Server server({QStringLiteral("smtp"), mailDir.path(), QStringLiteral("orders"),
                               QStringLiteral("секрет-1")});
        ASSERT_GT(server.port(), 0);
        const QString settings = rig.prog + QStringLiteral("/data/settings.dbf");
        // The port is asked from the running server, and the login and password are the ones it
        // was started with. The settings are written before the order form opens, so that the
        // letter goes to the loopback address.
        for (const auto& [k, v] : {std::pair{"OrderSSL", QStringLiteral("2")},
                                   std::pair{"OrderSMTP", QStringLiteral("127.0.0.1")},
                                   std::pair{"OrderPort", QString::number(server.port())},
                                   std::pair{"OrderEmail", QStringLiteral("orders@example.net")},
                                   std::pair{"OrderLogin", QStringLiteral("orders")},
                                   std::pair{"OrderPassword", QStringLiteral("секрет-1")}})
            ASSERT_TRUE(catalogue::writeSetting(settings, QString::fromLatin1(k), v));

        QString number;
        bool driven = false;
        QStringList listed;
        QTimer::singleShot(0, [&] {
            auto* w = openWindow<ordering::frmproc>();
            if (!w) return;
            w->pickOrder = [&] { return number; };
            chooseIn(w->combo1, 1);  // Z
            chooseIn(w->combo2, 0);
            w->Command1->click();
            number = w->text2->text();
            EXPECT_EQ(number, QStringLiteral("Z0000001"));
            chooseIn(w->combo2, 1);
            // More documents than these are ticked in the grid; three rows mean that the ones in
            // other states were not taken.
            EXPECT_EQ(w->grid1->rowCount(), 3);
            for (int r = 0; r < w->grid1->rowCount(); ++r)
                listed << w->grid1->item(r, 2)->text().trimmed();
            w->cmdzam->click();
            w->resize(1150, 560);
            shot(w, encipher ? QStringLiteral("road-stage2-enciphered.png")
                             : QStringLiteral("road-stage2-plain.png"));
            rig.messages.queueAnswer(platform::answer::Yes);
            w->Command1->click();
            // Stage 3: the order form mails the order.
            chooseIn(w->combo2, 2);
            w->cmdzam->click();
            // The order form of stage 3 is modal within the click on Command1 further down, so the
            // click on "Замовити" is queued first. That button sends the letter.
            QTimer::singleShot(0, [&] {
                for (QWidget* t : QApplication::topLevelWidgets()) {
                    auto* f = qobject_cast<ordering::frmzamov*>(t);
                    if (!f || !f->isVisible()) continue;
                    for (auto* button : f->findChildren<QPushButton*>())
                        if (button->text() == QStringLiteral("Замовити")) button->click();
                }
            });
            w->Command1->click();
            // Stage 4 closes the order.
            chooseIn(w->combo2, 3);
            w->cmdzam->click();
            EXPECT_EQ(w->grid1->rowCount(), 3);
            w->Command1->click();
            driven = true;
            w->reject();
        });
        ASSERT_TRUE(b->callMethod(QStringLiteral("zamdoc")));
        ASSERT_TRUE(driven) << rig.lastMessage();
        QStringList shownClear;
        for (const auto& [c, n] : stored) shownClear << clear(c);
        listed.sort();
        shownClear.sort();
        // The form's column is compared with the deciphered designations, both sorted, because the
        // form's order is not part of the promise.
        EXPECT_EQ(listed, shownClear);
        // The question of stage 2 names them in clear.
        QString question;
        // The question is picked out of the messages by its beginning, and each designation has to
        // follow on a line of its own.
        for (const auto& a : rig.messages.asked())
            if (a.text.startsWith(QStringLiteral("Додати відмічені документи до замовлення?")))
                question = a.text;
        for (const QString& c : shownClear)
            EXPECT_TRUE(question.contains(u'\n' + c)) << question.toStdString();
        QStringList told;
        for (const auto& a : rig.messages.asked()) told << a.text;
        // Puts the whole course of messages into the trace, since a failure in the mailing usually
        // shows in one of them.
        SCOPED_TRACE(told.join(u'\n').toStdString());
        EXPECT_TRUE(std::any_of(
            rig.messages.asked().begin(), rig.messages.asked().end(),
            [](const auto& a) {
                return a.text ==
                       QStringLiteral("Лист з вашим замовленням відправлено! Щиро дякуємо!");
            }))
            << rig.lastMessage();

        // docs_purchase, read by dbfread: the three admitted documents with their texts as
        // stored (the bytes: enciphered ones are no text of the code page).
        QStringList rows =
            dbfreadLines(db + QStringLiteral("/docs_purchase.dbf"),
                         "print(r['iff'].strip().decode()+'|'+r['nzam'].strip().decode()+'|'+"
                         "r['caption'].strip(b' ').hex()+'|'+r['nameua'].strip(b' ').hex())",
                         true);
        QStringList want;
        // Built in the same form as the script's output: id, order number, then designation and
        // name as hexadecimal bytes. Hex allows enciphered values to be compared without any
        // decoding, and shows that the order stores them exactly as the documents table does.
        for (const QString& iff : admitted)
            want << iff + QStringLiteral("|Z0000001|") +
                        QString::fromLatin1(platform::encode(stored[iff].first).toHex()) + u'|' +
                        QString::fromLatin1(platform::encode(stored[iff].second).toHex());
        rows.sort();
        want.sort();
        EXPECT_EQ(rows, want);

        // The letter: its archive holds the RTF order document, which LibreOffice reads.
        const QString letter = pymail::parse(mailDir.path() + QStringLiteral("/1.eml"));
        const qsizetype at = letter.indexOf(QStringLiteral("file="));
        ASSERT_GE(at, 0) << letter.toStdString();
        // The parser's line has three parts divided by colons. The first is the file name and the
        // third the content in hex, from which the archive is written back to disk.
        const QStringList file = letter.mid(at + 5).section(u'\n', 0, 0).split(u':');
        ASSERT_EQ(file.size(), 3);
        QTemporaryDir unpacked;
        const QString zip = unpacked.filePath(file[0]);
        {
            // The block closes the file, so the archive is complete on disk before it is unpacked.
            QFile z(zip);
            ASSERT_TRUE(z.open(QIODevice::WriteOnly));
            z.write(QByteArray::fromHex(file[2].toLatin1()));
        }
        ASSERT_TRUE(platform::Archiver::extract(zip, {}, unpacked.path()));
        const QStringList rtfs = QDir(unpacked.path()).entryList({QStringLiteral("*.rtf")});
        ASSERT_EQ(rtfs.size(), 1);
        const QStringList lines = libreOfficeLines(unpacked.filePath(rtfs[0]), unpacked.path());
        ASSERT_FALSE(lines.isEmpty()) << "LibreOffice did not read the order document";
        const QString text = lines.join(u'\n');
        EXPECT_FALSE(text.contains(u'[')) << text.toStdString();
        for (const auto& [c, n] : stored) {
            // Designation and name must stand in clear and together, followed by the quantity 1,
            // which nobody changed in this order.
            EXPECT_TRUE(text.contains(clear(c) + u' ' + clear(n) + QStringLiteral("; паперових 1")))
                << clear(c).toStdString() << "\n"
                << text.toStdString();
        }
        EXPECT_TRUE(text.contains(QStringLiteral("Усього документів: 3"))) << text.toStdString();
    }
}

// A database whose field definitions an earlier order install gave rows of code -1 for the
// order tables (after the documents table's own) still reads docs as its main table: the
// grid has its columns, designations show deciphered, the title names the database's cipher.
TEST(SampleDatabase, OrderTableRowsOfCodeMinusOneDoNotReplaceTheDocumentsTable) {
    SampleRig rig(true);
    const QString db = rig.prog + QStringLiteral("/bases/sample");
    browser* b = rig.open();
    ASSERT_NE(b, nullptr) << rig.lastMessage();
    const QString title = b->windowTitle();
    EXPECT_TRUE(title.endsWith(QStringLiteral(" (індивідуальне кодування)")))
        << title.toStdString();
    // The database is closed before its definitions are changed, because the browser reads them
    // when it opens; rows added underneath it would not be tested.
    ASSERT_TRUE(closeBrowser(rig, b));
    {
        auto defs =
            xbase::Table::open(db + QStringLiteral("/db2settings.dbf"), xbase::OpenMode::Shared);
        ASSERT_TRUE(defs);
        // The rows are appended, so they come after that of docs. Reading the last row of code -1
        // as the main table, instead of the first, would change the title, the columns and the
        // deciphering checked below.
        for (const char* t : {"docs_purchase", "orderstatus", "typezam"})
            ASSERT_TRUE((*defs)->append(
                {{QStringLiteral("id"), xbase::Value::text(QString::fromLatin1(t))},
                 {QStringLiteral("caption"), xbase::Value::text(QString::fromLatin1(t))},
                 {QStringLiteral("tblname"), xbase::Value::text(QString::fromLatin1(t))},
                 {QStringLiteral("fieldtype"), xbase::Value::number(-1)}}));
    }
    b = rig.open();
    ASSERT_NE(b, nullptr) << rig.lastMessage();
    EXPECT_EQ(b->windowTitle(), title);
    const int captionColumn = captionColumnOf(b);
    ASSERT_GT(captionColumn, 0);
    firstLeaf(b->tree);
    b->showAllLevels();
    ASSERT_GT(b->groupGrid->model()->rowCount(), 0);
    b->groupGrid->setCurrentRow(0);
    const QString shown = gridText(b->groupGrid, 0, captionColumn);
    EXPECT_TRUE(readsInClear(shown)) << shown.toStdString();
}
