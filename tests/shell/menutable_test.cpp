#include "shell/menutable.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>

#include "platform/messages.h"
#include "shell/objmenu.h"

namespace {

QStringList ids(const shell::MenuItem& item) {
    QStringList out;
    for (const auto& m : item.members) out << m->id;
    return out;
}

TEST(MenuTable, WrittenAnewInTheModesVariantAndReadByAPeer) {
    QTemporaryDir tmp;
    const QString data = tmp.filePath("data");
    ASSERT_TRUE(QDir().mkpath(data));
    // Left-overs of any extension go; other tables stay.
    for (const char* f : {"mainmenu.dbf", "MAINMENU.CDX", "mainmenu.bak", "settings.dbf"}) {
        QFile file(data + "/" + f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(shell::createmenu(data, false));
    EXPECT_EQ(QDir(data).entryList(QDir::Files, QDir::Name),
              QStringList({"mainmenu.dbf", "mainmenu.fpt", "settings.dbf"}));

    // dbfread reads what we wrote: memo, logicals, the integer and the Cyrillic ids.
    const char* script = R"(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding='cp1251', char_decode_errors='strict')
for r in t:
    print('|'.join([r['ID'], r['PARENT'], r['INDEX'], r['PROMPT'], r['SHOWIN'], r['COMMAND'],
                    r['PICTURE'], str(r['TYPE']), str(r['CHECKBOX']), str(r['CHECKED']),
                    str(r['ENABLED']), str(r['VISIBLE']), str(r['INVERTED'])]))
)";
    QProcess py;
    py.start("/usr/bin/python3", {"-c", script, data + "/mainmenu.dbf"});
    ASSERT_TRUE(py.waitForFinished(30000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    const QStringList lines =
        QString::fromUtf8(py.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), int(shell::menuRows(false).size()));
    EXPECT_TRUE(
        lines.contains("A2|A|2|Відкрити...|Main|main:openconf|\"picts\\16x16\\Open.ico\"|0|"
                       "False|False|True|True|False"));
    EXPECT_TRUE(lines.contains(
        "A8|A|83|Друк|Browser,Main|active:printselection|\"picts\\16x16\\print.ico\"|0|False|False|"
        "True|True|False"));
    EXPECT_TRUE(lines.contains(
        "E11|E1|1|Стандартна|Browser,Main|toggle:oToolBar||0|True|True|True|True|False"));
    EXPECT_TRUE(lines.contains("С|m1|3|Вибране|Browser,Main|||0|False|False|True|True|False"));
    EXPECT_TRUE(lines.contains("m1|0_||Головне меню|Browser,Main|||0|False|False|True|True|False"));
    EXPECT_TRUE(
        lines.contains("D8|D|8|Відновлення позиції по-замовчуванню|Browser|gridrest:2||0|"
                       "False|False|True|True|False"));
    EXPECT_FALSE(lines.filter(QRegularExpression("^D7")).size());

    // The multi-user variant replaces it.
    ASSERT_TRUE(shell::createmenu(data, true));
    auto rows = shell::readMenuTable(data + "/mainmenu.dbf");
    ASSERT_TRUE(rows) << rows.message().toStdString();
    ASSERT_EQ(rows->size(), shell::menuRows(true).size());
    EXPECT_EQ(rows->size(), shell::menuRows(false).size() + 4);
    const auto a2 = std::find_if(rows->begin(), rows->end(), [](auto& r) { return r.id == "A2"; });
    ASSERT_NE(a2, rows->end());
    EXPECT_EQ(a2->command, "cmd:Vessar_OpenDB");
}

TEST(MenuTable, TreeIsOrderedByIndexAsText) {
    auto single = shell::buildMenuTree(shell::menuRows(false));
    EXPECT_EQ(ids(*single), QStringList({"A", "С", "D", "E", "J"}));
    shell::MenuItem* a = single->find("A");
    ASSERT_TRUE(a);
    // "83" sorts before "9": Друк stands between the separators, Вихід last.
    EXPECT_EQ(ids(*a), QStringList({"A2", "A3", "A4", "A5", "A8", "A9", "A14"}));
    EXPECT_EQ(a->members[4]->index, 5);
    EXPECT_EQ(a->members[4]->menulevelnum, 2);
    EXPECT_EQ(ids(*single->find("D")), QStringList({"D1", "D2", "D3", "D4", "D5", "D6", "D8"}));
    EXPECT_EQ(single->find("D8")->index, 7);
    EXPECT_EQ(ids(*single->find("J")), QStringList({"J1", "J4", "J2", "J3"}));

    auto multi = shell::buildMenuTree(shell::menuRows(true));
    shell::MenuItem* d7 = multi->find("D7");
    ASSERT_TRUE(d7);
    EXPECT_EQ(ids(*d7), QStringList({"D71", "D72", "D74"}));
    EXPECT_EQ(d7->members[2]->index, 3);
}

TEST(MenuTable, CaptionsAndPictures) {
    struct Case {
        QString prompt, shown;
    };
    const Case cases[] = {
        {"\\<Мова", "&Мова"}, {"Бази Даних", "Бази Даних"}, {"A&B", "A&&B"}, {"\\<", "&"}};
    for (const Case& c : cases) {
        shell::MenuItem item;
        item.caption = c.prompt;
        EXPECT_EQ(item.displayCaption(), c.shown) << c.prompt.toStdString();
    }
    shell::MenuItem item;
    item.picture = "\"picts\\16x16\\Open.ico\"";
    EXPECT_EQ(item.picturePath(), "picts\\16x16\\Open.ico");
    item.caption = "\\-";
    EXPECT_TRUE(item.isSeparator());
}

TEST(MenuTable, MissingMenuFileIsTold) {
    QTemporaryDir tmp;
    platform::ScriptedMessages m;
    EXPECT_EQ(shell::loadMenu("", tmp.path(), m), nullptr);
    EXPECT_EQ(m.last().text, "Не вказано файл меню.");
    EXPECT_EQ(shell::loadMenu("data\\mainmenu", tmp.path(), m), nullptr);
    EXPECT_EQ(m.last().text, "Файлу меню data\\mainmenu незнайдено.");

    ASSERT_TRUE(QDir(tmp.path()).mkpath("Data"));
    ASSERT_TRUE(shell::createmenu(tmp.filePath("Data"), false));
    m.clear();
    auto menu = shell::loadMenu("data\\mainmenu", tmp.path(), m);  // found case-blind
    ASSERT_TRUE(menu);
    EXPECT_TRUE(m.asked().isEmpty());
    EXPECT_EQ(menu->members.size(), 5u);
}

TEST(MenuTable, CommandKinds) {
    struct Case {
        QString command;
        bool ok;
        QString message;
    };
    const Case cases[] = {
        {"", true, ""},
        {"nosuch:thing", false, "Невідома команда: nosuch:thing"},
        {"main", false, "Команда без цілі: main"},
        {"page4:x", false, "Невідома команда: page4:x"},
        {"cmd:", false, "Команда без цілі: cmd:"},
        {"gridrest:x", false, "Невірний режим gridrest: x"},
        {"gridrest:2", true, ""},
        {"gridrest:99", true, ""},
        {"toggle:NoBar", false, "Немає панелі NoBar"},
    };
    for (const Case& c : cases) {
        shell::MenuCommandEnv env;
        env.toggleToolbar = [](const QString& id) {
            return platform::Status::fail(QStringLiteral("Немає панелі ") + id);
        };
        const platform::Status s = shell::runMenuCommand(c.command, env);
        EXPECT_EQ(bool(s), c.ok) << c.command.toStdString();
        EXPECT_EQ(s.message(), c.message) << c.command.toStdString();
    }
    EXPECT_EQ(shell::wrongCommandText(platform::Status::fail("x")), "Wrong command in menu.\nx");
}

// gridrest modes 12, 13 and 14 reach the browser's open selection dialog, 14 with the key;
// without a dialog, or without a browser, they do nothing.
TEST(MenuTable, GridrestReachesTheOpenSelectionDialog) {
    struct Dialog : kernel::SelectionDialog {
        QStringList calls;
        void createfilter() override { calls << "create"; }
        void deletefilter() override { calls << "delete"; }
        void setfilter(const QString& tkey) override { calls << "set " + tkey; }
    };
    struct Browser : kernel::CommandWindow {
        kernel::SelectionDialog* open = nullptr;
        QStringList called;
        QString windowTag() const override { return "Browser"; }
        bool hasMethod(const QString&) const override { return true; }
        platform::Status callMethod(const QString& name) override {
            called << name;
            return platform::Status::ok();
        }
        kernel::SelectionDialog* selectionDialog() override { return open; }
    };
    Dialog dialog;
    Browser b;
    shell::CommandEnv env;
    env.browser = [&b]() -> kernel::CommandWindow* { return &b; };
    for (int mode : {12, 13, 14}) EXPECT_TRUE(shell::gridrest(mode, env, "_K1"));
    EXPECT_TRUE(dialog.calls.isEmpty());
    b.open = &dialog;
    for (int mode : {12, 13, 14, 15, 2}) EXPECT_TRUE(shell::gridrest(mode, env, "_K1"));
    EXPECT_EQ(dialog.calls, (QStringList{"create", "delete", "set _K1"}));
    EXPECT_EQ(b.called, QStringList{"resetlayout"});
    EXPECT_TRUE(shell::gridrest(12, shell::CommandEnv{}));
}

}  // namespace
