#include "search/fieldselection.h"

#include <QDate>
#include <QRegularExpression>

#include "model/propertytext.h"
#include "platform/text.h"
#include "xbase/recordset.h"
#include "xbase/value.h"
#include "xbase/workarea.h"

namespace search {

using xbase::ExprBuilder;
using xbase::ExprNodePtr;
using xbase::ExprOp;
using xbase::Value;

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kDateFormat = QStringLiteral("dd.MM.yyyy");

QString lowTrim(const QString& s) { return platform::toLower(s.trimmed()); }

ExprNodePtr lit(const Value& v) { return *ExprBuilder::literal(v); }

// A date box holds a date when it holds more than dots and blanks.
bool dateFilled(const QString& s) {
    for (QChar c : s)
        if (c != u'.' && c != u' ') return true;
    return false;
}

QDate readDate(const QString& s, const QDate& otherwise) {
    if (!dateFilled(s)) return otherwise;
    const QDate d = QDate::fromString(s.trimmed(), QStringLiteral("d.M.yyyy"));
    return d.isValid() ? d : otherwise;
}

// LOWER(ALLTRIM(field)) with the field deciphered first when stored enciphered; the typed
// text is a literal on the left of $.
platform::Result<ExprNodePtr> containsTest(const QString& field, bool crypted,
                                           const QString& text) {
    auto f = ExprBuilder::field(field);
    if (!f) return f;
    ExprNodePtr v = *f;
    if (crypted) {
        auto d = ExprBuilder::call(QStringLiteral("DECR"), {v});
        if (!d) return d;
        v = *d;
    }
    auto trimmed = ExprBuilder::call(QStringLiteral("ALLTRIM"), {v});
    if (!trimmed) return trimmed;
    auto lower = ExprBuilder::call(QStringLiteral("LOWER"), {*trimmed});
    if (!lower) return lower;
    return ExprBuilder::binary(ExprOp::Contains, lit(Value::text(lowTrim(text))), *lower);
}

platform::Result<ExprNodePtr> rangeTest(const QString& field, const Value& from, const Value& to) {
    auto f = ExprBuilder::field(field);
    if (!f) return f;
    return ExprBuilder::allOf({ExprBuilder::binary(ExprOp::Ge, *f, lit(from)),
                               ExprBuilder::binary(ExprOp::Le, *f, lit(to))});
}

QString textOf(const Value& v) {
    if (v.isText()) return v.asText();
    if (v.isNumber()) return QString::number(v.asNumber(), 'g', 15);
    return {};
}

}  // namespace

std::vector<SelectionField> selectionFields(const model::FieldDefinitions& defs) {
    std::vector<SelectionField> out;
    const model::FieldDefinition* main = defs.mainRow();
    if (!main) return out;
    int n = 0;
    for (const QString& item :
         model::getvalstring(main->values, QStringLiteral("SearchFieldList")).split(u',')) {
        const QString name = platform::toLower(item.trimmed());
        if (name.isEmpty()) continue;
        const model::FieldDefinition* row = nullptr;
        for (const model::FieldDefinition& r : defs.rows())
            if (platform::toLower(r.id.trimmed()) == QStringLiteral("docs_") + name) {
                row = &r;
                break;
            }
        if (!row) continue;
        SelectionField f;
        f.n = ++n;
        f.name = name;
        f.nameua = row->nameua.trimmed();
        f.fieldtype = row->fieldtype;
        f.crypted =
            model::getvalstring(row->values, QStringLiteral("Cryption")) == QStringLiteral("1");
        f.refTable = model::getvalstring(row->values, QStringLiteral("RefTable"));
        f.keyFieldName = model::getvalstring(row->values, QStringLiteral("KeyFieldName")).trimmed();
        for (const QString& c :
             model::getvalstring(row->values, QStringLiteral("RefFields")).split(u','))
            if (!c.trimmed().isEmpty()) f.refFields << c.trimmed();
        out.push_back(std::move(f));
    }
    return out;
}

double leadingNumber(const QString& text) {
    static const QRegularExpression number(QStringLiteral("^\\s*[-+]?(\\d+\\.?\\d*|\\.\\d+)"));
    const auto m = number.match(text);
    return m.hasMatch() ? m.captured(0).trimmed().toDouble() : 0.0;
}

