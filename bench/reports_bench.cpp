// The largest list reports of the report wizards over 100 000 documents, from the tables to
// the written .docx: the fund register's list of database 4417 (capped at 10000 rows) beside
// a hand-written reference that reads the same fields and writes the same table, and the
// products sold per client of database 7718 (every product row of 100 000 invoices).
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

struct Data {
    QTemporaryDir dir;
    std::unique_ptr<xbase::Database> docs, sales;
    reports::ReportContext context, salesContext;
    bool ok = false;

    Data() {
        const QString prog = dir.filePath(QStringLiteral("prog"));
        if (!reports::writeWizardTemplates(prog + QStringLiteral("/Reports"))) return;
        for (const char* code : {"4417", "7718"}) {
            sampledb::Options o;
            o.outDir = prog + QStringLiteral("/bases/") + QLatin1String(code);
            o.docs = 100000;
            o.maxFiles = 0;
            o.code = QLatin1String(code);
            if (!sampledb::generate(o, platform::Clock::current())) return;
            auto db = xbase::Database::open(o.outDir + QStringLiteral("/edb.dbc"));
            if (!db) return;
            (QLatin1String(code) == QLatin1String("4417") ? docs : sales) = std::move(*db);
        }
        context.db = docs.get();
        context.programFolder = prog;
        context.dbmem = QStringLiteral("Зразкова база");
        context.today = QDate(2026, 12, 27);
        salesContext = context;
        salesContext.db = sales.get();
        ok = true;
    }
};

Data& data() {
    static Data d;
    return d;
}

void saveAll(reports::ReportRun& run, benchmark::State& state) {
    for (auto& doc : run.documents)
        if (!doc.doc.save(data().dir.filePath(QStringLiteral("out.docx"))))
            state.SkipWithError("save");
}

void BM_FundList100k(benchmark::State& state) {
    Data& d = data();
    if (!d.ok) return state.SkipWithError("no sample");
    for (auto _ : state) {
        reports::Reports4417 w(d.context, reports::Reports4417::Variant::Base);
        auto run = w.data5(reports::Params{});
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
            if (f.isNull() || f.asNumber() == 0) continue;
            rows << QStringList{r.value(iff)->asText(), r.value(cap)->asText().trimmed(),
                                r.value(name)->asText().trimmed(),
                                r.value(kst)->asText().trimmed()};
        }
        std::sort(rows.begin(), rows.end(),
                  [](const QStringList& a, const QStringList& b) { return a[0] < b[0]; });
        rows = rows.mid(0, 10000);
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
        p.from = QDate(2000, 1, 1);
        p.to = QDate(2030, 1, 1);
        auto run = w.run(1, p);
        state.counters["rows"] = double(run.rows.size());
        saveAll(run, state);
    }
}
BENCHMARK(BM_SoldPerClient100k)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter(
        "report / hand-written",
        {{"fund list of 100 000 documents", "BM_FundList100k", "BM_HandWrittenFundList"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
