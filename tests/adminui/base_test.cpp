/*
 * Checks the parts the administration windows are built from: record search and go-to, the
 * navigation panel, remembered layouts and the highlighting of input boxes. The search and panel
 * tests share a fixture with a five-row table in a temporary folder, and its current record is the
 * state that passes from step to step. A step therefore often starts where the one before left the
 * pointer, and moving one changes the next. The layout and control tests work on widgets without
 * that table.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include "adminui/base.h"
#include "platform/gui/controls.h"
#include "uidrive.h"
#include "xbase/table.h"
#include "xbase/workarea.h"

using namespace adminui;
using xbase::Value;

namespace {

// Members are destroyed in reverse order, so the work area closes its file before the temporary
// folder is removed. Keep dir above area.
struct Rows {
    QTemporaryDir dir;
    std::unique_ptr<xbase::WorkArea> area;
    Rows() {
        xbase::TableSpec s;
        s.fields = {{QStringLiteral("name"), xbase::FieldType::Character, 20},
                    {QStringLiteral("n"), xbase::FieldType::Numeric, 5},
                    {QStringLiteral("d"), xbase::FieldType::Date, 8}};
        auto t = xbase::Table::create(dir.filePath(QStringLiteral("t.dbf")), s);
        const char* names[] = {"Київ", "Львів", "Одеса", "Київщина", "Харків"};
        // Gives records 1 to 5 the numbers 3, 7, 3, 7, 3 and the dates 1 to 5 March 2026. Records
        // 1 and 4 both begin with "Київ", which gives a search by beginning a second hit.
        for (int i = 0; i < 5; ++i)
            (void)(*t)->append({{QStringLiteral("name"), Value::text(QString::fromUtf8(names[i]))},
                                {QStringLiteral("n"), Value::number(i % 2 ? 7 : 3)},
                                {QStringLiteral("d"), Value::date(QDate(2026, 3, 1 + i))}});
        // The work area takes over the table, so t must not be used after this.
        area = std::make_unique<xbase::WorkArea>(std::move(*t));
        area->goTop();
    }
};

}  // namespace

TEST(BaseClasses, SearchAndGoToRecord) {
    Rows r;
    xbase::WorkArea& a = *r.area;
    // Nothing to search for: the pointer stays.
    a.goTo(2);
    // Blank text, the number "0" and an empty date all count as not filled in.
    EXPECT_FALSE(poshuk(a, {{QStringLiteral("name"), QStringLiteral("  ")},
                            {QStringLiteral("n"), QStringLiteral("0")},
                            {QStringLiteral("d"), QString()}}));
    EXPECT_EQ(a.currentRecno(), 2u);
    // From the current record on, itself included.
    a.goTo(1);
    EXPECT_TRUE(poshuk(a, {{QStringLiteral("name"), QStringLiteral("Київ")}}));
    EXPECT_EQ(a.currentRecno(), 1u);
    a.goTo(2);
    // From record 2 the next hit is "Київщина" in record 4, since text is matched by its
    // beginning.
    EXPECT_TRUE(poshuk(a, {{QStringLiteral("name"), QStringLiteral("Київ")}}));
    EXPECT_EQ(a.currentRecno(), 4u);
    // Conditions joined: number and date.
    a.goTop();
    // The number 7 fits records 2 and 4, the date only record 4: both conditions have to hold.
    // Dates are typed day first.
    EXPECT_TRUE(poshuk(a, {{QStringLiteral("n"), QStringLiteral("7")},
                           {QStringLiteral("d"), QStringLiteral("04.03.2026")}}));
    EXPECT_EQ(a.currentRecno(), 4u);
    a.goTo(5);
    // The search does not wrap round to the top, and a miss leaves the pointer where it was.
    EXPECT_FALSE(poshuk(a, {{QStringLiteral("name"), QStringLiteral("Київ")}}));
    EXPECT_EQ(a.currentRecno(), 5u);
    // The search dialog keeps its values for the next opening.
    QStringList posh{QStringLiteral("Льв")};
    {
        // The dialog writes back into the caller's list: one value for two captions goes in, and
        // two values come out after the search button.
        vcformposhuk d(posh, {QStringLiteral("Назва"), QStringLiteral("Номер")});
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Пошук"));
        EXPECT_EQ(d.box(0)->text(), QStringLiteral("Льв"));
        d.box(1)->setText(QStringLiteral("7"));
        d.findChild<QPushButton*>(QStringLiteral("cmdSearch"))->click();
    }
    EXPECT_EQ(posh, (QStringList{QStringLiteral("Льв"), QStringLiteral("7")}));
    // Go to record 1 reaches the first of the current order; 3 the third.
    vcprchid go(a);
    EXPECT_EQ(go.windowTitle(), QStringLiteral("Перейти на..."));
    a.goTo(5);
    go.box()->setText(QStringLiteral("1"));
    go.go();
    EXPECT_EQ(a.currentRecno(), 1u);
    go.box()->setText(QStringLiteral("3"));
    go.go();
    EXPECT_EQ(a.currentRecno(), 3u);
}

TEST(BaseClasses, PanelStatesAndNavigation) {
    Rows r;
    vcdovpaninstrument p;
    p.show();
    EXPECT_TRUE(p.button(QStringLiteral("cmdEdit"))->isVisible());
    EXPECT_FALSE(p.button(QStringLiteral("cmdSave"))->isVisible());
    // Switches the panel to its editing state: Edit gives way to Save and moving on is blocked.
    // buttonon below switches it back.
    p.buttonof();
    EXPECT_FALSE(p.button(QStringLiteral("cmdEdit"))->isVisible());
    EXPECT_TRUE(p.button(QStringLiteral("cmdSave"))->isVisible());
    EXPECT_FALSE(p.button(QStringLiteral("cmdNext"))->isEnabled());
    EXPECT_TRUE(p.button(QStringLiteral("Vccombutton5"))->isEnabled());
    EXPECT_TRUE(p.button(QStringLiteral("cmdDel"))->isEnabled());
    p.buttonon();
    p.moveTop(*r.area);
    EXPECT_TRUE(p.topfile);
    EXPECT_FALSE(p.button(QStringLiteral("cmdPref"))->isEnabled());
    p.moveNext(*r.area);
    EXPECT_EQ(r.area->currentRecno(), 2u);
    EXPECT_FALSE(p.topfile);
    p.moveEnd(*r.area);
    EXPECT_TRUE(p.EndFile);
    EXPECT_FALSE(p.button(QStringLiteral("cmdNext"))->isEnabled());
    // Already on the last record, so the pointer stays at 5 instead of running past the end.
    p.moveNext(*r.area);
    EXPECT_EQ(r.area->currentRecno(), 5u);
}

TEST(BaseClasses, LayoutIsRememberedAndTheFolderTest) {
    QTemporaryDir dir;
    platform::vcbasegrid plain;
    EXPECT_EQ(plain.model()->columnCount(), 1);
    EXPECT_EQ(plain.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Header1"));
    EXPECT_TRUE(plain.verticalHeader()->isHidden());

    QWidget w;
    QTableView grid(&w);
    platform::FunctionModel m(
        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, [] { return 2; },
        [](int, int, int) { return QVariant(); });
    grid.setModel(&m);
    // The negative position checks that the sign survives in the fixed-width text.
    w.setGeometry(-127, -27, 640, 480);
    grid.setColumnWidth(0, 80);
    grid.setColumnWidth(1, 0);
    grid.setColumnHidden(1, true);
    grid.setColumnWidth(2, 120);
    // Puts the third column in front, so the order on screen is c, a, b, with b hidden.
    grid.horizontalHeader()->moveSection(2, 0);
    const QString s = layoutString(w.geometry(), &grid);
    // Left, width, height and top in that order: -0127, 0640, 0480, -0027. A negative number takes
    // five characters, the others here four.
    EXPECT_EQ(s.left(18), QStringLiteral("-012706400480-0027"));
    // Ten characters for each column: its number and its place, both from 1, then T or F for shown
    // or hidden, then the width. C0301T0120 is the third column in first place, shown, 120 wide.
    EXPECT_EQ(s.mid(18), QStringLiteral("C0102T0080C0203F0000C0301T0120"));
    const QString table = dir.filePath(QStringLiteral("winkta2.ini"));
    ASSERT_TRUE(iniclose(table, QStringLiteral("FrmDov"), &w, &grid));
    QWidget w2;
    QTableView grid2(&w2);
    grid2.setModel(&m);
    EXPECT_FALSE(iniuser(table, QStringLiteral("other"), &w2, &grid2));  // never saved: as designed
    // Saved as "FrmDov" and found as "frmdov": the case of the name does not matter.
    ASSERT_TRUE(iniuser(table, QStringLiteral("frmdov"), &w2, &grid2));
    EXPECT_EQ(w2.geometry(), QRect(-127, -27, 640, 480));
    EXPECT_TRUE(grid2.isColumnHidden(1));
    EXPECT_EQ(grid2.columnWidth(2), 120);
    EXPECT_EQ(grid2.horizontalHeader()->visualIndex(2), 0);

    QDir(dir.path()).mkpath(QStringLiteral("a/Sub"));
    // The folder on disk is a/Sub, and the same path written with a small s is refused.
    EXPECT_TRUE(vcbaseform::temppath(dir.path() + QStringLiteral("/a/Sub/")));
    EXPECT_FALSE(vcbaseform::temppath(dir.path() + QStringLiteral("/a/sub/")));
}

TEST(Controls, FocusHighlightAndBlueCheckBox) {
    QWidget w;
    auto* a = new platform::vctextb(&w);
    auto* green = new platform::vctextb(&w);
    QPalette p = green->palette();
    p.setColor(QPalette::Base, Qt::green);
    green->setPalette(p);
    platform::focusHighlight(a, true);
    EXPECT_EQ(a->palette().color(QPalette::Base), QColor(255, 255, 210));
    EXPECT_TRUE(a->font().bold());
    EXPECT_EQ(a->font().pointSize(), 10);
    platform::focusHighlight(a, false);
    EXPECT_EQ(a->palette().color(QPalette::Base), QColor(255, 255, 255));
    EXPECT_FALSE(a->font().bold());
    platform::focusHighlight(green, true);
    // A box with a base colour of its own keeps it when highlighted.
    EXPECT_EQ(green->palette().color(QPalette::Base), QColor(Qt::green));
    platform::mycheckbox box(QStringLiteral("x"));
    box.click();
    EXPECT_TRUE(box.isBlue());
    box.click();
    EXPECT_FALSE(box.isBlue());
    box.setReadOnly(true);
    // Two clicks left the box unchecked, so a click that got through would show here as a check.
    box.click();
    EXPECT_FALSE(box.isChecked());
}
