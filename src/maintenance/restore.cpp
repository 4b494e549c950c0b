#include "maintenance/restore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>

#include "catalogue/catalogue.h"
#include "kernel/administration.h"
#include "maintenance/maintenancefiles.h"
#include "platform/archiver.h"
#include "platform/durablefile.h"
#include "platform/plainname.h"
#include "xbase/database.h"
#include "xbase/tableindex.h"

namespace maintenance {

using platform::Result;
using platform::Status;

namespace {
// A database archive holds tables, whose deflated size is seldom under a twentieth of the
// table; two hundred times the archive (and never less than 256 MB) leaves room for blank
// memo blocks, and 64 GB is more than a database of a million documents takes.
const platform::ExpandLimits kRestoreExpandLimits{qint64(64) << 30, 200, qint64(256) << 20};
}  // namespace

// --- the archives of the backup folder -----------------------------------------------------

QList<ArchiveEntry> listArchives(const QString& backupFolder, const QString& programFolder) {
    QList<ArchiveEntry> out;
    const auto folder = catalogue::localFolder(backupFolder);
    if (!folder) return out;
    QList<catalogue::CatalogueEntry> rows;
    QStringList keys;  // arcid of each row, in stored order
    {
        const QString path = catalogue::Catalogue::inProgramFolder(programFolder).path();
        auto t = xbase::Table::open(path, xbase::OpenMode::Shared);
        if (t && (*t)->fieldIndex(QStringLiteral("arcid")) >= 0) {
            for (uint32_t r = 1; r <= (*t)->recordCount(); ++r) {
                auto deleted = (*t)->isDeleted(r);
                if (!deleted || *deleted) continue;
                catalogue::CatalogueEntry e;
                auto n = (*t)->value(r, QStringLiteral("name"));
                auto p = (*t)->value(r, QStringLiteral("dbpath"));
                auto a = (*t)->value(r, QStringLiteral("arcid"));
                e.name = n ? n->asText().trimmed() : QString();
                e.dbpath = p ? p->asText().trimmed() : QString();
                rows << e;
                keys << (a ? a->asText() : QString());
            }
        }
    }
    // Older installations wrote RAR archives under the same names.
    const QStringList files =
        QDir(*folder).entryList({QStringLiteral("*") + kArchiveSuffix, QStringLiteral("*.rar")},
                                QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString& f : files) {
        ArchiveEntry e;
        e.fileName = f;
        const QString key = archiveKeyOf(f);
        for (int i = 0; i < rows.size() && !key.isEmpty(); ++i) {
            if (keys[i].contains(key, Qt::CaseInsensitive)) {
                e.databaseName = rows[i].name;
                e.databaseFolder = catalogue::folderPart(rows[i].dbpath);
                break;
            }
        }
        out << e;
    }
    return out;
}

namespace {

// The files of a table that a restore places: never the container's, nor anything else
// that happens to share the table's name.
bool isTableFile(const QString& fileName) {
    const QString ext = QFileInfo(fileName).suffix().toLower();
    return ext == QLatin1String("dbf") || ext == QLatin1String("fpt") ||
           ext == QLatin1String("cdx") || ext == QLatin1String("dbt");
}

// Rows of the tables among the members (name, unpacked size).
QList<ArcRow> tableRows(const QList<std::pair<QString, qint64>>& members,
                        const QHash<QString, QString>& names) {
    QList<ArcRow> rows;
    for (const auto& [name, size] : members) {
        if (isExtraMember(name) || !isTableFile(name)) continue;
        const QString stem = QFileInfo(name).completeBaseName().trimmed().toLower();
        // The container is built by the restore; a table of its name is none.
        if (stem == QLatin1String("edb") || !platform::checkPlainName(stem)) continue;
        auto it =
            std::find_if(rows.begin(), rows.end(), [&](const ArcRow& r) { return r.name == stem; });
        if (it == rows.end()) {
            ArcRow r;
            r.name = stem;
            r.comment = names.value(stem).left(20);
            rows << r;
            it = rows.end() - 1;
        }
        it->size += size;
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ArcRow& a, const ArcRow& b) { return a.name < b.name; });
    return rows;
}

}  // namespace

