/*
 * Turns a selection of log records into printed lines, text pages, a line table or a worksheet,
 * while a small DBF table decides which fields are printed, in what order and how wide. The column
 * list read from that table has to be the same one for printRows(), headerTexts() and
 * printedLine(), since values meet their columns by index alone. textPages() then joins lines and
 * headers into pages for writeTextFile(). No state is held between calls: each tick or caption
 * change opens the column table anew. Lines split after character 161, a number that firstPart(),
 * writeLineTable() and textPages() must share.
 */
#include "adminui/printout.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

#include "adminui/frmmonitor.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/worksheet.h"
#include "xbase/table.h"

namespace adminui {

using platform::Status;
using xbase::Value;

namespace {

// The field sizes bound what a grid column may carry: a caption has 100 characters, a format 250,
// and number1 two digits, so positions run up to 99.
xbase::TableSpec columnSpec() {
    xbase::TableSpec s;
    s.fields = {{QStringLiteral("nfield"), xbase::FieldType::Character, 50},
                {QStringLiteral("nameu"), xbase::FieldType::Character, 100},
                {QStringLiteral("ccomment"), xbase::FieldType::Character, 250},
                {QStringLiteral("flag1"), xbase::FieldType::Numeric, 1},
                {QStringLiteral("number1"), xbase::FieldType::Numeric, 2}};
    return s;
}

// Cutting comes before padding, so the result has exactly `width` characters; without the cut a
// long value would push the later cells out of line with the header.
QString fit(QString value, int width, bool right) {
    value = value.left(width);
    return right ? value.rightJustified(width) : value.leftJustified(width);
}

// An odd blank goes to the right: "Login" in a width of 10 leaves 5 blanks, 2 before the word and
// 3 after it.
QString centred(const QString& word, int width) {
    const QString w = word.left(width);
    const int blanks = width - int(w.size());
    const int left = blanks / 2;
    return QString(left, u' ') + w + QString(blanks - left, u' ');
}

QString firstPart(const QString& line) { return line.left(161).trimmed(); }

}  // namespace

// Takes the text before the first comma, so "20,R" gives 20. An empty format, a word or a number
// below 1 gives 10, which keeps a cell from having no width.
int PrintColumn::width() const {
    const int w = ccomment.section(u',', 0, 0).trimmed().toInt();
    return w > 0 ? w : 10;
}

// Only a capital R after the first comma counts, blanks around it aside; "20", "20,L" and "20,r"
// are left-aligned.
bool PrintColumn::right() const {
    return ccomment.section(u',', 1, 1).trimmed() == QLatin1String("R");
}

QString columnTablePath(const QString& programFolder) {
    return platform::resolvePath(QStringLiteral("xfieldname.dbf"), programFolder);
}

// Rows are matched by nfield. Rows of the table whose field is no longer in the grid stay as they
// are, and an error stops the run with the rows before it already written.
Status writeColumnTable(const QString& path, const std::vector<PrintColumn>& gridColumns) {
    if (!QFileInfo::exists(path))
        if (auto made = xbase::Table::create(path, columnSpec()); !made) return made.status();
    auto t = xbase::Table::open(path, xbase::OpenMode::Shared);
    if (!t) return t.status();
    // Record numbers by field name, gathered in one pass before anything is written. Names are
    // trimmed because character fields are padded with blanks; should a name occur twice, the
    // later record takes its place in the map.
    QHash<QString, uint32_t> rows;
    {
        xbase::Reader rd(**t);
        while (rd.next())
            rows.insert(rd.value(QStringLiteral("nfield"))->asText().trimmed(), rd.recno());
    }
    for (const PrintColumn& c : gridColumns) {
        xbase::FieldValues v{{QStringLiteral("nameu"), Value::text(c.nameu)},
                             {QStringLiteral("ccomment"), Value::text(c.ccomment)},
                             {QStringLiteral("number1"), Value::number(c.number1)}};
        // For a known field flag1 is left out of the replaced values, which is how the user's tick
        // survives. The caption is among them, so one set through setColumnCaption() gives way to
        // the grid's caption here.
        if (auto it = rows.find(c.nfield); it != rows.end()) {
            if (Status s = (*t)->replace(*it, v); !s) return s;
            continue;
        }
        v.emplace_back(QStringLiteral("nfield"), Value::text(c.nfield));
        v.emplace_back(QStringLiteral("flag1"), Value::number(1));
        if (auto added = (*t)->append(v); !added) return added.status();
    }
    return Status::ok();
}

// A table that can't be opened gives an empty list, the same as a table without rows, so callers
// can't tell the two apart.
std::vector<PrintColumn> readColumnTable(const QString& path) {
    std::vector<PrintColumn> out;
    auto t = xbase::Table::open(path, xbase::OpenMode::Shared);
    if (!t) return out;
    xbase::Reader rd(**t);
    while (rd.next())
        out.push_back({rd.value(QStringLiteral("nfield"))->asText().trimmed(),
                       rd.value(QStringLiteral("nameu"))->asText().trimmed(),
                       rd.value(QStringLiteral("ccomment"))->asText().trimmed(),
                       int(rd.value(QStringLiteral("flag1"))->asNumber()) == 1,
                       int(rd.value(QStringLiteral("number1"))->asNumber())});
    // The table holds rows in the order they were appended, not in grid order. The stable sort
    // leaves columns with equal positions in table order.
    std::stable_sort(out.begin(), out.end(), [](const PrintColumn& a, const PrintColumn& b) {
        return a.number1 < b.number1;
    });
    return out;
}

namespace {
// Changes one field in the first row whose nfield matches and stops there. When no row matches,
// nothing is written and the result is still ok.
Status updateColumn(const QString& path, const QString& nfield, const QString& field,
                    const Value& v) {
    auto t = xbase::Table::open(path, xbase::OpenMode::Shared);
    if (!t) return t.status();
    xbase::Reader rd(**t);
    while (rd.next())
        if (rd.value(QStringLiteral("nfield"))->asText().trimmed() == nfield)
            return (*t)->replace(rd.recno(), field, v);
    return Status::ok();
}
}  // namespace

Status setColumnTicked(const QString& path, const QString& nfield, bool ticked) {
    return updateColumn(path, nfield, QStringLiteral("flag1"), Value::number(ticked ? 1 : 0));
}

Status setColumnCaption(const QString& path, const QString& nfield, const QString& caption) {
    return updateColumn(path, nfield, QStringLiteral("nameu"), Value::text(caption));
}

// Sorts again by position, so the caller may pass the list in any order. With nothing ticked the
// result is empty.
std::vector<PrintColumn> printedColumns(const std::vector<PrintColumn>& all) {
    std::vector<PrintColumn> out;
    for (const PrintColumn& c : all)
        if (c.flag1) out.push_back(c);
    std::stable_sort(out.begin(), out.end(), [](const PrintColumn& a, const PrintColumn& b) {
        return a.number1 < b.number1;
    });
    return out;
}

std::vector<QStringList> printRows(const xbase::Table& log, const std::vector<uint32_t>& selection,
                                   const std::vector<PrintColumn>& columns) {
    // The four sort keys are kept beside the values, because the columns asked for may not include
    // them and times among the values are already text.
    struct Row {
        QString nmash, login;
        QDateTime in, out;
        QStringList values;
    };
    std::vector<Row> rows;
    rows.reserve(selection.size());
    // A field that can't be read counts as an empty key, so its row is still printed.
    auto text = [&](uint32_t r, const QString& f) {
        auto v = log.value(r, f);
        return v ? v->asText().trimmed() : QString();
    };
    auto time = [&](uint32_t r, const QString& f) {
        auto v = log.value(r, f);
        return v ? v->asDateTime() : QDateTime();
    };
    xbase::TableOperation op(log);
    for (uint32_t r : selection) {
        // Records that are deleted, or whose deletion mark can't be read, drop out, so the result
        // may be shorter than the selection.
        auto deleted = log.isDeleted(r);
        if (!deleted || *deleted) continue;
        Row row{text(r, QStringLiteral("nmash")),
                text(r, QStringLiteral("login")),
                time(r, QStringLiteral("time_in")),
                time(r, QStringLiteral("time_out")),
                {}};
        for (const PrintColumn& c : columns) {
            auto v = log.value(r, c.nfield);
            // An unreadable field still adds an empty value; skipping it would shift all later
            // values one column to the left.
            if (!v)
                row.values << QString();
            else if (v->isDateTime())
                row.values << timeText(v->asDateTime());
            else
                row.values << v->asText().trimmed();
        }
        rows.push_back(std::move(row));
    }
    // The order holds whether or not these fields are printed.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        // Names compare as text, character by character, so "PC10" comes before "PC2". Only the
        // start time runs downwards; rows equal in all four keys keep the order of the selection.
        if (a.nmash != b.nmash) return a.nmash < b.nmash;
        if (a.login != b.login) return a.login < b.login;
        if (a.in != b.in) return a.in > b.in;
        return a.out < b.out;
    });
    std::vector<QStringList> out;
    out.reserve(rows.size());
    for (Row& r : rows) out.push_back(std::move(r.values));
    return out;
}

