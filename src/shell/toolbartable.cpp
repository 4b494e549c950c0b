#include "shell/toolbartable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/durablefile.h"
#include "platform/paths.h"
#include "shell/showin.h"
#include "xbase/table.h"

namespace shell {

platform::Result<std::vector<ToolbarDef>> readToolbarTable(const QString& path) {
    using R = platform::Result<std::vector<ToolbarDef>>;
    auto t = xbase::Table::open(path, xbase::OpenMode::Shared);
    if (!t) return R::fail(t.message());
    std::vector<ToolbarRow> rows;
    xbase::Reader rd(**t);
    auto text = [&](const char* name) {
        auto v = rd.value(QString::fromLatin1(name));
        return v ? v->asText().trimmed() : QString();
    };
    while (rd.next()) {
        ToolbarRow r;
        r.id = text("id");
        r.parent = text("parent");
        r.picture = text("picture");
        r.method = text("method");
        r.tooltip = text("tooltip");
        r.showin = text("showin");
        auto type = rd.value(QStringLiteral("type"));
        r.type =
            type ? int(type->isText() ? type->asText().trimmed().toInt() : type->asNumber()) : 0;
        rows.push_back(r);
    }
    if (rd.problem().kind != xbase::ErrorKind::None) return R::fail(rd.problem().message);

    std::vector<ToolbarDef> bars;
    for (const ToolbarRow& r : rows) {
        if (r.parent != QLatin1String("0_")) continue;
        ToolbarDef bar{r.id, r.picture, r.method, r.tooltip, {}};
        for (const ToolbarRow& b : rows) {
            if (b.parent != r.id) continue;
            ToolbarItem item;
            item.id = b.id;
            item.separator = b.type != 0;
            if (!item.separator) {
                item.picture = b.picture;
                item.method = b.method;
                item.tooltip = b.tooltip;
                item.showIn = cleanShowIn(b.showin);
            }
            bar.items.push_back(item);
        }
        bars.push_back(bar);
    }
    return bars;
}

platform::Status writeToolbarTable(const QString& path, const std::vector<ToolbarRow>& rows) {
    using xbase::FieldType;
    using xbase::Value;
    xbase::TableSpec spec;
    spec.format = xbase::TableFormat::FoxPro2;
    spec.fields = {
        {QStringLiteral("id"), FieldType::Character, 20},
        {QStringLiteral("parent"), FieldType::Character, 20},
        {QStringLiteral("picture"), FieldType::Character, 120},
        {QStringLiteral("method"), FieldType::Character, 40},
        {QStringLiteral("tooltip"), FieldType::Character, 120},
        {QStringLiteral("type"), FieldType::Numeric, 2},
        {QStringLiteral("showin"), FieldType::Character, 60},
    };
    // Filled under a work name, then put in place: a failure leaves the old table.
    const QFileInfo target(platform::resolvePath(path));
    const QString work = target.dir().filePath(QStringLiteral("_") + target.completeBaseName() +
                                               QStringLiteral("_new.dbf"));
    auto t = xbase::Table::create(work, spec);
    if (!t) return t.status();
    for (const ToolbarRow& r : rows) {
        auto n = (*t)->append({{QStringLiteral("id"), Value::text(r.id)},
                               {QStringLiteral("parent"), Value::text(r.parent)},
                               {QStringLiteral("picture"), Value::text(r.picture)},
                               {QStringLiteral("method"), Value::text(r.method)},
                               {QStringLiteral("tooltip"), Value::text(r.tooltip)},
                               {QStringLiteral("type"), Value::number(r.type)},
                               {QStringLiteral("showin"), Value::text(r.showin)}});
        if (!n) {
            t->reset();
            QFile::remove(work);
            return n.status();
        }
    }
    t->reset();
    if (!platform::replaceFile(work, target.filePath()))
        return platform::Status::fail(QStringLiteral("Не вдалося записати ") + target.filePath());
    return platform::Status::ok();
}

}  // namespace shell