QList<ArcRow> parseListing(const QByteArray& listing, const QHash<QString, QString>& names) {
    QList<std::pair<QString, qint64>> members;
    const QList<QByteArray> lines = listing.split('\n');
    int i = 0;
    while (i < lines.size() && !lines[i].startsWith('-')) ++i;
    for (++i; i < lines.size() && !lines[i].startsWith('-'); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r')) line.chop(1);
        const int secondBlank = int(line.indexOf(' ', 1));
        if (line.size() < 2 || secondBlank < 0) continue;
        // The size is the word after the name, however wide: a size over 999 999 999 fills
        // its column and more.
        const QList<QByteArray> rest = line.mid(secondBlank).simplified().split(' ');
        members.append(
            {QString::fromUtf8(line.mid(1, secondBlank - 1)), rest.value(0).toLongLong()});
    }
    return tableRows(members, names);
}

Result<QList<ArcRow>> archiveTables(const QString& archive) {
    QTemporaryDir defs;
    if (!defs.isValid()) return Result<QList<ArcRow>>::fail(defs.errorString());
    Status s = platform::Archiver::extract(
        archive, {QStringLiteral("dbsettings.*"), QStringLiteral("db2settings.*")}, defs.path());
    if (!s) return Result<QList<ArcRow>>::fail(s.message());
    auto listed = platform::Archiver::members(archive);
    if (!listed) return Result<QList<ArcRow>>::fail(listed.message());
    QList<std::pair<QString, qint64>> members;
    for (const platform::ArchiveMember& m : *listed) members.append({m.name, m.size});
    return tableRows(members, displayNames(defs.path()));
}

// --- the journal of a restore --------------------------------------------------------------

namespace {

const QString kJournal = QStringLiteral(".restore-journal");

class Journal {
  public:
    explicit Journal(const QString& folder) : file_(QDir(folder).filePath(kJournal)) {}
    bool begin(const QString& staging) {
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        return line({QStringLiteral("staging"), staging});
    }
    // Each line is on disk before the change it names is made.
    bool line(const QStringList& parts) { return lines({parts}); }
    // Several lines, on disk together (one sync).
    bool lines(const QList<QStringList>& all) {
        QByteArray b;
        for (const QStringList& parts : all) b += parts.join(QLatin1Char('\t')).toUtf8() + '\n';
        return file_.write(b) == b.size() && platform::syncFile(file_);
    }
    // The commit point: without its journal a restore is complete.
    bool commit() {
        file_.close();
        return file_.remove();
    }

  private:
    QFile file_;
};

// Copies a file so that the copy is whole on disk before it counts.
bool copyDurably(const QString& from, const QString& to) {
    QFile::remove(to);
    if (!QFile::copy(from, to)) return false;
    QFile f(to);
    if (!f.open(QIODevice::ReadWrite)) return false;
    return platform::syncFile(f);
}

// Replaces `to` by `from` in one rename (same file system); `to` may be missing.
bool moveInto(const QString& from, const QString& to) { return platform::replaceFile(from, to); }

void removeTree(const QString& folder) {
    if (!folder.isEmpty()) QDir(folder).removeRecursively();
}

// The files of a folder whose stem is the table's name (its .dbf, .fpt, .cdx), case-blind.
QStringList tableFilesIn(const QString& folder, const QString& name) {
    QStringList out;
    for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::Files))
        if (fi.completeBaseName().compare(name, Qt::CaseInsensitive) == 0)
            out << fi.absoluteFilePath();
    return out;
}

QString tabpathOf(const QString& staging, const QString& table) {
    const auto file = catalogue::fileIn(staging, QStringLiteral("_tabpath.dbf"));
    if (!file) return QString();
    auto t = xbase::Table::open(*file, xbase::OpenMode::ReadOnly);
    if (!t) return QString();
    for (uint32_t r = 1; r <= (*t)->recordCount(); ++r) {
        auto n = (*t)->value(r, QStringLiteral("T_NAME"));
        auto p = (*t)->value(r, QStringLiteral("T_PATH"));
        if (n && p && n->asText().trimmed().compare(table, Qt::CaseInsensitive) == 0)
            return p->asText().trimmed();
    }
    return QString();
}

