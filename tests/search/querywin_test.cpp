// The saved queries: the shipped tables, the condition strings and their texts, and the
// window's pages.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTreeWidget>

#include "platform/messages.h"
#include "search/querywin.h"

namespace {

using namespace search;

TEST(SavedQueries, ConditionStringsAndTheirTexts) {
    const QueryCondition c = QueryCondition::parse(QStringLiteral("<2><1><3><ДСТУ 1>"));
    EXPECT_EQ(c.field, 2);
    EXPECT_TRUE(c.negated);
    EXPECT_EQ(c.comparison, 3);
    EXPECT_EQ(c.text, QStringLiteral("ДСТУ 1"));
    EXPECT_EQ(c.toString(), QStringLiteral("<2><1><3><ДСТУ 1>"));
    EXPECT_EQ(parscondition(QStringLiteral("<2><1><3><ДСТУ 1>")),
              QStringLiteral("Позначення не  співпадає з 'ДСТУ 1'"));
    EXPECT_EQ(parscondition(kNewCondition), QStringLiteral("Назва починається з ''"));
    // Positions out of the lists fall back to the first entry.
    EXPECT_EQ(QueryCondition::parse(QStringLiteral("<9><0><0><x>")).field, 1);
    EXPECT_TRUE(htmlforp3(QueryCondition::parse(QStringLiteral("<1><0><1><<b>>"))).contains(QStringLiteral("&lt;b")));
}

TEST(SavedQueries, WindowListsShowsComposesAndDeletes) {
    QTemporaryDir dir;
    ASSERT_TRUE(writeShippedQueries(dir.path()));
    {
        SavedQueries q(dir.path());
        auto list = q.queries();
        ASSERT_TRUE(list);
        ASSERT_EQ(list->size(), 3u);
        EXPECT_EQ((*list)[0].caption, QStringLiteral("Стандарти на бетон"));
        EXPECT_EQ(q.conditions((*list)[0].id)->size(), 2);
    }
    platform::ScriptedMessages messages;
    querywin w(dir.path(), &messages);
    w.resize(700, 500);
    w.show();
    ASSERT_EQ(w.queryList->count(), 3);
    EXPECT_EQ(w.pane1->toPlainText(), QStringLiteral("Назва містить 'бетон'\nПозначення починається з 'ДСТУ'\n"));
    EXPECT_EQ(w.nameBox->text(), QStringLiteral("Стандарти на бетон"));
    EXPECT_EQ(w.condList->topLevelItemCount(), 2);
    w.grab().save(QStringLiteral("/tmp/refbook-querywin.png"));

    w.queryList->setCurrentRow(2);
    EXPECT_EQ(w.condList->topLevelItem(0)->text(0), QStringLiteral("Позначення не  починається з 'ДБН'"));
    w.button(1, QStringLiteral("Редагувати"))->click();
    EXPECT_EQ(w.operation, 1);
    EXPECT_EQ(w.pages->currentIndex(), 1);
    w.condList->setCurrentItem(w.condList->topLevelItem(0));
    EXPECT_EQ(w.pane2->toPlainText(), QStringLiteral("<2><1><1><ДБН>"));
    w.button(2, QStringLiteral("Редагувати"))->click();
    EXPECT_EQ(w.pages->currentIndex(), 2);
    EXPECT_EQ(w.fieldChoice->currentIndex(), 1);
    EXPECT_TRUE(w.negation->isChecked());
    w.textBox->setText(QStringLiteral("ДБН В"));
    // The pane shows HTML: the blanks around the words collapse.
    EXPECT_EQ(w.pane3->toPlainText(), QStringLiteral("Позначення не починається з 'ДБН В'"));
    w.button(3, QStringLiteral("ОК"))->click();
    EXPECT_EQ(w.pages->currentIndex(), 1);
    EXPECT_EQ(w.condList->topLevelItemCount(), 3);
    w.button(2, QStringLiteral("Додати"))->click();
    EXPECT_EQ(w.fieldChoice->currentIndex(), 0);
    EXPECT_FALSE(w.negation->isChecked());
    w.button(3, QStringLiteral("Скасувати"))->click();
    w.button(2, QStringLiteral("ОК"))->click();
    EXPECT_EQ(w.pages->currentIndex(), 0);
    // Nothing of that was stored.
    EXPECT_EQ(SavedQueries(dir.path()).conditions(3)->size(), 2);

    // The deletion is: the query goes, its conditions stay.
    w.queryList->setCurrentRow(1);
    w.button(1, QStringLiteral("Видалити"))->click();
    EXPECT_EQ(w.queryList->count(), 2);
    EXPECT_EQ(SavedQueries(dir.path()).queries()->size(), 2u);
    EXPECT_EQ(SavedQueries(dir.path()).conditions(2)->size(), 1);
    EXPECT_TRUE(messages.asked().isEmpty());
}

}  // namespace
