// A compiled filter over 1 000 000 in-memory records; the hand-written loop testing the same
// condition is the reference the filter's time is read against.

#include <benchmark/benchmark.h>

#include "platform/text.h"
#include "xbase/expr.h"
#include "xbase/exprrecords.h"

using namespace xbase;

namespace {

constexpr int kRows = 1000000;

MemoryRecords& records() {
    static MemoryRecords rec = [] {
        MemoryRecords r(QStringLiteral("docs"), {{"NAME", FieldType::Character, 40, 0},
                                                 {"CODE", FieldType::Character, 10, 0},
                                                 {"PRICE", FieldType::Numeric, 10, 2},
                                                 {"DT", FieldType::Date, 8, 0}});
        const QString codes[] = {QStringLiteral("ДСТУ"), QStringLiteral("ГОСТ"),
                                 QStringLiteral("ISO")};
        for (int i = 0; i < kRows; ++i)
            r.append({Value::text(QStringLiteral("Документ %1").arg(i).leftJustified(40)),
                      Value::text(codes[i % 3].leftJustified(10)), Value::number(i % 1000 / 10.0),
                      Value::date(QDate(2000, 1, 1).addDays(i % 9000))},
                     i % 50 == 0);
        return r;
    }();
    return rec;
}

const QString kFilter =
    QStringLiteral("UPPER(CODE) = 'ДСТУ' .AND. PRICE > 20 .AND. DT >= {^2010-01-01}");

// Runs the filter over every record, as a filtered scan does.
void runFilter(benchmark::State& state, const platform::Result<Expression>& e, MemoryRecords& rec) {
    if (!e) {
        state.SkipWithError(e.message().toStdString().c_str());
        return;
    }
    const ExprSettings settings;
    for (auto _ : state) {
        int hits = 0;
        for (int i = 1; i <= kRows; ++i) {
            rec.go(i);
            hits += *e->accepts(rec, settings) ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_CompiledFilter(benchmark::State& state) {
    MemoryRecords& rec = records();
    runFilter(state, Expression::compile(kFilter, &rec), rec);
}
BENCHMARK(BM_CompiledFilter)->Unit(benchmark::kMillisecond);

void BM_FilterByName(benchmark::State& state) {
    MemoryRecords& rec = records();
    // No schema: names looked up per record.
    runFilter(state, Expression::compile(kFilter), rec);
}
BENCHMARK(BM_FilterByName)->Unit(benchmark::kMillisecond);

void BM_ReferenceLoop(benchmark::State& state) {
    MemoryRecords& rec = records();
    const QString dstu = QStringLiteral("ДСТУ");
    const QDate from(2010, 1, 1);
    for (auto _ : state) {
        int hits = 0;
        for (int i = 1; i <= kRows; ++i) {
            rec.go(i);
            if (rec.deleted()) continue;
            hits += platform::toUpper(rec.fieldValue(1).asText()).startsWith(dstu) &&
                    rec.fieldValue(2).asNumber() > 20 && rec.fieldValue(3).asDate() >= from;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ReferenceLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
