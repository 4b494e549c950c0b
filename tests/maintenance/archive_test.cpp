// Archives of the sample database and their restore, read back by the engine and by
// python3-dbfread.

#include "maintenance/archive.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>

#include "catalogue/catalogue.h"
#include "maintenance/restore.h"
#include "platform/archiver.h"
#include "platform/clock.h"
#include "sampledb/generator.h"
#include "xbase/database.h"

using namespace maintenance;

namespace {

// Goes into the request as the catalogue name and is expected back from listArchives as the
// database name.
const QString kName = QStringLiteral("Нормативні документи (зразкова база)");

// A temporary tree with a program folder, a sample database below it and an empty backup folder.
// Each test has its own, and it disappears with the Rig, so tests can damage their files freely.
struct Rig {
    QTemporaryDir tmp;
    // All three end in a slash, because the tests append file names to them directly.
    QString prog, db, backup;
    explicit Rig(qint64 docs = 40) {
        prog = tmp.path() + QStringLiteral("/prog/");
        db = prog + QStringLiteral("bases/sample/");
        backup = tmp.path() + QStringLiteral("/backup/");
        QDir().mkpath(backup);
        // The program folder is passed as the catalogue folder, so the archive has a catalogue to
        // record its key in. The further databases of the tests are generated without one.
        generate(db, docs, 1, prog);
    }
    // Static, so that a test can add further databases next to the Rig's own; another seed and
    // document count make their contents differ.
    static void generate(const QString& folder, qint64 docs, uint64_t seed,
                         const QString& catalogueFolder = QString()) {
        sampledb::Options o;
        // cleanPath drops the trailing slash that the Rig's folders carry.
        o.outDir = QDir::cleanPath(folder);
        o.docs = docs;
        o.seed = seed;
        o.maxFiles = 0;
        o.catalogueFolder = catalogueFolder;
        auto made = sampledb::generate(o, platform::Clock::current());
        // ASSERT returns from this function alone. The constructor and the test go on, with the
        // failure recorded.
        ASSERT_TRUE(made) << made.message().toStdString();
    }
    // Built afresh for each call, so a test can change one field, such as the backup folder,
    // without touching other archives.
    ArchiveRequest request() const {
        ArchiveRequest r;
        r.programFolder = prog;
        r.backupFolder = backup;
        r.catalogueName = kName;
        r.machine = QStringLiteral("WS1");
        return r;
    }
    // Archives every table of a database folder.
    ArchiveOutcome archive(const QString& folder) const {
        auto src = ArchiveSource::open(folder);
        EXPECT_TRUE(src) << src.message().toStdString();
        // The default outcome is returned after a failed opening; callers assert the kind they
        // need before they use the path or the key.
        if (!src) return {};
        ArchiveHooks hooks;
        // Answers yes, so that an unreadable amount of free space on the test machine does not
        // stop the archive.
        hooks.goOnWithoutFreeSpace = [] { return true; };
        return makeArchive(**src, request(), hooks);
    }
};

// Every table of a container: its name and its live rows, each row its values as text.
using Snapshot = QMap<QString, QList<QStringList>>;

// Two snapshots are equal when tables, row order and values agree. Deleted rows are left out, so
// deleting a record changes the snapshot although the record is still in the file.
Snapshot byEngine(const QString& folder) {
    Snapshot out;
    auto db = xbase::Database::open(folder + QStringLiteral("edb.dbc"));
    EXPECT_TRUE(db) << db.message().toStdString();
    if (!db) return out;
    for (const auto& t : (*db)->tables()) {
        // Tables whose names begin with cont_ take no part in the comparison.
        if (t.name.startsWith(QLatin1String("cont_"), Qt::CaseInsensitive)) continue;
        auto table = (*db)->openTable(t.name);
        EXPECT_TRUE(table) << table.message().toStdString();
        // The failure is already recorded; going on shows whether other tables fail as well.
        if (!table) continue;
        // Reading the values alone could miss structural damage, so each table must also pass the
        // engine's own check with no findings.
        EXPECT_TRUE((*table)->check().empty()) << t.name.toStdString();
        QList<QStringList> rows;
        // Records are numbered from 1 to recordCount inclusive, fields from 0.
        for (uint32_t r = 1; r <= (*table)->recordCount(); ++r) {
            if (*(*table)->isDeleted(r)) continue;
            QStringList values;
            for (int f = 0; f < (*table)->fieldCount(); ++f)
                values << (*table)->value(r, f)->asText();
            rows << values;
        }
        // Lower-case names let the tests look up "docs" or "setusers" whatever case the container
        // uses.
        out.insert(t.name.toLower(), rows);
    }
    return out;
}

// The live rows of the tables by python3-dbfread, as one text.
QString byDbfread(const QString& folder, const QStringList& tables) {
    // A second, independent reader: a mistake that the engine makes both in writing and in reading
    // would not show in byEngine. After -c the folder is sys.argv[1] and the tables follow; the
    // script finds the files without regard to case.
    QProcess py;
    py.start(
        QStringLiteral("/usr/bin/python3"),
        QStringList{QStringLiteral("-c"),
                    QStringLiteral(
                        "import sys, os, dbfread\n"
                        "folder = sys.argv[1]\n"
                        "for t in sys.argv[2:]:\n"
                        "    name = [f for f in os.listdir(folder) if f.lower() == t + '.dbf'][0]\n"
                        "    print('#', t)\n"
                        "    for r in dbfread.DBF(os.path.join(folder, name), encoding='cp1251',\n"
                        "                         ignore_missing_memofile=True):\n"
                        "        print(repr(list(r.values())))\n")} +
            QStringList{folder} + tables);
    // Up to two minutes, as the script reads all the tables one after another.
    EXPECT_TRUE(py.waitForFinished(120000));
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    return QString::fromUtf8(py.readAllStandardOutput());
}

// The map is ordered by key, so the names come out sorted, which the comparison with the archive's
// own table list relies on.
QStringList topTables(const Snapshot& s) {
    QStringList out;
    for (auto it = s.begin(); it != s.end(); ++it) out << it.key();
    return out;
}

// Joins the arcid text of all catalogue rows, so a test can look for a key without knowing which
// row holds it. A catalogue that does not open, or has no such field, gives an empty text, and the
// search then fails.
QString arcidOf(const QString& prog) {
    auto t = xbase::Table::open(catalogue::Catalogue::inProgramFolder(prog).path());
    if (!t) return QString();
    QString all;
    for (uint32_t r = 1; r <= (*t)->recordCount(); ++r)
        if ((*t)->fieldIndex(QStringLiteral("arcid")) >= 0)
            all += (*t)->value(r, QStringLiteral("arcid"))->asText();
    return all;
}

}  // namespace

