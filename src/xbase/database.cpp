#include "xbase/database.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "platform/errorlog.h"
#include "platform/paths.h"
#include "platform/uniquename.h"
#include "xbase/cdxkey.h"
#include "xbase/cdxwriter.h"

namespace xbase {

namespace {

using platform::Status;

const QString kTable = QStringLiteral("Table");
const QString kField = QStringLiteral("Field");
const QString kRelation = QStringLiteral("Relation");
const QString kDatabase = QStringLiteral("Database");

// The rows every container starts with.
const char* const kDatabaseRows[] = {"Database", "TransactionLog", "StoredProceduresSource",
                                     "StoredProceduresObject", "StoredProceduresDependencies"};

// The tags of a container's index, as the other programs build them: both keep the live rows
// under the parent's id (STR() width 10) and the type, one also under the name.
constexpr int kIdWidth = 10;
constexpr int kTypeWidth = 10;
constexpr int kNameWidth = 128;
const QString kIndexFor = QStringLiteral(".NOT.DELETED()");
struct IndexTag {
    const char* name;
    const char* expression;
    bool withName;
};
const IndexTag kIndexTags[] = {
    {"OBJECTNAME", "STR(parentid)+objecttype+LOWER(objectname)", true},
    {"OBJECTTYPE", "STR(parentid)+objecttype", false},
};

QString withExt(const QString& path, const QString& ext) {
    const QFileInfo fi(path);
    const QString base =
        fi.suffix().isEmpty() ? path : path.left(path.size() - fi.suffix().size() - 1);
    const bool upper = !fi.suffix().isEmpty() && fi.suffix() == fi.suffix().toUpper() &&
                       fi.suffix() != fi.suffix().toLower();
    return base + QLatin1Char('.') + (upper ? ext.toUpper() : ext);
}

// The companion file of a table or container with another extension, if there is one.
std::optional<QString> companion(const QString& path, const QString& ext) {
    const QFileInfo fi(path);
    auto r = platform::resolveExisting(fi.completeBaseName() + QLatin1Char('.') + ext, fi.path());
    if (!r) return std::nullopt;
    return *r;
}

QString toWindows(QString path) { return path.replace(QLatin1Char('/'), QLatin1Char('\\')); }

QString sameFile(const QString& a) { return QFileInfo(a).canonicalFilePath(); }

Status removeFileIfThere(const QString& path) {
    if (!QFileInfo::exists(path)) return Status::ok();
    if (::unlink(QFile::encodeName(path).constData()) != 0)
        return Status::fail(QStringLiteral("%1: cannot delete the file").arg(path));
    return Status::ok();
}

// Overwrites a table's backlink area in place: the table is open exclusive, so nobody reads
// the header meanwhile.
Status writeBacklink(const Table& table, const QString& backlink) {
    const Header& h = table.header();
    if (!h.isVisualFoxPro() || !h.hasBacklinkArea)
        return Status::fail(
            QStringLiteral("%1: only a Visual FoxPro table can belong to a database")
                .arg(table.path()));
    if (table.mode() != OpenMode::Exclusive)
        return Status::fail(
            QStringLiteral("%1: the table must be open exclusive").arg(table.path()));
    QByteArray area = platform::encode(backlink, h.codePage());
    if (area.size() >= kBacklinkSize)
        return Status::fail(
            QStringLiteral("%1: the path of the database is too long").arg(backlink));
    area.append(QByteArray(kBacklinkSize - area.size(), '\0'));
    const qint64 at = 32 + 32 * qint64(h.fields.size()) + 1;
    if (at + kBacklinkSize > h.headerLength)
        return Status::fail(QStringLiteral("%1: no room for a backlink").arg(table.path()));
    if (::pwrite(table.fileDescriptor(), area.constData(), size_t(area.size()), off_t(at)) !=
            area.size() ||
        ::fdatasync(table.fileDescriptor()) != 0)
        return Status::fail(QStringLiteral("%1: cannot write the backlink").arg(table.path()));
    return Status::ok();
}

// Short names for field names: the first ten characters, and where two would be the same, the
// first nine and a digit (then eight and two digits).
std::vector<QString> shortNames(const std::vector<FieldDef>& fields) {
    std::vector<QString> out;
    QSet<QString> taken;
    for (const FieldDef& f : fields)
        if (f.name.size() <= 10) taken.insert(platform::toUpper(f.name));
    for (const FieldDef& f : fields) {
        QString name = platform::toUpper(f.name);
        if (name.size() > 10) {
            QString candidate = name.left(10);
            for (int n = 2; taken.contains(candidate) && n < 100; ++n)
                candidate = name.left(10 - QString::number(n).size()) + QString::number(n);
            name = candidate;
            taken.insert(name);
        }
        out.push_back(name);
    }
    return out;
}

}  // namespace

Database::~Database() = default;

QString Database::folder() const { return QFileInfo(path()).absolutePath(); }

Status Database::failed(ErrorKind kind, const QString& message) const {
    last_ = Problem{kind, message};
    return Status::fail(message);
}

Expected<std::unique_ptr<Database>> Database::open(const QString& path, OpenMode mode) {
    using R = Expected<std::unique_ptr<Database>>;
    QString file = path;
    if (QFileInfo(path).suffix().isEmpty() && !platform::storedPathExists(path))
        file = path + QStringLiteral(".dbc");
    auto t = Table::open(file, mode);
    if (!t) return R(t.problem());
    std::unique_ptr<Database> db(new Database);
    db->catalogue_ = std::move(*t);
    const Table& c = *db->catalogue_;
    const auto has = [&](const char* name, FieldType type) {
        const int i = c.fieldIndex(QLatin1String(name));
        return i >= 0 && c.field(i).type == type;
    };
    if (!(c.header().tableFlags & TableIsContainer) || !has("OBJECTID", FieldType::Integer) ||
        !has("PARENTID", FieldType::Integer) || !has("OBJECTTYPE", FieldType::Character) ||
        !has("OBJECTNAME", FieldType::Character) || !has("PROPERTY", FieldType::Memo))
        return R::fail(ErrorKind::NotATable,
                       QStringLiteral("%1: not a database container").arg(c.path()));
    Status s = db->load();
    if (!s) return R(db->last_);
    return db;
}

Status Database::load() {
    Table& c = *catalogue_;
    const int id = c.fieldIndex(QStringLiteral("OBJECTID"));
    const int parent = c.fieldIndex(QStringLiteral("PARENTID"));
    const int type = c.fieldIndex(QStringLiteral("OBJECTTYPE"));
    const int name = c.fieldIndex(QStringLiteral("OBJECTNAME"));
    const int property = c.fieldIndex(QStringLiteral("PROPERTY"));
    DbcContents contents;
    contents.codePage = c.codePage();
    Reader rd(c);
    while (rd.next()) {
        DbcRow row;
        row.recno = rd.recno();
        auto vid = rd.value(id);
        auto vparent = rd.value(parent);
        auto vtype = rd.value(type);
        auto vname = rd.value(name);
        auto vprop = rd.value(property);
        for (const auto* v : {&vid, &vparent, &vtype, &vname, &vprop})
            if (!*v) return failed(v->kind(), v->message());
        row.objectId = qint32(vid->asNumber());
        row.parentId = qint32(vparent->asNumber());
        row.objectType = vtype->asText().trimmed();
        row.objectName = vname->asText().trimmed();
        row.property = vprop->isBinary() ? vprop->asBinary()
                                         : platform::encode(vprop->asText(), contents.codePage);
        contents.rows.append(row);
    }
    if (rd.problem().kind != ErrorKind::None)
        return failed(rd.problem().kind, rd.problem().message);
    contents_ = std::move(contents);
    return Status::ok();
}

Status Database::refresh() {
    if (!catalogue_->refresh())
        return failed(catalogue_->lastProblem().kind, catalogue_->lastProblem().message);
    return load();
}

std::optional<DbcTable> Database::findTable(const QString& name) const {
    for (const DbcTable& t : tables())
        if (platform::equalsNoCase(t.name, name.trimmed())) return t;
    return std::nullopt;
}

Expected<QString> Database::tableFile(const QString& name) const {
    const auto t = findTable(name);
    if (!t)
        return Expected<QString>::fail(
            ErrorKind::Io, QStringLiteral("%1: the database has no table %2").arg(path(), name));
    auto r = platform::resolveExisting(t->path, folder());
    if (!r)
        return Expected<QString>::fail(
            ErrorKind::Io,
            QStringLiteral("%1: the file %2 of table %3 is missing").arg(path(), t->path, t->name));
    return *r;
}

QStringList Database::fieldNames(const QString& name) const {
    const auto t = findTable(name);
    return t ? dbcFieldLongNames(contents_, t->objectId) : QStringList();
}

Expected<std::unique_ptr<Table>> Database::openTable(const QString& name, OpenMode mode,
                                                     const OpenOptions& options) const {
    using R = Expected<std::unique_ptr<Table>>;
    auto file = tableFile(name);
    if (!file) return R(file.problem());
    auto t = Table::open(*file, mode, options);
    if (!t) return t;
    QStringList shorts;
    for (const Field& f : (*t)->fields()) shorts.append(f.name);
    // A table changed behind the container's back keeps its own names.
    if (auto pairs = pairLongFieldNames(shorts, fieldNames(name))) {
        QHash<QString, QString> longNames;
        for (const auto& [shortName, longName] : *pairs)
            if (!platform::equalsNoCase(shortName, longName)) longNames.insert(shortName, longName);
        (*t)->setLongNames(longNames);
    }
    return t;
}

Expected<Database::ChangeLock> Database::changeLock() {
    using R = Expected<ChangeLock>;
    Table& c = *catalogue_;
    if (c.mode() == OpenMode::ReadOnly)
        return R::fail(ErrorKind::NotAllowed,
                       QStringLiteral("%1: the database is open read-only").arg(path()));
    if (c.mode() == OpenMode::Exclusive || c.holdsFileLock()) return ChangeLock();
    if (!c.lockFile()) return R(c.lastProblem());
    ChangeLock held(&c);
    // Another handle may have changed the rows before we got the lock.
    if (!refresh()) return R(last_);
    return held;
}

qint32 Database::nextObjectId() const {
    qint32 top = 0;
    // Deleted rows count too: their ids may still be named somewhere.
    Reader rd(*catalogue_, true);
    const int id = catalogue_->fieldIndex(QStringLiteral("OBJECTID"));
    while (rd.next())
        if (auto v = rd.value(id)) top = std::max(top, qint32(v->asNumber()));
    return top + 1;
}

Status Database::appendRow(qint32 id, qint32 parent, const QString& type, const QString& name,
                           const QByteArray& property) {
    FieldValues values{{QStringLiteral("OBJECTID"), Value::number(id)},
                       {QStringLiteral("PARENTID"), Value::number(parent)},
                       {QStringLiteral("OBJECTTYPE"), Value::text(type)},
                       {QStringLiteral("OBJECTNAME"), Value::text(name)}};
    if (!property.isEmpty())
        values.push_back({QStringLiteral("PROPERTY"), Value::binary(property)});
    auto r = catalogue_->append(values);
    if (!r) return failed(r.kind(), r.message());
    return Status::ok();
}

Status Database::appendTableRows(const QString& name, const QString& storedPath, const Table& table,
                                 const QStringList& fieldNames) {
    const uint32_t before = catalogue_->recordCount();
    // A table half described is worse than none: what went in goes again.
    const auto dropAdded = [&] {
        for (uint32_t r = before + 1; r <= catalogue_->recordCount(); ++r)
            platform::ignoreResult(catalogue_->deleteRecord(r), "undoing a half-described table");
    };
    const qint32 tableId = nextObjectId();
    Status s =
        appendRow(tableId, 1, kTable, name, tablePropertyBlob(storedPath, QString(), codePage()));
    for (int i = 0; s && i < table.fieldCount(); ++i)
        s = appendRow(
            tableId + 1 + i, tableId, kField,
            i < fieldNames.size() ? fieldNames[i] : platform::toLower(table.field(i).name),
            fieldPropertyBlob(QString(), codePage()));
    if (!s) dropAdded();
    return s;
}

Status Database::writeIndex() {
    std::vector<CdxTagSpec> tags;
    for (const IndexTag& it : kIndexTags) {
        CdxTagSpec tag;
        tag.name = QLatin1String(it.name);
        tag.keyExpression = QLatin1String(it.expression);
        tag.forExpression = kIndexFor;
        tag.keyType = CdxKeyType::Character;
        tag.keyLength = kIdWidth + kTypeWidth + (it.withName ? kNameWidth : 0);
        for (const DbcRow& row : contents_.rows) {
            if (row.deleted) continue;
            QString key = QString::number(row.parentId).rightJustified(kIdWidth) +
                          row.objectType.leftJustified(kTypeWidth, QLatin1Char(' '), true);
            if (it.withName) key += platform::toLower(row.objectName);
            tag.entries.push_back(
                {cdxCharacterKey(key, tag.keyLength, codePage()), quint32(row.recno)});
        }
        tags.push_back(std::move(tag));
    }
    const QString dcx =
        companion(path(), QStringLiteral("dcx")).value_or(withExt(path(), QStringLiteral("dcx")));
    CdxWriteOptions options;
    options.codePage = codePage();
    Status s = writeCdxFile(dcx, std::move(tags), options);
    if (!s) return failed(ErrorKind::Io, s.message());
    return Status::ok();
}

QString Database::storedPathOf(const QString& file) const {
    const QString abs = QFileInfo(file).absoluteFilePath();
    return toWindows(QDir(folder()).relativeFilePath(abs));
}

QString Database::backlinkFor(const QString& file) const {
    return toWindows(QDir(QFileInfo(file).absolutePath()).relativeFilePath(path()));
}

Expected<std::unique_ptr<Database>> Database::create(const QString& path,
                                                     platform::CodePage codePage) {
    using R = Expected<std::unique_ptr<Database>>;
    QString target = platform::resolvePath(path);
    if (QFileInfo(target).suffix().isEmpty()) target += QStringLiteral(".dbc");
    if (platform::storedPathExists(target))
        return R::fail(ErrorKind::NotAllowed,
                       QStringLiteral("%1: a database is there already").arg(target));
    TableSpec spec;
    spec.codePage = codePage;
    spec.fields = {{QStringLiteral("OBJECTID"), FieldType::Integer},
                   {QStringLiteral("PARENTID"), FieldType::Integer},
                   {QStringLiteral("OBJECTTYPE"), FieldType::Character, kTypeWidth},
                   {QStringLiteral("OBJECTNAME"), FieldType::Character, kNameWidth},
                   {QStringLiteral("PROPERTY"), FieldType::Memo, 0, 0, false, true},
                   {QStringLiteral("CODE"), FieldType::Memo, 0, 0, false, true},
                   {QStringLiteral("RIINFO"), FieldType::Character, 6},
                   {QStringLiteral("USER"), FieldType::Memo}};
    const auto cleanUp = [&] {
        for (const char* ext : {"dct", "dcx"})
            platform::ignoreResult(removeFileIfThere(withExt(target, QLatin1String(ext))),
                                   "undoing a half-made database");
        platform::ignoreResult(removeFileIfThere(target), "undoing a half-made database");
    };
    {
        auto t = Table::create(target, spec);
        if (!t) return R(t.problem());
        Table& c = **t;
        for (int i = 0; i < 5; ++i) {
            auto r = c.append(
                {{QStringLiteral("OBJECTID"), Value::number(i + 1)},
                 {QStringLiteral("PARENTID"), Value::number(1)},
                 {QStringLiteral("OBJECTTYPE"), Value::text(kDatabase)},
                 {QStringLiteral("OBJECTNAME"), Value::text(QLatin1String(kDatabaseRows[i]))},
                 {QStringLiteral("PROPERTY"),
                  i == 0 ? Value::binary(databasePropertyBlob()) : Value::null()}});
            if (!r) {
                t->reset();
                cleanUp();
                return R(r.problem());
            }
        }
        // A container says so in its flags: structural index, memo, container.
        const char flags = char(TableHasCdx | TableHasMemo | TableIsContainer);
        if (::pwrite(c.fileDescriptor(), &flags, 1, 28) != 1 ||
            ::fdatasync(c.fileDescriptor()) != 0) {
            t->reset();
            cleanUp();
            return R::fail(ErrorKind::Io,
                           QStringLiteral("%1: cannot write the header").arg(target));
        }
    }
    auto db = open(target, OpenMode::Exclusive);
    if (db && (*db)->writeIndex()) return db;
    const Problem p = db ? (*db)->lastProblem() : db.problem();
    db->reset();
    cleanUp();
    return R(p);
}

Expected<std::unique_ptr<Table>> Database::createTable(const QString& name, const TableSpec& spec,
                                                       const QString& file) {
    using R = Expected<std::unique_ptr<Table>>;
    auto lock = changeLock();
    if (!lock) {
        last_ = lock.problem();
        return R(last_);
    }
    if (name.trimmed().isEmpty() || name.trimmed().size() > kNameWidth)
        return R::fail(ErrorKind::BadValue, QStringLiteral("%1: bad table name").arg(name));
    if (hasTable(name))
        return R::fail(ErrorKind::NotAllowed,
                       QStringLiteral("%1: the database has a table %2 already").arg(path(), name));
    if (spec.format != TableFormat::VisualFoxPro)
        return R::fail(
            ErrorKind::BadValue,
            QStringLiteral("%1: only a Visual FoxPro table can belong to a database").arg(name));
    const QString stored = file.isEmpty() ? name.trimmed() + QStringLiteral(".dbf") : file;
    if (platform::storedPathExists(stored, folder()))
        return R::fail(ErrorKind::NotAllowed,
                       QStringLiteral("%1: the file %2 is there already").arg(path(), stored));
    const QString target = platform::resolvePath(stored, folder());

    TableSpec own = spec;
    const std::vector<QString> shorts = shortNames(spec.fields);
    QStringList names;
    for (size_t i = 0; i < own.fields.size(); ++i) {
        names.append(platform::toLower(own.fields[i].name.trimmed()));
        own.fields[i].name = shorts[i];
    }
    own.backlink = backlinkFor(target);
    auto t = Table::create(target, own);
    if (!t) return t;
    const auto undo = [&](Table& made) {
        const QString memo = made.memoPath();
        t->reset();
        platform::ignoreResult(removeFileIfThere(target), "undoing a half-made table");
        if (!memo.isEmpty())
            platform::ignoreResult(removeFileIfThere(memo), "undoing a half-made table");
    };
    Status s = appendTableRows(name.trimmed(), storedPathOf(target), **t, names);
    if (s) s = load();
    if (s) s = writeIndex();
    if (!s) {
        undo(**t);
        return R(last_);
    }
    QHash<QString, QString> longNames;
    for (size_t i = 0; i < shorts.size(); ++i)
        if (!platform::equalsNoCase(shorts[i], names[int(i)]))
            longNames.insert(shorts[i], names[int(i)]);
    (*t)->setLongNames(longNames);
    return t;
}

Status Database::addTable(const QString& tablePath, const QString& name) {
    auto lock = changeLock();
    if (!lock) return failed(lock.kind(), lock.message());
    auto file = platform::resolveExisting(tablePath, folder());
    if (!file) return failed(ErrorKind::Io, file.message());
    const QString tableName =
        name.trimmed().isEmpty() ? QFileInfo(*file).completeBaseName() : name.trimmed();
    if (hasTable(tableName))
        return failed(
            ErrorKind::NotAllowed,
            QStringLiteral("%1: the database has a table %2 already").arg(path(), tableName));
    for (const DbcTable& t : tables()) {
        auto listed = platform::resolveExisting(t.path, folder());
        if (listed && sameFile(*listed) == sameFile(*file))
            return failed(ErrorKind::NotAllowed,
                          QStringLiteral("%1: the database holds %2 already as %3")
                              .arg(path(), *file, t.name));
    }
    auto t = Table::open(*file, OpenMode::Exclusive);
    if (!t) return failed(t.kind(), t.message());
    if (!(*t)->backlink().isEmpty()) {
        auto owner = platform::resolveExisting((*t)->backlink(), QFileInfo(*file).absolutePath());
        if (!owner || sameFile(*owner) != sameFile(path()))
            return failed(ErrorKind::NotAllowed,
                          QStringLiteral("%1: the table belongs to the database %2")
                              .arg(*file, (*t)->backlink()));
    }
    Status s = writeBacklink(**t, backlinkFor(*file));
    if (!s) return failed(ErrorKind::NotAllowed, s.message());
    s = appendTableRows(tableName, storedPathOf(*file), **t, {});
    if (s) s = load();
    if (s) s = writeIndex();
    if (!s) {
        platform::ignoreResult(writeBacklink(**t, QString()), "undoing a table not added");
        return s;
    }
    return Status::ok();
}

Status Database::removeTable(const QString& name, bool deleteFiles) {
    auto lock = changeLock();
    if (!lock) return failed(lock.kind(), lock.message());
    const auto entry = findTable(name);
    if (!entry)
        return failed(ErrorKind::Io,
                      QStringLiteral("%1: the database has no table %2").arg(path(), name));
    // Nobody may have the table open while it leaves; a missing file leaves a stale entry only.
    std::unique_ptr<Table> table;
    if (auto file = platform::resolveExisting(entry->path, folder())) {
        auto t = Table::open(*file, OpenMode::Exclusive, OpenOptions{true});
        if (!t && t.kind() == ErrorKind::Locked) return failed(t.kind(), t.message());
        if (t) table = std::move(*t);
    }
    // Its files go aside first, so that a file that cannot go leaves everything as it was.
    QList<std::pair<QString, QString>> aside;  // (file, where it went)
    const auto putBack = [&] {
        for (const auto& [file, moved] : aside)
            ::rename(QFile::encodeName(moved).constData(), QFile::encodeName(file).constData());
    };
    if (table && deleteFiles) {
        QStringList files{table->path()};
        for (const char* ext : {"fpt", "cdx"})
            if (auto c = companion(table->path(), QLatin1String(ext))) files.append(*c);
        if (!table->memoPath().isEmpty() && !files.contains(table->memoPath()) &&
            QFileInfo::exists(table->memoPath()))
            files.append(table->memoPath());
        for (const QString& f : files) {
            const QString moved = QFileInfo(f).absolutePath() + QLatin1Char('/') +
                                  platform::uniqueName() + QStringLiteral(".old");
            if (::rename(QFile::encodeName(f).constData(), QFile::encodeName(moved).constData()) !=
                0) {
                putBack();
                return failed(ErrorKind::Io, QStringLiteral("%1: cannot delete the file").arg(f));
            }
            aside.append({f, moved});
        }
    } else if (table && table->header().isVisualFoxPro() && table->header().hasBacklinkArea) {
        // Left behind, it is a free table again.
        Status s = writeBacklink(*table, QString());
        if (!s) return failed(ErrorKind::Io, s.message());
    }

    QList<qint64> rows;
    for (const DbcRow& row : contents_.rows) {
        if (row.deleted) continue;
        bool goes = row.objectId == entry->objectId || row.parentId == entry->objectId;
        if (!goes && platform::equalsNoCase(row.objectType, kRelation)) {
            const auto props = DbcProperties::parse(row.property);
            const auto parent =
                props ? props->text(dbcprop::ParentTable, codePage()) : std::nullopt;
            goes = parent && platform::equalsNoCase(*parent, entry->name);
        }
        if (goes) rows.append(row.recno);
    }
    Status s = Status::ok();
    QList<qint64> done;
    for (qint64 r : rows) {
        s = catalogue_->deleteRecord(uint32_t(r));
        if (!s) break;
        done.append(r);
    }
    if (!s) {
        const Problem p = catalogue_->lastProblem();
        for (qint64 r : done)
            platform::ignoreResult(catalogue_->recall(uint32_t(r)),
                                   "undoing a removal that failed");
        putBack();
        if (table && !deleteFiles)
            platform::ignoreResult(writeBacklink(*table, backlinkFor(table->path())),
                                   "undoing a removal that failed");
        return failed(p.kind, p.message);
    }
    table.reset();
    for (const auto& pair : aside)
        platform::ignoreResult(removeFileIfThere(pair.second),
                               "a file of the removed table stays on disk");
    s = load();
    if (s) s = writeIndex();
    return s;
}

}  // namespace xbase
