#pragma once
// The reference-book window's rules without a window: the list of reference books of a
// database, the shown book's columns from its field definitions, the displayed order (sort
// and filter), moving, the search of one column, the pick and the rows of the export.
// It opens the container edb and db2settings of the folder it is given, on its own, so
// nothing is shared with the browser; everything it opened closes with it.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "model/fielddefinitions.h"
#include "platform/result.h"
#include "platform/worksheet.h"
#include "xbase/expr.h"
#include "xbase/field.h"
#include "xbase/value.h"

namespace xbase {
class Database;
class Table;
}  // namespace xbase

namespace search {

// One row of _dov_sp.
struct DovBook {
    QString nameua;
    QString id;  // the table name, trimmed
    int fieldtype = 0;
};

struct DovColumn {
    enum class Kind { Text, Check, Picture, Guide };
    QString field;   // as EditFieldList names it
    QString header;  // nameua of its definition row, or "Поле n"
    int fieldIndex = -1;
    xbase::FieldType type = xbase::FieldType::Character;
    bool memo = false;
    Kind kind = Kind::Text;
    QString guide;  // the RefPictureGuade table
};

// One condition of the filter dialog on one column: the typed text is read by the column's
// type and enters the filter only as a literal.
struct DovCondition {
    enum class Compare { Contains, BeginsWith, Equal, Greater, Less };
    int column = -1;
    Compare compare = Compare::Contains;
    bool negate = false;
    QString text;
};

// How showTable lays a table out: the columns of its EditFieldList (the given fields when it
// has none), or exactly the given fields; sorted by the first column, or in table order.
struct DovShow {
    bool givenFields = false;
    bool sortByFirst = true;
};

// A guide row: the picture shown for a key and its name as tooltip.
struct DovPicture {
    QByteArray picture;
    QString name;
};

class InfoDovBook {
  public:
    InfoDovBook();
    ~InfoDovBook();
    InfoDovBook(const InfoDovBook&) = delete;
    InfoDovBook& operator=(const InfoDovBook&) = delete;

    // Opens edb and db2settings of the folder and lists the reference books (Init's data).
    platform::Status open(const QString& cdbpath);
    const std::vector<DovBook>& books() const { return books_; }
    // Shows the book of that display name (trimmed, case ignored); the previous one is closed.
    platform::Status init_1(const QString& ldovname);
    // Shows a table of the container as a book, by its table name, also when the definitions
    // do not list it as one; without an EditFieldList its columns are the default fields.
    platform::Status showTable(const QString& table, const QStringList& defaultFields = {},
                               DovShow how = {});
    // The display name of the book whose table is that name ("" when it is not a book).
    QString bookName(const QString& table) const;
    // How dates are shown, searched and exported ("dd.MM.yyyy" unless a window sets another).
    QString dateFormat = QStringLiteral("dd.MM.yyyy");

    QString cdbpath, dbase2, oldbase, keyfieldname, jumpznach;
    int nzap = 5;
    int oldzap = 0;

    const std::vector<DovColumn>& columns() const { return columns_; }
    // Rows in the displayed order.
    int rowCount() const { return int(order_.size()); }
    xbase::Value value(int row, int column) const;
    // What a cell shows: trimmed text, a memo's first 254 characters.
    QString text(int row, int column) const;
    // The guide row for a Guide cell, or the row's own picture for a Picture cell.
    const DovPicture* picture(int row, int column) const;

    // A displayed row's place among the book's rows in table order, and back (-1: none, or
    // hidden by the filter).
    int rowIndex(int displayed) const;
    int displayedRow(int index) const;

    // The current row in the displayed order, -1 when there is none.
    int current() const { return current_; }
    void setCurrent(int row);
    void goTop() { setCurrent(0); }
    void goBottom() { setCurrent(rowCount() - 1); }
    void skip(int n) { setCurrent(current_ + n); }

    // Sorts the displayed order by a column, the current row kept.
    void sortBy(int column, bool ascending);
    // The column of the last sort, -1 for table order.
    int sortColumn() const { return sortColumn_; }
    // A filter of the implementer's choice over the book's rows: keeps the rows it accepts.
    void setFilter(std::function<bool(const std::vector<xbase::Value>&)> accept);
    // Back to every row that is not deleted; nzap recounted, the first row current.
    void removeFilter();
    // The filter dialog's condition as an expression tree (field, functions and one literal);
    // fails on a text that does not read as the column's type.
    platform::Result<xbase::ExprNodePtr> conditionTree(const DovCondition& c) const;
    // Keeps the shown rows that pass the condition; the row that was current stays current
    // when it passes. nzap is recounted.
    platform::Status filterBy(const DovCondition& c);

    struct Buttons {
        bool top = false, back = false, next = false, end = false, jump = false;
    };
    // top_end: the buttons for the current row; nzap grows to the current position.
    Buttons top_end();
    QString counterText() const;

    // The search of a column: Found moves the current row; NotFound leaves it; Ignored is
    // an empty answer, or a number answer that reads as zero, which does nothing.
    enum class Search { Found, NotFound, Ignored };
    Search search(int column, const QString& answer);  // from the first row; sets jumpznach
    Search jumpnext(int column);                       // from the row after the current one
    // "<header> <answer> не знайдено!" as the notice says it.
    QString notFoundText(int column) const;

    // The pick: the first column of EditFieldList in the current row, trimmed; "" without rows.
    QString pick() const;

    // The value of a key in the values of the definition row with that id ("" when missing).
    QString paramfromdbset(const QString& lid, const QString& lParam) const;

    // The export: the given columns in that order (the grid's shown ones), every row in the
    // displayed order as cvar gives it, numbers as numbers; the stamp is the time given.
    platform::Worksheet worksheet(const QString& caption, const std::vector<int>& shown,
                                  const QDateTime& at) const;

    static QString cellname(int n);
    static QString cvar(const xbase::Value& v);

  private:
    Search find(int column, int from);
    QString shownText(const xbase::Value& v) const;
    void loadGuide(const QString& name);
    void close();

    std::unique_ptr<xbase::Database> edb_;
    std::vector<model::FieldDefinition> defs_;
    std::unique_ptr<xbase::Table> table_;
    std::vector<DovBook> books_;
    std::vector<DovColumn> columns_;
    std::vector<std::vector<xbase::Value>> rows_;  // every row that is not deleted
    std::vector<int> order_;                       // displayed order: indexes into rows_
    std::function<bool(const std::vector<xbase::Value>&)> filter_;
    int current_ = -1;
    int sortColumn_ = -1;
    bool sortAscending_ = true;
    int pictureField_ = -1;
    QHash<QString, QHash<QString, DovPicture>> guides_;  // guide table -> key -> row
    QHash<int, DovPicture> ownPictures_;                 // row index -> its own picture
};

}  // namespace search
