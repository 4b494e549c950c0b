#include "platform/desktop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QStandardPaths>
#include <algorithm>
#include <functional>
#include <utility>

#include "platform/text.h"

namespace platform {
namespace {

// Undoes the string escapes of a desktop entry value: \s \n \t \r \\ (and \; in lists).
QString unescapeValue(const QString& v) {
    QString out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        const QChar c = v[i];
        if (c != u'\\' || i + 1 >= v.size()) {
            out += c;
            continue;
        }
        const QChar n = v[++i];
        switch (n.unicode()) {
            case 's':
                out += u' ';
                break;
            case 'n':
                out += u'\n';
                break;
            case 't':
                out += u'\t';
                break;
            case 'r':
                out += u'\r';
                break;
            case '\\':
                out += u'\\';
                break;
            default:  // keeps "\;" and unknown escapes for the caller
                out += u'\\';
                out += n;
        }
    }
    return out;
}

QStringList splitList(const QString& v) {
    QStringList out;
    QString cur;
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v[i] == u'\\' && i + 1 < v.size() && v[i + 1] == u';') {
            cur += u';';
            ++i;
        } else if (v[i] == u';') {
            if (!cur.trimmed().isEmpty()) out << cur.trimmed();
            cur.clear();
        } else {
            cur += v[i];
        }
    }
    if (!cur.trimmed().isEmpty()) out << cur.trimmed();
    return out;
}

// Splits an Exec line into arguments: blanks separate, double quotes group, and inside quotes
// a backslash escapes " ` $ and \. Nothing when a quote is left open.
std::optional<QStringList> splitExec(const QString& exec) {
    QStringList args;
    QString cur;
    bool inArg = false, quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == u'\\' && i + 1 < exec.size() && QStringView(u"\"`$\\").contains(exec[i + 1])) {
                cur += exec[++i];
            } else if (c == u'"') {
                quoted = false;
            } else {
                cur += c;
            }
        } else if (c == u'"') {
            quoted = inArg = true;
        } else if (c == u' ' || c == u'\t') {
            if (inArg) args << cur;
            cur.clear();
            inArg = false;
        } else {
            cur += c;
            inArg = true;
        }
    }
    if (quoted) return std::nullopt;
    if (inArg) args << cur;
    return args;
}

}  // namespace

std::optional<DesktopEntry> readDesktopEntry(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QString lang = QLocale::system().name();  // e.g. uk_UA
    const QString shortLang = lang.section(u'_', 0, 0);
    DesktopEntry e;
    e.path = path;
    e.id = QFileInfo(path).fileName();
    const QString keyFull = QStringLiteral("Name[%1]").arg(lang);
    const QString keyShort = QStringLiteral("Name[%1]").arg(shortLang);
    bool inGroup = false, seenGroup = false;
    QString name, nameShort, nameFull, nameUk;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[')) {
            inGroup = line == u"[Desktop Entry]";
            seenGroup = seenGroup || inGroup;
            continue;
        }
        if (!inGroup) continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        const QString value = unescapeValue(line.mid(eq + 1).trimmed());
        if (key == u"Type")
            e.application = value == u"Application";
        else if (key == u"Name")
            name = value;
        else if (key == keyFull)
            nameFull = value;
        else if (key == keyShort)
            nameShort = value;
        else if (key == u"Name[uk]")
            nameUk = value;
        else if (key == u"Exec")
            e.exec = value;
        else if (key == u"TryExec")
            e.tryExec = value;
        else if (key == u"Icon")
            e.icon = value;
        else if (key == u"Path")
            e.workingFolder = value;
        else if (key == u"MimeType")
            e.mimeTypes = splitList(value);
        else if (key == u"Hidden")
            e.hidden = value == u"true";
        else if (key == u"NoDisplay")
            e.noDisplay = value == u"true";
    }
    if (!seenGroup) return std::nullopt;
    // The program speaks Ukrainian, so a Ukrainian name wins over the locale's.
    for (const QString* n : {&nameUk, &nameFull, &nameShort, &name}) {
        if (!n->isEmpty()) {
            e.name = *n;
            break;
        }
    }
    if (e.name.isEmpty()) e.name = e.id;
    return e;
}

