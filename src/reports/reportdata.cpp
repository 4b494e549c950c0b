#include "reports/reportdata.h"

#include <QDir>
#include <QFileInfo>

#include "platform/errorlog.h"
#include "platform/officeconvert.h"
#include "platform/paths.h"
#include "xbase/database.h"
#include "xbase/table.h"

namespace reports {

int Rows::col(const QString& name) const {
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

platform::Result<Rows> readRows(const xbase::Database& db, const QString& table,
                                const QStringList& fields, const RunHooks* hooks) {
    Rows out;
    out.fields = fields;
    if (!db.hasTable(table)) return out;
    auto t = db.openTable(table, xbase::OpenMode::Shared);
    if (!t) return platform::Result<Rows>::fail(t.message());
    out.present = true;
    std::vector<int> index;
    for (const QString& f : fields) index.push_back((*t)->fieldIndex(f));
    xbase::Reader r(**t);
    while (r.next()) {
        if (hooks && out.rows.size() % 4096 == 0 && hooks->stop())
            return platform::Result<Rows>::fail(QString());
        std::vector<xbase::Value> row;
        row.reserve(index.size());
        for (int i : index) {
            if (i < 0) {
                row.push_back(xbase::Value::null());
                continue;
            }
            auto v = r.value(i);
            if (!v) return platform::Result<Rows>::fail(v.message());
            row.push_back(std::move(*v));
        }
        out.rows.push_back(std::move(row));
    }
    if (r.problem().kind != xbase::ErrorKind::None)
        return platform::Result<Rows>::fail(r.problem().message);
    return out;
}

struct TableScan::Entry {
    xbase::Value value;
    QString text;
};

struct TableScan::Column {
    int field = -1;  // -1: the table lacks it
    int offset = 0, length = 0;
    bool cached = false;  // plain stored bytes: equal bytes, equal values
    qsizetype hits = 0;
    bool plainText = false;
    QHash<QByteArray, Entry> seen;
    Entry current;              // the value of this row when it is not cached
    const Entry* at = nullptr;  // this row's, once looked up
};

namespace {
// Enough for the names and dates that repeat; a field of unique values stops adding.
constexpr qsizetype kSeenLimit = 1 << 16;
constexpr qsizetype kTrialSize = 1024;
constexpr quint64 kCheckEvery = 4096;
}  // namespace

TableScan::TableScan(const xbase::Database& db, const QString& table, const QStringList& fields,
                     const RunHooks& hooks, int fromPercent, int toPercent)
    : hooks_(hooks), from_(fromPercent), to_(toPercent), columns_(size_t(fields.size())) {
    if (!db.hasTable(table)) return;
    auto t = db.openTable(table, xbase::OpenMode::Shared);
    if (!t) {
        failure_ = t.message();
        return;
    }
    table_ = std::move(*t);
    for (int i = 0; i < fields.size(); ++i) {
        Column& c = columns_[size_t(i)];
        c.field = table_->fieldIndex(fields[i]);
        if (c.field < 0) {
            c.current.value = xbase::Value::null();
            continue;
        }
        const xbase::Field& f = table_->field(c.field);
        c.offset = f.offset;
        c.length = f.length;
        c.cached = !f.isMemo() && !f.isNullable() && f.lengthBit < 0 &&
                   f.type != xbase::FieldType::Varchar && f.type != xbase::FieldType::Varbinary;
        c.plainText = c.cached && f.type == xbase::FieldType::Character;
    }
    reader_ = std::make_unique<xbase::Reader>(*table_);
}

TableScan::~TableScan() = default;

bool TableScan::next() {
    if (!reader_ || stopped_ || !failure_.isEmpty()) return false;
    if (rows_ % kCheckEvery == 0) {
        if (hooks_.stop()) {
            stopped_ = true;
            return false;
        }
        const quint64 count = std::max<quint64>(1, table_->recordCount());
        hooks_.tell(from_ +
                    int((to_ - from_) * std::min<quint64>(reader_->recno(), count) / count));
    }
    if (!reader_->next()) {
        if (reader_->problem().kind != xbase::ErrorKind::None)
            failure_ = reader_->problem().message;
        return false;
    }
    ++rows_;
    for (Column& c : columns_) c.at = nullptr;
    return true;
}

const TableScan::Entry& TableScan::entry(int column) {
    Column& c = columns_[size_t(column)];
    if (c.at) return *c.at;
    if (c.field < 0) return *(c.at = &c.current);
    auto decode = [&](Entry& e) {
        auto v = reader_->value(c.field);
        if (!v) {
            if (failure_.isEmpty()) failure_ = v.message();
            e.value = xbase::Value::null();
        } else {
            e.value = std::move(*v);
        }
        e.text = reports::text(e.value);
    };
    if (c.cached) {
        const QByteArray bytes = QByteArray::fromRawData(reader_->raw() + c.offset, c.length);
        auto it = c.seen.constFind(bytes);
        if (it != c.seen.constEnd()) {
            ++c.hits;
            return *(c.at = &*it);
        }
        // A field whose values hardly repeat (keys, numbers of documents) is decoded row by row.
        if (c.seen.size() >= kTrialSize && c.hits < c.seen.size()) {
            c.cached = false;
            c.seen.clear();
        } else if (c.seen.size() < kSeenLimit) {
            Entry e;
            decode(e);
            return *(c.at = &*c.seen.insert(QByteArray(bytes.constData(), bytes.size()), e));
        }
    }
    decode(c.current);
    return *(c.at = &c.current);
}

const xbase::Value& TableScan::value(int column) { return entry(column).value; }

const QString& TableScan::text(int column) { return entry(column).text; }

QByteArray TableScan::key(int column) {
    const Column& c = columns_[size_t(column)];
    if (!c.plainText) return text(column).toUtf8();
    const char* p = reader_->raw() + c.offset;
    int from = 0, to = c.length;
    while (from < to && p[from] == ' ') ++from;
    while (to > from && p[to - 1] == ' ') --to;
    return QByteArray(p + from, to - from);
}

bool hasField(const xbase::Database& db, const QString& table, const QString& field) {
    if (!db.hasTable(table)) return false;
    auto t = db.openTable(table, xbase::OpenMode::Shared);
    return t && (*t)->fieldIndex(field) >= 0;
}

QString text(const xbase::Value& v) {
    if (v.isNull()) return QString();
    if (v.isDate()) return dateText(v);
    if (v.isNumber()) return v.isBlank() ? QString() : QString::number(v.asNumber(), 'g', 15);
    return v.asText().trimmed();
}

QString dateText(const QDate& d) {
    return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

QString dateText(const xbase::Value& v) {
    if (v.isNull()) return QString();
    return dateText(v.asDate());
}

QString numberText(const xbase::Value& v, int decimals) {
    if (v.isNull()) return QString();
    if (v.isText()) return v.asText().trimmed();
    return QString::number(v.asNumber(), 'f', decimals);
}

bool emptyValue(const xbase::Value& v) { return v.isNull() || text(v).isEmpty(); }

ClassCodes classCodes(const xbase::Database& db) {
    ClassCodes out;
    auto rows =
        readRows(db, QStringLiteral("docs_ca"), {QStringLiteral("iff"), QStringLiteral("ca")});
    if (!rows) return out;
    for (const auto& r : rows->rows) out[text(r[0])] << text(r[1]);
    return out;
}

bool inClass(const ClassCodes& codes, const QString& iff, const QString& classId) {
    const QString cls = classId.trimmed();
    if (cls.isEmpty()) return true;
    for (const QString& ca : codes.value(iff.trimmed()))
        if (!ca.isEmpty() && ca.startsWith(cls)) return true;
    return false;
}

QString templatePath(const QString& programFolder, const QString& file) {
    // A Word template the installation keeps in place of the built-in one is taken, made into
    // .docx once; without LibreOffice the built-in one serves.
    const QString folder = platform::resolvePath(QStringLiteral("Reports"), programFolder);
    if (QFileInfo(folder).isDir())
        if (const platform::Status s = platform::takeCustomisedTemplate(folder, file); !s)
            qWarning("%s", qUtf8Printable(s.message()));
    const QString path = platform::resolvePath(QStringLiteral("Reports\\") + file, programFolder);
    return QFileInfo(path).isFile() ? path : QString();
}

int twips(double cm) { return int(cm / 2.54 * 1440.0 + 0.5); }

ReportRun buildList(const ReportContext& context, const ListSpec& spec) {
    ReportRun run;
    const QString templ = templatePath(context.programFolder, spec.templateFile);
    if (templ.isEmpty()) {
        run.messages << QStringLiteral("Не знайдено шаблон звіту");
        run.after = After::Waiting;
        return run;
    }
    auto doc = platform::DocxDocument::open(templ);
    if (!doc) {
        run.messages << doc.message();
        run.after = After::Waiting;
        return run;
    }
    QList<QStringList> table;
    QStringList headings;
    platform::DocxDocument::TableStyle style;
    for (const ListColumn& c : spec.columns) {
        headings << c.heading;
        style.widths << twips(c.cm);
    }
    table << headings;
    table.reserve(spec.rows.size() + 1);
    run.rows.reserve(spec.rows.size());
    for (int i = 0; i < spec.rows.size(); ++i) {
        QStringList cells;
        cells.reserve(spec.rows[i].size() + 1);
        cells << QString::number(i + 1);
        for (const QString& c : spec.rows[i]) {
            QString t = c;
            while (t.endsWith(u' ')) t.chop(1);
            cells << t;
        }
        run.rows << cells;
        table << cells;
    }
    style.headingRow = true;
    style.doubleRule = true;
    style.fontName = QStringLiteral("Times New Roman");
    style.pointSize = 12;
    for (const QString& line : spec.heading) doc->addParagraph(line);
    doc->addParagraph(QString());
    doc->addTable(table, style);
    // A template without one of the bookmarks still makes its list.
    platform::ignoreResult(doc->fillBookmark(QStringLiteral("base"), context.dbmem.trimmed()),
                           "a template without the bookmark leaves it out");
    platform::ignoreResult(doc->fillBookmark(QStringLiteral("today"), dateText(context.today)),
                           "a template without the bookmark leaves it out");
    run.heading = spec.heading;
    run.documents.push_back({spec.caption, std::move(*doc)});
    return run;
}

}  // namespace reports
