#pragma once
// The open database of the browser: the database model (field definitions, display schema,
// its own data context) seen through what the browser asks of a database. The grid's columns
// are described once at opening; cards go through the descriptors.

#include <QHash>
#include <memory>
#include <optional>

#include "browser/documentbase.h"
#include "model/configuration.h"

namespace browsing {

// The display schema of a user as the catalogue's reader finds it in a schema file: a file
// that cannot be read fails, a file without a schema for the user gives nothing.
platform::Result<std::optional<model::DisplaySchema>> catalogueSchemas(const QString& file,
                                                                       const QString& user);

class ConfigurationBase : public DocumentBase {
  public:
    // Opens the catalogue entry; a refusal has been told through the run's messages.
    static platform::Result<std::unique_ptr<ConfigurationBase>> open(
        const QString& catalogueId, const QString& mainTable,
        const model::Configuration::Environment& env);
    // The factory of the browser over that environment (its run and cipher must outlive it).
    static DocumentBaseFactory factory(model::Configuration::Environment env);

    model::Configuration& configuration() { return *config_; }
    const model::GridColumns& gridColumns() const { return grid_; }

    xbase::DataContext& context() override { return config_->context(); }
    const xbase::Database& database() const override { return config_->edb(); }
    xbase::Database& editableDatabase() override { return config_->edb(); }
    QString Caption() const override { return config_->caption; }
    QString dbpath() const override;
    QString bdId() const override { return config_->bdid; }
    QStringList gridFieldList() const override;
    QString gridHeader(const QString& field) const override;
    QString fieldName(const QString& field) const override;
    int gridColWidth(const QString& field) const override;
    bool isCrypted(const QString& field) const override;
    int sortType(const QString& field) const override;
    void flipSortType(const QString& field) override;
    QString decrypt(const QString& text) const override { return config_->decrypt(text); }
    std::optional<QString> schemaXml() const override {
        if (!config_->Schema) return std::nullopt;
        return config_->Schema->xml;
    }
    xbase::Value gridCell(int column, const xbase::Value& stored) const override;
    std::optional<QByteArray> gridPicture(int column, const xbase::Value& stored) const override;
    QStringList favorFieldList() const override;
    QString favorHeader(int column) const override;
    std::optional<QByteArray> favorPicture(int column, const xbase::Value& stored) const override;
    void setCardSettings(std::optional<QString> libcount, std::optional<QString> libcomm,
                         const QString& comments) override;
    bool anyCrypted() const override;
    bool typeCrypt() const override;
    platform::Result<QString> CreateHTMLTable(const QString& fldKey, const QString& keyColumn,
                                              const QString& id, int style, int fieldList,
                                              bool withExtras) override;

  private:
    explicit ConfigurationBase(std::unique_ptr<model::Configuration> config)
        : config_(std::move(config)) {}
    const model::GridColumn* column(const QString& field) const;
    std::optional<QByteArray> pictureOf(const model::GridColumns& grid, int column,
                                        const xbase::Value& stored) const;

    std::unique_ptr<model::Configuration> config_;
    model::GridColumns grid_;
    model::GridColumns favor_;  // the favourites grid's FavorFieldList columns
    // Picture files read once, by the name the picture table stores.
    mutable QHash<QString, QByteArray> pictureFiles_;
};

}  // namespace browsing
