#pragma once
// The list model of the index page over one of its index lists.

#include <QAbstractListModel>

#include "browser/indexlist.h"

namespace browsing {

class IndexModel : public QAbstractListModel {
    Q_OBJECT
  public:
    using QAbstractListModel::QAbstractListModel;
    void setList(IndexList* list) {
        beginResetModel();
        list_ = list;
        endResetModel();
    }
    IndexList* list() const { return list_; }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() || !list_ ? 0 : list_->count();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!list_ || !index.isValid() || role != Qt::DisplayRole) return {};
        return list_->textAt(index.row());
    }

  private:
    IndexList* list_ = nullptr;
};

}  // namespace browsing
