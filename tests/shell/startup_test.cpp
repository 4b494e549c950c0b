#include "shell/startup.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/messages.h"

namespace {
void touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}
QStringList filesIn(const QString& dir) { return QDir(dir).entryList(QDir::Files, QDir::Name); }
}  // namespace

TEST(Startup, WorkFilesOfAnEarlierRunAreDeleted) {
    QTemporaryDir tmp;
    const QString prog = tmp.path();
    ASSERT_TRUE(QDir(prog).mkpath("Project/Temp"));
    ASSERT_TRUE(QDir(prog).mkpath("data"));
    for (const char* f : {"a.idx", "B.IDX", "c.bak", "d.Tbk", "_work.fpt", "_W.FPT", "keep.dbf",
                          "keep.fpt", "keep.cdx", "x_y.fpt", "idx", "a.idx.txt"})
        touch(prog + "/" + f);
    for (const char* f : {"t.idx", "t.bak", "T.DBF", "t.Fpt", "t.tbk", "keep.cdx", "keep.txt"})
        touch(prog + "/Project/Temp/" + f);
    touch(prog + "/data/old.bak");  // only the two folders are cleaned

    const QStringList removed = shell::cleanWorkFiles(prog);
    EXPECT_EQ(removed.size(), 11);
    EXPECT_EQ(filesIn(prog),
              QStringList({"a.idx.txt", "idx", "keep.cdx", "keep.dbf", "keep.fpt", "x_y.fpt"}));
    EXPECT_EQ(filesIn(prog + "/Project/Temp"), QStringList({"keep.cdx", "keep.txt"}));
    EXPECT_EQ(filesIn(prog + "/data"), QStringList({"old.bak"}));
}

TEST(Startup, CleanUpWithoutTempFolderAndWithAFileThatCannotGo) {
    QTemporaryDir tmp;
    const QString prog = tmp.path();
    touch(prog + "/a.bak");
    touch(prog + "/b.dbf");
    EXPECT_EQ(shell::cleanWorkFiles(prog), QStringList{QDir(prog).absoluteFilePath("a.bak")});
    EXPECT_EQ(filesIn(prog), QStringList{"b.dbf"});
    // A folder that matches a pattern is no file and stays.
    ASSERT_TRUE(QDir(prog).mkdir("dir.bak"));
    EXPECT_TRUE(shell::cleanWorkFiles(prog).isEmpty());
    EXPECT_TRUE(QDir(prog + "/dir.bak").exists());
    EXPECT_TRUE(shell::cleanWorkFiles(prog + "/missing").isEmpty());
}

TEST(Startup, SecondCopyIsRefused) {
    struct Case {
        QString list;
        bool refused;
    };
    const Case cases[] = {
        {"Список робочих програм\r\rТарвеск Вессар 2.1. Модуль Адмін\r", true},
        {"Список робочих програм\r\rЛист про Тарвеск Вессар - Редактор\r", true},
        {"Список робочих програм\r\rтарвеск вессар\r", false},
        {"Список робочих програм\r\rТАРВЕСК ВЕССАР\rТарвеск-Вессар\r", false},
        {"Немає робочих програм", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list.toStdString());
        platform::ScriptedMessages m;
        EXPECT_EQ(shell::refuseSecondCopy(c.list, m), c.refused);
        if (!c.refused) {
            EXPECT_TRUE(m.asked().isEmpty());
            continue;
        }
        ASSERT_EQ(m.asked().size(), 1);
        EXPECT_EQ(m.last().text,
                  "Вже одна копія процесу VUV Тарвеск-ВЕССАР є запущена. Необхідно завершити "
                  "роботу з нею, або видалити за допомогою диспетчера задач.");
        EXPECT_EQ(m.last().title, "Повідомлення");
        EXPECT_EQ(m.last().type, 64);
    }
}
