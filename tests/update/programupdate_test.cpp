// Program updates: the availability test at start, the launcher's runs of the updater (a
// recording stub) and the install of the program-update files.
#include <gtest/gtest.h>

#include "platform/messages.h"
#include "update/programupdate.h"
#include "update/signature.h"
#include "updaterig.h"

#include <QThread>

using namespace update;
using updtest::Rig;

// The two conversions run in opposite directions: a dotted version becomes the X form used in
// archive names, and an archive name gives back its dotted version. Input that does not fit as a
// whole yields nullopt, not a partial result.
TEST(ProgramUpdate, VersionsInArchiveNames) {
    EXPECT_EQ(versionInFileName(QStringLiteral("2.5.6")), QStringLiteral("2X5X6"));
    // A text holding a slash is refused outright rather than having only its dots replaced, so no
    // path can slip into a file name built from the result.
    EXPECT_EQ(versionInFileName(QStringLiteral("../2")), std::nullopt);
    EXPECT_EQ(versionInFileName(QStringLiteral("2.5/x")), std::nullopt);
    EXPECT_EQ(versionOfArchiveName(QStringLiteral("VS_ADM_2X10X1.zip")), QStringLiteral("2.10.1"));
    // Prefix, separators and extension match in either case, and the trailing zero part is kept.
    // The two names after this one are refused for another product code (COM) and for text after
    // the version.
    EXPECT_EQ(versionOfArchiveName(QStringLiteral("vs_adm_2x6x0.ZIP")), QStringLiteral("2.6.0"));
    EXPECT_EQ(versionOfArchiveName(QStringLiteral("VS_COM_2X6X0.zip")), std::nullopt);
    EXPECT_EQ(versionOfArchiveName(QStringLiteral("VS_ADM_2X6X0_old.zip")), std::nullopt);
}

// Versions compare by number in each part: 2X10X1 must win over 2X9X9 because 10 > 9, although as
// plain text "2X9X9" sorts later.
TEST(ProgramUpdate, LocalFolderOffersTheNewestVersionPartByPart) {
    Rig rig;
    const QString local = rig.dir.path() + QStringLiteral("/local");
    // The COM archive carries the highest version, 3.0.0, and still must not be offered, since
    // only VS_ADM names count as a program version.
    for (const char* n : {"VS_ADM_2X5X6.zip", "VS_ADM_2X10X1.zip", "VS_ADM_2X9X9.zip",
                          "VS_COM_3X0X0.zip", "notes.txt"})
        updtest::writeFile(local + QLatin1Char('/') + QLatin1String(n), "x");
    struct Case {
        const char* running;
        const char* offered;  // "" none
    };
    // An equal version brings no offer, and an empty running version counts as older than what is
    // found. "3.0" has only two parts, yet it is newer than 2.10.1 because the first part already
    // decides, 3 > 2.
    const Case cases[] = {{"2.6.0", "2.10.1"}, {"2.10.1", ""}, {"", "2.10.1"}, {"3.0", ""}};
    for (const Case& c : cases) {
        AvailabilityInput in;
        in.programFolder = rig.program;
        in.progversion = QLatin1String(c.running);
        in.updatePath = local;
        const auto offer = checkAvailability(in);
        if (!*c.offered) {
            EXPECT_FALSE(offer) << c.running;
            continue;
        }
        ASSERT_TRUE(offer) << c.running;
        EXPECT_EQ(offer->caption, QStringLiteral("Доступне локальне оновлення програми ") +
                                      QLatin1String(c.offered));
        // The offer carries the full path of the archive, joined to a folder given without a
        // closing slash, and the program folder as the place of the updater. The launcher takes
        // these same two values as its input.
        EXPECT_EQ(offer->updfile, local + QStringLiteral("/VS_ADM_2X10X1.zip"));
        EXPECT_EQ(offer->pathupdater, rig.program);
    }
}

