// Applying a folder of signed update archives: order, current codes, the report and the
// files a script leaves, a failing script undone, refused archives and the script's reach.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "platform/messages.h"
#include "update/signature.h"
#include "update/updaterun.h"
#include "update/updatescript.h"
#include "updaterig.h"

using namespace update;
using updtest::column;
using updtest::Rig;

namespace {

using updtest::captions;
using updtest::k01;
using updtest::k02;
using updtest::k03;
using updtest::k04;

// The folder must end with a slash, as the file name is appended directly. Only the first row
// counts, and a table without rows gives an empty string.
QString crntupdate(const QString& folder) {
    const QStringList c = column(folder + QStringLiteral("info.dbf"), QStringLiteral("CRNTUPDATE"));
    return c.isEmpty() ? QString() : c.first();
}

// Sets up an UpdateRun whose messages and status lines a test can read afterwards. The run holds a
// pointer to messages and is given status, so both are declared before it: members are destroyed
// in reverse order, and the run goes first.
struct Runner {
    explicit Runner(Rig& rig) {
        UpdateServices s;
        s.programFolder = rig.program;
        s.messages = &messages;
        s.executableFolder = rig.program;
        run = std::make_unique<UpdateRun>(s, status);
    }
    platform::ScriptedMessages messages;
    StatusList status;
    std::unique_ptr<UpdateRun> run;
};

// How a status line names the database it is about.
QString of(const char* code, const QString& folder) {
    // cleanPath drops the slash that ends the rig's folder names, so ".../norms/" is expected as
    // ".../norms" in the status line.
    return QStringLiteral(" (БД %1, %2)")
        .arg(QString::fromLatin1(code), QDir::toNativeSeparators(QDir::cleanPath(folder)));
}

}  // namespace

