#include "catalogue/regext.h"

#include <QDir>
#include <QFileInfo>

#include "catalogue/dbfutil.h"
#include "platform/desktop.h"
#include "platform/filerunner.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace catalogue {

using platform::Result;
using platform::Status;

namespace {

const QString kNotFound = QStringLiteral("В реестрі відсутня інформація про розширення");

bool programExists(const QString& program) {
    if (program.trimmed().isEmpty()) return false;
    const QString local = platform::ShortPath(program.trimmed());
    return !local.isEmpty() && QFileInfo(local).isFile();
}

}  // namespace

QString regExtTablePath(const QString& programFolder) {
    return existingOr(QDir(programFolder).filePath(QStringLiteral("data/RegExt.dbf")));
}

Result<QList<RegExtRow>> readRegExt(const QString& tablePath) {
    if (!platform::storedPathExists(tablePath)) return QList<RegExtRow>();
    auto t = openShared(tablePath);
    if (!t) return t.status();
    QList<RegExtRow> rows;
    xbase::Reader r(**t);
    while (r.next())
        rows << RegExtRow{platform::toUpper(textOf(r, QStringLiteral("ext"))),
                          textOf(r, QStringLiteral("progname"))};
    if (r.problem().kind != xbase::ErrorKind::None) return r.problem().status();
    return rows;
}

Status writeRegExt(const QString& tablePath, const QList<RegExtRow>& rows) {
    QStringList seen;
    for (const RegExtRow& row : rows) {
        const QString ext = platform::toUpper(row.ext.trimmed()).left(5);
        if (seen.contains(ext))
            return Status::fail(QStringLiteral("Розширення %1 вже є у списку").arg(ext));
        seen << ext;
    }
    xbase::TableSpec spec;
    spec.fields = {{QStringLiteral("EXT"), xbase::FieldType::Character, 5},
                   {QStringLiteral("PROGNAME"), xbase::FieldType::Character, 254},
                   {QStringLiteral("USEIT"), xbase::FieldType::Logical}};
    return writeTableAnew(tablePath, spec, [&](xbase::Table& t) {
        for (const RegExtRow& row : rows) {
            auto rec =
                t.append({{QStringLiteral("ext"),
                           xbase::Value::text(platform::toUpper(row.ext.trimmed()).left(5))},
                          {QStringLiteral("progname"), xbase::Value::text(row.progname.trimmed())},
                          {QStringLiteral("useit"), xbase::Value::logical(false)}});
            if (!rec) return rec.status();
        }
        return Status::ok();
    });
}

QString extensionOf(const QString& fileName) {
    return platform::toUpper(QFileInfo(fileName.trimmed()).suffix());
}

std::optional<QString> viewerFor(const QList<RegExtRow>& rows, const QString& extension) {
    const QString e = platform::toUpper(extension.trimmed());
    for (const RegExtRow& row : rows)
        if (platform::toUpper(row.ext.trimmed()) == e) return row.progname.trimmed();
    return std::nullopt;
}

ViewerChoice chooseViewer(const QList<RegExtRow>& rows, const QList<RegExtRow>& atOpen,
                          const QString& fileName) {
    const QString e = extensionOf(fileName);
    ViewerChoice choice;
    if (auto program = viewerFor(rows, e)) {
        if (programExists(*program)) {
            choice.program = platform::ShortPath(*program);
            return choice;
        }
        choice.notice =
            QStringLiteral("В налаштуваннях невірно вказаний переглядач для зовнішніх файлів ") +
            e + QStringLiteral("!");
    }
    if (auto program = viewerFor(atOpen, e); program && programExists(*program))
        choice.program = platform::ShortPath(*program);
    return choice;
}

std::optional<Association> Associations::lookup(const QString& extension) {
    const QString ext = extension.trimmed();
    if (ext.isEmpty() || ext.size() > 3) return std::nullopt;
    const QStringList types =
        launcher_.mimeTypesOf(QStringLiteral("file.") + platform::toLower(ext));
    // A name the MIME database does not know comes back as the generic binary type, which is
    // no association of the extension.
    if (types.isEmpty() || types.first() == QLatin1String("application/octet-stream"))
        return std::nullopt;
    const auto app = launcher_.defaultApplication(types.first());
    if (!app || app->isEmpty()) return std::nullopt;
    // The default application is a desktop entry id; its Exec line names the program.
    QString program;
    for (const platform::DesktopEntry& entry : launcher_.applicationsFor({types.first()})) {
        if (entry.id != *app) continue;
        const QStringList argv = platform::desktopExecArguments(entry, QString());
        if (!argv.isEmpty()) program = argv.first();
        break;
    }
    if (program.isEmpty()) return std::nullopt;
    if (!QFileInfo(program).isAbsolute()) program = launcher_.findExecutable(program);
    if (program.isEmpty()) return std::nullopt;
    return Association{types.first(), program};
}

QString Associations::registryx(const QString& extension, int pfind) {
    const auto a = lookup(extension);
    if (!a) return kNotFound;
    switch (pfind) {
        case 1:
            return a->program;
        case 2:
            return QFileInfo(a->program).isFile() ? QStringLiteral("Так") : QStringLiteral("Ні");
        case 3:
            return a->typeName.right(1);
        default:
            return a->program + a->typeName;
    }
}

std::optional<QString> Associations::getAssociatedApp(const QString& extension) {
    const auto a = lookup(extension);
    if (!a) return std::nullopt;
    return a->program.trimmed();
}

Associations::Kat Associations::wregistrKR(const QString& extension) {
    Kat kat;
    const auto a = lookup(extension);
    if (!a) return kat;
    const QString path = a->program.trimmed();
    if (extension == QLatin1String("PDF")) kat.ww_kat = path;
    if (extension == QLatin1String("HTM")) kat.iw_kat = path;
    if (extension == QLatin1String("DOC")) kat.wms_kat = path;
    if (extension == QLatin1String("CHM")) kat.ww_chm = path;
    return kat;
}

QString Associations::browserProgram() {
    const QString p = wregistrKR(QStringLiteral("HTM")).iw_kat.trimmed();
    return QFileInfo(p).isFile() ? p : QString();
}

}  // namespace catalogue
