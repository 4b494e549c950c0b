/*
 * Runs the JavaScript of a database update as one all-or-nothing change. runUpdateScript builds an
 * engine whose script sees a small set of frozen functions; these lead to native objects that open
 * tables and copy files, confined to the database and archive folders. Before a file is changed, a
 * journal on disk keeps its former state, and the end of the run either discards the journal or
 * plays it back. A watchdog thread interrupts a script that is cancelled or goes past its limits.
 * The same playback works on a journal folder left by a killed process, and tables must be closed
 * before it starts.
 */
#include "update/updatescript.h"

#include <unistd.h>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QJSValueIterator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/longwork.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "xbase/table.h"

namespace update {

using platform::Status;

namespace {

// Kept in lower case, since isTableFileOf lowers a suffix before looking it up here.
const QStringList kTableExtensions{QStringLiteral("dbf"), QStringLiteral("fpt"),
                                   QStringLiteral("dbt"), QStringLiteral("cdx")};

// A name relative to root that stays inside it: no absolute path, drive, ".." or link on the
// way. The existing part is matched case-blind.
platform::Result<QString> inside(const QString& root, const QString& name) {
    auto refuse = [&] {
        return platform::Result<QString>::fail(QStringLiteral("недопустиме ім'я «%1»").arg(name));
    };
    // The colon test also refuses drive forms such as C:x.dbf, which need not begin with a slash.
    if (name.trimmed().isEmpty() || platform::isAbsoluteStoredPath(name) ||
        name.contains(QLatin1Char(':')))
        return refuse();
    QString s = name;
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Empty parts are dropped, so sub\\x.dbf and sub/x.dbf name the same file. Dot parts are
    // refused, not resolved.
    const QStringList parts = s.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& p : parts)
        if (p == QLatin1String("..") || p == QLatin1String(".")) return refuse();
    const QString base = QDir::cleanPath(root);
    const QString local =
        QDir::cleanPath(platform::resolvePath(parts.join(QLatin1Char('/')), base));
    // The slash is part of the comparison: with base /db, a path /db2/x must not count as inside.
    // It also refuses the base folder itself.
    if (!local.startsWith(base + QLatin1Char('/'))) return refuse();
    // Every step below the root must be a real folder or file, not a link to elsewhere.
    QString walk = base;
    // Walks down from the base one part at a time: for /db/sub/x.dbf it tests /db/sub, then the
    // file. A part that doesn't exist yet is not a link and passes, so new files can be named. The
    // root itself is not tested.
    for (const QString& p : local.mid(base.size() + 1).split(QLatin1Char('/'))) {
        walk += QLatin1Char('/') + p;
        if (QFileInfo(walk).isSymLink()) return refuse();
    }
    return local;
}

const QString kManifest = QStringLiteral("journal.lst");

// Takes a bare file name and compares without regard to letter case. For the stem info both
// info.dbf and INFO.CDX match, info.txt does not.
bool isTableFileOf(const QFileInfo& e, const QString& stem) {
    return platform::equalsNoCase(e.completeBaseName(), stem) &&
           kTableExtensions.contains(platform::toLower(e.suffix()));
}

// The files a script changed, kept as they were until it ends. Each copy is complete before
// its line goes into the folder's list, and the line is on disk before the file is changed,
// so the list always names what must be put back.
class FileJournal {
  public:
    // Creates nothing on disk. The folder appears with the first thing kept, so a script that
    // changes no file leaves no trace.
    explicit FileJournal(QString folder) : folder_(std::move(folder)) {}

