#pragma once
// Every file under a folder with its bytes, by path relative to the folder: what a test
// compares before and after an operation that must leave the folder as it was.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <map>

namespace testfiles {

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

}  // namespace testfiles
