#include "catalogue/catalogue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "catalogue/dbfutil.h"
#include "platform/clock.h"
#include "platform/errorlog.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/plainname.h"
#include "platform/text.h"
#include "platform/uniquename.h"

namespace catalogue {

using platform::Result;
using platform::Status;
using xbase::Value;

namespace {

xbase::TableSpec basesSpec() {
    using xbase::FieldType;
    xbase::TableSpec spec;
    spec.format = xbase::TableFormat::VisualFoxPro;
    spec.fields = {
        {QStringLiteral("ID"), FieldType::Character, 10},
        {QStringLiteral("PARENT"), FieldType::Character, 10},
        {QStringLiteral("NAME"), FieldType::Character, 100},
        {QStringLiteral("ITEMTYPE"), FieldType::Numeric, 1},
        {QStringLiteral("USERS"), FieldType::Logical},
        {QStringLiteral("DBPATH"), FieldType::Character, 254},
        {QStringLiteral("AVAILABLE"), FieldType::Logical},
        {QStringLiteral("COMMENT"), FieldType::Memo},
        {QStringLiteral("CRNTUPDATE"), FieldType::Character, 40},
        {QStringLiteral("PSBLUPDATE"), FieldType::Character, 40},
        {QStringLiteral("LASTUPDATE"), FieldType::Character, 40},
        {QStringLiteral("TYPEUPDATE"), FieldType::Character, 40},
    };
    return spec;
}

CatalogueEntry entryOf(const xbase::Reader& r) {
    CatalogueEntry e;
    e.recno = r.recno();
    e.id = textOf(r, QStringLiteral("id"));
    e.parent = textOf(r, QStringLiteral("parent"));
    e.name = textOf(r, QStringLiteral("name"));
    e.itemtype = int(numberOf(r, QStringLiteral("itemtype")));
    e.users = logicalOf(r, QStringLiteral("users"));
    e.dbpath = textOf(r, QStringLiteral("dbpath"));
    e.available = logicalOf(r, QStringLiteral("available"));
    auto c = r.value(QStringLiteral("comment"));
    e.comment = c ? c->asText() : QString();
    return e;
}

xbase::FieldValues valuesOf(const CatalogueEntry& e) {
    return {{QStringLiteral("id"), Value::text(e.id)},
            {QStringLiteral("parent"), Value::text(e.parent)},
            {QStringLiteral("name"), Value::text(e.name)},
            {QStringLiteral("itemtype"), Value::number(e.itemtype)},
            {QStringLiteral("users"), Value::logical(e.users)},
            {QStringLiteral("dbpath"), Value::text(e.dbpath)},
            {QStringLiteral("available"), Value::logical(e.available)},
            {QStringLiteral("comment"), Value::text(e.comment)}};
}

QList<CatalogueEntry> fixedFolders() {
    CatalogueEntry tarv;
    tarv.id = kSupplierFolderId;
    tarv.parent = kRootId;
    tarv.name = QStringLiteral("Бази \"Тарвеск\"");
    tarv.itemtype = kFolder;
    tarv.users = false;
    CatalogueEntry user = tarv;
    user.id = kUserFolderId;
    user.name = QStringLiteral("Власні бази");
    user.users = true;
    return {tarv, user};
}

bool sameId(const QString& a, const QString& b, bool caseBlind) {
    return caseBlind ? platform::equalsNoCase(a.trimmed(), b.trimmed())
                     : a.trimmed() == b.trimmed();
}

// A refused lock, here or at the table's opening, is the other user's doing and says so.
Status writeFailure(const xbase::Table& t, const Status& s) {
    return t.lastProblem().kind == xbase::ErrorKind::Locked ? Status::fail(kLockedMessage) : s;
}

Result<std::shared_ptr<xbase::Table>> openForWrite(const QString& path) {
    auto t = xbase::Table::open(path, xbase::OpenMode::Shared);
    if (!t)
        return Result<std::shared_ptr<xbase::Table>>::fail(
            t.kind() == xbase::ErrorKind::Locked ? kLockedMessage : t.message());
    return std::shared_ptr<xbase::Table>(std::move(*t));
}

Result<QList<CatalogueEntry>> allRows(const xbase::Table& t) {
    QList<CatalogueEntry> out;
    xbase::Reader r(t);
    while (r.next()) out << entryOf(r);
    if (r.problem().kind != xbase::ErrorKind::None) return r.problem().status();
    return out;
}

// The live row with the id, read afresh from the file (rows other handles appended included).
Result<std::optional<uint32_t>> findRow(xbase::Table& t, const QString& id, bool caseBlind) {
    Status s = t.refresh();
    if (!s) return s;
    auto rows = allRows(t);
    if (!rows) return rows.status();
    for (const CatalogueEntry& e : *rows)
        if (sameId(e.id, id, caseBlind)) return std::optional<uint32_t>(e.recno);
    return std::optional<uint32_t>();
}

// Finds the entry's row and locks it. Another handle may have changed the row between the
// search and the lock (a new id, a deletion): then the search runs again under the lock.
Result<uint32_t> lockRow(xbase::Table& t, const QString& id) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto row = findRow(t, id, false);
        if (!row) return row.status();
        if (!*row) break;
        Status s = t.lockRecord(**row);
        if (!s) return writeFailure(t, s);
        auto deleted = t.isDeleted(**row);
        if (deleted && !*deleted && sameId(textOf(t, **row, QStringLiteral("id")), id, false))
            return **row;
        platform::ignoreResult(t.unlockRecord(**row), "the lock goes when the table closes");
    }
    return Status::fail(QStringLiteral("У каталозі немає запису %1").arg(id));
}

}  // namespace

