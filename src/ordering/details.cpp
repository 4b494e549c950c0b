#include "ordering/details.h"

#include <QDir>

#include "ordering/listdocument.h"

namespace ordering {

namespace {
QString fullPath(const QString& programFolder, const QString& file) {
    return QDir::toNativeSeparators(QDir(programFolder).filePath(file));
}
}  // namespace

catalogue::DetailsPage loadxml(const QString& programFolder, const QString& file) {
    const QString path = fullPath(programFolder, file);
    if (auto doc = loadXml(QDir(programFolder).filePath(file)))
        if (auto html = renderXslt(
                doc->get(), QDir(programFolder).filePath(QStringLiteral("htm/OrdersOptions.xsl"))))
            return {bodyOf(*html), true};
    return {QStringLiteral("Не вдалось завантажити файл ") + path, false};
}

platform::Status scanxmlnodes(const QString& programFolder, const QString& file,
                              const HeaderEntries& entries) {
    auto saved = saveFormEntries(QDir(programFolder).filePath(file), entries);
    if (!saved) return saved.status();
    return platform::Status::ok();
}

}  // namespace ordering
