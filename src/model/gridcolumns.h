#pragma once
// The field columns of a result grid as the open database describes them: which column of
// the result cursor each shows, its header, width, whether its values are deciphered and,
// for flags, the picture per stored value. The browser's grid model reads this description.

#include <QList>
#include <QString>
#include <vector>

#include "xbase/value.h"

namespace xbase {
class RecordSet;
}

namespace model {

class fld;
class Configuration;

struct FlagPicture {
    QString key;           // the picture table's key value, trimmed
    xbase::Value picture;  // the row's Picture as stored (a file name or the image bytes)
};

struct GridColumn {
    QString field;          // the result cursor's column
    fld* oField = nullptr;  // its descriptor, for the header's sort and menu
    QString header;         // fldname when grshowhead, else empty
    QString tooltip;        // fldname
    int width = 20;
    bool deciphered = false;
    QList<FlagPicture> pictures;  // a flag column with a picture table; empty otherwise

    // The picture of a cell's value; nullptr for NULL or a value without a picture.
    const FlagPicture* pictureFor(const xbase::Value& v) const;
};

struct GridColumns {
    QString recordSource;             // the cursor's alias
    std::vector<GridColumn> columns;  // after the grid's check-mark column, in order

    // What a cell shows: the column's value, deciphered where the column says so.
    xbase::Value cell(const Configuration& config, const xbase::RecordSet& row,
                      size_t column) const;
    // The same for a value already read from the column.
    xbase::Value cell(const Configuration& config, const xbase::Value& stored, size_t column) const;
};

}  // namespace model