// The length depends on the columns alone: widths 20 and 10 give 1 + 20 + 1 + 10 + 1 = 33
// characters. A value missing at the end of the list prints as a blank cell.
QString printedLine(const std::vector<PrintColumn>& columns, const QStringList& values) {
    QString line;
    for (size_t i = 0; i < columns.size(); ++i)
        line += u'|' + fit(values.value(int(i)), columns[i].width(), columns[i].right());
    return line + u'|';
}

// Splits each caption at its first blank over two header lines: "Start of work" gives "Start"
// above "of work". A one-word caption leaves the lower cell blank. Both lines come out as long as
// a printed line of the same columns.
Headers headerTexts(const std::vector<PrintColumn>& columns) {
    Headers h;
    QString sample;
    for (const PrintColumn& c : columns) {
        const QString caption = c.nameu.trimmed();
        const int blank = int(caption.indexOf(u' '));
        const QString first = blank < 0 ? caption : caption.left(blank);
        const QString rest = blank < 0 ? QString() : caption.mid(blank + 1).trimmed();
        h.cShapka2 += u'|' + centred(first, c.width());
        h.cShapka3 += u'|' + centred(rest, c.width());
        // The sample is filled with x, not blanks, since firstPart() trims: a cut inside a blank
        // cell would make the rule too short. The rule thus has the line's length, at most 161.
        sample += u'|' + QString(c.width(), u'x');
    }
    h.cShapka2 += u'|';
    h.cShapka3 += u'|';
    h.cShapka1 = QString(firstPart(sample + u'|').size(), u'-');
    return h;
}

