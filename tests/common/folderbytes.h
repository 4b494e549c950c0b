#pragma once
// The bytes of every file under a folder, and the names that differ between two such reads:
// what a cancelled or refused operation must leave exactly as it was.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringList>
#include <map>

namespace testgui {

inline std::map<QString, QByteArray> folderBytes(const QString& folder) {
    std::map<QString, QByteArray> out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        QFile file(f);
        if (file.open(QIODevice::ReadOnly)) out[QDir(folder).relativeFilePath(f)] = file.readAll();
    }
    return out;
}

// The names whose bytes differ between two such maps (or that only one has).
inline QStringList differing(const std::map<QString, QByteArray>& a,
                             const std::map<QString, QByteArray>& b) {
    QStringList out;
    for (const auto& [name, bytes] : a)
        if (auto it = b.find(name); it == b.end() || it->second != bytes) out << name;
    for (const auto& [name, bytes] : b)
        if (!a.count(name)) out << name;
    return out;
}

}  // namespace testgui