TEST(ProgramUpdate, ServerOffersANewerVersionAndFetchesTheSiblings) {
    Rig rig;
    const QString root = rig.dir.path() + QStringLiteral("/server/UPDATE/VESSAR/2/");
    // Only the first line is the version: the caption below shows 2.10.0 without the line ending
    // or the notes. Against the running 2.9.5 it is newer because 10 > 9 in the second part.
    updtest::writeFile(root + QStringLiteral("VerVessar3.txt"), "2.10.0\r\nnotes\r\n");
    updtest::writeFile(root + QStringLiteral("VS_ADM_2X10X0.zip"), "adm");
    updtest::writeFile(root + QStringLiteral("VS_KRA_2X10X0.zip"), "kra");
    updtest::writeFile(root + QStringLiteral("VS_COM_2X10X0.zip"), "com");
    // An installed Project/vessarv.exe is what makes the KRA archive wanted. No program belonging
    // to COM is installed, so that archive must stay on the server although it is there.
    updtest::writeFile(rig.program + QStringLiteral("Project/vessarv.exe"), "editor");
    updtest::Server server(rig.dir.path() + QStringLiteral("/server"));
    // Without this stop a server that did not start would leave port 0 in the base address, and
    // the test would fail later as a missing offer.
    ASSERT_TRUE(server.up());
    AvailabilityInput in;
    in.programFolder = rig.program;
    in.progversion = QStringLiteral("2.9.5");
    in.serverBase = server.base();
    in.askServer = true;
    const auto offer = checkAvailability(in);
    ASSERT_TRUE(offer);
    const QString u = rig.program + QStringLiteral("Updates/UpdatesPO/");
    EXPECT_EQ(offer->caption, QStringLiteral("Доступне оновлення програми з інтернету 2.10.0"));
    // The offer names the downloaded copy, not a web address, so the launcher gets a local file in
    // both cases.
    EXPECT_EQ(offer->updfile, u + QStringLiteral("VS_ADM_2X10X0.zip"));
    // The whole folder listing is compared, so a COM archive or a version text left behind by the
    // download would fail here too.
    EXPECT_EQ(
        QDir(u).entryList(QDir::Files, QDir::Name),
        (QStringList{QStringLiteral("VS_ADM_2X10X0.zip"), QStringLiteral("VS_KRA_2X10X0.zip")}));
    // Same version: nothing; server off: the local look alone.
    in.progversion = QStringLiteral("2.10.0");
    EXPECT_FALSE(checkAvailability(in));
    in.progversion = QStringLiteral("2.9.5");
    // The first check left VS_ADM_2X10X0.zip in Updates/UpdatesPO, and 2.9.5 is older than that.
    // Still no offer may come, so the local look must not take the download folder for an update
    // folder.
    in.askServer = false;
    EXPECT_FALSE(checkAvailability(in));
}

