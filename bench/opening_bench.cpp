// The opening of the generated sample database (VESSAR_BENCH_DOCS documents, 100 000 unless
// set; VESSAR_BENCH_SAMPLE keeps the program folder there between runs) through the browser's
// own path, to the first card: once with the database's files dropped from the page cache
// (cold), once more right after (warm). Besides the time, each run gives what the process read
// meanwhile: `read` (bytes asked of files, from /proc/self/io rchar), `disk` (bytes that came
// from storage, read_bytes) and the share of the table files' size they make.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include "../tools/mkdata/mkdata.h"
#include "benchcommon.h"
#include "browser/browser.h"
#include "browser/configurationbase.h"
#include "browser/cwebbrowser.h"
#include "model/cription.h"
#include "platform/clock.h"
#include "platform/gui/htmlview.h"
#include "platform/messages.h"
#include "platform/runcontext.h"
#include "samplebrowser.h"
#include "sampledb/generator.h"
#include "xbase/expr.h"

namespace {

using bench::sampleDocs;

struct Io {
    qint64 rchar = 0, readBytes = 0;
};

Io ioNow() {
    Io io;
    QFile f(QStringLiteral("/proc/self/io"));
    if (!f.open(QIODevice::ReadOnly)) return io;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("rchar:")) io.rchar = line.mid(6).trimmed().toLongLong();
        if (line.startsWith("read_bytes:")) io.readBytes = line.mid(11).trimmed().toLongLong();
    }
    return io;
}

// Drops every file of the folder from the page cache; gives their total size.
qint64 evict(const QString& folder) {
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        if (fd < 0) continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        total += ::lseek(fd, 0, SEEK_END);
        ::close(fd);
    }
    return total;
}

struct Sample : bench::SampleBrowser {
    // One opening to the first card.
    bool openToFirstCard() {
        browsing::browser w(services());
        if (!w.Init(QString::fromLatin1(sampledb::kCatalogueId), QStringLiteral("docs")))
            return false;
        w.loaddocument(QStringLiteral("1"));
        benchmark::DoNotOptimize(w.olecontrol1->pageHtml());
        return true;
    }
};

Sample& sample() {
    static Sample s;
    return s;
}

void opening(benchmark::State& state, bool cold) {
    Sample& s = sample();
    if (!s.ok) return state.SkipWithError("no sample");
    // The first opening ever fills the flag columns and remembers it: not what is measured.
    static bool primed = false;
    if (!primed && !s.openToFirstCard()) return state.SkipWithError("not opened");
    primed = true;
    qint64 files = 0;
    Io used;
    for (auto _ : state) {
        state.PauseTiming();
        if (cold) files = evict(s.folder);
        if (!cold && !s.openToFirstCard()) return state.SkipWithError("not opened");
        const Io before = ioNow();
        state.ResumeTiming();
        if (!s.openToFirstCard()) return state.SkipWithError("not opened");
        state.PauseTiming();
        const Io after = ioNow();
        used.rchar += after.rchar - before.rchar;
        used.readBytes += after.readBytes - before.readBytes;
        state.ResumeTiming();
    }
    if (!files) files = evict(s.folder), s.openToFirstCard();
    const double n = double(state.iterations());
    state.counters["read"] = double(used.rchar) / n;
    state.counters["disk"] = double(used.readBytes) / n;
    state.counters["files"] = double(files);
    state.counters["read/files"] = files ? double(used.rchar) / n / double(files) : 0;
    state.counters["docs"] = sampleDocs();
}

void BM_OpeningCold(benchmark::State& state) { opening(state, true); }
void BM_OpeningWarm(benchmark::State& state) { opening(state, false); }

}  // namespace

BENCHMARK(BM_OpeningCold)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpeningWarm)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    platform::HtmlView::disableSandboxWhenRoot();
    platform::HtmlView::registerScheme();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
