// Archive and restore of a sample database (VESSAR_BENCH_DOCS documents, 100 000 by default;
// VESSAR_BENCH_SAMPLE keeps its program folder there between runs), side by side with zip -r
// and unzip of the same folder, in the same run.

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "benchcommon.h"
#include "maintenance/archive.h"
#include "maintenance/restore.h"
#include "platform/archiver.h"
#include "platform/clock.h"
#include "sampledb/generator.h"

namespace {

// The paths the four benchmarks hand to one another: BM_Archive fills in archive for BM_ZipR and
// BM_Restore, and BM_ZipR fills in zip for BM_Unzip. An empty path means that the earlier step has
// not got that far.
struct Sample {
    QTemporaryDir tmp;
    QString db, backup, archive, zip;
    bool ok = false;
    Sample() {
        // VESSAR_BENCH_SAMPLE keeps the generated program folder between runs.
        const QString kept = qEnvironmentVariable("VESSAR_BENCH_SAMPLE");
        db = (kept.isEmpty() ? tmp.path() + QStringLiteral("/prog") : kept) +
             QStringLiteral("/bases/sample");
        backup = tmp.path() + QStringLiteral("/backup/");
        QDir().mkpath(backup);
        // A database already in the kept folder is used as it is; VESSAR_BENCH_DOCS is not read
        // then, so the size stays that of the run that generated it.
        if (QFileInfo::exists(db + QStringLiteral("/edb.dbc"))) {
            ok = true;
            return;
        }
        sampledb::Options o;
        o.outDir = db;
        // An unset or unreadable variable gives 0, which falls back to 100 000, as a negative
        // number does.
        const int n = qEnvironmentVariableIntValue("VESSAR_BENCH_DOCS");
        o.docs = n > 0 ? n : 100000;
        o.maxFiles = 0;
        ok = bool(sampledb::generate(o, platform::Clock::current()));
    }
};

Sample& sample() {
    static Sample s;
    return s;
}

void BM_Archive(benchmark::State& state) {
    Sample& s = sample();
    if (!s.ok) return state.SkipWithError("no sample");
    for (auto _ : state) {
        // Opening the source is inside the timed loop, so its cost counts as part of archiving.
        auto src = maintenance::ArchiveSource::open(s.db);
        if (!src) return state.SkipWithError("not opened");
        maintenance::ArchiveRequest r;
        r.backupFolder = s.backup;
        r.method = 3;
        const auto o = maintenance::makeArchive(**src, r);
        if (o.kind != maintenance::ArchiveOutcome::Created) return state.SkipWithError("failed");
        s.archive = o.archivePath;
    }
    state.counters["bytes"] = double(QFileInfo(s.archive).size());
}

// The files our archive holds, as they lie in the database folder (the work table _tabpath
// aside): what the peer packs.
QStringList archivedFiles(const Sample& s) {
    QStringList out;
    auto members = platform::Archiver::members(s.archive);
    if (!members) return out;
    // Keyed by the bare file name in lower case, so members are matched without regard to case or
    // subfolder.
    QHash<QString, QString> byName;
    QDirIterator it(s.db, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        byName.insert(QFileInfo(f).fileName().toLower(), f);
    }
    for (const auto& m : *members) {
        // A member with no file of its name in the folder is left out.
        const QString found = byName.value(m.name.toLower());
        if (!found.isEmpty()) out << found;
    }
    return out;
}

void BM_ZipR(benchmark::State& state) {
    Sample& s = sample();
    if (!s.ok || s.archive.isEmpty()) return state.SkipWithError("no archive");
    s.zip = s.tmp.path() + QStringLiteral("/folder.zip");
    const QStringList files = archivedFiles(s);
    for (auto _ : state) {
        // zip adds to an archive that already exists, so the old one is removed to make each pass
        // pack from nothing.
        QFile::remove(s.zip);
        QProcess p;
        p.setWorkingDirectory(s.db);
        // -j stores bare names without folders, and -q keeps the listing of files off the console.
        p.start(QStringLiteral("zip"),
                QStringList{QStringLiteral("-q"), QStringLiteral("-j"), s.zip} + files);
        // -1 waits without a limit; the default of 30 seconds could end the timing before zip is
        // done.
        p.waitForFinished(-1);
    }
    state.counters["bytes"] = double(QFileInfo(s.zip).size());
    state.counters["files"] = double(files.size());
}

void BM_Restore(benchmark::State& state) {
    Sample& s = sample();
    if (s.archive.isEmpty()) return state.SkipWithError("no archive");
    auto rows = maintenance::archiveTables(s.archive);
    if (!rows) return state.SkipWithError("no listing");
    int k = 0;
    for (auto _ : state) {
        // Each pass restores into a new folder, restored0, restored1 and so on, and clearing it
        // away is kept out of the time.
        const QString into = s.tmp.path() + QStringLiteral("/restored%1").arg(k++);
        QDir().mkpath(into);
        const auto o =
            maintenance::restoreArchive(s.archive, *rows, into, maintenance::RestoreInto::New);
        if (o.kind != maintenance::RestoreOutcome::Restored) return state.SkipWithError("failed");
        state.PauseTiming();
        QDir(into).removeRecursively();
        state.ResumeTiming();
    }
}

void BM_Unzip(benchmark::State& state) {
    Sample& s = sample();
    if (s.zip.isEmpty()) return state.SkipWithError("no zip");
    int k = 0;
    for (auto _ : state) {
        QProcess p;
        // unzip asks before it overwrites a file, so each pass gets a folder of its own; nothing
        // here would answer the question.
        p.start(QStringLiteral("unzip"), {QStringLiteral("-q"), s.zip, QStringLiteral("-d"),
                                          s.tmp.path() + QStringLiteral("/unzipped%1").arg(k++)});
        p.waitForFinished(-1);
    }
}

}  // namespace

// Benchmarks run in the order they are registered, and this order is needed: the archive must
// exist before zip and restore, and the zip before unzip. A filter that leaves BM_Archive out
// makes the other three skip.
BENCHMARK(BM_Archive)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ZipR)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Restore)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Unzip)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Each ratio is our time over the tool's, so a figure above 1 means that ours was slower.
    bench::RatioReporter reporter(
        "ours/zip", {{"archive", "BM_Archive", "BM_ZipR"}, {"restore", "BM_Restore", "BM_Unzip"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
