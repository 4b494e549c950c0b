// One, two and four shared writers, each a process of its own, replacing rows of one table:
// writes a second with the structural index kept, beside the same writers on the table
// without its index (what locking alone allows). The ratio shows what the index upkeep costs.

#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <chrono>

#include "benchcommon.h"
#include "xbase/table.h"
#include "xbase/tableindex.h"

using namespace xbase;

namespace {

constexpr int kRows = 10000;
constexpr int kWritesEach = 400;

// The table all writers share. ok turns true only when the table, all its rows and both tags were
// made; after an early return it stays false and run skips the bench.
struct Data {
    QTemporaryDir dir;
    bool ok = false;
    QString path() const { return dir.filePath(QStringLiteral("w.dbf")); }
    Data() {
        TableSpec s;
        s.fields = {{QStringLiteral("NAME"), FieldType::Character, 20},
                    {QStringLiteral("N"), FieldType::Numeric, 10}};
        auto t = Table::create(path(), s);
        if (!t) return;
        // 7919 has no common factor with 10000, so each name occurs exactly once, in scattered
        // order: row 1 gets name 7919, row 2 name 5838.
        for (int i = 0; i < kRows; ++i)
            if (!(*t)->appendValues({Value::text(QStringLiteral("name %1").arg(i * 7919 % kRows)),
                                     Value::number(i)}))
                return;
        // The writers change N alone, so it is the key of the second tag that moves with each
        // write.
        ok = (*t)->createTag({QStringLiteral("NAME"), QStringLiteral("UPPER(name)")}) &&
             (*t)->createTag({QStringLiteral("N"), QStringLiteral("n")});
    }
};

// run calls this before any fork, so the children inherit the finished table instead of each
// building its own.
Data& data() {
    static Data d;
    return d;
}

// Runs the writers; the seconds they took, or a negative number when one failed.
double runWriters(bool withIndex, int writers) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<pid_t> pids;
    for (int w = 0; w < writers; ++w) {
        const pid_t pid = ::fork();
        // The child leaves through _exit on both its ways out. A normal exit would destroy the
        // inherited Data and with it remove the folder the other writers are using.
        if (pid == 0) {
            OpenOptions o;
            o.withoutIndex = !withIndex;
            auto t = Table::open(data().path(), OpenMode::Shared, o);
            if (!t) ::_exit(1);
            int failed = 0;
            for (int i = 0; i < kWritesEach; ++i) {
                // No two writes of a round hit the same row: 4 writers make at most 1600 writes,
                // and 37 shares no factor with 10000. With two writers the first rows are 1, 38,
                // 75. The + 1 is there because records count from 1.
                const uint32_t r = uint32_t((i * writers + w) * 37 % kRows) + 1;
                bool done = false;
                // Repeats a refused write at once, up to 20 times; one that never succeeds makes
                // the child exit with 2 and voids the round.
                for (int attempt = 0; attempt < 20 && !done; ++attempt)
                    done = bool((*t)->replace(r, QStringLiteral("N"), Value::number(i)));
                failed += !done;
            }
            ::_exit(failed ? 2 : 0);
        }
        pids.push_back(pid);
    }
    bool ok = true;
    for (pid_t pid : pids) {
        int status = 0;
        // waitpid stands before the old ok, so every child is waited for even after one has
        // failed.
        ok = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
             ok;
    }
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return ok ? s : -1;
}

void run(benchmark::State& state, bool withIndex) {
    const int writers = int(state.range(0));
    if (!data().ok) {
        state.SkipWithError("no table");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        const double s = runWriters(withIndex, writers);
        if (s < 0) {
            state.SkipWithError("a writer failed");
            return;
        }
        seconds += s;
        // The writes happen in other processes, so the bench reports the wall time from the first
        // fork to the last exit.
        state.SetIterationTime(s);
    }
    // With 4 writers and 3 passes this is 4 * 400 * 3 = 4800 writes over the summed seconds.
    state.counters["writes_per_s"] =
        double(writers) * kWritesEach * double(state.iterations()) / seconds;
}

void BM_SharedWritesIndexed(benchmark::State& state) { run(state, true); }
void BM_SharedWritesUnindexed(benchmark::State& state) { run(state, false); }

void writerCounts(benchmark::internal::Benchmark* b) {
    b->Arg(1)->Arg(2)->Arg(4)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_SharedWritesIndexed)->Apply(writerCounts);
BENCHMARK(BM_SharedWritesUnindexed)->Apply(writerCounts);

}  // namespace

int main(int argc, char** argv) {
    bench::RatioReporter reporter(
        "shared writers: with the index / without it",
        {{"1 writer", "BM_SharedWritesIndexed/1", "BM_SharedWritesUnindexed/1"},
         {"2 writers", "BM_SharedWritesIndexed/2", "BM_SharedWritesUnindexed/2"},
         {"4 writers", "BM_SharedWritesIndexed/4", "BM_SharedWritesUnindexed/4"}});
    return bench::runWithRatios(argc, argv, reporter);
}
