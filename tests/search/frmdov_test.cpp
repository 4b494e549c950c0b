#include "search/frmdov.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include "platform/messages.h"

using namespace search;

namespace {

std::shared_ptr<xbase::Table> directory(const QString& path) {
    xbase::TableSpec spec;
    spec.fields = {{"KOD", xbase::FieldType::Character, 10},
                   {"NAME", xbase::FieldType::Character, 60}};
    auto t = xbase::Table::create(path, spec);
    EXPECT_TRUE(t);
    for (const auto& [k, n] : {std::pair{"01", "Перший"}, std::pair{"02", "Другий"}})
        EXPECT_TRUE(
            (*t)->append({{"KOD", xbase::Value::text(k)}, {"NAME", xbase::Value::text(n)}}));
    t->reset();
    auto shared = xbase::Table::open(path, xbase::OpenMode::Shared);
    EXPECT_TRUE(shared);
    return std::shared_ptr<xbase::Table>(std::move(*shared));
}

TEST(Frmdov, AddEditUndoDeleteAndChoose) {
    QTemporaryDir dir;
    auto table = directory(dir.filePath("dov.dbf"));
    platform::ScriptedMessages messages;
    frmdov w("Довідник", table, "KOD", "NAME", messages, nullptr, "/nonexistent");
    w.show();
    EXPECT_EQ(w.windowTitle(), "Довідник");
    ASSERT_EQ(w.Grid1()->rowCount(), 2);
    EXPECT_FALSE(w.button("cmdSave")->isVisible());

    // Adding, then undoing, leaves the table as it was and the row before current.
    w.button("cmdAdd")->click();
    EXPECT_TRUE(w.editing());
    EXPECT_TRUE(w.button("cmdSave")->isVisible());
    EXPECT_FALSE(w.button("cmdEdit")->isVisible());
    EXPECT_FALSE(w.button("cmdout")->isEnabled());
    EXPECT_EQ(w.Grid1()->rowCount(), 3);
    w.button("cmdUndo")->click();
    EXPECT_EQ(w.Grid1()->rowCount(), 2);
    EXPECT_EQ(w.Grid1()->currentRow(), 1);

    // Adding and saving writes the typed row.
    w.button("cmdAdd")->click();
    w.Grid1()->item(2, 0)->setText("03");
    w.Grid1()->item(2, 1)->setText("Третій");
    w.button("cmdSave")->click();
    EXPECT_FALSE(w.editing());
    // Record 3 is the one added and undone: it stays deleted.
    EXPECT_TRUE(table->isDeleted(3).value());
    EXPECT_EQ(table->value(4, "NAME")->asText().trimmed(), "Третій");

    // A row another handle has locked cannot be edited.
    auto other = xbase::Table::open(dir.filePath("dov.dbf"), xbase::OpenMode::Shared);
    ASSERT_TRUE(other && (*other)->lockRecord(1));
    w.Grid1()->setCurrentCell(0, 0);
    w.button("cmdEdit")->click();
    EXPECT_FALSE(w.editing());
    EXPECT_EQ(messages.last().text, "Запис використовується іншим користувачем");
    ASSERT_TRUE((*other)->unlockRecord(1));
    QKeyEvent f4(QEvent::KeyPress, Qt::Key_F4, Qt::NoModifier);
    QApplication::sendEvent(w.Grid1(), &f4);
    EXPECT_TRUE(w.editing());
    EXPECT_TRUE((*other)->recordLockedByOther(1).value());
    w.button("cmdUndo")->click();
    EXPECT_FALSE((*other)->recordLockedByOther(1).value());

    // Deleting asks; No keeps the row, Yes deletes it and the next row becomes current.
    messages.queueAnswer(platform::answer::No);
    w.button("cmdDel")->click();
    EXPECT_EQ(w.Grid1()->rowCount(), 3);
    messages.queueAnswer(platform::answer::Yes);
    w.button("cmdDel")->click();
    EXPECT_EQ(messages.last().text, "Ви справді хочете видалити цей запис?");
    ASSERT_EQ(w.Grid1()->rowCount(), 2);
    EXPECT_EQ(w.Grid1()->item(w.Grid1()->currentRow(), 0)->text(), "02");

    w.button("cmdout")->click();
    EXPECT_EQ(w.result(), "02");
}

TEST(Frmdov, ExitGivesNothing) {
    QTemporaryDir dir;
    platform::ScriptedMessages messages;
    frmdov w("Д", directory(dir.filePath("dov.dbf")), "KOD", "NAME", messages, nullptr,
             "/nonexistent");
    w.show();
    w.button("cmdExit")->click();
    EXPECT_EQ(w.result(), "");
    EXPECT_FALSE(w.isVisible());
}

}  // namespace