// One run covers two databases. For 4417 the archive of the current code is skipped, the second is
// applied, the third fails and the fourth is held back. Database 5012 must still get its archive,
// since a failure only stops the database it belongs to.
TEST(BaseUpdate, AppliesInOrderAndAFailedScriptHoldsBackItsDatabase) {
    Rig rig;
    const QString db = rig.addDatabase(QStringLiteral("norms"), QStringLiteral("4417"), k01,
                                       {QStringLiteral("first")});
    // The January code makes the February archive of this database due.
    const QString other = rig.addDatabase(QStringLiteral("other"), QStringLiteral("5012"),
                                          QStringLiteral("VS_5012_2019_01_20190101"));
    const QString arch = rig.dir.path() + QStringLiteral("/arch");
    // The current code itself is not applied again.
    rig.updateArchive(arch, k01, updtest::appendingScript(QStringLiteral("again"), k01));
    rig.updateArchive(
        arch, k02,
        updtest::appendingScript(QStringLiteral("second"), k02) +
            QStringLiteral(
                "vessar.copyFile('protupd_4417_2019_02_20190220.txt', "
                "'protupd_4417_2019_02_20190220.txt');\n"
                "vessar.copyFile('VERVS_4417_2019_02.html', 'VERVS_4417_2019_02.html');\n"),
        {{QStringLiteral("protupd_4417_2019_02_20190220.txt"), "protocol"},
         {QStringLiteral("VERVS_4417_2019_02.html"), "<html>changes</html>"}});
    // Changes the table, moves the code on, then fails on line 4.
    rig.updateArchive(arch, k03,
                      QStringLiteral("var t = vessar.open('docs.dbf');\n"
                                     "t.append({NAME: 'third'}); t.pack();\n"
                                     "vessar.setCurrentUpdate('%1');\n"
                                     "t.replace(1, {NOSUCH: 'x'});\n")
                          .arg(k03));
    rig.updateArchive(arch, k04, updtest::appendingScript(QStringLiteral("fourth"), k04));
    // A script without a result counts as a success.
    rig.updateArchive(arch, QStringLiteral("VS_5012_2019_02_20190201"),
                      QStringLiteral("vessar.setCurrentUpdate('VS_5012_2019_02_20190201');"));
    Runner r(rig);
    // The result is true although one script failed, because other archives were applied. The
    // tests below where nothing is applied expect false.
    EXPECT_TRUE(r.run->baseupdate(arch, false));

    // The third script had already appended and packed its row when it failed, so the missing
    // "third" shows that its changes were taken back.
    EXPECT_EQ(column(db + QStringLiteral("docs.dbf"), QStringLiteral("NAME")),
              (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    // The failing script had set the code to k03 before its error. Finding k02 means that info.dbf
    // was restored together with docs.dbf, to the state after the last archive that succeeded.
    EXPECT_EQ(crntupdate(db), k02);
    EXPECT_EQ(crntupdate(other), QStringLiteral("VS_5012_2019_02_20190201"));
    EXPECT_EQ(updtest::readFile(db + QStringLiteral("protupd_4417_2019_02_20190220.txt")),
              QByteArray("protocol"));
    // The names the catalogue's dialog looks for.
    EXPECT_TRUE(QFile::exists(db + catalogue::protocolFileName(k02)));
    EXPECT_TRUE(QFile::exists(db + catalogue::changeListFileName(k02)));
    const QStringList lines = captions(r.status);
    // Each line names the database it is about.
    const QString norms = of("4417", db), others = of("5012", other);
    // The fifth line carries the script error, whose wording is not fixed here, so it is compared
    // with itself and its beginning is checked below. value() gives an empty string when the list
    // is too short, where an index would go out of range. The archives of 4417 come first and in
    // code order, then the one of 5012.
    EXPECT_EQ(
        lines,
        (QStringList{
            "[ ] Виконується оновлення з файлу VS_4417_2019_02_20190220.ZIP" + norms,
            "[x] Оновлення з файлу VS_4417_2019_02_20190220.ZIP" + norms + " виконано.",
            "[ ] Виконується оновлення з файлу VS_4417_2019_03_20190320.ZIP" + norms,
            "[ ] Оновлення з файлу VS_4417_2019_03_20190320.ZIP" + norms + " виконати не вдалося.",
            lines.value(4),
            "[ ] Виконується оновлення з файлу VS_4417_2019_04_20190420.ZIP" + norms,
            "[ ] Оновлення з файлу VS_4417_2019_04_20190420.ZIP" + norms +
                " не виконувалось: попереднє оновлення цієї бази не вдалося.",
            "[ ] Виконується оновлення з файлу VS_5012_2019_02_20190201.ZIP" + others,
            "[x] Оновлення з файлу VS_5012_2019_02_20190201.ZIP" + others + " виконано.",
        }))
        << lines.join('\n').toStdString();
    // The error is in the fourth line of the script text, the t.replace with an unknown column, so
    // the reported number must count from the first line of Content.txt itself.
    EXPECT_TRUE(lines.value(4).startsWith(QStringLiteral("[ ] Content.txt, рядок 4: ")))
        << lines.value(4).toStdString();
    // The report the scripts wrote, as XML; the unpack folders are gone.
    const QByteArray log = updtest::readFile(rig.program + QStringLiteral("Update.log"));
    EXPECT_TRUE(log.startsWith("<?xml")) << log.constData();
    EXPECT_TRUE(log.contains("<entry code=\"VS_4417_2019_02_20190220\" time=")) << log.constData();
    EXPECT_TRUE(log.contains(">second</entry>")) << log.constData();
    // The fourth script would have written this entry, so its absence shows that the script was
    // not run at all, beyond what the status line says.
    EXPECT_FALSE(log.contains("fourth"));
    // AllEntries counts folders as well as files, so an empty unpack folder left behind fails the
    // check too.
    EXPECT_TRUE(QDir(rig.program + QStringLiteral("Updates/TEMP"))
                    .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                    .isEmpty());
    // The pause at the end.
    ASSERT_FALSE(r.messages.asked().isEmpty());
    EXPECT_EQ(r.messages.last().title, QStringLiteral("Тарвеск-Вессар2"));
}

// The script makes several kinds of change before it ends: a removed and packed row, a new memo
// column, a new row, a new current code and a file in a new subfolder. It then returns false, so
// the undo must also work for a script that reports failure without throwing.
TEST(BaseUpdate, AFailedScriptLeavesTheDatabaseFilesAsTheyWere) {
    Rig rig;
    const QString db = rig.addDatabase(QStringLiteral("norms"), QStringLiteral("4417"), k01,
                                       {QStringLiteral("a"), QStringLiteral("b")});
    // The raw bytes are kept, since comparing column values would miss a changed header, a
    // deletion mark or an added column.
    const QByteArray docs = updtest::readFile(db + QStringLiteral("docs.dbf"));
    const QByteArray info = updtest::readFile(db + QStringLiteral("info.dbf"));
    const QString arch = rig.dir.path() + QStringLiteral("/arch");
    rig.updateArchive(arch, k02,
                      QStringLiteral("var t = vessar.open('docs.dbf');\n"
                                     "t.remove(1); t.pack(); t.addColumn('NOTE', 'M', 0, 0);\n"
                                     "t.append({NAME: 'new', NOTE: 'memo'});\n"
                                     "vessar.setCurrentUpdate('%1');\n"
                                     "vessar.copyFile('extra.txt', 'sub/extra.txt');\n"
                                     "return false;\n")
                          .arg(k02),
                      {{QStringLiteral("extra.txt"), "extra"}});
    Runner r(rig);
    r.run->baseupdate(arch, false);
    EXPECT_EQ(updtest::readFile(db + QStringLiteral("docs.dbf")), docs);
    EXPECT_EQ(updtest::readFile(db + QStringLiteral("info.dbf")), info);
    // A memo column stores its text in a companion file. The table had no such column at the
    // start, so undoing the script means deleting this file, not just restoring an old one.
    EXPECT_FALSE(QFile::exists(db + QStringLiteral("docs.fpt")));
    EXPECT_FALSE(QFile::exists(db + QStringLiteral("sub/extra.txt")));
    EXPECT_EQ(crntupdate(db), k01);
}

TEST(BaseUpdate, TamperedUnsignedAndStrangerSignedArchivesAreRefusedBeforeAnythingRuns) {
    Rig rig;
    const QString db = rig.addDatabase(QStringLiteral("norms"), QStringLiteral("4417"), k01);
    const QString arch = rig.dir.path() + QStringLiteral("/arch");
    // A script that runs leaves ran.txt in the database folder, so that file's absence shows that
    // no refused archive got as far as its script.
    const QString marker = QStringLiteral("vessar.copyFile('Info.txt', 'ran.txt');\n");
    // Tampered: the script replaced after signing.
    const QString tampered = rig.updateArchive(arch, k02, marker);
    {
        // The new Content.txt replaces the member of the same name, while the signature was made
        // over the old text. The temporary folder is only needed until the archive has been
        // rewritten.
        QTemporaryDir t;
        updtest::writeFile(t.filePath(QStringLiteral("Content.txt")),
                           (marker + QStringLiteral("vessar.setCurrentUpdate('x');")).toUtf8());
        ASSERT_TRUE(platform::Archiver::add(tampered, {t.filePath(QStringLiteral("Content.txt"))}));
    }
    rig.updateArchive(arch, k03, marker, {}, QString());                       // unsigned
    rig.updateArchive(arch, k04, marker, {}, QStringLiteral("stranger.pem"));  // another key
    Runner r(rig);
    EXPECT_FALSE(r.run->baseupdate(arch, false));  // every archive refused: nothing applied
    EXPECT_FALSE(QFile::exists(db + QStringLiteral("ran.txt")));
    EXPECT_EQ(crntupdate(db), k01);
    // In this run only the first archive gets a signature message. The other two wait behind it,
    // which is why their signatures are checked directly further down.
    const QStringList lines = captions(r.status);
    EXPECT_TRUE(lines.contains(QStringLiteral(
        "[ ] Файл VS_4417_2019_02_20190220.ZIP відхилено: цифровий підпис недійсний.")))
        << lines.join('\n').toStdString();
    // The first refusal holds back the later archives of the database.
    EXPECT_TRUE(lines.contains("[ ] Оновлення з файлу VS_4417_2019_03_20190320.ZIP" +
                               of("4417", db) +
                               " не виконувалось: попереднє оновлення цієї бази не вдалося."));
    EXPECT_TRUE(QDir(rig.program + QStringLiteral("Updates/TEMP"))
                    .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                    .isEmpty());
    // Each on its own.
    const QString key = publicKeyFile(rig.program);
    // A missing signature and a wrong one have different messages. A signature by another key
    // reads the same as a tampered archive: both are simply invalid for the program's public key.
    EXPECT_EQ(verifyArchive(arch + QStringLiteral("/VS_4417_2019_03_20190320.zip"), key).message(),
              QStringLiteral("немає цифрового підпису"));
    EXPECT_EQ(verifyArchive(arch + QStringLiteral("/VS_4417_2019_04_20190420.zip"), key).message(),
              QStringLiteral("цифровий підпис недійсний"));
    // Signed again with the rig's usual key, the same archive passes, so the refusal above was due
    // to the key and not to the contents.
    rig.sign(arch + QStringLiteral("/VS_4417_2019_04_20190420.zip"));
    EXPECT_TRUE(verifyArchive(arch + QStringLiteral("/VS_4417_2019_04_20190420.zip"), key));
}

// The archives are built with Python's zipfile module, which stores a member name such as
// "../../evil.txt" as given. The test therefore needs /usr/bin/python3. Each archive is refused at
// three points: by the signing tool, by digestArchive and by the update run.
TEST(BaseUpdate, HostileMemberNamesAreRefusedAndNothingIsWritten) {
    Rig rig;
    const QString db = rig.addDatabase(QStringLiteral("norms"), QStringLiteral("4417"), k01);
    const QString arch = rig.dir.path() + QStringLiteral("/arch");
    QDir().mkpath(arch);
    // Zip files other tools can make: ".." and absolute members, and two members that
    // would land on one bare name.
    struct Case {
        const char* code;
        const char* member;
    };
    // The third case holds both "Content.txt" and "sub/Content.txt". With folders dropped, both
    // would be written to Content.txt, and one script could take the place of the other.
    const Case cases[] = {{"VS_4417_2019_02_20190220", "../../evil.txt"},
                          {"VS_4417_2019_03_20190320", "/tmp/evil-absolute.txt"},
                          {"VS_4417_2019_04_20190420", "sub/Content.txt"}};
    for (const Case& c : cases) {
        const QString zip =
            arch + QLatin1Char('/') + QLatin1String(c.code) + QStringLiteral(".zip");
        QProcess py;
        py.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import zipfile,sys\n"
                                 "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                                 "z.writestr('Content.txt','vessar.setCurrentUpdate(\"x\")')\n"
                                 "z.writestr('Info.txt','i')\n"
                                 "z.writestr(sys.argv[2],'evil')\n"
                                 "z.close()\n"),
                  zip, QLatin1String(c.member)});
        ASSERT_TRUE(py.waitForFinished(20000));
        ASSERT_EQ(py.exitCode(), 0);
        // The signing tool refuses such an archive too.
        EXPECT_NE(rig.sign(zip), 0) << c.member;
        // The digest has to fail as well, and its message must contain the last part of the
        // member's name: for "../../evil.txt" the section after the final slash is "evil.txt".
        const auto d = digestArchive(zip);
        ASSERT_FALSE(d) << c.member;
        EXPECT_TRUE(
            d.message().contains(QString::fromLatin1(c.member).section(QLatin1Char('/'), -1)))
            << c.member << " " << d.message().toStdString();
    }
    Runner r(rig);
    r.run->baseupdate(arch, false);
    EXPECT_EQ(crntupdate(db), k01);
    // Unpacked into a folder directly under Updates/TEMP, "../../evil.txt" climbs two levels and
    // would land in Updates.
    EXPECT_FALSE(QFile::exists(rig.program + QStringLiteral("Updates/evil.txt")));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/evil-absolute.txt")));
    // Only the first archive's refusal is looked for, as the later ones of the same database are
    // held back by it. The message names the bad member in full, with its path.
    const QStringList lines = captions(r.status);
    EXPECT_TRUE(
        lines.contains(QStringLiteral("[ ] Файл VS_4417_2019_02_20190220.ZIP відхилено: "
                                      "недопустиме ім'я члена архіву «../../evil.txt».")))
        << lines.join('\n').toStdString();
}