    // Must be called before the file is changed. The first call for a path decides: later ones
    // return at once, so the copy stays the state from before the script and not one from the
    // middle of it. The cleaned absolute path is the key.
    Status keep(const QString& file) {
        const QString f = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
        if (kept_.count(f)) return Status::ok();
        if (!QDir().mkpath(folder_))
            return Status::fail(QStringLiteral("Не вдалося створити папку %1").arg(folder_));
        // An empty copy name records that the file didn't exist, and a restore then deletes it.
        QString copy;
        if (QFileInfo(f).isFile()) {
            // The size of kept_ grows with each entry, so names never repeat. If the second file
            // kept didn't exist, the copies are called 0 and 2.
            copy = QString::number(kept_.size());
            const QString path = folder_ + QLatin1Char('/') + copy;
            // QFile::copy won't write over an existing file, so a leftover of the same name has to
            // go first.
            QFile::remove(path);
            if (!QFile::copy(f, path))
                return Status::fail(QStringLiteral("Не вдалося зберегти копію %1").arg(f));
        }
        // A line reads F, copy name, path, parted by tabs. The file enters kept_ only when the
        // line is written, so after a failure it doesn't count as kept.
        if (Status s = note(QStringLiteral("F\t%1\t%2").arg(copy, f)); !s) return s;
        kept_[f] = copy;
        return Status::ok();
    }
    // A table with its memo and index files, those there now and those a rewrite may add.
    Status keepTable(const QString& tableFile) {
        // The stem ties the files of a table together: for info.dbf the memo info.fpt and the
        // index info.cdx are kept with it. The T line names folder and stem, which lets a restore
        // find files that were added later.
        const QFileInfo fi(tableFile);
        const QString stem = fi.completeBaseName();
        const QDir dir = fi.dir();
        if (!stems_.count({dir.absolutePath(), stem}))
            if (Status s = note(QStringLiteral("T\t%1\t%2").arg(dir.absolutePath(), stem)); !s)
                return s;
        for (const QString& n : dir.entryList(QDir::Files))
            if (isTableFileOf(QFileInfo(n), stem))
                if (Status s = keep(dir.filePath(n)); !s) return s;
        stems_.insert({dir.absolutePath(), stem});
        return Status::ok();
    }

    // The list is closed first, because restoreKeptUpdate opens it by name and removes the folder.
    // No folder means that nothing was kept, which counts as success.
    Status rollback() {
        manifest_.reset();
        if (!QFileInfo(folder_).isDir()) return Status::ok();
        return restoreKeptUpdate(folder_);
    }
    // Removing the folder is what makes the changes final: while it exists, the next start would
    // take the update back.
    void commit() {
        manifest_.reset();
        QDir(folder_).removeRecursively();
    }

  private:
    // Opens the list on first use and keeps it open for the run, adding to its end.
    Status note(const QString& line) {
        if (!manifest_) {
            if (!QDir().mkpath(folder_))
                return Status::fail(QStringLiteral("Не вдалося створити папку %1").arg(folder_));
            manifest_ = std::make_unique<QFile>(folder_ + QLatin1Char('/') + kManifest);
            if (!manifest_->open(QIODevice::WriteOnly | QIODevice::Append))
                return Status::fail(
                    QStringLiteral("Не вдалося записати %1").arg(manifest_->fileName()));
        }
        // flush hands Qt's buffer to the system and fsync waits for the disk. Both are needed:
        // flush alone wouldn't survive a power cut.
        const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
        if (manifest_->write(bytes) != bytes.size() || !manifest_->flush() ||
            ::fsync(manifest_->handle()) != 0)
            return Status::fail(
                QStringLiteral("Не вдалося записати %1").arg(manifest_->fileName()));
        return Status::ok();
    }

    QString folder_;
    std::unique_ptr<QFile> manifest_;
    std::map<QString, QString> kept_;  // file -> its copy's name, "" when it did not exist
    std::set<std::pair<QString, QString>> stems_;
};

class ScriptApi;

// The native side of a table opened by a script. table_ is null once close has been called, and
// each method that works on the table tests for that and raises a script error instead.
class ScriptTable : public QObject {
    Q_OBJECT
  public:
    ScriptTable(QJSEngine& engine, ScriptApi& api, std::unique_ptr<xbase::Table> table)
        : engine_(engine), api_(api), table_(std::move(table)) {}

