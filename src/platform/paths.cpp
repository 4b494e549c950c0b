/*
 * Turns stored Windows-style paths into local ones in two stages. normalizeStoredPath works on the
 * text alone; resolveParts then walks the parts through the file system, taking the real spelling
 * of each from matchEntry. resolveExisting insists that every part is found, while resolvePath
 * accepts an unmatched remainder. SearchPath runs a bare name through the same resolver, folder by
 * folder.
 */
#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>

#include "platform/text.h"

namespace platform {
namespace {

// Only the first two characters are looked at, so "C:data" counts as well and normalizes to
// "/data".
bool hasDrive(const QString& s) {
    return s.size() >= 2 && s[1] == QLatin1Char(':') && s[0].isLetter();
}

// Finds an entry of folder whose name equals part without regard to case.
QString matchEntry(const QString& folder, const QString& part) {
    const QString exact = folder.isEmpty() ? part : folder + QLatin1Char('/') + part;
    if (QFileInfo::exists(exact)) return part;
    QDir dir(folder.isEmpty() ? QStringLiteral("/") : folder);
    // Hidden entries are listed too, otherwise a dot file stored in another letter case would not
    // be found.
    const QStringList entries = dir.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& e : entries)
        if (equalsNoCase(e, part)) return e;
    return QString();
}

// Resolves as far as possible; returns the number of parts that matched.
qsizetype resolveParts(const QString& normalized, QString* out) {
    const bool absolute = normalized.startsWith(QLatin1Char('/'));
    const QStringList parts = normalized.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // An empty cur stands for the root, "." for the current folder.
    QString cur = absolute ? QString() : QStringLiteral(".");
    qsizetype matched = 0;
    for (; matched < parts.size(); ++matched) {
        const QString& part = parts[matched];
        // Callers pass normalized paths, in which ".." is left only at the head of a relative
        // path; it is kept for the file system to follow and counts as matched.
        if (part == QLatin1String("..")) {
            cur = cur.isEmpty() ? QString() : cur + QStringLiteral("/..");
            continue;
        }
        QString name = matchEntry(cur, part);
        if (name.isEmpty()) break;
        cur = cur.isEmpty() ? QStringLiteral("/") + name : cur + QLatin1Char('/') + name;
    }
    QString result = cur.isEmpty() ? QStringLiteral("/") : cur;
    for (qsizetype i = matched; i < parts.size(); ++i) result += QLatin1Char('/') + parts[i];
    if (!absolute && result.startsWith(QLatin1String("./"))) result = result.mid(2);
    *out = QDir::cleanPath(result);
    // The number of parts left over, so 0 means the whole path exists.
    return parts.size() - matched;
}

}  // namespace

QString normalizeStoredPath(const QString& stored) {
    QString s = stored.trimmed();
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    bool absolute = false;
    if (hasDrive(s)) {
        s = s.mid(2);
        absolute = true;
    }
    if (s.startsWith(QLatin1Char('/'))) absolute = true;
    QStringList out;
    // "C:\Base\..\Data\.\a.dbf" comes here as "/Base/../Data/./a.dbf" and leaves as "/Data/a.dbf".
    // In a relative path a ".." with nothing before it to cancel is kept, so "..\..\x" gives
    // "../../x".
    for (const QString& part : s.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".")) continue;
        if (part == QLatin1String("..") && !out.isEmpty() && out.last() != QLatin1String("..")) {
            out.removeLast();
            continue;
        }
        if (part == QLatin1String("..") && absolute) continue;  // above the root
        out << part;
    }
    QString joined = out.join(QLatin1Char('/'));
    return absolute ? QStringLiteral("/") + joined : joined;
}

bool isAbsoluteStoredPath(const QString& stored) {
    const QString s = stored.trimmed();
    return hasDrive(s) || s.startsWith(QLatin1Char('/')) || s.startsWith(QLatin1Char('\\'));
}

QString joinStoredPath(const QString& base, const QString& stored) {
    if (base.isEmpty() || isAbsoluteStoredPath(stored)) return normalizeStoredPath(stored);
    // Joining before normalizing lets the stored part climb out of the base: "/srv/app" with
    // "..\data" gives "/srv/data".
    return normalizeStoredPath(base + QLatin1Char('/') + stored);
}

Result<QString> resolveExisting(const QString& stored, const QString& base) {
    // An empty path would otherwise resolve to the base folder itself and count as existing.
    if (stored.trimmed().isEmpty()) return Result<QString>::fail(QStringLiteral("Порожній шлях"));
    QString out;
    const QString joined = joinStoredPath(base, stored);
    if (resolveParts(joined, &out) != 0)
        return Result<QString>::fail(QStringLiteral("Шлях не існує: %1").arg(stored));
    return out;
}

QString resolvePath(const QString& stored, const QString& base) {
    QString out;
    resolveParts(joinStoredPath(base, stored), &out);
    return out;
}

bool storedPathExists(const QString& stored, const QString& base) {
    return resolveExisting(stored, base).isOk();
}

QString ShortPath(const QString& path) {
    auto r = resolveExisting(path);
    if (!r) return QString();
    QString p = *r;
    // A folder keeps the trailing separator it was given.
    if ((path.endsWith(QLatin1Char('\\')) || path.endsWith(QLatin1Char('/'))) &&
        !p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p;
}

// program_ is declared before default_ and so is initialized first; default_ copies the member
// because the parameter has been moved from by then.
SearchPath::SearchPath(QString programFolder, QString defaultFolder)
    : program_(std::move(programFolder)),
      default_(defaultFolder.isEmpty() ? program_ : std::move(defaultFolder)) {}

QStringList SearchPath::folders() const {
    QStringList f{default_};
    // With an empty program folder these become plain "data", "progs" and so on, relative to the
    // current folder.
    for (const char* sub : {"data", "progs", "forms", "picts", "classes", "project"})
        f << joinStoredPath(program_, QString::fromLatin1(sub));
    return f;
}

QString SearchPath::find(const QString& name) const {
    const QString n = normalizeStoredPath(name);
    // A drive name also lands here, since "C:x.dbf" normalizes to "/x.dbf". Unlike the loop below,
    // this branch can return a folder.
    if (n.contains(QLatin1Char('/'))) {
        auto r = resolveExisting(name, default_);
        return r ? *r : QString();
    }
    for (const QString& folder : folders()) {
        auto r = resolveExisting(n, folder);
        // A folder that happens to bear the name does not end the search.
        if (r && QFileInfo(*r).isFile()) return *r;
    }
    return QString();
}

}  // namespace platform
