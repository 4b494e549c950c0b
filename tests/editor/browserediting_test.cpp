// The browser's editing commands over the generated sample database: the record editor opens
// on the current document, its text, date, list and reference editors change it, the save
// goes to the tables and the card shows the new values.

#include "editor/browserediting.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>

#include "../browser/hostiledocs.h"
#include "browser/configurationbase.h"
#include "browser/cwebbrowser.h"
#include "browser/infogrid.h"
#include "browser/resultmodel.h"
#include "catalogue/datetime.h"
#include "editor/classfld.h"
#include "editor/edithtml.h"
#include "editor/pickers.h"
#include "editorrig.h"
#include "platform/gui/htmlview.h"
#include "testout.h"
#include "xbase/database.h"
#include "xbase/table.h"

using editdb::press;
using editdb::rowOf;
using editor::classFld;
using editor::edithtml;
using testgui::waitFor;

namespace {

// Runs the record editor through the browser's commands and follows each change to the card or the
// table. A command returns only after its editor has closed, so each test first installs an
// onEditor handler that posts its steps to the editor's event loop. The steps end in okButton or
// reject(), and an editor that is not ready in time is rejected, so the command cannot hang. The
// checks come after callMethod. Screenshots are saved only when an output folder is set, and the
// pause before one lets the window finish painting.
void shot(QWidget& w, const QString& name) {
    if (testout::folder().isEmpty()) return;
    testgui::pause(400);
    testout::save(w.grab(), QStringLiteral("editor-shots/") + name);
}

// The sample is enciphered, so these tests also pass through deciphering for display and
// enciphering on save. The rig is returned as a temporary, which C++17 builds directly in the
// caller's variable.
editdb::EditorRig sampleRig() {
    samplerig::Options o;
    o.docs = 300;
    o.encipher = true;
    return editdb::EditorRig(o);
}

TEST(BrowserEditing, EditsTheCurrentDocumentAndTheCardShowsTheNewValues) {
    editdb::EditorRig r = sampleRig();
    browsing::browser* b = r.rig->open();
    ASSERT_TRUE(b);
    ASSERT_TRUE(r.editing);
    b->tree->setCurrentItem(b->tree->topLevelItem(0));
    b->showAllLevels();
    ASSERT_GT(b->groupGrid->model()->totalRows(), 1);
    // Going to row 1 and back makes a real change of row, even if row 0 was current already.
    b->groupGrid->setCurrentRow(1);
    b->groupGrid->setCurrentRow(0);
    ASSERT_FALSE(b->groupGrid->currentrecid().isEmpty());

    QString pickedKind;
    int editors = 0;
    // Set only at the end of the steps, just before OK. Every early reject leaves it false, so a
    // script that stopped halfway shows up below.
    bool driven = false;
    r.editing->onEditor = [&](edithtml& e) {
        // Each editor keeps its own number. newItem() opens a second editor while the steps of the
        // first are still running, and by then editors is already 2.
        const int mine = ++editors;
        // mine and w are copied because the handler has returned when the timer fires. The
        // references reach the test's own variables, which last until the command returns.
        QTimer::singleShot(0, &e, [&, mine, w = &e] {
            if (!waitFor([&] { return w->isReady(); }, 20000)) return w->reject();
            testgui::pause(200);
            if (mine > 1) {  // the nested editor of a new list item
                w->pressRow(0);
                // A pressed row becomes current only later, so typing waits for it. Otherwise the
                // text could land in the wrong field.
                if (!waitFor([&] { return w->currentRow() == 0; })) return w->reject();
                w->Edit1->setPlainText(QStringLiteral("Зміна 99"));
                return w->okButton->click();
            }
            shot(*w, QStringLiteral("browser-editor.png"));
            if (!press(*w, "docs_nameua")) return w->reject();
            w->Edit1->setPlainText(QStringLiteral("Нова назва документа"));
            shot(*w, QStringLiteral("browser-editor-text.png"));
            if (!press(*w, "docs_dv")) return w->reject();
            // A leap day, which the card must spell out as 29 лютого 2024 р.
            w->datePicker->setValue(QDate(2024, 2, 29));
            shot(*w, QStringLiteral("browser-editor-date.png"));
            if (!press(*w, "docs_az")) return w->reject();
            // Returns after the nested editor has closed, so the list already has its new item
            // when the next row is pressed.
            w->newItem();
            shot(*w, QStringLiteral("browser-editor-list.png"));
            if (!press(*w, "docs_vid")) return w->reject();
            // Posted before refButton is clicked, because the click stays inside the picker's own
            // event loop until the picker closes. The picker is then found as the active modal
            // window.
            QTimer::singleShot(0, [&] {
                auto* p = qobject_cast<editor::getrefval*>(QApplication::activeModalWidget());
                if (!p) return;
                const auto& rows = p->picker().rows();
                // The second row is picked, so a book with fewer than two rows cannot serve.
                if (rows.size() < 2) return p->reject();
                // Typed in small letters: the book's first shown column is the kind's code.
                pickedKind = rows[1].shown.value(1);
                // The code is typed in and the text beside it is remembered. The card must later
                // show that text.
                p->Text1->setText(rows[1].shown.value(0).toLower());
                shot(*p, QStringLiteral("browser-picker.png"));
                p->Command1->click();
            });
            w->refButton->click();
            shot(*w, QStringLiteral("browser-editor-reference.png"));
            driven = true;
            w->okButton->click();
        });
    };
    r.rig->messages.queueAnswer(platform::answer::Yes);  // "Редагувати ..."
    ASSERT_TRUE(b->callMethod(QStringLiteral("recedit")));
    EXPECT_TRUE(driven);
    // The record's own editor and the one for the new list item, and no third.
    EXPECT_EQ(editors, 2);
    // Has to hold before the card is searched, since every string contains the empty string.
    ASSERT_FALSE(pickedKind.isEmpty());
    // The card is loaded again after the save, so the test waits for the new name before it reads
    // the page once for the other checks.
    ASSERT_TRUE(waitFor([&] {
        return b->olecontrol1->pageHtml().contains(QStringLiteral("Нова назва документа"));
    }));
    const QString card = b->olecontrol1->pageHtml();
    EXPECT_TRUE(card.contains(QStringLiteral("29 лютого 2024 р.")))
        << card.left(3000).toStdString();
    EXPECT_TRUE(card.contains(QStringLiteral("Зміна 99")));
    // The page holds HTML, so the expected text is escaped in the same way before the search.
    EXPECT_TRUE(card.contains(pickedKind.toHtmlEscaped())) << pickedKind.toStdString();
    shot(*b, QStringLiteral("browser-card-after-edit.png"));
}

TEST(BrowserEditing, NewDocumentFromTheCommandIsSavedWithItsKeys) {
    editdb::EditorRig r = sampleRig();
    browsing::browser* b = r.rig->open();
    ASSERT_TRUE(b);
    r.editing->onEditor = [&](edithtml& e) {
        QTimer::singleShot(0, &e, [w = &e] {
            if (!waitFor([&] { return w->isReady(); }, 20000)) return w->reject();
            if (!press(*w, "docs_caption")) return w->reject();
            w->Edit1->setPlainText(QStringLiteral("ДСТУ 0000:2026"));
            w->okButton->click();
        });
    };
    auto* base = dynamic_cast<browsing::ConfigurationBase*>(b->oConfig());
    ASSERT_TRUE(base);
    auto docs = base->configuration().edb().openTable(QStringLiteral("docs"));
    ASSERT_TRUE(docs);
    // Records are numbered from 1, so the appended document will be record before + 1.
    const uint32_t before = (*docs)->recordCount();
    ASSERT_TRUE(b->callMethod(QStringLiteral("recnew")));
    // This handle was opened before the save. It is refreshed so that it sees the appended row.
    ASSERT_TRUE((*docs)->refresh());
    ASSERT_EQ((*docs)->recordCount(), before + 1);
    auto iff = (*docs)->value(before + 1, QStringLiteral("iff"));
    auto id = (*docs)->value(before + 1, QStringLiteral("id"));
    auto caption = (*docs)->value(before + 1, QStringLiteral("caption"));
    ASSERT_TRUE(iff && id && caption);
    EXPECT_TRUE(iff->asText().startsWith(u'_'));
    // For a document made by this command the id repeats the iff. Both are trimmed of the column's
    // padding.
    EXPECT_EQ(id->asText().trimmed(), iff->asText().trimmed());
    // The caption is stored enciphered, so it must be deciphered before it is compared with the
    // typed text.
    EXPECT_EQ(base->configuration().decrypt(caption->asText()), QStringLiteral("ДСТУ 0000:2026"));
}

}  // namespace

