#include "browser/classtree.h"

#include <QSet>

#include "browser/rowscan.h"
#include "xbase/recordpick.h"
#include "xbase/workarea.h"

namespace browsing {

QString classCodeOfKey(const QString& key) { return key.isEmpty() ? key : key.chopped(1); }

QList<ClassNode> kndChildren(xbase::RecordSet& knd, const QString& key) {
    QList<ClassNode> out;
    const QString wanted = key.trimmed();
    const int id = knd.fieldIndex(QStringLiteral("id"));
    const int parent = knd.fieldIndex(QStringLiteral("parent"));
    const int caption = knd.fieldIndex(QStringLiteral("caption"));
    if (id < 0 || parent < 0) return out;
    xbase::forEachRow(knd, [&] {
        const QString p = knd.value(parent).asText().trimmed();
        if (p + u'_' == wanted) {
            const QString code = knd.value(id).asText().trimmed();
            const QString name = caption < 0 ? QString() : knd.value(caption).asText().trimmed();
            out.append({code + u'_', code + QStringLiteral(". ") + name, wanted});
        }
        return true;
    });
    return out;
}

bool classMatches(const QString& ca, const QString& code, bool allLevels) {
    const QString c = ca.trimmed();
    if (c == code) return true;
    // Every class lies below the root.
    if (allLevels && code == QLatin1String("0")) return !c.isEmpty();
    return allLevels && c.startsWith(code + u'.');
}

namespace {

QString rowKey(const std::vector<xbase::Value>& row) {
    QString k;
    for (const auto& v : row) {
        k += v.isBlank() ? QString() : v.isNumber() ? QString::number(v.asNumber()) : v.asText();
        k += QChar(0x1f);
    }
    return k;
}

using Rows = std::vector<std::vector<xbase::Value>>;

// The bare field as an index key, as the planner prints it.
QString keyOfField(const QString& name) {
    auto tree = xbase::parseExpression(name);
    return tree ? xbase::printExpression(**tree) : name;
}

// The iffs of the class's rows of docs_ca read through its tag on ca: the codes that begin
// with the class code, tested one by one. Nullopt when that takes no tag (no tag on ca, the
// root with all levels, which is every row): the caller reads the whole table.
platform::Result<std::optional<QSet<QString>>> classIffsByTag(xbase::RecordSet& docsCa, int caIff,
                                                              int caCa, const QString& code,
                                                              bool allLevels) {
    auto* area = dynamic_cast<xbase::WorkArea*>(&docsCa);
    const xbase::IndexLookup* lookup = area ? area->indexLookup() : nullptr;
    if (!lookup || (allLevels && code == QLatin1String("0"))) return std::optional<QSet<QString>>();
    const QString key = keyOfField(docsCa.field(caCa).displayName());
    auto found = lookup->lookup(key, xbase::Value::text(code), true);
    // Codes kept with leading blanks sort before every code: they are tested too.
    auto blank = lookup->lookup(key, xbase::Value::text(QStringLiteral(" ")), true);
    if (!found || !blank) return std::optional<QSet<QString>>();
    found->insert(found->end(), blank->begin(), blank->end());
    auto rows = xbase::pickRecords(*area, std::move(*found), {caCa, caIff}, false);
    if (!rows) return rows.status();
    if (!*rows) return std::optional<QSet<QString>>();
    QSet<QString> iffs;
    for (const auto& row : **rows)
        if (classMatches(row[0].asText(), code, allLevels)) iffs.insert(row[1].asText());
    return std::optional<QSet<QString>>(std::move(iffs));
}

// The rows of the documents whose iff is one of iffs, read through the iff tag, in the
// documents' order. Nullopt when the documents have no such tag.
platform::Result<std::optional<Rows>> documentsByTag(xbase::RecordSet& documents, int docIff,
                                                     const QSet<QString>& iffs,
                                                     const std::vector<int>& from) {
    auto* area = dynamic_cast<xbase::WorkArea*>(&documents);
    const xbase::IndexLookup* lookup = area ? area->indexLookup() : nullptr;
    if (!lookup) return std::optional<Rows>();
    std::vector<xbase::Value> values;
    values.reserve(size_t(iffs.size()));
    for (const QString& iff : iffs) values.push_back(xbase::Value::text(iff));
    auto found = lookup->lookupAny(keyOfField(documents.field(docIff).displayName()), values);
    if (!found) return std::optional<Rows>();
    std::vector<int> read = from;
    read.push_back(docIff);
    auto rows = xbase::pickRecords(*area, std::move(*found), read, true);
    if (!rows || !*rows) return rows;
    // A key cut to the tag's length may take another iff along: the whole value decides.
    Rows kept;
    kept.reserve((*rows)->size());
    for (auto& row : **rows) {
        if (!iffs.contains(row.back().asText())) continue;
        row.pop_back();
        kept.push_back(std::move(row));
    }
    return std::optional<Rows>(std::move(kept));
}

}  // namespace

platform::Result<std::unique_ptr<xbase::Cursor>> changedir(xbase::RecordSet& docsCa,
                                                           xbase::RecordSet& documents,
                                                           const QString& code, bool allLevels,
                                                           const QStringList& gridFields) {
    const int caIff = docsCa.fieldIndex(QStringLiteral("iff"));
    const int caCa = docsCa.fieldIndex(QStringLiteral("ca"));
    if (caIff < 0 || caCa < 0)
        return platform::Result<std::unique_ptr<xbase::Cursor>>::fail(
            QStringLiteral("Таблиця класів документів не має полів iff і ca."));
    auto byTag = classIffsByTag(docsCa, caIff, caCa, code, allLevels);
    if (!byTag) return byTag.status();
    QSet<QString> iffs;
    if (*byTag)
        iffs = std::move(**byTag);
    else
        scanRows(docsCa, [&](const RowView& row) {
            if (classMatches(row.value(caCa).asText(), code, allLevels))
                iffs.insert(row.value(caIff).asText());
            return true;
        });

    std::vector<xbase::ColumnDef> cols;
    std::vector<int> from;
    std::vector<bool> memo;
    auto addColumn = [&](const QString& name) {
        const int i = documents.fieldIndex(name);
        if (i < 0) return;
        const xbase::Field& f = documents.field(i);
        xbase::ColumnDef c{f.displayName(), f.type, f.length, f.decimals, f.isNullable()};
        if (f.isMemo()) c = {f.displayName(), xbase::FieldType::Character, 250, 0, false};
        if (c.type == xbase::FieldType::Character && c.width == 0) c.width = 1;
        if (c.type == xbase::FieldType::Varchar) c.type = xbase::FieldType::Character;
        for (const auto& have : cols)
            if (have.name.compare(c.name, Qt::CaseInsensitive) == 0) return;
        cols.push_back(c);
        from.push_back(i);
        memo.push_back(f.isMemo());
    };
    addColumn(QStringLiteral("id"));
    for (const QString& g : gridFields) addColumn(g.trimmed());
    cols.push_back({QStringLiteral("checked"), xbase::FieldType::Numeric, 1});
    auto made = xbase::Cursor::create(cols);
    if (!made) return made.status();
    std::unique_ptr<xbase::Cursor> group = std::move(*made);
    if (iffs.isEmpty()) return group;

    const int docIff = documents.fieldIndex(QStringLiteral("iff"));
    if (docIff < 0)
        return platform::Result<std::unique_ptr<xbase::Cursor>>::fail(
            QStringLiteral("Таблиця документів не має поля iff."));
    // Few documents of many through the iff tag; the whole table when the class is most of it.
    std::optional<Rows> picked;
    if (size_t(iffs.size()) <= documents.recordCount() / 3) {
        auto tagged = documentsByTag(documents, docIff, iffs, from);
        if (!tagged) return tagged.status();
        picked = std::move(*tagged);
    }
    if (!picked) {
        auto rows = pickRows(documents, from, [&](const RowView& row) {
            return iffs.contains(row.value(docIff).asText());
        });
        if (!rows) return rows.status();
        picked = std::move(*rows);
    }
    QSet<QString> seen;
    for (std::vector<xbase::Value>& row : *picked) {
        for (size_t k = 0; k < from.size(); ++k)
            if (memo[k]) row[k] = xbase::Value::text(row[k].asText().left(250));
        row.push_back(xbase::Value::number(0));
        const QString key = rowKey(row);
        if (seen.contains(key)) continue;
        seen.insert(key);
        auto added = group->appendRow(row);
        if (!added) return added.status();
    }
    group->goTop();
    return group;
}

uint32_t rowOfId(xbase::RecordSet& set, const QString& id) {
    uint32_t found = 0;
    const int col = set.fieldIndex(QStringLiteral("id"));
    if (col < 0) return 0;
    const QString key = id.trimmed();
    xbase::forEachRow(set, [&] {
        if (set.value(col).asText().trimmed() == key) {
            found = set.currentRecno();
            return false;
        }
        return true;
    });
    return found;
}

}  // namespace browsing
