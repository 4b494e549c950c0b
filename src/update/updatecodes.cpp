/*
 * Recognises update codes and package names, collects the archives of a folder and the installed
 * databases, and pairs them into the due list. archiveList and installedDatabases supply the two
 * inputs of dueList, which matches them by database code and then compares names as text. That
 * comparison works because the parts of a code have fixed widths and run from year to date, so for
 * one database a later issue sorts higher.
 */
#include "update/updatecodes.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

#include "catalogue/catalogue.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace update {

namespace {

// Strips blanks at the end only; leading blanks and other white space stay, unlike with trimmed().
QString trimEnd(const QString& s) {
    qsizetype n = s.size();
    while (n > 0 && s[n - 1] == QLatin1Char(' ')) --n;
    return s.left(n);
}

// The pattern allows dots anywhere, so ".." needs a test of its own.
bool packageName(const QString& fileName, const QString& prefix) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_.-]+\\.zip$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return platform::startsWithNoCase(fileName, prefix) && re.match(fileName).hasMatch() &&
           !fileName.contains(QLatin1String(".."));
}

}  // namespace

bool isUpdateCode(const QString& code) {
    static const QRegularExpression re(
        QStringLiteral("^VS_[A-Za-z0-9]{4}_[0-9]{4}_[0-9]{2}_[0-9]{8}$"),
        QRegularExpression::CaseInsensitiveOption);
    return re.match(code).hasMatch();
}

bool isSupportPackageName(const QString& fileName) {
    return packageName(fileName, QStringLiteral("ON-"));
}

bool isProgramPackageName(const QString& fileName) {
    return packageName(fileName, QStringLiteral("Vessar2_"));
}

bool isListCode(const QString& code) {
    const QString c = code.trimmed();
    // The package tests expect a full file name, so the extension is added before asking them.
    return isUpdateCode(c) || isSupportPackageName(c + QStringLiteral(".zip")) ||
           isProgramPackageName(c + QStringLiteral(".zip"));
}

QString listDatabaseCode(const QString& code) {
    if (platform::containsNoCase(code, QStringLiteral("VS_"))) return code.mid(3, 4);
    return QStringLiteral("4417");
}

QList<UpdateArchive> archiveList(const QString& folder) {
    QList<UpdateArchive> out;
    const QDir dir(folder);
    QStringList names = dir.entryList({QStringLiteral("*")}, QDir::Files, QDir::Name);
    for (const QString& n : names) {
        if (!n.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)) continue;
        const QString stem = n.left(n.size() - 4);
        if (!isUpdateCode(stem)) continue;
        UpdateArchive a;
        a.file = dir.filePath(n);
        a.name = platform::toUpper(n);
        // VS_4417_2019_05_20190520.ZIP gives "4417". The second part is sure to exist because
        // isUpdateCode has passed the stem.
        a.code = a.name.section(QLatin1Char('_'), 1, 1);
        out.append(a);
    }
    // The folder was listed by the names as stored; this orders by the upper-cased names, which
    // dueList compares as well.
    std::sort(out.begin(), out.end(),
              [](const UpdateArchive& x, const UpdateArchive& y) { return x.name < y.name; });
    return out;
}

QString codesWithArchives(const QList<UpdateArchive>& archives) {
    QString out;
    QSet<QString> seen;
    for (const UpdateArchive& a : archives) {
        if (seen.contains(a.code)) continue;
        seen.insert(a.code);
        // The last code gets its comma too: "4417,5521,".
        out += a.code + QLatin1Char(',');
    }
    return out;
}

// "D:/base/dbsettings.dbf" is cut to "D:/base/". When no existing folder is found, a resolved path
// is still returned, so the caller has to test it, as installedDatabases does with hasInfo.
QString databaseFolderOf(const QString& dbpath, const QString& programFolder) {
    QString folder = dbpath.trimmed();
    const int at = platform::indexOfNoCase(folder, QStringLiteral("dbsettings.dbf"));
    if (at >= 0) folder = folder.left(at);
    const auto existing = platform::resolveExisting(folder, programFolder);
    return existing ? *existing : platform::resolvePath(folder, programFolder);
}

QList<InstalledDatabase> installedDatabases(const QString& programFolder) {
    QList<InstalledDatabase> out;
    auto rows = catalogue::Catalogue::inProgramFolder(programFolder).all();
    // An unreadable catalogue gives an empty list, the same as a catalogue without databases.
    if (!rows) return out;
    QSet<QString> seen;
    for (const catalogue::CatalogueEntry& e : *rows) {
        const QString dbpath = e.dbpath.trimmed();
        if (dbpath.isEmpty() || seen.contains(dbpath)) continue;
        // Marked as seen before the folder is examined, so a path that is skipped below is not
        // tried again for a later row.
        seen.insert(dbpath);
        InstalledDatabase db;
        db.dbpath = dbpath;
        db.folder = databaseFolderOf(dbpath, programFolder);
        if (!catalogue::hasInfo(db.folder)) continue;
        auto info = catalogue::readInfo(db.folder);
        if (!info) continue;
        db.code = info->id.trimmed();
        db.crntupdate = info->crntupdate.trimmed();
        out.append(db);
    }
    return out;
}

// Equal codes give false, so the update already installed is not due again.
bool sortsAfter(const QString& code, const QString& crntupdate) {
    return trimEnd(code).toUtf8() > trimEnd(crntupdate).toUtf8();
}

QList<DuePair> dueList(const QList<InstalledDatabase>& databases,
                       const QList<UpdateArchive>& archives) {
    QList<DuePair> out;
    for (const InstalledDatabase& db : databases) {
        // Without a current code, each archive of that database would sort after it and count as
        // due.
        if (db.code.isEmpty() || db.crntupdate.isEmpty()) continue;
        // Archive names are upper-cased with their extension, so the current code is put in the
        // same form. With vs_4417_2019_04_20190415 installed, its own archive compares equal and
        // is left out, while VS_4417_2019_05_20190520.ZIP is greater and is due.
        const QByteArray current =
            (platform::toUpper(db.crntupdate.trimmed()) + QStringLiteral(".ZIP")).toUtf8();
        for (const UpdateArchive& a : archives)
            if (trimEnd(a.code) == platform::toUpper(trimEnd(db.code)) && a.name.toUtf8() > current)
                out.append({db, a});
    }
    // A database's archives come out oldest first. Two databases with one code have their pairs
    // interleaved by archive, and the stable sort keeps those databases in their input order.
    std::stable_sort(out.begin(), out.end(), [](const DuePair& x, const DuePair& y) {
        if (x.database.code != y.database.code) return x.database.code < y.database.code;
        return x.archive.name < y.archive.name;
    });
    return out;
}

}  // namespace update
