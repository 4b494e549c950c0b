#pragma once
// The record value tree: one record of a documents database with the rows of its child lists
// and the rows of the reference books its reference fields point to, as nodes of classFld.
// The record editor shows it as HTML, edits values and lists, and hands it back; the tree
// then writes its changed rows to the tables of the open database.
//
// A list node (-1 main table, -2 another table, 5 child list, 6 reference) holds record
// items; a record item stands for one stored row and holds one member per EditFieldList
// entry; a member is a list node (5, 6) or a value node holding one column of the row.
//
// What the tree writes: only the columns the user changed, converted to the column's type
// with its width, decimals and the data context's date settings (a value that does not
// convert refuses the whole save before anything is written); enciphered columns through
// the field cipher; new rows with the keys the program makes; child rows with the key of
// their document, each over its own stored row; items taken out of a list are deleted from
// their table.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/result.h"
#include "xbase/value.h"

namespace model {
class Configuration;
class fld;
}  // namespace model

namespace platform {
class Messages;
}

namespace editor {

class classFld {
  public:
    classFld() = default;
    classFld(const classFld&) = delete;
    classFld& operator=(const classFld&) = delete;

    // The node's name: its descriptor's key after reading or creating ("docs" for the root).
    QString Name;
    QString FldName;  // the column a member stands for
    int FldType = 0;
    QString FldCaption;
    QString FldHtmlCaption() const { return FldCaption; }
    // A value node's value: a number (type 3) or a date or null (type 4) as stored, text
    // otherwise; the editor puts text (or a date) in its place.
    xbase::Value FldValue;
    // A list node's record items, in order (positions count from 1 where the HTML shows them).
    std::vector<std::unique_ptr<classFld>> items;
    // A record item's members, in EditFieldList order.
    std::vector<std::unique_ptr<classFld>> members;
    int FldShowType = 0;
    QString FldTemplate;
    bool ProcessEvents = false;
    QString FldKeyFieldName;
    QString FldKeyFieldValue;
    model::fld* ConfigObject = nullptr;
    model::Configuration* config = nullptr;  // the open database the descriptor belongs to
    QString TblName;
    bool Modified = false;
    bool isNew = false;

    // A record item: the stored row it was read from (0: none yet).
    uint32_t recno = 0;
    // A list node: the stored rows of items taken out of it, deleted when it is saved.
    std::vector<uint32_t> removedRows;
    // A reference member: the text of the row the user picked, shown until the tree is read
    // again.
    QString pickedText;

    bool isList() const { return FldType == -1 || FldType == -2 || FldType == 5 || FldType == 6; }

    // Fills the node and everything below from its descriptor and the tables. A list at the
    // top needs FldKeyFieldName and FldKeyFieldValue. Fails on an error in the field
    // definitions (an entry without descriptor, a list without RefTable, a missing column).
    platform::Status ReadValues();
    // Fills the node with empty values: a list node at the top (clevel false) gets one empty
    // record item, lists below stay empty.
    platform::Status CreateEmpty(bool clevel = false);
    // A deep copy; with n (counted from 1) a copy whose collection holds a copy of item n
    // alone. Modified, isNew and the keys are not copied (the stored rows are).
    std::unique_ptr<classFld> CopyObject(std::optional<int> n = std::nullopt) const;

    // The member of a record item by its name (the descriptor key), case ignored.
    classFld* member(const QString& name) const;
    // The value as the record view and the text editor show it: trimmed text, numbers in
    // plain decimal form, dates in the data context's date format, logicals .T./.F.
    QString valueText() const;
    // The HTML of the node, computed on each read.
    QString FldHtmlValue() const;

    // Takes item n (from 1) out of the list; its stored row is deleted when the list is saved.
    void removeItem(int n);
    // A reference member takes the row the user picked: its key is what the record's column
    // stores, the text is shown.
    void pick(const QString& text, const QString& key);

    // Writes the record items of a list node: new items (or all, when the list is new) are
    // inserted, modified ones updated, removed ones deleted. Nothing is written when a value
    // does not convert: the message names the field (through messages, when given) and is
    // the failure's text.
    platform::Status SaveRecord(platform::Messages* messages = nullptr);

  private:
    struct SaveContext;
    platform::Status readRows(const QString& table, const QString& keyColumn,
                              const QString& keyValue, bool reference);
    platform::Status readValue(const xbase::Value& stored, const QString& column, bool hasColumn);
    platform::Status fillMembers(classFld& item, const QStringList& entries,
                                 const QString& descriptorPrefix, bool empty);
    void copyInto(classFld& to, std::optional<int> n) const;
    QString itemText(const classFld& item) const;
    platform::Status check(SaveContext& sc, bool asNew) const;
    platform::Status save(SaveContext& sc, bool asNew);
    platform::Status insertItem(SaveContext& sc, classFld& item);
    platform::Status updateItem(SaveContext& sc, classFld& item);
    void setKey(const QString& key);
};

// Builds the tree of a document (the browser's createselection): the main table's
// descriptor, the key column "iff" and the document's iff; root type -1, show type 0,
// events on.
platform::Result<std::unique_ptr<classFld>> documentTree(model::Configuration& config,
                                                         const QString& iff);
// The tree of a new empty document (the browser's recadd), marked isNew.
platform::Result<std::unique_ptr<classFld>> newDocumentTree(model::Configuration& config);

}  // namespace editor
