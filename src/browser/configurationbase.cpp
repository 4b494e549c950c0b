#include "browser/configurationbase.h"

#include <QFile>
#include <QFileInfo>

#include "catalogue/userssettings.h"
#include "model/propertytext.h"
#include "platform/paths.h"
#include "platform/runcontext.h"
#include "platform/text.h"
#include "xbase/database.h"
#include "xbase/datacontext.h"
#include "xbase/workarea.h"

namespace browsing {

platform::Result<std::optional<model::DisplaySchema>> catalogueSchemas(const QString& file,
                                                                       const QString& user) {
    using R = platform::Result<std::optional<model::DisplaySchema>>;
    auto settings = catalogue::UsersSettings::load(file);
    if (!settings) return R::fail(settings.message());
    auto schema = settings->schemaFor(user);
    if (!schema) return std::optional<model::DisplaySchema>();
    model::DisplaySchema out;
    out.name = schema->name();
    out.xml = schema->toXml();
    out.native = *schema;
    return std::optional<model::DisplaySchema>(std::move(out));
}

platform::Result<std::unique_ptr<ConfigurationBase>> ConfigurationBase::open(
    const QString& catalogueId, const QString& mainTable,
    const model::Configuration::Environment& env) {
    using R = platform::Result<std::unique_ptr<ConfigurationBase>>;
    auto config = model::Configuration::create(catalogueId, mainTable, env);
    // With messages the configuration told the user itself: the failure carries no text, so
    // that it is not told twice.
    if (!config) return R::fail(env.run && env.run->messages ? QString() : config.message());
    std::unique_ptr<ConfigurationBase> base(new ConfigurationBase(std::move(*config)));
    model::Configuration& c = *base->config_;
    // The tree and the group lists read these under their own names.
    for (const char* name : {"knd", "docs_ca"}) {
        const QString table = QString::fromLatin1(name);
        if (!c.edb().hasTable(table)) continue;
        auto opened = c.openShared(table);
        if (!opened)
            return R::fail(QStringLiteral("Неможливо відкрити базу!\n") + opened.message());
    }
    auto grid = c.SetGridSetting(QStringLiteral("GroupCursor"));
    if (!grid) return R::fail(QStringLiteral("Неможливо відкрити базу!\n") + grid.message());
    base->grid_ = std::move(*grid);
    auto favor = c.SetFavorSetting();
    if (!favor) return R::fail(QStringLiteral("Неможливо відкрити базу!\n") + favor.message());
    base->favor_ = std::move(*favor);
    c.context().select(QStringLiteral("main"));
    return base;
}

DocumentBaseFactory ConfigurationBase::factory(model::Configuration::Environment env) {
    return [env](const QString& id,
                 const QString& mainTable) -> platform::Result<std::unique_ptr<DocumentBase>> {
        auto base = open(id, mainTable, env);
        if (!base) return base.status();
        return std::unique_ptr<DocumentBase>(std::move(*base));
    };
}

QString ConfigurationBase::dbpath() const { return config_->edb().path(); }

const model::GridColumn* ConfigurationBase::column(const QString& field) const {
    const QString wanted = field.trimmed();
    for (const model::GridColumn& c : grid_.columns)
        if (c.field.trimmed().compare(wanted, Qt::CaseInsensitive) == 0) return &c;
    return nullptr;
}

QStringList ConfigurationBase::gridFieldList() const {
    QStringList fields;
    for (const model::GridColumn& c : grid_.columns) fields << c.field.trimmed();
    return fields;
}

QString ConfigurationBase::gridHeader(const QString& field) const {
    if (const model::GridColumn* c = column(field)) return c->header;
    if (const model::fld* f = config_->member(QStringLiteral("docs_") + field.trimmed()))
        return f->grshowhead ? f->fldname : QString();
    return field;
}

QString ConfigurationBase::fieldName(const QString& field) const {
    if (const model::GridColumn* c = column(field)) return c->tooltip;
    if (const model::fld* f = config_->member(QStringLiteral("docs_") + field.trimmed()))
        return f->fldname;
    return field;
}

int ConfigurationBase::gridColWidth(const QString& field) const {
    const model::GridColumn* c = column(field);
    return c ? c->width : DocumentBase::gridColWidth(field);
}

bool ConfigurationBase::isCrypted(const QString& field) const {
    if (const model::GridColumn* c = column(field)) return c->deciphered;
    const model::fld* f = config_->member(QStringLiteral("docs_") + field.trimmed());
    return f && f->isEnciphered();
}

int ConfigurationBase::sortType(const QString& field) const {
    if (const model::fld* f = config_->member(QStringLiteral("docs_") + field.trimmed()))
        return f->SortType();
    return DocumentBase::sortType(field);
}

void ConfigurationBase::flipSortType(const QString& field) {
    if (model::fld* f = config_->member(QStringLiteral("docs_") + field.trimmed()))
        f->flipSort();
    else
        DocumentBase::flipSortType(field);
}

xbase::Value ConfigurationBase::gridCell(int column, const xbase::Value& stored) const {
    if (column < 0) return stored;
    return grid_.cell(*config_, stored, size_t(column));
}

std::optional<QByteArray> ConfigurationBase::gridPicture(int column,
                                                         const xbase::Value& stored) const {
    return pictureOf(grid_, column, stored);
}

QStringList ConfigurationBase::favorFieldList() const {
    QStringList names;
    for (const model::GridColumn& c : favor_.columns) names << c.field;
    return names;
}

QString ConfigurationBase::favorHeader(int column) const {
    if (column < 0 || size_t(column) >= favor_.columns.size()) return QString();
    return favor_.columns[size_t(column)].header;
}

std::optional<QByteArray> ConfigurationBase::favorPicture(int column,
                                                          const xbase::Value& stored) const {
    return pictureOf(favor_, column, stored);
}

std::optional<QByteArray> ConfigurationBase::pictureOf(const model::GridColumns& grid, int column,
                                                       const xbase::Value& stored) const {
    if (column < 0 || size_t(column) >= grid.columns.size()) return std::nullopt;
    const model::GridColumn& c = grid.columns[size_t(column)];
    if (c.pictures.isEmpty()) return std::nullopt;
    const model::FlagPicture* p = c.pictureFor(stored);
    if (!p || p->picture.isNull()) return QByteArray();
    if (p->picture.isBinary()) return p->picture.asBinary();
    // A stored file name: found beside the program, then in the database folder.
    const QString name = p->picture.asText().trimmed();
    if (name.isEmpty()) return QByteArray();
    if (auto cached = pictureFiles_.constFind(name); cached != pictureFiles_.constEnd())
        return *cached;
    QByteArray bytes;
    const QString dbFolder = QFileInfo(dbpath()).absolutePath();
    for (const QString& base : {config_->run().dirstart, dbFolder}) {
        if (base.isEmpty()) continue;
        auto found = platform::resolveExisting(name, base);
        if (!found) continue;
        QFile f(*found);
        if (f.open(QIODevice::ReadOnly)) {
            bytes = f.readAll();
            break;
        }
    }
    pictureFiles_.insert(name, bytes);
    return bytes;
}

void ConfigurationBase::setCardSettings(std::optional<QString> libcount,
                                        std::optional<QString> libcomm, const QString& comments) {
    model::CardOptions& o = config_->cardOptions();
    o.libcount = std::move(libcount);
    o.libcomm = std::move(libcomm);
    o.comments = comments;
    o.computerName = platform::computerName();
}

bool ConfigurationBase::anyCrypted() const {
    for (const auto& f : config_->members())
        if (model::isEnciphered(f->fldprop())) return true;
    return false;
}

bool ConfigurationBase::typeCrypt() const {
    return config_->maintbl && model::usesScrambler(config_->maintbl->fldprop());
}

platform::Result<QString> ConfigurationBase::CreateHTMLTable(const QString& fldKey,
                                                             const QString& keyColumn,
                                                             const QString& id, int style,
                                                             int fieldList, bool withExtras) {
    config_->cardOptions().c_enabled = withExtras;
    if (platform::equalsNoCase(fldKey.trimmed(), QStringLiteral("docs"))) {
        // The card describes the current row of `main`: it stands on the document, and stays
        // there for the steps that read the row after the card.
        auto* main =
            dynamic_cast<xbase::WorkArea*>(config_->context().find(QStringLiteral("main")));
        if (!main)
            return platform::Result<QString>::fail(QStringLiteral("Таблиця документів закрита."));
        auto found = main->seek(xbase::Value::text(id.trimmed()));
        if (!found) return platform::Result<QString>::fail(found.message());
        if (!*found || main->eof()) return QString();
    }
    return config_->CreateHTMLTable(fldKey, keyColumn, id, style, fieldList);
}

}  // namespace browsing
