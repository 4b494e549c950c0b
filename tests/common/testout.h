#pragma once
// Screenshots and other files a person asked the tests to leave behind: written only when
// VESSAR_TEST_OUT names a folder (one per run, so that parallel runs do not meet), and only
// under it.
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QString>

namespace testout {

// The folder, made on first use; empty when nothing was asked.
inline QString folder() {
    const QString dir = qEnvironmentVariable("VESSAR_TEST_OUT");
    if (dir.isEmpty()) return {};
    QDir().mkpath(dir);
    return QDir::cleanPath(dir);
}

// Where the file `name` (which may hold subfolders) goes, its folder made; empty when nothing
// was asked.
inline QString path(const QString& name) {
    const QString dir = folder();
    if (dir.isEmpty()) return {};
    const QString file = dir + QLatin1Char('/') + name;
    QDir().mkpath(QFileInfo(file).path());
    return file;
}

// Saves the picture as `name` when asked; false only when asked and it could not be written.
template <typename Picture>
inline bool save(const Picture& picture, const QString& name) {
    const QString file = path(name);
    return file.isEmpty() || picture.save(file);
}

}  // namespace testout