namespace {

// Starts no process: each run becomes one text of program name, arguments and "wait" or "go", so a
// single list comparison covers order, arguments and waiting. Joining with blanks loses the
// borders between arguments; the last test of this file checks those with real processes.
struct RecordingRunner : ProcessRunner {
    void run(const QString& program, const QStringList& args, bool wait) override {
        runs << QStringLiteral("%1 %2 %3")
                    .arg(QFileInfo(program).fileName(), args.join(QLatin1Char(' ')),
                         wait ? QStringLiteral("wait") : QStringLiteral("go"));
    }
    QStringList runs;
};

// A program-update archive with its file list and a new updater.
QString programArchive(Rig& rig, const QString& path, bool withUpdater, const QString& key) {
    // The folder is deleted when this function returns, so the table's bytes are read into the
    // file map before that.
    QTemporaryDir t;
    const QString list = t.filePath(QStringLiteral("_tabpath.dbf"));
    std::vector<QStringList> rows{{QStringLiteral("vessar")}};
    // The list spells the updater VessarUpdater while the archive member is vessarupdater, so a
    // launcher comparing the two by exact case would miss it.
    if (withUpdater) rows.push_back({QStringLiteral("VessarUpdater")});
    updtest::makeTable(list, {QStringLiteral("T_NAME")}, rows, 20);
    std::map<QString, QByteArray> files{{QStringLiteral("_tabpath.dbf"), updtest::readFile(list)},
                                        {QStringLiteral("vessar"), "program"}};
    if (withUpdater) files[QStringLiteral("vessarupdater")] = "#!/bin/sh\nnew updater\n";
    // An empty key leaves the archive unsigned; otherwise the named key file of the rig signs it.
    return rig.makeArchive(path, files, key);
}

// One click of the update button, the question answered with Yes unless told otherwise.
struct Launch {
    // The input points at this object's own messages and runner, and the quit callback holds its
    // address. A Launch must therefore stay where it was built: a copy would still report to the
    // first object.
    Launch(Rig& rig, const QString& updfile) {
        in.programFolder = rig.program;
        in.pathupdater = rig.program;
        in.updfile = updfile;
        in.publicKey = publicKeyFile(rig.program);
        in.accessWord = QStringLiteral("Abcdefg");
        in.messages = &messages;
        in.runner = &runner;
        in.quit = [this] { quit = true; };
    }
    // The answer has to be queued before the launch, because the question is asked inside that
    // call. The result is true when the updater was started and the program should end, false when
    // it goes on running.
    bool click(int answer = platform::answer::Yes) {
        messages.queueAnswer(answer);
        return launchProgramUpdate(in);
    }
    platform::ScriptedMessages messages;
    RecordingRunner runner;
    bool quit = false;
    LauncherInput in;
};

}  // namespace

// After Yes the updater is first run on the sibling archive and waited for, then on the program
// archive without waiting, and quit is called. After No nothing is copied or run.
TEST(ProgramUpdate, LauncherRefreshesTheUpdaterAndRunsItOnSiblingsThenTheProgram) {
    Rig rig;
    const QString local = rig.dir.path() + QStringLiteral("/local/");
    const QString updfile = programArchive(rig, local + QStringLiteral("VS_ADM_2X6X0.zip"), true,
                                           QStringLiteral("private.pem"));
    rig.makeArchive(local + QStringLiteral("VS_KRA_2X6X0.ZIP"), {{QStringLiteral("a"), "a"}});
    // A sibling needs both an archive of the same version and its installed program. LIB has only
    // the archive and kolmar.exe only the program, so KRA alone gets a run.
    rig.makeArchive(local + QStringLiteral("VS_LIB_2X6X0.ZIP"), {{QStringLiteral("a"), "a"}});
    updtest::writeFile(rig.program + QStringLiteral("Project/vessarv.exe"), "x");  // KRA
    updtest::writeFile(rig.program + QStringLiteral("Project/kolmar.exe"), "x");  // COM, no archive
    QDir().mkpath(rig.program + QStringLiteral("Updates/UpdatesPO"));
    // The old content lets the check below tell a replaced updater from one left untouched.
    updtest::writeFile(rig.program + kUpdaterName, "old updater");

    Launch l(rig, updfile);
    EXPECT_FALSE(l.click(platform::answer::No));
    EXPECT_TRUE(l.runner.runs.isEmpty());
    EXPECT_FALSE(QFile::exists(rig.program + QStringLiteral("Updates/UpdatesPO/VS_ADM_2X6X0.zip")));

    EXPECT_TRUE(l.click());
    EXPECT_TRUE(l.quit);
    // Both clicks share one Launch, so two messages mean one question per click and no further
    // message on success.
    EXPECT_EQ(l.messages.asked().size(), 2);
    EXPECT_EQ(updtest::readFile(rig.program + kUpdaterName),
              QByteArray("#!/bin/sh\nnew updater\n"));
    // Both runs name the archives where they lie in the local folder, not the copy of VS_ADM made
    // in Updates/UpdatesPO.
    EXPECT_EQ(l.runner.runs, (QStringList{QStringLiteral("vessarupdater ") + local +
                                              QStringLiteral("VS_KRA_2X6X0.ZIP Abcdefg wait"),
                                          QStringLiteral("vessarupdater ") + updfile +
                                              QStringLiteral(" Abcdefg go")}));
    EXPECT_TRUE(QFile::exists(rig.program + QStringLiteral("Updates/UpdatesPO/VS_ADM_2X6X0.zip")));
    // The file list unpacked for the updater must not stay behind, while the archive's copy does.
    EXPECT_FALSE(QFile::exists(rig.program + QStringLiteral("Updates/UpdatesPO/_tabpath.dbf")));
}