// Neither database has anything due: 4417 already stands at k02, later than the offered k01, and
// 5012 has no current code to continue from. The run then returns false and leaves one closing
// line that lists the codes of the archives it found.
TEST(BaseUpdate, NothingDueGivesTheClosingLineWithTheCodesFound) {
    Rig rig;
    rig.addDatabase(QStringLiteral("norms"), QStringLiteral("4417"), k02);
    rig.addDatabase(QStringLiteral("own"), QStringLiteral("5012"), QString());
    const QString arch = rig.dir.path() + QStringLiteral("/arch");
    rig.updateArchive(arch, k01, QString());
    rig.updateArchive(arch, QStringLiteral("VS_5012_2019_02_20190201"), QString());
    Runner r(rig);
    EXPECT_FALSE(r.run->baseupdate(arch, false));
    EXPECT_EQ(captions(r.status), QStringList{QStringLiteral(
                                      "[ ] Файли ОНОВЛЕНЬ для БД: 4417,5012, або ВІДСУТНІ, або не "
                                      "АКТУАЛЬНІ. Це повідомлення не фіксується в Протоколі "
                                      "оновлень.")});
    // An empty folder: two blanks between the colon and "або".
    Runner empty(rig);
    // This folder was not created, so there are no archives and no codes. In the text above each
    // code has a comma after it, as in "4417,5012, або"; with none of them the blanks on either
    // side of the list meet.
    EXPECT_FALSE(empty.run->baseupdate(rig.dir.path() + QStringLiteral("/none"), false));
    // cCaption is the bare text of the line, without the "[ ] " mark seen in the captions() result
    // above.
    EXPECT_TRUE(empty.status.lines().value(0).cCaption.startsWith(
        QStringLiteral("Файли ОНОВЛЕНЬ для БД:  або")));
}