    Q_INVOKABLE int count() { return table_ ? int(table_->recordCount()) : fail(); }
    Q_INVOKABLE QStringList fields() {
        QStringList out;
        if (!table_) return fail(), out;
        for (const xbase::Field& f : table_->fields()) out << f.displayName();
        return out;
    }
    // Errors go out through the engine; the comma form is there because error returns an int,
    // while this method has to return a QJSValue.
    Q_INVOKABLE QJSValue get(int recno, const QString& field) {
        if (!table_) return fail(), QJSValue();
        auto v = table_->value(uint32_t(recno), field);
        if (!v) return error(v.message()), QJSValue();
        return toScript(*v);
    }
    Q_INVOKABLE bool isDeleted(int recno) {
        if (!table_) return fail();
        auto d = table_->isDeleted(uint32_t(recno));
        if (!d) return error(d.message());
        return *d;
    }
    Q_INVOKABLE int append(const QJSValue& values) {
        if (!table_) return fail();
        xbase::FieldValues fv;
        if (!fromScript(values, fv)) return 0;
        auto r = table_->append(fv);
        if (!r) return error(r.message());
        return int(*r);
    }
    Q_INVOKABLE int appendFrom(const QString& name);
    Q_INVOKABLE bool replace(int recno, const QJSValue& values) {
        if (!table_) return fail();
        xbase::FieldValues fv;
        if (!fromScript(values, fv)) return false;
        return check(table_->replace(uint32_t(recno), fv));
    }
    Q_INVOKABLE bool remove(int recno) {
        return table_ ? check(table_->deleteRecord(uint32_t(recno))) : fail();
    }
    Q_INVOKABLE bool pack() { return table_ ? check(table_->pack()) : fail(); }
    Q_INVOKABLE bool reindex() { return table_ ? check(table_->reindex()) : fail(); }
    // The wrapper passes 0 for a length or decimals the script left out.
    Q_INVOKABLE bool addColumn(const QString& name, const QString& type, int length, int decimals) {
        if (!table_) return fail();
        // The letter is checked before the cast to FieldType below, which would accept any
        // character. Lower case is allowed: n becomes N.
        if (type.size() != 1 || !QStringLiteral("CNFDLMIYBT").contains(type.toUpper()))
            return error(QStringLiteral("невідомий тип поля «%1»").arg(type));
        xbase::FieldDef def;
        def.name = name;
        def.type = xbase::FieldType(type.toUpper()[0].toLatin1());
        def.length = length;
        def.decimals = decimals;
        return check(table_->addField(def));
    }
    // The wrapper passes -1 for decimals when the script names none, which keeps that apart from
    // an explicit 0.
    Q_INVOKABLE bool widenColumn(const QString& name, int length, int decimals) {
        return table_ ? check(table_->widenField(name, length, decimals)) : fail();
    }
    // Releases the table at once; the object itself stays in the API's list until closeAll.
    Q_INVOKABLE void close() { table_.reset(); }

  private:
    int fail() { return error(QStringLiteral("таблицю закрито")); }
    // Raises an exception in the script and returns 0, which also serves as false, so int and bool
    // methods can end with it. The script sees the exception, not the 0.
    int error(const QString& message) {
        engine_.throwError(QJSValue::GenericError, message);
        return 0;
    }
    bool check(const Status& s) { return s ? true : error(s.message()); }
    // Dates go to the script as text: 5 March 2024 becomes 20240305, and an empty date an empty
    // string. A time of day is lost on the way. A kind not listed here becomes null.
    QJSValue toScript(const xbase::Value& v) {
        switch (v.kind()) {
            case xbase::Value::Kind::Text:
                return QJSValue(v.asText());
            case xbase::Value::Kind::Number:
                return QJSValue(v.asNumber());
            case xbase::Value::Kind::Logical:
                return QJSValue(v.asLogical());
            case xbase::Value::Kind::Date:
            case xbase::Value::Kind::DateTime:
                return QJSValue(v.asDate().isValid()
                                    ? v.asDate().toString(QStringLiteral("yyyyMMdd"))
                                    : QString());
            default:
                return QJSValue(QJSValue::NullValue);
        }
    }
    // The caller must have checked that the table is open. Values are collected before the table
    // is touched, so an unknown field name or a non-object refuses the whole record.
    bool fromScript(const QJSValue& values, xbase::FieldValues& out) {
        if (!values.isObject()) return error(QStringLiteral("очікувався об'єкт значень")), false;
        QJSValueIterator it(values);
        while (it.hasNext()) {
            it.next();
            const int i = table_->fieldIndex(it.name());
            if (i < 0) return error(QStringLiteral("немає поля «%1»").arg(it.name())), false;
            const xbase::Field& f = table_->field(i);
            const QJSValue v = it.value();
            xbase::Value value;
            if (v.isNull() || v.isUndefined()) {
                value = xbase::Value::null();
            } else {
                // The type of the field picks the conversion, not the type of the script's value:
                // the text 12 given to a numeric field is stored as the number 12, and the number
                // 5 given to a text field as the text 5.
                switch (f.type) {
                    case xbase::FieldType::Numeric:
                    case xbase::FieldType::Float:
                    case xbase::FieldType::Integer:
                    case xbase::FieldType::Currency:
                    case xbase::FieldType::Double:
                        value = xbase::Value::number(v.toNumber());
                        break;
                    case xbase::FieldType::Logical:
                        value = xbase::Value::logical(v.toBool());
                        break;
                    case xbase::FieldType::Date:
                    case xbase::FieldType::DateTime:
                        // Takes the form that toScript produces, so a date read from one record
                        // can be written to another unchanged. Text in another form gives an
                        // invalid QDate.
                        value = xbase::Value::date(
                            QDate::fromString(v.toString(), QStringLiteral("yyyyMMdd")));
                        break;
                    default:
                        value = xbase::Value::text(v.toString());
                }
            }
            out.emplace_back(it.name(), value);
        }
        return true;
    }

