// The picker and the dialog "Умова пошуку" driven as a user drives them: clicks on tree
// nodes and buttons, typing in the search box, and the results they leave.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>

#include "../model/testdb.h"
#include "platform/filerunner.h"
#include "search/referenses.h"
#include "search/searchconditionbox.h"
#include "testout.h"
#include "xbase/cursor.h"
#include "xbase/datacontext.h"

using namespace search;
using testdb::N;
using testdb::T;

namespace {

void click(QWidget* w, QPoint at = QPoint(-1, -1)) {
    if (at.x() < 0) at = w->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
    QApplication::processEvents();
}

void clickNode(QTreeWidget* tree, QTreeWidgetItem* item) {
    tree->scrollToItem(item);
    click(tree->viewport(), tree->visualItemRect(item).center());
}

QTreeWidgetItem* childWithText(QTreeWidgetItem* parent, const QString& text) {
    for (int i = 0; i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == text) return parent->child(i);
    return nullptr;
}

void shoot(QWidget* w, const char* name) { testout::save(w->grab(), QString::fromLatin1(name)); }

// A database with a classification tree, a plain reference book and a number field.
class Gui : public ::testing::Test {
  protected:
    void SetUp() override {
        db_.def("docs", "Документи", "", -1,
                "GridFieldList =caption;\r\nSearchFieldList =ca,vid,pages,caption,dv;");
        db_.def("caption", "Позначення", "docs", 1);
        db_.def("ca", "Клас", "docs", 6,
                "RefTable =knd;\r\nKeyFieldName =id;\r\nRefFields =id, caption;\r\n"
                "RefName =Класифікатор;");
        db_.def("vid", "Вид документа", "docs", 6,
                "RefTable =vid;\r\nKeyFieldName =id;\r\nRefFields =name,id,note;\r\n"
                "RefName =Види документів;");
        db_.def("pages", "Кількість сторінок", "docs", 3);
        db_.def("dv", "Дата введення", "docs", 4);
        db_.def("knd", "Класифікація", "", -2, "TreeType =1;");
        using xbase::FieldType;
        db_.table(
            {"docs",
             {{"id", FieldType::Numeric, 6},
              {"iff", FieldType::Character, 10},
              {"caption", FieldType::Character, 40},
              {"ca", FieldType::Character, 12},
              {"vid", FieldType::Character, 8},
              {"pages", FieldType::Numeric, 5},
              {"dv", FieldType::Date}},
             {{N(1), T("I1"), T("ДСТУ 1"), T("91.040"), T("ДСТУ"), N(12), testdb::D(2020, 3, 15)},
              {N(2), T("I2"), T("ДСТУ 2"), T("91.040.01"), T("ГОСТ"), N(40),
               testdb::D(2020, 3, 16)},
              {N(3), T("I3"), T("ГОСТ 3"), T("13"), T("ГОСТ"), N(7), testdb::D(2001, 1, 5)}},
             {"Id=id"}});
        db_.table({"knd",
                   {{"id", FieldType::Character, 12},
                    {"parent", FieldType::Character, 12},
                    {"caption", FieldType::Character, 100}},
                   {{T("91"), T("0"), T("Будівельні матеріали і будівництво")},
                    {T("13"), T("0"), T("Довкілля. Захист людини")},
                    {T("91.040"), T("91"), T("Будівлі")},
                    {T("91.040.01"), T("91.040"), T("Будівлі загалом")}}});
        db_.table({"vid",
                   {{"id", FieldType::Character, 8},
                    {"name", FieldType::Character, 60},
                    {"note", FieldType::Character, 60}},
                   {{T("ДСТУ"), T("Національний стандарт"), T("н")},
                    {T("ГОСТ"), T("Міждержавний стандарт"), T("м")},
                    {T("ГОСТР"), T("Стандарт Росії"), T("р")}}});
        ASSERT_TRUE(db_.write()) << testdb::TestDb::error.toStdString();
        auto c = db_.open();
        ASSERT_TRUE(c) << c.message().toStdString();
        config_ = std::move(*c);
    }
    model::fld& field(const char* key) { return *config_->member(QString::fromUtf8(key)); }

    testdb::TestDb db_;
    std::unique_ptr<model::Configuration> config_;
};

}  // namespace