QStringList desktopExecArguments(const DesktopEntry& entry, const QString& file) {
    const auto split = splitExec(entry.exec);
    if (!split || split->isEmpty()) return {};
    QStringList out;
    bool fileUsed = false;
    for (const QString& arg : *split) {
        // A field code standing alone may expand to nothing or to two arguments.
        if (arg == u"%i") {
            if (!entry.icon.isEmpty()) out << QStringLiteral("--icon") << entry.icon;
            continue;
        }
        if (arg == u"%F" || arg == u"%U" || arg == u"%f" || arg == u"%u") {
            if (!fileUsed) out << file;
            fileUsed = true;
            continue;
        }
        QString r;
        bool dropped = false;
        for (qsizetype i = 0; i < arg.size(); ++i) {
            if (arg[i] != u'%' || i + 1 >= arg.size()) {
                r += arg[i];
                continue;
            }
            const QChar code = arg[++i];
            switch (code.unicode()) {
                case '%':
                    r += u'%';
                    break;
                case 'f':
                case 'F':
                case 'u':
                case 'U':
                    r += file;
                    fileUsed = true;
                    break;
                case 'c':
                    r += entry.name;
                    break;
                case 'k':
                    r += entry.path;
                    break;
                default:
                    dropped = true;  // %d %D %n %N %v %m and unknown codes
            }
        }
        if (!(dropped && r.isEmpty())) out << r;
    }
    if (out.isEmpty()) return {};
    if (!fileUsed) out << file;
    return out;
}

QStringList applicationFolders() {
    QStringList out;
    for (const QString& d : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation))
        if (!out.contains(d)) out << d;
    for (const QString& d : {QDir::homePath() + QStringLiteral("/.local/share/applications"),
                             QStringLiteral("/usr/share/applications")})
        if (!out.contains(d)) out << d;
    return out;
}

QList<DesktopEntry> applicationsForMimeTypes(const QStringList& mimeTypes,
                                             const QStringList& folders) {
    QSet<QString> seen;
    QList<QList<DesktopEntry>> groups(mimeTypes.size());
    for (const QString& folder : folders) {
        QDir dir(folder);
        // Sub-folders give ids with '-' in place of '/', as the desktop entry format says.
        QList<std::pair<QString, QString>> files;  // id, path
        std::function<void(const QString&, const QString&)> collect = [&](const QString& d,
                                                                          const QString& pre) {
            QDir sub(d);
            for (const QFileInfo& fi :
                 sub.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
                if (fi.isDir())
                    collect(fi.filePath(), pre + fi.fileName() + u'-');
                else if (fi.fileName().endsWith(u".desktop"))
                    files.append({pre + fi.fileName(), fi.filePath()});
            }
        };
        if (dir.exists()) collect(folder, QString());
        for (const auto& [id, path] : files) {
            if (seen.contains(id)) continue;
            seen.insert(id);
            auto e = readDesktopEntry(path);
            if (!e || e->hidden || !e->application || e->exec.isEmpty()) continue;
            if (!e->tryExec.isEmpty() && QStandardPaths::findExecutable(e->tryExec).isEmpty() &&
                !QFileInfo(e->tryExec).isExecutable())
                continue;
            e->id = id;
            for (qsizetype i = 0; i < mimeTypes.size(); ++i) {
                if (e->mimeTypes.contains(mimeTypes[i])) {
                    groups[i] << *e;
                    break;
                }
            }
        }
    }
    QList<DesktopEntry> out;
    for (auto& g : groups) {
        std::sort(g.begin(), g.end(), [](const DesktopEntry& a, const DesktopEntry& b) {
            return compareNoCase(a.name, b.name) < 0;
        });
        out << g;
    }
    return out;
}

}  // namespace platform