    // Both references point to objects that must outlive this one; closeAll destroys the tables
    // while engine and API are still there.
    QJSEngine& engine_;
    ScriptApi& api_;
    std::unique_ptr<xbase::Table> table_;
};

// The native object behind the script's vessar. Names for writing are resolved in the database
// folder and names for reading files in the archive folder, both through inside. Files are put in
// the journal before they are changed.
class ScriptApi : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString code READ code CONSTANT)
  public:
    ScriptApi(QJSEngine& engine, const ScriptRun& run, FileJournal& journal,
              const std::atomic<bool>& stop)
        : engine_(engine), run_(run), journal_(journal), stop_(stop) {}
    // Set once the watchdog interrupted the engine: long native calls end early too.
    bool stopped() const { return stop_.load(); }

    QString code() const { return run_.code; }
    const ScriptRun& run() const { return run_; }

    Q_INVOKABLE QJSValue open(const QString& name) {
        auto file = inside(run_.databaseFolder, name);
        if (!file) return error(file.message());
        // Kept already at opening, since from then on the script may write through the table
        // without passing here again.
        if (Status s = journal_.keepTable(*file); !s) return error(s.message());
        auto t = xbase::Table::open(*file, xbase::OpenMode::Exclusive);
        if (!t) return error(t.message());
        // The table belongs to tables_. Without CppOwnership the engine's garbage collector could
        // delete it as well, and it would be freed twice.
        auto* table = new ScriptTable(engine_, *this, std::move(*t));
        QJSEngine::setObjectOwnership(table, QJSEngine::CppOwnership);
        tables_.emplace_back(table);
        return engine_.newQObject(table);
    }
    // Copies from the unpacked archive into the database folder, creating missing folders on the
    // way. The former target is journalled, so the copy is undone with the rest when the script
    // fails.
    Q_INVOKABLE bool copyFile(const QString& from, const QString& to) {
        auto source = inside(run_.archiveFolder, from);
        if (!source) return failed(source.message());
        auto target = inside(run_.databaseFolder, to);
        if (!target) return failed(target.message());
        if (!QFileInfo(*source).isFile())
            return failed(QStringLiteral("немає файлу «%1»").arg(from));
        if (Status s = journal_.keep(*target); !s) return failed(s.message());
        QDir().mkpath(QFileInfo(*target).absolutePath());
        // The copy is made under a temporary name next to the target, so a failed copy never
        // stands under the real name and the old file is still there. The target is removed before
        // the rename because QFile::rename won't replace a file.
        const QString tmp = *target + QStringLiteral(".upd-tmp");
        QFile::remove(tmp);
        if (!QFile::copy(*source, tmp))
            return failed(QStringLiteral("не вдалося скопіювати «%1»").arg(from));
        QFile::remove(*target);
        if (!QFile::rename(tmp, *target))
            return failed(QStringLiteral("не вдалося записати «%1»").arg(to));
        return true;
    }
    // Writes the code into the first record of info.dbf and leaves other records alone. The table
    // is journalled like one the script opened, and is closed on return.
    Q_INVOKABLE bool setCurrentUpdate(const QString& code) {
        auto file = inside(run_.databaseFolder, QStringLiteral("info.dbf"));
        if (!file) return failed(file.message());
        if (Status s = journal_.keepTable(*file); !s) return failed(s.message());
        auto t = xbase::Table::open(*file, xbase::OpenMode::Exclusive);
        if (!t) return failed(t.message());
        if ((*t)->recordCount() < 1) return failed(QStringLiteral("info.dbf порожня"));
        if (Status s = (*t)->replace(1, QStringLiteral("crntupdate"), xbase::Value::text(code)); !s)
            return failed(s.message());
        return true;
    }
    // The log lies outside the journal, so an entry stays even when the script fails later and the
    // database is put back.
    Q_INVOKABLE bool report(const QString& text) {
        if (Status s = appendReport(run_.updateLog, run_.code, text); !s)
            return failed(s.message());
        return true;
    }

    QJSValue error(const QString& message) {
        engine_.throwError(QJSValue::GenericError, message);
        return QJSValue();
    }
    bool failed(const QString& message) {
        error(message);
        return false;
    }
    // Must come before the journal is committed or played back, because that replaces the very
    // files these tables hold open.
    void closeAll() { tables_.clear(); }

  private:
    QJSEngine& engine_;
    // The run, the journal and the stop flag belong to runUpdateScript, which declares them
    // outside the API's lifetime.
    const ScriptRun& run_;
    FileJournal& journal_;
    const std::atomic<bool>& stop_;
    std::vector<std::unique_ptr<ScriptTable>> tables_;
};