// The record editor over a document whose text fields are full of script: the record view
// and each row's editor show the values without running any of it.
TEST(BrowserEditing, ADocumentFullOfScriptRunsNoneInTheEditor) {
    samplerig::Options o;
    o.docs = 60;
    o.encipher = false;
    // The outcome is kept here and asserted after the rig is built, because an assertion inside
    // the callback could not stop the test.
    testing::AssertionResult spoiled = testing::AssertionSuccess();
    editdb::EditorRig r(
        o, [&](const QString& folder) { spoiled = hostiledocs::spoilDocuments(folder); });
    ASSERT_TRUE(spoiled);
    browsing::browser* b = r.rig->open();
    ASSERT_TRUE(b);
    b->tree->setCurrentItem(b->tree->topLevelItem(0));
    b->showAllLevels();
    ASSERT_GT(b->groupGrid->model()->totalRows(), 1);
    b->groupGrid->setCurrentRow(1);
    b->groupGrid->setCurrentRow(0);
    QStringList seen;
    int rows = 0;
    r.editing->onEditor = [&](edithtml& e) {
        QTimer::singleShot(0, &e, [&, w = &e] {
            if (!waitFor([&] { return w->isReady(); }, 20000)) return w->reject();
            rows = w->rowCount();
            // Each row is opened in turn, so that every field editor gets the chance to show its
            // value. A row that does not become current in time ends the walk.
            for (int row = 0; row < rows; ++row) {
                w->pressRow(row);
                if (!waitFor([&] { return w->currentRow() == row; })) break;
                // Only rows whose cell shows the designation text count as showing a spoiled
                // value.
                if (w->cellHtml(row).contains(QStringLiteral("ДСТУ")))
                    seen << hostiledocs::traces(w->browserCntr);
            }
            seen << hostiledocs::traces(w->browserCntr) << hostiledocs::traces(w->List1);
            // Closed without saving; the test is about display only.
            w->reject();
        });
    };
    r.rig->messages.queueAnswer(platform::answer::Yes);  // "Редагувати ..."
    ASSERT_TRUE(b->callMethod(QStringLiteral("recedit")));
    ASSERT_GT(rows, 2);
    // The two traces taken after the loop are there for any document. Only a count above 2 shows
    // that a row with a spoiled value was opened.
    ASSERT_GT(seen.size(), 2) << "no row shows a spoiled value";
    for (const QString& t : seen) EXPECT_EQ(t, QStringLiteral("undefined|false|0"));
}