void tellWriteFailure(platform::Messages& messages, const Status& failure) {
    if (failure.message() == kLockedMessage)
        messages.tell(failure.message(), platform::mb::IconInformation,
                      QStringLiteral("Повідомлення"));
    else
        messages.tell(failure.message(), platform::mb::IconError, QStringLiteral("Помилка"));
}

int entryPicture(int itemtype, bool users) {
    if (itemtype == kFolder) return users ? 1 : 2;
    return users ? 3 : 4;
}

bool isFixedFolder(const QString& id) {
    const QString t = id.trimmed();
    return t == kSupplierFolderId || t == kUserFolderId;
}

QString deletedId(const QString& id) {
    const QString t = id.trimmed();
    return t.isEmpty() ? QStringLiteral("X") : QStringLiteral("X") + t.mid(1);
}

Catalogue Catalogue::inProgramFolder(const QString& programFolder) {
    return Catalogue(existingOr(QDir(programFolder).filePath(QStringLiteral("bases.dbf"))));
}

Status Catalogue::create(const QString& tablePath) {
    return writeTableAnew(tablePath, basesSpec(), [](xbase::Table& t) {
        for (const CatalogueEntry& e : fixedFolders()) {
            auto rec = t.append(valuesOf(e));
            if (!rec) return rec.status();
        }
        return Status::ok();
    });
}

Status Catalogue::resetAttributes() const {
    const QFileInfo info(path_);
    for (const QString& ext : {QStringLiteral("dbf"), QStringLiteral("fpt")}) {
        auto file = platform::resolveExisting(info.completeBaseName() + QLatin1Char('.') + ext,
                                              info.path());
        if (!file) continue;
        QFile f(*file);
        if (!f.setPermissions(f.permissions() | QFile::ReadOwner | QFile::WriteOwner))
            return Status::fail(QStringLiteral("Не вдалося змінити атрибути %1").arg(*file));
    }
    return Status::ok();
}

Result<QList<CatalogueEntry>> Catalogue::all() const {
    auto t = openShared(path_);
    if (!t) return t.status();
    QList<CatalogueEntry> out;
    xbase::Reader r(**t);
    while (r.next()) out << entryOf(r);
    if (r.problem().kind != xbase::ErrorKind::None) return r.problem().status();
    return out;
}

Result<QList<CatalogueEntry>> Catalogue::children(const QString& folderId) const {
    auto rows = all();
    if (!rows) return rows;
    QList<CatalogueEntry> out;
    for (const CatalogueEntry& e : *rows)
        if (e.parent == folderId.trimmed()) out << e;
    return out;
}

Result<std::optional<CatalogueEntry>> Catalogue::find(const QString& id, bool caseBlind) const {
    auto rows = all();
    if (!rows) return rows.status();
    for (const CatalogueEntry& e : *rows)
        if (sameId(e.id, id, caseBlind)) return std::optional<CatalogueEntry>(e);
    return std::optional<CatalogueEntry>();
}

Result<CatalogueEntry> Catalogue::addEntry(const QString& parent, int itemtype) const {
    return addEntry(parent, itemtype, platform::Clock::current());
}