// A desktop whose PATH holds the named players; started programs are recorded.
class SoundDesktop : public platform::Launcher {
  public:
    QStringList players;
    QList<QStringList> started;  // program, then its arguments
    QStringList mimeTypesOf(const QString&) override { return {}; }
    std::optional<QString> defaultApplication(const QString&) override { return std::nullopt; }
    QList<platform::DesktopEntry> applicationsFor(const QStringList&) override { return {}; }
    QString findExecutable(const QString& name) override {
        return players.contains(name) ? QStringLiteral("/usr/bin/") + name : QString();
    }
    bool openWithDesktop(const QString&) override { return false; }
    bool start(const QString& program, const QStringList& arguments, const QString&) override {
        started << (QStringList{program} + arguments);
        return true;
    }
};

// A click on a node plays sounds\start.wav through the desktop's player; without a player
// or without the file, nothing sounds and nothing is said.
TEST_F(Gui, PickerNodeClickPlaysTheClick) {
    const QString sound = db_.program + QStringLiteral("sounds/start.wav");
    struct Case {
        const char* name;
        QStringList players;
        bool file;
        QStringList expected;
    };
    const Case cases[] = {
        {"sound server", {"aplay", "paplay"}, true, {"/usr/bin/paplay", sound}},
        {"ALSA only", {"aplay"}, true, {"/usr/bin/aplay", "-q", sound}},
        {"no player", {}, true, {}},
        {"no file", {"paplay"}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(db_.program + QStringLiteral("sounds")).removeRecursively();
        if (c.file) {
            ASSERT_TRUE(QDir().mkpath(db_.program + QStringLiteral("sounds")));
            QFile f(sound);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("RIFF");
        }
        SoundDesktop desktop;
        desktop.players = c.players;
        RefResult res;
        referenses w(*config_, field("docs_ca"), res);
        w.setLauncher(&desktop);
        w.show();
        db_.messages.clear();
        clickNode(w.TreeView1, w.TreeView1->topLevelItem(0));
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(desktop.started.isEmpty());
        } else {
            ASSERT_EQ(desktop.started.size(), 1);
            EXPECT_EQ(desktop.started.first(), c.expected);
        }
        EXPECT_TRUE(db_.messages.asked().isEmpty());
    }
}

TEST_F(Gui, PickerTreeClickAndOk) {
    RefResult res;
    const QString before = config_->context().selected();
    {
        referenses w(*config_, field("docs_ca"), res);
        w.show();
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Класифікатор"));
        EXPECT_TRUE(w.Pageframe1->tabBar()->isVisible());
        EXPECT_EQ(w.Pageframe1->currentIndex(), 0);
        EXPECT_TRUE(config_->context().isOpen(QStringLiteral("ReferTab")));
        ASSERT_EQ(w.TreeView1->topLevelItemCount(), 1);
        QTreeWidgetItem* top = w.TreeView1->topLevelItem(0);
        EXPECT_EQ(top->text(0), QStringLiteral("Класифікація"));
        EXPECT_EQ(top->childCount(), 0);  // filled on the first click

        // The top node cannot be picked.
        click(w.Command1);
        EXPECT_EQ(db_.messages.last().text,
                  QStringLiteral("Вибране знанечення не може бути вехнім рівнем дерева!"));
        EXPECT_TRUE(w.isVisible());

        clickNode(w.TreeView1, top);
        ASSERT_EQ(top->childCount(), 2);
        EXPECT_TRUE(top->isExpanded());
        QTreeWidgetItem* n91 =
            childWithText(top, QStringLiteral("91. Будівельні матеріали і будівництво"));
        ASSERT_NE(n91, nullptr);
        clickNode(w.TreeView1, n91);
        clickNode(w.TreeView1, n91);  // filled once
        ASSERT_EQ(n91->childCount(), 1);
        QTreeWidgetItem* deep = n91->child(0);
        clickNode(w.TreeView1, deep);
        QTreeWidgetItem* leaf = deep->child(0);
        ASSERT_NE(leaf, nullptr);
        clickNode(w.TreeView1, leaf);
        EXPECT_FALSE(leaf->isExpanded());
        EXPECT_EQ(w.Edit1->text(), QStringLiteral("91.040.01. Будівлі загалом"));
        EXPECT_EQ(config_->context().selected(), QStringLiteral("ReferTab"));
        shoot(&w, "referenses.png");
        click(w.Command1);
        EXPECT_FALSE(w.isVisible());
    }
    EXPECT_EQ(res.StringVal, QStringLiteral("91.040.01. Будівлі загалом"));
    EXPECT_EQ(res.KeyVal, QStringLiteral("91.040.01"));
    EXPECT_FALSE(config_->context().isOpen(QStringLiteral("ReferTab")));
    EXPECT_EQ(config_->context().selected(), before);
}