// The full way there and back: archive, look at the archive's name, key, members and listing,
// restore into an empty folder, then compare both databases with two readers.
TEST(Archive, TheSampleRestoredIntoANewFolderIsTheSameDatabase) {
    Rig rig;
    // Taken before the archive runs, because the run itself adds setusers to the database.
    const Snapshot before = byEngine(rig.db);
    ASSERT_FALSE(before.isEmpty());

    const ArchiveOutcome a = rig.archive(rig.db);
    ASSERT_EQ(a.kind, ArchiveOutcome::Created) << a.message.toStdString();
    EXPECT_EQ(a.message, QStringLiteral("Створено архів ") + a.archivePath);
    // 4417 is the database's code from its info table.
    EXPECT_TRUE(QFileInfo(a.archivePath).fileName().startsWith(QStringLiteral("arc_4417_")));
    // The key can be read back from the file's path alone, and must be the one given in the
    // outcome.
    EXPECT_EQ(archiveKeyOf(a.archivePath), a.key);
    // The key is looked for with a space in front, the form in which the run adds it to arcid.
    EXPECT_TRUE(arcidOf(rig.prog).contains(QLatin1Char(' ') + a.key));
    // The backup folder holds the archive alone: no copies are left behind.
    EXPECT_EQ(
        QDir(rig.backup).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot),
        QStringList{QFileInfo(a.archivePath).fileName()});
    auto members = platform::Archiver::members(a.archivePath);
    ASSERT_TRUE(members);
    QStringList names;
    // Member names keep the case of the files on disk, so they are lowered before the search.
    for (const auto& m : *members) names << m.name.toLower();
    for (const QString& t : topTables(before))
        EXPECT_TRUE(names.contains(t + QStringLiteral(".dbf"))) << t.toStdString();
    // Besides the tables the archive carries these service files; two of them are checked again in
    // the restored folder below.
    for (const char* extra : {"_tabpath.dbf", "db2settings.dbf", "info.dbf", "userssettings.xml"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(extra))) << extra;

    const auto listed = listArchives(rig.backup, rig.prog);
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].databaseName, kName);
    auto tables = archiveTables(a.archivePath);
    ASSERT_TRUE(tables) << tables.message().toStdString();
    QStringList archived;
    for (const ArcRow& r : *tables) archived << r.name;
    QStringList expected = topTables(before);
    // setusers is taken out of both lists, so the comparison does not depend on whether it was
    // there when the names were collected. What remains must agree in order too.
    expected.removeAll(QStringLiteral("setusers"));
    archived.removeAll(QStringLiteral("setusers"));
    EXPECT_EQ(archived, expected);

    const QString fresh = rig.tmp.path() + QStringLiteral("/restored/");
    QDir().mkpath(fresh);
    // The target folder exists but is empty, so the restore has to build the container as well as
    // the tables.
    const RestoreOutcome r = restoreArchive(a.archivePath, *tables, fresh, RestoreInto::New);
    ASSERT_EQ(r.kind, RestoreOutcome::Restored) << r.message.toStdString();
    EXPECT_EQ(r.message, QStringLiteral("Базу з архіву відновлено!"));
    Snapshot after = byEngine(fresh);
    // setusers came with the archive's run, after the tables were chosen: it is not in it.
    Snapshot source = byEngine(rig.db);
    // The source is read again after the archive, so setusers is now in it and has to be removed
    // before the comparison.
    source.remove(QStringLiteral("setusers"));
    EXPECT_EQ(after, source);
    EXPECT_EQ(byDbfread(fresh, topTables(source)), byDbfread(rig.db, topTables(source)));
    EXPECT_TRUE(QFileInfo::exists(fresh + QStringLiteral("info.dbf")));
    EXPECT_TRUE(QFileInfo::exists(fresh + QStringLiteral("UsersSettings/usersSettings.xml")));
    // The journal exists to undo a broken-off restore; after a successful one it must be gone, or
    // a later recovery would have something to roll back.
    EXPECT_FALSE(QFileInfo::exists(fresh + QStringLiteral(".restore-journal")));
}