// A first part of 80 characters still gives layout 1, one of 81 gives layout 2.
int layoutOf(const QString& line) { return firstPart(line).size() <= 80 ? 1 : 2; }

Status writeLineTable(const QString& path, const QStringList& lines) {
    xbase::TableSpec s;
    s.fields = {{QStringLiteral("assa"), xbase::FieldType::Character, 250},
                {QStringLiteral("assa1"), xbase::FieldType::Character, 250}};
    auto t = xbase::Table::create(path, s);
    if (!t) return t.status();
    // Characters from the 322nd on are not stored. Both pieces fit their 250-character fields.
    for (const QString& l : lines)
        if (auto added = (*t)->append({{QStringLiteral("assa"), Value::text(l.left(161))},
                                       {QStringLiteral("assa1"), Value::text(l.mid(161, 160))}});
            !added)
            return added.status();
    return Status::ok();
}

// The height counts the header too: layout 1 has 4 header lines and leaves 59 for rows, so 100
// rows make pages of 59 and 41. Layout 2 leaves 39, or 37 when the header itself needs a second
// part.
QStringList textPages(const QStringList& lines, const Headers& h, int layout, bool wholeLines) {
    const int width = layout == 1 ? 80 : 165;
    const int height = layout == 1 ? 63 : 43;
    QStringList head, body;
    if (wholeLines) {
        // A text file has no page width: every row stays on its line.
        head = QStringList{h.cShapka1, h.cShapka2, h.cShapka3, h.cShapka1};
        body = lines;
    } else {
        head = QStringList{h.cShapka1.left(width), h.cShapka2.left(161).left(width),
                           h.cShapka3.left(161).left(width)};
        if (layout == 2 && h.cShapka2.size() > 161) {
            head << h.cShapka2.mid(161, 160).left(width) << h.cShapka3.mid(161, 160).left(width);
        }
        head << h.cShapka1.left(width);
        for (const QString& l : lines) {
            body << l.left(161).left(width);
            if (layout == 2 && l.size() > 161) body << l.mid(161, 160).left(width);
        }
    }
    QStringList pages;
    // At least one body line per page keeps the loop below moving forward.
    const int per = std::max(1, height - int(head.size()));
    // Without any rows the test on `pages` still lets one page through, holding the header alone.
    for (int at = 0; at < body.size() || pages.isEmpty(); at += per) {
        QStringList page = head;
        page << body.mid(at, per);
        pages << page.join(u'\n');
        if (body.isEmpty()) break;
    }
    return pages;
}

Status writeTextFile(const QString& path, const QStringList& pages) {
    QFile::remove(path);
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return Status::fail(QStringLiteral("Неможливо створити файл ") + path);
    // The form feed lands at the start of the next page's first line. Line ends are converted
    // once, after joining; the last one is added as CR LF afterwards, since replacing it too would
    // double its CR.
    QString all = pages.join(QStringLiteral("\n\f"));
    all.replace(u'\n', QStringLiteral("\r\n"));
    f.write(platform::encode(all + QStringLiteral("\r\n"), platform::CodePage::Windows1251));
    // The result of write() needs no test of its own: QSaveFile remembers a write error and
    // commit() then fails.
    if (!f.commit()) return Status::fail(QStringLiteral("Неможливо записати файл ") + path);
    return Status::ok();
}

// Takes the uncut values of printRows() and whole captions, so neither the column widths nor the
// two-line header split applies here.
Status writeLogWorksheet(const QString& path, const std::vector<PrintColumn>& columns,
                         const std::vector<QStringList>& rows) {
    platform::Worksheet sheet;
    sheet.title = QStringLiteral("Журнал доступу до задачі");
    for (const PrintColumn& c : columns) sheet.headers << c.nameu;
    for (const QStringList& r : rows) {
        std::vector<platform::SheetCell> cells;
        for (const QString& v : r) cells.push_back({v});
        sheet.rows.push_back(std::move(cells));
    }
    sheet.stamp = timeText(QDateTime::currentDateTime());
    return platform::writeWorksheet(path, sheet);
}

}  // namespace adminui
