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
        shown_ = list ? list->count() : 0;
        endResetModel();
    }
    IndexList* list() const { return list_; }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() || !list_ ? 0 : shown_;
    }
    bool canFetchMore(const QModelIndex& parent) const override {
        return !parent.isValid() && list_ && !list_->complete();
    }
    void fetchMore(const QModelIndex& parent) override {
        if (parent.isValid() || !list_) return;
        list_->fetchMore();
        grew();
    }
    // The list was read further (a chunk, a seek, a count): the view learns of the new rows.
    void grew() {
        if (!list_ || list_->count() <= shown_) return;
        beginInsertRows({}, shown_, list_->count() - 1);
        shown_ = list_->count();
        endInsertRows();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // A designation wider than the list shows its whole text as the tool-tip.
        if (!list_ || !index.isValid() || index.row() >= shown_ ||
            (role != Qt::DisplayRole && role != Qt::ToolTipRole))
            return {};
        return list_->textAt(index.row());
    }

  private:
    IndexList* list_ = nullptr;
    int shown_ = 0;  // rows the view has been told of
};

}  // namespace browsing
