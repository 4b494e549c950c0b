/*
 * Checks the start of the program, first through the single functions that clean work files,
 * refuse a second copy and read caption, version and icon, then through Startup, which puts the
 * steps in order. begin() looks for another copy before it touches the disk, then cleans and
 * writes the menu, and in multi-user mode goes through the logon; end() takes the user off the
 * register again. The window list and the administration come in as callables, so a test decides
 * what they return.
 */
#include "shell/startup.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/messages.h"
#include "platform/windowlist.h"
#include "touch.h"

using testfiles::touch;

namespace {
QStringList filesIn(const QString& dir) { return QDir(dir).entryList(QDir::Files, QDir::Name); }
}  // namespace

TEST(Startup, WorkFilesOfAnEarlierRunAreDeleted) {
    QTemporaryDir tmp;
    const QString prog = tmp.path();
    ASSERT_TRUE(QDir(prog).mkpath("Project/Temp"));
    ASSERT_TRUE(QDir(prog).mkpath("data"));
    // The first six go, the other six stay. A memo goes here only with a leading underscore, so
    // x_y.fpt is kept; "idx" has no extension, and a.idx.txt ends in another one.
    for (const char* f : {"a.idx", "B.IDX", "c.bak", "d.Tbk", "_work.fpt", "_W.FPT", "keep.dbf",
                          "keep.fpt", "keep.cdx", "x_y.fpt", "idx", "a.idx.txt"})
        touch(prog + "/" + f);
    // The rules are wider in this folder: T.DBF and t.Fpt go too, though tables and plain memos
    // are kept in the program folder.
    for (const char* f : {"t.idx", "t.bak", "T.DBF", "t.Fpt", "t.tbk", "keep.cdx", "keep.txt"})
        touch(prog + "/Project/Temp/" + f);
    touch(prog + "/data/old.bak");  // only the two folders are cleaned

    const QStringList removed = shell::cleanWorkFiles(prog);
    // Six from the program folder and five from Project/Temp.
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
    // The result lists absolute paths. A missing Project/Temp does not stop the cleaning, and
    // b.dbf stays because tables go only from that folder.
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
    // The title counts anywhere in an entry, even inside a letter's title in an editor, but only
    // in this exact spelling: other letter case or a hyphen in place of the blank does not match.
    // Entries are separated by \r.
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
            // Nothing was asked here, so the checks on last() below have no message to look at.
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

// The start-up class over a temporary program folder with a scripted message interface and
// a window list of our choosing.
#include "fakes.h"
#include "kernel/administration.h"
#include "platform/runcontext.h"

namespace {

struct Program {
    QTemporaryDir tmp;
    platform::RunContext context;
    platform::ScriptedMessages messages;
    Program() {
        QDir(tmp.path()).mkpath("data");
        // Lower case here and Project/Temp in the tests above: both spellings have to be cleaned
        // on a file system that tells them apart.
        QDir(tmp.path()).mkpath("project/temp");
        for (const char* f :
             {"work.idx", "keep.dbf", "keep.fpt", "data/settings.dbf", "project/temp/t.dbf"})
            touch(tmp.filePath(f));
        context = *platform::RunContext::forProgramFolder(tmp.path());
        context.messages = &messages;
    }
    // Gives each file as folder/name; the program folder's own name is empty, so its files start
    // with a slash, as in /keep.dbf.
    QStringList all() const {
        QStringList out;
        for (const char* d : {"", "data", "project/temp"})
            for (const QString& f : filesIn(tmp.filePath(d))) out << QString(d) + "/" + f;
        return out;
    }
};

TEST(Startup, SecondStartIsRefusedBeforeAnythingIsDeletedOrWritten) {
    Program p;
    const QStringList before = p.all();
    shell::Startup s(p.context, [] {
        return platform::listApp({"Термінал", "Тарвеск Вессар 2.1", "Файли"}, QString());
    });
    EXPECT_FALSE(s.begin());
    ASSERT_EQ(p.messages.asked().size(), 1);
    EXPECT_EQ(p.messages.last().title, "Повідомлення");
    EXPECT_TRUE(p.messages.last().text.startsWith("Вже одна копія процесу"));
    // work.idx is still there and no mainmenu files have appeared, so the refusal came before both
    // steps.
    EXPECT_EQ(p.all(), before);
    EXPECT_EQ(p.context.dostup, 0);
}

TEST(Startup, SingleUserStartCleansWritesTheMenuAndGrantsAll) {
    Program p;
    // Values that begin() has to overwrite: dostup goes from 5 to 1 and the name is emptied, as a
    // single user has no logon.
    p.context.dostup = 5;
    p.context.username = "left over";
    shell::Startup s(p.context, [] { return platform::listApp({"Термінал"}, QString()); });
    ASSERT_TRUE(s.begin());
    EXPECT_TRUE(p.messages.asked().isEmpty());
    EXPECT_EQ(p.all(), QStringList({"/keep.dbf", "/keep.fpt", "data/mainmenu.dbf",
                                    "data/mainmenu.fpt", "data/settings.dbf"}));
    // The two are work.idx and project/temp/t.dbf; keep.fpt has no leading underscore.
    EXPECT_EQ(s.cleaned().size(), 2);
    EXPECT_EQ(p.context.dostup, 1);
    EXPECT_TRUE(p.context.username.isEmpty());
    EXPECT_TRUE(s.administration().verefy_user("ADMIN"));
    s.end();
}

TEST(Startup, MultiUserBranch) {
    for (bool logsOn : {true, false}) {
        SCOPED_TRACE(logsOn);
        Program p;
        p.context.gmultiuser = true;
        // Looks into the fake after its ownership has passed to Startup, so it may be used only
        // while s lives. Still null after begin() would mean that the factory was not called.
        shelltest::FakeAdministration* admin = nullptr;
        shell::Startup s(
            p.context, [] { return QString(); },
            [&] {
                auto a = std::make_unique<shelltest::FakeAdministration>();
                a->logonSucceeds = logsOn;
                admin = a.get();
                return std::unique_ptr<kernel::Administration>(std::move(a));
            });
        EXPECT_EQ(s.begin(), logsOn);
        ASSERT_TRUE(admin);
        // Holds for both rounds: the menu is written even when the logon fails.
        EXPECT_TRUE(QFile::exists(p.tmp.filePath("data/mainmenu.dbf")));
        if (logsOn) {
            EXPECT_EQ(admin->log, QStringList({"create", "logon", "verify_data 3", "reestr_user"}));
            s.end();
            EXPECT_EQ(admin->log.last(), "unreestr_user");
        } else {
            // A failed logon ends the sequence, so no user is registered and end() is not called
            // in this round.
            EXPECT_EQ(admin->log, QStringList({"create", "logon"}));
        }
    }
}

TEST(Startup, CaptionAndVersionFromTheProgramFiles) {
    struct Case {
        QStringList files;  // name=version of a sidecar, or a bare name without one
        QString caption, version;
    };
    // Vessar_SA.exe wins over VessarS.exe, so 3.0 is shown and not 2.1. Without a program file the
    // caption has no module part; with one but no sidecar the module part stays and the version is
    // empty.
    const Case cases[] = {
        {{}, "Тарвеск Вессар ", ""},
        {{"VessarS.exe=2.1.0.4"}, "Тарвеск Вессар 2.1.0.4. Модуль Адмін", "2.1.0.4"},
        {{"VessarS.exe=2.1", "Vessar_SA.exe=3.0"}, "Тарвеск Вессар 3.0. Модуль Адмін", "3.0"},
        {{"vessar_sa.EXE"}, "Тарвеск Вессар . Модуль Адмін", ""},
    };
    for (const Case& c : cases) {
        QTemporaryDir tmp;
        for (const QString& f : c.files) {
            const QStringList parts = f.split('=');
            touch(tmp.filePath(parts[0]));
            if (parts.size() == 2) {
                QFile side(tmp.filePath(parts[0] + ".version"));
                ASSERT_TRUE(side.open(QIODevice::WriteOnly));
                // The line end is part of the file but not of the expected version, so the reader
                // has to strip it.
                side.write(parts[1].toUtf8() + "\n");
            }
        }
        const shell::ProgramIdentity id = shell::programIdentity(tmp.path());
        EXPECT_EQ(id.caption, c.caption);
        EXPECT_EQ(id.progversion, c.version);
        EXPECT_TRUE(id.icon.isEmpty());
    }
    // The icon in the program folder is the program's, with or without the admin module.
    QTemporaryDir tmp;
    touch(tmp.filePath("TVESSAR.ICO"));
    // The path comes back in the letter case found on disk.
    EXPECT_EQ(shell::programIdentity(tmp.path()).icon, tmp.filePath("TVESSAR.ICO"));
}

}  // namespace