platform::Result<BuiltSelection> buildSelection(const std::vector<SelectionField>& fields,
                                                const std::vector<SelectionBoxes>& boxes,
                                                bool any) {
    BuiltSelection sel;
    sel.any = any;
    for (size_t i = 0; i < fields.size() && i < boxes.size(); ++i) {
        const SelectionField& f = fields[i];
        const SelectionBoxes& bx = boxes[i];
        const QString label = f.nameua + QStringLiteral(": ");
        switch (f.fieldtype) {
            case 1:
            case 2:
            case 6: {
                if (bx.b.trimmed().isEmpty()) break;
                auto t = containsTest(f.name, f.crypted, bx.b);
                if (!t) return platform::Result<BuiltSelection>::fail(t.message());
                sel.mainTests.push_back(*t);
                sel.dov_str += label + bx.b.trimmed() + kCrLf;
                break;
            }
            case 3: {
                if (bx.b.trimmed().isEmpty() || bx.d.trimmed().isEmpty()) break;
                auto t = rangeTest(f.name, Value::number(leadingNumber(bx.b)),
                                   Value::number(leadingNumber(bx.d)));
                if (!t) return platform::Result<BuiltSelection>::fail(t.message());
                sel.mainTests.push_back(*t);
                sel.dov_str +=
                    label + QStringLiteral(">= ") + bx.b + QStringLiteral(" і <= ") + bx.d + kCrLf;
                break;
            }
            case 4: {
                const bool from = dateFilled(bx.b), to = dateFilled(bx.d);
                if (!from && !to) break;
                auto t = rangeTest(f.name, Value::date(readDate(bx.b, QDate(1900, 1, 1))),
                                   Value::date(readDate(bx.d, QDate(2099, 1, 1))));
                if (!t) return platform::Result<BuiltSelection>::fail(t.message());
                sel.mainTests.push_back(*t);
                if (from && to)
                    sel.dov_str += label + QStringLiteral(">= ") + bx.b.trimmed() +
                                   QStringLiteral(" і <= ") + bx.d.trimmed() + kCrLf;
                else if (from)
                    sel.dov_str += label + QStringLiteral(">= ") + bx.b.trimmed() + kCrLf;
                else
                    sel.dov_str += label + QStringLiteral("<=") + bx.d.trimmed() + kCrLf;
                break;
            }
            case 5:
                if (bx.b.trimmed().isEmpty()) break;
                if (!xbase::isIdentifier(f.name))
                    return platform::Result<BuiltSelection>::fail(f.name +
                                                                  QStringLiteral(": не ім'я поля"));
                sel.childTests.push_back({f.refTable, f.name, lowTrim(bx.b)});
                sel.dov_str += label + bx.b.trimmed() + kCrLf;
                break;
            default:
                break;
        }
    }
    return sel;
}

platform::Result<QSet<QString>> runSelection(
    const BuiltSelection& sel, xbase::RecordSet& main,
    const std::function<xbase::RecordSet*(const QString&)>& child,
    const xbase::FunctionRegistry* functions, const std::function<bool(int)>& goOn) {
    using R = platform::Result<QSet<QString>>;
    // Asked every 1024 rows; a false answer ends the run with what it found so far.
    uint32_t step = 0;
    auto stopHere = [&](xbase::RecordSet& set) {
        if (!goOn || (++step & 1023) != 0) return false;
        const uint32_t n = set.recordCount();
        return !goOn(n ? int(100.0 * set.currentRecno() / n) : 0);
    };
    // Each list test: the iff values of the child rows whose field contains the text.
    std::vector<QSet<QString>> childKeys;
    for (const BuiltSelection::ChildTest& c : sel.childTests) {
        xbase::RecordSet* set = child ? child(c.table) : nullptr;
        if (!set) return R::fail(QStringLiteral("Неможливо відкрити таблицю ") + c.table);
        auto test = containsTest(c.field, false, c.text);
        if (!test) return R::fail(test.message());
        auto expr = xbase::Expression::bind(*test, set, functions);
        if (!expr) return R::fail(expr.message());
        const int iff = set->fieldIndex(QStringLiteral("iff"));
        if (iff < 0) return R::fail(c.table + QStringLiteral(": немає поля iff"));
        QSet<QString> keys;
        const uint32_t at = set->currentRecno();
        const xbase::RecordSetOperation op(*set);
        for (bool ok = set->goTop(); ok && !set->eof(); ok = set->skip(1)) {
            if (stopHere(*set)) break;
            auto pass = expr->accepts(*set);
            if (!pass) return R::fail(pass.message());
            if (*pass) keys.insert(textOf(set->value(iff)).trimmed());
        }
        set->goTo(at);
        childKeys.push_back(std::move(keys));
    }
    // The found set does not depend on the order: a work area in a tag's order is read in
    // the table's own order, beside it, so that its pointer stays and no record is read twice.
    xbase::RecordSet* rows = &main;
    std::unique_ptr<xbase::WorkArea> physical;
    if (auto* area = dynamic_cast<xbase::WorkArea*>(&main);
        area && !area->hasFilter() && !area->readsAsTable()) {
        physical = std::make_unique<xbase::WorkArea>(area->table());
        physical->setSettings(area->settings());
        rows = physical.get();
    }
    std::optional<xbase::Expression> mainExpr;
    if (!sel.mainTests.empty()) {
        auto tree = sel.any ? ExprBuilder::anyOf(sel.mainTests) : ExprBuilder::allOf(sel.mainTests);
        auto expr = xbase::Expression::bind(tree, rows, functions);
        if (!expr) return R::fail(expr.message());
        mainExpr = std::move(*expr);
    }
    const int id = main.fieldIndex(QStringLiteral("id"));
    const int iff = main.fieldIndex(QStringLiteral("iff"));
    if (id < 0) return R::fail(QStringLiteral("docs: немає поля id"));
    if (!childKeys.empty() && iff < 0) return R::fail(QStringLiteral("docs: немає поля iff"));
    QSet<QString> found;
    const uint32_t at = main.currentRecno();
    const xbase::RecordSetOperation op(*rows);
    for (bool ok = rows->goTop(); ok && !rows->eof(); ok = rows->skip(1)) {
        if (stopHere(*rows)) break;
        if (rows->isDeleted()) continue;
        bool pass = !sel.any;
        if (mainExpr) {
            auto r = mainExpr->test(*rows);
            if (!r) return R::fail(r.message());
            pass = *r;
        }
        if (!childKeys.empty()) {
            const QString key = textOf(rows->value(iff)).trimmed();
            for (const QSet<QString>& keys : childKeys) {
                const bool in = keys.contains(key);
                if (sel.any && in) pass = true;
                if (!sel.any && !in) pass = false;
            }
        }
        if (pass) found.insert(textOf(rows->value(id)).trimmed());
    }
    if (!physical) main.goTo(at);
    return found;
}

}  // namespace search
