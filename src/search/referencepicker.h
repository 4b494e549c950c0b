#pragma once
// The reference value picker's rules: which reference book a field picks from, its rows as
// the list shows them, the lookups of the search box and the picked value's text and key;
// and the nodes of the classification tree for the picker's tree page.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "platform/result.h"

namespace model {
class Configuration;
class fld;
}  // namespace model

namespace xbase {
class RecordSet;
}

namespace search {

// What the picker gives back. A KeyVal still empty after the window closes means nothing
// was picked.
struct RefResult {
    QString StringVal;
    std::optional<QString> KeyVal;
};

// A node of the classification tree: key is the class code followed by "_"; the top is "0_".
struct TreeNode {
    QString key;
    QString text;
};
inline const QString kTopKey = QStringLiteral("0_");

// The classes of knd whose parent, trimmed and followed by "_", equals the key, in table
// order, as nodes ("code. caption"). The record pointer is put back.
QList<TreeNode> kndChildren(xbase::RecordSet& knd, const QString& key);

// The result of a tree node: its text and its key without the trailing "_"; nothing for the
// top node.
std::optional<RefResult> nodeResult(const TreeNode& node);

class ReferencePicker {
  public:
    struct Row {
        QStringList shown;  // the RefFields columns, trimmed
        QString key;        // the KeyFieldName column, trimmed
    };

    // Reads the reference book of the field from its RefTable, a second time as ReferTab in
    // the database's context; ReferTab is closed again when the picker goes.
    ReferencePicker(model::Configuration& config, const model::fld& oSearched);
    ~ReferencePicker();
    ReferencePicker(const ReferencePicker&) = delete;
    ReferencePicker& operator=(const ReferencePicker&) = delete;

    // Whether ReferTab could be opened; the reason when not.
    const platform::Status& opened() const { return opened_; }

    QString refTable, refName, keyFieldName;
    QStringList refFields;  // trimmed entries in order
    // The book has its own definition row with TreeType "1".
    bool isTree = false;
    // The label of the reference book's own descriptor: the top node's text.
    QString treeCaption;

    const std::vector<Row>& rows() const { return rows_; }
    // The first row whose first shown column begins with the text (both trimmed, case
    // ignored); -1 when none.
    int locate(const QString& text) const;
    // The row whose first shown column equals the text (both trimmed, case ignored).
    int find(const QString& text) const;
    RefResult rowResult(int row) const;

    // The children of a tree node, from knd of the database.
    QList<TreeNode> children(const QString& key);

  private:
    model::Configuration& config_;
    platform::Status opened_;
    std::vector<Row> rows_;
    QString selectedBefore_;
};

}  // namespace search