TEST_F(Gui, PickerListSearchAndChoose) {
    RefResult res;
    referenses w(*config_, field("docs_vid"), res);
    w.show();
    QApplication::processEvents();
    EXPECT_FALSE(w.Pageframe1->tabBar()->isVisible());
    EXPECT_EQ(w.Pageframe1->currentIndex(), 1);
    ASSERT_EQ(w.Grid1->rowCount(), 3);
    ASSERT_EQ(w.Grid1->columnCount(), 3);
    EXPECT_EQ(w.Grid1->item(1, 0)->text(), QStringLiteral("Міждержавний стандарт"));
    EXPECT_EQ(w.Text1->text(), QStringLiteral("Національний стандарт"));  // the current row

    // Typing moves to the first row beginning with the text, case ignored.
    w.Text1->setFocus();
    w.Text1->clear();
    struct Case {
        QString typed;
        int row;
    };
    for (const Case& c :
         {Case{" міжд", 1}, Case{"жж", -1}, Case{"СТАНД", 2}, Case{"", 0}, Case{"стандарт р", 2}}) {
        w.Text1->setText(QString());
        emit w.Text1->textEdited(c.typed);
        EXPECT_EQ(w.Grid1->currentRow(), c.row) << c.typed.toStdString();
    }
    // A partial text is not a value.
    w.Text1->setText(QStringLiteral("Міжд"));
    click(w.Command1);
    EXPECT_EQ(db_.messages.last().text,
              QStringLiteral("Значення \"Міжд\" в довіднику не знайдено."));
    EXPECT_FALSE(res.KeyVal);
    // A click on a row names it; only the first two columns enter the text.
    click(w.Grid1->viewport(), w.Grid1->visualItemRect(w.Grid1->item(1, 1)).center());
    EXPECT_EQ(w.Text1->text(), QStringLiteral("Міждержавний стандарт"));
    click(w.Command1);
    EXPECT_EQ(res.StringVal, QStringLiteral("Міждержавний стандарт. ГОСТ"));
    EXPECT_EQ(res.KeyVal, QStringLiteral("ГОСТ"));

    // "Скасувати" empties the result.
    RefResult again{QStringLiteral("x"), QStringLiteral("y")};
    referenses w2(*config_, field("docs_vid"), again);
    w2.show();
    click(w2.Command2);
    EXPECT_EQ(again.StringVal, QString());
    EXPECT_FALSE(again.KeyVal);
}