// Restoring over the database the archive came from: a deletion made after the archive is undone,
// and the user is asked nothing.
TEST(Archive, RestoreIntoTheSourceBringsBackTheArchivedRows) {
    Rig rig;
    const ArchiveOutcome a = rig.archive(rig.db);
    ASSERT_EQ(a.kind, ArchiveOutcome::Created) << a.message.toStdString();
    // Taken after the archive, unlike in the test above, so it includes setusers, which the
    // restore must leave as it is.
    const Snapshot archived = byEngine(rig.db);
    {
        // The block closes the exclusively opened table and its database before the restore needs
        // the files.
        auto db = xbase::Database::open(rig.db + QStringLiteral("edb.dbc"));
        auto t = (*db)->openTable(QStringLiteral("docs"), xbase::OpenMode::Exclusive);
        ASSERT_TRUE(t) << t.message().toStdString();
        ASSERT_TRUE((*t)->deleteRecord(1));
    }
    // Makes sure that the deletion shows in a snapshot; without it the last comparison could pass
    // with a restore that did nothing.
    ASSERT_NE(byEngine(rig.db), archived);
    auto tables = archiveTables(a.archivePath);
    ASSERT_TRUE(tables);
    int asked = 0;
    RestoreHooks hooks;
    // Counts the question and answers no. The count of 0 below shows that the archive was
    // recognised as this database's own, and a wrongly asked question would also end the restore.
    hooks.restoreAnyway = [&] { return ++asked, false; };
    const auto r = restoreArchive(a.archivePath, *tables, rig.db, RestoreInto::Existing, hooks);
    ASSERT_EQ(r.kind, RestoreOutcome::Restored) << r.message.toStdString();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(byEngine(rig.db), archived);
}

