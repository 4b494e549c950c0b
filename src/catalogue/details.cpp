#include "catalogue/details.h"

#include <QDir>

#include "ordering/listdocument.h"

namespace catalogue {

namespace {
QString fullPath(const QString& programFolder, const QString& file) {
    return QDir::toNativeSeparators(QDir(programFolder).filePath(file));
}
}  // namespace

DetailsPage loadxml(const QString& programFolder, const QString& file) {
    const QString path = fullPath(programFolder, file);
    if (auto doc = ordering::loadXml(QDir(programFolder).filePath(file)))
        if (auto html = ordering::renderXslt(
                doc->get(), QDir(programFolder).filePath(QStringLiteral("htm/OrdersOptions.xsl"))))
            return {ordering::bodyOf(*html), true};
    return {QStringLiteral("Не вдалось завантажити файл ") + path, false};
}

platform::Status scanxmlnodes(const QString& programFolder, const QString& file,
                              const ordering::HeaderEntries& entries) {
    auto saved = ordering::saveFormEntries(QDir(programFolder).filePath(file), entries);
    if (!saved) return saved.status();
    return platform::Status::ok();
}

}  // namespace catalogue
