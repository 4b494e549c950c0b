#pragma once
// The table model of a result grid over one of the browser's cursors: column 0 is the mark as
// a check box, the others the grid list's fields. Rows are handed to the view in chunks, so a
// large result shows at once and the rest comes as the user scrolls.

#include <QAbstractTableModel>
#include <QHash>
#include <QPixmap>
#include <QStringList>
#include <functional>
#include <optional>

#include "xbase/cursor.h"

namespace browsing {

class ResultModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    static constexpr int kChunk = 256;
    explicit ResultModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // Shows a cursor (nullptr: nothing); fields are the grid list, headers their captions.
    void setCursor(xbase::Cursor* cursor, const QStringList& fields, const QStringList& headers);
    const QStringList& fields() const { return fields_; }
    xbase::Cursor* cursor() const { return cursor_; }
    // Shown text of a value of an enciphered field.
    void setShown(std::function<QString(const QString& field, const QString& text)> shown) {
        shown_ = std::move(shown);
    }

    // The value a cell of grid column `column` (0 = the first field) shows for the stored one.
    void setCell(std::function<xbase::Value(int column, const xbase::Value& stored)> cell) {
        cell_ = std::move(cell);
    }

    // A flag column's picture bytes for a stored value (see DocumentBase::gridPicture): such a
    // cell shows the picture and no text.
    void setPicture(
        std::function<std::optional<QByteArray>(int column, const xbase::Value& stored)> picture) {
        picture_ = std::move(picture);
    }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // Rows the cursor holds (the view may have fetched fewer).
    int totalRows() const { return cursor_ ? int(cursor_->recordCount()) : 0; }
    bool marked(int row) const;
    void setMarked(int row, bool on);
    void setAllMarked(bool on);
    QString idAt(int row) const;
    // Makes sure the view has fetched up to that row.
    void fetchUpTo(int row);
    // The cursor changed under the view (rows appended, marks set): shows it again.
    void refresh();
    // Header of column 0: whether its next click marks every row.
    bool headerMarksAll = true;

  private:
    xbase::Cursor* cursor_ = nullptr;
    QStringList fields_, headers_;
    std::vector<int> cols_;
    int mark_ = -1;
    int id_ = -1;
    int fetched_ = 0;
    std::function<QString(const QString&, const QString&)> shown_;
    std::function<xbase::Value(int, const xbase::Value&)> cell_;
    std::function<std::optional<QByteArray>(int, const xbase::Value&)> picture_;
    mutable QHash<QByteArray, QPixmap> pixmaps_;
};

}  // namespace browsing
