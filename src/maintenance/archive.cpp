/*
 * Packs the ticked tables of a documents database into one archive file and records the archive's
 * key. ArchiveSource::open takes the container exclusively and lists its tables with their sizes;
 * the caller ticks rows, and makeArchive checks the target folder and space, writes the key row
 * into setusers, packs the files, verifies the member list and last of all notes the key in the
 * catalogue. The order lets an early refusal leave the database untouched. Once the key row
 * exists, a failure deletes that row, while a cancel writes back the saved bytes.
 */
#include "maintenance/archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>

#include "catalogue/catalogue.h"
#include "kernel/settingsrows.h"
#include "maintenance/maintenancefiles.h"
#include "maintenance/restore.h"
#include "platform/archiver.h"
#include "platform/clock.h"
#include "platform/diskspace.h"
#include "platform/errorlog.h"
#include "platform/plainname.h"
#include "platform/uniquename.h"
#include "xbase/database.h"
#include "xbase/tableindex.h"

namespace maintenance {

using platform::Result;
using platform::Status;

// Nothing separates the code from the key, so archiveKeyOf finds the key only when it begins with
// an underscore and the code holds none. Code base1, key _K7 and 5 March 2024 give
// arc_base1_K7_240305 plus the suffix.
QString archiveFileName(const QString& databaseCode, const QString& key, const QDate& date) {
    return QStringLiteral("arc_") + databaseCode.trimmed() + key + QLatin1Char('_') +
           date.toString(QStringLiteral("yyMMdd")) + kArchiveSuffix;
}

// Returns the text from the second underscore up to the third, the leading one included: in
// arc_base1_K7_240305 these stand at 9 and 12, which gives _K7. A name with fewer than three
// underscores gives empty text.
QString archiveKeyOf(const QString& fileName) {
    const QString stem = QFileInfo(fileName).completeBaseName();
    const int second = stem.indexOf(QLatin1Char('_'), stem.indexOf(QLatin1Char('_')) + 1);
    if (stem.indexOf(QLatin1Char('_')) < 0 || second < 0) return QString();
    const int third = stem.indexOf(QLatin1Char('_'), second + 1);
    if (third < 0) return QString();
    return stem.mid(second, third - second);
}

// The largest table counts even when it is not ticked, then an eighth of the ticked total is
// added. Ticked 800 and 160 with an unticked 400 need 800 + 960 / 8 = 920 bytes.
qint64 spaceNeeded(const QList<ArcRow>& rows) {
    qint64 largest = 0, ticked = 0;
    for (const ArcRow& r : rows) {
        largest = std::max(largest, r.size);
        if (r.mark) ticked += r.size;
    }
    return largest + ticked / 8;
}

// A negative figure means the free space could not be told. The comparison is strict: with 920
// bytes needed, exactly 920 free is NotEnough.
SpaceVerdict freeSpaceVerdict(const QList<ArcRow>& rows, qint64 freeBytes) {
    if (freeBytes < 0) return SpaceVerdict::Unknown;
    return freeBytes > spaceNeeded(rows) ? SpaceVerdict::Enough : SpaceVerdict::NotEnough;
}

qint64 freeBytesOf(const QString& folder) { return platform::freeBytes(folder); }

// A missing table, a failed load and a missing row all give empty text, which makeArchive refuses
// as a backup folder. When the caption repeats, the last row counts.
QString backupFolderSetting(const QString& programFolder) {
    kernel::SettingsRows rows;
    const auto file = catalogue::fileIn(QDir(programFolder).filePath(QStringLiteral("data")),
                                        QStringLiteral("settings.dbf"));
    if (!file) return QString();
    if (!rows.load(*file)) return QString();
    return rows.value(QStringLiteral("BackupPath")).trimmed();
}

// --- the chosen database -------------------------------------------------------------------

ArchiveSource::~ArchiveSource() = default;

Result<std::unique_ptr<ArchiveSource>> ArchiveSource::open(const QString& folder) {
    const auto local = catalogue::localFolder(folder);
    if (!local) return Result<std::unique_ptr<ArchiveSource>>::fail(folder + ": no such folder");
    // A restore that a dead process left half done is undone before the database is read.
    recoverInterruptedRestore(*local);
    const auto dbc = catalogue::fileIn(*local, QStringLiteral("edb.dbc"));
    if (!dbc)
        return Result<std::unique_ptr<ArchiveSource>>::fail(*local + ": no container edb.dbc");
    auto db = xbase::Database::open(*dbc, xbase::OpenMode::Exclusive);
    if (!db) return Result<std::unique_ptr<ArchiveSource>>::fail(db.message());
    std::unique_ptr<ArchiveSource> s(new ArchiveSource);
    // The closing slash is relied on later, where file names are appended to the folder directly.
    s->folder_ = withSlash(*local);
    s->db_ = std::move(*db);
    const QHash<QString, QString> names = displayNames(s->folder_);
    for (const auto& t : s->db_->tables()) {
        // The lower-case name is what makeArchive later uses for archive members and compares with
        // the member list.
        const QString name = t.name.trimmed().toLower();
        if (name.startsWith(QLatin1String("cont_")) || name.size() > 20) continue;
        ArcRow row;
        row.name = name;
        row.comment = names.value(name).left(20);
        auto file = s->db_->tableFile(t.name);
        // A table whose file cannot be located is still listed; only its size is left unset here.
        if (file) row.size = tableFilesSize(*file);
        s->rows_ << row;
    }
    return s;
}

// --- archiving -----------------------------------------------------------------------------

namespace {

ArchiveOutcome outcome(ArchiveOutcome::Kind kind, QString message) {
    ArchiveOutcome o;
    o.kind = kind;
    o.message = std::move(message);
    return o;
}

xbase::TableSpec setusersSpec() {
    using xbase::FieldType;
    xbase::TableSpec s;
    auto memo = [](const char* n) {
        return xbase::FieldDef{QString::fromLatin1(n), FieldType::Memo};
    };
    auto num = [](const char* n, int len) {
        return xbase::FieldDef{QString::fromLatin1(n), FieldType::Numeric, len};
    };
    s.fields = {memo("MUSER"),   memo("MACHINE"),  memo("NFORM"),     memo("NGRID"),
                num("CLEFT", 3), num("CWIDTH", 4), num("CHEIGHT", 4), num("CTOP", 3),
                memo("COLORD"),  memo("ENA"),      memo("COLWIDTH"),  num("TSET", 1),
                num("WSTATE", 1)};
    return s;
}

// The setusers table of the container, created when it lacks one (or lists one whose file
// is gone).
Result<std::unique_ptr<xbase::Table>> openSetusers(xbase::Database& db, const QString& folder) {
    using R = Result<std::unique_ptr<xbase::Table>>;
    const QString name = QStringLiteral("setusers");
    // A listed table without its file would be sent to openTable below and fail there, so its
    // entry is removed first and the table is made anew.
    if (db.hasTable(name) && !db.tableFile(name)) {
        Status s = db.removeTable(name);
        if (!s) return R::fail(s.message());
    }
    if (!db.hasTable(name)) {
        auto t = db.createTable(name, setusersSpec(),
                                QDir(folder).relativeFilePath(folder + name + ".dbf"));
        if (!t) return R::fail(t.message());
        return std::move(*t);
    }
    auto t = db.openTable(name, xbase::OpenMode::Exclusive);
    if (!t) return R::fail(t.message());
    return std::move(*t);
}

// The files of one table of the container as the archive holds them: as a free table, so the
// table file's first bytes go in with the container's backlink and flag cleared (and the
// index flag only where the index file goes along); memo and index files as they are.
Result<QList<platform::PackFile>> freeTableFiles(const xbase::Table& table, const QString& name) {
    using R = Result<QList<platform::PackFile>>;
    QFile f(table.path());
    const qint64 headerLength = table.header().headerLength;
    if (!f.open(QIODevice::ReadOnly)) return R::fail(table.path() + ": " + f.errorString());
    QByteArray head = f.read(headerLength);
    // 33 bytes are the least a table header can have: 32 fixed bytes and the field terminator. The
    // flag byte at offset 28 is thus certain to exist.
    if (head.size() != headerLength || headerLength < 33)
        return R::fail(table.path() + QStringLiteral(": the header does not read"));
    const bool withIndex = table.index() && QFileInfo::exists(table.index()->path());
    // Only the copy in memory is changed; the table on disk is opened for reading and keeps its
    // link to the container.
    uint8_t flags = uint8_t(head[28]) & uint8_t(~xbase::TableIsContainer);
    if (!withIndex) flags &= uint8_t(~xbase::TableHasCdx);
    head[28] = char(flags);
    if (!table.backlink().isEmpty()) {
        // Field descriptors take 32 bytes each from offset 32, up to the 0x0D terminator; the 263
        // bytes after it hold the backlink. With three fields the terminator is at 32 + 3 * 32 =
        // 128, and bytes 129 to 391 are zeroed. The bound on head.size() keeps a header without a
        // terminator from being overrun.
        qsizetype end = 32;
        while (end < head.size() && head[end] != '\x0D') end += 32;
        for (qsizetype k = end + 1; k < head.size() && k < end + 1 + 263; ++k) head[k] = '\0';
    }
    QList<platform::PackFile> out;
    out.append({table.path(), name + QStringLiteral(".dbf"), head});
    const QString memo = table.memoPath();
    if (table.header().hasMemoFields() && !memo.isEmpty() && QFileInfo::exists(memo))
        out.append({memo, name + QLatin1Char('.') + QFileInfo(memo).suffix().toLower(), {}});
    if (withIndex) out.append({table.index()->path(), name + QStringLiteral(".cdx"), {}});
    return out;
}

}  // namespace

ArchiveOutcome makeArchive(ArchiveSource& source, const ArchiveRequest& request,
                           const ArchiveHooks& hooks) {
    using K = ArchiveOutcome::Kind;
    const QString folder = source.folder();
    xbase::Database& db = source.database();

    // Where the archive goes, and whether it fits, before anything is written anywhere.
    const auto backup = request.backupFolder.trimmed().isEmpty()
                            ? std::nullopt
                            : catalogue::localFolder(request.backupFolder.trimmed());
    if (!backup)
        return outcome(K::BadBackupFolder,
                       QStringLiteral("Невірний шлях для збереження архіву, або недоступний!"));
    const QString backupFolder = withSlash(*backup);
    // The figures come from all rows of the source, ticked or not, as spaceNeeded takes them.
    switch (freeSpaceVerdict(source.rows(), freeBytesOf(backupFolder))) {
        case SpaceVerdict::Enough:
            break;
        case SpaceVerdict::NotEnough:
            return outcome(K::NoSpace, QStringLiteral("Недостатньо місця на диску!"));
        case SpaceVerdict::Unknown:
            // When the space is unknown the caller decides; with no hook given, the run is
            // declined.
            if (!hooks.goOnWithoutFreeSpace || !hooks.goOnWithoutFreeSpace())
                return outcome(K::Declined, QString());
            break;
    }
    // Read before setusers is touched, so a database without readable info is refused with nothing
    // to take back.
    const auto info = catalogue::readInfo(folder);
    if (!info) return outcome(K::Failed, QStringLiteral("Архів не створено: ") + info.message());

    // The key goes into setusers before the tables are copied, so that the archived copy of
    // setusers holds the row of its own archive; a run that fails takes the row back.
    const QString key =
        request.clock ? platform::uniqueName(*request.clock) : platform::uniqueName();
    // setusers as it is (or the container, when this run makes setusers), for a Cancel to put
    // back byte for byte: the archive's row must not outlive a run that does not end.
    std::vector<std::pair<QString, QByteArray>> before;
    QStringList made;
    // Collects every file sharing the base name, so that a table is kept together with its memo
    // and index files.
    auto keepSet = [&](const QString& anyFile) {
        const QFileInfo fi(anyFile);
        for (const QFileInfo& e : fi.dir().entryInfoList(QDir::Files))
            if (e.completeBaseName().compare(fi.completeBaseName(), Qt::CaseInsensitive) == 0) {
                QFile f(e.absoluteFilePath());
                if (f.open(QIODevice::ReadOnly)) before.emplace_back(f.fileName(), f.readAll());
            }
    };
    // Must be settled before openSetusers runs, because that call creates the table and the
    // difference would be lost.
    const bool hadSetusers =
        db.hasTable(QStringLiteral("setusers")) && db.tableFile(QStringLiteral("setusers"));
    // A new setusers changes the container, so the container's files are read before the table is
    // made. An existing setusers is read after opening but before the append.
    if (!hadSetusers) keepSet(QDir(folder).filePath(QStringLiteral("edb.dbc")));
    auto setusers = openSetusers(db, folder);
    if (setusers && hadSetusers) keepSet((*setusers)->path());
    // These files did not exist before this run; a cancel deletes them after putting the container
    // back.
    if (setusers && !hadSetusers) {
        const QFileInfo fi((*setusers)->path());
        for (const QFileInfo& e : fi.dir().entryInfoList(QDir::Files))
            if (e.completeBaseName().compare(fi.completeBaseName(), Qt::CaseInsensitive) == 0)
                made << e.absoluteFilePath();
    }
    // Record numbers start at 1, so 0 stands for no row, whether setusers did not open or the
    // append failed.
    uint32_t keyRow = 0;
    if (setusers) {
        auto r =
            (*setusers)->append({{QStringLiteral("MUSER"), xbase::Value::text(kArchiveMarker)},
                                 {QStringLiteral("MACHINE"), xbase::Value::text(request.machine)},
                                 {QStringLiteral("NFORM"), xbase::Value::text(key)},
                                 {QStringLiteral("NGRID"), xbase::Value::text(folder)}});
        if (r) keyRow = *r;
    }
    if (!keyRow)
        return outcome(K::NoRecord, QStringLiteral("Неможливо створити запис про архівацію БД! "
                                                   "Зверніться до розробника."));
    // Gives up the exclusive handle, since setusers may itself be a ticked table and takeBack
    // opens it again.
    setusers->reset();
    // Deletes only the key row; a setusers table made by this run stays in the container. If the
    // deletion fails too, the caller still gets the first reason.
    auto takeBack = [&](const QString& why) {
        auto t = db.openTable(QStringLiteral("setusers"), xbase::OpenMode::Exclusive);
        if (t)
            platform::ignoreResult((*t)->deleteRecord(keyRow),
                                   "taking back the key of an archive not made");
        return outcome(K::Failed, QStringLiteral("Архів не створено: ") + why);
    };

    const QDate today = request.clock ? request.clock->now().date() : QDate::currentDate();
    // The database's code from its info goes into the name: only a plain name is taken.
    const QString archiveName = archiveFileName(info->id, key, today);
    // The code is data from the database, and a path separator in it would lead the archive out of
    // the backup folder.
    if (Status plain = platform::checkPlainName(archiveName); !plain)
        return takeBack(plain.message());
    const QString archive = backupFolder + archiveName;
    platform::ArchiveOptions options;
    options.level = platform::Archiver::levelOfMethod(request.method);
    // Copies are made in a work folder of the backup folder's drive, one at a time.
    QTemporaryDir work(backupFolder + QStringLiteral(".arcwork-XXXXXX"));
    if (!work.isValid()) return takeBack(work.errorString());
    // Only _tabpath.dbf is written here. QTemporaryDir deletes the folder on every return from
    // this function.
    const QString workFolder = withSlash(work.path());
    auto failAndRemove = [&](const QString& why) {
        QFile::remove(archive);
        return takeBack(why);
    };
    // Ends as though the run had not begun: the partial archive goes, the saved files get their
    // old bytes back and newly made setusers files are removed.
    auto cancelled = [&] {
        QFile::remove(archive);
        for (const auto& [file, bytes] : before) {
            QFile f(file);
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
        }
        for (const QString& f : made) QFile::remove(f);
        return outcome(K::Cancelled, QStringLiteral("Архівацію скасовано. База даних залишилась "
                                                    "без змін, архів не створено."));
    };

    QList<ArcRow> ticked;
    for (const ArcRow& r : source.rows())
        if (r.mark) ticked << r;
    // Smallest tables go first, and equal sizes keep their listed order. From here on indexes
    // refer to this sorted list, not to source.rows(), and that includes the number given to
    // tableStarted.
    std::stable_sort(ticked.begin(), ticked.end(),
                     [](const ArcRow& a, const ArcRow& b) { return a.size < b.size; });
    // Each table's files go in straight from the container (no copies), then _tabpath and
    // the extras: one archive, written once.
    auto tabpath = xbase::Table::create(workFolder + QStringLiteral("_tabpath.dbf"), tabpathSpec());
    if (!tabpath) return failAndRemove(tabpath.message());
    QList<platform::PackFile> files;
    std::vector<std::pair<qint64, int>> startsAt;  // bytes before a table's files, its row
    qint64 packed = 0;
    // The exclusive handles keep others from changing a table between the reading of its header
    // and the packing of its files.
    std::vector<std::unique_ptr<xbase::Table>> held;  // open until the archive is written
    for (int i = 0; i < ticked.size(); ++i) {
        const ArcRow& r = ticked[i];
        if (hooks.cancelled && hooks.cancelled()) return cancelled();
        // Member names are made from the table's: a name that is no plain name is refused.
        if (Status plain = platform::checkPlainName(r.name); !plain)
            return failAndRemove(plain.message());
        auto file = db.tableFile(r.name);
        auto table = db.openTable(r.name, xbase::OpenMode::Exclusive);
        if (!file || !table)
            return failAndRemove(QStringLiteral("таблиця %1 не відкривається: %2")
                                     .arg(r.name, file ? table.message() : file.message()));
        auto these = freeTableFiles(**table, r.name);
        if (!these) return failAndRemove(these.message());
        // Noted before this table's sizes are added. Tables of 1000 and 5000 bytes give the starts
        // 0 and 1000.
        startsAt.emplace_back(packed, i);
        for (const platform::PackFile& f : *these) packed += QFileInfo(f.path).size();
        files << *these;
        held.push_back(std::move(*table));
        auto row = (*tabpath)->append(
            {{QStringLiteral("T_NAME"), xbase::Value::text(r.name)},
             {QStringLiteral("T_PATH"), xbase::Value::text(storedSubfolder(folder, *file))}});
        if (!row) return failAndRemove(row.message());
    }
    // The table is closed so that its rows are on disk before the archiver reads the file.
    tabpath->reset();
    // These follow the tables in the list, so the byte offsets in startsAt remain right.
    files.append({workFolder + QStringLiteral("_tabpath.dbf"), QStringLiteral("_tabpath.dbf"), {}});
    for (const QString& extra : archiveExtras(folder))
        files.append({extra, QFileInfo(extra).fileName(), {}});
    if (hooks.cancelled && hooks.cancelled()) return cancelled();

    // Progress follows the bytes read, inside a table too; a table's start is told once.
    size_t next = 0;
    int lastPercent = -1, current = -1;
    bool stop = false;
    const platform::ArchiveProgress progress = [&](qint64 done, qint64 all) {
        // A loop, because one report may pass the start of several small tables; each is told in
        // turn. Resetting lastPercent forces a new progress text for the new table even when the
        // percentage has not moved.
        while (next < startsAt.size() && startsAt[next].first <= done) {
            current = startsAt[next++].second;
            if (hooks.tableStarted) hooks.tableStarted(current);
            lastPercent = -1;
        }
        if (hooks.cancelled && hooks.cancelled()) {
            stop = true;
            return false;
        }
        // An empty total would divide by zero, so it counts as 0. With 1000 of 6000 bytes done,
        // 16.67 rounds to 17.
        const int percent = all ? int(std::lround(double(done) / double(all) * 100)) : 0;
        // Reports only a changed percentage. The number shown is the zero-based index, so during
        // the second of two tables the text reads 17% (1/2) and the table's name.
        if (hooks.progress && current >= 0 && percent != lastPercent) {
            lastPercent = percent;
            hooks.progress(QStringLiteral(" %1% (%2/%3) %4")
                               .arg(percent)
                               .arg(current)
                               .arg(ticked.size())
                               .arg(ticked[current].name));
        }
        return true;
    };
    Status s = platform::Archiver::create(archive, files, options, progress);
    // The handles are let go before the paths below, which may reopen setusers or overwrite its
    // files.
    held.clear();
    // Tested before the status, because returning false from the progress call ends the packing
    // and would otherwise be reported as a failure.
    if (stop) return cancelled();
    if (!s) return failAndRemove(s.message());
    // A cancel that arrives after the last report still counts, and the finished archive is
    // deleted.
    if (hooks.cancelled && hooks.cancelled()) return cancelled();

    // The archive counts only when it is there and lists every ticked table.
    auto members = platform::Archiver::members(archive);
    if (!members) return failAndRemove(members.message());
    QSet<QString> names;
    for (const auto& m : *members) names.insert(m.name.toLower());
    for (const ArcRow& r : ticked)
        if (!names.contains(r.name + QStringLiteral(".dbf")))
            return failAndRemove(QStringLiteral("в архіві немає таблиці ") + r.name);

    // Only now is the key written into the catalogue.
    platform::ignoreResult(
        recordKeyInCatalogue(request.programFolder, request.catalogueName, folder, key),
        "the archive is made; the catalogue misses its key");
    // A catalogue that could not take the key does not alter the outcome: the archive exists and
    // is reported as created.
    ArchiveOutcome o = outcome(K::Created, QStringLiteral("Створено архів ") + archive);
    o.archivePath = archive;
    o.key = key;
    return o;
}

}  // namespace maintenance
