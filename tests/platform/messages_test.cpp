#include "platform/messages.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(MessageTypes, PartsOfATypeNumberAndPresetResults) {
    struct Case {
        int type, set, icon, def, preset;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 1},
        {3 + 48, 3, 3, 0, 2},
        {4 + 32 + 256, 4, 2, 1, 2},
        {1 + 16 + 512, 1, 1, 2, 2},
        {5 + 64, 5, 4, 0, 2},
        {2, 2, 0, 0, 2},
        {9, 9, 0, 0, 1},  // an unlisted set behaves as the single OK button
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(mb::buttonSet(c.type), c.set);
        EXPECT_EQ(mb::iconOf(c.type), c.icon);
        EXPECT_EQ(mb::defaultButtonOf(c.type), c.def);
        EXPECT_EQ(mb::presetResult(c.type), c.preset);
    }
}

TEST(ScriptedMessages, AnswersInOrderAndRecordsWhatWasAsked) {
    ScriptedMessages m;
    m.queueAnswer(answer::Yes);
    m.queueAnswer(-answer::No);
    Messages& ui = m;
    EXPECT_EQ(ui.ask("Перше?", mb::YesNoCancel + mb::IconExclamation, "Вікно", 0, "Завжди"),
              answer::Yes);
    EXPECT_EQ(ui.ask("Друге?", mb::YesNo, QString(), 15000), -answer::No);
    // Nothing queued: the preset of the box, as if it timed out.
    EXPECT_EQ(ui.ask("Третє?", mb::YesNo), answer::Cancel);
    ui.tell("Готово", mb::IconInformation, "Повідомлення");

    ASSERT_EQ(m.asked().size(), 4);
    const auto& a = m.asked()[0];
    EXPECT_EQ(a.kind, ScriptedMessages::Kind::Ask);
    EXPECT_EQ(a.text, "Перше?");
    EXPECT_EQ(a.title, "Вікно");
    EXPECT_EQ(a.type, 51);
    EXPECT_EQ(a.checkText, "Завжди");
    EXPECT_EQ(m.asked()[1].timeoutMs, 15000);
    EXPECT_TRUE(m.asked()[1].title.isNull());  // not given, so the outer caption applies
    EXPECT_EQ(m.last().text, "Готово");
    EXPECT_EQ(m.last().type, 64);
}

TEST(ScriptedMessages, PicksReturnQueuedPathsOrNothing) {
    ScriptedMessages m;
    m.queuePick("/tmp/a.dbf");
    m.queueCancelledPick();
    EXPECT_EQ(m.pickFile("Відкрити", "/tmp", "Tables (*.dbf)"),
              std::optional<QString>("/tmp/a.dbf"));
    EXPECT_EQ(m.pickFolder("Папка", "/home"), std::nullopt);
    EXPECT_EQ(m.pickFile("Зберегти", "/tmp", QString(), true), std::nullopt);  // nothing queued
    ASSERT_EQ(m.asked().size(), 3);
    EXPECT_EQ(m.asked()[0].checkText, "Tables (*.dbf)");
    EXPECT_EQ(m.asked()[1].kind, ScriptedMessages::Kind::PickFolder);
    EXPECT_EQ(m.asked()[1].text, "/home");
    EXPECT_TRUE(m.asked()[2].forSave);
}