// Each script tries one way out of the two folders it may use, or to the native objects behind its
// API, and must end in an error.
TEST(UpdateScript, SeesNothingOutsideItsFolders) {
    Rig rig;
    const QString db = rig.addDatabase(QStringLiteral("norms"), QStringLiteral("4417"), k01);
    const QString outside = rig.dir.path() + QStringLiteral("/outside/");
    updtest::makeTable(outside + QStringLiteral("secret.dbf"), {QStringLiteral("NAME")},
                       {{QStringLiteral("s")}});
    // Both links have harmless names inside the database folder but lead outside it, so a check of
    // the path's text alone would let them through. One is a linked folder, the other a linked
    // file.
    QFile::link(outside, db + QStringLiteral("link"));
    QFile::link(outside + QStringLiteral("secret.dbf"), db + QStringLiteral("linked.dbf"));
    const QString unpack = rig.dir.path() + QStringLiteral("/unpack/");
    updtest::writeFile(unpack + QStringLiteral("a.txt"), "a");
    const char* scripts[] = {
        "vessar.open('../outside/secret.dbf')",
        "vessar.open('" VESSAR_SOURCE_DIR "/tests/data/x.dbf')",
        "vessar.open('link/secret.dbf')",
        "vessar.open('linked.dbf')",
        "vessar.open('C:\\\\x.dbf')",
        "vessar.copyFile('a.txt', '../outside/a.txt')",
        "vessar.copyFile('/etc/hostname', 'h.txt')",
        "vessar.copyFile('..\\\\unpack\\\\a.txt', 'h.txt')",
        "vessar.copyFile('a.txt', 'link/a.txt')",
        "var x = typeof XMLHttpRequest !== 'undefined' || typeof Qt !== 'undefined'; if (x) throw "
        "1; throw new Error('none')",
        // The native objects behind the API stay out of reach.
        "vessar.deleteLater()",
        "vessar.open('docs.dbf').deleteLater()",
        "vessar.open = null; vessar.open('docs.dbf').objectName.length",
    };
    for (const char* s : scripts) {
        ScriptRun run;
        run.script = QStringLiteral("\n") + QString::fromUtf8(s);
        run.dbpath = db + QStringLiteral("dbsettings.dbf");
        run.databaseFolder = QDir::cleanPath(db);
        run.archiveFolder = QDir::cleanPath(unpack);
        run.updateLog = rig.program + QStringLiteral("Update.log");
        run.journalFolder = rig.dir.path() + QStringLiteral("/kept");
        run.code = k02;
        const ScriptOutcome o = runUpdateScript(run);
        EXPECT_FALSE(o.ok) << s;
        EXPECT_EQ(o.line, 2) << s << " " << o.message.toStdString();
    }
    EXPECT_FALSE(QFile::exists(outside + QStringLiteral("a.txt")));
    // Besides the errors, the table outside must still hold its single row.
    EXPECT_EQ(column(outside + QStringLiteral("secret.dbf"), QStringLiteral("NAME")),
              QStringList{QStringLiteral("s")});
}

