#include "catalogue/dbfutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/durablefile.h"
#include "platform/paths.h"

using platform::Status;

namespace catalogue {

platform::Result<std::shared_ptr<xbase::Table>> openShared(const QString& path) {
    auto t = xbase::Table::open(path, xbase::OpenMode::Shared);
    if (!t) return platform::Result<std::shared_ptr<xbase::Table>>::fail(t.message());
    return std::shared_ptr<xbase::Table>(std::move(*t));
}

QString textOf(const xbase::Reader& r, const QString& field) {
    auto v = r.value(field);
    return v ? v->asText().trimmed() : QString();
}

QString textOf(const xbase::Table& t, uint32_t recno, const QString& field) {
    auto v = t.value(recno, field);
    return v ? v->asText().trimmed() : QString();
}

bool logicalOf(const xbase::Reader& r, const QString& field) {
    auto v = r.value(field);
    return v && v->asLogical();
}

double numberOf(const xbase::Reader& r, const QString& field) {
    auto v = r.value(field);
    return v ? v->asNumber() : 0.0;
}

double numberOf(const xbase::Table& t, uint32_t recno, const QString& field) {
    auto v = t.value(recno, field);
    return v ? v->asNumber() : 0.0;
}

QString existingOr(const QString& path) {
    auto r = platform::resolveExisting(path);
    return r ? *r : platform::resolvePath(path);
}

Status writeTableAnew(const QString& path, const xbase::TableSpec& spec,
                      const std::function<Status(xbase::Table&)>& fill) {
    const QString target = existingOr(path);
    const QFileInfo info(target);
    const QString stem = info.dir().filePath(QStringLiteral("~new_") + info.completeBaseName());
    const QString tempTable = stem + QStringLiteral(".dbf");
    QString tempMemo;
    if (!QDir().mkpath(info.path()))
        return Status::fail(QStringLiteral("Не вдалося створити папку %1").arg(info.path()));
    {
        auto t = xbase::Table::create(tempTable, spec);
        if (!t) return t.status();
        tempMemo = (*t)->memoPath();
        Status filled = fill(**t);
        if (!filled) {
            t->reset();
            QFile::remove(tempTable);
            if (!tempMemo.isEmpty()) QFile::remove(tempMemo);
            return filled;
        }
    }
    const QString memoTarget =
        tempMemo.isEmpty()
            ? QString()
            : existingOr(info.dir().filePath(info.completeBaseName() + QLatin1Char('.') +
                                             QFileInfo(tempMemo).suffix()));
    if (!memoTarget.isEmpty() && !platform::replaceFile(tempMemo, memoTarget))
        return Status::fail(QStringLiteral("Не вдалося записати %1").arg(memoTarget));
    if (!platform::replaceFile(tempTable, target))
        return Status::fail(QStringLiteral("Не вдалося записати %1").arg(target));
    return Status::ok();
}

}  // namespace catalogue
