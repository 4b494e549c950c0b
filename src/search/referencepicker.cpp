#include "search/referencepicker.h"

#include "model/configuration.h"
#include "model/fld.h"
#include "platform/text.h"
#include "xbase/database.h"
#include "xbase/datacontext.h"
#include "xbase/workarea.h"

namespace search {

using xbase::Value;

namespace {
const QString kReferTab = QStringLiteral("ReferTab");

QString textOf(const Value& v) {
    if (v.isBlank()) return {};
    if (v.isText()) return v.asText().trimmed();
    if (v.isNumber()) return QString::number(v.asNumber(), 'g', 15);
    if (v.isDate()) return v.asDate().toString(QStringLiteral("dd.MM.yyyy"));
    return {};
}
}  // namespace

QList<TreeNode> kndChildren(xbase::RecordSet& knd, const QString& key) {
    QList<TreeNode> out;
    const int cId = knd.fieldIndex(QStringLiteral("id"));
    const int cParent = knd.fieldIndex(QStringLiteral("parent"));
    const int cCaption = knd.fieldIndex(QStringLiteral("caption"));
    if (cId < 0 || cParent < 0) return out;
    const uint32_t at = knd.currentRecno();
    const QString wanted = key.trimmed();
    for (bool ok = knd.goTop(); ok && !knd.eof(); ok = knd.skip(1)) {
        if (textOf(knd.value(cParent)) + u'_' != wanted) continue;
        const QString code = textOf(knd.value(cId));
        const QString caption = cCaption >= 0 ? textOf(knd.value(cCaption)) : QString();
        out.push_back({code + u'_', code + QStringLiteral(". ") + caption});
    }
    knd.goTo(at);
    return out;
}

std::optional<RefResult> nodeResult(const TreeNode& node) {
    if (node.key == kTopKey || node.key.isEmpty()) return std::nullopt;
    return RefResult{node.text, node.key.left(node.key.size() - 1)};
}

ReferencePicker::ReferencePicker(model::Configuration& config, const model::fld& oSearched)
    : config_(config) {
    refTable = oSearched.getvalstring(QStringLiteral("RefTable"));
    refName = oSearched.getvalstring(QStringLiteral("RefName"));
    keyFieldName = oSearched.getvalstring(QStringLiteral("KeyFieldName"));
    for (const QString& f : oSearched.getvalstring(QStringLiteral("RefFields")).split(u','))
        if (!f.trimmed().isEmpty()) refFields.push_back(f.trimmed());
    if (const model::fld* own = config.member(refTable)) {
        isTree = own->getvalstring(QStringLiteral("TreeType")) == QStringLiteral("1");
        treeCaption = own->fldname.trimmed();
    }

    xbase::DataContext& ctx = config.context();
    selectedBefore_ = ctx.selected();
    if (refTable.isEmpty()) {
        opened_ = platform::Status::fail(QStringLiteral("Не вказано довідник"));
        return;
    }
    auto table = config.edb().openTable(refTable);
    if (!table) {
        opened_ = platform::Status::fail(table.message());
        return;
    }
    ctx.close(kReferTab);
    auto added = ctx.add(kReferTab, std::make_unique<xbase::WorkArea>(std::move(*table)));
    if (!added) {
        opened_ = platform::Status::fail(added.message());
        return;
    }
    ctx.select(kReferTab);
    xbase::RecordSet& set = **added;
    std::vector<int> columns;
    for (const QString& f : refFields) columns.push_back(set.fieldIndex(f));
    const int cKey = keyFieldName.isEmpty() ? -1 : set.fieldIndex(keyFieldName);
    for (bool ok = set.goTop(); ok && !set.eof(); ok = set.skip(1)) {
        Row r;
        for (int c : columns) r.shown.push_back(c >= 0 ? textOf(set.value(c)) : QString());
        r.key = cKey >= 0 ? textOf(set.value(cKey)) : QString();
        rows_.push_back(std::move(r));
    }
    set.goTop();
}

ReferencePicker::~ReferencePicker() {
    xbase::DataContext& ctx = config_.context();
    if (opened_) ctx.close(kReferTab);
    if (!selectedBefore_.isEmpty()) ctx.select(selectedBefore_);
}

int ReferencePicker::locate(const QString& text) const {
    const QString t = platform::toUpper(text.trimmed());
    for (size_t i = 0; i < rows_.size(); ++i) {
        const QString first = rows_[i].shown.value(0);
        if (platform::toUpper(first).startsWith(t)) return int(i);
    }
    return -1;
}

int ReferencePicker::find(const QString& text) const {
    const QString t = text.trimmed();
    for (size_t i = 0; i < rows_.size(); ++i)
        if (platform::equalsNoCase(rows_[i].shown.value(0), t)) return int(i);
    return -1;
}

RefResult ReferencePicker::rowResult(int row) const {
    const Row& r = rows_.at(size_t(row));
    RefResult res;
    res.StringVal = r.shown.value(0);
    if (r.shown.size() >= 2) res.StringVal += QStringLiteral(". ") + r.shown.value(1);
    // Without a key column there is no key to give, and so nothing picked.
    if (!keyFieldName.isEmpty()) res.KeyVal = r.key;
    return res;
}

QList<TreeNode> ReferencePicker::children(const QString& key) {
    // Opened apart from the context so that the selected table stays as it is.
    auto knd = config_.edb().openTable(QStringLiteral("knd"));
    if (!knd) return {};
    xbase::WorkArea area(std::move(*knd));
    return kndChildren(area, key);
}

}  // namespace search