// Whether an archive belongs to the target is decided from the target's own record of archives: a
// foreign one needs the user's consent, and a target without a record cannot be tested at all.
TEST(Archive, AnArchiveOfAnotherDatabaseIsRefused) {
    Rig rig;
    const QString other = rig.tmp.path() + QStringLiteral("/other/");
    // Fewer documents and another seed, so an unwanted restore would change the target's snapshot.
    Rig::generate(other, 20, 7);
    const ArchiveOutcome own = rig.archive(rig.db);  // the target has an archive of its own
    ASSERT_EQ(own.kind, ArchiveOutcome::Created);
    const ArchiveOutcome a = rig.archive(other);
    ASSERT_EQ(a.kind, ArchiveOutcome::Created) << a.message.toStdString();
    const Snapshot before = byEngine(rig.db);
    auto tables = archiveTables(a.archivePath);
    ASSERT_TRUE(tables);
    int asked = 0;
    RestoreHooks hooks;
    // The comma counts the call first and then returns false, so the refusal and the single
    // question can both be checked.
    hooks.restoreAnyway = [&] { return ++asked, false; };
    const auto r = restoreArchive(a.archivePath, *tables, rig.db, RestoreInto::Existing, hooks);
    EXPECT_EQ(r.kind, RestoreOutcome::Declined);
    EXPECT_EQ(asked, 1);
    // Declining must leave the rows untouched, not merely report the refusal.
    EXPECT_EQ(byEngine(rig.db), before);

    // A database that was never archived has no setusers to test against.
    const QString never = rig.tmp.path() + QStringLiteral("/never/");
    Rig::generate(never, 10, 3);
    // The outcome is NeverArchived, not Declined, although the hook would again answer no.
    const auto n = restoreArchive(a.archivePath, *tables, never, RestoreInto::Existing, hooks);
    EXPECT_EQ(n.kind, RestoreOutcome::NeverArchived);
    EXPECT_EQ(n.message, QStringLiteral("Поточна БД ніколи не архівувалася!"));
}

// The restore runs in a child process that is killed at a step; the database opens as
// before, at once when the kill came before the first change, and after the journal's
// rollback otherwise.
TEST(Archive, AnInterruptedRestoreLeavesTheDatabaseAsItWas) {
    Rig rig;
    const ArchiveOutcome a = rig.archive(rig.db);
    ASSERT_EQ(a.kind, ArchiveOutcome::Created);
    {
        auto db = xbase::Database::open(rig.db + QStringLiteral("edb.dbc"));
        auto t = (*db)->openTable(QStringLiteral("docs"), xbase::OpenMode::Exclusive);
        // Deletes a record after the archive, so that the state before the restore differs from
        // the archived one. Otherwise a restore that went through would look the same as one that
        // was rolled back.
        ASSERT_TRUE((*t)->deleteRecord(2));
    }
    const Snapshot before = byEngine(rig.db);
    auto tables = archiveTables(a.archivePath);
    ASSERT_TRUE(tables);
    // Three moments: after the checks and before the first change, after one table has been
    // replaced, and after the files step.
    for (const QString& at :
         {QStringLiteral("checked"), QStringLiteral("table docs"), QStringLiteral("files")}) {
        // The child works on the same files with its own copy of the memory. It must never return
        // into the test, or its copy of the Rig would delete the temporary tree while the parent
        // still uses it.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            RestoreHooks hooks;
            hooks.stepDone = [&](const QString& step) {
                // SIGKILL cannot be caught and runs no destructors, so the files stay just as they
                // were at that step, as after a power cut of the program.
                if (step == at) ::kill(::getpid(), SIGKILL);
            };
            // If the step is never reported, the restore finishes and the child exits normally
            // with _exit. The parent then fails on WIFSIGNALED, so a renamed step cannot pass
            // unnoticed.
            restoreArchive(a.archivePath, *tables, rig.db, RestoreInto::Existing, hooks);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << at.toStdString();
        // Nothing has changed at this step, so the database must be readable before any recovery
        // is tried.
        if (at == QLatin1String("checked")) {
            EXPECT_EQ(byEngine(rig.db), before);
        }
        // The result tells whether there was something to roll back: false after "checked", true
        // after the two later steps.
        EXPECT_EQ(recoverInterruptedRestore(rig.db), at != QLatin1String("checked"));
        // Also the starting point of the next round, which again expects the database in this
        // state.
        EXPECT_EQ(byEngine(rig.db), before) << at.toStdString();
    }
}