// Both archives hold a complete updater, so the signature alone decides. A refusal must leave the
// installed updater as it was, run nothing and return false.
TEST(ProgramUpdate, LauncherHandsOnNoArchiveThatFailsTheCheck) {
    Rig rig;
    const QString local = rig.dir.path() + QStringLiteral("/local/");
    updtest::writeFile(rig.program + kUpdaterName, "old updater");
    struct Case {
        const char* what;
        QString key;
    };
    // An empty key gives an unsigned archive. The stranger's signature is well formed, but its
    // public half is not the one in the program folder.
    for (const Case& c :
         {Case{"unsigned", QString()}, Case{"stranger", QStringLiteral("stranger.pem")}}) {
        const QString updfile =
            programArchive(rig, local + QStringLiteral("VS_ADM_2X6X0.zip"), true, c.key);
        // Emptied for each case, so that a file left by the one before cannot influence the next.
        QDir(rig.program + QStringLiteral("Updates/UpdatesPO")).removeRecursively();
        QDir().mkpath(rig.program + QStringLiteral("Updates/UpdatesPO"));
        Launch l(rig, updfile);
        EXPECT_FALSE(l.click()) << c.what;
        EXPECT_TRUE(l.runner.runs.isEmpty()) << c.what;
        EXPECT_EQ(updtest::readFile(rig.program + kUpdaterName), QByteArray("old updater"))
            << c.what;
        EXPECT_EQ(l.messages.last().title, QStringLiteral("Оновленя ПЗ!")) << c.what;
    }
    // No updater anywhere: the message, the program keeps running.
    QFile::remove(rig.program + kUpdaterName);
    // This archive has a valid signature, so the refusal can only come from the updater: it was
    // just removed from the program folder, and the archive neither lists nor holds one.
    const QString updfile = programArchive(rig, local + QStringLiteral("VS_ADM_2X7X0.zip"), false,
                                           QStringLiteral("private.pem"));
    Launch l(rig, updfile);
    EXPECT_FALSE(l.click());
    EXPECT_EQ(l.messages.last().text, QStringLiteral("Відсутня програма оновлення!"));
    EXPECT_TRUE(l.runner.runs.isEmpty());
}

