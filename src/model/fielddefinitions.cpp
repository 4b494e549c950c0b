#include "model/fielddefinitions.h"

#include <QSet>
#include <cmath>

#include "model/propertytext.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "xbase/table.h"

namespace model {

QString fieldKey(int fieldtype, const QString& tblname, const QString& caption) {
    if (fieldtype == fieldtype::MainTable || fieldtype == fieldtype::OtherTable)
        return trimBlanks(caption);
    return trimBlanks(tblname) + u'_' + trimBlanks(caption);
}

QString FieldDefinition::fldkey() const { return fieldKey(fieldtype, tblname, caption); }

FieldDefinitions::FieldDefinitions(std::vector<FieldDefinition> rows) : rows_(std::move(rows)) {}

namespace {

QString textOf(const xbase::Value& v) {
    if (v.isText()) return v.asText();
    return QString();
}

int intOf(const xbase::Value& v) {
    if (!v.isNumber()) return 0;
    const double d = v.asNumber();
    if (!std::isfinite(d)) return 0;
    return int(std::lround(d));
}

}  // namespace

platform::Result<FieldDefinitions> FieldDefinitions::read(const QString& path) {
    const auto found = platform::resolveExisting(path);
    if (!found) return platform::Result<FieldDefinitions>::fail(found.message());
    auto opened = xbase::Table::open(*found, xbase::OpenMode::Shared);
    if (!opened) return platform::Result<FieldDefinitions>::fail(opened.message());
    const xbase::Table& table = **opened;

    const int cCaption = table.fieldIndex(QStringLiteral("caption"));
    const int cType = table.fieldIndex(QStringLiteral("fieldtype"));
    if (cCaption < 0 || cType < 0)
        return platform::Result<FieldDefinitions>::fail(
            QStringLiteral("%1: not a table of field definitions").arg(*found));
    const int cId = table.fieldIndex(QStringLiteral("id"));
    const int cName = table.fieldIndex(QStringLiteral("nameua"));
    const int cTable = table.fieldIndex(QStringLiteral("tblname"));
    const int cValues = table.fieldIndex(QStringLiteral("values"));
    const int cShow = table.fieldIndex(QStringLiteral("grshowhead"));
    const int cWidth = table.fieldIndex(QStringLiteral("grcolwidth"));

    std::vector<FieldDefinition> rows;
    xbase::Reader reader(table);
    QString failure;
    auto get = [&](int column) -> xbase::Value {
        if (column < 0) return xbase::Value();
        auto v = reader.value(column);
        if (!v) {
            if (failure.isEmpty()) failure = v.message();
            return xbase::Value();
        }
        return *v;
    };
    while (reader.next()) {
        FieldDefinition row;
        row.id = trimBlanks(textOf(get(cId)));
        row.caption = trimBlanks(textOf(get(cCaption)));
        row.nameua = trimBlanks(textOf(get(cName)));
        row.tblname = trimBlanks(textOf(get(cTable)));
        row.fieldtype = intOf(get(cType));
        row.values = textOf(get(cValues));
        const xbase::Value show = get(cShow);
        row.grshowhead = show.isLogical() && show.asLogical();
        row.grcolwidth = intOf(get(cWidth));
        if (!failure.isEmpty()) return platform::Result<FieldDefinitions>::fail(failure);
        rows.push_back(std::move(row));
    }
    if (reader.problem().kind != xbase::ErrorKind::None)
        return platform::Result<FieldDefinitions>::fail(reader.problem().message);
    return FieldDefinitions(std::move(rows));
}

std::vector<FieldDefinition> FieldDefinitions::distinctRows() const {
    std::vector<FieldDefinition> out;
    QSet<QString> seen;
    for (const FieldDefinition& row : rows_) {
        const QString folded = platform::toUpper(row.fldkey());
        if (seen.contains(folded)) continue;
        seen.insert(folded);
        out.push_back(row);
    }
    return out;
}

const FieldDefinition* FieldDefinitions::find(const QString& key) const {
    for (const FieldDefinition& row : rows_)
        if (platform::equalsNoCase(row.fldkey(), key)) return &row;
    return nullptr;
}

bool isDocumentsRow(int type, const QString& caption) {
    return type == fieldtype::MainTable &&
           trimBlanks(caption).compare(QLatin1String("docs"), Qt::CaseInsensitive) == 0;
}

const FieldDefinition* FieldDefinitions::mainRow() const {
    const FieldDefinition* first = nullptr;
    for (const FieldDefinition& row : rows_) {
        if (isDocumentsRow(row.fieldtype, row.caption)) return &row;
        if (row.fieldtype == fieldtype::MainTable && !first) first = &row;
    }
    return first;
}

}  // namespace model
