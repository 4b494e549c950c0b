// Sequential scan of a 1 000 000-row table: two character columns and a memo per row
// decoded (into strings kept by the loop, or as values), and the raw records alone, against the
// time cat needs to read the same files from the page cache; prints our time over cat's.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>

#include "benchcommon.h"
#include "xbase/table.h"

using namespace xbase;

namespace {

constexpr uint32_t kRows = 1000000;

struct Data {
    QTemporaryDir dir;
    QString table;
    QString memo;
    bool ok = false;
};

double catOnce(const QStringList& files) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("cat"), files);
    p.waitForFinished(-1);
    return double(t.nsecsElapsed()) / 1e9;
}

// The table is made once per run and read once into the page cache.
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
        t->reset();
        catOnce({x.table, x.memo});  // into the page cache
        x.ok = true;
        return x;
    }();
    return d;
}

enum class Decode { None, Text, Values };

// Opens the table and reads every row: the two character fields and the memo decoded into
// strings the loop keeps (Reader::text), or as values, or the raw records only touched.
void scan(benchmark::State& state, Decode decode) {
    Data& d = data();
    if (!d.ok) {
        state.SkipWithError("no table");
        return;
    }
    uint64_t rows = 0;
    QString code, title, notes;
    for (auto _ : state) {
        auto t = Table::open(d.table, OpenMode::ReadOnly);
        Reader rd(**t);
        uint64_t sum = 0;
        while (rd.next()) {
            switch (decode) {
                case Decode::Text:
                    if (rd.text(0, code).kind != ErrorKind::None ||
                        rd.text(1, title).kind != ErrorKind::None ||
                        rd.text(3, notes).kind != ErrorKind::None)
                        state.SkipWithError("a field did not decode");
                    sum += code.size() + title.size() + notes.size();
                    break;
                case Decode::Values:
                    sum += rd.value(0)->asText().size();
                    sum += rd.value(1)->asText().size();
                    sum += rd.value(3)->asText().size();
                    break;
                case Decode::None:
                    sum += uint8_t(rd.raw()[1]);
                    break;
            }
            ++rows;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["rows_per_s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
}

void BM_ScanDecoded(benchmark::State& state) { scan(state, Decode::Text); }
BENCHMARK(BM_ScanDecoded)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ScanValues(benchmark::State& state) { scan(state, Decode::Values); }
BENCHMARK(BM_ScanValues)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ScanRaw(benchmark::State& state) { scan(state, Decode::None); }
BENCHMARK(BM_ScanRaw)->Unit(benchmark::kMillisecond)->Iterations(5);

// cat of the table and its memo file, as the decoded scan reads both, or of the table alone,
// as the raw scan reads it.
void cat(benchmark::State& state, bool withMemo) {
    Data& d = data();
    if (!d.ok) {
        state.SkipWithError("no table");
        return;
    }
    const QStringList files = withMemo ? QStringList{d.table, d.memo} : QStringList{d.table};
    for (auto _ : state) benchmark::DoNotOptimize(catOnce(files));
}

void BM_CatBoth(benchmark::State& state) { cat(state, true); }
BENCHMARK(BM_CatBoth)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CatTable(benchmark::State& state) { cat(state, false); }
BENCHMARK(BM_CatTable)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::RatioReporter reporter("scan / cat",
                                  {{"Decoded (2 fields + memo)", "BM_ScanDecoded", "BM_CatBoth"},
                                   {"Decoded as values", "BM_ScanValues", "BM_CatBoth"},
                                   {"Raw records", "BM_ScanRaw", "BM_CatTable"}});
    return bench::runWithRatios(argc, argv, reporter);
}