// Adds the records of a table in the archive to this one and returns their number. Records added
// before an error stay in the table; only the journal takes them back, when the run as a whole
// fails.
int ScriptTable::appendFrom(const QString& name) {
    if (!table_) return fail();
    auto file = inside(api_.run().archiveFolder, name);
    if (!file) return error(file.message());
    auto source = xbase::Table::open(*file, xbase::OpenMode::ReadOnly);
    if (!source) return error(source.message());
    // Source field -> target name, for the fields both have.
    std::vector<std::pair<int, QString>> common;
    // With source fields A, B, C and target fields B, C, D the pairs are 1 with B and 2 with C. A
    // is dropped and D is not given a value.
    for (int i = 0; i < (*source)->fieldCount(); ++i) {
        const QString n = (*source)->field(i).displayName();
        if (table_->fieldIndex(n) >= 0) common.emplace_back(i, n);
    }
    int appended = 0;
    xbase::Reader reader(**source);
    xbase::FieldValues fv;
    while (reader.next()) {
        // Interrupting the engine doesn't stop native code, so this loop looks at the flag itself
        // for each record. Without it a large table would run on after Cancel.
        if (api_.stopped()) return error(QStringLiteral("перервано"));
        fv.clear();
        for (const auto& [i, n] : common) {
            auto v = reader.value(i);
            if (!v) return error(v.message());
            fv.emplace_back(n, std::move(*v));
        }
        auto r = table_->append(fv);
        if (!r) return error(r.message());
        ++appended;
    }
    return appended;
}

// Builds the object a script works with. The native object stays hidden in closures, and freezing
// keeps a script from replacing the functions. Defaults for omitted arguments are set here: 0 for
// a new column, -1 for the decimals of a widened one.
const QString kApiWrapper = QStringLiteral(R"js((function (api) {
  function table(t) {
    return Object.freeze({
      count: function () { return t.count(); },
      fields: function () { return t.fields(); },
      get: function (recno, field) { return t.get(recno, field); },
      isDeleted: function (recno) { return t.isDeleted(recno); },
      append: function (values) { return t.append(values); },
      appendFrom: function (name) { return t.appendFrom(name); },
      replace: function (recno, values) { return t.replace(recno, values); },
      remove: function (recno) { return t.remove(recno); },
      pack: function () { return t.pack(); },
      reindex: function () { return t.reindex(); },
      addColumn: function (name, type, length, decimals) {
        return t.addColumn(name, type, length || 0, decimals || 0);
      },
      widenColumn: function (name, length, decimals) {
        return t.widenColumn(name, length, decimals === undefined ? -1 : decimals);
      },
      close: function () { t.close(); }
    });
  }
  return Object.freeze({
    code: api.code,
    open: function (name) { return table(api.open(name)); },
    copyFile: function (from, to) { return api.copyFile(from, to); },
    setCurrentUpdate: function (code) { return api.setCurrentUpdate(code); },
    report: function (text) { return api.report(text); }
  });
}))js");

}  // namespace