// An incomplete package must copy nothing; a complete one is copied, and the comparison of
// versions then only chooses the message.
TEST(ProgramUpdate, InstallCopiesTheFourFilesAndComparesVersions) {
    Rig rig;
    const QString tempVes = rig.program + QStringLiteral("Updates/TempVes/");
    const QString target = rig.dir.path() + QStringLiteral("/bin/");
    QDir().mkpath(target);
    for (const QString& n : programUpdateFiles()) updtest::writeFile(tempVes + n, n.toUtf8());
    QFile::remove(tempVes + QStringLiteral("Tools.dll"));
    platform::ScriptedMessages m;
    installProgramFiles(tempVes, target, QStringLiteral("2.9"), QStringLiteral("/x/vessar"), &m,
                        false);
    // One missing file keeps back the three that are present, so the target never ends up with a
    // mix of old and new files.
    EXPECT_TRUE(QDir(target).entryList(QDir::Files).isEmpty());
    // The first line is the heading and the second names the missing file by full path. value(1)
    // gives an empty text if there is no second line, so the test fails instead of crashing.
    EXPECT_EQ(m.last().text.split(QLatin1Char('\n')).value(1),
              QStringLiteral("    \"") + tempVes + QStringLiteral("Tools.dll\" ;"));
    EXPECT_EQ(m.last().title, QStringLiteral("Тарвеск-Вессар"));

    updtest::writeFile(tempVes + QStringLiteral("Tools.dll"), "dll");
    struct Case {
        const char* running;
        const char* package;
        const char* starts;
    };
    const Case cases[] = {
        {"2.9", "2.10\r\n", " Версія, використовуваної Вами програми Вессар  -  2.9."},
        {"2.10", "2.10", "Версія програми Вессар у Вас - 2.10 - актуальна."},
        {"2.10", "2.10.0.1", " Версія, використовуваної Вами"},
        {"2.10", "2.9.99", "Версія програми Вессар у Вас - 2.10 - актуальна."},
        {"", "2.10", "Неможливо визначити версію \"/x/vessar\""}};
    for (const Case& c : cases) {
        updtest::writeFile(tempVes + QStringLiteral("VerVessar.txt"), c.package);
        installProgramFiles(tempVes, target, QLatin1String(c.running), QStringLiteral("/x/vessar"),
                            &m, false);
        EXPECT_TRUE(m.last().text.startsWith(QString::fromUtf8(c.starts)))
            << c.running << " " << m.last().text.toStdString();
        // The first pass puts the four files into the empty target; later passes find them there,
        // and the count must not grow.
        EXPECT_EQ(QDir(target).entryList(QDir::Files).size(), 4);
    }
}

TEST(ProgramUpdate, TheUpdaterRunsAsAProgramWithItsArgumentsAsGiven) {
    Rig rig;
    // A folder name with blanks and a quote stays one argument.
    const QString local = rig.dir.path() + QStringLiteral("/local dir 'x'/");
    // The record lies outside the folder with the quote, because the stub puts this path between
    // single quotes, which a quote in the path would end.
    const QString record = rig.dir.path() + QStringLiteral("/runs.txt");
    QTemporaryDir t;
    const QString list = t.filePath(QStringLiteral("_tabpath.dbf"));
    updtest::makeTable(list, {QStringLiteral("T_NAME")}, {{QStringLiteral("vessarupdater")}}, 20);
    // Each argument is written with a bar after it and each run ends with a line break, so a path
    // with blanks split in two would show an extra bar.
    const QByteArray stub = "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done >> '" +
                            record.toUtf8() + "'\necho >> '" + record.toUtf8() + "'\n";
    const QString updfile =
        rig.makeArchive(local + QStringLiteral("VS_ADM_2X6X0.zip"),
                        {{QStringLiteral("_tabpath.dbf"), updtest::readFile(list)},
                         {QStringLiteral("vessarupdater"), stub}});
    rig.makeArchive(local + QStringLiteral("VS_GRD_2X6X0.ZIP"), {{QStringLiteral("a"), "a"}});
    updtest::writeFile(rig.program + QStringLiteral("Project/skelda.exe"), "x");
    QDir().mkpath(rig.program + QStringLiteral("Updates/UpdatesPO"));
    SystemProcessRunner runner;
    Launch l(rig, updfile);
    // Real processes replace the recorder. The runner is declared before the Launch and so
    // outlives the pointer to it.
    l.in.runner = &runner;
    // No updater was placed in the program folder, so the stub from the archive has to be
    // installed there and be able to start.
    ASSERT_TRUE(l.click());
    // The last run is not waited for.
    for (int i = 0; i < 200 && updtest::readFile(record).count('\n') < 2; ++i) QThread::msleep(25);
    // The sibling's line comes first because that run is waited for. The loop above gives the
    // second one up to 200 × 25 ms = 5 s; after that this comparison fails.
    EXPECT_EQ(QString::fromUtf8(updtest::readFile(record)),
              local + QStringLiteral("VS_GRD_2X6X0.ZIP|Abcdefg|\n") + updfile +
                  QStringLiteral("|Abcdefg|\n"));
}
