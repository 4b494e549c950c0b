// The field selection's filter templates as the user reaches them: the toolbar button opens
// "Вибірка", a designation is typed, "Шаблони" → "Створити" saves it under a name, and then
// "Шаблони" → the template's row applies it and searches — every click a mouse click on the
// real widgets, the steps run from the event loop inside the dialogs' own modal loops.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "browser/dovfilt.h"
#include "browser/infogrid.h"
#include "browser/resultmodel.h"
#include "python3.h"
#include "samplerig.h"
#include "uiscript.h"
#include "xbase/cursor.h"

using namespace browsing;
using samplerig::SampleRig;
using testgui::menuItem;
using testgui::Script;

namespace {

dov_filt* selectionDialog() {
    auto* d = qobject_cast<dov_filt*>(QApplication::activeModalWidget());
    return d && d->isVisible() ? d : nullptr;
}

void clickItem(const QString& text) {
    QMenu* menu = testgui::shownPopup();
    ASSERT_NE(menu, nullptr);
    QAction* a = menuItem(menu, text);
    ASSERT_NE(a, nullptr) << text.toStdString();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
}

void clickTemplates() {
    dov_filt* d = selectionDialog();
    ASSERT_NE(d, nullptr);
    QTest::mouseClick(d->c7, Qt::LeftButton);
}

// The documents whose designation holds the text, counted by python3-dbfread.
int countByDbfread(const QString& folder, const QString& text) {
    const QStringList out = testgui::python3Lines(
        QStringLiteral("import sys\nfrom dbfread import DBF\n"
                       "print(sum(1 for r in DBF(sys.argv[1] + '/docs.dbf', encoding='cp1251', "
                       "char_decode_errors='replace', lowernames=True) "
                       "if sys.argv[2] in (r['caption'] or '').strip().lower()))"),
        {folder, text});
    bool ok = false;
    const int n = out.value(0).trimmed().toInt(&ok);
    return ok && out.size() == 1 ? n : -1;
}

}  // namespace

// Types the designation, saves it by "Шаблони" → "Створити" under the name, then applies it
// from its row of "Шаблони".
std::vector<Script::Step> saveThenApply(const QString& text, const QString& name, bool* typed) {
    return {
        {"the dialog", [] { return selectionDialog() != nullptr; },
         [text, typed] {
             dov_filt* d = selectionDialog();
             int n = 0;
             for (const auto& f : d->fields())
                 if (f.nameua == QStringLiteral("Позначення")) n = f.n;
             ASSERT_GT(n, 0);
             QTest::mouseClick(d->b(n), Qt::LeftButton);
             testgui::typeText(d->b(n), text);
             *typed = d->b(n)->text() == text;
             clickTemplates();
         }},
        {"the templates popup", [] { return testgui::shownPopup() != nullptr; },
         [] { clickItem(QStringLiteral("Створити")); }},
        {"the name prompt",
         [] { return qobject_cast<NewTemplatePrompt*>(QApplication::activeModalWidget()); },
         [name] {
             auto* p = qobject_cast<NewTemplatePrompt*>(QApplication::activeModalWidget());
             testgui::typeText(p->tname, name);
             QTest::mouseClick(p->buttons->cmd_ok(), Qt::LeftButton);
         }},
        {"the dialog again", [] { return selectionDialog() && !testgui::shownPopup(); },
         [] { clickTemplates(); }},
        {"the popup with the template",
         [name] { return menuItem(testgui::shownPopup(), name) != nullptr; },
         [name] { clickItem(name); }},
    };
}

TEST(FilterTemplateByMouse, SavedThenAppliedTwentyTimesCountsAgreeWithDbfread) {
    SampleRig rig(false);
    browser* b = rig.open();
    ASSERT_NE(b, nullptr) << rig.lastMessage();
    rig.main->resize(1200, 900);
    rig.main->show();
    ASSERT_TRUE(testgui::waitFor([&] { return rig.main->isVisible(); }));
    const QString folder = rig.prog + QStringLiteral("/bases/sample");
    QToolButton* selection = rig.nav("cmdselection");
    ASSERT_NE(selection, nullptr);
    ASSERT_TRUE(selection->isEnabled());
    xbase::Cursor* res = b->cursorOf(QStringLiteral("SearchResult"));
    ASSERT_NE(res, nullptr);
    auto found = [&](int n) { return QStringLiteral("Знайдено записів: ") + QString::number(n); };

    // The user's designation, and a wider one that many documents hold.
    struct Case {
        QString text, name;
        int expected;
    };
    std::vector<Case> cases{{QStringLiteral("9001"), QStringLiteral("Серія 9001"), 0},
                            {QStringLiteral("iso"), QStringLiteral("Усі ISO"), 0}};
    for (Case& c : cases) {
        c.expected = countByDbfread(folder, c.text);
        ASSERT_GT(c.expected, 0) << c.text.toStdString();
        bool typed = false;
        Script s(saveThenApply(c.text, c.name, &typed));
        QTest::mouseClick(selection, Qt::LeftButton);
        ASSERT_TRUE(s.done()) << "stuck at " << s.waiting();
        EXPECT_TRUE(typed);
        EXPECT_EQ(int(res->recordCount()), c.expected) << c.text.toStdString();
        EXPECT_EQ(b->status1->text(), found(c.expected));
        EXPECT_EQ(b->selectionText->toPlainText(), QStringLiteral("Позначення: ") + c.text);
    }
    EXPECT_GT(cases[1].expected, 20);

    // Applied again and again from a fresh dialog, the two in turn: the row fills the boxes
    // and the search runs.
    for (int round = 1; round <= 20; ++round) {
        const Case& c = cases[size_t(round % 2)];
        b->status1->clear();
        Script s({
            {"the dialog", [] { return selectionDialog() != nullptr; }, [] { clickTemplates(); }},
            {"the popup with the template",
             [&] { return menuItem(testgui::shownPopup(), c.name) != nullptr; },
             [&] { clickItem(c.name); }},
        });
        QTest::mouseClick(selection, Qt::LeftButton);
        ASSERT_TRUE(s.done()) << "round " << round << " stuck at " << s.waiting();
        ASSERT_EQ(b->status1->text(), found(c.expected)) << "round " << round;
        ASSERT_EQ(int(res->recordCount()), c.expected) << "round " << round;
        ASSERT_EQ(b->searchGrid->model()->totalRows(), c.expected) << "round " << round;
        ASSERT_EQ(b->selectionText->toPlainText(), QStringLiteral("Позначення: ") + c.text);
    }
    b->window()->grab().save(QStringLiteral("/tmp/crash-template-result.png"));
}
