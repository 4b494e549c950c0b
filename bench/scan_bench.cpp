// Sequential scan of a 1 000 000-row table: two character columns and a memo per row,
// against the time cat needs to read the same files from the page cache.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>

#include "xbase/table.h"

using namespace xbase;

namespace {

constexpr uint32_t kRows = 1000000;

struct Data {
    QTemporaryDir dir;
    QString table;
    QString memo;
    double catSeconds = 0;
    bool ok = false;
};

double catOnce(const Data& d) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("cat"), {d.table, d.memo});
    p.waitForFinished(-1);
    return double(t.nsecsElapsed()) / 1e9;
}

// The table is made once per run; cat runs right before the scans, after a warming read.
Data& data() {
    static Data d = [] {
        Data x;
        x.table = x.dir.filePath(QStringLiteral("scan.dbf"));
        TableSpec s;
        s.fields = {{QStringLiteral("CODE"), FieldType::Character, 20},
                    {QStringLiteral("TITLE"), FieldType::Character, 120},
                    {QStringLiteral("NUM"), FieldType::Integer},
                    {QStringLiteral("NOTES"), FieldType::Memo}};
        auto t = Table::create(x.table, s);
        if (!t) {
            std::fprintf(stderr, "%s\n", qPrintable(t.message()));
            return x;
        }
        for (uint32_t i = 0; i < kRows; ++i) {
            auto r = (*t)->append(
                {{QStringLiteral("CODE"), Value::text(QStringLiteral("ДСТУ %1").arg(i))},
                 {QStringLiteral("TITLE"),
                  Value::text(QStringLiteral("Назва документа номер %1").arg(i))},
                 {QStringLiteral("NUM"), Value::number(i)},
                 {QStringLiteral("NOTES"),
                  Value::text(QStringLiteral("Примітка до документа %1").arg(i))}});
            if (!r) {
                std::fprintf(stderr, "%s\n", qPrintable(r.message()));
                return x;
            }
        }
        x.memo = (*t)->memoPath();
        catOnce(x);  // into the page cache
        double best = 1e9;
        for (int i = 0; i < 3; ++i) best = std::min(best, catOnce(x));
        x.catSeconds = best;
        x.ok = true;
        return x;
    }();
    return d;
}

void BM_Scan(benchmark::State& state) {
    Data& d = data();
    if (!d.ok) {
        state.SkipWithError("no table");
        return;
    }
    double seconds = 0;
    uint64_t rows = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto t = Table::open(d.table, OpenMode::ReadOnly);
        Reader rd(**t);
        uint64_t chars = 0;
        while (rd.next()) {
            chars += rd.value(0)->asText().size();
            chars += rd.value(1)->asText().size();
            chars += rd.value(3)->asText().size();
            ++rows;
        }
        benchmark::DoNotOptimize(chars);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["rows_per_s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
    state.counters["cat_s"] = d.catSeconds;
    state.counters["ratio_to_cat"] = (seconds / double(state.iterations())) / d.catSeconds;
}
BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Cat(benchmark::State& state) {
    Data& d = data();
    if (!d.ok) {
        state.SkipWithError("no table");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(catOnce(d));
}
BENCHMARK(BM_Cat)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
