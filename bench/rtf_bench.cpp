// The RTF report engine over a 10 000-row table: a group on a code with its header, a detail
// band of five formatted fields with a running sum, group footers and the section's totals.
// The reference is a hand-written loop that reads the same fields off the same table and
// writes the same kind of lines, the floor that any template engine sits on.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "benchcommon.h"
#include "platform/text.h"
#include "reports/rtf/rtfreport.h"
#include "reports/rtf/rtftemplate.h"
#include "xbase/datacontext.h"
#include "xbase/table.h"
#include "xbase/workarea.h"

using xbase::FieldType;
using xbase::Value;

namespace {

// With 100 rows to a code, this gives 100 groups, K000 to K099.
constexpr int kRows = 10000;

struct Data {
    QTemporaryDir dir;
    QString table;
    QString tpl;
    bool ok = false;
};

// The sample is built on the first call and then shared by both benchmarks. Every early return
// hands back a Data whose ok is still false, and the benchmarks then stop with "no table".
Data& data() {
    static Data d = [] {
        Data d;
        d.table = d.dir.filePath(QStringLiteral("docs.dbf"));
        xbase::TableSpec spec;
        // BM_HandWrittenLoop reads these fields by position, 1 for NAME up to 4 for DT, so their
        // order must not change without it.
        spec.fields = {{QStringLiteral("KOD"), FieldType::Character, 5},
                       {QStringLiteral("NAME"), FieldType::Character, 40},
                       {QStringLiteral("TXP"), FieldType::Numeric, 3},
                       {QStringLiteral("SUMA"), FieldType::Numeric, 10, 2},
                       {QStringLiteral("DT"), FieldType::Date}};
        auto t = xbase::Table::create(d.table, spec);
        if (!t) return d;
        // Codes rise with the row number, so the rows of a group already lie together: row 1234
        // gets K012, TXP 3 and SUMA 1542.50. Steps of 1.25 need no rounding at two decimals, and i
        // % 365 keeps the dates within 2026.
        for (int i = 0; i < kRows; ++i) {
            auto r = (*t)->append(
                {{QStringLiteral("KOD"),
                  Value::text(QStringLiteral("K%1").arg(i / 100, 3, 10, QLatin1Char('0')))},
                 {QStringLiteral("NAME"),
                  Value::text(QStringLiteral("Наказ про затвердження № %1").arg(i))},
                 {QStringLiteral("TXP"), Value::number(i % 7 + 1)},
                 {QStringLiteral("SUMA"), Value::number(i * 1.25)},
                 {QStringLiteral("DT"), Value::date(QDate(2026, 1, 1).addDays(i % 365))}});
            if (!r) return d;
        }
        // Destroys the table object before the benchmarks open the file by its path.
        t->reset();
        d.tpl = d.dir.filePath(QStringLiteral("report.sab"));
        // f is local to the lambda, so the template is flushed and closed by the time data()
        // returns.
        QFile f(d.tpl);
        if (!f.open(QIODevice::WriteOnly)) return d;
        f.write("{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fcharset0 Arial;}}\\pard ");
        // The header above is plain ASCII and is written as it stands, while the Cyrillic text has
        // to be encoded first. The bands nest, detal within kod within docs.dbf, and each has its
        // own closing mark.
        f.write(platform::encode(
            QStringLiteral("[<docs.dbf]\\par Реєстр на [%dts:date()]\\par "
                           "[<kod]\\par Код [kod]\\par "
                           "[<detal]\\par [%05d:txp] [name] [%dt:dt] [%$15.2f:suma] "
                           "[sum:suma|s='b']\\par [detal>]\\par "
                           "Разом за кодом [sum:suma], документів [cnt:txp]\\par [kod>]\\par "
                           "Усього [sum:suma], документів [cnt:txp]\\par [docs.dbf>]\\par }")));
        d.ok = true;
        return d;
    }();
    return d;
}

void BM_RtfEngine(benchmark::State& state) {
    Data& d = data();
    if (!d.ok) {
        state.SkipWithError("no table");
        return;
    }
    // One run description serves all iterations, so the output name stays the same throughout.
    rtf::RtfRun run;
    run.templatePath = d.tpl;
    run.mode = rtf::kModeTemplateFolder | rtf::kModeDoNotOpen;
    run.outputName = QStringLiteral("out.rtf");
    rtf::RtfEnvironment env;
    qint64 size = 0;
    for (auto _ : state) {
        const rtf::RtfResult r = rtf::rtfeport(run, env);
        if (!r.ok) {
            state.SkipWithError(r.failure.toStdString().c_str());
            return;
        }
        size = QFileInfo(r.document).size();
    }
    // The flag multiplies the value by the iterations and divides by the time: 10000 rows at 50 ms
    // an iteration show as 200000 rows/s.
    state.counters["rows/s"] =
        benchmark::Counter(double(kRows), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_RtfEngine)->Unit(benchmark::kMillisecond);

void BM_HandWrittenLoop(benchmark::State& state) {
    Data& d = data();
    if (!d.ok) {
        state.SkipWithError("no table");
        return;
    }
    for (auto _ : state) {
        // Opened inside the loop, so the cost of opening the table is part of the measured time.
        auto t = xbase::Table::open(d.table, xbase::OpenMode::ReadOnly);
        if (!t) {
            state.SkipWithError("no table");
            return;
        }
        xbase::WorkArea area(std::move(*t));
        QFile out(d.dir.filePath(QStringLiteral("loop.rtf")));
        if (!out.open(QIODevice::WriteOnly)) return;
        QByteArray buf;
        double total = 0;
        // Describes SUMA, numeric 10 with 2 decimals, and is passed along for TXP and DT as well.
        const rtf::FormatContext ctx{'N', 10, 2, u'.'};
        for (area.goTop(); !area.eof(); area.skip(1)) {
            // Added before the line is built, so the sum includes the current row: 0, 1.25, 3.75
            // for the first three. It runs on across codes, as this loop writes no group lines.
            total += area.value(3).asNumber();
            const QString line = rtf::formatValue(area.value(2), QStringLiteral("%05d"), ctx) +
                                 u' ' + area.value(1).asText().trimmed() + u' ' +
                                 rtf::formatValue(area.value(4), QStringLiteral("%dt"), ctx) +
                                 u' ' +
                                 rtf::formatValue(area.value(3), QStringLiteral("%$15.2f"), ctx) +
                                 u' ' + rtf::fixedNumber(total, 15, 2).trimmed();
            buf += rtf::rtfText(line, false) + "\\par ";
            // Writes in pieces of a little over 65536 bytes; the write after the loop takes the
            // remainder.
            if (buf.size() > (1 << 16)) {
                out.write(buf);
                buf.clear();
            }
        }
        out.write(buf);
    }
}
BENCHMARK(BM_HandWrittenLoop)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The names must match the registered benchmark functions, since the ratio is formed from
    // their results.
    bench::RatioReporter reporter(
        "engine / hand-written loop",
        {{"RTF report of 10 000 rows", "BM_RtfEngine", "BM_HandWrittenLoop"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