// The list page is the reference-book window: F2 searches the leftmost column, the filter
// hides rows (the box still names values by itself), the grid goes to a worksheet, and Enter
// chooses what the box names.
TEST_F(Gui, PickerListGainsTheBookCommands) {
    RefResult res;
    referenses w(*config_, field("docs_vid"), res);
    w.show();
    QApplication::processEvents();
    for (QWidget* b :
         std::initializer_list<QWidget*>{w.c_jump, w.c_jumpnext, w.c_locate, w.c_out, w.c_excel})
        EXPECT_TRUE(b->isVisible());
    EXPECT_FALSE(w.Combo1->isVisible());
    EXPECT_EQ(w.h1->text(), QStringLiteral("Біжучий запис: 1 з 3"));
    auto press = [](QWidget* to, int key) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(to, &e);
    };
    w.prompt = [](const QString&) { return QStringLiteral("росі"); };
    press(w.Grid1, Qt::Key_F2);
    EXPECT_EQ(w.Grid1->currentRow(), 2);
    EXPECT_EQ(w.Text1->text(), QStringLiteral("Стандарт Росії"));
    shoot(&w, "referenses-list.png");
    w.filterPrompt = [] {
        return DovCondition{0, DovCondition::Compare::Contains, false, QStringLiteral("жд")};
    };
    w.c_locate->click();
    ASSERT_EQ(w.Grid1->rowCount(), 1);
    EXPECT_EQ(w.Text1->text(), QStringLiteral("Міждержавний стандарт"));
    EXPECT_EQ(w.h1->text(), QStringLiteral("Біжучий запис: 1 з 1"));
    // A row hidden by the filter is not found in the grid.
    emit w.Text1->textEdited(QStringLiteral("нац"));
    EXPECT_EQ(w.Grid1->currentRow(), -1);
    const QString sheet = db_.folder + QStringLiteral("vid.xlsx");
    EXPECT_TRUE(w.exportExcel(sheet));
    EXPECT_GT(QFileInfo(sheet).size(), 0);
    press(w.Grid1, Qt::Key_F6);
    EXPECT_EQ(w.Grid1->rowCount(), 3);
    w.Text1->setText(QStringLiteral("міждержавний стандарт"));
    press(w.Grid1, Qt::Key_Return);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(res.KeyVal, QStringLiteral("ГОСТ"));
    EXPECT_EQ(res.StringVal, QStringLiteral("Міждержавний стандарт. ГОСТ"));
}

TEST_F(Gui, DialogBuildsTheCondition) {
    SearchConditionResult res;
    SearchCondition dlg(*config_, res);
    dlg.show();
    QApplication::processEvents();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Умова пошуку"));
    searchconditionbox* box = dlg.searchcondition1;
    ASSERT_EQ(box->Combo1->count(), 5);
    EXPECT_EQ(box->Combo1->itemText(0), QStringLiteral("Клас"));
    EXPECT_EQ(box->SearchBOX->currentIndex() + 1, page::Reference);

    // Nothing picked: refused, the dialog stays.
    click(dlg.okButton);
    EXPECT_EQ(db_.messages.last().text, QStringLiteral("Не вірно вказані параметри пошуку."));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(res.res);

    // The number page: interval with only the upper bound.
    box->Combo1->setCurrentIndex(2);
    emit box->Combo1->activated(2);
    QWidget* numbers = box->page(page::Numbers);
    EXPECT_EQ(box->SearchBOX->currentWidget(), numbers);
    auto* check1 = numbers->findChild<QCheckBox*>(QStringLiteral("Check1"));
    auto* edit4 = numbers->findChild<QLineEdit*>(QStringLiteral("Edit4"));
    ASSERT_TRUE(check1 && edit4);
    click(check1);
    EXPECT_FALSE(check1->isChecked());
    EXPECT_FALSE(numbers->findChild<QLineEdit*>(QStringLiteral("Edit3"))->isEnabled());
    edit4->setText(QStringLiteral("20"));
    shoot(&dlg, "searchcondition.png");
    click(dlg.okButton);
    EXPECT_FALSE(dlg.isVisible());
    ASSERT_TRUE(res.res);
    EXPECT_EQ(res.textres, QStringLiteral("Поле 'Кількість сторінок'  менше 20"));
    EXPECT_EQ(res.umowares, QStringLiteral("PAGES < 20"));
    EXPECT_EQ(res.tableres, QString());
    auto cur = res.res->run(config_->context());
    ASSERT_TRUE(cur) << cur.message().toStdString();
    EXPECT_EQ((*cur)->recordCount(), 2u);
}

// Keys typed as a user types them: the text of each key press, nothing else.
void typeKeys(QWidget* w, const QString& text) {
    for (QChar ch : text) {
        const int key = ch.isDigit() ? Qt::Key_0 + ch.digitValue()
                        : ch == u'.' ? Qt::Key_Period
                                     : 0;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &release);
    }
}