// The space needed is compared with the free space, and the case of an unknown free space is kept
// apart from too little.
TEST(Archive, FreeSpaceRule) {
    const QList<ArcRow> rows{{true, "a", "", 800}, {false, "big", "", 1000}, {true, "c", "", 800}};
    // The large row of 1000 counts in full although it is not ticked, and the ticked rows add an
    // eighth of their 800 + 800, which is 200. Together that is 1200.
    EXPECT_EQ(spaceNeeded(rows), 1000 + 1600 / 8);
    // The free space has to exceed the need: 1201 is enough, exactly 1200 is not, and -1 stands
    // for a figure that could not be read.
    EXPECT_EQ(freeSpaceVerdict(rows, 1201), SpaceVerdict::Enough);
    EXPECT_EQ(freeSpaceVerdict(rows, 1200), SpaceVerdict::NotEnough);
    EXPECT_EQ(freeSpaceVerdict(rows, -1), SpaceVerdict::Unknown);
    Rig rig(10);
    auto src = ArchiveSource::open(rig.db);
    ASSERT_TRUE(src);
    // An unreadable free space is asked about; "no" archives nothing.
    const QString missing = rig.tmp.path() + QStringLiteral("/nowhere/");
    ArchiveHooks hooks;
    // The refusal by the user ends as BadBackupFolder, the folder here being one that does not
    // exist.
    hooks.goOnWithoutFreeSpace = [] { return false; };
    ArchiveRequest req = rig.request();
    req.backupFolder = missing;
    EXPECT_EQ(makeArchive(**src, req, hooks).kind, ArchiveOutcome::BadBackupFolder);
}

// The parser gets a finished text and no archiver, so odd columns and member names can be tried
// without building an archive.
TEST(Archive, ListingParse) {
    const QByteArray listing =
        "Archive: x\n Name Size\n----------\n docs.dbf      1200  300\n docs.cdx       100  50\n"
        " db2settings.dbf 10 1\n info.dbf 5 1\n usersSettings.xml 7 1\n _tabpath.dbf 3 1\n"
        " alpha.dbf 9 9\n kst.fpt 1073741824  1041962   0% 28-12-26 05:10 DEADBEEF\n"
        " edb.dbc 10 1\n edb.dbf 10 1\n notes.txt 4 4\n----------\n total\n";
    // The second argument gives the comments by table name; alpha and kst have none in it.
    const auto rows =
        parseListing(listing, {{QStringLiteral("docs"), QStringLiteral("Документи")}});
    // Three tables remain: alpha, docs and kst, sorted by name although docs comes first in the
    // listing. The service files, the edb container with its edb.dbf, and notes.txt give no rows.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].name, QStringLiteral("alpha"));
    EXPECT_EQ(rows[1].name, QStringLiteral("docs"));
    // The members of one table are added up by their first, unpacked size: 1200 for docs.dbf and
    // 100 for docs.cdx. The packed sizes 300 and 50 do not count.
    EXPECT_EQ(rows[1].size, 1300);
    EXPECT_EQ(rows[1].comment, QStringLiteral("Документи"));
    // A member of a GiB fills its column; the container and other files are no tables.
    EXPECT_EQ(rows[2].name, QStringLiteral("kst"));
    // The size has ten digits and is followed by further columns such as a percentage and a date,
    // which must not be taken into it. The row comes from kst.fpt alone, without a .dbf member.
    EXPECT_EQ(rows[2].size, Q_INT64_C(1073741824));
}

namespace {

// Every file and folder under root with its size, for a before-and-after comparison.
QStringList tree(const QString& root) {
    QStringList out;
    // Hidden entries are included, because the restore's journal begins with a dot and a leftover
    // one must show up as a difference.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Paths are relative to root. Contents are not compared, so a change that keeps a file's
        // size does not show here.
        out << QDir(root).relativeFilePath(path) + u' ' + QString::number(QFileInfo(path).size());
    }
    // The iterator promises no order, and two lists of the same tree have to be equal.
    out.sort();
    return out;
}

