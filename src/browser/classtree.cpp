#include "browser/classtree.h"

#include <QSet>

#include "browser/rowscan.h"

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
    QSet<QString> iffs;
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
    auto rows = pickRows(documents, from, [&](const RowView& row) {
        return iffs.contains(row.value(docIff).asText());
    });
    if (!rows) return rows.status();
    QSet<QString> seen;
    for (std::vector<xbase::Value>& row : *rows) {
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