TEST_F(Gui, DatesAreTypedAndTheCalendarSpeaksUkrainian) {
    SearchConditionResult res;
    SearchCondition dlg(*config_, res);
    dlg.show();
    QApplication::processEvents();
    searchconditionbox* box = dlg.searchcondition1;
    box->Combo1->setCurrentIndex(4);
    emit box->Combo1->activated(4);
    QWidget* dates = box->page(page::Dates);
    ASSERT_EQ(box->SearchBOX->currentWidget(), dates);
    auto* from = dates->findChild<QDateEdit*>(QStringLiteral("Olecontrol1"));
    auto* to = dates->findChild<QDateEdit*>(QStringLiteral("Olecontrol2"));
    ASSERT_TRUE(from && to);

    struct Case {
        const char* name;
        std::function<void(QDateEdit*)> before;
        const char* typed;
        QDate expected;
    };
    const Case cases[] = {
        {"clicked into the day",
         [](QDateEdit* e) { click(e->findChild<QLineEdit*>(), QPoint(3, 5)); }, "15.03.2020",
         QDate(2020, 3, 15)},
        {"cursor at the start",
         [](QDateEdit* e) { e->findChild<QLineEdit*>()->setCursorPosition(0); }, "16032020",
         QDate(2020, 3, 16)},
        {"all selected", [](QDateEdit* e) { e->findChild<QLineEdit*>()->selectAll(); }, "5.1.2001",
         QDate(2001, 1, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        from->setDate(QDate(2026, 12, 27));
        from->setFocus();
        QApplication::processEvents();
        c.before(from);
        typeKeys(from, QString::fromLatin1(c.typed));
        EXPECT_EQ(from->date(), c.expected) << from->text().toStdString();
    }

    // Typed bounds reach the condition: 15 to 16 March 2020.
    from->setDate(QDate(2026, 12, 27));
    to->setFocus();
    QApplication::processEvents();
    to->findChild<QLineEdit*>()->setCursorPosition(0);
    typeKeys(to, QStringLiteral("16.03.2020"));
    from->findChild<QLineEdit*>()->setCursorPosition(0);
    from->setFocus();
    typeKeys(from, QStringLiteral("15.03.2020"));
    click(dlg.okButton);
    ASSERT_TRUE(res.res) << db_.messages.last().text.toStdString();
    auto cur = res.res->run(config_->context());
    ASSERT_TRUE(cur) << cur.message().toStdString();
    EXPECT_EQ((*cur)->recordCount(), 2u);

    // The calendar names the months and days in Ukrainian and starts the week on Monday.
    QCalendarWidget* calendar = from->calendarWidget();
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->firstDayOfWeek(), Qt::Monday);
    EXPECT_EQ(calendar->locale().language(), QLocale::Ukrainian);
    EXPECT_EQ(from->locale().language(), QLocale::Ukrainian);
    EXPECT_EQ(calendar->locale().standaloneMonthName(3), QStringLiteral("березень"));
    EXPECT_EQ(calendar->locale().dayName(1, QLocale::ShortFormat), QStringLiteral("пн"));
}

TEST_F(Gui, DialogPicksAReferenceAndCancelLeavesNothing) {
    SearchConditionResult res;
    SearchCondition dlg(*config_, res);
    searchconditionbox* box = dlg.searchcondition1;
    // The pick (the picker has its own tests): a tree node with its sub-levels.
    box->page6Pick = [box] {
        auto* edit = box->page(page::Reference)->findChild<QLineEdit*>(QStringLiteral("Edit1"));
        edit->setText(QStringLiteral("91.040. Будівлі"));
        edit->setProperty("tag", QStringLiteral("91.040"));
    };
    dlg.show();
    click(box->page(page::Reference)->findChild<QPushButton*>(QStringLiteral("Command2")));
    auto* sub = box->page(page::Reference)->findChild<QCheckBox*>(QStringLiteral("Check1"));
    click(sub, QPoint(8, sub->height() / 2));
    EXPECT_TRUE(sub->isChecked());
    click(dlg.okButton);
    ASSERT_TRUE(res.res);
    EXPECT_EQ(res.textres, QStringLiteral("Поле 'Клас' - 91.040. Будівлі"));
    EXPECT_EQ(res.umowares, QStringLiteral("LEFT(CA, 6) == \"91.040\""));
    auto cur = res.res->run(config_->context());
    ASSERT_TRUE(cur);
    EXPECT_EQ((*cur)->recordCount(), 2u);

    SearchConditionResult none;
    SearchCondition cancelled(*config_, none);
    cancelled.show();
    click(cancelled.cancelButton);
    EXPECT_FALSE(cancelled.isVisible());
    EXPECT_FALSE(none.res);
    EXPECT_FALSE(none.textres);
}
