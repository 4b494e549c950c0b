#include "browser/resultmodel.h"

#include <algorithm>

#include "platform/errorlog.h"

namespace browsing {

void ResultModel::setCursor(xbase::Cursor* cursor, const QStringList& fields,
                            const QStringList& headers) {
    beginResetModel();
    cursor_ = cursor;
    fields_ = fields;
    headers_ = headers;
    cols_.clear();
    mark_ = id_ = -1;
    if (cursor_) {
        for (const QString& f : fields_) cols_.push_back(cursor_->fieldIndex(f));
        mark_ = cursor_->fieldIndex(QStringLiteral("checked"));
        id_ = cursor_->fieldIndex(QStringLiteral("id"));
    }
    fetched_ = std::min(totalRows(), kChunk);
    headerMarksAll = true;
    endResetModel();
}

int ResultModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : fetched_;
}

int ResultModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(fields_.size()) + 1;
}

bool ResultModel::marked(int row) const {
    if (!cursor_ || mark_ < 0 || row < 0 || row >= totalRows()) return false;
    const xbase::Value v = cursor_->valueAt(uint32_t(row + 1), mark_);
    return v.isLogical() ? v.asLogical() : v.asNumber() == 1;
}

void ResultModel::setMarked(int row, bool on) {
    if (!cursor_ || mark_ < 0 || row < 0 || row >= totalRows()) return;
    const bool logical = cursor_->field(mark_).type == xbase::FieldType::Logical;
    platform::ignoreResult(
        cursor_->setValueAt(uint32_t(row + 1), mark_,
                            logical ? xbase::Value::logical(on) : xbase::Value::number(on ? 1 : 0)),
        "a mark in the in-memory result");
    if (row < fetched_) emit dataChanged(index(row, 0), index(row, 0), {Qt::CheckStateRole});
}

void ResultModel::setAllMarked(bool on) {
    for (int r = 0; r < totalRows(); ++r) {
        const bool logical = cursor_->field(mark_).type == xbase::FieldType::Logical;
        platform::ignoreResult(cursor_->setValueAt(uint32_t(r + 1), mark_,
                                                   logical ? xbase::Value::logical(on)
                                                           : xbase::Value::number(on ? 1 : 0)),
                               "a mark in the in-memory result");
    }
    if (fetched_ > 0) emit dataChanged(index(0, 0), index(fetched_ - 1, 0), {Qt::CheckStateRole});
}

QString ResultModel::idAt(int row) const {
    if (!cursor_ || id_ < 0 || row < 0 || row >= totalRows()) return QString();
    return cursor_->valueAt(uint32_t(row + 1), id_).asText().trimmed();
}

QVariant ResultModel::data(const QModelIndex& index, int role) const {
    if (!cursor_ || !index.isValid()) return {};
    const int row = index.row();
    if (index.column() == 0) {
        if (role == Qt::CheckStateRole) return marked(row) ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::DecorationRole) return {};
    const int col = cols_[size_t(index.column() - 1)];
    if (col < 0) return {};
    xbase::Value v = cursor_->valueAt(uint32_t(row + 1), col);
    if (picture_) {
        if (const auto bytes = picture_(index.column() - 1, v)) {
            if (role == Qt::ToolTipRole) return v.isNull() ? QVariant() : v.asText().trimmed();
            if (role != Qt::DecorationRole || bytes->isEmpty()) return {};
            auto cached = pixmaps_.find(*bytes);
            if (cached == pixmaps_.end()) {
                QPixmap pm;
                pm.loadFromData(*bytes);
                cached = pixmaps_.insert(*bytes, pm);
            }
            return cached->isNull() ? QVariant() : QVariant(*cached);
        }
    }
    if (role == Qt::DecorationRole) return {};
    if (cell_) v = cell_(index.column() - 1, v);
    QString text;
    if (v.isBlank())
        text.clear();
    else if (v.isNumber())
        text = QString::number(v.asNumber());
    else if (v.isDate())
        text = v.asDate().toString(QStringLiteral("dd.MM.yyyy"));
    else if (v.isLogical())
        text = v.asLogical() ? QStringLiteral("T") : QStringLiteral("F");
    else
        text = v.asText();  // deciphered, if at all, before the blanks go
    if (shown_) text = shown_(fields_[index.column() - 1], text);
    text = text.trimmed();
    return text;
}

bool ResultModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole) return false;
    setMarked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

QVariant ResultModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal) return {};
    if (section == 0) {
        if (role == Qt::ToolTipRole)
            return headerMarksAll ? QStringLiteral("Виділити все")
                                  : QStringLiteral("Зняти всі виділення");
        if (role == Qt::DisplayRole)
            return headerMarksAll ? QStringLiteral("☐") : QStringLiteral("☑");
        return {};
    }
    if (role == Qt::DisplayRole && section - 1 < headers_.size()) return headers_[section - 1];
    if (role == Qt::ToolTipRole && section - 1 < fields_.size()) return fields_[section - 1];
    return {};
}

Qt::ItemFlags ResultModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
    return f;
}

bool ResultModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && fetched_ < totalRows();
}

void ResultModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid()) return;
    const int more = std::min(kChunk, totalRows() - fetched_);
    if (more <= 0) return;
    beginInsertRows({}, fetched_, fetched_ + more - 1);
    fetched_ += more;
    endInsertRows();
}

void ResultModel::refresh() {
    // Rows taken out of the cursor leave the view too.
    if (const int total = totalRows(); fetched_ > total) {
        beginRemoveRows({}, total, fetched_ - 1);
        fetched_ = total;
        endRemoveRows();
    }
    const int want = std::max(fetched_, std::min(totalRows(), kChunk));
    if (want > fetched_) {
        beginInsertRows({}, fetched_, want - 1);
        fetched_ = want;
        endInsertRows();
    }
    if (fetched_ > 0) emit dataChanged(index(0, 0), index(fetched_ - 1, columnCount() - 1));
}

void ResultModel::fetchUpTo(int row) {
    if (row < fetched_ || row >= totalRows()) return;
    beginInsertRows({}, fetched_, row);
    fetched_ = row + 1;
    endInsertRows();
}

}  // namespace browsing
