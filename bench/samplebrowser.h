// A program folder with a generated sample database and its catalogue entry, and the browser
// opened over it offscreen, as the benches of the window's long searches use it. The folder is
// VESSAR_BENCH_SAMPLE when set (kept between runs: a database of a million documents takes a
// while to generate) or a temporary one; VESSAR_BENCH_DOCS documents, 100 000 unless set.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <memory>

#include <benchmark/benchmark.h>

#include "../tools/mkdata/mkdata.h"
#include "benchcommon.h"
#include "browser/browser.h"
#include "browser/configurationbase.h"
#include "model/cription.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/runcontext.h"
#include "sampledb/generator.h"
#include "search/displayfunctions.h"
#include "xbase/expr.h"

namespace bench {

inline int sampleDocs() {
    const int n = qEnvironmentVariableIntValue("VESSAR_BENCH_DOCS");
    return n > 0 ? n : 100000;
}

struct SampleBrowser {
    std::unique_ptr<QTemporaryDir> tmp;
    QString prog, folder;
    platform::RunContext context;
    platform::ScriptedMessages messages;
    std::unique_ptr<model::Cription> cipher;
    bool ok = false;

    // prepare runs once on a freshly generated database folder (a word index, for instance).
    explicit SampleBrowser(
        const std::function<bool(const QString& folder, platform::Messages&)>& prepare = {}) {
        prog = qEnvironmentVariable("VESSAR_BENCH_SAMPLE");
        if (prog.isEmpty()) {
            tmp = std::make_unique<QTemporaryDir>();
            prog = tmp->path();
        }
        folder = prog + QStringLiteral("/bases/sample");
        if (!QFileInfo::exists(folder + QStringLiteral("/edb.dbc"))) {
            QDir().mkpath(prog);
            if (!mkdata::layOut(QStringLiteral(VESSAR_SOURCE_DIR "/data/rows"), prog)) return;
            sampledb::Options o;
            o.outDir = folder;
            o.docs = sampleDocs();
            o.maxFiles = 20;
            o.catalogueFolder = prog;
            auto made = sampledb::generate(o, platform::Clock::current());
            if (!made) {
                std::fprintf(stderr, "sample: %s\n", made.message().toLocal8Bit().constData());
                return;
            }
            if (prepare && !prepare(folder, messages)) return;
        }
        context = *platform::RunContext::forProgramFolder(prog);
        context.messages = &messages;
        cipher = std::make_unique<model::Cription>(context._typecrypt);
        auto functions = std::make_shared<xbase::FunctionRegistry>();
        bench::mustWork(model::registerDecr(*functions, *cipher));
        xbase::setIndexFunctions(functions);
        ok = true;
    }
    browsing::BrowserServices services() {
        browsing::BrowserServices s;
        s.context = &context;
        s.messages = &messages;
        s.environment.run = &context;
        s.environment.cipher = cipher.get();
        s.environment.schemas = browsing::catalogueSchemas;
        s.factory = browsing::ConfigurationBase::factory(s.environment);
        return s;
    }
    std::unique_ptr<browsing::browser> open() {
        auto w = std::make_unique<browsing::browser>(services());
        if (!w->Init(QString::fromLatin1(sampledb::kCatalogueId), QStringLiteral("docs")))
            return nullptr;
        return w;
    }
    std::unique_ptr<browsing::browser> open(benchmark::State& state) {
        auto w = open();
        if (!w) state.SkipWithError("not opened");
        return w;
    }
};

// The process's resident memory now and its peak since the last resetPeak(), in bytes.
inline qint64 statusBytes(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').value(0).toLongLong() *
                   1024;
    return 0;
}
inline void resetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}
inline qint64 residentBytes() { return statusBytes("VmRSS:"); }
inline qint64 peakBytes() { return statusBytes("VmHWM:"); }

// The bytes of a table's files (.dbf, .fpt, .cdx) in a folder.
inline qint64 tableFilesBytes(const QString& folder, const QString& table) {
    qint64 n = 0;
    for (const char* ext : {".dbf", ".fpt", ".cdx"})
        n += QFileInfo(folder + u'/' + table + QString::fromLatin1(ext)).size();
    return n;
}

}  // namespace bench
