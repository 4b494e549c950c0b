/*
 * Walks the documents table once and brings txf and flag3 into line with the files on disk. For
 * each row with a file name, fileFound() asks FolderFiles, which answers from cached folder
 * listings, and flag3After() works out the new mark. The differences of a row are gathered in one
 * list and written in one call, and a row that is already right is not written. The first error
 * ends the pass with its message; rows written before it are not put back here.
 */
#include "flags/textsync.h"

#include <QDir>
#include <QSet>

#include "flags/progress.h"
#include "platform/paths.h"
#include "xbase/table.h"

namespace flags {

using xbase::Value;

struct FolderFiles::Listing {
    QHash<QString, QString> byLower;  // lower-case name -> name on disk
    QSet<QString> folders;            // lower-case names of subfolders
};

FolderFiles::FolderFiles(QString root) : root_(std::move(root)) {}
FolderFiles::~FolderFiles() = default;

// A listing is never read again during the life of the object, so files added later are not seen.
// The shared pointer keeps each Listing at its address when the hash grows, so a returned
// reference stays good. A folder that does not exist gives an empty listing.
const FolderFiles::Listing& FolderFiles::listing(const QString& folder) {
    auto it = listings_.find(folder);
    if (it != listings_.end()) return **it;
    auto l = std::make_shared<Listing>();
    const QDir dir(folder);
    for (const QFileInfo& f :
         dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString lower = f.fileName().toLower();
        // The exact spelling wins over another that differs only in case.
        if (!l->byLower.contains(lower) || f.fileName() == lower)
            l->byLower.insert(lower, f.fileName());
        if (f.isDir()) l->folders.insert(lower);
    }
    return **listings_.insert(folder, l);
}

// Goes down one folder per part: for "Scans/2020/a.pdf" the root must list the folder "scans",
// that one the folder "2020", and the last one "a.pdf" as something other than a folder.
bool FolderFiles::contains(const QString& stored) {
    const QString local = platform::normalizeStoredPath(stored);
    if (local.isEmpty() || platform::isAbsoluteStoredPath(stored))
        return platform::storedPathExists(stored);
    const QStringList parts = local.split(u'/', Qt::SkipEmptyParts);
    QString folder = root_;
    for (int i = 0; i < parts.size(); ++i) {
        // A step upwards cannot be followed through the listings, so the whole path is checked on
        // disk.
        if (parts[i] == QLatin1String("..")) return platform::storedPathExists(stored, root_);
        const Listing& l = listing(folder);
        const QString lower = parts[i].toLower();
        const auto name = l.byLower.constFind(lower);
        if (name == l.byLower.constEnd()) return false;
        const bool last = i == parts.size() - 1;
        if (last) return !l.folders.contains(lower);
        if (!l.folders.contains(lower)) return false;
        // The name as spelt on disk is used, so that the next folder also opens where the file
        // system tells case apart.
        folder = QDir(folder).filePath(*name);
    }
    // Reached only when the split gave no parts.
    return false;
}

// The marks go in pairs: none to "81" and back, "82" to "83" and back. A code that needs no change
// is returned as stored, spaces included, so the caller's comparison finds no difference and
// writes nothing. A blank code that became "81" comes back as NULL.
std::optional<QString> flag3After(const std::optional<QString>& stored, bool found) {
    const QString code = stored ? stored->trimmed() : QString();
    if (found) {
        if (code.isEmpty()) return QStringLiteral("81");
        if (code == QLatin1String("82")) return QStringLiteral("83");
        return stored;
    }
    // The file is gone: only the marks of a present file are taken back.
    if (code == QLatin1String("81")) return std::nullopt;
    if (code == QLatin1String("83")) return QStringLiteral("82");
    return stored;
}

namespace {

// The file of a document, or its other form: .PDF for .PD and .PD for .PDF.
bool fileFound(FolderFiles& files, const QString& name) {
    if (files.contains(name)) return true;
    // For "scan.PDF" the dot is at 4, so "scan.PD" is tried next. A name without a dot has no
    // other form.
    const int dot = name.lastIndexOf(u'.');
    if (dot < 0) return false;
    const QString ext = name.mid(dot + 1).toUpper();
    if (ext == QLatin1String("PDF")) return files.contains(name.left(dot) + QStringLiteral(".PD"));
    if (ext == QLatin1String("PD")) return files.contains(name.left(dot) + QStringLiteral(".PDF"));
    return false;
}

}  // namespace

platform::Result<TextSyncResult> synchroniseTexts(xbase::Table& docs, const QString& filesFolder,
                                                  Progress* progress) {
    using R = platform::Result<TextSyncResult>;
    const int fpdf = docs.fieldIndex(QStringLiteral("fpdf"));
    const int txf = docs.fieldIndex(QStringLiteral("txf"));
    const int flag3 = docs.fieldIndex(QStringLiteral("flag3"));
    // Tested before the window opens, so this refusal has nothing to close. flag3 may be missing;
    // the other two may not.
    if (fpdf < 0 || txf < 0) return R::fail(QStringLiteral("Наявність текстів не передбачена!"));
    TextSyncResult result;
    FolderFiles files(filesFolder);
    if (progress) {
        progress->open();
        progress->setCaption(QStringLiteral("Синхронізація наявних файлів з текстами"));
    }
    // Errors from here on must leave through this, or the progress window would stay open.
    auto fail = [&](const QString& text) {
        if (progress) progress->close();
        return R::fail(text);
    };
    if (platform::Status s = docs.refresh(); !s) return fail(s.message());
    ProgressTicker ticker(progress, docs.recordCount());
    xbase::Reader row(docs);
    xbase::FieldValues changes;
    while (row.next()) {
        auto name = row.value(fpdf);
        if (!name) return fail(name.message());
        const QString file = name->asText().trimmed();
        if (!name->isNull() && !file.isEmpty()) {
            const bool found = fileFound(files, file);
            if (found) ++result.found;
            changes.clear();
            auto count = row.value(txf);
            if (!count) return fail(count.message());
            // NULL, blank, 0 or 2 all count as not one and become 1 when the file is found; a
            // stored 1 is left alone.
            const bool one = count->isNumber() && !count->isBlank() && count->asNumber() == 1;
            if (found && !one) changes.emplace_back(QStringLiteral("txf"), Value::number(1));
            if (!found && !count->isNull() && !count->isBlank())
                changes.emplace_back(QStringLiteral("txf"), Value::null());
            if (flag3 >= 0) {
                auto mark = row.value(flag3);
                if (!mark) return fail(mark.message());
                const std::optional<QString> stored =
                    mark->isNull() ? std::nullopt : std::optional<QString>(mark->asText());
                const std::optional<QString> next = flag3After(stored, found);
                if (next != stored)
                    changes.emplace_back(QStringLiteral("flag3"),
                                         next ? Value::text(*next) : Value::null());
            }
            if (!changes.empty())
                if (platform::Status s = docs.replace(row.recno(), changes); !s)
                    return fail(s.message());
        }
        // Rows without a file name are counted too, though nothing is changed in them.
        ++result.visited;
        ticker.step();
    }
    // next() gives false at the end and on an error alike. The test stands before finish(), so a
    // broken pass does not show 100%.
    if (row.problem().kind != xbase::ErrorKind::None) return fail(row.problem().message);
    ticker.finish();
    return result;
}

}  // namespace flags