// Remakes the archive argv[1] as argv[2] after argv[3]: "rar" (a RAR 2.9 archive of stored
// members), "rarcrc" (the same, docs.dbf's CRC wrong), "zipflip" (docs.dbf's bytes changed,
// its CRC kept), "bomb" (docs.dbf stated as 1 GiB) or "container" (with edb.dbc, edb.dct,
// edb.dcx of argv[4] and an edb.dbf).
const char* kRemake =
    "import sys, struct, zlib, zipfile, os\n"
    "src, out, how = sys.argv[1:4]\n"
    "members = [(i.filename, zipfile.ZipFile(src).read(i)) for i in "
    "zipfile.ZipFile(src).infolist()]\n"
    "if how.startswith('rar'):\n"
    "    def block(typ, flags, body, add=b''):\n"
    "        h = struct.pack('<BHH', typ, flags, 7 + len(body)) + body\n"
    "        return struct.pack('<H', zlib.crc32(h) & 0xffff) + h + add\n"
    "    data = b'Rar!\\x1a\\x07\\x00' + block(0x73, 0, b'\\x00' * 6)\n"
    "    for name, body in members:\n"
    "        crc = zlib.crc32(body)\n"
    "        if how == 'rarcrc' and name.lower() == 'docs.dbf': crc ^= 0x10\n"
    "        n = name.encode('cp866')\n"
    "        head = struct.pack('<IIBIIBBHI', len(body), len(body), 2, crc, 0x5D9B4E21, 20,\n"
    "                           0x30, len(n), 0x20) + n\n"
    "        data += block(0x74, 0x8000, head, body)\n"
    "    open(out, 'wb').write(data + block(0x7b, 0x4000, b''))\n"
    "elif how == 'zipflip':\n"
    "    with zipfile.ZipFile(out, 'w', zipfile.ZIP_STORED) as z:\n"
    "        for name, body in members: z.writestr(name, body)\n"
    "    raw = bytearray(open(out, 'rb').read())\n"
    "    docs = [b for n, b in members if n.lower() == 'docs.dbf'][0]\n"
    "    at = raw.find(docs) + len(docs) // 2\n"
    "    raw[at] ^= 0x20\n"
    "    open(out, 'wb').write(bytes(raw))\n"
    "elif how == 'bomb':\n"
    "    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:\n"
    "        for name, body in members: z.writestr(name, body)\n"
    "    raw = bytearray(open(out, 'rb').read())\n"
    "    for sig, name_at, size_at in ((b'PK\\x03\\x04', 30, 22), (b'PK\\x01\\x02', 46, 24)):\n"
    "        i = raw.find(sig)\n"
    "        while i >= 0:\n"
    "            if raw[i + name_at:i + name_at + 8].lower() == b'docs.dbf':\n"
    "                raw[i + size_at:i + size_at + 4] = struct.pack('<I', 1 << 30)\n"
    "            i = raw.find(sig, i + 4)\n"
    "    open(out, 'wb').write(bytes(raw))\n"
    "else:\n"
    "    with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:\n"
    "        for name, body in members: z.writestr(name, body)\n"
    "        for f in os.listdir(sys.argv[4]):\n"
    "            if f.lower().startswith('edb.'): z.write(os.path.join(sys.argv[4], f), f)\n"
    "        z.writestr('edb.dbf', [b for n, b in members if n.lower() == 'docs.dbf'][0])\n";

// Runs the script above; db becomes argv[4], which "container" alone reads. "zipflip" stores the
// members unpacked so that the bytes of docs.dbf can be found in the file and one bit changed in
// their middle. "bomb" patches the size in the local header as well as in the central directory,
// since a zip states it in both places.
void remake(const QString& from, const QString& to, const char* how, const QString& db = {}) {
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"), QString::fromLatin1(kRemake), from, to,
              QString::fromLatin1(how), db});
    ASSERT_TRUE(py.waitForFinished(60000));
    // A failing assertion leaves this function but not the calling test, which then stumbles over
    // the absent archive.
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
}

}  // namespace

