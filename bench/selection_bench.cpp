// The field selection and the reference book's export: a two-field selection joined by "АБО"
// over a generated database of 100 000 documents (VESSAR_BENCH_DOCS sets another size,
// VESSAR_BENCH_DB names one made before), through the window's own work area, side
// by side with SQLite running the same two substring tests over the same rows; then the
// whole road the window takes, to its result set in id order and the first screen of its
// grid read, beside SQLite ordering the found rows by id and reading the same screen; and
// the worksheet export of a 50 000-row reference book beside a plain CSV write of the same cells.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include "benchcommon.h"
#include "browser/searchlogic.h"
#include "model/fielddefinitions.h"
#include "platform/clock.h"
#include "platform/worksheet.h"
#include "sampledb/generator.h"
#include "search/fieldselection.h"
#include "search/infodovbook.h"
#include "xbase/cursor.h"
#include "xbase/database.h"
#include "xbase/table.h"
#include "xbase/workarea.h"

namespace {

// A value that is unset, not a number, zero or negative reads as 0 or less here, so all of these
// fall back to 100 000.
int docCount() {
    const int n = qEnvironmentVariableIntValue("VESSAR_BENCH_DOCS");
    return n > 0 ? n : 100000;
}
constexpr int kBookRows = 50000;

// The fixture all the benches share. dir is declared first and so destroyed last, after main and
// edb, which may still hold files open inside it. The constructor fills SQLite from the same work
// area the engine's benches search, so both sides test identical text.
struct Data {
    QTemporaryDir dir;
    std::unique_ptr<xbase::Database> edb;
    std::unique_ptr<xbase::WorkArea> main;
    std::vector<search::SelectionField> fields;
    sqlite3* lite = nullptr;
    QString bookFolder;

    Data() {
        sampledb::Options o;
        // VESSAR_BENCH_DB: a database tools/sampledb wrote before, used as it is.
        o.outDir = qEnvironmentVariable("VESSAR_BENCH_DB");
        // Generation happens only when no database is named. With VESSAR_BENCH_DB set, the row
        // count is whatever that database holds and VESSAR_BENCH_DOCS has no effect.
        if (o.outDir.isEmpty()) {
            o.outDir = dir.filePath(QStringLiteral("db"));
            o.docs = docCount();
            o.maxFiles = 0;
            if (!sampledb::generate(o, platform::Clock::current())) std::abort();
        }
        edb = std::move(*xbase::Database::open(o.outDir + QStringLiteral("/edb.dbc")));
        main =
            std::make_unique<xbase::WorkArea>(std::move(*edb->openTable(QStringLiteral("docs"))));
        // The definitions come from the same folder as the documents, so the fields offered to the
        // selection describe this very table. twoFields relies on the order of this vector.
        fields = search::selectionFields(
            *model::FieldDefinitions::read(o.outDir + QStringLiteral("/db2settings.dbf")));
        lite = bench::openScratchSqlite(dir.filePath(QStringLiteral("lite.db")).toUtf8());
        bench::sqliteExec(lite, "CREATE TABLE docs(id TEXT, nameua TEXT, kst TEXT, caption TEXT)");
        // The texts are gathered as UTF-8 before the insert, so the callback below can pick row i
        // by its position instead of moving the work area.
        std::vector<std::array<QByteArray, 4>> rows;
        const int cId = main->fieldIndex(QStringLiteral("id")),
                  cName = main->fieldIndex(QStringLiteral("nameua")),
                  cKst = main->fieldIndex(QStringLiteral("kst")),
                  cCaption = main->fieldIndex(QStringLiteral("caption"));
        // A failed move ends the walk just as the end of the table does. The id order is set only
        // further down, after this copy is finished.
        for (bool ok = main->goTop(); ok && !main->eof(); ok = main->skip(1))
            rows.push_back(
                {main->value(cId).asText().toUtf8(), main->value(cName).asText().toUtf8(),
                 main->value(cKst).asText().toUtf8(), main->value(cCaption).asText().toUtf8()});
        bench::sqliteInsertRows(
            lite, "INSERT INTO docs VALUES(?,?,?,?)", rows.size(), [&](sqlite3_stmt* s, size_t i) {
                // SQLite numbers its parameters from 1 and the array its columns from 0: column 0,
                // the id, goes to parameter 1 and column 3, the caption, to parameter 4.
                // SQLITE_TRANSIENT makes SQLite take its own copy of each text.
                for (int c = 0; c < 4; ++c)
                    sqlite3_bind_text(s, c + 1, rows[i][size_t(c)].constData(),
                                      int(rows[i][size_t(c)].size()), SQLITE_TRANSIENT);
            });
        // Built after the rows are in, the index costs one pass instead of an update at each
        // insert. It gives the ORDER BY id of the shown search an order to read from, as the Id
        // tag does for the work area.
        bench::sqliteExec(lite, "CREATE INDEX docs_id ON docs(id)");
        bench::sqliteBeginReading(lite);
        // The window's documents work area: shared, in the order of the id tag.
        if (!main->setOrder(QStringLiteral("Id"))) std::abort();
        makeBook();
    }

