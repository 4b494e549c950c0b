// The open database over a generated documents database: opening it, rendering the card of
// a document with five lists of twenty rows, and each search builder's query run.
// VESSAR_BENCH_DOCS sets the number of documents (default 20 000).

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "../tests/model/testdb.h"
#include "model/configuration.h"
#include "model/fld.h"
#include "xbase/datacontext.h"

namespace {

using namespace testdb;

int documentCount() {
    const int n = qEnvironmentVariableIntValue("VESSAR_BENCH_DOCS");
    return n > 0 ? n : 20000;
}

const char* const kWords[] = {"ДОКУМЕНТАЦІЯ", "БУДІВЛІ",     "МЕТАЛИ", "ТЕРМІНИ", "ВИМОГИ",
                              "МЕТОДИ",       "КОНСТРУКЦІЇ", "ВИРОБИ", "ПРИЛАДИ", "ЗВІТИ"};

// Built once: the database and the tables of its five lists.
TestDb& database() {
    static TestDb* db = [] {
        auto* d = new TestDb;
        const int n = documentCount();
        QString shortList = QStringLiteral("caption,nameua,pages,datepub,knd");
        for (int l = 1; l <= 5; ++l) shortList += QStringLiteral(",l%1").arg(l);
        d->def("docs", "Документи", "", -1,
               "RefTable =docs;\r\nKeyFieldName =iff;\r\nShortFieldList =" + shortList +
                   ";\r\nGridFieldList =caption,nameua,pages;");
        d->def("caption", "Позначення", "docs", 1);
        d->def("nameua", "Назва", "docs", 2);
        d->def("pages", "Сторінок", "docs", 3);
        d->def("datepub", "Дата", "docs", 4);
        d->def("knd", "Класифікатор", "docs", 6,
               "RefTable =knd;\r\nKeyFieldName =code;\r\nDetailTemplate ={name} ({code});");
        d->def("knd", "Класифікатор", "", -2);
        d->def("code", "Код", "knd", 1);
        d->def("name", "Рубрика", "knd", 1);
        for (int l = 1; l <= 5; ++l) {
            const QString t = QStringLiteral("docs_l%1").arg(l);
            d->def(QStringLiteral("l%1").arg(l), QStringLiteral("Список %1").arg(l), "docs", 5,
                   "RefTable =" + t + ";\r\nKeyFieldName =iff;\r\nDetailTemplate ={name} ({num});" +
                       "\r\nTemplateDelimiter =<br>;\r\nShortFieldList =name,num;");
            d->def("name", "Назва", t, 1);
            d->def("num", "Номер", t, 3);
        }
        TableData docs{"docs",
                       {{"id", FieldType::Numeric, 8},
                        {"iff", FieldType::Character, 10},
                        {"caption", FieldType::Character, 40},
                        {"nameua", FieldType::Character, 200},
                        {"pages", FieldType::Numeric, 5},
                        {"datepub", FieldType::Date},
                        {"knd", FieldType::Character, 10}},
                       {},
                       {"Id=id", "Iff=iff"}};
        TableData words{"cont_docs_nameua",
                        {{"rowid", FieldType::Numeric, 8}, {"word", FieldType::Character, 60}},
                        {},
                        {"Rowid=rowid"}};
        for (int i = 1; i <= n; ++i) {
            const QString w1 = QString::fromUtf8(kWords[i % 10]);
            const QString w2 = QString::fromUtf8(kWords[(i / 10) % 10]);
            docs.rows.push_back(
                {N(i), T(QStringLiteral("I%1").arg(i)), T(QStringLiteral("ДСТУ %1:2015").arg(i)),
                 T(w1 + " " + w2), N(i % 500), D(2000 + i % 25, 1 + i % 12, 1 + i % 28),
                 T(QStringLiteral("%1.%2").arg(i % 20, 2, 10, QChar('0')).arg(i % 7))});
            words.rows.push_back({N(i), T(w1)});
            words.rows.push_back({N(i), T(w2)});
        }
        d->table(std::move(docs));
        d->table(std::move(words));
        TableData knd{"knd",
                      {{"code", FieldType::Character, 10}, {"name", FieldType::Character, 60}}};
        for (int a = 0; a < 20; ++a)
            for (int b = 0; b < 7; ++b)
                knd.rows.push_back({T(QStringLiteral("%1.%2").arg(a, 2, 10, QChar('0')).arg(b)),
                                    T(QStringLiteral("Рубрика %1").arg(a * 7 + b))});
        d->table(std::move(knd));
        for (int l = 1; l <= 5; ++l) {
            TableData list{QStringLiteral("docs_l%1").arg(l),
                           {{"iff", FieldType::Character, 10},
                            {"name", FieldType::Character, 60},
                            {"num", FieldType::Numeric, 5}},
                           {},
                           {"Iff=iff"}};
            // Twenty rows for the first document, one for every hundredth other.
            for (int r = 0; r < 20; ++r)
                list.rows.push_back({T("I1"), T(QStringLiteral("Рядок %1").arg(r)), N(r)});
            for (int i = 100; i <= n; i += 100)
                list.rows.push_back({T(QStringLiteral("I%1").arg(i)), T("Рядок"), N(i)});
            d->table(std::move(list));
        }
        if (!d->write()) qFatal("%s", qPrintable(TestDb::error));
        return d;
    }();
    return *db;
}

std::unique_ptr<model::Configuration> openOrDie() {
    auto c = database().open();
    if (!c) qFatal("%s", qPrintable(c.message()));
    return std::move(*c);
}

void BM_Open(benchmark::State& state) {
    database();
    for (auto _ : state) benchmark::DoNotOptimize(openOrDie());
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond);

void BM_CardWithFiveLists(benchmark::State& state) {
    auto config = openOrDie();
    size_t bytes = 0;
    for (auto _ : state) {
        config->context().find("main")->goTop();
        auto html = config->CreateHTMLTable("docs", "iff", "1", 2, 1);
        if (!html || html->contains("Помилка")) state.SkipWithError("rendering failed");
        bytes = size_t(html->size());
    }
    state.counters["chars"] = double(bytes);
}
BENCHMARK(BM_CardWithFiveLists)->Unit(benchmark::kMillisecond);

void runQuery(benchmark::State& state, model::Configuration& config,
              const std::function<std::optional<model::SearchQuery>()>& build) {
    size_t rows = 0;
    for (auto _ : state) {
        auto q = build();
        if (!q) {
            state.SkipWithError("no query");
            break;
        }
        auto result = q->run(config.context());
        if (!result) {
            state.SkipWithError(qPrintable(result.message()));
            break;
        }
        rows = (*result)->recordCount();
    }
    state.counters["rows"] = double(rows);
}

void BM_SearchNums(benchmark::State& state) {
    auto config = openOrDie();
    runQuery(state, *config,
             [&] { return config->member("docs_pages")->SearchNums(1, N(100), N(120)); });
}
BENCHMARK(BM_SearchNums)->Unit(benchmark::kMillisecond);

void BM_SearchDate(benchmark::State& state) {
    auto config = openOrDie();
    runQuery(state, *config, [&] {
        return config->member("docs_datepub")->SearchDate(2, D(2010, 11, 11), Value());
    });
}
BENCHMARK(BM_SearchDate)->Unit(benchmark::kMillisecond);

void BM_SearchText(benchmark::State& state) {
    auto config = openOrDie();
    runQuery(state, *config,
             [&] { return config->member("docs_nameua")->searchText(2, "метали вимоги"); });
}
BENCHMARK(BM_SearchText)->Unit(benchmark::kMillisecond);

void BM_SearchRef(benchmark::State& state) {
    auto config = openOrDie();
    runQuery(state, *config, [&] { return config->member("docs_knd")->searchRef(1, "07"); });
}
BENCHMARK(BM_SearchRef)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
