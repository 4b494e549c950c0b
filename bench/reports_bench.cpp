// The largest list reports of the report wizards over 100 000 documents, from the tables to
// the written .docx: the fund register's list of database 4417 (capped at 10000 rows) beside
// a hand-written reference that reads the same fields and writes the same table, and the
// products sold per client of database 7718 (every product row of 100 000 invoices). Those
// rows once more as a bare table document beside a baseline that streams the same main part
// through libxml2's text writer into the package.
#include <libxml/xmlwriter.h>
#include <minizip/zip.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>

#include "benchcommon.h"
#include "platform/clock.h"
#include "platform/docx.h"
#include "reports/reportdata.h"
#include "reports/reports4417.h"
#include "reports/reports7718.h"
#include "reports/templates.h"
#include "sampledb/generator.h"
#include "xbase/database.h"
#include "xbase/table.h"

namespace {

// A constructor that returns early leaves ok false, which is what each benchmark tests before
// using the sample. dir is declared first and so destroyed last, after both databases are gone
// from the folder it deletes.
struct Data {
    QTemporaryDir dir;
    std::unique_ptr<xbase::Database> docs, sales;
    reports::ReportContext context, salesContext;
    bool ok = false;

    Data() {
        const QString prog = dir.filePath(QStringLiteral("prog"));
        // The templates have to lie in the Reports folder under prog, because prog is what the
        // context hands the wizards as programFolder.
        if (!reports::writeWizardTemplates(prog + QStringLiteral("/Reports"))) return;
        for (const char* code : {"4417", "7718"}) {
            sampledb::Options o;
            o.outDir = prog + QStringLiteral("/bases/") + QLatin1String(code);
            o.docs = 100000;
            o.maxFiles = 0;
            o.code = QLatin1String(code);
            if (!sampledb::generate(o, platform::Clock::current())) return;
            // open gives a result that owns the database. The line after the check moves it into
            // docs for code 4417 and into sales for 7718, so both outlive this loop.
            auto db = xbase::Database::open(o.outDir + QStringLiteral("/edb.dbc"));
            if (!db) return;
            (QLatin1String(code) == QLatin1String("4417") ? docs : sales) = std::move(*db);
        }
        // The contexts only borrow the databases through raw pointers, so they are filled after
        // the loop has put both into their owners. Replacing docs or sales later would leave these
        // pointers dangling.
        context.db = docs.get();
        context.programFolder = prog;
        context.dbmem = QStringLiteral("Зразкова база");
        // A fixed day, so that what the reports take from today does not change with the day of
        // the run.
        context.today = QDate(2026, 12, 27);
        // The copy takes over the folder, name and date, and only the database is then exchanged.
        // Fields set on context after this line would not reach salesContext.
        salesContext = context;
        salesContext.db = sales.get();
        ok = true;
    }
};

Data& data() {
    // Built on the first call and kept until the program ends. Google Benchmark may call a
    // benchmark function several times while it settles the iteration count, and the 100 000
    // documents are still generated once. The callers make the first call ahead of their timed
    // loops.
    static Data d;
    return d;
}

// Called from inside the timed loops, so packing and writing the file count as part of the report.
// Each document goes to the same out.docx, so with several of them the last one remains on disk.
void saveAll(reports::ReportRun& run, benchmark::State& state) {
    for (auto& doc : run.documents)
        if (!doc.doc.save(data().dir.filePath(QStringLiteral("out.docx"))))
            state.SkipWithError("save");
}

void BM_FundList100k(benchmark::State& state) {
    Data& d = data();
    if (!d.ok) return state.SkipWithError("no sample");
    for (auto _ : state) {
        // The wizard is made anew in each iteration, so whatever its constructor costs is measured
        // along with the report.
        reports::Reports4417 w(d.context, reports::Reports4417::Variant::Base);
        auto run = w.data5(reports::Params{});
        // The hand-written reference cuts its own list to 10000 rows, so the two times compare
        // only when the wizard delivers exactly that many.
        if (run.rows.size() != 10000) state.SkipWithError("not capped at 10000");
        saveAll(run, state);
    }
}
BENCHMARK(BM_FundList100k)->Unit(benchmark::kMillisecond);

// The same 10000 rows read straight from the table and written as one table.
void BM_HandWrittenFundList(benchmark::State& state) {
    Data& d = data();
    if (!d.ok) return state.SkipWithError("no sample");
    for (auto _ : state) {
        // The table is opened within the timed loop, and the field names are looked up once per
        // opening, so that the row loop works with plain indexes.
        auto t = d.docs->openTable(QStringLiteral("docs"));
        const int iff = (*t)->fieldIndex(QStringLiteral("iff")),
                  cap = (*t)->fieldIndex(QStringLiteral("caption")),
                  name = (*t)->fieldIndex(QStringLiteral("nameua")),
                  kst = (*t)->fieldIndex(QStringLiteral("kst")),
                  txf = (*t)->fieldIndex(QStringLiteral("txf"));
        QList<QStringList> rows;
        xbase::Reader r(**t);
        while (r.next()) {
            const xbase::Value f = *r.value(txf);
            // Documents whose txf is empty or zero are left out before their other fields are
            // read, which spares the text conversions for rows that would not be listed.
            if (f.isNull() || f.asNumber() == 0) continue;
            // iff takes the first place only as the sort key. It is replaced by the running number
            // further down.
            rows << QStringList{r.value(iff)->asText(), r.value(cap)->asText().trimmed(),
                                r.value(name)->asText().trimmed(),
                                r.value(kst)->asText().trimmed()};
        }
        // The order is that of text, not of numbers: "10" would sort before "9" if the values were
        // not padded to one width.
        std::sort(rows.begin(), rows.end(),
                  [](const QStringList& a, const QStringList& b) { return a[0] < b[0]; });
        // The cut has to follow the sort. Done earlier, it would keep the first 10000 rows read
        // instead of the first 10000 by iff.
        rows = rows.mid(0, 10000);
        // The sort key is no longer needed here, so its column becomes the running number, 1 for
        // the first row up to 10000 for the last of a full list.
        for (int i = 0; i < rows.size(); ++i) rows[i][0] = QString::number(i + 1);
        auto doc = platform::DocxDocument::blank();
        doc.addParagraph(QStringLiteral("НД, наявні в фонді."));
        doc.addTable(rows, true);
        if (!doc.save(d.dir.filePath(QStringLiteral("hand.docx")))) state.SkipWithError("save");
    }
}
BENCHMARK(BM_HandWrittenFundList)->Unit(benchmark::kMillisecond);

void BM_SoldPerClient100k(benchmark::State& state) {
    Data& d = data();
    if (!d.ok) return state.SkipWithError("no sample");
    for (auto _ : state) {
        reports::Reports7718 w(d.salesContext);
        reports::Params p;
        // The period has to span the invoice dates of the sample, or rows would drop out of the
        // report. soldRows and wholeRange use the same two days.
        p.from = QDate(2000, 1, 1);
        p.to = QDate(2030, 1, 1);
        auto run = w.run(1, p);
        // Set again in each iteration, so the value shown is the last run's row count, without any
        // heading row.
        state.counters["rows"] = double(run.rows.size());
        saveAll(run, state);
    }
}
BENCHMARK(BM_SoldPerClient100k)->Unit(benchmark::kMillisecond);

// The sold-per-client rows with a heading row, read once.
const QList<QStringList>& soldRows() {
    // The static lambda runs the report once, and the table benchmarks that share its result call
    // it before their timed loops, so the reading of the database is not in their times. A failed
    // sample gives an empty list.
    static const QList<QStringList> rows = [] {
        QList<QStringList> out;
        Data& d = data();
        if (!d.ok) return out;
        reports::Reports7718 w(d.salesContext);
        reports::Params p;
        p.from = QDate(2000, 1, 1);
        p.to = QDate(2030, 1, 1);
        auto run = w.run(1, p);
        int columns = 0;
        // The widest row sets the number of columns. Shorter rows are not padded here; the two zip
        // writers read cells with value(c), which gives an empty string beyond the end of a row.
        for (const QStringList& r : run.rows) columns = std::max(columns, int(r.size()));
        QStringList heading;
        for (int c = 0; c < columns; ++c) heading << QStringLiteral("Графа %1").arg(c + 1);
        // The heading goes in as one element and the run's rows are appended one by one behind it,
        // so the size is the row count plus one. A run without rows leaves just the heading, which
        // the callers refuse with their test for fewer than two.
        out << heading << run.rows;
        return out;
    }();
    return rows;
}

// These settings have to agree with the markup that the streamed and bare writers spell out: the
// repeated heading row, the double rule below it, the font, and w:sz 24, which counts half-points
// and so equals the 12 points here. If one side changes alone, the ratios compare different
// documents.
platform::DocxDocument::TableStyle listStyle() {
    platform::DocxDocument::TableStyle style;
    style.headingRow = true;
    style.doubleRule = true;
    style.fontName = QStringLiteral("Times New Roman");
    style.pointSize = 12;
    return style;
}

void BM_Table200k(benchmark::State& state) {
    const QList<QStringList>& rows = soldRows();
    if (rows.size() < 2) return state.SkipWithError("no rows");
    for (auto _ : state) {
        auto doc = platform::DocxDocument::blank();
        doc.addParagraph(QStringLiteral("Продані товари"));
        doc.addTable(rows, listStyle());
        if (!doc.save(data().dir.filePath(QStringLiteral("table.docx"))))
            state.SkipWithError("save");
    }
    // This count includes the heading row, so it is one more than the rows of the sold-per-client
    // report.
    state.counters["rows"] = double(rows.size());
}
BENCHMARK(BM_Table200k)->Unit(benchmark::kMillisecond);

// A zip with two small parts in the place of the package's own, its main part opened to be
// deflated as fast as a long list is.
zipFile openPackage(const QString& path) {
    // APPEND_STATUS_CREATE starts a new archive, so each iteration replaces the file of the one
    // before instead of adding to it.
    zipFile z = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    zip_fileinfo info{};
    for (const char* part : {"[Content_Types].xml", "_rels/.rels"}) {
        zipOpenNewFileInZip64(z, part, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, 0);
        // 300 bytes of filler stand for the content of each part. The archive costs about what a
        // package would, but it is not a document that a word processor could open.
        const QByteArray small(300, 'x');
        zipWriteInFileInZip(z, small.constData(), unsigned(small.size()));
        zipCloseFileInZip(z);
    }
    // This entry is left open on return. The caller writes the main part into it, then closes the
    // entry and after it the archive, in that order.
    zipOpenNewFileInZip64(z, "word/document.xml", &info, nullptr, 0, nullptr, 0, nullptr,
                          Z_DEFLATED, Z_BEST_SPEED, 0);
    return z;
}

// The same document.xml written element by element with libxml2's streaming writer, deflated
// as fast into a zip, with the two small package parts beside it.
void BM_StreamedTable200k(benchmark::State& state) {
    const QList<QStringList>& rows = soldRows();
    if (rows.size() < 2) return state.SkipWithError("no rows");
    // The heading row is as wide as the widest row, so its size holds for the whole table. The
    // width is an integer division: six columns would get 2466 each, and the remainder of 4 is
    // dropped.
    const int columns = int(rows[0].size());
    const QByteArray width = QByteArray::number(14800 / columns);
    const QString path = data().dir.filePath(QStringLiteral("streamed.docx"));
    for (auto _ : state) {
        zipFile z = openPackage(path);
        // libxml2 wants the number of bytes taken, or -1 on failure, whereas minizip returns a
        // status, so ZIP_OK is translated into len. The callbacks are plain C functions and cannot
        // capture, which is why the zip handle travels as the context. The close callback does
        // nothing, since the entry and the archive are closed at the end of the iteration.
        xmlOutputBufferPtr out = xmlOutputBufferCreateIO(
            [](void* ctx, const char* buf, int len) {
                return zipWriteInFileInZip(static_cast<zipFile>(ctx), buf, unsigned(len)) == ZIP_OK
                           ? len
                           : -1;
            },
            [](void*) { return 0; }, z, nullptr);
        // The writer takes over the output buffer, so out is not freed separately;
        // xmlFreeTextWriter does that.
        xmlTextWriterPtr wr = xmlNewTextWriter(out);
        auto X = [](const char* s) { return reinterpret_cast<const xmlChar*>(s); };
        auto start = [&](const char* n) { xmlTextWriterStartElement(wr, X(n)); };
        // Closes whichever element was opened last. The number of end calls must therefore match
        // the nesting exactly, or all that follows lands at the wrong depth.
        auto end = [&] { xmlTextWriterEndElement(wr); };
        // Attributes can only be written between the start of an element and its first content, so
        // each attr call directly follows its start or another attr.
        auto attr = [&](const char* n, const char* v) {
            xmlTextWriterWriteAttribute(wr, X(n), X(v));
        };
        xmlTextWriterStartDocument(wr, nullptr, "UTF-8", "yes");
        start("w:document");
        attr("xmlns:w", "http://schemas.openxmlformats.org/wordprocessingml/2006/main");
        start("w:body");
        start("w:p");
        start("w:r");
        start("w:t");
        attr("xml:space", "preserve");
        xmlTextWriterWriteString(wr, X("Продані товари"));
        // Closes w:t, w:r and w:p. The comma operator runs its operands from left to right, and
        // the chained calls below rely on that order too.
        end(), end(), end();
        start("w:tbl");
        start("w:tblPr");
        start("w:tblW"), attr("w:w", "0"), attr("w:type", "auto"), end();
        start("w:tblBorders");
        for (const char* side :
             {"w:top", "w:left", "w:bottom", "w:right", "w:insideH", "w:insideV"}) {
            start(side), attr("w:val", "single"), attr("w:sz", "4"), attr("w:space", "0");
            attr("w:color", "000000"), end();
        }
        end(), end();
        start("w:tblGrid");
        for (int c = 0; c < columns; ++c) start("w:gridCol"), attr("w:w", width.constData()), end();
        end();
        for (int r = 0; r < rows.size(); ++r) {
            start("w:tr");
            // w:tblHeader makes a word processor repeat this row at the top of each page the table
            // runs over.
            if (r == 0) start("w:trPr"), start("w:tblHeader"), end(), end();
            for (int c = 0; c < columns; ++c) {
                start("w:tc");
                start("w:tcPr");
                start("w:tcW"), attr("w:w", width.constData()), attr("w:type", "dxa"), end();
                // Only heading cells carry a border of their own, the double rule. The other cells
                // take the single lines set for the whole table in w:tblBorders.
                if (r == 0) {
                    start("w:tcBorders"), start("w:bottom"), attr("w:val", "double");
                    attr("w:sz", "4"), attr("w:space", "0"), attr("w:color", "000000");
                    end(), end();
                }
                end();
                start("w:p");
                const QString text = rows[r].value(c);
                // An empty cell gets no run but keeps its w:p, because WordprocessingML requires a
                // paragraph in every table cell.
                if (!text.isEmpty()) {
                    start("w:r");
                    start("w:rPr");
                    start("w:rFonts");
                    for (const char* a : {"w:ascii", "w:hAnsi", "w:cs"}) attr(a, "Times New Roman");
                    end();
                    if (r == 0) start("w:b"), end();
                    start("w:sz"), attr("w:val", "24"), end();
                    end();
                    start("w:t");
                    attr("xml:space", "preserve");
                    // xmlTextWriterWriteString escapes the markup characters itself, work that the
                    // bare writer does by hand. The temporary UTF-8 array lives until the end of
                    // this statement, long enough for the call.
                    xmlTextWriterWriteString(wr, X(text.toUtf8().constData()));
                    end(), end();
                }
                end(), end();
            }
            end();
        }
        end();
        // The page size is in twentieths of a point: 16838 by 11906 is A4 with the long side
        // across.
        start("w:sectPr"), start("w:pgSz"), attr("w:w", "16838"), attr("w:h", "11906"), end();
        end();
        // w:body and w:document are still open at this point, and ending the document closes them.
        xmlTextWriterEndDocument(wr);
        // Freeing the writer closes its buffer, which sends the last bytes through the write
        // callback. The zip entry must still be open for that, so it is closed only afterwards.
        xmlFreeTextWriter(wr);
        zipCloseFileInZip(z);
        zipClose(z, nullptr);
    }
    state.counters["rows"] = double(rows.size());
}
BENCHMARK(BM_StreamedTable200k)->Unit(benchmark::kMillisecond);

// The barest writer of a table as the main part: the markup as constant texts, the cells
// escaped, appended to a buffer that goes into the zip by the megabyte.
void bareWrite(const QList<QStringList>& rows, const QString& path) {
    // The list must not be empty, since the first row is read for the column count; the callers
    // test for that. Row 0 gets the heading markup whatever it holds.
    const int columns = int(rows[0].size());
    const QByteArray width = QByteArray::number(14800 / columns);
    // Begins with the quote that ends the w:val value, so one text completes both the "single"
    // lines of the table and the "double" rule of the heading.
    const QByteArray border = "\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>";
    // w:tcPr stays open here, so that heading cells can still put their w:tcBorders into it before
    // it is closed.
    const QByteArray cellStart = "<w:tc><w:tcPr><w:tcW w:w=\"" + width + "\" w:type=\"dxa\"/>";
    // w:rPr stays open for the same reason: w:b has to come between the font and the size in
    // heading cells.
    const QByteArray run =
        "<w:p><w:r><w:rPr><w:rFonts w:ascii=\"Times New Roman\" "
        "w:hAnsi=\"Times New Roman\" w:cs=\"Times New Roman\"/>";
    zipFile z = openPackage(path);
    QByteArray buf;
    buf +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document "
        "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
        "<w:p><w:r><w:t xml:space=\"preserve\">Продані товари</w:t></w:r></w:p><w:tbl>"
        "<w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders>";
    for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"})
        buf += QByteArray("<w:") + side + " w:val=\"single" + border;
    buf += "</w:tblBorders></w:tblPr><w:tblGrid>";
    for (int c = 0; c < columns; ++c) buf += "<w:gridCol w:w=\"" + width + "\"/>";
    buf += "</w:tblGrid>";
    for (int r = 0; r < rows.size(); ++r) {
        buf += r == 0 ? "<w:tr><w:trPr><w:tblHeader/></w:trPr>" : "<w:tr>";
        for (int c = 0; c < columns; ++c) {
            buf += cellStart;
            if (r == 0) buf += "<w:tcBorders><w:bottom w:val=\"double" + border + "</w:tcBorders>";
            buf += "</w:tcPr>";
            const QByteArray text = rows[r].value(c).toUtf8();
            // The whole cell is finished here with an empty paragraph, so the loop moves on
            // without opening a run that would need closing.
            if (text.isEmpty()) {
                buf += "<w:p/></w:tc>";
                continue;
            }
            buf += run;
            if (r == 0) buf += "<w:b/>";
            buf += "<w:sz w:val=\"24\"/></w:rPr><w:t xml:space=\"preserve\">";
            // Going byte by byte is correct for UTF-8, because every byte of a multi-byte
            // character is 0x80 or above and cannot equal one of these three signs. The text A&B
            // grows from 3 to 7 bytes.
            for (char ch : text) {
                if (ch == '<')
                    buf += "&lt;";
                else if (ch == '>')
                    buf += "&gt;";
                else if (ch == '&')
                    buf += "&amp;";
                else
                    buf += ch;
            }
            buf += "</w:t></w:r></w:p></w:tc>";
        }
        buf += "</w:tr>";
        // Tested after a complete row, so the buffer passes 1048576 bytes by at most one row
        // before it is written and emptied.
        if (buf.size() > (1 << 20)) {
            zipWriteInFileInZip(z, buf.constData(), unsigned(buf.size()));
            buf.clear();
        }
    }
    buf +=
        "</w:tbl><w:sectPr><w:pgSz w:w=\"16838\" w:h=\"11906\"/></w:sectPr></w:body>"
        "</w:document>";
    // Writes what is left since the last full megabyte together with the closing tags; a short
    // table reaches the zip through this call alone.
    zipWriteInFileInZip(z, buf.constData(), unsigned(buf.size()));
    zipCloseFileInZip(z);
    zipClose(z, nullptr);
}

void BM_BareTable200k(benchmark::State& state) {
    const QList<QStringList>& rows = soldRows();
    if (rows.size() < 2) return state.SkipWithError("no rows");
    const QString path = data().dir.filePath(QStringLiteral("bare.docx"));
    for (auto _ : state) bareWrite(rows, path);
    state.counters["rows"] = double(rows.size());
}
BENCHMARK(BM_BareTable200k)->Unit(benchmark::kMillisecond);

// Report 001 of database 7718 at VESSAR_BENCH_DOCS invoices (100 000 by default), or over the
// database VESSAR_BENCH_DB that `sampledb --code 7718` wrote before: the wizard's run and the
// document written, beside SQLite joining the same two tables into the same rows, sorted the
// same way, and the bare writer writing those rows.
struct Sales {
    // Declared ahead of db, so the database object is destroyed before the folder is removed.
    QTemporaryDir dir;
    std::unique_ptr<xbase::Database> db;
    reports::ReportContext context;
    sqlite3* lite = nullptr;
    QList<QStringList> rows;  // the run's, with the running number
    bool ok = false;

