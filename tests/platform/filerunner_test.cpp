#include "platform/filerunner.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include "platform/messages.h"
#include "platform/runcontext.h"

using namespace platform;

namespace {

// A desktop that records what would be run.
class FakeLauncher : public Launcher {
  public:
    struct Started {
        QString program;
        QStringList args;
        QString folder;
    };
    std::optional<QString> defaultApp = QStringLiteral("viewer.desktop");
    QList<DesktopEntry> apps;
    QMap<QString, QString> executables;  // name on the PATH -> full path
    bool openOk = true;
    bool startOk = true;

    QStringList opened;
    QList<Started> started;
    QStringList askedTypes;

    QStringList mimeTypesOf(const QString& path) override {
        return path.endsWith(".c") ? QStringList{"text/x-csrc", "text/plain"}
                                   : QStringList{"application/pdf"};
    }
    std::optional<QString> defaultApplication(const QString& t) override {
        askedTypes << t;
        return defaultApp;
    }
    QList<DesktopEntry> applicationsFor(const QStringList&) override { return apps; }
    QString findExecutable(const QString& name) override { return executables.value(name); }
    bool openWithDesktop(const QString& f) override {
        opened << f;
        return openOk;
    }
    bool start(const QString& p, const QStringList& a, const QString& w) override {
        started.append({p, a, w});
        return startOk;
    }
};

class FakeChooser : public ProgramChooser {
  public:
    std::optional<ProgramChoice> answer;
    int calls = 0;
    QString file;
    int offered = 0;
    std::optional<ProgramChoice> chooseProgram(const QString& f,
                                               const QList<DesktopEntry>& apps) override {
        ++calls;
        file = f;
        offered = int(apps.size());
        return answer;
    }
};

void writeFile(const QString& path, const QByteArray& data, bool executable = false) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup);
}

class FileRunnerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = QDir::cleanPath(tmp.path());
        QDir(root).mkpath("Docs/Sub");
        writeFile(root + "/Docs/Report.PDF", "%PDF-1.4");
        writeFile(root + "/Docs/main.c", "int main(){}");
        writeFile(root + "/tool.sh", "#!/bin/sh\n", true);
        writeFile(root + "/plain.txt", "text");
        writeFile(root + "/fake.exe", "MZ\x90\x00", true);
    }
    QString p(QString s) const { return s.replace("%T", root); }

    QTemporaryDir tmp;
    QString root;
};

}  // namespace