// The log is one XML document, so an entry can't simply be added at the end: the old entries are
// read, the new one is appended and the whole is written anew. A missing log starts with this
// entry alone.
Status appendReport(const QString& updateLog, const QString& code, const QString& text) {
    // Entries of the report there now, when it is one of ours and reads.
    QList<std::tuple<QString, QString, QString>> entries;
    QFile in(updateLog);
    if (in.open(QIODevice::ReadOnly)) {
        QXmlStreamReader r(&in);
        // Filled apart from entries and taken over only if the whole document was read without
        // error, so half a log is never mistaken for the full one.
        QList<std::tuple<QString, QString, QString>> read;
        while (!r.atEnd()) {
            r.readNext();
            if (r.isStartElement() && r.name() == QLatin1String("entry")) {
                const QString c = r.attributes().value(QLatin1String("code")).toString();
                const QString t = r.attributes().value(QLatin1String("time")).toString();
                // readElementText reports an error if the entry has child elements, and the whole
                // old log is then left out.
                read.append({c, t, r.readElementText()});
            }
        }
        if (!r.hasError()) entries = read;
        in.close();
    }
    entries.append({code, QDateTime::currentDateTime().toString(Qt::ISODate), text});
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failure on the way
    // leaves the old log as it was.
    QSaveFile out(updateLog);
    if (!out.open(QIODevice::WriteOnly))
        return Status::fail(QStringLiteral("Не вдалося записати %1").arg(updateLog));
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("updatelog"));
    for (const auto& [c, t, x] : entries) {
        w.writeStartElement(QStringLiteral("entry"));
        w.writeAttribute(QStringLiteral("code"), c);
        w.writeAttribute(QStringLiteral("time"), t);
        w.writeCharacters(x);
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    if (!out.commit()) return Status::fail(QStringLiteral("Не вдалося записати %1").arg(updateLog));
    return Status::ok();
}