// A stored subfolder of _tabpath as one plain folder name; anything that would lead
// elsewhere (separators inside, "..", a drive) counts as none.
QString safeSubfolder(const QString& stored) {
    QString s = stored.trimmed();
    while (s.endsWith(QLatin1Char('\\')) || s.endsWith(QLatin1Char('/'))) s.chop(1);
    if (s.isEmpty() || s == QLatin1String(".") || s == QLatin1String("..") ||
        s.contains(QLatin1Char('\\')) || s.contains(QLatin1Char('/')) ||
        s.contains(QLatin1Char(':')))
        return QString();
    return s;
}

RestoreOutcome outcome(RestoreOutcome::Kind kind, QString message) {
    RestoreOutcome o;
    o.kind = kind;
    o.message = std::move(message);
    return o;
}

}  // namespace

bool recoverInterruptedRestore(const QString& targetFolder) {
    QFile f(QDir(targetFolder).filePath(kJournal));
    if (!f.exists()) return false;
    QList<QStringList> lines;
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray& l : f.readAll().split('\n'))
            if (!l.isEmpty()) lines << QString::fromUtf8(l).split(QLatin1Char('\t'));
        f.close();
    }
    QString staging;
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QStringList& p = *it;
        if (p.value(0) == QLatin1String("placed") && p.size() >= 2) {
            QFile::remove(p[1]);
        } else if (p.value(0) == QLatin1String("aside") && p.size() >= 3) {
            if (QFile::exists(p[2])) {
                QFile::remove(p[1]);
                moveInto(p[2], p[1]);
            }
        } else if (p.value(0) == QLatin1String("staging") && p.size() >= 2) {
            staging = p[1];
        }
    }
    platform::syncFolder(targetFolder);
    f.remove();
    removeTree(staging);
    return true;
}

// --- the restore ---------------------------------------------------------------------------

