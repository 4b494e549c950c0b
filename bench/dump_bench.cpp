// xbtool dump of the documents table in the order of its ID tag against the physical dump,
// and the physical dump against cat of the same file; a generated database of 100 000
// documents (VESSAR_BENCH_DOCS sets another size, VESSAR_BENCH_DB names one made before).
// With strace on the machine it also counts the system calls per row of the ordered dump.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "benchcommon.h"
#include "platform/clock.h"
#include "sampledb/generator.h"
#include "xbase/table.h"

namespace {

struct Data {
    QTemporaryDir dir;
    QString docs;
    uint32_t rows = 0;
    Data() {
        QString folder = qEnvironmentVariable("VESSAR_BENCH_DB");
        if (folder.isEmpty()) {
            sampledb::Options o;
            o.outDir = folder = dir.filePath(QStringLiteral("db"));
            const int n = qEnvironmentVariableIntValue("VESSAR_BENCH_DOCS");
            o.docs = n > 0 ? n : 100000;
            o.maxFiles = 0;
            if (!sampledb::generate(o, platform::Clock::current())) std::abort();
        }
        docs = folder + QStringLiteral("/docs.dbf");
        auto t = xbase::Table::open(docs, xbase::OpenMode::ReadOnly);
        if (!t) std::abort();
        rows = (*t)->recordCount();
    }
};

Data& data() {
    static Data d;
    return d;
}

void run(benchmark::State& state, const QString& program, const QStringList& args) {
    for (auto _ : state) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(program, args);
        if (!p.waitForFinished(-1) || p.exitCode() != 0) state.SkipWithError("failed");
    }
    state.counters["rows"] = data().rows;
}

void BM_DumpOrdered(benchmark::State& state) {
    run(state, QStringLiteral(VESSAR_XBTOOL),
        {QStringLiteral("dump"), data().docs, QStringLiteral("--order"), QStringLiteral("ID")});
}

void BM_DumpPhysical(benchmark::State& state) {
    run(state, QStringLiteral(VESSAR_XBTOOL), {QStringLiteral("dump"), data().docs});
}

void BM_Cat(benchmark::State& state) { run(state, QStringLiteral("cat"), {data().docs}); }

BENCHMARK(BM_DumpOrdered)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DumpPhysical)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Cat)->Unit(benchmark::kMillisecond)->Iterations(3);

// System calls of one ordered dump, by strace -c, per row of the table.
void syscallsPerRow() {
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty()) return;
    const QString out = data().dir.filePath(QStringLiteral("strace.txt"));
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(strace, {QStringLiteral("-f"), QStringLiteral("-c"), QStringLiteral("-o"), out,
                     QStringLiteral(VESSAR_XBTOOL), QStringLiteral("dump"), data().docs,
                     QStringLiteral("--order"), QStringLiteral("ID")});
    p.waitForFinished(-1);
    QFile f(out);
    if (!f.open(QIODevice::ReadOnly)) return;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> w = line.simplified().split(' ');
        if (w.size() >= 5 && w.last() == "total")
            std::printf("dump --order ID: %lld system calls, %.4f per row\n", w[3].toLongLong(),
                        double(w[3].toLongLong()) / std::max<uint32_t>(1, data().rows));
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench::RatioReporter reporter(
        "ratio",
        {{"ordered dump / physical dump", "BM_DumpOrdered", "BM_DumpPhysical"},
         {"physical dump / cat", "BM_DumpPhysical", "BM_Cat"}},
        syscallsPerRow);
    return bench::runWithRatios(argc, argv, reporter);
}
