/*
 * Opens a document database for the browser and closes it again, with no window involved. The
 * factory yields the database model in base_, and the steps of open() then fill the session's
 * properties from it in an order that matters, because later ones override or use what earlier
 * ones read. Settings rows come first, info.dbf may replace the file folder they give, and the
 * flag clean-up and the comment tables need the finished context. The RunContext receives the
 * database id, file folder and cipher kind for the rest of the program. A small stamp file
 * remembers which main tables the flag pass has already covered.
 */
#include "browser/session.h"

#include <sys/stat.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "browser/documentbase.h"
#include "kernel/administration.h"
#include "platform/errorlog.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/runcontext.h"
#include "platform/text.h"
#include "xbase/database.h"
#include "xbase/table.h"
#include "xbase/workarea.h"

namespace browsing {

using platform::equalsNoCase;
using platform::resolveExisting;
using platform::resolvePath;
using platform::ShortPath;

QString errorLogLine(const QString& method, int line, const QStringList& items) {
    QString out = method + u'\t' + QString::number(line);
    // The line has seven item columns whatever the list holds: further items are dropped, absent
    // ones are filled. A null string becomes .NULL. but an empty one stays empty, so the items "a"
    // and "" give a, an empty column and five times .NULL.
    for (int i = 0; i < 7; ++i) {
        const QString item = i < items.size() ? items[i] : QString();
        out += u'\t' + (item.isNull() ? QStringLiteral(".NULL.") : item);
    }
    return out;
}

platform::Status appendErrorLog(const QString& programFolder, const QString& line) {
    return platform::appendErrorLogLine(programFolder, line);
}

BrowserSession::BrowserSession(SessionServices services) : s_(std::move(services)) {}

// Ends the multi-user visit even when nobody called close(); after an explicit close() base_ is
// null and the second call does nothing.
BrowserSession::~BrowserSession() { close(); }

BrowserSession::Refusal BrowserSession::open(const QString& catalogueId, const QString& mainTable) {
    using namespace platform;
    // Both ids are set before the tests, so they hold the requested catalogue entry even after a
    // refusal.
    fconfid = catalogueId.trimmed();
    iddata = catalogueId;
    if (s_.databaseOpen && s_.databaseOpen()) {
        if (s_.messages)
            s_.messages->ask(QStringLiteral("Ви не можете одночасно відкрити дві бази"),
                             mb::Ok + mb::IconQuestion, QStringLiteral("Повідомлення..."), 15000);
        return Refusal::AlreadyOpen;
    }
    // Rights are asked in multi-user mode only, and before the factory runs, so a refused user
    // never gets the database model built.
    const bool multi = s_.context && s_.context->gmultiuser;
    if (multi && s_.administration &&
        !s_.administration->verefy_user(QStringLiteral("OpenDoc"), fconfid))
        return Refusal::NoRight;
    if (!s_.factory) return Refusal::NoDatabase;
    auto made = s_.factory(catalogueId, mainTable);
    if (!made) {
        if (s_.messages && !made.message().isEmpty())  // an empty one was told already
            s_.messages->tell(made.message(), mb::IconExclamation, QStringLiteral("Помилка"));
        return Refusal::NoDatabase;
    }
    base_ = std::move(*made);
    // A default: readInfo() replaces it when info.dbf has a comment, and the cipher suffix is
    // added after that so that it is not overwritten.
    caption = base_->Caption();
    LoadSettings();
    // An absent key is passed as no value and an empty one as empty text, which the libcountSet
    // and libcommSet flags keep apart. LoadSettings() must have run before this.
    base_->setCardSettings(libcountSet ? std::optional<QString>(libcount) : std::nullopt,
                           libcommSet ? std::optional<QString>(libcomm) : std::nullopt, comments);
    // The closing slash is part of the property's contract: containerArgument() in the siblings
    // appends the container's name directly.
    fdatapath = ShortPath(QFileInfo(base_->dbpath()).absolutePath());
    if (!fdatapath.endsWith(u'/')) fdatapath += u'/';
    readInfo();
    settleFilePath();
    nullEmptyFlags();
    openCommentTables();
    readPreferences();
    _isen = base_->anyCrypted();
    _typecrypt = base_->typeCrypt();
    // The run's field cipher follows the open database.
    if (s_.context) s_.context->_typecrypt = _typecrypt;
    if (_isen)
        caption += _typecrypt ? QStringLiteral(" (індивідуальне кодування)")
                              : QStringLiteral(" (загальне кодування)");
    notset = false;
    // Multi-user mode: the visit is logged and the database's administration tables taken over.
    if (multi && s_.administration) {
        // This pair is matched by createlog(4) and verify_out() in close(), with the same
        // fdatapath; a change to one side needs the other.
        s_.administration->createlog(2);
        s_.administration->verify_in(fdatapath);
    }
    return Refusal::None;
}

void BrowserSession::close() {
    // Covers a second call and a session whose opening was refused: neither writes a log entry nor
    // releases administration tables.
    if (!base_) return;
    if (s_.context && s_.context->gmultiuser && s_.administration) {
        s_.administration->createlog(4);
        s_.administration->verify_out(fdatapath);
    }
    // The context is reached through the model, so it has to be closed while the model still
    // exists.
    base_->context().closeAll();
    base_.reset();
}

void BrowserSession::LoadSettings() {
    // Everything is reset first, so a repeated call keeps no value of a row that has since gone.
    comments.clear();
    findfiles.clear();
    libcount.clear();
    libcomm.clear();
    libcountSet = libcommSet = false;
    settingsFilePath.clear();
    QString povdaniText;
    bool havePovdani = false;
    if (s_.context) {
        if (auto path = resolveExisting(QStringLiteral("settings.dbf"), s_.context->drdata)) {
            if (auto t = xbase::Table::open(*path, xbase::OpenMode::Shared)) {
                xbase::Reader rd(**t);
                while (rd.next()) {
                    auto c = rd.value(QStringLiteral("caption"));
                    auto v = rd.value(QStringLiteral("value"));
                    // A row with an unreadable cell is skipped and the rest still count. When a
                    // key occurs twice, the later row wins.
                    if (!c || !v) continue;
                    const QString key = c->asText().trimmed().toLower();
                    const QString value = v->asText().trimmed();
                    if (key == QLatin1String("comments"))
                        comments = value;
                    else if (key == QLatin1String("findfiles"))
                        findfiles = value;
                    else if (key == QLatin1String("libcount")) {
                        libcount = value;
                        // Set even when the value is empty: the flag tells that the row exists,
                        // not that it says anything.
                        libcountSet = true;
                    } else if (key == QLatin1String("libcomm")) {
                        libcomm = value;
                        libcommSet = true;
                    } else if (key == QLatin1String("filepath"))
                        settingsFilePath = value;
                    else if (key == QLatin1String("povdani")) {
                        povdaniText = value;
                        havePovdani = true;
                    }
                }
            }
        }
    }
    // A missing row, an empty value and an unreadable settings table all end in the same default.
    if (comments.isEmpty()) comments = QStringLiteral("All");
    if (findfiles.isEmpty()) findfiles = QStringLiteral("All");
    // Without a row the value is 1, but a row whose text is no whole number gives 0, because
    // toInt() returns 0 on failure.
    povdani = havePovdani ? povdaniText.toInt() : 1;
}

void BrowserSession::readInfo() {
    dbid = QStringLiteral("Немає даних");
    const QString folder = QFileInfo(base_->dbpath()).absolutePath();
    // The settings path stands unless info.dbf has a filepath column and a first row to read it
    // from.
    longfilepath = settingsFilePath;
    auto path = resolveExisting(QStringLiteral("info.dbf"), folder);
    if (!path) return;
    // Exclusive only to add the missing columns; another workstation holding it, or a share
    // that refuses writes, leaves it shared and unchanged.
    auto t = xbase::Table::open(*path, xbase::OpenMode::Exclusive);
    if (t) {
        if ((*t)->fieldIndex(QStringLiteral("FilePath")) < 0)
            platform::ignoreResult(
                (*t)->addField({QStringLiteral("FilePath"), xbase::FieldType::Character, 250}),
                "the column is added on a later opening");
        if ((*t)->fieldIndex(QStringLiteral("FlagUpdate")) < 0)
            platform::ignoreResult(
                (*t)->addField({QStringLiteral("FlagUpdate"), xbase::FieldType::Character, 200}),
                "the column is added on a later opening");
    } else {
        t = xbase::Table::open(*path, xbase::OpenMode::Shared);
        if (!t) t = xbase::Table::open(*path, xbase::OpenMode::ReadOnly);
        if (!t) return;
    }
    xbase::Reader rd(**t);
    // The first row alone describes the database; an empty info.dbf leaves dbid at its default and
    // the caption as the model gave it.
    if (!rd.next()) return;
    if (auto id = rd.value(QStringLiteral("id")); id && s_.context)
        s_.context->kodbd = id->asText().trimmed();
    if ((*t)->fieldIndex(QStringLiteral("filepath")) >= 0)
        if (auto fp = rd.value(QStringLiteral("filepath"))) longfilepath = fp->asText().trimmed();
    if ((*t)->fieldIndex(QStringLiteral("comment")) >= 0) {
        auto c = rd.value(QStringLiteral("comment"));
        const QString comment = c ? c->asText() : QString();
        if (!comment.trimmed().isEmpty()) {
            // The text between the second ">" and the third "<"; a comment without them
            // gives its own trimmed text.
            int gt = -1;
            for (int i = 0; i < 2; ++i) gt = comment.indexOf(u'>', gt + 1);
            int lt = -1;
            for (int i = 0; i < 3; ++i) lt = comment.indexOf(u'<', lt + 1);
            // With the second > at position 5 and the third < at position 9, mid() takes the 3
            // characters from position 6. A second > that is not found leaves gt at -1 and leads
            // to the plain text.
            if (gt >= 0 && lt > gt)
                dbid = comment.mid(gt + 1, lt - gt - 1).trimmed();
            else
                dbid = comment.trimmed();
            caption = dbid;
        }
    }
}

// Copies the path that readInfo() settled on back into the settings row, then resolves it. It must
// follow readInfo(), or the settings would get the path of the database opened before.
void BrowserSession::settleFilePath() {
    if (s_.context) {
        if (auto path = resolveExisting(QStringLiteral("settings.dbf"), s_.context->drdata)) {
            if (auto t = xbase::Table::open(*path, xbase::OpenMode::Shared)) {
                xbase::Reader rd(**t);
                while (rd.next()) {
                    auto c = rd.value(QStringLiteral("caption"));
                    // The first matching row is rewritten and the search ends there; when the row
                    // is missing none is added.
                    if (c && equalsNoCase(c->asText().trimmed(), QStringLiteral("FilePath"))) {
                        platform::ignoreResult((*t)->replace(rd.recno(), QStringLiteral("value"),
                                                             xbase::Value::text(longfilepath)),
                                               "the settings keep the path they had");
                        break;
                    }
                }
            }
        }
    }
    setFilePath(longfilepath);
}

void BrowserSession::setFilePath(const QString& text) {
    longfilepath = text;
    filepath.clear();
    // A relative path is resolved against the database's folder, hence the need for base_.
    // filepath stays empty unless the folder exists, and fpex follows from it.
    if (!longfilepath.isEmpty() && base_) {
        const QString local = resolvePath(longfilepath, QFileInfo(base_->dbpath()).absolutePath());
        if (QFileInfo(local).isDir()) filepath = ShortPath(local);
    }
    fpex = !filepath.isEmpty() && QFileInfo(filepath).isDir();
    // Passed on even when empty, so the context does not keep the folder of an earlier database.
    if (s_.context) s_.context->filepath = filepath;
}

void BrowserSession::readPreferences() {
    feldoc = false;
    const xbase::Database& db = base_->database();
    if (!db.hasTable(QStringLiteral("setusers"))) return;
    auto t = db.openTable(QStringLiteral("setusers"));
    if (!t) return;
    const int muser = (*t)->fieldIndex(QStringLiteral("muser"));
    const int tset = (*t)->fieldIndex(QStringLiteral("tset"));
    // A database whose setusers lacks either column leaves feldoc false, as does a missing table,
    // a missing marker row or any number but 1.
    if (muser < 0 || tset < 0) return;
    // One row for the whole database: the first of its marker counts on every workstation.
    xbase::Reader rd(**t);
    while (rd.next()) {
        const auto marker = rd.value(muser);
        if (!marker || marker->asText().trimmed() != QLatin1String("_meseldoc_")) continue;
        const auto on = rd.value(tset);
        feldoc = on && on->asNumber() == 1;
        return;
    }
}

namespace {

// Bytes that may decode to a blank: the only rows whose flag can be empty text.
bool mayBeBlank(const char* p, int n) {
    // A cheap test on the undecoded bytes that spares decoding most values. It may let a non-empty
    // value through, since the caller tests the decoded text again, but it must not reject a blank
    // one.
    for (int i = 0; i < n; ++i) {
        const auto c = uchar(p[i]);
        if (c != ' ' && (c < 0x09 || c > 0x0D) && c != 0xA0) return false;
    }
    return true;
}

}  // namespace

// The comment tables (files in Reestr of the database folder) and the library counts, opened
// shared for the card and the searches; they stay open until the window closes.
void BrowserSession::openCommentTables() {
    xbase::Database& db = base_->editableDatabase();
    const QString reestr = QFileInfo(base_->dbpath()).absolutePath() + QStringLiteral("/Reestr");
    const QStringList names{QStringLiteral("minireestrall"), QStringLiteral("minireestr")};
    // A listed table whose file is gone leaves the container.
    for (const QString& name : names) {
        if (!db.hasTable(name)) continue;
        auto file = db.tableFile(name);
        // The file is checked before the table is dropped from the container, so a listed table
        // that merely cannot be opened now stays listed.
        if (!file || !QFileInfo::exists(*file))
            platform::ignoreResult(db.removeTable(name), "a table whose file is gone stays listed");
    }
    // A file the container does not list is put aside under a dated name, never deleted.
    const QString stamp = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    for (const QString& name : names) {
        if (db.hasTable(name)) continue;
        auto table = resolveExisting(name + QStringLiteral(".dbf"), reestr);
        if (!table) continue;
        const QString aside = reestr + u'/' + name + u'_' + stamp;
        // When a copy with today's stamp exists already, the file stays where it is rather than
        // overwrite that copy.
        if (QFileInfo::exists(aside + QStringLiteral(".dbk"))) continue;
        if (!QFile::rename(*table, aside + QStringLiteral(".dbk"))) continue;
        // The memo file follows its table under the same stamped name, so the two can still be
        // matched. It is moved only once the table itself has been renamed.
        if (auto memo = resolveExisting(name + QStringLiteral(".fpt"), reestr))
            QFile::rename(*memo, aside + QStringLiteral(".fpk"));
    }
    xbase::DataContext& ctx = base_->context();
    for (const QString& name : {names[1], names[0]}) {
        // A table already in the context is left alone, so a repeated run does not open it twice.
        if (!db.hasTable(name) || ctx.find(name)) continue;
        // Starts as true so that a table that cannot be opened shared is not tried exclusively
        // either.
        bool hasDate = true;
        if (auto t = db.openTable(name, xbase::OpenMode::Shared))
            hasDate = (*t)->fieldIndex(QStringLiteral("mdata")) >= 0;
        // The shared handle above lived only within its if statement. It has to be released by
        // now, or it would itself stand in the way of the exclusive opening.
        if (!hasDate) {
            // Only an exclusive handle may add the column; another workstation holding the
            // table leaves it without.
            if (auto t = db.openTable(name, xbase::OpenMode::Exclusive)) {
                xbase::FieldDef date{QStringLiteral("MDATA"), xbase::FieldType::Date};
                date.nullable = true;
                if ((*t)->addField(date)) {
                    // The name is taken while the handle still exists. The reset() then closes the
                    // exclusive handle, so that the .bak and .tbk files beside the table can be
                    // removed and the shared opening below is not blocked.
                    const QString base = QFileInfo((*t)->path()).completeBaseName();
                    t->reset();
                    for (const char* ext : {".bak", ".tbk"})
                        if (auto left = resolveExisting(base + QLatin1String(ext), reestr))
                            QFile::remove(*left);
                }
            }
        }
        platform::ignoreResult(openContainerTable(ctx, db, name, name),
                               "a table that does not open is left out of the context");
    }
    if (db.hasTable(QStringLiteral("libr")) && !ctx.find(QStringLiteral("libr")))
        platform::ignoreResult(
            openContainerTable(ctx, db, QStringLiteral("libr"), QStringLiteral("libr")),
            "a table that does not open is left out of the context");
}

namespace {

// The table file as a flag pass left it: its rows and the file's size and change time.
struct FlagStamp {
    bool valid = false;
    uint32_t rows = 0;
    qint64 size = 0;
    qint64 modified = 0;  // nanoseconds
};

// A failed stat() gives an invalid stamp, which writeFlagStamp() ignores and nullEmptyFlags()
// treats as no match.
FlagStamp flagStampOf(const xbase::Table& t) {
    struct stat st;
    if (::stat(QFile::encodeName(t.path()).constData(), &st) != 0) return {};
    // Seconds and nanoseconds become one number: 5 s and 7 ns give 5000000007. Whole seconds would
    // miss two changes within the same second.
    return {true, t.recordCount(), qint64(st.st_size),
            qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

FlagStamp readFlagStamp(const QString& file, const QString& key) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    // The blank belongs to the prefix, so a key cannot match a longer key that merely begins with
    // it.
    const QByteArray prefix = key.toLatin1() + ' ';
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (!line.startsWith(prefix)) continue;
        const QList<QByteArray> p = line.mid(prefix.size()).split(' ');
        // A damaged line counts as no stamp, which costs a full pass but skips no row.
        if (p.size() != 3) return {};
        bool a = false, b = false, c = false;
        FlagStamp s{true, p[0].toUInt(&a), p[1].toLongLong(&b), p[2].toLongLong(&c)};
        return a && b && c ? s : FlagStamp{};
    }
    return {};
}

// Replaces the key's line; a stamp that cannot be written only costs the next opening a pass.
void writeFlagStamp(const QString& file, const QString& key, const FlagStamp& s) {
    if (!s.valid) return;
    QByteArray all;
    {
        // The inner block closes the file before QSaveFile puts the new one in its place.
        QFile f(file);
        if (f.open(QIODevice::ReadOnly)) all = f.readAll();
    }
    const QByteArray prefix = key.toLatin1() + ' ';
    QByteArray out;
    // Lines of other tables are kept as they are; the line of this key is dropped here and written
    // anew at the end.
    for (const QByteArray& line : all.split('\n'))
        if (!line.isEmpty() && !line.startsWith(prefix)) out += line + '\n';
    out += prefix + QByteArray::number(s.rows) + ' ' + QByteArray::number(s.size) + ' ' +
           QByteArray::number(s.modified) + '\n';
    QSaveFile f(file);
    // The old file is replaced at commit() only, so an interrupted or short write leaves the
    // earlier stamps intact.
    if (f.open(QIODevice::WriteOnly) && f.write(out) == out.size()) (void)f.commit();
}

}  // namespace

void BrowserSession::nullEmptyFlags() {
    xbase::RecordSet* main = base_->context().find(QStringLiteral("main"));
    if (!main) return;
    std::vector<int> cols;
    for (const char* name : {"flag3", "flag2"}) {
        const int col = main->fieldIndex(QString::fromLatin1(name));
        // A column that does not accept null cannot take the replacement, so it is left out; with
        // none left there is nothing to do.
        if (col >= 0 && main->field(col).isNullable()) cols.push_back(col);
    }
    if (cols.empty()) return;
    auto* area = dynamic_cast<xbase::WorkArea*>(main);
    if (!area) {
        // A set that is no table is walked as it stands.
        for (int col : cols)
            xbase::forEachRow(*main, [&] {
                const xbase::Value v = main->value(col);
                if (v.isText() && v.asText().trimmed().isEmpty())
                    if (!main->replace(col, xbase::Value::null())) return false;
                return true;
            });
        return;
    }
    // A table that cannot be written keeps its rows: no pass over them at all.
    xbase::Table& t = area->table();
    if (t.mode() == xbase::OpenMode::ReadOnly || !QFileInfo(t.path()).isWritable()) return;
    // One pass in physical order over the raw records; only the rows with an empty flag are
    // written, so an opening after the first writes nothing. A pass that left nothing empty
    // is remembered (flagStamp): the next opening reads only the rows appended since, and
    // none when the table file is as the pass left it.
    const QString stampFile =
        s_.context ? s_.context->dirstart + QStringLiteral("/flagcheck.ini") : QString();
    // Base64 turns the path into plain Latin letters and signs without blanks, so paths in any
    // script survive toLatin1() and the stamp line can be split at its blanks.
    const QString stampKey = QString::fromLatin1(
        QFileInfo(t.path()).absoluteFilePath().toUtf8().toBase64(QByteArray::Base64UrlEncoding));
    const FlagStamp was = stampFile.isEmpty() ? FlagStamp{} : readFlagStamp(stampFile, stampKey);
    const FlagStamp now = flagStampOf(t);
    // Fewer rows than the stamp counted means the table was rebuilt, so its old rows cannot be
    // taken as done and the whole table is read.
    if (was.valid && was.rows <= t.recordCount() && now.valid) {
        if (was.rows == now.rows && was.size == now.size && was.modified == now.modified) return;
    }
    std::vector<std::pair<uint32_t, int>> empty;
    xbase::Reader rd(t);
    // With a stamp of 1000 rows and a table of 1010, the reader takes up records 1001 to 1010.
    if (was.valid && was.rows <= t.recordCount()) rd.startAfter(was.rows);
    while (rd.next()) {
        for (int col : cols) {
            const xbase::Field& f = t.field(col);
            if (!mayBeBlank(rd.raw() + f.offset, f.length)) continue;
            auto v = rd.value(col);
            if (v && v->isText() && v->asText().trimmed().isEmpty())
                empty.push_back({rd.recno(), col});
        }
    }
    const bool read = rd.problem().kind == xbase::ErrorKind::None;
    const uint32_t readRows = rd.recno();
    bool written = true;
    auto remember = [&] {
        // A stamp is written only if the reader met no problem, every write succeeded and the
        // reader got to the table's present last record; a row appended meanwhile prevents it. The
        // stamp is taken anew, not from now, because the writes of this pass changed the file.
        if (read && written && !stampFile.isEmpty() && readRows == t.recordCount())
            writeFlagStamp(stampFile, stampKey, flagStampOf(t));
    };
    if (empty.empty()) {
        remember();
        return;
    }
    // goTo() below moves the area, and the rest of the program expects main where it was.
    const bool wasEof = area->eof();
    const uint32_t at = area->currentRecno();
    // A refused write (a read-only share, a locked row) leaves the row as it is and the
    // opening goes on.
    for (const auto& [recno, col] : empty)
        if (!area->goTo(recno) || !area->replace(col, xbase::Value::null())) {
            // One refusal ends the writing, and no stamp is left, so the next opening tries the
            // remaining rows again.
            written = false;
            break;
        }
    remember();
    // Past the end there is no record to go back to; stepping one beyond the last row restores
    // that state.
    if (wasEof) {
        area->goBottom();
        area->skip(1);
    } else {
        area->goTo(at);
    }
}

}  // namespace browsing
