/*
 * Moves a favourites list between a cursor and an archive on disk, and searches and trims the list
 * in memory. Saving writes the table and its header into a temporary folder, packs them and
 * renames the archive into place. Reading goes through stages that can each end in a refusal
 * carrying the text for the message box: member names and sizes, unpacking, the header's code, the
 * table. Only then does takeRows change the caller's cursor; a plain table skips straight to that
 * step. Nothing is kept between calls. Search and removal count rows from 0, the cursor counts
 * records from 1.
 */
#include "browser/favourites.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <cstdio>

#include "browser/resultsets.h"
#include "ordering/orderdata.h"
#include "platform/archiver.h"
#include "platform/errorlog.h"
#include "platform/messages.h"
#include "platform/plainname.h"
#include "platform/uniquename.h"
#include "xbase/table.h"

namespace browsing {

namespace {

// Saving writes these exact names; reading compares them without case.
const QString kTable = QStringLiteral("Favor.dbf");
const QString kMemo = QStringLiteral("Favor.fpt");
const QString kHeader = QStringLiteral("OrderData.xml");

// For content that is not a favourites archive: wrong members, sizes or header. unreadable() is
// for a file that fails while being unpacked, opened or copied.
FavorRefusal badFormat() {
    return {QStringLiteral("Не правильний формат файлу."), QStringLiteral("Помилка!"),
            platform::mb::IconError};
}
FavorRefusal unreadable() {
    return {QStringLiteral("Не вдається відкрити файл! Можливо файл пошкодженний."),
            QStringLiteral("Неправильний формат файлу"), platform::mb::IconExclamation};
}

// The rows of a table into `into`, replacing or appending; the list changes only when the
// whole table was read.
std::optional<FavorRefusal> takeRows(const xbase::Table& table, xbase::Cursor& into, bool replace) {
    // The rows go first into a cursor of the list's own structure, so a table that fails halfway
    // returns before zap has cleared the list.
    auto staged = xbase::Cursor::createLike(static_cast<const xbase::RecordSet&>(into));
    if (!staged) return unreadable();
    if (!(*staged)->appendFrom(table)) return unreadable();
    // Must stay between the two appends: earlier, a bad file would cost the user the list; later,
    // it would delete the new rows. A merge skips it, so the rows follow the old ones.
    if (replace) into.zap();
    if (!into.appendFrom(**staged)) return unreadable();
    into.goTop();
    return std::nullopt;
}

}  // namespace

// Only the last extension is replaced: "list" and "list.txt" both give list.fvl, and "my.list.txt"
// gives my.list.fvl. The extra 1 in the chop is the dot. The result is an absolute path.
QString fvlName(const QString& path) {
    const QFileInfo fi(path);
    const QString suffix = fi.suffix();
    QString base = fi.absoluteFilePath();
    if (!suffix.isEmpty()) base.chop(suffix.size() + 1);
    return base + QStringLiteral(".fvl");
}

platform::Result<QString> autosavePath(const QString& dataFolder, const QString& bdId,
                                       const QString& fconfid) {
    // The two codes are joined without a separator: " AB " and "07" give AB07.fvl. The check comes
    // before the name meets the folder, so a code containing a path cannot lead out of it.
    const QString name = bdId.trimmed() + fconfid.trimmed() + QStringLiteral(".fvl");
    if (platform::Status s = platform::checkPlainName(name); !s) return s;
    return QDir(dataFolder).filePath(name);
}

platform::Status saveFavorFile(const xbase::Cursor& favor, const QString& path,
                               const OrderDataHeader& header) {
    using platform::Status;
    // The folder and its contents are deleted when this object goes out of scope, so the early
    // returns below need no clean-up of their own.
    QTemporaryDir work;
    if (!work.isValid())
        return Status::fail(QStringLiteral("Не вдається створити тимчасову теку."));
    const QString table = work.filePath(kTable);
    if (Status s = favor.writeTable(table); !s) return s;
    if (Status s = writeOrderData(work.filePath(kHeader), header); !s) return s;
    QStringList files{table, work.filePath(kHeader)};
    // writeTable leaves a memo file only for some lists, so it is packed only when present,
    // between the table and the header.
    if (QFileInfo::exists(work.filePath(kMemo))) files.insert(1, work.filePath(kMemo));
    const QString target = fvlName(path);
    // The archive is complete under another name before it takes the old one's place.
    const QString partial = target + u'.' + platform::uniqueName() + QStringLiteral(".tmp");
    if (Status s = platform::Archiver::add(partial, files); !s) {
        QFile::remove(partial);
        return s;
    }
    // Both names lie in the same folder, so no copying between file systems is needed.
    // QFile::rename would not do here, as it refuses an existing target.
    if (std::rename(QFile::encodeName(partial).constData(),
                    QFile::encodeName(target).constData()) != 0) {
        QFile::remove(partial);
        return Status::fail(QStringLiteral("Не вдається записати файл ") + target);
    }
    return Status::ok();
}

std::optional<FavorRefusal> readFavorFile(const QString& path, const QString& catalogueId,
                                          const QString& dbCode, xbase::Cursor& into, bool replace,
                                          const FavorLimits& limits) {
    if (!QFileInfo(path).isFile()) return badFormat();
    // An older file: a plain table.
    if (auto older = xbase::Table::open(path, xbase::OpenMode::ReadOnly))
        return takeRows(**older, into, replace);
    auto members = platform::Archiver::members(path);
    if (!members) return badFormat();
    // Only the bare members Favor.dbf, OrderData.xml (and the table's memo) are taken, each
    // once and within its size; a member of those names in a folder refuses the file.
    QSet<QString> seen;
    for (const platform::ArchiveMember& m : *members) {
        // The part after the last slash of either kind. "x/Favor.dbf" is thus recognised by its
        // bare name and then refused, because that differs from the full one, while an unrelated
        // "notes.txt" keeps the limit -1 and is merely ignored.
        const QString bare = m.name.section(u'/', -1).section(u'\\', -1);
        const QString key = bare.toLower();
        qint64 limit = -1;
        if (key == kTable.toLower())
            limit = limits.table;
        else if (key == kMemo.toLower())
            limit = limits.memo;
        else if (key == kHeader.toLower())
            limit = limits.header;
        if (limit < 0) continue;
        // The key is in lower case, so "Favor.dbf" and "FAVOR.DBF" in one archive count as a
        // duplicate. Sizes here are those the archive declares.
        if (bare != m.name || seen.contains(key) || m.size < 0 || m.size > limit)
            return badFormat();
        seen.insert(key);
    }
    if (!seen.contains(kTable.toLower()) || !seen.contains(kHeader.toLower())) return badFormat();
    QTemporaryDir work;
    if (!work.isValid()) return unreadable();
    QStringList wanted{kTable, kHeader};
    if (seen.contains(kMemo.toLower())) wanted << kMemo;
    // A list packs to no less than about a tenth of its table; a hundred times the file
    // (16 MB at least) is room enough, and no bomb gets a whole table's limit.
    const platform::ExpandLimits expand{limits.table + limits.memo + limits.header, 100,
                                        qint64(16) << 20};
    // By the rule above a 100 KB file may unpack to 16 MB, since a hundredfold is only about 10
    // MB, and a 1 MB file to 100 MB.
    if (!platform::Archiver::extract(path, wanted, work.path(), expand)) return unreadable();
    const QDir folder(work.path());
    // The folder is listed rather than the fixed names opened, because a member spelt FAVOR.DBF
    // would not be found under kTable on a case-sensitive file system.
    const QStringList written = folder.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    QString headerFile, tableFile;
    for (const QString& name : written) {
        if (name.compare(kHeader, Qt::CaseInsensitive) == 0) headerFile = folder.filePath(name);
        if (name.compare(kTable, Qt::CaseInsensitive) == 0) tableFile = folder.filePath(name);
    }
    if (headerFile.isEmpty() || tableFile.isEmpty()) return badFormat();
    QFile h(headerFile);
    // Measured again on disk, since the unpacked size need not be the declared one, and before
    // readAll takes the whole header into memory.
    if (QFileInfo(headerFile).size() > limits.header || !h.open(QIODevice::ReadOnly))
        return badFormat();
    const auto code = ordering::headerCode(h.readAll());
    if (!code) return badFormat();
    const QString a1 = code->trimmed();
    // Either code will do: savefavorites writes the catalogue id, but a header with the database
    // code is accepted as well. The test comes before the table is opened, so a list from another
    // database never reaches the cursor.
    const bool mine = a1.compare(catalogueId.trimmed(), Qt::CaseInsensitive) == 0 ||
                      a1.compare(dbCode.trimmed(), Qt::CaseInsensitive) == 0;
    if (!mine)
        return FavorRefusal{
            QStringLiteral("Вибраний файл не відповідає відкритій базі даних (код: ") + *code +
                QStringLiteral(")."),
            QStringLiteral("Помилка!"), platform::mb::IconError};
    if (QFileInfo(tableFile).size() > limits.table) return badFormat();
    auto table = xbase::Table::open(tableFile, xbase::OpenMode::ReadOnly);
    if (!table) return unreadable();
    return takeRows(**table, into, replace);
}

int findFavor(const xbase::Cursor& favor, const QString& text, int from,
              const std::function<QString(const QString&)>& shown,
              const std::function<bool(int)>& hidden) {
    const QString wanted = text.trimmed().toUpper();
    // Needed because every caption contains the empty string, and the first row would always
    // match.
    if (wanted.isEmpty()) return -1;
    const int caption = favor.fieldIndex(QStringLiteral("caption"));
    if (caption < 0) return -1;
    const int rows = int(favor.recordCount());
    // A negative start becomes 0; a start past the last row skips the loop and gives -1.
    for (int row = std::max(0, from); row < rows; ++row) {
        if (favor.deletedAt(uint32_t(row + 1)) || (hidden && hidden(row))) continue;
        QString value = favor.valueAt(uint32_t(row + 1), caption).asText();
        // Decoding must precede toUpper, as changing the case of an encrypted caption would spoil
        // it.
        if (shown) value = shown(value);
        if (value.toUpper().contains(wanted)) return row;
    }
    return -1;
}

// Marks rows as deleted first and packs once at the end, so row numbers hold still during the
// loop. With records 2 and 4 of 5 checked, the other three become records 1 to 3. Row numbers
// taken before the call are not valid after it.
bool removeFavorRows(xbase::Cursor& favor, int current) {
    const int mark = markColumn(favor);
    const int rows = int(favor.recordCount());
    bool any = false;
    // Without a mark column the loop does not run, and the current row decides.
    for (int row = 0; row < rows && mark >= 0; ++row) {
        const xbase::Value v = favor.valueAt(uint32_t(row + 1), mark);
        // A mark may be stored as the number 1 or as a logical true.
        if (v.asNumber() == 1 || (v.isLogical() && v.asLogical())) {
            platform::ignoreResult(favor.setDeletedAt(uint32_t(row + 1), true),
                                   "a row of the in-memory favourites");
            any = true;
        }
    }
    if (!any) {
        if (current < 0 || current >= rows) return false;
        platform::ignoreResult(favor.setDeletedAt(uint32_t(current + 1), true),
                               "a row of the in-memory favourites");
    }
    favor.pack();
    return true;
}

}  // namespace browsing