TEST_F(FileRunnerTest, DecisionsAndFailureTexts) {
    struct Case {
        const char* name;
        QString file;
        QVariant runWith;
        std::optional<QString> defaultApp;
        bool openOk, startOk;
        int code;
        QString message;      // "" for none
        QString opened;       // what the desktop's opener got
        QStringList started;  // program, then arguments
        QString startedFolder;
    };
    const std::optional<QString> viewer = QStringLiteral("viewer.desktop");
    const Case cases[] = {
        {"associated program",
         "%T/Docs/Report.PDF",
         {},
         viewer,
         true,
         true,
         42,
         "",
         "%T/Docs/Report.PDF",
         {},
         ""},
        {"stored Windows path in another case",
         "\"%T\\docs\\report.pdf\"",
         {},
         viewer,
         true,
         true,
         42,
         "",
         "%T/Docs/Report.PDF",
         {},
         ""},
        {"desktop cannot be asked: opener tries",
         "%T/Docs/Report.PDF",
         {},
         std::nullopt,
         true,
         true,
         42,
         "",
         "%T/Docs/Report.PDF",
         {},
         ""},
        {"missing file",
         "%T/Docs/none.pdf",
         {},
         viewer,
         true,
         true,
         2,
         "File not found",
         "",
         {},
         ""},
        {"missing folder",
         "%T/Nowhere/none.pdf",
         {},
         viewer,
         true,
         true,
         3,
         "Path not found",
         "",
         {},
         ""},
        {"opener fails",
         "%T/Docs/Report.PDF",
         {},
         viewer,
         false,
         true,
         27,
         "Incomplete or invalid file association",
         "%T/Docs/Report.PDF",
         {},
         ""},
        {"address",
         "https://example.org/page",
         {},
         viewer,
         true,
         true,
         42,
         "",
         "https://example.org/page",
         {},
         ""},
        {"second argument not text",
         "%T/Docs/Report.PDF",
         QVariant(7),
         viewer,
         true,
         true,
         42,
         "",
         "%T/Docs/Report.PDF",
         {},
         ""},
        {"blank program",
         "%T/Docs/Report.PDF",
         QVariant(QString("  ")),
         viewer,
         true,
         true,
         42,
         "",
         "%T/Docs/Report.PDF",
         {},
         ""},
        {"program by full path",
         "\"%T/Docs/Report.PDF\"",
         QVariant(QString("%T/tool.sh")),
         viewer,
         true,
         true,
         42,
         "",
         "",
         {"%T/tool.sh", "%T/Docs/Report.PDF"},
         "%T/Docs"},
        {"program by stored path in another case",
         "%T/Docs/main.c",
         QVariant(QString("%T\\TOOL.SH")),
         viewer,
         true,
         true,
         42,
         "",
         "",
         {"%T/tool.sh", "%T/Docs/main.c"},
         "%T/Docs"},
        {"program on the PATH",
         "%T/Docs/Report.PDF",
         QVariant(QString("tool")),
         viewer,
         true,
         true,
         42,
         "",
         "",
         {"%T/tool.sh", "%T/Docs/Report.PDF"},
         "%T/Docs"},
        {"file without folder: no working folder",
         "page.htm",
         QVariant(QString("tool")),
         viewer,
         true,
         true,
         42,
         "",
         "",
         {"%T/tool.sh", "page.htm"},
         ""},
        {"name like an option",
         "-x.txt",
         QVariant(QString("tool")),
         viewer,
         true,
         true,
         42,
         "",
         "",
         {"%T/tool.sh", "./-x.txt"},
         ""},
        {"program missing",
         "%T/Docs/Report.PDF",
         QVariant(QString("%T/none.sh")),
         viewer,
         true,
         true,
         2,
         "File not found",
         "",
         {},
         ""},
        {"program not on the PATH",
         "%T/Docs/Report.PDF",
         QVariant(QString("winword.exe")),
         viewer,
         true,
         true,
         2,
         "File not found",
         "",
         {},
         ""},
        {"program not executable",
         "%T/Docs/Report.PDF",
         QVariant(QString("%T/plain.txt")),
         viewer,
         true,
         true,
         5,
         "Access denied",
         "",
         {},
         ""},
        {"program a folder",
         "%T/Docs/Report.PDF",
         QVariant(QString("%T/Docs")),
         viewer,
         true,
         true,
         5,
         "Access denied",
         "",
         {},
         ""},
        {"program not a Linux executable",
         "%T/Docs/Report.PDF",
         QVariant(QString("%T/fake.exe")),
         viewer,
         true,
         true,
         11,
         "Invalid EXE file or error in EXE image",
         "",
         {},
         ""},
        {"program fails to start",
         "%T/Docs/Report.PDF",
         QVariant(QString("%T/tool.sh")),
         viewer,
         true,
         false,
         0,
         "Unknown error",
         "",
         {"%T/tool.sh", "%T/Docs/Report.PDF"},
         "%T/Docs"},
        {"the Windows browser is the desktop's",
         "%T/Docs/Report.PDF",
         QVariant(QString("iexplore")),
         viewer,
         true,
         true,
         42,
         "",
         "%T/Docs/Report.PDF",
         {},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedMessages m;
        FakeLauncher l;
        l.defaultApp = c.defaultApp;
        l.openOk = c.openOk;
        l.startOk = c.startOk;
        l.executables["tool"] = root + "/tool.sh";
        FakeChooser chooser;
        QVariant runWith = c.runWith;
        if (runWith.typeId() == QMetaType::QString) runWith = p(runWith.toString());
        EXPECT_EQ(FileRunner(m, l, &chooser).run(p(c.file), runWith), c.code);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(m.asked().isEmpty());
        } else {
            ASSERT_EQ(m.asked().size(), 1);
            EXPECT_EQ(m.last().text, c.message);
            EXPECT_EQ(m.last().title, "Не вдалося відкрити файл.");
            EXPECT_EQ(m.last().type, 48);
        }
        EXPECT_EQ(l.opened, c.opened.isEmpty() ? QStringList() : QStringList{p(c.opened)});
        if (c.started.isEmpty()) {
            EXPECT_TRUE(l.started.isEmpty());
        } else {
            ASSERT_EQ(l.started.size(), 1);
            QStringList expected;
            for (const QString& s : c.started) expected << p(s);
            EXPECT_EQ(QStringList{l.started[0].program} + l.started[0].args, expected);
            EXPECT_EQ(l.started[0].folder, p(c.startedFolder));
        }
        EXPECT_EQ(chooser.calls, 0);
    }
}

