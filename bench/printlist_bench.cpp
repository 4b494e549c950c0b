// The print list of 1000 documents with five list fields, from the marked ids to the rendered
// list page (list XML built document by document, then the stylesheet), beside a hand-written
// reference: one query for all the documents and the table written directly.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "benchcommon.h"
#include "model/cription.h"
#include "ordering/printlist.h"
#include "platform/clock.h"
#include "sampledb/generator.h"
#include "xbase/cursor.h"
#include "xbase/database.h"
#include "xbase/datacontext.h"
#include "xbase/query.h"
#include "xbase/workarea.h"

namespace {

struct Data {
    QTemporaryDir dir;
    std::unique_ptr<xbase::Database> db;
    xbase::DataContext ctx;
    const bool scrambler = true;
    model::Cription cipher{scrambler};
    ordering::ListContext list;
    bool ok = false;

    Data() {
        sampledb::Options o;
        o.outDir = dir.filePath(QStringLiteral("db"));
        o.docs = 3000;
        o.maxFiles = 0;
        o.encipher = true;
        if (!sampledb::generate(o, platform::Clock::current())) return;
        const QString htm = dir.filePath(QStringLiteral("htm"));
        QDir().mkpath(htm);
        QFile::copy(QStringLiteral(VESSAR_SOURCE_DIR "/htm/ShowList.xsl"), htm + "/ShowList.xsl");
        auto opened = xbase::Database::open(o.outDir + QStringLiteral("/edb.dbc"));
        if (!opened) return;
        db = std::move(*opened);
        auto docs = db->openTable(QStringLiteral("docs"));
        if (!docs) return;
        auto area = std::make_unique<xbase::WorkArea>(std::move(*docs));
        xbase::WorkArea* docsArea = area.get();
        if (!ctx.add(QStringLiteral("docs"), std::move(area))) return;
        for (docsArea->goTop(); !docsArea->eof() && list.ids.size() < 1000; docsArea->skip(1))
            list.ids
                << docsArea->value(docsArea->fieldIndex(QStringLiteral("iff"))).asText().trimmed();
        list.source.context = &ctx;
        list.source.table = [this](const QString& name) { return ctx.find(name); };
        list.source.decr = [this](const QString& v) { return cipher.Decrypt(v); };
        list.htmFolder = htm;
        list.schemaXml = QStringLiteral(
            "<schema><VisualSettings><PrintList><fld name=\"docs\" type=\"-1\" visible=\"true\">"
            "<fld name=\"caption\" id=\"docs_caption\" visible=\"true\" Caption=\"Позначення\" "
            "DisplayFunction=\"decr\"/>"
            "<fld name=\"nameua\" id=\"docs_nameua\" visible=\"true\" Caption=\"Назва\" "
            "DisplayFunction=\"decr\"/>"
            "<fld name=\"kst\" id=\"docs_kst\" visible=\"true\" Caption=\"Стан\"/>"
            "<fld name=\"dv\" id=\"docs_dv\" visible=\"true\" Caption=\"Дата\"/>"
            "<fld name=\"wd\" id=\"docs_wd\" visible=\"true\" Caption=\"Скасовано\"/>"
            "</fld></PrintList></VisualSettings></schema>");
        ok = list.ids.size() == 1000;
    }
};

Data& data() {
    static Data d;
    return d;
}

void BM_PrintList1000(benchmark::State& state) {
    Data& d = data();
    if (!d.ok) {
        state.SkipWithError("no database");
        return;
    }
    for (auto _ : state) {
        ordering::PrintListFiles files(d.list);
        if (!files.readsettings() || !files.createxml()) {
            state.SkipWithError("list not built");
            return;
        }
        auto page = files.renderList();
        if (!page || !page->contains(QStringLiteral("<tr"))) {
            state.SkipWithError("list not rendered");
            return;
        }
        benchmark::DoNotOptimize(page->size());
    }
}
BENCHMARK(BM_PrintList1000)->Unit(benchmark::kMillisecond);

void BM_OneQueryTable(benchmark::State& state) {
    Data& d = data();
    if (!d.ok) {
        state.SkipWithError("no database");
        return;
    }
    using namespace xbase::q;
    std::vector<xbase::Operand> ids;
    for (const QString& id : d.list.ids) ids.push_back(val(xbase::Value::text(id)));
    for (auto _ : state) {
        auto rows =
            xbase::Query::select({col("caption"), col("nameua"), col("kst"), col("dv"), col("wd")})
                .from(QStringLiteral("docs"))
                .where(in(QStringLiteral("RTRIM(iff)"), ids))
                .run(d.ctx);
        if (!rows) {
            state.SkipWithError("query failed");
            return;
        }
        QString html = QStringLiteral("<table>");
        for (uint32_t r = 1; r <= (*rows)->recordCount(); ++r) {
            html += QStringLiteral("<tr><td>") +
                    d.cipher.Decrypt((*rows)->valueAt(r, 0).asText().trimmed()).toHtmlEscaped() +
                    QStringLiteral("</td><td>") +
                    d.cipher.Decrypt((*rows)->valueAt(r, 1).asText().trimmed()).toHtmlEscaped() +
                    QStringLiteral("</td><td>") + (*rows)->valueAt(r, 2).asText().trimmed() +
                    QStringLiteral("</td><td>") +
                    (*rows)->valueAt(r, 3).asDate().toString(QStringLiteral("dd.MM.yyyy")) +
                    QStringLiteral("</td><td>") +
                    (*rows)->valueAt(r, 4).asDate().toString(QStringLiteral("dd.MM.yyyy")) +
                    QStringLiteral("</td></tr>");
        }
        html += QStringLiteral("</table>");
        benchmark::DoNotOptimize(html.size());
    }
}
BENCHMARK(BM_OneQueryTable)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter(
        "print list / one query",
        {{"print list of 1000 documents, five fields", "BM_PrintList1000", "BM_OneQueryTable"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
