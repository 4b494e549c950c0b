#pragma once
// The field descriptor: one row of the field definitions of the open database. It renders
// the value that its row describes for the current document as an HTML fragment (text,
// link, number, date, flag, reference value, or the related rows of a list as template
// text, a table or cards) and builds the search queries over its column.
//
// Everything reads in the data context of the owning Configuration: scalars come from the
// context's selected set, lists and references open their tables from the container `edb`.
// Values of tables are escaped as HTML text; the HTML that the database keeps (templates,
// delimiters, comments) passes through sanitizeHtml(), since the view runs script.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "model/fielddefinitions.h"
#include "platform/result.h"
#include "xbase/query.h"
#include "xbase/value.h"

namespace xbase {
class RecordSet;
}

namespace model {

class Configuration;

// A search query and the values it takes as parameters; run it in the database's context.
struct SearchQuery {
    xbase::Query query;
    xbase::QueryParams params;

    platform::Result<std::unique_ptr<xbase::Cursor>> run(xbase::DataContext& context) const {
        return query.run(context, params);
    }
};

class fld {
  public:
    // Output styles of related rows and the field lists of styles 1 and 2.
    enum OutStyle { Template = 0, TableStyle = 1, Card = 2 };
    enum ListType { ShortList = 1, FullList = 2 };

    // From a definition row; the parent outlives the descriptor.
    fld(Configuration& parent, const FieldDefinition& row);

    QString fldname;     // nameua: the name shown to the user
    QString fldcaption;  // the column name; for table rows the table name
    QString fldkey;      // the field key, also the descriptor's name
    int fldtype = 0;
    QString tblname;
    bool grshowhead = false;
    int gridcolwidth = 20;

    // Render parameters: they keep their last values between requests.
    QString fldidname = QStringLiteral("iff");
    QString fldidvalue;
    int outstyle = Template;
    int sourcelisttype = ShortList;
    // The direction of the next sort of this field's grid column: -1 ascending, 1 descending.
    int sorttype = -1;
    int SortType() const { return sorttype; }
    void flipSort() { sorttype = -sorttype; }

    QStringList shortfieldlist, fullfieldlist, gridfieldlist, searchfieldlist, editfieldlist,
        favorfieldlist;
    // The member keys that the placeholders of DetailTemplate name.
    QStringList relatedfieldscol;

    const QString& fldprop() const { return fldprop_; }
    // Stores the property text and builds the lists (the type must be set before).
    void setFldprop(const QString& text);

    // The HTML of the value for the current document; fails when a table, column or member
    // that the rendering needs is missing.
    platform::Result<QString> fldvalue();
    // The display name as HTML; for list fields a link to the list.
    QString fldhtmlname() const;

    // The reader of the property text, offered on every descriptor.
    static QString getvalstring(const QString& text, const QString& key);
    QString getvalstring(const QString& key) const { return getvalstring(fldprop_, key); }
    // Replaces the list of that key name by the key's comma items, trimmed, in order.
    void ReadList(const QString& listName);

    platform::Result<QString> GetListValue();
    platform::Result<QString> GetRefValue();

    bool isEnciphered() const;
    // The descriptor describes a column of the main documents table.
    bool isMainColumn() const;

    // Search builders. Values enter the queries as parameters. Kind 1 range, 2 equality;
    // a NULL bound is a bound not given.
    SearchQuery SearchNums(int kind, const xbase::Value& low, const xbase::Value& high) const;
    SearchQuery SearchDate(int kind, const xbase::Value& first, const xbase::Value& last) const;
    // Kinds 1 to 5 over the word index; nothing when the user abandons the search or it
    // cannot run (the question and messages go through the run's message interface). The
    // index holds the ids of the rows of the field's own table: for a list's field the rows
    // found lead to their documents through the list's key column. With a lookup the ids
    // come from it (the index table's file, the words, contains or begins with) and enter
    // the query as values; without, the query reads the index table itself.
    using WordLookup = std::function<platform::Result<std::vector<QString>>(
        const QString& indexFile, const QStringList& words, bool contains)>;
    std::optional<SearchQuery> searchText(int kind, const QString& text,
                                          const WordLookup& lookup = {}) const;
    // The column of a list's table that names the document (KeyFieldName of the list, "iff"
    // when it names none); empty for a field of the main table.
    QString listKeyColumn() const;
    // Kind 0 the exact value, any other the value with its sub-levels.
    SearchQuery searchRef(int kind, const QString& value) const;

  private:
    platform::Result<QString> textValue(const xbase::RecordSet& row, const xbase::Value& v);
    QString flagValue(const xbase::Value& v) const;
    platform::Result<QString> fileFlag(xbase::RecordSet& row);
    platform::Result<QString> templateRows(xbase::RecordSet& rows);
    platform::Result<QString> tableRows(xbase::RecordSet& rows);
    platform::Result<QString> cardRows(xbase::RecordSet& rows, const QString& keyValue);
    // The member of this list or table for a column.
    platform::Result<fld*> member(const QString& column) const;
    // The key column and value of a member's nested request, on the current related row.
    std::pair<QString, QString> nestedKey(const fld& d, const xbase::RecordSet& row) const;
    platform::Result<QString> mergeTemplate();
    platform::Result<QString> cardExtras(const QString& keyValue);
    // The result columns every search returns: id and the grid columns.
    std::vector<xbase::ResultColumn> resultColumns(bool withOwnColumn) const;
    xbase::Query mainQuery(const xbase::Condition& where, bool withOwnColumn = false) const;

    Configuration& parent_;
    QString fldprop_;
};

// The date in the long form of the system's Ukrainian locale: "5 березня 2024 р.".
QString longDate(const QDate& date);

}  // namespace model
