#pragma once
// What the browser needs of the open database: its data context (with the documents table
// as `main`), its names, the grid list and the descriptors' rules, and the card. The open
// database's Configuration fills this in; until then SimpleDocumentBase opens a database
// folder itself and renders a plain card.

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "platform/result.h"
#include "xbase/datacontext.h"
#include "xbase/value.h"

namespace xbase {
class Database;
}

namespace browsing {

class DocumentBase {
  public:
    virtual ~DocumentBase() = default;
    // The data context the database lives in: the container, `main` (the documents table in
    // its order Id), `knd`, `docs_ca` and what the descriptors open.
    virtual xbase::DataContext& context() = 0;
    // The container, for the tables the browser opens by name.
    virtual const xbase::Database& database() const = 0;
    // The same container for the few changes the opening makes to its table list.
    virtual xbase::Database& editableDatabase() = 0;
    // The database's name in the catalogue.
    virtual QString Caption() const = 0;
    // Path of the container (a file in the database folder).
    virtual QString dbpath() const = 0;
    // The database's code as the favourites files name it.
    virtual QString bdId() const = 0;
    // The grid list (field names of the documents table), in order.
    virtual QStringList gridFieldList() const = 0;
    // Header caption (empty: no caption), tooltip and width of a grid field.
    virtual QString gridHeader(const QString& field) const { return field; }
    virtual QString fieldName(const QString& field) const { return field; }
    virtual int gridColWidth(const QString& field) const {
        Q_UNUSED(field);
        return 120;
    }
    // The sort state of a grid field's set-up header: -1 sorts ascending next, 1 descending.
    // It belongs to the field, so both upper grids share it.
    virtual int sortType(const QString& field) const {
        return sortTypes_.value(field.trimmed().toLower(), -1);
    }
    virtual void flipSortType(const QString& field) {
        const QString key = field.trimmed().toLower();
        sortTypes_[key] = -sortTypes_.value(key, -1);
    }
    // Field cipher: whether a field of the documents table is enciphered, and the clear text.
    virtual bool isCrypted(const QString& field) const {
        Q_UNUSED(field);
        return false;
    }
    virtual QString decrypt(const QString& text) const { return text; }
    // The current display schema as XML text; nothing when the database has none.
    virtual std::optional<QString> schemaXml() const { return std::nullopt; }
    // What a cell of grid column `column` (an index into gridFieldList()) shows for the
    // stored value: deciphered where the column says so.
    virtual xbase::Value gridCell(int column, const xbase::Value& stored) const {
        Q_UNUSED(column);
        return stored;
    }
    // A flag column's picture for a stored value, as image bytes: nullopt when the column is
    // not a flag column with pictures, empty bytes when the value has none (NULL among them).
    virtual std::optional<QByteArray> gridPicture(int column, const xbase::Value& stored) const {
        Q_UNUSED(column);
        Q_UNUSED(stored);
        return std::nullopt;
    }
    // The favourites grid's columns after the designation (FavorFieldList), the header of
    // one (an index into that list) and its picture, as gridPicture answers for the grid.
    virtual QStringList favorFieldList() const { return {}; }
    virtual QString favorHeader(int column) const {
        Q_UNUSED(column);
        return QString();
    }
    virtual std::optional<QByteArray> favorPicture(int column, const xbase::Value& stored) const {
        Q_UNUSED(column);
        Q_UNUSED(stored);
        return std::nullopt;
    }
    // The card's library and comment settings as the browser loaded them: libcount and
    // libcomm are nothing when the settings table has no such key.
    virtual void setCardSettings(std::optional<QString> libcount, std::optional<QString> libcomm,
                                 const QString& comments) {
        Q_UNUSED(libcount);
        Q_UNUSED(libcomm);
        Q_UNUSED(comments);
    }
    // Whether some field definition enciphers (Cryption=1), and whether the main row asks for
    // the individual cipher (TypeCrypt=1).
    virtual bool anyCrypted() const { return false; }
    virtual bool typeCrypt() const { return false; }
    // The card of a document (style 2) from the short (1) or full (2) field list; withExtras
    // adds the library and comment rows. A failure carries the error's text.
    virtual platform::Result<QString> CreateHTMLTable(const QString& fldKey,
                                                      const QString& keyColumn, const QString& id,
                                                      int style, int fieldList,
                                                      bool withExtras) = 0;

  private:
    QHash<QString, int> sortTypes_;
};

// Makes the open database for a catalogue id and a main table name; a failure carries the
// text to tell the user, or none when it was told already.
using DocumentBaseFactory = std::function<platform::Result<std::unique_ptr<DocumentBase>>(
    const QString& catalogueId, const QString& mainTable)>;

// A database folder opened without field definitions: the container edb, its documents
// table as `main`, and a card that lists the documents table's non-empty fields.
class SimpleDocumentBase : public DocumentBase {
  public:
    ~SimpleDocumentBase() override;
    // The catalogue row of that id in programFolder/bases.dbf names the container.
    static platform::Result<std::unique_ptr<SimpleDocumentBase>> openCatalogue(
        const QString& programFolder, const QString& catalogueId, const QString& mainTable);
    // The container at that path, under a caption.
    static platform::Result<std::unique_ptr<SimpleDocumentBase>> openContainer(
        const QString& dbcPath, const QString& mainTable, const QString& caption);

    xbase::DataContext& context() override { return *context_; }
    const xbase::Database& database() const override { return *database_; }
    xbase::Database& editableDatabase() override { return *database_; }
    QString Caption() const override { return caption_; }
    QString dbpath() const override;
    QString bdId() const override { return bdId_; }
    QStringList gridFieldList() const override { return grid_; }
    void setGridFieldList(const QStringList& fields) { grid_ = fields; }
    platform::Result<QString> CreateHTMLTable(const QString& fldKey, const QString& keyColumn,
                                              const QString& id, int style, int fieldList,
                                              bool withExtras) override;

  private:
    SimpleDocumentBase() = default;
    std::unique_ptr<xbase::DataContext> context_;
    std::unique_ptr<xbase::Database> database_;
    QString caption_;
    QString bdId_;
    QStringList grid_;
};

// Opens a table of the container into the context under an alias, as a work area.
platform::Status openContainerTable(xbase::DataContext& context, const xbase::Database& db,
                                    const QString& name, const QString& alias,
                                    const QString& order = QString());

}  // namespace browsing