// Four packages lie in one folder: a signed support package, an unsigned one, a signed program
// update and an update signed by another key. Only the two with a valid signature may leave files
// behind, the first in Updates/TempVes and the other in the executable folder.
TEST(BaseUpdate, PackagesAreUnpackedOnlyWhenSignedAndTheProgramFilesInstalled) {
    Rig rig;
    rig.addDatabase(QStringLiteral("norms"), QStringLiteral("4417"), k01);
    const QString arch = rig.dir.path() + QStringLiteral("/arch");
    // The executable folder is kept apart from the program folder, so what is found in it can only
    // have come from installing the update.
    const QString bin = rig.dir.path() + QStringLiteral("/bin/");
    QDir().mkpath(bin);
    rig.makeArchive(arch + QStringLiteral("/ON-support.zip"),
                    {{QStringLiteral("On-line_TV.htm"), "<html>support</html>"}});
    // The empty last argument leaves the archive unsigned; without that argument it is signed with
    // the rig's usual key.
    rig.makeArchive(arch + QStringLiteral("/ON-unsigned.zip"), {{QStringLiteral("evil.htm"), "x"}},
                    QString());
    rig.makeArchive(arch + QStringLiteral("/Vessar2_Update_2X10.zip"),
                    {{QStringLiteral("Vessar2_Orvik_Update.exe"), "a"},
                     {QStringLiteral("Upd_Vessar.exe"), "b"},
                     {QStringLiteral("VerVessar.txt"), "2.10\r\n"},
                     {QStringLiteral("Tools.dll"), "d"}});
    rig.makeArchive(arch + QStringLiteral("/Vessar2_Stranger.zip"),
                    {{QStringLiteral("Tools.dll"), "stranger"}}, QStringLiteral("stranger.pem"));
    UpdateServices s;
    s.programFolder = rig.program;
    platform::ScriptedMessages messages;
    s.messages = &messages;
    // This value must appear in the first message, while the package's VerVessar.txt carries 2.10.
    s.runningVersion = QStringLiteral("2.9");
    s.executableFolder = bin;
    StatusList status;
    UpdateRun run(s, status);
    run.baseupdate(arch, false);
    const QString tempVes = rig.program + QStringLiteral("Updates/TempVes/");
    EXPECT_TRUE(QFile::exists(tempVes + QStringLiteral("On-line_TV.htm")));
    EXPECT_FALSE(QFile::exists(tempVes + QStringLiteral("evil.htm")));
    // Both update packages contain a Tools.dll. The content "d" belongs to the signed one, so the
    // stranger's file did not overwrite it.
    EXPECT_EQ(updtest::readFile(bin + QStringLiteral("Tools.dll")), QByteArray("d"));
    // The signed update has four files, and nothing more may arrive in the folder with them.
    EXPECT_EQ(QDir(bin).entryList(QDir::Files).size(), 4);
    // ASSERT is needed here, since the next check indexes the list and must not run on an empty
    // one.
    ASSERT_GE(messages.asked().size(), 2);
    EXPECT_TRUE(messages.asked()[0].text.startsWith(
        QStringLiteral(" Версія, використовуваної Вами програми Вессар  -  2.9.")));
    QStringList lines;
    for (const StatusLine& l : status.lines()) lines << l.cCaption;
    EXPECT_TRUE(
        lines.contains(QStringLiteral("Файл ON-unsigned.zip відхилено: немає цифрового підпису.")))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(
        QStringLiteral("Файл Vessar2_Stranger.zip відхилено: цифровий підпис недійсний.")));
    // The local folder keeps its packages.
    EXPECT_TRUE(QFile::exists(arch + QStringLiteral("/ON-support.zip")));
}
