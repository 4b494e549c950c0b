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
                                const QStringList& fields) {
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
    for (int i = 0; i < spec.rows.size(); ++i) {
        QStringList cells{QString::number(i + 1)};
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
    platform::ignoreResult(doc->fillBookmark(QStringLiteral("base"), context.dbmem.trimmed()), "a template without the bookmark leaves it out");
    platform::ignoreResult(doc->fillBookmark(QStringLiteral("today"), dateText(context.today)), "a template without the bookmark leaves it out");
    run.heading = spec.heading;
    run.documents.push_back({spec.caption, std::move(*doc)});
    return run;
}

}  // namespace reports