// Damaged members, RAR or zip, and a member far larger than its archive are refused before
// the target changes: the message names the member or the archive and no file of the
// temporary tree differs afterwards. A good RAR archive is listed
// and restores.
TEST(Archive, DamagedArchivesRefusedAndRarArchivesRestored) {
    // Works in three parts: a good RAR next to the zip is listed, three damaged archives are tried
    // against a new and an existing target, and the good RAR is restored last.
    Rig rig(20);
    const ArchiveOutcome a = rig.archive(rig.db);
    ASSERT_EQ(a.kind, ArchiveOutcome::Created) << a.message.toStdString();
    const QString stem = QFileInfo(a.archivePath).completeBaseName();
    // The copy keeps the zip's base name and changes the extension, so the key in the name still
    // leads to the catalogue's entry and both archives get the database name.
    const QString rar = rig.backup + stem + QStringLiteral(".rar");
    remake(a.archivePath, rar, "rar");
    const auto listed = listArchives(rig.backup, rig.prog);
    QStringList names;
    for (const ArchiveEntry& e : listed) {
        names << e.fileName;
        EXPECT_EQ(e.databaseName, kName) << e.fileName.toStdString();
    }
    // Both files are listed, the .rar ahead of the .zip of the same base name.
    EXPECT_EQ(names, (QStringList{QFileInfo(rar).fileName(), QFileInfo(a.archivePath).fileName()}));

    const QString fresh = rig.tmp.path() + QStringLiteral("/restored/");
    QDir().mkpath(fresh);
    // Each kind of damage with the name its message must contain: the member where its CRC fails,
    // the archive itself where the stated size is out of proportion.
    const struct {
        const char* how;
        const char* suffix;
        QString named;
    } cases[] = {{"rarcrc", ".rar", QStringLiteral("docs.dbf")},
                 {"zipflip", ".zip", QStringLiteral("docs.dbf")},
                 {"bomb", ".zip", QStringLiteral("bad_bomb.zip")}};
    for (const auto& c : cases) {
        const QString bad = rig.tmp.path() + QStringLiteral("/bad_") + QString::fromLatin1(c.how) +
                            QString::fromLatin1(c.suffix);
        remake(a.archivePath, bad, c.how);
        // Listing still succeeds, as the damage lies in the data or in a stated size. The refusal
        // has to come from the restore.
        auto tables = archiveTables(bad);
        ASSERT_TRUE(tables) << c.how << ": " << tables.message().toStdString();
        // Taken after the damaged archive is written, so that the archive itself is no difference.
        const QStringList before = tree(rig.tmp.path());
        // The same archive goes to the empty folder and to the live database, whose files would be
        // the greater loss.
        for (const QString& target : {fresh, rig.db}) {
            RestoreHooks hooks;
            // Says yes to a possible question, so that Failed comes from the damage and not from a
            // declined restore.
            hooks.restoreAnyway = [] { return true; };
            const auto r =
                restoreArchive(bad, *tables, target,
                               target == fresh ? RestoreInto::New : RestoreInto::Existing, hooks);
            EXPECT_EQ(r.kind, RestoreOutcome::Failed) << c.how << ": " << r.message.toStdString();
            EXPECT_TRUE(r.message.contains(c.named, Qt::CaseInsensitive))
                << c.how << ": " << r.message.toStdString();
            // Compares the whole temporary tree, so work files left outside the target are found
            // as well.
            EXPECT_EQ(tree(rig.tmp.path()), before) << c.how;
        }
    }

    auto tables = archiveTables(rar);
    ASSERT_TRUE(tables) << tables.message().toStdString();
    // The failed attempts left this folder empty, so it can still serve as a new target.
    const auto r = restoreArchive(rar, *tables, fresh, RestoreInto::New);
    ASSERT_EQ(r.kind, RestoreOutcome::Restored) << r.message.toStdString();
    Snapshot source = byEngine(rig.db);
    // As in the first test, setusers was added by the archive's run and is not among the restored
    // tables.
    source.remove(QStringLiteral("setusers"));
    EXPECT_EQ(byEngine(fresh), source);
}

// An archive that carries a container (and a table of the container's name) restores only
// the tables: the container is the one the restore built, and every table it lists is there.
TEST(Archive, TheArchivesContainerNeverReplacesTheRestoredOne) {
    Rig rig(20);
    const ArchiveOutcome a = rig.archive(rig.db);
    ASSERT_EQ(a.kind, ArchiveOutcome::Created) << a.message.toStdString();
    const QString carrying = rig.tmp.path() + QStringLiteral("/carrying.zip");
    // Adds the container files of the live database, and an edb.dbf holding the bytes of docs.dbf,
    // so that this member is a readable table and is not rejected for its contents.
    remake(a.archivePath, carrying, "container", rig.db);
    auto tables = archiveTables(carrying);
    ASSERT_TRUE(tables) << tables.message().toStdString();
    // The table list must not offer edb, even though the archive has a member of that name.
    for (const ArcRow& row : *tables) EXPECT_NE(row.name, QStringLiteral("edb"));

    // The container's name ticked by hand is refused before anything changes.
    const QString fresh = rig.tmp.path() + QStringLiteral("/restored/");
    QDir().mkpath(fresh);
    QList<ArcRow> withContainer = *tables;
    // A caller can still pass a row that the list never offered, so the restore has to check the
    // names itself.
    withContainer << ArcRow{true, QStringLiteral("edb"), QString(), 100};
    const QStringList before = tree(rig.tmp.path());
    const auto refused = restoreArchive(carrying, withContainer, fresh, RestoreInto::New);
    EXPECT_EQ(refused.kind, RestoreOutcome::Failed);
    EXPECT_TRUE(refused.message.contains(QStringLiteral("edb"))) << refused.message.toStdString();
    // Nothing was written, so the same folder can be used as a new target again below.
    EXPECT_EQ(tree(rig.tmp.path()), before);

    // Only a few tables: the new container lists those and they are all there.
    QList<ArcRow> few;
    for (const ArcRow& row : *tables)
        if (row.name == QLatin1String("docs") || row.name == QLatin1String("kst")) few << row;
    // Guards the choice by name: with a missing row the restore would run on fewer tables than the
    // test means.
    ASSERT_EQ(few.size(), 2);
    // The archived container lists all tables of the source. If it replaced the new one, the names
    // below would go beyond docs and kst.
    const auto r = restoreArchive(carrying, few, fresh, RestoreInto::New);
    ASSERT_EQ(r.kind, RestoreOutcome::Restored) << r.message.toStdString();
    auto db = xbase::Database::open(fresh + QStringLiteral("edb.dbc"));
    ASSERT_TRUE(db) << db.message().toStdString();
    QStringList names;
    for (const auto& t : (*db)->tables()) {
        names << t.name.toLower();
        // A listed table without its file would mean a container that promises more than was
        // restored.
        EXPECT_TRUE((*db)->tableFile(t.name)) << t.name.toStdString();
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{"docs", "kst"}));
    EXPECT_FALSE(QFileInfo::exists(fresh + QStringLiteral("edb.dbf")));
}