    // Lays out a small database folder for the two export benches: the table big with kBookRows
    // rows, and a db2settings.dbf whose one row describes it. That row's nameua is the title both
    // benches pass to init_1, so the two texts must stay equal.
    void makeBook() {
        bookFolder = dir.filePath(QStringLiteral("book"));
        QDir().mkpath(bookFolder);
        auto db = xbase::Database::create(bookFolder + QStringLiteral("/edb.dbc"));
        xbase::TableSpec spec;
        spec.fields = {{QStringLiteral("code"), xbase::FieldType::Character, 10},
                       {QStringLiteral("name"), xbase::FieldType::Character, 80},
                       {QStringLiteral("qty"), xbase::FieldType::Numeric, 10, 2},
                       {QStringLiteral("since"), xbase::FieldType::Date, 8}};
        auto t = (*db)->createTable(QStringLiteral("big"), spec);
        // Row 7 becomes K000007, quantity 1.75, dated 2000-01-08. The dates start over at row
        // 9000, while the codes stay distinct. The last quantity, 49999 * 0.25 = 12499.75, fits
        // the numeric field of width 10 with 2 decimals.
        for (int i = 0; i < kBookRows; ++i)
            (void)(*t)->append(
                {{QStringLiteral("code"),
                  xbase::Value::text(QStringLiteral("K%1").arg(i, 6, 10, QChar(u'0')))},
                 {QStringLiteral("name"),
                  xbase::Value::text(QStringLiteral("Позиція довідника №%1 «Ґ»").arg(i))},
                 {QStringLiteral("qty"), xbase::Value::number(i * 0.25)},
                 {QStringLiteral("since"),
                  xbase::Value::date(QDate(2000, 1, 1).addDays(i % 9000))}});
        xbase::TableSpec defs;
        defs.fields = {{QStringLiteral("id"), xbase::FieldType::Character, 40},
                       {QStringLiteral("caption"), xbase::FieldType::Character, 30},
                       {QStringLiteral("nameua"), xbase::FieldType::Character, 60},
                       {QStringLiteral("fieldtype"), xbase::FieldType::Numeric, 3},
                       {QStringLiteral("values"), xbase::FieldType::Memo}};
        // The values memo lists the four columns of big in table order. The exports ask for
        // columns 0 to 3, so a column added to or taken from this list needs the same change in
        // both benches.
        auto s = xbase::Table::create(bookFolder + QStringLiteral("/db2settings.dbf"), defs);
        (void)(*s)->append(
            {{QStringLiteral("id"), xbase::Value::text(QStringLiteral("big"))},
             {QStringLiteral("caption"), xbase::Value::text(QStringLiteral("big"))},
             {QStringLiteral("nameua"), xbase::Value::text(QStringLiteral("Великий довідник"))},
             {QStringLiteral("fieldtype"), xbase::Value::number(-2)},
             {QStringLiteral("values"),
              xbase::Value::text(QStringLiteral("EditFieldList =code,name,qty,since;"))}});
    }
};

// Built on the first call and kept until the process ends. Every bench calls it before its timed
// loop, so the generation and the copy into SQLite are not in the measurements; running even one
// bench alone still builds everything, the book included.
Data& data() {
    static Data d;
    return d;
}

// The boxes run parallel to d.fields, one for each field, and are matched by position; only those
// of nameua and kst are filled. The two words are the ones the SQLite queries look for.
std::vector<search::SelectionBoxes> twoFields(const Data& d) {
    std::vector<search::SelectionBoxes> b(d.fields.size());
    for (size_t i = 0; i < d.fields.size(); ++i) {
        if (d.fields[i].name == QStringLiteral("nameua")) b[i].b = QStringLiteral("бетон");
        if (d.fields[i].name == QStringLiteral("kst")) b[i].b = QStringLiteral("скасов");
    }
    return b;
}

// The selection is built anew in each pass, so its building is timed along with the search. The
// found counter can be held against the one SQLite reports: different numbers mean that the two
// sides did not do the same work. A failed search reports 0.
void BM_OursSelection(benchmark::State& state) {
    Data& d = data();
    size_t found = 0;
    for (auto _ : state) {
        auto sel = search::buildSelection(d.fields, twoFields(d), true);
        auto keys = search::runSelection(*sel, *d.main, {});
        found = keys ? size_t(keys->size()) : 0;
    }
    state.counters["found"] = double(found);
}

// The browser's SearchResult: the mark, then every column of the documents table.
std::unique_ptr<xbase::Cursor> searchResult(const xbase::RecordSet& main) {
    // With the mark in front, column i of the documents table stands at i + 1 in the cursor, which
    // is why the grid's columns are later looked up by name.
    std::vector<xbase::ColumnDef> cols{{QStringLiteral("Checked"), xbase::FieldType::Numeric, 1}};
    for (int i = 0; i < main.fieldCount(); ++i) {
        const xbase::Field& f = main.field(i);
        xbase::ColumnDef c{f.displayName(), f.type, f.length, f.decimals, f.isNullable()};
        // A memo column does not take over the length of the table's field, and a Varchar one
        // becomes Character below; the other columns keep type, length and decimals.
        if (f.isMemo()) c.width = 0;
        if (c.type == xbase::FieldType::Varchar) c.type = xbase::FieldType::Character;
        cols.push_back(c);
    }
    return std::move(*xbase::Cursor::create(cols));
}

// Both sides read at most 40 rows of the same three columns, 120 cells. The column list here and
// the SELECT of the SQLite bench have to change together.
constexpr uint32_t kScreen = 40;
const char* const kGridColumns[] = {"caption", "nameua", "kst"};

// The dialog's search, its result taken into SearchResult as the window takes it, sorted for
// the grid and the first screen read.
void BM_OursSelectionShown(benchmark::State& state) {
    Data& d = data();
    auto res = searchResult(*d.main);
    // The positions are resolved once, outside the timed loop, since zap empties the rows and
    // leaves the columns.
    std::vector<int> grid;
    for (const char* c : kGridColumns) grid.push_back(res->fieldIndex(QString::fromLatin1(c)));
    size_t chars = 0;
    for (auto _ : state) {
        auto sel = search::buildSelection(d.fields, twoFields(d), true);
        auto keys = search::runSelection(*sel, *d.main, {});
        // One cursor serves all passes. Without emptying it, each pass would append its finds to
        // those of the last, and both the sort and the counters would grow with the number of
        // passes.
        res->zap();
        // The keys found become record numbers of the documents table, and the ids of those
        // records are read next, so that appendRecords gets them ready made.
        auto records = browsing::documentRecords(*d.main, QStringLiteral("id"), *keys);
        const std::vector<QString> ids = browsing::recordIds(*d.main, **records);
        (void)browsing::appendRecords(*d.main, **records, *res, &ids);
        if (res->recordCount() > 0)
            (void)browsing::sortKeepingId(*res, QStringLiteral("LEFT(id,20)"), false);
        // Record numbers start at 1. The first condition covers a search that finds fewer than 40
        // rows, or none.
        for (uint32_t r = 1; r <= res->recordCount() && r <= kScreen; ++r)
            for (int c : grid) chars += size_t(res->valueAt(r, c).asText().size());
    }
    benchmark::DoNotOptimize(chars);
    // These two counters describe the last pass only, as each pass starts by emptying the cursor.
    state.counters["found"] = double(res->recordCount());
    // Cells never read: what decoding only the shown rows saved.
    state.counters["unread"] = double(res->pendingCells());
}

void BM_SqliteSelectionShown(benchmark::State& state) {
    Data& d = data();
    sqlite3_stmt* q = nullptr;
    // Only row ids are fetched in id order; the second statement then reads the cells for the rows
    // of the screen alone, which mirrors the cursor that decodes only what is shown. Only the
    // columns are lowered, the words being in lower case already.
    sqlite3_prepare_v2(d.lite,
                       "SELECT rowid FROM docs WHERE instr(lower(trim(nameua)), ?1) > 0 OR "
                       "instr(lower(trim(kst)), ?2) > 0 ORDER BY id",
                       -1, &q, nullptr);
    sqlite3_stmt* row = nullptr;
    sqlite3_prepare_v2(d.lite, "SELECT caption, nameua, kst FROM docs WHERE rowid = ?", -1, &row,
                       nullptr);
    // SQLITE_STATIC lets SQLite point straight into these arrays, so they have to outlive every
    // step of the query; declared outside the loop, they do.
    const QByteArray a = QStringLiteral("бетон").toUtf8(), b = QStringLiteral("скасов").toUtf8();
    size_t found = 0, chars = 0;
    for (auto _ : state) {
        sqlite3_bind_text(q, 1, a.constData(), int(a.size()), SQLITE_STATIC);
        sqlite3_bind_text(q, 2, b.constData(), int(b.size()), SQLITE_STATIC);
        found = bench::sqliteFoundAndScreen(q, row, kScreen, &chars).size();
    }
    benchmark::DoNotOptimize(chars);
    sqlite3_finalize(q);
    sqlite3_finalize(row);
    state.counters["found"] = double(found);
}

// Counts the matches by stepping through them without reading the id column, so the time is that
// of the two substring tests over the rows.
void BM_SqliteSelection(benchmark::State& state) {
    Data& d = data();
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(d.lite,
                       "SELECT id FROM docs WHERE instr(lower(trim(nameua)), ?1) > 0 OR "
                       "instr(lower(trim(kst)), ?2) > 0",
                       -1, &q, nullptr);
    const QByteArray a = QStringLiteral("бетон").toUtf8(), b = QStringLiteral("скасов").toUtf8();
    size_t found = 0;
    for (auto _ : state) {
        sqlite3_bind_text(q, 1, a.constData(), int(a.size()), SQLITE_STATIC);
        sqlite3_bind_text(q, 2, b.constData(), int(b.size()), SQLITE_STATIC);
        found = 0;
        while (sqlite3_step(q) == SQLITE_ROW) ++found;
        // Rewinds the statement, so the next pass can bind and run it again without preparing it
        // anew.
        sqlite3_reset(q);
    }
    sqlite3_finalize(q);
    state.counters["found"] = double(found);
}

// The book is opened once, untimed. Each pass times both halves of the export, gathering the sheet
// from the book and writing it to the file, and replaces the file of the pass before.
void BM_OursExport(benchmark::State& state) {
    Data& d = data();
    search::InfoDovBook book;
    (void)book.open(d.bookFolder + u'/');
    (void)book.init_1(QStringLiteral("Великий довідник"));
    const QString path = d.dir.filePath(QStringLiteral("big.xlsx"));
    for (auto _ : state) {
        auto sheet = book.worksheet(QStringLiteral("Перегляд довідників"), {0, 1, 2, 3},
                                    QDateTime::currentDateTime());
        if (!platform::writeWorksheet(path, sheet)) state.SkipWithError("export failed");
    }
    state.counters["rows"] = book.rowCount();
}

// Takes its cells from the same kind of book as the worksheet export, so the ratio compares the
// output formats and not two ways of reading the table.
void BM_CsvExport(benchmark::State& state) {
    Data& d = data();
    search::InfoDovBook book;
    (void)book.open(d.bookFolder + u'/');
    (void)book.init_1(QStringLiteral("Великий довідник"));
    const QString path = d.dir.filePath(QStringLiteral("big.csv"));
    for (auto _ : state) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // Declared after the file, the stream is destroyed first and flushes its buffer while the
        // file is still open. Both ends fall inside the timed pass, so the last block is counted
        // too.
        QTextStream out(&f);
        for (int r = 0; r < book.rowCount(); ++r) {
            for (int c = 0; c < 4; ++c) out << book.text(r, c) << (c < 3 ? ";" : "\n");
        }
    }
}

BENCHMARK(BM_OursSelection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteSelection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursSelectionShown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteSelectionShown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursExport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CsvExport)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    bench::RatioReporter reporter(
        "ours / reference",
        {{"two-field selection", "BM_OursSelection", "BM_SqliteSelection"},
         {"two-field selection shown", "BM_OursSelectionShown", "BM_SqliteSelectionShown"},
         {"50 000-row export", "BM_OursExport", "BM_CsvExport"}});
    return bench::runWithRatios(argc, argv, reporter);
}
