#include "browser/documentbase.h"

#include <QFileInfo>

#include "model/htmlescape.h"
#include "model/links.h"
#include "platform/errorlog.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "xbase/database.h"
#include "xbase/workarea.h"

namespace browsing {

SimpleDocumentBase::~SimpleDocumentBase() {
    if (context_) context_->closeAll();
}

platform::Status openContainerTable(xbase::DataContext& context, const xbase::Database& db,
                                    const QString& name, const QString& alias,
                                    const QString& order) {
    auto table = db.openTable(name, xbase::OpenMode::Shared);
    if (!table) return platform::Status::fail(table.message());
    auto area = std::make_unique<xbase::WorkArea>(std::move(*table));
    if (!order.isEmpty())
        platform::ignoreResult(area->setOrder(order),
                               "a table without the tag stays in physical order");
    auto added = context.add(alias, std::move(area));
    if (!added) return added.status();
    return platform::Status::ok();
}

platform::Result<std::unique_ptr<SimpleDocumentBase>> SimpleDocumentBase::openCatalogue(
    const QString& programFolder, const QString& catalogueId, const QString& mainTable) {
    using R = platform::Result<std::unique_ptr<SimpleDocumentBase>>;
    const QString failText = QStringLiteral("Неможливо відкрити базу!\n") + catalogueId.trimmed();
    const auto bases = platform::resolveExisting(QStringLiteral("bases.dbf"), programFolder);
    if (!bases) return R::fail(failText);
    auto t = xbase::Table::open(*bases, xbase::OpenMode::Shared);
    if (!t) return R::fail(failText);
    xbase::Reader rd(**t);
    while (rd.next()) {
        auto rowId = rd.value(QStringLiteral("id"));
        if (!rowId || !platform::equalsNoCase(rowId->asText().trimmed(), catalogueId.trimmed()))
            continue;
        auto path = rd.value(QStringLiteral("dbpath"));
        QString caption;
        for (const char* f : {"caption", "name", "nameua"}) {
            if ((*t)->fieldIndex(QString::fromLatin1(f)) < 0) continue;
            auto c = rd.value(QString::fromLatin1(f));
            if (c) caption = c->asText().trimmed();
            break;
        }
        if (!path) return R::fail(failText);
        const QString dbc = platform::resolvePath(path->asText().trimmed(), programFolder);
        return openContainer(dbc, mainTable, caption);
    }
    return R::fail(failText);
}

platform::Result<std::unique_ptr<SimpleDocumentBase>> SimpleDocumentBase::openContainer(
    const QString& dbcPath, const QString& mainTable, const QString& caption) {
    using R = platform::Result<std::unique_ptr<SimpleDocumentBase>>;
    auto db = xbase::Database::open(dbcPath, xbase::OpenMode::Shared);
    if (!db) return R::fail(QStringLiteral("Неможливо відкрити базу!\n") + db.message());
    std::unique_ptr<SimpleDocumentBase> base(new SimpleDocumentBase);
    base->database_ = std::move(*db);
    base->caption_ = caption;
    base->context_ = std::make_unique<xbase::DataContext>();
    base->context_->setCurrentDatabase(base->database_->path());
    const platform::Status main = openContainerTable(*base->context_, *base->database_, mainTable,
                                                     QStringLiteral("main"), QStringLiteral("Id"));
    if (!main) return R::fail(QStringLiteral("Неможливо відкрити базу!\n") + main.message());
    for (const char* t : {"knd", "docs_ca"})
        if (base->database_->hasTable(QString::fromLatin1(t)))
            platform::ignoreResult(
                openContainerTable(*base->context_, *base->database_, QString::fromLatin1(t),
                                   QString::fromLatin1(t)),
                "a table that does not open is left out of the context");
    const QString folder = QFileInfo(base->database_->path()).absolutePath();
    if (auto settings = platform::resolveExisting(QStringLiteral("db2settings.dbf"), folder))
        platform::ignoreResult(base->context_->openTable(*settings, QStringLiteral("dbsettings")),
                               "a table that does not open is left out of the context");
    base->bdId_ = QFileInfo(folder).fileName();
    xbase::RecordSet* docs = base->context_->find(QStringLiteral("main"));
    for (const char* f : {"caption", "nameua"})
        if (docs->fieldIndex(QString::fromLatin1(f)) >= 0) base->grid_ << QString::fromLatin1(f);
    return base;
}

QString SimpleDocumentBase::dbpath() const { return database_->path(); }

platform::Result<QString> SimpleDocumentBase::CreateHTMLTable(const QString& fldKey,
                                                              const QString& keyColumn,
                                                              const QString& id, int style,
                                                              int fieldList, bool withExtras) {
    Q_UNUSED(fldKey);
    Q_UNUSED(keyColumn);
    Q_UNUSED(style);
    Q_UNUSED(withExtras);
    xbase::RecordSet* docs = context_->find(QStringLiteral("main"));
    if (!docs)
        return platform::Result<QString>::fail(QStringLiteral("Таблиця документів закрита."));
    const int idCol = docs->fieldIndex(QStringLiteral("id"));
    bool found = false;
    for (bool ok = docs->goTop(); ok && !docs->eof(); ok = docs->skip(1))
        if (docs->value(idCol).asText().trimmed() == id.trimmed()) {
            found = true;
            break;
        }
    if (!found) return QString();
    QString html = QStringLiteral("<table class=\"card\">");
    const QStringList shortList{QStringLiteral("id"), QStringLiteral("caption"),
                                QStringLiteral("nameua")};
    for (int i = 0; i < docs->fieldCount(); ++i) {
        const xbase::Field& f = docs->field(i);
        const QString name = f.displayName();
        if (fieldList == 1 && !shortList.contains(name, Qt::CaseInsensitive)) continue;
        const xbase::Value v = docs->value(i);
        QString text = v.isNumber() ? QString::number(v.asNumber())
                       : v.isDate() ? v.asDate().toString(QStringLiteral("dd.MM.yyyy"))
                                    : v.asText().trimmed();
        if (text.isEmpty() || v.isNull() || v.isBlank()) continue;
        QString cell = model::htmlText(text);
        if (name.compare(QStringLiteral("caption"), Qt::CaseInsensitive) == 0)
            cell = model::anchor(model::valueLink(QStringLiteral("docs_id"), id.trimmed()), cell);
        html += QStringLiteral("<tr><td class=\"fname\">%1</td><td class=\"fvalue\">%2</td></tr>")
                    .arg(model::htmlText(name), cell);
    }
    html += QStringLiteral("</table>");
    return html;
}

}  // namespace browsing
