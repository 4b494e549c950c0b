// The browser's record commands gated by the database code, the deletion of a document with
// its child rows, and the prototype windows over the sample database.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

#include "browser/configurationbase.h"
#include "browser/indexlist.h"
#include "browser/infogrid.h"
#include "browser/resultmodel.h"
#include "browser/searchpanel.h"
#include "catalogue/datetime.h"
#include "editdb.h"
#include "editor/browserediting.h"
#include "editor/classfld.h"
#include "editor/edithtml.h"
#include "editor/pickers.h"
#include "editor/prototypes.h"
#include "editorrig.h"
#include "model/propertytext.h"
#include "platform/gui/htmlview.h"
#include "xbase/database.h"
#include "xbase/table.h"

using editor::edithtml;
using testgui::waitFor;

namespace {

// Drives the browser's record commands and the prototype windows over a generated sample base,
// then checks the messages shown, the lists on screen or the rows left in the tables. The tests
// start from a Rig, whose folder callback can alter the dbf files, and take the browser from
// open(). Commands go through callMethod, and message boxes take their answers from a queue, so an
// answer has to be queued before the command that asks. Tests that check stored data read the dbf
// files again through editdb::rows instead of trusting the browser's own state.
const QString kSample = QStringLiteral("/bases/sample/");

// Rewrites one column of the first row of a sample table whose column `key` holds `value`.
void setColumn(const QString& dbf, const QString& key, const QString& value, const QString& column,
               const xbase::Value& v) {
    auto t = xbase::Table::open(dbf, xbase::OpenMode::Shared);
    // A failed ASSERT leaves only this helper. The test that called it goes on, though it is
    // already marked as failed.
    ASSERT_TRUE(t) << t.message().toStdString();
    // Records are numbered from 1, so the last one is recordCount() itself.
    for (uint32_t r = 1; r <= (*t)->recordCount(); ++r) {
        auto k = (*t)->value(r, key);
        // Character columns are padded with spaces, so the value is trimmed before it is compared.
        if (k && k->asText().trimmed().compare(value, Qt::CaseInsensitive) == 0) {
            ASSERT_TRUE((*t)->replace(r, column, v));
            return;
        }
    }
    // Reached only when no row matches. Without this failure the test would run on over unaltered
    // data.
    ADD_FAILURE() << value.toStdString();
}

// The rig for this file: a sample of 200 documents and an open() that leaves the group grid
// filled.
struct Rig : editdb::EditorRig {
    explicit Rig(const std::function<void(const QString& folder)>& before = {})
        : editdb::EditorRig(options(), before) {}
    // Static because it is called for the base class's constructor argument, before this object
    // exists.
    static samplerig::Options options() {
        samplerig::Options o;
        o.docs = 200;
        return o;
    }
    // Selects the first top node of the tree and shows all levels under it, so that groupGrid has
    // documents to choose from. Returns null when the browser does not open, which the tests
    // assert on before using it.
    browsing::browser* open() {
        browsing::browser* b = rig->open();
        if (!b) return nullptr;
        b->tree->setCurrentItem(b->tree->topLevelItem(0));
        b->showAllLevels();
        return b;
    }
};

// The sample's info.dbf is left as generated here, and all four commands are refused. The tests
// below change its id first, and the same commands then get past this check.
TEST(BrowserCommands, RecordCommandsNeedTheDatabasesOwnCode) {
    Rig r;
    browsing::browser* b = r.open();
    ASSERT_TRUE(b);
    for (const char* command : {"bottom_edit", "bottom_editf", "bottom_add", "bottom_dele"}) {
        // Cleared for each command, so that front() below is the message of this command and not
        // of the one before.
        r.rig->messages.clear();
        ASSERT_TRUE(b->callMethod(QString::fromLatin1(command)));
        // Has to stop the test, because front() on an empty list is undefined.
        ASSERT_FALSE(r.rig->messages.asked().isEmpty()) << command;
        EXPECT_EQ(r.rig->messages.asked().front().text,
                  QStringLiteral("Ви не можете вносити зміни в цю Базу Данних"))
            << command;
        EXPECT_EQ(r.rig->messages.asked().front().timeoutMs, 10000);
    }
}

TEST(BrowserCommands, RecordCommandsGoToTheEditorProgramRecaddAndReceditStayInside) {
    Rig r([](const QString& folder) {
        // With the id changed from 4417 to XXXX4417 the database code check lets the record
        // commands through.
        setColumn(folder + "info.dbf", "id", "4417", "id", xbase::Value::text("XXXX4417"));
    });
    browsing::browser* b = r.open();
    ASSERT_TRUE(b);
    b->groupGrid->setCurrentRow(2);
    const QString id = b->groupGrid->currentrecid().trimmed();
    QStringList opened;
    // Called for each editor that opens. It notes which record the editor holds, then closes it
    // without saving.
    r.editing->onEditor = [&](edithtml& e) {
        opened << (e.oRecord().isNew ? QStringLiteral("new") : e.oRecord().FldKeyFieldValue);
        // Posted to the event loop, so the rejection comes once the editor is running. With the
        // editor as context the call is dropped if the editor is destroyed first. The pointer is
        // copied because the handler has returned by then.
        QTimer::singleShot(0, &e, [w = &e] { w->reject(); });
    };
    // Without the program in Project the commands say so; the internal editor stays shut.
    r.rig->messages.clear();
    for (const char* command : {"bottom_edit", "bottom_add", "bottom_editf"})
        ASSERT_TRUE(b->callMethod(QString::fromLatin1(command)));
    EXPECT_TRUE(opened.isEmpty());
    // One message for each of the three commands. A further one would mean that a command went on
    // after the missing program was reported.
    ASSERT_EQ(r.rig->messages.asked().size(), 3);
    for (const auto& m : r.rig->messages.asked())
        EXPECT_EQ(m.text, QStringLiteral("Відсутній модуль KORA!"));
    // The failed commands must leave the browser on the same document.
    EXPECT_EQ(b->key_id, id);

    ASSERT_TRUE(b->callMethod(QStringLiteral("recadd")));
    EXPECT_EQ(opened, QStringList({QStringLiteral("new")}));
    r.rig->messages.queueAnswer(platform::answer::Yes);  // "Редагувати ..."
    ASSERT_TRUE(b->callMethod(QStringLiteral("recedit")));
    ASSERT_EQ(opened.size(), 2);
    // The grid's id goes through documentIff before it is compared with the key the editor opened
    // on.
    EXPECT_EQ(opened[1], b->documentIff(id));
}

TEST(BrowserCommands, DeletionTakesTheDocumentWithItsChildRows) {
    Rig r([](const QString& folder) {
        setColumn(folder + "info.dbf", "id", "4417", "id", xbase::Value::text("XXXX4417"));
    });
    browsing::browser* b = r.open();
    ASSERT_TRUE(b);
    // The document is picked from the child table, so it has at least one child row. Otherwise the
    // last loop of this test could pass with nothing to delete.
    const auto az = editdb::rows(r.rig->prog + kSample + "docs_az.dbf");
    ASSERT_FALSE(az.isEmpty());
    const QString iff = az.front().value("iff");
    int row = -1;
    // The grid has its own order, so the document is looked for by its id. The row < 0 condition
    // ends the search at the first match.
    for (int i = 0; i < b->groupGrid->model()->totalRows() && row < 0; ++i)
        if (b->groupGrid->model()->idAt(i).trimmed() == iff) row = i;
    ASSERT_GE(row, 0) << iff.toStdString();
    b->groupGrid->setCurrentRow(row);
    const int docsBefore = int(editdb::rows(r.rig->prog + kSample + "docs.dbf").size());

    // The No comes first: the question must be asked, and the row count must stay as it was.
    r.rig->messages.queueAnswer(platform::answer::No);
    ASSERT_TRUE(b->callMethod(QStringLiteral("bottom_dele")));
    EXPECT_EQ(r.rig->messages.last().text, QStringLiteral("Ви справді хочете видалити запис?"));
    EXPECT_EQ(int(editdb::rows(r.rig->prog + kSample + "docs.dbf").size()), docsBefore);

    r.rig->messages.queueAnswer(platform::answer::Yes);
    ASSERT_TRUE(b->callMethod(QStringLiteral("bottom_dele")));
    const auto docs = editdb::rows(r.rig->prog + kSample + "docs.dbf");
    // Exactly one row fewer, so no other document went with it.
    EXPECT_EQ(int(docs.size()), docsBefore - 1);
    for (const auto& d : docs) EXPECT_NE(d.value("iff"), iff);
    for (const auto& a : editdb::rows(r.rig->prog + kSample + "docs_az.dbf"))
        EXPECT_NE(a.value("iff"), iff);
}

TEST(BrowserCommands, DeletionBringsTheIndexAndSearchListsUpToDate) {
    Rig r([](const QString& folder) {
        setColumn(folder + "info.dbf", "id", "4417", "id", xbase::Value::text("XXXX4417"));
    });
    browsing::browser* b = r.open();
    ASSERT_TRUE(b);
    // Tells whether a list holds a document. All rows are fetched first, since a row not loaded
    // yet would look like a deleted one.
    auto holds = [](browsing::IndexList* l, const QString& id) {
        l->fetchAll();
        for (int i = 0; i < l->count(); ++i)
            if (l->idAt(i).trimmed() == id) return true;
        return false;
    };
    // The index page lists the document no more, and stands near where it was.
    ASSERT_TRUE(b->showLeftPage(2));
    browsing::IndexList* list = b->currentIndexList();
    ASSERT_TRUE(list);
    list->fetchAll();
    const int count = list->count();
    const int row = 3;
    b->indexList->setCurrentIndex(b->indexList->model()->index(row, 0));
    const QString indexed = list->idAt(row).trimmed();
    ASSERT_TRUE(holds(b->C1(), indexed));
    r.rig->messages.queueAnswer(platform::answer::Yes);
    ASSERT_TRUE(b->callMethod(QStringLiteral("bottom_dele")));
    // The list is asked for again, so that the checks do not rest on a pointer taken before the
    // deletion.
    list = b->currentIndexList();
    EXPECT_FALSE(holds(list, indexed));
    EXPECT_EQ(list->count(), count - 1);
    // The selection keeps its row number: row 3 was deleted, and row 3 is current again with the
    // document that followed it.
    EXPECT_EQ(b->indexList->currentIndex().row(), row);

    // The search page searches again: the result lists the document no more.
    ASSERT_TRUE(b->showLeftPage(3));
    b->searchPanel->globalText->setText(QStringLiteral("ДСТУ"));
    ASSERT_TRUE(b->searchPanel->globalSearch());
    // The search goes on after globalSearch() returns, so the rows may be counted only after this
    // wait.
    b->searchPanel->waitForGlobalSearch();
    const int found = b->searchGrid->model()->totalRows();
    // At least two hits are needed, so that the result still has a row to check after one is
    // deleted.
    ASSERT_GT(found, 1);
    const QString gone = b->searchGrid->currentrecid().trimmed();
    // Cleared so that the count of two below covers only the deletion question and the message of
    // the repeated search.
    r.rig->messages.clear();
    r.rig->messages.queueAnswer(platform::answer::Yes);
    ASSERT_TRUE(b->callMethod(QStringLiteral("bottom_dele")));
    EXPECT_EQ(b->searchGrid->model()->totalRows(), found - 1);
    for (int i = 0; i < b->searchGrid->model()->totalRows(); ++i)
        EXPECT_NE(b->searchGrid->model()->idAt(i).trimmed(), gone);
    // The search button ran again; after a search in all fields it finds no condition to run.
    ASSERT_EQ(r.rig->messages.asked().size(), 2);
    EXPECT_EQ(r.rig->messages.last().text, QStringLiteral("Не вказано критерій пошуку!"));
}

TEST(Prototypes, VedAppendsARowFromItsControls) {
    Rig r([](const QString& folder) {
        // Each EditControl names the control that supplies the column's value: Text1 for docs_kst,
        // datetime1 for docs_dv. These two settings are the two Fields expected below.
        setColumn(folder + "db2settings.dbf", "id", "docs_kst", "values",
                  xbase::Value::text("EditControl =ThisForm.Text1.Value;"));
        setColumn(folder + "db2settings.dbf", "id", "docs_dv", "values",
                  xbase::Value::text("EditControl =ThisForm.datetime1.Value;"));
    });
    browsing::browser* b = r.open();
    ASSERT_TRUE(b);
    b->groupGrid->setCurrentRow(0);
    const int before = int(editdb::rows(r.rig->prog + kSample + "docs.dbf").size());
    editor::ved w(*b, &r.rig->messages);
    EXPECT_EQ(w.Fields.size(), 2);
    // The control is found by its object name, the same name that the EditControl setting uses.
    auto* text = w.findChild<QLineEdit*>(QStringLiteral("Text1"));
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->text().isEmpty());  // the current document's state
    text->setText(QStringLiteral("проєкт"));
    w.findChild<catalogue::datetime*>(QStringLiteral("datetime1"))->setValue(QDate(2025, 1, 31));
    ASSERT_TRUE(w.save());
    ASSERT_TRUE(w.save());  // every save another row
    const auto docs = editdb::rows(r.rig->prog + kSample + "docs.dbf");
    ASSERT_EQ(int(docs.size()), before + 2);
    EXPECT_EQ(docs.back().value("kst"), QStringLiteral("проєкт"));
    EXPECT_EQ(docs.back().value("dv"), QStringLiteral("2025-01-31"));
    EXPECT_TRUE(docs.back().value("iff").startsWith(u'_'));
    // Two saves from one window must not share a key, although the controls held the same values
    // both times.
    EXPECT_NE(docs.back().value("iff"), docs[docs.size() - 2].value("iff"));
}