TEST_F(FileRunnerTest, NoAssociationOffersTheChooserWithoutAMessage) {
    DesktopEntry editor;
    editor.name = "Редактор";
    editor.exec = "editor --new-window %U";
    editor.workingFolder = "/tmp";
    DesktopEntry pager;
    pager.exec = "/usr/bin/pager";

    struct Case {
        const char* name;
        std::optional<ProgramChoice> answer;
        QStringList started;  // program, then arguments
        QString folder;
    };
    const Case cases[] = {
        {"cancelled", std::nullopt, {}, ""},
        {"an offered application",
         ProgramChoice{0, {}},
         {"/opt/bin/editor", "--new-window", "%T/Docs/main.c"},
         "/tmp"},
        {"an application with a full path",
         ProgramChoice{1, {}},
         {"/usr/bin/pager", "%T/Docs/main.c"},
         ""},
        {"a program browsed for",
         ProgramChoice{-1, root + "/tool.sh"},
         {"%T/tool.sh", "%T/Docs/main.c"},
         ""},
        {"a browsed file that is not a program", ProgramChoice{-1, root + "/plain.txt"}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedMessages m;
        FakeLauncher l;
        l.defaultApp = QString();
        l.apps = {editor, pager};
        l.executables["editor"] = "/opt/bin/editor";
        FakeChooser chooser;
        chooser.answer = c.answer;
        EXPECT_EQ(FileRunner(m, l, &chooser).run(root + "/Docs/main.c"), 31);
        EXPECT_TRUE(m.asked().isEmpty());
        EXPECT_EQ(l.askedTypes, QStringList{"text/x-csrc"});
        EXPECT_TRUE(l.opened.isEmpty());
        EXPECT_EQ(chooser.calls, 1);
        EXPECT_EQ(chooser.file, root + "/Docs/main.c");
        EXPECT_EQ(chooser.offered, 2);
        if (c.started.isEmpty()) {
            EXPECT_TRUE(l.started.isEmpty());
        } else {
            ASSERT_EQ(l.started.size(), 1);
            QStringList expected;
            for (const QString& s : c.started) expected << p(s);
            EXPECT_EQ(QStringList{l.started[0].program} + l.started[0].args, expected);
            EXPECT_EQ(l.started[0].folder, c.folder);
        }
    }
}

TEST(FileRunnerTexts, EveryCodeHasItsLine) {
    const std::pair<int, const char*> cases[] = {
        {0, "Unknown error"},
        {2, "File not found"},
        {3, "Path not found"},
        {5, "Access denied"},
        {8, "Out of memory"},
        {11, "Invalid EXE file or error in EXE image"},
        {26, "A sharing violation occurred"},
        {27, "Incomplete or invalid file association"},
        {28, "DDE Time out"},
        {29, "DDE transaction failed"},
        {30, "DDE busy"},
        {32, "DLL not found"},
        {12, "Unknown error"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(FileRunner::errorText(code), text) << code;
}

TEST_F(FileRunnerTest, RealStartInTheFilesFolder) {
    // /bin/sh given as the program runs the file as a script, in the file's folder.
    writeFile(root + "/Docs/Sub/job.sh", "echo started > ran.txt\n");
    ScriptedMessages m;
    DesktopLauncher desktop;
    FileRunner runner(m, desktop);
    EXPECT_EQ(runner.run(root + "/Docs/Sub/job.sh", QString("/bin/sh")), FileRunner::Started);
    EXPECT_EQ(runner.run(root + "/Docs/Sub/job.sh", QString("/bin/true")), FileRunner::Started);
    EXPECT_TRUE(m.asked().isEmpty());
    // Through the run's context: a missing program is told through its message interface.
    RunContext ctx;
    ctx.messages = &m;
    runfile(ctx, root + "/Docs/Sub/job.sh", QString(root + "/none"));
    ASSERT_EQ(m.asked().size(), 1);
    EXPECT_EQ(m.last().text, "File not found");
    QElapsedTimer t;
    t.start();
    while (!QFile::exists(root + "/Docs/Sub/ran.txt") && t.elapsed() < 10000) QThread::msleep(20);
    EXPECT_TRUE(QFile::exists(root + "/Docs/Sub/ran.txt"));
}