    Sales() {
        const QString prog = dir.filePath(QStringLiteral("prog"));
        // The templates are written to the scratch folder even when the database comes from
        // VESSAR_BENCH_DB, as programFolder points here in both cases.
        if (!reports::writeWizardTemplates(prog + QStringLiteral("/Reports"))) return;
        QString folder = qEnvironmentVariable("VESSAR_BENCH_DB");
        if (folder.isEmpty()) {
            sampledb::Options o;
            o.outDir = folder = dir.filePath(QStringLiteral("sales"));
            // The function returns 0 for a variable that is unset or not a number, so those cases,
            // like zero and negative values, fall back to 100000.
            const int n = qEnvironmentVariableIntValue("VESSAR_BENCH_DOCS");
            o.docs = n > 0 ? n : 100000;
            o.maxFiles = 0;
            o.code = QStringLiteral("7718");
            if (!sampledb::generate(o, platform::Clock::current())) return;
        }
        auto opened = xbase::Database::open(folder + QStringLiteral("/edb.dbc"));
        if (!opened) return;
        db = std::move(*opened);
        context.db = db.get();
        context.programFolder = prog;
        context.dbmem = QStringLiteral("Зразкова база");
        context.today = QDate(2026, 12, 27);
        // Also false when one of the two tables cannot be opened, in which case the report
        // benchmark is skipped along with the SQLite one.
        ok = loadLite();
    }