Result<CatalogueEntry> Catalogue::addEntry(const QString& parent, int itemtype,
                                           const platform::Clock& clock) const {
    CatalogueEntry e;
    e.id = platform::uniqueName(clock);
    e.parent = parent.trimmed();
    e.itemtype = itemtype;
    e.users = false;
    e.available = true;
    auto t = openForWrite(path_);
    if (!t) return t.status();
    // Names are unique only within one process: another workstation may have made the same
    // one, so under the append lock a taken id gives way to the next name.
    Status s = (*t)->lockHeader();
    if (!s) return writeFailure(**t, s);
    for (;;) {
        auto taken = findRow(**t, e.id, true);
        if (!taken) {
            platform::ignoreResult((*t)->unlockHeader(), "the lock goes when the table closes");
            return taken.status();
        }
        if (!*taken) break;
        e.id = platform::uniqueName(clock);
    }
    auto rec = (*t)->append(valuesOf(e));
    platform::ignoreResult((*t)->unlockHeader(), "the lock goes when the table closes");
    if (!rec) return writeFailure(**t, rec.status());
    e.recno = *rec;
    return e;
}

Status Catalogue::insert(const CatalogueEntry& entry) const {
    auto t = openForWrite(path_);
    if (!t) return t.status();
    auto rec = (*t)->append(valuesOf(entry));
    return rec ? Status::ok() : writeFailure(**t, rec.status());
}

Status Catalogue::updateRow(const QString& id,
                            const std::vector<std::pair<QString, QString>>& fields) const {
    auto t = openForWrite(path_);
    if (!t) return t.status();
    auto row = lockRow(**t, id);
    if (!row) return row.status();
    xbase::FieldValues values;
    for (const auto& [name, text] : fields) values.emplace_back(name, Value::text(text));
    Status s = (*t)->replace(*row, values);
    platform::ignoreResult((*t)->unlockRecord(*row), "the lock goes when the table closes");
    return s ? s : writeFailure(**t, s);
}

Status Catalogue::rename(const QString& id, const QString& name) const {
    return updateRow(id, {{QStringLiteral("name"), name}});
}

Status Catalogue::setFolderProperties(const QString& id, const QString& name,
                                      const QString& comment) const {
    return updateRow(id, {{QStringLiteral("name"), name}, {QStringLiteral("comment"), comment}});
}

Status Catalogue::setDatabaseProperties(const QString& dbid, const QString& newId,
                                        const QString& name, const QString& dbpath) const {
    return updateRow(dbid, {{QStringLiteral("id"), newId.trimmed()},
                            {QStringLiteral("name"), name},
                            {QStringLiteral("dbpath"), dbpath}});
}

Result<int> Catalogue::remove(const QString& id) const {
    auto t = openForWrite(path_);
    if (!t) return t.status();
    auto target = lockRow(**t, id);
    if (!target) return target.status();
    const bool folder = numberOf(**t, *target, QStringLiteral("itemtype")) == kFolder;
    Status s = (*t)->replace(*target, QStringLiteral("id"), Value::text(deletedId(id)));
    if (s) s = (*t)->deleteRecord(*target);
    platform::ignoreResult((*t)->unlockRecord(*target), "the lock goes when the table closes");
    if (!s) return writeFailure(**t, s);
    // The rows as they are now, with entries other handles added meanwhile.
    auto rows = allRows(**t);
    if (!rows) return rows.status();
    int marked = 1;
    QSet<uint32_t> done{*target};
    // Each generation is the set of ids whose children form the next one; the ids are those
    // before the X was put in, so the children still name their parent.
    QSet<QString> generation;
    if (folder) generation.insert(id.trimmed());
    while (!generation.isEmpty()) {
        QSet<QString> next;
        for (const CatalogueEntry& e : *rows) {
            if (done.contains(e.recno) || !generation.contains(e.parent)) continue;
            done.insert(e.recno);
            Status d = (*t)->lockRecord(e.recno);
            if (!d) return writeFailure(**t, d);
            // Under the lock the row must still be the one listed, and still live.
            auto deleted = (*t)->isDeleted(e.recno);
            const bool same =
                deleted && !*deleted && textOf(**t, e.recno, QStringLiteral("id")) == e.id;
            if (same) d = (*t)->deleteRecord(e.recno);
            platform::ignoreResult((*t)->unlockRecord(e.recno),
                                   "the lock goes when the table closes");
            if (!d) return writeFailure(**t, d);
            if (!same) continue;
            ++marked;
            next.insert(e.id);
        }
        generation = next;
    }
    return marked;
}

