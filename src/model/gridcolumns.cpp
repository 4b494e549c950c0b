#include "model/gridcolumns.h"

#include "model/configuration.h"
#include "model/propertytext.h"
#include "xbase/recordset.h"

namespace model {

const FlagPicture* GridColumn::pictureFor(const xbase::Value& v) const {
    if (v.isNull() || v.isBlank()) return nullptr;
    QString key;
    if (v.isText())
        key = trimBlanks(v.asText());
    else if (v.isNumber())
        key = QString::number(v.asNumber());
    else if (v.isLogical())
        key = v.asLogical() ? QStringLiteral("T") : QStringLiteral("F");
    for (const FlagPicture& p : pictures)
        if (p.key == key) return &p;
    return nullptr;
}

xbase::Value GridColumns::cell(const Configuration& config, const xbase::RecordSet& row,
                               size_t column) const {
    if (column >= columns.size()) return xbase::Value();
    return cell(config, row.value(columns[column].field), column);
}

xbase::Value GridColumns::cell(const Configuration& config, const xbase::Value& stored,
                               size_t column) const {
    if (column >= columns.size()) return xbase::Value();
    return columns[column].deciphered ? config.decrypt(stored) : stored;
}

}  // namespace model