RestoreOutcome restoreArchive(const QString& archive, const QList<ArcRow>& rows,
                              const QString& targetFolder, RestoreInto into,
                              const RestoreHooks& hooks) {
    using K = RestoreOutcome::Kind;
    const bool fresh = into == RestoreInto::New;
    const QString cannot =
        fresh ? QStringLiteral("Неможливо створити БД!") : QStringLiteral("Неможливо відкрити БД!");
    const auto local = catalogue::localFolder(targetFolder);
    if (!local) return outcome(fresh ? K::CannotCreate : K::CannotOpen, cannot);
    const QString target = withSlash(*local);
    recoverInterruptedRestore(target);
    auto step = [&](const QString& s) {
        if (hooks.stepDone) hooks.stepDone(s);
    };
    auto log = [&](int kind) {
        if (hooks.log)
            hooks.log(kind);
        else if (hooks.administration)
            hooks.administration->createlog(kind, QString::number(kRestoreLogCode), QString());
    };
    auto stopped = [&] { return hooks.cancelled && hooks.cancelled(); };
    const RestoreOutcome cancelledOutcome = outcome(K::Cancelled, kRestoreCancelled);

    std::unique_ptr<xbase::Database> db;
    const auto dbc = catalogue::fileIn(target, QStringLiteral("edb.dbc"));
    if (fresh) {
        // A folder that holds a database already is not a new one.
        if (dbc) return outcome(K::CannotCreate, cannot);
    } else {
        if (!dbc) return outcome(K::CannotOpen, cannot);
        auto opened = xbase::Database::open(*dbc, xbase::OpenMode::Exclusive);
        if (!opened) return outcome(K::CannotOpen, cannot);
        db = std::move(*opened);
        log(7);
        auto setusers = db->openTable(QStringLiteral("setusers"), xbase::OpenMode::Exclusive);
        if (!setusers)
            return outcome(K::NeverArchived, QStringLiteral("Поточна БД ніколи не архівувалася!"));
        const QString key = archiveKeyOf(archive);
        bool belongs = false;
        for (uint32_t r = 1; r <= (*setusers)->recordCount() && !belongs && !key.isEmpty(); ++r) {
            auto deleted = (*setusers)->isDeleted(r);
            if (!deleted || *deleted) continue;
            auto who = (*setusers)->value(r, QStringLiteral("MUSER"));
            auto form = (*setusers)->value(r, QStringLiteral("NFORM"));
            belongs = who && form && who->asText().trimmed() == kArchiveMarker &&
                      form->asText().trimmed() == key;
        }
        if (!belongs && (!hooks.restoreAnyway || !hooks.restoreAnyway()))
            return outcome(K::Declined, QString());
    }

    // Everything is extracted and checked before the target changes.
    if (hooks.progress) hooks.progress(QStringLiteral("Зачекайте..."));
    QTemporaryDir stagingDir(target + QStringLiteral(".restore-XXXXXX"));
    if (!stagingDir.isValid())
        return outcome(K::Failed,
                       QStringLiteral("Базу не відновлено: ") + stagingDir.errorString());
    const QString staging = withSlash(stagingDir.path());
    if (stopped()) return cancelledOutcome;
    int shown = -1;
    const platform::ArchiveProgress extracting = [&](qint64 done, qint64 all) {
        if (stopped()) return false;
        const int percent = all ? int(done * 100 / all) : 0;
        if (hooks.progress && percent != shown)
            hooks.progress(QStringLiteral("Зачекайте... %1%").arg(shown = percent));
        return true;
    };
    Status s = platform::Archiver::extract(archive, {}, staging, kRestoreExpandLimits, extracting);
    if (stopped()) return cancelledOutcome;
    if (!s) return outcome(K::Failed, QStringLiteral("Базу не відновлено: ") + s.message());
    step(QStringLiteral("extracted"));
    QList<ArcRow> ticked;
    for (const ArcRow& r : rows)
        if (r.mark) ticked << r;
    std::stable_sort(ticked.begin(), ticked.end(),
                     [](const ArcRow& a, const ArcRow& b) { return a.name < b.name; });
    for (const ArcRow& r : ticked) {
        if (stopped()) return cancelledOutcome;
        // Only tables are placed, under plain names: never the container the restore works
        // in, never a name that leads elsewhere.
        if (!platform::checkPlainName(r.name) ||
            r.name.compare(QLatin1String("edb"), Qt::CaseInsensitive) == 0)
            return outcome(
                K::Failed,
                QStringLiteral("Базу не відновлено: %1 архіву не є таблицею").arg(r.name));
        const auto file = catalogue::fileIn(staging, r.name + QStringLiteral(".dbf"));
        auto t = file ? xbase::Table::open(*file, xbase::OpenMode::Exclusive)
                      : decltype(xbase::Table::open(QString()))(
                            xbase::Problem{xbase::ErrorKind::Io, r.name + ": not in the archive"});
        // The members' bytes are the archived ones (their CRCs held): the records, memo
        // pointers and index trees are checked, the keys are not computed again.
        QString damage = t ? QString() : t.message();
        if (t) {
            const auto problems = (*t)->checkRecords();
            if (!problems.empty()) damage = problems.front().message;
        }
        if (t && damage.isEmpty() && (*t)->hasStructuralIndex()) {
            if (!(*t)->index())
                damage = (*t)->indexProblem().isEmpty() ? QStringLiteral("немає індексу")
                                                        : (*t)->indexProblem();
            else if (Status trees = (*t)->index()->checkTrees(); !trees)
                damage = trees.message();
        }
        if (!damage.isEmpty())
            return outcome(K::Failed,
                           QStringLiteral("Базу не відновлено: таблиця %1 архіву пошкоджена (%2)")
                               .arg(r.name, damage));
    }
    step(QStringLiteral("checked"));
    if (stopped()) return cancelledOutcome;

    // From here every change is journalled, and undone when the run does not end.
    Journal journal(target);
    if (!journal.begin(staging))
        return outcome(K::Failed, QStringLiteral("Базу не відновлено: журнал не пишеться"));
    stagingDir.setAutoRemove(false);
    const QString aside = staging + QStringLiteral(".aside/");
    QDir().mkpath(aside);
    int asideCount = 0;
    // Keeps a copy of a file of the target, for the rollback.
    auto keep = [&](const QString& file) {
        const QString copy = aside + QString::number(asideCount++);
        return copyDurably(file, copy) && journal.line({QStringLiteral("aside"), file, copy});
    };
    // Moves the files of the target that the restore replaces aside, for the rollback: a
    // rename on the same drive, never a copy of a large table; one journal sync for them all.
    auto setAside = [&](const QStringList& files) {
        QList<QStringList> lines;
        QStringList copies;
        for (const QString& f : files) {
            copies << aside + QString::number(asideCount++);
            lines << QStringList{QStringLiteral("aside"), f, copies.back()};
        }
        if (files.isEmpty()) return QString();
        if (!journal.lines(lines)) return files.first();
        for (int k = 0; k < files.size(); ++k)
            if (!moveInto(files[k], copies[k])) return files[k];
        return QString();
    };
    // The staged files into their places, the same way.
    auto placeAll = [&](const QList<std::pair<QString, QString>>& moves) {
        QList<QStringList> lines;
        for (const auto& [from, to] : moves) lines << QStringList{QStringLiteral("placed"), to};
        if (moves.isEmpty()) return QString();
        if (!journal.lines(lines)) return moves.first().first;
        for (const auto& [from, to] : moves)
            if (!moveInto(from, to)) return from;
        return QString();
    };
    auto place = [&](const QString& from, const QString& to) {
        return journal.line({QStringLiteral("placed"), to}) && moveInto(from, to);
    };
    auto rollback = [&](const QString& why) {
        db.reset();
        recoverInterruptedRestore(target);
        return outcome(K::Failed, QStringLiteral("Базу не відновлено: ") + why);
    };
    auto rollBackCancelled = [&] {
        db.reset();
        recoverInterruptedRestore(target);
        return cancelledOutcome;
    };

    const QString dbcPath = target + QStringLiteral("edb.dbc");
    if (fresh) {
        for (const char* ext : {"dbc", "dct", "dcx"})
            if (!journal.line({QStringLiteral("placed"),
                               target + QStringLiteral("edb.") + QString::fromLatin1(ext)}))
                return rollback(QStringLiteral("журнал не пишеться"));
        auto created = xbase::Database::create(dbcPath);
        if (!created) {
            recoverInterruptedRestore(target);
            return outcome(K::CannotCreate, cannot);
        }
        db = std::move(*created);
        log(7);
    } else {
        for (const QString& f : tableFilesIn(target, QStringLiteral("edb")))
            if (!keep(f)) return rollback(QStringLiteral("не вдалося зберегти ") + f);
    }
    step(QStringLiteral("container kept"));

    qint64 total = 0, done = 0;
    for (const ArcRow& r : ticked) total += r.size;
    RestoreOutcome result = outcome(K::Restored, QStringLiteral("Базу з архіву відновлено!"));
    // Where each table goes; then every file the tables replace goes aside and every staged
    // file into its place, each set under one journal sync; then the container takes the
    // tables one by one.
    QStringList placedTables, asideFiles;
    QList<std::pair<QString, QString>> moves;
    for (const ArcRow& r : ticked) {
        const QString sub = safeSubfolder(tabpathOf(staging, r.name));
        const QString dest = sub.isEmpty() ? target : withSlash(target + sub);
        if (!QDir().mkpath(dest))
            return rollback(QStringLiteral("Неможливо створити каталог ") + target + sub +
                            QStringLiteral(" !"));
        if (db->hasTable(r.name))
            if (auto old = db->tableFile(r.name))
                for (const QString& f : tableFilesIn(QFileInfo(*old).absolutePath(), r.name))
                    if (!asideFiles.contains(f)) asideFiles << f;
        for (const QString& f : tableFilesIn(dest, r.name))
            if (!asideFiles.contains(f)) asideFiles << f;
        QString placedTable;
        for (const QString& f : tableFilesIn(staging, r.name)) {
            if (!isTableFile(f)) continue;
            const QString to = dest + QFileInfo(f).fileName();
            moves.append({f, to});
            if (f.endsWith(QLatin1String(".dbf"), Qt::CaseInsensitive)) placedTable = to;
        }
        placedTables << placedTable;
    }
    if (stopped()) return rollBackCancelled();
    if (const QString f = setAside(asideFiles); !f.isEmpty())
        return rollback(QStringLiteral("не вдалося зберегти ") + f);
    for (const ArcRow& r : ticked) {
        if (!db->hasTable(r.name)) continue;
        // Its files are aside already: only the container's entry goes.
        s = db->removeTable(r.name, false);
        if (!s)
            return rollback(QStringLiteral("Неможливо видалити таблицю ") + r.name +
                            QStringLiteral(" !"));
    }
    if (const QString f = placeAll(moves); !f.isEmpty())
        return rollback(QStringLiteral("не вдалося перенести ") + f);
    for (int i = 0; i < ticked.size(); ++i) {
        if (stopped()) return rollBackCancelled();
        const ArcRow& r = ticked[i];
        done += r.size;
        if (hooks.progress)
            hooks.progress(QStringLiteral(" %1% (%2/%3) %4")
                               .arg(total ? int(std::lround(double(done) / total * 100)) : 100)
                               .arg(i + 1)
                               .arg(ticked.size())
                               .arg(r.name));
        s = db->addTable(placedTables[i], r.name);
        if (!s) return rollback(s.message());
        result.restored << r.name;
        step(QStringLiteral("table ") + r.name);
    }

    // The field definitions, info and the display schema: the target's go, the archive's come.
    if (hooks.progress) hooks.progress(QStringLiteral("Зачекайте..."));
    auto replaceSet = [&](const QString& folder, const QStringList& names) {
        for (const QString& n : names) {
            const auto old = catalogue::fileIn(folder, n);
            if (old) {
                if (!keep(*old)) return false;
                QFile::remove(*old);
            }
        }
        for (const QString& n : names) {
            const auto staged = catalogue::fileIn(staging, n);
            if (staged && !place(*staged, withSlash(folder) + QFileInfo(*staged).fileName()))
                return false;
        }
        return true;
    };
    for (const char* defs : {"dbsettings", "db2settings", "info"}) {
        const QString stem = QString::fromLatin1(defs);
        const bool archived = catalogue::fileIn(staging, stem + QStringLiteral(".dbf")).has_value();
        const bool there = catalogue::fileIn(target, stem + QStringLiteral(".dbf")).has_value();
        if (!archived && !there) continue;
        if (!archived && stem != QLatin1String("info")) continue;
        if (!replaceSet(target, {stem + QStringLiteral(".dbf"), stem + QStringLiteral(".fpt")}))
            return rollback(QStringLiteral("не вдалося замінити ") + stem);
    }
    const QString schemaFolder = target + QStringLiteral("UsersSettings");
    const auto existingSchema = catalogue::localFolder(schemaFolder);
    const QString schemas = existingSchema ? *existingSchema : schemaFolder;
    if (QDir().mkpath(schemas) && !replaceSet(schemas, {QStringLiteral("usersSettings.xml"),
                                                        QStringLiteral("ShowOrders.xsl")}))
        return rollback(QStringLiteral("не вдалося замінити схему відображення"));
    step(QStringLiteral("files"));
    if (stopped()) return rollBackCancelled();

    db.reset();
    platform::syncFolder(target);
    if (!journal.commit()) return rollback(QStringLiteral("журнал не закривається"));
    removeTree(staging);
    log(8);
    return result;
}

}  // namespace maintenance
