// Opening the administration window over 500 users, 200 databases and 99 groups (100 000
// connections), and the activity-log viewer over 1 000 000 log rows up to its first screen;
// each beside the bare read of the same stored rows as the reference.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>

#include "adminsite.h"
#include "adminui/frmlog.h"
#include "adminui/frmpermiss.h"
#include "benchcommon.h"
#include "platform/gui/controls.h"

namespace {

using bench::BigLog;
using bench::Installation;

Installation& site() {
    static Installation inst(500, 99, 200);
    return inst;
}

BigLog& bigLog() {
    static BigLog log(true);
    return log;
}

// The window as the command opens it: the stored tables unfolded into the working tables
// (9.9 million user-database-group pairings among them) and the first user's pages shown.
void BM_OpenAdministrationWindow(benchmark::State& state) {
    Installation& in = site();
    in.ctx.username = QStringLiteral("admin");
    for (auto _ : state) {
        adminui::frmpermiss w(in.ctx, *in.object);
        if (!w.load()) state.SkipWithError("load failed");
        w.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(w.data().userCount());
    }
    state.counters["users"] = 500;
    state.counters["databases"] = 200;
}
BENCHMARK(BM_OpenAdministrationWindow)->Unit(benchmark::kMillisecond)->Iterations(3);

// Reference: every stored row of the tables the window reads, read once.
void BM_ReadAdministrationTables(benchmark::State& state) {
    Installation& in = site();
    const QString ws = admin::adminFolder(in.ctx.drvessar);
    for (auto _ : state) {
        size_t n = 0;
        for (const QString& t : admin::adminTableNames()) {
            auto table = xbase::Table::open(admin::tableFile(ws, t), xbase::OpenMode::Shared);
            if (!table) continue;
            xbase::Reader rd(**table);
            while (rd.next())
                for (int f = 0; f < (*table)->fieldCount(); ++f)
                    benchmark::DoNotOptimize(rd.value(f));
            ++n;
        }
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_ReadAdministrationTables)->Unit(benchmark::kMillisecond)->Iterations(3);

// The viewer up to its first screen: the start times of every row read and ordered, the
// rows in sight decoded; nothing else of the log is read into the grid.
void BM_OpenLogViewer(benchmark::State& state) {
    BigLog& log = bigLog();
    for (auto _ : state) {
        adminui::frmlog w(log.inst.ctx, log.path);
        if (!w.load()) state.SkipWithError("load failed");
        w.resize(1200, 700);
        w.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(w.grid()->model()->index(0, 5).data());
    }
    state.counters["rows"] = 1000000;
}
BENCHMARK(BM_OpenLogViewer)->Unit(benchmark::kMillisecond)->Iterations(3);

// Reference: one bare pass over the log's rows, nothing decoded.
void BM_ReadLogRows(benchmark::State& state) {
    BigLog& log = bigLog();
    for (auto _ : state) {
        auto t = xbase::Table::open(log.path, xbase::OpenMode::Shared);
        xbase::Reader rd(**t);
        size_t n = 0;
        while (rd.next()) n += size_t(rd.raw()[0]);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_ReadLogRows)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::RatioReporter reporter(
        "window / bare read",
        {{"administration window, 500 users x 200 databases x 99 groups",
          "BM_OpenAdministrationWindow", "BM_ReadAdministrationTables"},
         {"log viewer's first screen, 1 000 000 rows", "BM_OpenLogViewer", "BM_ReadLogRows"}});
    return bench::runWithRatios(argc, argv, reporter);
}
