#include "browser/layoutmemory.h"

#include <QDir>
#include <QFileInfo>

namespace browsing {

namespace {

const QString kName = QStringLiteral("setusers");

QString text(const xbase::Table& t, uint32_t recno, const char* field) {
    auto v = t.value(recno, QString::fromLatin1(field));
    return v ? v->asText().trimmed() : QString();
}

// Column texts keep their leading blanks: positions are by character.
QString raw(const xbase::Table& t, uint32_t recno, const char* field) {
    auto v = t.value(recno, QString::fromLatin1(field));
    return v ? v->asText() : QString();
}

int number(const xbase::Table& t, uint32_t recno, const char* field) {
    auto v = t.value(recno, QString::fromLatin1(field));
    return v ? int(v->asNumber()) : 0;
}

bool live(const xbase::Table& t, uint32_t recno) {
    auto d = t.isDeleted(recno);
    return d && !*d;
}

// The rows of a computer's layout, in table order.
QList<uint32_t> layoutRows(const xbase::Table& t, const QString& computer) {
    QList<uint32_t> rows;
    const QString me = computer.trimmed().toLower();
    for (uint32_t r = 1; r <= t.recordCount(); ++r)
        if (live(t, r) && text(t, r, "muser").toLower() == QLatin1String("_browser_") &&
            text(t, r, "machine").toLower() == me)
            rows << r;
    return rows;
}

QString rightAligned(int n, int width) {
    return QString::number(n).rightJustified(width, u' ').right(width);
}

int clamp(int v, int digits) { return std::clamp(v, 0, digits == 3 ? 999 : 9999); }

}  // namespace

xbase::TableSpec setusersSpec() {
    using xbase::FieldType;
    xbase::TableSpec spec;
    spec.fields = {{"muser", FieldType::Memo},         {"machine", FieldType::Memo},
                   {"nform", FieldType::Memo},         {"ngrid", FieldType::Memo},
                   {"cleft", FieldType::Numeric, 3},   {"cwidth", FieldType::Numeric, 4},
                   {"cheight", FieldType::Numeric, 4}, {"ctop", FieldType::Numeric, 3},
                   {"colord", FieldType::Memo},        {"ena", FieldType::Memo},
                   {"colwidth", FieldType::Memo},      {"tset", FieldType::Numeric, 1},
                   {"wstate", FieldType::Numeric, 1}};
    return spec;
}

platform::Result<bool> ensureSetusers(xbase::Database& db) {
    const QDir folder = QFileInfo(db.path()).absoluteDir();
    auto fileOf = [&](const char* ext) {
        for (const QString& e : folder.entryList(QDir::Files))
            if (e.compare(kName + QString::fromLatin1(ext), Qt::CaseInsensitive) == 0)
                return folder.filePath(e);
        return QString();
    };
    if (db.hasTable(kName)) {
        if (!fileOf(".dbf").isEmpty()) {
            // Listed and there: readable, or left as it is.
            return bool(db.openTable(kName, xbase::OpenMode::Shared));
        }
        if (platform::Status s = db.removeTable(kName, false); !s) return s;
    } else {
        for (const char* ext : {".dbf", ".fpt"})
            if (const QString f = fileOf(ext); !f.isEmpty()) QFile::remove(f);
    }
    auto made = db.createTable(kName, setusersSpec());
    if (!made) return platform::Result<bool>::fail(made.message());
    return true;
}

void columnTexts(const QList<ColumnLayout>& columns, QString* colord, QString* colwidth,
                 QString* ena) {
    colord->clear();
    colwidth->clear();
    ena->clear();
    for (const ColumnLayout& c : columns) {
        *colord += rightAligned(c.position, 3);
        *colwidth += rightAligned(c.width, 4);
        *ena += c.width >= 1 ? u't' : u'f';
    }
}

QList<ColumnLayout> parseColumns(const QString& colord, const QString& colwidth,
                                 const QString& ena) {
    QList<ColumnLayout> out;
    for (int i = 0;; ++i) {
        if (colord.size() < 3 * (i + 1) || colwidth.size() < 4 * (i + 1) || ena.size() < i + 1)
            break;
        bool okPos = false, okWidth = false;
        ColumnLayout c;
        c.position = colord.mid(3 * i, 3).trimmed().toInt(&okPos);
        c.width = colwidth.mid(4 * i, 4).trimmed().toInt(&okWidth);
        c.enabled = ena.at(i).toLower() == u't';
        if (!okPos || !okWidth) break;
        out << c;
    }
    return out;
}

std::optional<BrowserLayout> readBrowserLayout(const xbase::Table& t, const QString& computer) {
    const QList<uint32_t> rows = layoutRows(t, computer);
    if (rows.isEmpty()) return std::nullopt;
    const uint32_t r = rows.first();
    BrowserLayout l;
    l.splitLeft = text(t, r, "nform").toInt();
    l.splitTop = text(t, r, "ngrid").toInt();
    l.left = number(t, r, "cleft");
    l.top = number(t, r, "ctop");
    l.width = number(t, r, "cwidth");
    l.height = number(t, r, "cheight");
    l.wstate = number(t, r, "wstate");
    l.tset = number(t, r, "tset");
    l.columns = parseColumns(raw(t, r, "colord"), raw(t, r, "colwidth"), raw(t, r, "ena"));
    return l;
}

platform::Status writeBrowserLayout(xbase::Table& t, const QString& computer,
                                    const BrowserLayout& l) {
    using xbase::Value;
    const QList<uint32_t> rows = layoutRows(t, computer);
    uint32_t r = rows.isEmpty() ? 0 : rows.first();
    if (r == 0) {
        auto added = t.append({{"muser", Value::text(QStringLiteral("_browser_"))},
                               {"machine", Value::text(computer.trimmed())},
                               {"tset", Value::number(0)}});
        if (!added) return platform::Status::fail(added.message());
        r = *added;
    }
    QString colord, colwidth, ena;
    columnTexts(l.columns, &colord, &colwidth, &ena);
    // A table made by an older program may lack some columns: those are left out.
    xbase::FieldValues values{{"nform", Value::text(QString::number(l.splitLeft))},
                              {"ngrid", Value::text(QString::number(l.splitTop))},
                              {"wstate", Value::number(2)},
                              {"cwidth", Value::number(clamp(std::abs(l.width), 4))},
                              {"cheight", Value::number(clamp(std::abs(l.height), 4))},
                              {"ctop", Value::number(clamp(l.top, 3))},
                              {"cleft", Value::number(clamp(l.left, 3))},
                              {"colord", Value::text(colord)},
                              {"colwidth", Value::text(colwidth)},
                              {"ena", Value::text(ena)}};
    std::erase_if(values, [&](const auto& v) { return t.fieldIndex(v.first) < 0; });
    return t.replace(r, values);
}

platform::Status deleteBrowserLayout(xbase::Table& t, const QString& computer) {
    for (uint32_t r : layoutRows(t, computer))
        if (platform::Status s = t.deleteRecord(r); !s) return s;
    return platform::Status::ok();
}

StateColours stateColours(const QString& nform, const QString& ngrid, int gridColour) {
    const QString grid = QString::number(gridColour);
    StateColours out;
    out.colord = QString(ngrid).replace(QStringLiteral("backcolor"), grid);
    out.stand = nform;
    if (QString(nform).remove(QStringLiteral("backcolor")).remove(u',').trimmed().isEmpty())
        out.stand.clear();
    if (out.colord.trimmed().isEmpty()) {
        out.colord = QStringLiteral(",");
        for (int i = 0; i < int(out.stand.count(u',')) - 1; ++i) out.colord += grid + u',';
    }
    return out;
}

StateColours readStateColours(const xbase::Table& t, const QString& computer, int gridColour) {
    const QString me = computer.trimmed().toLower();
    for (uint32_t r = 1; r <= t.recordCount(); ++r)
        if (live(t, r) && text(t, r, "muser") == QLatin1String("_color_") &&
            text(t, r, "machine") == me)
            return stateColours(raw(t, r, "nform"), raw(t, r, "ngrid"), gridColour);
    return {};
}

platform::Status ensureBaseId(xbase::Table& t, const QString& fconfid) {
    for (uint32_t r = 1; r <= t.recordCount(); ++r)
        if (live(t, r) && text(t, r, "muser") == QLatin1String("_baseid_"))
            return platform::Status::ok();
    auto added = t.append({{"muser", xbase::Value::text(QStringLiteral("_baseid_"))},
                           {"nform", xbase::Value::text(fconfid)}});
    return added ? platform::Status::ok() : platform::Status::fail(added.message());
}

}  // namespace browsing