// Gives the journal folders left by runs that ended without commit or a full rollback, in name
// order. A missing folder gives an empty list.
QStringList keptUpdates(const QString& tempFolder) {
    QStringList out;
    const QDir dir(tempFolder);
    for (const QString& n : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        if (n.endsWith(QLatin1String(".kept"), Qt::CaseInsensitive)) out << dir.filePath(n);
    return out;
}

// Puts the files back as the list describes. It serves a failed script in the running program and
// the leftovers of a killed one alike, and may be repeated: a copy is moved out of the folder as
// it is restored, so a second call does only what remains.
Status restoreKeptUpdate(const QString& journalFolder) {
    QFile manifest(journalFolder + QLatin1Char('/') + kManifest);
    std::map<QString, QString> kept;
    std::vector<std::pair<QString, QString>> stems;
    if (manifest.open(QIODevice::ReadOnly)) {
        // A line cut by the kill names nothing that was changed yet.
        for (const QByteArray& raw : manifest.readAll().split('\n')) {
            // A whole line has three parts, the middle one possibly empty: F, nothing, /db/new.dbf
            // stands for a file that wasn't there before. The empty text after the last line break
            // has one part and is skipped.
            const QStringList parts = QString::fromUtf8(raw).split(QLatin1Char('\t'));
            if (parts.size() != 3) continue;
            // Paths are cleaned as in keep, so that the lookup for added files below compares like
            // with like.
            if (parts[0] == QLatin1String("F") && QFileInfo(parts[2]).isAbsolute())
                kept[QDir::cleanPath(parts[2])] = parts[1];
            else if (parts[0] == QLatin1String("T"))
                stems.emplace_back(parts[1], parts[2]);
        }
        manifest.close();
    }
    QStringList failed;
    for (const auto& [file, copy] : kept) {
        // The file didn't exist before the script, so putting it back means removing it.
        if (copy.isEmpty()) {
            if (QFileInfo::exists(file) && !QFile::remove(file)) failed << file;
            continue;
        }
        const QString from = journalFolder + QLatin1Char('/') + copy;
        // Gone: an earlier restore already put this one back.
        if (!QFileInfo(from).isFile()) continue;
        // QFile::rename won't write over a file, so the changed one has to go first. If it can't
        // be removed, its copy stays in the folder for a later attempt.
        if (QFileInfo::exists(file) && !QFile::remove(file)) {
            failed << file;
            continue;
        }
        if (!QFile::rename(from, file)) failed << file;
    }
    // Memo or index files a rewrite added to a kept table.
    for (const auto& [folder, stem] : stems) {
        const QDir d(folder);
        for (const QString& n : d.entryList(QDir::Files)) {
            const QString path = QDir::cleanPath(d.filePath(n));
            // If only t.dbf was kept and the script's reindex made t.cdx, that index is removed,
            // since it would describe records that are no longer there. Kept files have just been
            // restored and are spared.
            if (isTableFileOf(QFileInfo(n), stem) && !kept.count(path)) QFile::remove(path);
        }
    }
    // On failure the folder stays, with the copies not yet put back, so the next start can try
    // again. Only a complete restore removes it.
    if (!failed.isEmpty())
        return Status::fail(
            QStringLiteral("Не вдалося відновити %1").arg(failed.join(QStringLiteral(", "))));
    QDir(journalFolder).removeRecursively();
    return Status::ok();
}

namespace {

// The second number in statm is the resident size in pages: 800 pages of 4096 bytes give 3276800.
// If the file can't be read the result is 0.
qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> f = statm.readAll().split(' ');
    return f.size() > 1 ? f[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

// Interrupts the engine on Cancel, past the time limit or past the memory limit, looking
// every few milliseconds from a thread of its own.
class Watchdog {
  public:
    // The memory in use is measured before the thread starts, so the limit applies to what the
    // script adds and not to the program's whole size. The thread starts in the body, when the
    // members it uses are all built.
    Watchdog(QJSEngine& engine, const ScriptRun& run, std::atomic<bool>& stop)
        : engine_(engine), run_(run), stop_(stop), base_(residentBytes()) {
        thread_ = std::thread([this] { watch(); });
    }
    // done_ is set under the mutex so that the watching thread can't miss it between its test and
    // its wait. Joining here means that the thread is gone before the engine and the flag it
    // refers to.
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    ScriptOutcome::Stop reason() const { return reason_.load(); }

  private:
    // Holds the mutex except while it waits. It interrupts at most once and then ends.
    void watch() {
        const auto began = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lock(mutex_);
        while (!done_) {
            ScriptOutcome::Stop why = ScriptOutcome::Stop::None;
            const auto ran = std::chrono::steady_clock::now() - began;
            // The order settles which reason is given when several apply: cancel, then time, then
            // memory. A limit of 0 or less switches that check off.
            if (run_.cancel && run_.cancel->cancelled())
                why = ScriptOutcome::Stop::Cancelled;
            else if (run_.timeLimitMs > 0 && ran > std::chrono::milliseconds(run_.timeLimitMs))
                why = ScriptOutcome::Stop::TimeLimit;
            else if (run_.memoryLimit > 0 && residentBytes() - base_ > run_.memoryLimit)
                why = ScriptOutcome::Stop::MemoryLimit;
            if (why != ScriptOutcome::Stop::None) {
                // The reason is stored before the interrupt, so it is there when the interrupted
                // call returns. The flag reaches native loops, setInterrupted the script itself.
                reason_ = why;
                stop_ = true;
                engine_.setInterrupted(true);
                return;
            }
            // Gives up the mutex for up to 5 ms; the destructor can then set done_ and wake the
            // thread without waiting out the time.
            wake_.wait_for(lock, std::chrono::milliseconds(5));
        }
    }

    QJSEngine& engine_;
    const ScriptRun& run_;
    std::atomic<bool>& stop_;
    const qint64 base_;
    std::atomic<ScriptOutcome::Stop> reason_{ScriptOutcome::Stop::None};
    std::mutex mutex_;
    std::condition_variable wake_;
    // Guarded by mutex_, unlike reason_, which is atomic because it is read without the lock.
    bool done_ = false;
    std::thread thread_;
};

// Limits are turned into the units of the text: 90000 ms reads as 90 seconds, and 536870912 bytes
// shifted by 20 bits as 512 MB.
QString stopMessage(ScriptOutcome::Stop why, const ScriptRun& run) {
    switch (why) {
        case ScriptOutcome::Stop::Cancelled:
            return QStringLiteral("виконання скасовано");
        case ScriptOutcome::Stop::TimeLimit:
            return QStringLiteral("сценарій виконувався довше за %1 с")
                .arg(double(run.timeLimitMs) / 1000.0);
        case ScriptOutcome::Stop::MemoryLimit:
            return QStringLiteral("сценарій зайняв понад %1 МБ пам'яті").arg(run.memoryLimit >> 20);
        case ScriptOutcome::Stop::None:
            break;
    }
    return QString();
}

}  // namespace

// Runs the script once and settles its file changes before returning. The outcome is a success
// only when the script ended by itself with undefined or true; otherwise the journal is played
// back and the message says why.
ScriptOutcome runUpdateScript(const ScriptRun& run) {
    ScriptOutcome out;
    FileJournal journal(run.journalFolder);
    // Declared outside the block, like the journal, because the API holds references to both until
    // the block ends.
    std::atomic<bool> stop{false};
    {
        QJSEngine engine;
        ScriptApi api(engine, run, journal, stop);
        // The API lives on the stack, so the engine must not take it for its own and delete it.
        QJSEngine::setObjectOwnership(&api, QJSEngine::CppOwnership);
        // The script gets plain functions over the native objects, never the objects
        // themselves, whose inherited slots (deleteLater and the like) it must not reach.
        QJSValue make = engine.evaluate(kApiWrapper, QStringLiteral("api"));
        engine.globalObject().setProperty(QStringLiteral("vessar"),
                                          make.call({engine.newQObject(&api)}));
        // The first line of the text stays line 1 of the program.
        const QString program =
            QStringLiteral("(function (dbpath) {") + run.script + QStringLiteral("\n})");
        QJSValue fn;
        QJSValue result;
        {
            // Lives only for the evaluation and the call, so building the engine doesn't count
            // against the time limit.
            Watchdog watchdog(engine, run, stop);
            // Evaluating only yields the function; its body runs at the call, with dbpath as
            // argument, and may therefore use return. The line break before the closing brace ends
            // a line comment that stands last in the script.
            fn = engine.evaluate(program, QStringLiteral("Content.txt"));
            if (!fn.isError()) result = fn.call({QJSValue(run.dbpath)});
            out.stopped = watchdog.reason();
        }
        // A syntax error shows up in fn and an exception in result; the code below treats them
        // alike.
        const QJSValue failure = fn.isError() ? fn : result;
        // Looked at before the result, since an interrupted script gives no useful error text. A
        // stop noticed just as the script finished counts too, and its changes are undone.
        if (out.stopped != ScriptOutcome::Stop::None) {
            out.message = stopMessage(out.stopped, run);
        } else if (failure.isError()) {
            // The line in Content.txt, also when the error was raised inside an API call.
            static const QRegularExpression frame(QStringLiteral("Content\\.txt:(\\d+)"));
            const auto m = frame.match(failure.property(QStringLiteral("stack")).toString());
            out.line = m.hasMatch() ? m.captured(1).toInt()
                                    : failure.property(QStringLiteral("lineNumber")).toInt();
            out.message = failure.property(QStringLiteral("message")).toString();
        } else if (result.isUndefined() || (result.isBool() && result.toBool())) {
            // A script without a return gives undefined and so counts as done. A returned false, 0
            // or text is a failure, and the value goes into the message.
            out.ok = true;
        } else {
            out.message = QStringLiteral("сценарій повернув %1").arg(result.toString());
        }
        // Closes the files before the journal touches them, including tables the script never
        // closed itself.
        api.closeAll();
        engine.setInterrupted(false);
        // The engine keeps the wrapper objects; they go before the API they point into.
        engine.collectGarbage();
    }
    // Decided after the block, when the engine and the tables are gone.
    if (out.ok) {
        journal.commit();
    } else if (Status s = journal.rollback(); !s) {
        // The database is then only partly restored. The journal folder is still there for the
        // attempt at the next start, and the message names the files that failed.
        out.message += QStringLiteral("; ") + s.message();
    }
    return out;
}

}  // namespace update

#include "updatescript.moc"