TEST(Prototypes, EditwinDocswinGroupPickerAndTextform) {
    Rig r;
    browsing::browser* b = r.open();
    ASSERT_TRUE(b);
    b->groupGrid->setCurrentRow(0);
    auto* base = dynamic_cast<browsing::ConfigurationBase*>(b->oConfig());
    ASSERT_TRUE(base);

    editor::editwin described(*b, &r.rig->messages, b->groupGrid->currentrecid());
    EXPECT_EQ(described.windowTitle(), QStringLiteral("EditWin"));
    EXPECT_FALSE(described.caption->text().isEmpty());
    EXPECT_EQ(described.status->count(), 8);
    described.pickGroup = [] { return std::optional<QString>(QStringLiteral("01.02_")); };
    // addTo drops the closing underscore: 01.02_ goes in and the list shows 01.02.
    described.addTo(described.knd, described.pickGroup());
    EXPECT_EQ(described.knd->item(described.knd->count() - 1)->text(), QStringLiteral("01.02"));
    described.knd->setCurrentRow(described.knd->count() - 1);
    const int n = described.knd->count();
    // Removes the current row, which is the one just added, so the count falls from n to n - 1.
    editor::editwin::removeSelected(described.knd);
    EXPECT_EQ(described.knd->count(), n - 1);
    // Without a document id the same window opens for a new record, as its title shows.
    editor::editwin fresh(*b, &r.rig->messages);
    EXPECT_EQ(fresh.windowTitle(), QStringLiteral("NewRec"));

    // The designation picker over the index list: exact match, case ignored.
    editor::docswin picker(*b, &r.rig->messages);
    ASSERT_GT(picker.Grid1->rowCount(), 1);
    const QString second = picker.Grid1->item(1, 0)->text();
    picker.Text1->setText(second.toLower());
    EXPECT_EQ(picker.Grid1->currentRow(), 1);
    picker.choose();
    // The answer keeps the text as typed, in small letters, and not the spelling of the matching
    // grid row.
    EXPECT_EQ(picker.answer, std::optional<QString>(second.toLower()));
    editor::docswin missing(*b, &r.rig->messages);
    missing.Text1->setText(QStringLiteral("НЕМАЄ 1"));
    missing.choose();
    // A designation that is not in the list gives a message and leaves the answer empty.
    EXPECT_FALSE(missing.answer);
    EXPECT_EQ(r.rig->messages.last().text,
              QStringLiteral("Документу з позначченням НЕМАЄ 1 не знайдено."));

    // The group picker fills through the browser's own filltree.
    editor::groupwin groups([b](const QString& key, QTreeWidget* tree) { b->filltree(key, tree); },
                            QStringLiteral("0_"), r.rig->prog);
    editdb::QuietLauncher quiet;
    groups.setLauncher(&quiet);
    ASSERT_EQ(groups.oTree->topLevelItemCount(), 1);
    EXPECT_GT(groups.oTree->topLevelItem(0)->childCount(), 0);
    QTreeWidgetItem* first = groups.oTree->topLevelItem(0)->child(0);
    groups.nodeClick(first);
    groups.Command1->click();
    ASSERT_TRUE(groups.result);
    // The chosen key keeps its closing underscore, the form that addTo takes above.
    EXPECT_TRUE(groups.result->endsWith(u'_'));

    editor::textform page;
    page.show();
    // The page loads after show() returns, so its design mode is polled for up to 20 seconds.
    ASSERT_TRUE(waitFor(
        [&] {
            auto mode = page.view->runScriptSync(QStringLiteral("document.designMode"));
            return mode && mode->toString() == QLatin1String("on");
        },
        20000));
}

}  // namespace
