// The rights test of one command with 500 users, 99 groups and 200 databases in the
// administration tables, and one write into an activity log of 1 000 000 rows.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "adminsite.h"

namespace {

using bench::BigLog;
using bench::Installation;

Installation& rights() {
    static Installation inst(500, 99, 200);
    return inst;
}

// The lookup the test makes before every command.
void BM_RightsTest_Lookup(benchmark::State& state) {
    Installation& in = rights();
    for (auto _ : state)
        benchmark::DoNotOptimize(in.object->holdsRight(QStringLiteral("FindDoc"), QString()));
    state.counters["rights"] = double(in.object->tmpconnect().size());
}
BENCHMARK(BM_RightsTest_Lookup);

// A refused test on a database named by its catalogue id (the catalogue looked up, the
// message told): no registry write follows a refusal.
void BM_RightsTest_RefusedOnDatabase(benchmark::State& state) {
    Installation& in = rights();
    for (auto _ : state) {
        benchmark::DoNotOptimize(in.object->verefy_user(QStringLiteral("ADMIN"), in.lastBaseId));
        in.messages.clear();
    }
}
BENCHMARK(BM_RightsTest_RefusedOnDatabase);

// A granted test: the lookup and the registry refresh in the workstation's copy and in the
// copy of every one of the 200 databases, as the registry asks.
void BM_RightsTest_GrantedWithRegistry(benchmark::State& state) {
    Installation& in = rights();
    static bool entered = false;
    if (!entered) {
        in.object->reestr_user();
        entered = true;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(in.object->verefy_user(QStringLiteral("FindDoc"), in.lastBaseId));
}
BENCHMARK(BM_RightsTest_GrantedWithRegistry)->Unit(benchmark::kMillisecond);

// The rebuild of the rights work table that every replication ends with.
void BM_CreateRigth(benchmark::State& state) {
    Installation& in = rights();
    for (auto _ : state) in.object->create_rigth();
}
BENCHMARK(BM_CreateRigth)->Unit(benchmark::kMillisecond);

BigLog& bigLog() {
    static BigLog log;
    return log;
}

// The first write of a day also purges: the whole log is read once.
void BM_LogWrite_FirstOfTheDay(benchmark::State& state) {
    BigLog& log = bigLog();
    for (auto _ : state) {
        log.inst.clock.advanceMs(24 * 3600 * 1000);
        log.inst.object->createlog(5, QStringLiteral("004"));
    }
}
BENCHMARK(BM_LogWrite_FirstOfTheDay)->Unit(benchmark::kMillisecond)->Iterations(3);

// Any later write: the row appended, with its code's name looked up.
void BM_LogWrite(benchmark::State& state) {
    BigLog& log = bigLog();
    log.inst.object->createlog(5, QStringLiteral("004"));
    for (auto _ : state) log.inst.object->createlog(5, QStringLiteral("004"));
}
BENCHMARK(BM_LogWrite)->Unit(benchmark::kMicrosecond);

// The end of a module: its row found where this run wrote it, and completed.
void BM_LogComplete(benchmark::State& state) {
    BigLog& log = bigLog();
    for (auto _ : state) {
        state.PauseTiming();
        log.inst.object->createlog(5, QStringLiteral("004"));
        state.ResumeTiming();
        log.inst.object->createlog(6);
    }
}
BENCHMARK(BM_LogComplete)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
