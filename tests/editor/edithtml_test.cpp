// The HTML record editor driven through its real widgets and pages: rows pressed in the
// record view, the text, date, list and reference editors, nested item editors, the marks
// on closing, and what a save of the result writes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include "browser/docwin.h"
#include "catalogue/datetime.h"
#include "editdb.h"
#include "editor/classfld.h"
#include "editor/edithtml.h"
#include "editor/pickers.h"
#include "platform/gui/htmlview.h"
#include "testout.h"
#include "waitfor.h"

using editor::classFld;
using editor::edithtml;
using testgui::waitFor;

namespace {

// Where the tests leave their pictures of the editor.
QString shotFolder() { return QStringLiteral("editor-shots/"); }

// Gives each test a freshly written database, an open configuration and the services an editor
// needs. A test builds a tree with documentTree() or newDocumentTree(), sets its hooks in
// services_, and only then calls open(), which returns once the page can be driven.
class EditorTest : public testing::Test {
  protected:
    void SetUp() override {
        editdb::make(db_);
        ASSERT_TRUE(db_.write()) << testdb::TestDb::error.toStdString();
        // The page template and its style sheet are copied into the program folder before the
        // configuration is opened and before an editor is made with that folder as its
        // programFolder.
        QDir().mkpath(db_.program + "htm");
        for (const char* f : {"Docs.htm", "default.css"})
            QFile::copy(QStringLiteral(VESSAR_SOURCE_DIR "/htm/") + f, db_.program + "htm/" + f);
        auto c = db_.open();
        ASSERT_TRUE(c) << c.message().toStdString();
        config_ = std::move(*c);
        services_.programFolder = db_.program;
        services_.messages = &db_.messages;
        // The lambda reads services_ when it is called, so the picker gets hooks such as onNested
        // even when a test sets them after SetUp.
        services_.pickReference = [this](classFld& m, QWidget* parent) {
            return editor::pickReference(m, services_, parent);
        };
    }
    void TearDown() override {
        // Closes windows that a test left visible, so that they don't carry over into the next
        // test.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) w->close();
    }
    std::unique_ptr<edithtml> open(classFld& root) {
        auto w = std::make_unique<edithtml>(root, services_);
        w->show();
        // Two waits, because a ready editor may not have all its table rows in the page yet. Both
        // are EXPECTs: on a timeout the editor is still returned and the test goes on, already
        // marked as failed.
        EXPECT_TRUE(waitFor([&] { return w->isReady(); }, 20000));
        EXPECT_TRUE(waitFor([&] { return rowsShown(*w) == w->rowCount(); }));
        return w;
    }
    static int rowsShown(edithtml& w) {
        // -1 stands for a page without the List table or a script that gave no answer, which keeps
        // both apart from a table with zero rows.
        auto n = w.browserCntr->runScriptSync(QStringLiteral(
            "(function(){var t=document.getElementById('List');return t?t.rows.length:-1;})()"));
        return n ? n->toInt() : -1;
    }
    static QString cell(edithtml& w, int row) {
        // Reads the second cell of the row, the one with the value. The row must exist, since the
        // script doesn't check for it.
        auto html = w.browserCntr->runScriptSync(
            QStringLiteral("document.getElementById('List').rows[%1].cells[1].innerHTML").arg(row));
        return html ? html->toString() : QString();
    }
    static bool press(edithtml& w, int row) {
        // The row becomes current some time after pressRow(), so anything that looks at the editor
        // panel has to wait for currentRow() first.
        w.pressRow(row);
        return waitFor([&] { return w.currentRow() == row; });
    }
    static int row(classFld& root, const char* name) {
        // The position of a member in the first record is also its row in the view. Names carry
        // the table as a prefix, such as docs_pages, and case matters. Callers use the result as
        // an index into members, so the name has to be one from the edit list.
        const auto& ms = root.items.front()->members;
        for (size_t i = 0; i < ms.size(); ++i)
            if (ms[i]->Name == QLatin1String(name)) return int(i);
        return -1;
    }
    // The web views paint a moment after their content changed.
    void shot(QWidget& w, const char* name) {
        testgui::pause(400);
        testout::save(w.grab(), shotFolder() + QString::fromLatin1(name) + ".png");
    }