Status writeCatalogueWithDatabase(const QString& programFolder, const QString& databaseFolder,
                                  const QString& name, const QString& id) {
    const QString path = existingOr(QDir(programFolder).filePath(QStringLiteral("bases.dbf")));
    CatalogueEntry db;
    db.id = id;
    db.parent = kSupplierFolderId;
    db.name = name;
    db.itemtype = kDatabase;
    db.users = false;
    db.available = true;
    db.dbpath = dbpathForFolder(databaseFolder);
    return writeTableAnew(path, basesSpec(), [&](xbase::Table& t) {
        QList<CatalogueEntry> rows = fixedFolders();
        rows << db;
        for (const CatalogueEntry& e : rows) {
            auto rec = t.append(valuesOf(e));
            if (!rec) return rec.status();
        }
        return Status::ok();
    });
}

QString folderPart(const QString& dbpath) {
    const QString t = dbpath.trimmed();
    const int at = std::max(t.lastIndexOf(QLatin1Char('\\')), t.lastIndexOf(QLatin1Char('/')));
    return at < 0 ? QString() : t.left(at + 1);
}

std::optional<QString> localFolder(const QString& storedFolder) {
    if (storedFolder.trimmed().isEmpty()) return std::nullopt;
    auto r = platform::resolveExisting(storedFolder);
    if (!r || !QFileInfo(*r).isDir()) return std::nullopt;
    return *r;
}

std::optional<QString> fileIn(const QString& folder, const QString& name) {
    auto dir = localFolder(folder);
    if (!dir) return std::nullopt;
    auto r = platform::resolveExisting(name, *dir);
    if (!r || !QFileInfo(*r).isFile()) return std::nullopt;
    return *r;
}

QString dbpathForFolder(const QString& folder) {
    QString f = folder.trimmed();
    const QChar sep = f.contains(QLatin1Char('\\')) || !f.contains(QLatin1Char('/'))
                          ? QLatin1Char('\\')
                          : QLatin1Char('/');
    if (!f.endsWith(QLatin1Char('\\')) && !f.endsWith(QLatin1Char('/'))) f += sep;
    return f + QStringLiteral("dbsettings.dbf");
}

Result<InfoRecord> readInfo(const QString& folder) {
    auto file = fileIn(folder, QStringLiteral("info.dbf"));
    if (!file) return Result<InfoRecord>::fail(QStringLiteral("Немає info.dbf у %1").arg(folder));
    auto t = openShared(*file);
    if (!t) return t.status();
    InfoRecord info;
    if ((*t)->recordCount() >= 1) {
        info.id = textOf(**t, 1, QStringLiteral("id"));
        info.name = textOf(**t, 1, QStringLiteral("name"));
        auto c = (*t)->value(1, QStringLiteral("comment"));
        info.comment = c ? c->asText() : QString();
        info.crntupdate = textOf(**t, 1, QStringLiteral("crntupdate"));
    }
    return info;
}

bool hasInfo(const QString& folder) {
    return fileIn(folder, QStringLiteral("info.dbf")).has_value();
}

bool isOwnDatabaseCode(const QString& code) {
    return platform::equalsNoCase(code.trimmed(), QStringLiteral("xxxx"));
}

bool looksLikeOwnDatabase(const QString& code) {
    const QString t = code.trimmed();
    return platform::containsNoCase(t, QStringLiteral("XXXX")) ||
           platform::startsWithNoCase(t, QStringLiteral("X"));
}

// A code that would make more than a plain file name gives none.
QString protocolFileName(const QString& crntupdate) {
    QString code = platform::toUpper(crntupdate.trimmed());
    if (code.isEmpty()) return QString();
    const QString name =
        code.replace(QStringLiteral("VS"), QStringLiteral("protupd")) + QStringLiteral(".txt");
    return platform::checkPlainName(name) ? name : QString();
}

QString changeListFileName(const QString& crntupdate) {
    QString code = platform::toUpper(crntupdate.trimmed());
    if (code.isEmpty()) return QString();
    const QString name = code.replace(QStringLiteral("VS"), QStringLiteral("VERVS")).left(18) +
                         QStringLiteral(".html");
    return platform::checkPlainName(name) ? name : QString();
}

}  // namespace catalogue
