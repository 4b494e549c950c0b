#pragma once
// The rules of the field selection "Вибірка": the fields of SearchFieldList with their
// kinds of boxes, the test of each filled field joined by "І" or "АБО", the readable lines
// of the tests used, and the run over the documents table. Typed texts enter the tests
// only as literals of the expression builder, never as expression text.

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "model/fielddefinitions.h"
#include "platform/result.h"
#include "xbase/expr.h"

namespace xbase {
class FunctionRegistry;
class RecordSet;
}  // namespace xbase

namespace search {

struct SelectionField {
    int n = 0;       // 1, 2, 3 ... in list order
    QString name;    // the SearchFieldList item, trimmed and lower-cased
    QString nameua;  // the label
    int fieldtype = 0;
    bool crypted = false;
    QString refTable;       // the child table of a list field, the reference book of a reference
    QString keyFieldName;   // a reference's key column, as the documents hold it
    QStringList refFields;  // a reference's shown columns
    bool hasRange() const { return fieldtype == 3 || fieldtype == 4; }
};

// The texts of a field's boxes: b (the only or the from box) and d (the to box).
struct SelectionBoxes {
    QString b, d;
};

// The fields of SearchFieldList of the main row that have a definition row "docs_<item>".
std::vector<SelectionField> selectionFields(const model::FieldDefinitions& defs);

// The number read from the start of a text as VAL reads it; 0 when it begins with none.
double leadingNumber(const QString& text);

struct BuiltSelection {
    std::vector<xbase::ExprNodePtr> mainTests;  // types 1, 2, 3, 4, 6 in field order
    struct ChildTest {
        QString table, field, text;  // text trimmed and lower-cased
    };
    std::vector<ChildTest> childTests;  // type 5
    bool any = false;                   // "АБО"
    QString dov_str;                    // one line per test used, each ending with CR LF
    bool empty() const { return mainTests.empty() && childTests.empty(); }
};

// The tests of the filled boxes (boxes[i] belongs to fields[i]). Fails only when a field's
// name is not a plain identifier.
platform::Result<BuiltSelection> buildSelection(const std::vector<SelectionField>& fields,
                                                const std::vector<SelectionBoxes>& boxes, bool any);

// The trimmed ids of the documents that pass, deleted rows never. child opens a child table
// by name (nullptr when it cannot). The functions serve DECR for enciphered fields. goOn
// hears the percentage of the table being read every 1024 rows and stops the run (with what
// was found so far) by answering false.
platform::Result<QSet<QString>> runSelection(
    const BuiltSelection& sel, xbase::RecordSet& main,
    const std::function<xbase::RecordSet*(const QString&)>& child,
    const xbase::FunctionRegistry* functions = nullptr,
    const std::function<bool(int percent)>& goOn = {});

}  // namespace search