    // Declared first and so destroyed last: services_ keeps a pointer to its messages, and config_
    // was opened from it.
    testdb::TestDb db_;
    std::unique_ptr<model::Configuration> config_;
    editor::EditorServices services_;
};

TEST_F(EditorTest, TrimmingForTheTextEditor) {
    // Leading &nbsp; entities go, in either letter case, and so do plain spaces in front of them.
    // A plain space after the entity stays, as in the third case, and so does an entity at the end
    // of the text.
    const std::pair<const char*, const char*> cases[] = {{"&nbsp;&nbsp;x", "x"},
                                                         {"&NBSP;x", "x"},
                                                         {"&nbsp; x", " x"},
                                                         {"x&nbsp;", "x&nbsp;"},
                                                         {"  &nbsp;", ""}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(edithtml::trimmedForEditor(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST_F(EditorTest, NewRecordShowsEveryMemberAndTypesIntoText) {
    auto made = editor::newDocumentTree(*config_);
    ASSERT_TRUE(made);
    classFld& root = **made;
    auto w = open(root);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Документи"));
    // Nine rows for the nine names in the EditFieldList of docs.
    EXPECT_EQ(rowsShown(*w), 9);
    // innerHTML writes a no-break space as the entity, so this is a cell holding that one
    // character, not the literal text.
    EXPECT_EQ(cell(*w, 0), QStringLiteral("&nbsp;"));
    // Page numbers as these tests meet them: 2 before a row is pressed, 1 for text, 4 for a date,
    // 5 for the child list and 6 for a reference. ToolBar1 goes with the text page and ToolBar5
    // with the list page.
    EXPECT_EQ(w->activePage(), 2);
    EXPECT_FALSE(w->ToolBar1->isVisible());
    EXPECT_FALSE(w->ToolBar5->isVisible());
    EXPECT_FALSE(w->prevButton->isEnabled());

    ASSERT_TRUE(press(*w, 0));
    EXPECT_EQ(w->activePage(), 1);
    EXPECT_TRUE(w->ToolBar1->isVisible());
    EXPECT_FALSE(w->prevButton->isEnabled());
    EXPECT_TRUE(w->nextButton->isEnabled());
    EXPECT_EQ(w->caption->text(), QStringLiteral("Позначення"));
    EXPECT_TRUE(w->Edit1->toPlainText().isEmpty());
    w->Edit1->setFocus();
    for (QChar c : QStringLiteral("abc")) {
        // The key code is 0 because QTextEdit inserts the text carried by the event. Sending
        // events to the widget directly doesn't depend on the window being active.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w->Edit1, &press);
    }
    // Bold on a word changes the cell, not the value.
    w->Edit1->selectAll();
    w->format(6);
    ASSERT_TRUE(press(*w, 8));  // the last row
    EXPECT_FALSE(w->nextButton->isEnabled());
    // Read after another row was pressed, so the typed text has had to reach the member. The value
    // is the plain text, while the cell below holds the formatted HTML, in which QTextEdit writes
    // bold as a font-weight style.
    EXPECT_EQ(root.items[0]->members[0]->FldValue.asText(), QStringLiteral("abc"));
    EXPECT_TRUE(cell(*w, 0).contains(QStringLiteral("font-weight"))) << cell(*w, 0).toStdString();
    w->okButton->click();
    EXPECT_EQ(w->result(), QDialog::Accepted);
    // One edited field marks the whole path from the root through the record to the member.
    EXPECT_TRUE(root.Modified);
    EXPECT_TRUE(root.items[0]->Modified);
    EXPECT_TRUE(root.items[0]->members[0]->Modified);
}

TEST_F(EditorTest, VisitingEveryRowChangesNothing) {
    // Taken before the tree is loaded, so the comparison at the end covers loading, visiting and
    // saving together.
    const auto before = editdb::digests(db_.folder);
    auto made = editor::documentTree(*config_, "I1");
    ASSERT_TRUE(made);
    classFld& root = **made;
    auto w = open(root);
    EXPECT_EQ(root.items[0]->member("docs_annot")->valueText(),
              QStringLiteral("Про звіти\r\n  і звітність"));
    for (int r = 0; r < w->rowCount(); ++r) ASSERT_TRUE(press(*w, r)) << r;
    // The memo is stored with CRLF, but QTextEdit returns plain text with LF alone. Comparing the
    // two directly would make an untouched memo look edited, so the editor has to allow for this
    // when the row is left.
    ASSERT_TRUE(press(*w, row(root, "docs_annot")));
    EXPECT_EQ(w->Edit1->toPlainText(), QStringLiteral("Про звіти\n  і звітність"));
    ASSERT_TRUE(press(*w, 0));
    w->okButton->click();
    EXPECT_FALSE(root.Modified);
    for (const auto& m : root.items[0]->members) EXPECT_FALSE(m->Modified) << m->Name.toStdString();
    // Marked by hand while its members stay unmarked: the save runs on a root flagged as changed
    // with no changed field, and must still leave the files byte for byte the same.
    root.Modified = true;
    ASSERT_TRUE(root.SaveRecord(&db_.messages));
    // The editor and then the configuration are destroyed before the digests are taken, so
    // whatever closing them does to the files is compared too.
    w.reset();
    config_.reset();
    EXPECT_TRUE(editdb::digests(db_.folder) == before);
}

TEST_F(EditorTest, SaveAsNewWithoutChangesMarksOnlyNew) {
    auto made = editor::documentTree(*config_, "I1");
    ASSERT_TRUE(made);
    auto w = open(**made);
    ASSERT_TRUE(press(*w, 1));
    ASSERT_TRUE(press(*w, 2));  // a text loaded and left as it was
    w->saveNewButton->click();
    // Saving as new is recorded in isNew alone. Modified stays false because no value changed, so
    // code that decides whether to save has to look at both flags.
    EXPECT_TRUE((*made)->isNew);
    EXPECT_FALSE((*made)->Modified);
    auto again = editor::documentTree(*config_, "I1");
    auto w2 = open(**again);
    ASSERT_TRUE(press(*w2, 1));
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent to the dialog itself and not to the text editor, so this checks the dialog's own answer
    // to Escape.
    QApplication::sendEvent(w2.get(), &esc);
    EXPECT_EQ(w2->result(), QDialog::Rejected);
    EXPECT_FALSE((*again)->Modified);
}

TEST_F(EditorTest, EveryEditorOnADocumentAndTheSaveReadBack) {
    auto made = editor::documentTree(*config_, "I1");
    ASSERT_TRUE(made);
    classFld& root = **made;
    int nested = 0;
    services_.onNested = [&](edithtml& n) {
        ++nested;
        // The zero timer lets the hook return first and drives the nested editor from an event
        // loop. nested is copied at this moment, 1 for the edited item and 2 for the added one,
        // and that number selects the text. Each failed wait rejects the editor, so a stuck page
        // can't leave it open.
        QTimer::singleShot(0, &n, [&n, nested] {
            if (!waitFor([&] { return n.isReady(); }, 20000)) return n.reject();
            n.pressRow(0);
            if (!waitFor([&] { return n.currentRow() == 0; })) return n.reject();
            n.Edit1->setPlainText(nested == 1 ? QStringLiteral("Зміна №2 (виправлена)")
                                              : QStringLiteral("Зміна №4"));
            n.okButton->click();
        });
    };
    auto w = open(root);
    shot(*w, "record");

    // Text: the stored value opens in the editor, a new one replaces it.
    ASSERT_TRUE(press(*w, row(root, "docs_nameua")));
    // The tags in the stored text appear as typed characters: a plain value is not read as HTML.
    EXPECT_EQ(w->Edit1->toPlainText(), QStringLiteral("Документація <b>звіти</b>"));
    w->Edit1->setPlainText(QStringLiteral("Документація. Звіти про науково-дослідну роботу"));
    shot(*w, "text");

    // Date: the picker shows the stored date and takes another.
    ASSERT_TRUE(press(*w, row(root, "docs_datepub")));
    EXPECT_EQ(w->activePage(), 4);
    EXPECT_FALSE(w->ToolBar1->isVisible());
    EXPECT_FALSE(w->ToolBar5->isVisible());
    EXPECT_EQ(w->datePicker->value().toDate(), QDate(2015, 3, 5));
    w->datePicker->setValue(QDate(2016, 4, 30));
    shot(*w, "date");

    // A number typed as text.
    ASSERT_TRUE(press(*w, row(root, "docs_pages")));
    EXPECT_EQ(w->Edit1->toPlainText(), QStringLiteral("12"));
    w->Edit1->setPlainText(QStringLiteral("14"));

    // The child list: the second item edited in a nested editor, the first removed, one added.
    ASSERT_TRUE(press(*w, row(root, "docs_az")));
    EXPECT_EQ(w->activePage(), 5);
    EXPECT_TRUE(w->ToolBar5->isVisible());
    EXPECT_FALSE(w->ToolBar1->isVisible());
    // The list is a page of its own that fills after the row becomes current. Its items carry a
    // ListIndex attribute, and I1 owns three rows of docs_az.
    ASSERT_TRUE(waitFor([&] {
        auto n = w->List1->runScriptSync(
            QStringLiteral("document.querySelectorAll('#List [ListIndex]').length"));
        return n && n->toInt() == 3;
    }));
    // List items are numbered from 1 and az.items from 0, so item 2 is az.items[1], checked below.
    w->pressListItem(2);
    ASSERT_TRUE(waitFor([&] { return w->currentListItem() == 2; }));
    shot(*w, "list");
    // Returns only after the nested editor has closed, which is why the changed item can be
    // checked on the next lines without a wait.
    w->editItem();
    classFld& az = *root.items[0]->members[size_t(row(root, "docs_az"))];
    ASSERT_EQ(az.items.size(), 3u);
    EXPECT_EQ(az.items[1]->member("docs_az_az")->FldValue.asText(),
              QStringLiteral("Зміна №2 (виправлена)"));
    EXPECT_TRUE(az.Modified);
    w->newItem();
    ASSERT_EQ(az.items.size(), 4u);
    EXPECT_TRUE(az.items[3]->isNew);
    // The new item has to be in the page before another is pressed, as the list is brought up to
    // date after newItem() returns.
    ASSERT_TRUE(waitFor([&] {
        auto n = w->List1->runScriptSync(
            QStringLiteral("document.querySelectorAll('#List [ListIndex]').length"));
        return n && n->toInt() == 4;
    }));
    w->pressListItem(1);
    ASSERT_TRUE(waitFor([&] { return w->currentListItem() == 1; }));
    w->deleteItem();
    EXPECT_EQ(az.items.size(), 3u);
    // One editor for editItem() and one for newItem(); deleting an item opens none.
    EXPECT_EQ(nested, 2);

    // The reference through its picker: typed start, "Вибрати".
    ASSERT_TRUE(press(*w, row(root, "docs_vid")));
    EXPECT_EQ(w->activePage(), 6);
    EXPECT_FALSE(w->ToolBar1->isVisible());
    shot(*w, "reference");
    // Set up before the click, because refButton->click() doesn't return until the modal picker
    // closes. The typed start "техн" finds "Технічні умови" although the case differs, and its key
    // is TU.
    QTimer::singleShot(0, [this] {
        auto* picker = qobject_cast<editor::getrefval*>(QApplication::activeModalWidget());
        if (!picker) return;
        picker->show();
        testout::save(picker->grab(), shotFolder() + "picker.png");
        picker->Text1->setText(QStringLiteral("техн"));
        picker->Command1->click();
    });
    w->refButton->click();
    classFld& vid = *root.items[0]->members[size_t(row(root, "docs_vid"))];
    EXPECT_EQ(vid.FldKeyFieldValue, QStringLiteral("TU"));
    EXPECT_TRUE(cell(*w, row(root, "docs_vid")).contains(QStringLiteral("Технічні умови")));

    w->okButton->click();
    ASSERT_TRUE(root.Modified);
    ASSERT_TRUE(root.SaveRecord(&db_.messages));
    config_.reset();
    QMap<QString, QString> doc;
    for (const auto& r : editdb::rows(db_.folder + "docs.dbf"))
        if (r.value("iff") == QLatin1String("I1")) doc = r;
    EXPECT_EQ(doc.value("nameua"),
              QStringLiteral("Документація. Звіти про науково-дослідну роботу"));
    EXPECT_EQ(doc.value("datepub"), QStringLiteral("2016-04-30"));
    EXPECT_EQ(doc.value("pages"), QStringLiteral("14"));
    EXPECT_EQ(doc.value("vid"), QStringLiteral("TU"));
    // The Python reader doesn't decipher, so the column is compared in its scrambled form.
    EXPECT_EQ(doc.value("caption"),
              model::Cription::move_cr(QStringLiteral("ДСТУ 3008:2015")));  // untouched
    QStringList changes;
    for (const auto& r : editdb::rows(db_.folder + "docs_az.dbf"))
        if (r.value("iff") == QLatin1String("I1")) changes << r.value("az");
    // In table order: the removed first amendment is gone, the edited one has kept its place, and
    // the added one comes last.
    EXPECT_EQ(changes, QStringList({"Зміна №2 (виправлена)", "Зміна №3", "Зміна №4"}));
}

TEST_F(EditorTest, NestedCancelLeavesTheListAndBadNumbersAreRefusedOnSave) {
    auto made = editor::documentTree(*config_, "I2");
    ASSERT_TRUE(made);
    classFld& root = **made;
    services_.onNested = [](edithtml& n) {
        // Cancels without waiting for the page to be ready. The list must keep its single item and
        // stay unmarked.
        QTimer::singleShot(0, &n, [&n] { n.cancelButton->click(); });
    };
    auto w = open(root);
    ASSERT_TRUE(press(*w, row(root, "docs_az")));
    w->newItem();
    classFld& az = *root.items[0]->members[size_t(row(root, "docs_az"))];
    EXPECT_EQ(az.items.size(), 1u);
    EXPECT_FALSE(az.Modified);
    ASSERT_TRUE(press(*w, row(root, "docs_price")));
    // The editor takes this text and closes on OK; the number is checked in SaveRecord(), which
    // returns false and names the field by its caption.
    w->Edit1->setPlainText(QStringLiteral("дорого"));
    w->okButton->click();
    // Taken after OK and just before the save, so a refused save must not have written even part
    // of the record.
    const auto before = editdb::digests(db_.folder);
    EXPECT_FALSE(root.SaveRecord(&db_.messages));
    EXPECT_TRUE(db_.messages.last().text.contains(QStringLiteral("Ціна")));
    config_.reset();
    EXPECT_TRUE(editdb::digests(db_.folder) == before);
}

TEST_F(EditorTest, PanelCommandsMoveFormatCollapseAndShowCards) {
    auto made = editor::documentTree(*config_, "I1");
    ASSERT_TRUE(made);
    classFld& root = **made;
    std::optional<QColor> colour;  // the colour dialog cancelled
    // colour is captured by reference, so the hook gives its current content: nothing during
    // format(1), and red by the time format(2) runs.
    services_.chooseColor = [&](QWidget*) { return colour; };
    auto w = open(root);
    ASSERT_TRUE(press(*w, 0));
    w->nextButton->click();
    ASSERT_TRUE(waitFor([&] { return w->currentRow() == 1; }));
    w->prevButton->click();
    ASSERT_TRUE(waitFor([&] { return w->currentRow() == 0; }));
    EXPECT_FALSE(w->prevButton->isEnabled());

    w->Edit1->selectAll();
    const QString before = w->Edit1->toHtml();
    w->format(1);
    EXPECT_EQ(w->Edit1->toHtml(), before);
    colour = QColor(Qt::red);
    w->format(2);
    EXPECT_NE(w->Edit1->toHtml(), before);
    EXPECT_EQ(root.items[0]->members[0]->FldValue.asText(), QStringLiteral("ДСТУ 3008:2015"));

    w->collapseButton->click();
    EXPECT_TRUE(w->isCollapsed());
    EXPECT_FALSE(w->browserCntr->isVisible());
    w->collapseButton->click();
    EXPECT_FALSE(w->isCollapsed());
    EXPECT_TRUE(w->browserCntr->isVisible());
    EXPECT_EQ(w->FldEditor->height(), 133);

    // A double-click on a list item shows it in a card window owned by the editor.
    ASSERT_TRUE(press(*w, row(root, "docs_az")));
    ASSERT_TRUE(waitFor([&] {
        auto n = w->List1->runScriptSync(
            QStringLiteral("document.querySelectorAll('#List [ListIndex]').length"));
        return n && n->toInt() == 3;
    }));
    w->pressListItem(3);
    ASSERT_TRUE(waitFor([&] { return w->currentListItem() == 3; }));
    w->listitemdblclick();
    browsing::docwin* card = nullptr;
    // findChild() looks only among the descendants of the editor, so finding the window also
    // proves that the editor owns it. It is polled because the card may appear after the call
    // returns.
    ASSERT_TRUE(waitFor([&] {
        card = w->findChild<browsing::docwin*>();
        return card != nullptr;
    }));
    EXPECT_TRUE(card->cHtml.contains(QStringLiteral("Зміна №3"))) << card->cHtml.toStdString();
    w->reject();
    // The colour applied earlier was in the cell only, and rejecting the editor leaves the tree
    // unmarked.
    EXPECT_FALSE(root.Modified);
}

TEST_F(EditorTest, GroupPickerFillsThePathOfItsKey) {
    // A filler over a fixed classification, counting its fills.
    QHash<QString, QStringList> children{
        {"0_", {"01_", "02_"}}, {"01_", {"01.02_"}}, {"01.02_", {"01.02.03_"}}};
    int fills = 0;
    auto filler = [&](const QString& key, QTreeWidget* tree) {
        // The picker is reached through the tree because one filler serves both pickers in this
        // test and is created before either of them.
        editor::groupwin* g = qobject_cast<editor::groupwin*>(tree->window());
        QTreeWidgetItem* n = g ? g->node(key) : nullptr;
        if (!n || n->childCount() > 0) return;
        ++fills;
        for (const QString& c : children.value(key)) {
            auto* child = new QTreeWidgetItem(n, {c.chopped(1) + QStringLiteral(". Група")});
            child->setData(0, editor::kGroupKeyRole, c);
        }
    };
    editor::groupwin w(filler, QStringLiteral("01.02.03_"), db_.program);
    editdb::QuietLauncher quiet;
    w.setLauncher(&quiet);
    ASSERT_TRUE(w.oTree->currentItem());
    EXPECT_EQ(w.oTree->currentItem()->data(0, editor::kGroupKeyRole).toString(),
              QStringLiteral("01.02.03_"));
    // Opening on 01.02.03_ fills 0_, 01_, 01.02_ and the key itself, four in all. The last adds no
    // children but is still counted; the side branch 02_ is not filled.
    EXPECT_EQ(fills, 4);
    QTreeWidgetItem* twice = w.node("01_");
    w.nodeClick(twice);
    w.nodeClick(twice);
    EXPECT_EQ(fills, 4);  // filled once
    EXPECT_EQ(w.Label1->text(), QStringLiteral("01. Група"));
    w.Command1->click();
    // The result is the key of the node clicked last, not the key the picker was opened with.
    EXPECT_EQ(w.result, std::optional<QString>(QStringLiteral("01_")));

    editor::groupwin top(filler, QStringLiteral("0_"), db_.program);
    EXPECT_EQ(top.oTree->currentItem()->data(0, editor::kGroupKeyRole).toString(),
              QStringLiteral("0_"));
    top.Command2->click();
    EXPECT_FALSE(top.result);
}

TEST_F(EditorTest, ReferencePickerSearchesAndRefusesUnknownText) {
    auto made = editor::documentTree(*config_, "I3");  // no kind set
    ASSERT_TRUE(made);
    classFld& vid = *(*made)->items[0]->member("docs_vid");
    // "Додати": one row of the book in the record editor.
    QString shownRow;
    services_.onNested = [&](edithtml& n) {
        const auto& ms = n.oRecord().items.front()->members;
        for (const auto& m : ms) shownRow += m->Name + u'=' + m->valueText() + u';';
        QTimer::singleShot(0, &n, [&n] { n.reject(); });
    };
    // The picker is driven directly, without running it as a modal dialog. Its two columns come
    // from RefFields =name,id.
    editor::getrefval p(vid, services_);
    EXPECT_EQ(p.g1->columnCount(), 2);
    EXPECT_EQ(p.g1->currentRow(), 0);  // the book's first row
    // The search ignores case for Cyrillic letters too: "мІЖ" matches the start of "Міждержавний
    // стандарт", the second row.
    p.Text1->setText(QStringLiteral("мІЖ"));
    EXPECT_EQ(p.g1->currentRow(), 1);
    p.Command3->click();
    // The order id, name comes from the EditFieldList of the vid book, not from the one in the
    // docs field. The hook appends to shownRow, so an exact match also means that one editor was
    // opened.
    EXPECT_EQ(shownRow, QStringLiteral("vid_id=GS;vid_name=Міждержавний стандарт;"));
    p.Text1->setText(QStringLiteral("Ніщо"));
    p.Command1->click();
    EXPECT_EQ(db_.messages.last().text,
              QStringLiteral("Значення \"Ніщо\" в довіднику не знайдено."));
    // Refused text must leave the field as it was, not fall back to the row found earlier.
    EXPECT_FALSE(vid.Modified);
    p.Text1->clear();
    p.Command1->click();  // empty: the first row
    // The shown string joins the RefFields values with ". ", here the name and then the id, while
    // KeyVal holds the id alone.
    EXPECT_EQ(p.StringVal, QStringLiteral("Стандарт. ST"));
    EXPECT_EQ(p.KeyVal, QStringLiteral("ST"));
    EXPECT_EQ(vid.FldKeyFieldValue, QStringLiteral("ST"));
}

}  // namespace