    // The two tables' fields the report reads, as text; dates as YYYY-MM-DD.
    bool loadLite() {
        lite = bench::openScratchSqlite(dir.filePath(QStringLiteral("lite.db")).toUtf8());
        bench::sqliteExec(lite, "CREATE TABLE docs(iff TEXT, nameua TEXT, indate TEXT)");
        bench::sqliteExec(lite,
                          "CREATE TABLE prod(iff TEXT, prod TEXT, nameua TEXT, kps TEXT, "
                          "sumprod TEXT)");
        // Copies one table into SQLite. The order of fields must follow the question marks of sql,
        // because values are bound by position.
        auto load = [&](const char* table, const QStringList& fields, const char* sql) {
            auto t = db->openTable(QLatin1String(table));
            if (!t) return false;
            std::vector<int> at;
            for (const QString& f : fields) at.push_back((*t)->fieldIndex(f));
            std::vector<std::vector<QByteArray>> values;
            xbase::Reader r(**t);
            while (r.next()) {
                std::vector<QByteArray> row;
                for (int i : at) {
                    const xbase::Value v = *r.value(i);
                    // Dates become ISO text, whose alphabetical order is the order of time; the
                    // BETWEEN of the join depends on that. iff goes through this same conversion
                    // for both tables, so equal keys stay equal as text.
                    row.push_back(v.isDate()     ? v.asDate().toString(Qt::ISODate).toUtf8()
                                  : v.isNumber() ? QByteArray::number(v.asNumber())
                                                 : v.asText().trimmed().toUtf8());
                }
                values.push_back(std::move(row));
            }
            // SQLite numbers its parameters from 1, hence c + 1. SQLITE_TRANSIENT makes it copy
            // the bytes during the bind.
            bench::sqliteInsertRows(lite, sql, values.size(), [&](sqlite3_stmt* s, size_t i) {
                for (size_t c = 0; c < values[i].size(); ++c)
                    sqlite3_bind_text(s, int(c) + 1, values[i][c].constData(),
                                      int(values[i][c].size()), SQLITE_TRANSIENT);
            });
            return true;
        };
        if (!load("docs",
                  {QStringLiteral("iff"), QStringLiteral("nameua"), QStringLiteral("indate")},
                  "INSERT INTO docs VALUES(?,?,?)") ||
            !load("docs_prod",
                  {QStringLiteral("iff"), QStringLiteral("prod"), QStringLiteral("nameua"),
                   QStringLiteral("kps"), QStringLiteral("sumprod")},
                  "INSERT INTO prod VALUES(?,?,?,?,?)"))
            return false;
        // Created after the rows are in, so the index is built in one go instead of being updated
        // with each insert. It serves the join's lookup of products by iff.
        bench::sqliteExec(lite, "CREATE INDEX prod_iff ON prod(iff)");
        bench::sqliteBeginReading(lite);
        return true;
    }
};

Sales& sales() {
    static Sales s;
    return s;
}

// The join in BM_SqliteJoin001 has the same two days written into its SQL, so a change here must
// be made there as well.
reports::Params wholeRange() {
    reports::Params p;
    p.from = QDate(2000, 1, 1);
    p.to = QDate(2030, 1, 1);
    return p;
}

void BM_Report001(benchmark::State& state) {
    Sales& s = sales();
    if (!s.ok) return state.SkipWithError("no sample");
    for (auto _ : state) {
        reports::Reports7718 w(s.context);
        auto run = w.run(1, wholeRange());
        for (auto& doc : run.documents)
            if (!doc.doc.save(s.dir.filePath(QStringLiteral("001.docx"))))
                state.SkipWithError("save");
        state.counters["rows"] = double(run.rows.size());
        // The first run leaves its rows for BM_Report001Write and BM_BareWriter001. Both are
        // registered later and report "no rows" if a filter leaves this benchmark out.
        if (s.rows.isEmpty()) s.rows = run.rows;
    }
}
BENCHMARK(BM_Report001)->Unit(benchmark::kMillisecond)->Iterations(1);

// The writing half: the list build and the save of the same rows.
void BM_Report001Write(benchmark::State& state) {
    Sales& s = sales();
    if (s.rows.isEmpty()) return state.SkipWithError("no rows");
    // The specification is filled ahead of the loop, so copying the rows is not part of the
    // measured writing.
    reports::ListSpec spec;
    spec.templateFile = QStringLiteral("zvit1_C.docx");
    reports::layOutProductsPerClient(spec);
    // mid(1) drops the running number that the stored rows carry in their first column.
    for (const QStringList& r : s.rows) spec.rows << r.mid(1);
    for (auto _ : state) {
        auto run = reports::buildList(s.context, spec);
        for (auto& doc : run.documents)
            if (!doc.doc.save(s.dir.filePath(QStringLiteral("001w.docx"))))
                state.SkipWithError("save");
    }
}
BENCHMARK(BM_Report001Write)->Unit(benchmark::kMillisecond)->Iterations(1);

// SQLite's join of the same rows in the same order, each row made texts.
void BM_SqliteJoin001(benchmark::State& state) {
    Sales& s = sales();
    if (!s.ok) return state.SkipWithError("no sample");
    sqlite3_stmt* q = nullptr;
    // The statement is prepared once outside the timing. rowid follows the order of insertion, so
    // clients of equal name keep the order in which documents and products were read from the
    // tables.
    sqlite3_prepare_v2(s.lite,
                       "SELECT p.prod, p.nameua, p.kps, d.nameua, p.sumprod, d.indate "
                       "FROM docs d JOIN prod p ON p.iff = d.iff "
                       "WHERE d.indate BETWEEN '2000-01-01' AND '2030-01-01' "
                       "ORDER BY d.nameua, d.rowid, p.rowid",
                       -1, &q, nullptr);
    for (auto _ : state) {
        QList<QStringList> rows;
        while (sqlite3_step(q) == SQLITE_ROW) {
            QStringList row;
            // Six is the number of columns in the SELECT, and the two have to change together.
            for (int c = 0; c < 6; ++c)
                row << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q, c)),
                                         sqlite3_column_bytes(q, c));
            rows << row;
        }
        // Puts the statement back to its start, so that another iteration could step through the
        // result again.
        sqlite3_reset(q);
        state.counters["rows"] = double(rows.size());
    }
    sqlite3_finalize(q);
}
BENCHMARK(BM_SqliteJoin001)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BareWriter001(benchmark::State& state) {
    Sales& s = sales();
    if (s.rows.isEmpty()) return state.SkipWithError("no rows");
    // Unlike the list from soldRows, these are the run's rows as they came, including the running
    // number column.
    for (auto _ : state) bareWrite(s.rows, s.dir.filePath(QStringLiteral("001b.docx")));
}
BENCHMARK(BM_BareWriter001)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Each entry pairs a label with benchmark names. Iterations(1) adds "/iterations:1" to a
    // reported name, so "BM_Report001/" with its slash fits the whole report but not
    // BM_Report001Write. Renaming a benchmark means changing its name here too.
    bench::RatioReporter reporter(
        "report / hand-written",
        {{"fund list of 100 000 documents", "BM_FundList100k", "BM_HandWrittenFundList"},
         {"sold-per-client table, libxml2 text writer", "BM_Table200k", "BM_StreamedTable200k"},
         {"sold-per-client table, bare writer", "BM_Table200k", "BM_BareTable200k"},
         {"report 001, whole / (SQLite join + bare writer)", "BM_Report001/", "BM_SqliteJoin001",
          "BM_BareWriter001"},
         {"report 001, reading / SQLite join", "BM_Report001/", "BM_SqliteJoin001", "",
          "BM_Report001Write"},
         {"report 001, writing / bare writer", "BM_Report001Write", "BM_BareWriter001"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