// The archive's name takes the database's code from info, the work files the tables' names
// from the container: values that are no plain names are refused, and nothing is written
// anywhere in the temporary tree but the record of the attempt.
TEST(Archive, StoredNamesThatAreNoPlainNamesAreRefused) {
    Rig rig(10);
    // Lists names without sizes, since the attempt may change the size of existing files; a new or
    // vanished file still shows. The text after the first space, which is the size, is cut off.
    auto names = [&] {
        QStringList out;
        // setusers keeps the (taken back) record of each attempt.
        for (const QString& line : tree(rig.tmp.path()))
            if (!line.contains(QLatin1String("setusers."))) out << line.section(u' ', 0, 0);
        return out.join(u'\n').toStdString();
    };
    {
        // Opened exclusively for the change and closed at the end of the block, before the archive
        // reads the database.
        auto info =
            xbase::Table::open(rig.db + QStringLiteral("info.dbf"), xbase::OpenMode::Exclusive);
        ASSERT_TRUE(info) << info.message().toStdString();
        // Used in a file name, this value would lead two folders up and out of the backup folder.
        ASSERT_TRUE((*info)->replace(1, QStringLiteral("ID"), xbase::Value::text("../../zz")));
    }
    // Taken after the change to info, so the comparison covers the archive attempt alone.
    std::string before = names();
    ArchiveOutcome a = rig.archive(rig.db);
    EXPECT_EQ(a.kind, ArchiveOutcome::Failed);
    // The message has to quote the refused value, so that the user can find it in the database.
    EXPECT_TRUE(a.message.contains(QStringLiteral("../../zz"))) << a.message.toStdString();
    EXPECT_EQ(names(), before);

    {
        auto info =
            xbase::Table::open(rig.db + QStringLiteral("info.dbf"), xbase::OpenMode::Exclusive);
        ASSERT_TRUE(info);
        // Puts the proper code back; the second refusal can then come from the table's name alone.
        ASSERT_TRUE((*info)->replace(1, QStringLiteral("ID"), xbase::Value::text("4417")));
        auto db = xbase::Database::open(rig.db + QStringLiteral("edb.dbc"));
        ASSERT_TRUE(db);
        xbase::TableSpec spec;
        spec.fields.push_back({QStringLiteral("NAME"), xbase::FieldType::Character, 10});
        // The container gets a name with a path in it while the file on disk has a plain one. So
        // the table itself is in order, and it is the stored name that must be refused.
        auto t = (*db)->createTable(QStringLiteral("../evil"), spec, QStringLiteral("evil.dbf"));
        ASSERT_TRUE(t) << t.message().toStdString();
    }
    // Taken again, because creating the table added evil.dbf to the tree.
    before = names();
    a = rig.archive(rig.db);
    EXPECT_EQ(a.kind, ArchiveOutcome::Failed);
    EXPECT_TRUE(a.message.contains(QStringLiteral("../evil"))) << a.message.toStdString();
    EXPECT_EQ(names(), before);
}
