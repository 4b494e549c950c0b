#include "search/fieldlistchooser.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTableWidget>
#include <QToolButton>

using namespace search;
using model::FieldDefinition;

namespace {

FieldDefinition field(const char* caption, const char* nameua, int type = 1,
                      const char* values = "", const char* table = "docs") {
    FieldDefinition f;
    f.caption = caption;
    f.nameua = nameua;
    f.tblname = table;
    f.fieldtype = type;
    f.values = values;
    return f;
}

model::FieldDefinitions defs() {
    FieldDefinition docs = field("docs", "Документи", -1, "GridFieldList =nd;", "docs");
    return model::FieldDefinitions(
        {docs, field("caption", "Позначення"), field("nd", "Номер"), field("nameua", "Назва"),
         field("ndoc", "Номер документа"), field("hidden", "Прихована", 1, "NotGrid =1;"),
         field("flag", "Прапорець", 7, "RefPicture =p;"), field("plain7", "Без довідника", 7),
         field("other", "Чуже", 1, "", "docs_az")});
}

QStringList names(const QList<FieldChoiceRow>& rows) {
    QStringList out;
    for (const auto& r : rows) out << r.rfname + ":" + r.rcount;
    return out;
}

TEST(FieldListChooser, OffersListItemsFirstThenTheRestAndDropsUnknownOnes) {
    // "nd" is part of "ndoc" and still offered; "gone" and the excluded "hidden" drop out.
    auto rows = chooserRows(defs(), " NDoc ,gone,hidden,nd", "docs", "GridFieldList");
    EXPECT_EQ(names(rows),
              QStringList({"ndoc:01", "nd:02", "caption:", "nameua:", "flag:", "plain7:"}));
    EXPECT_EQ(rows[0].rfnameua, "Номер документа");
    EXPECT_EQ(names(chooserRows(defs(), "nd,flag", "docs", "FavorFieldList")),
              QStringList({"flag:01"}));
}

TEST(FieldListChooser, TicksKeepTheirOrderWithoutGaps) {
    auto rows = chooserRows(defs(), "caption,nd,nameua,ndoc,flag", "docs", "FullFieldList");
    rows[1].rvalue = false;  // untick "02" of five
    chkfield(rows, 1);
    EXPECT_EQ(names(rows).mid(0, 5),
              QStringList({"caption:01", "nd:", "nameua:02", "ndoc:03", "flag:04"}));
    rows[5].rvalue = true;  // hidden is offered for this list
    chkfield(rows, 5);
    EXPECT_EQ(rows[5].rcount, "05");
    EXPECT_EQ(chooserResult(rows, "FullFieldList"), "caption,nameua,ndoc,flag,hidden");
    clearMarks(rows);
    EXPECT_EQ(chooserResult(rows, "FullFieldList"), "");
    // The grid list always holds caption and nameua, unticked ones first in table order.
    rows[4].rvalue = true;
    chkfield(rows, 4);
    EXPECT_EQ(rows[4].rcount, "01");
    EXPECT_EQ(chooserResult(rows, "GridFieldList"), "caption,nameua,flag");
}

TEST(FieldListChooser, WindowEnterGivesTheListEscLeavesWithout) {
    for (bool enter : {true, false}) {
        dov_tabfld w(chooserRows(defs(), "nd", "docs", "FullFieldList"), "docs", "FullFieldList",
                     nullptr, "/nonexistent");
        EXPECT_EQ(w.windowTitle(), "Список полів для FullFieldList таблиці docs");
        w.show();
        // Ticking "caption" in the grid numbers it after "nd".
        w.g1()->item(1, 1)->setCheckState(Qt::Checked);
        EXPECT_EQ(w.g1()->item(1, 0)->text(), "02");
        QKeyEvent key(QEvent::KeyPress, enter ? Qt::Key_Return : Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(w.g1(), &key);
        EXPECT_FALSE(w.isVisible());
        if (enter)
            EXPECT_EQ(w.result(), QString("nd,caption"));
        else
            EXPECT_FALSE(w.result());
    }
}

TEST(FieldListChooser, SortingKeepsPositionsAndClearAllEmptiesThem) {
    dov_tabfld w(chooserRows(defs(), "nameua,caption", "docs", "FullFieldList"), "docs",
                 "FullFieldList", nullptr, "/nonexistent");
    w.show();
    w.g1()->horizontalHeader()->sectionClicked(2);  // by name
    EXPECT_EQ(w.g1()->item(0, 2)->text(), "caption");
    EXPECT_EQ(w.g1()->item(0, 0)->text(), "02");
    w.hdrchk()->click();
    for (const auto& r : w.rows()) EXPECT_TRUE(r.rcount.isEmpty() && !r.rvalue);
    w.confirm();
    EXPECT_EQ(w.result(), QString(""));
}

// The chooser stands on the reference-book window's frame: its moving buttons and counter
// follow the chooser's rows, and the book's search, filter and export are hidden and inert.
TEST(FieldListChooser, FrameMovesThroughTheRowsAndHidesTheBookCommands) {
    dov_tabfld w(chooserRows(defs(), "nameua,caption", "docs", "FullFieldList"), "docs",
                 "FullFieldList", nullptr, "/nonexistent");
    w.show();
    QApplication::processEvents();
    const int n = w.g1()->rowCount();
    ASSERT_GT(n, 2);
    for (QWidget* hidden : std::initializer_list<QWidget*>{w.c_jump, w.c_jumpnext, w.c_locate,
                                                           w.c_out, w.c_excel, w.Combo1})
        EXPECT_FALSE(hidden->isVisible());
    EXPECT_EQ(w.h1->text(), QStringLiteral("Біжучий запис: 1 з %1").arg(n));
    EXPECT_FALSE(w.c_top->isEnabled());
    EXPECT_TRUE(w.c_next->isEnabled());
    w.c_next->click();
    EXPECT_EQ(w.g1()->currentRow(), 1);
    EXPECT_TRUE(w.c_back->isEnabled());
    auto press = [&](int key, Qt::KeyboardModifiers mods) {
        QKeyEvent e(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(w.g1(), &e);
    };
    press(Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(w.g1()->currentRow(), n - 1);
    EXPECT_EQ(w.h1->text(), QStringLiteral("Біжучий запис: %1 з %1").arg(n));
    EXPECT_FALSE(w.c_end->isEnabled());
    // F2 and F7 have nothing to do here; the rows stay as they are.
    press(Qt::Key_F2, Qt::NoModifier);
    press(Qt::Key_F7, Qt::NoModifier);
    EXPECT_EQ(w.g1()->rowCount(), n);
    EXPECT_EQ(w.g1()->columnCount(), 4);
    press(Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(w.g1()->currentRow(), 0);
    w.c_exit->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.result());
}

}  // namespace
