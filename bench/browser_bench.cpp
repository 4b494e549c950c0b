// The browser over 100 000 documents: opening to the first card, a tree click on a class of
// 10 000 documents, and one keystroke in the index box. Then the same road over the generated
// sample database (VESSAR_BENCH_DOCS documents, 100 000 unless set; VESSAR_BENCH_SAMPLE keeps
// the generated program folder there between runs): opening to the first card, a tree click,
// a word search from the search page, and the global search.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "benchcommon.h"
#include "../tests/browser/testdb.h"
#include "../tools/mkdata/mkdata.h"
#include "browser/browser.h"
#include "browser/configurationbase.h"
#include "browser/cwebbrowser.h"
#include "browser/indexlist.h"
#include "browser/infogrid.h"
#include "browser/resultmodel.h"
#include "browser/searchpanel.h"
#include "model/cription.h"
#include "platform/clock.h"
#include "platform/gui/htmlview.h"
#include "platform/messages.h"
#include "platform/runcontext.h"
#include "sampledb/generator.h"
#include "search/displayfunctions.h"
#include "search/searchconditionbox.h"
#include "search/wordindexbuilder.h"
#include "xbase/expr.h"

namespace {

struct Big {
    QTemporaryDir tmp;
    browsertest::Built built;
    platform::RunContext context;
    platform::ScriptedMessages messages;
    Big() {
        std::vector<browsertest::Doc> docs;
        docs.reserve(100000);
        for (int i = 1; i <= 100000; ++i)
            docs.push_back(
                {QString::number(i),
                 QStringLiteral("ДСТУ %1:20%2").arg(i).arg(i % 25, 2, 10, QLatin1Char('0')),
                 QStringLiteral("Документ номер %1").arg(i),
                 {QStringLiteral("%1.%2").arg(i % 10 + 1).arg(i % 7)}});
        std::vector<browsertest::Class> classes;
        for (int c = 1; c <= 10; ++c) {
            classes.push_back({QString::number(c), "0", QStringLiteral("Клас %1").arg(c)});
            for (int s = 0; s < 7; ++s)
                classes.push_back({QStringLiteral("%1.%2").arg(c).arg(s), QString::number(c),
                                   QStringLiteral("Підклас %1").arg(s)});
        }
        built = browsertest::buildDatabase(tmp.path(), docs, classes);
        context = *platform::RunContext::forProgramFolder(built.programFolder);
        context.messages = &messages;
    }
    browsing::BrowserServices services() {
        browsing::BrowserServices s;
        s.context = &context;
        s.messages = &messages;
        s.factory = [this](const QString& id, const QString& table)
            -> platform::Result<std::unique_ptr<browsing::DocumentBase>> {
            auto b = browsing::SimpleDocumentBase::openCatalogue(built.programFolder, id, table);
            if (!b) return b.status();
            return std::unique_ptr<browsing::DocumentBase>(std::move(*b));
        };
        return s;
    }
};

Big& big() {
    static Big b;
    return b;
}

void BM_OpenToFirstCard(benchmark::State& state) {
    for (auto _ : state) {
        browsing::browser w(big().services());
        if (!w.Init("7", "docs")) state.SkipWithError("not opened");
        w.loaddocument("1");
        benchmark::DoNotOptimize(w.olecontrol1->pageHtml());
    }
}

// What opening cost while both index lists were read in full at start: the opening, then
// both lists read to their ends (the index page's count in either order).
void BM_OpenReadingBothIndexLists(benchmark::State& state) {
    for (auto _ : state) {
        browsing::browser w(big().services());
        if (!w.Init("7", "docs")) state.SkipWithError("not opened");
        bench::mustWork(w.showLeftPage(2));
        w.setIndexOrder(2);
        if (w.currentIndexList()->count() != 100000) state.SkipWithError("wrong count");
    }
}

// The index page scrolled to its end right after opening, list read as the view asks.
void BM_OpenAndSeekLastEntry(benchmark::State& state) {
    for (auto _ : state) {
        browsing::browser w(big().services());
        if (!w.Init("7", "docs")) state.SkipWithError("not opened");
        w.searchTextChanged(QStringLiteral("ДСТУ 99999"));
        benchmark::DoNotOptimize(w.currentIndexList()->current());
    }
}

void BM_TreeClickOn10000(benchmark::State& state) {
    browsing::browser w(big().services());
    if (!w.Init("7", "docs")) state.SkipWithError("not opened");
    QTreeWidgetItem* root = w.tree->topLevelItem(0);
    w.NodeClick(root, false);
    QTreeWidgetItem* first = root->child(0);
    for (auto _ : state) {
        w.NodeClick(first, true);  // class 1 and its sub-classes: 10 000 documents
        if (w.groupGrid->model()->totalRows() != 10000) state.SkipWithError("wrong count");
    }
}

void BM_IndexKeystroke(benchmark::State& state) {
    browsing::browser w(big().services());
    if (!w.Init("7", "docs")) state.SkipWithError("not opened");
    bench::mustWork(w.showLeftPage(2));
    int i = 0;
    for (auto _ : state) {
        w.searchTextChanged(QStringLiteral("ДСТУ %1").arg(1000 + (i++ % 9000)));
    }
}

// ---- the generated sample database ------------------------------------------------------

int sampleDocs() {
    const int n = qEnvironmentVariableIntValue("VESSAR_BENCH_DOCS");
    return n > 0 ? n : 100000;
}

struct Sample {
    std::unique_ptr<QTemporaryDir> tmp;
    QString prog;
    platform::RunContext context;
    platform::ScriptedMessages messages;
    std::unique_ptr<model::Cription> cipher;
    bool ok = false;

    Sample() {
        prog = qEnvironmentVariable("VESSAR_BENCH_SAMPLE");
        if (prog.isEmpty()) {
            tmp = std::make_unique<QTemporaryDir>();
            prog = tmp->path();
        }
        const QString folder = prog + QStringLiteral("/bases/sample");
        if (!QFileInfo::exists(folder + QStringLiteral("/edb.dbc"))) {
            QDir().mkpath(prog);
            if (!mkdata::layOut(QStringLiteral(VESSAR_SOURCE_DIR "/data/rows"), prog)) return;
            sampledb::Options o;
            o.outDir = folder;
            o.docs = sampleDocs();
            o.maxFiles = 20;
            o.catalogueFolder = prog;
            if (!sampledb::generate(o, platform::Clock::current())) return;
            bool typecrypt = false;
            model::Cription c(typecrypt);
            search::DisplayFunctions functions(c);
            search::WordIndexBuilder b(folder, functions, typecrypt, messages,
                                       platform::Clock::system());
            if (b.build({{QStringLiteral("docs_nameua"), QStringLiteral("Назва"), 30, {}},
                         {QStringLiteral("docs_az_az"), QStringLiteral("Зміни"), 20, {}}}) !=
                search::WordIndexBuilder::Outcome::Done)
                return;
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
    std::unique_ptr<browsing::browser> open(benchmark::State& state) {
        auto w = std::make_unique<browsing::browser>(services());
        if (!w->Init(QString::fromLatin1(sampledb::kCatalogueId), QStringLiteral("docs"))) {
            state.SkipWithError("not opened");
            return nullptr;
        }
        return w;
    }
};

Sample& sample() {
    static Sample s;
    return s;
}

void BM_SampleOpenToFirstCard(benchmark::State& state) {
    if (!sample().ok) return state.SkipWithError("no sample");
    for (auto _ : state) {
        auto w = sample().open(state);
        if (!w) return;
        w->loaddocument(QStringLiteral("1"));
        benchmark::DoNotOptimize(w->olecontrol1->pageHtml());
    }
    state.counters["docs"] = sampleDocs();
}

// The top class with the most documents under it, all sub-levels shown.
void BM_SampleTreeClick(benchmark::State& state) {
    if (!sample().ok) return state.SkipWithError("no sample");
    auto w = sample().open(state);
    if (!w) return;
    QTreeWidgetItem* root = w->tree->topLevelItem(0);
    w->NodeClick(root, false);
    QTreeWidgetItem* best = nullptr;
    int most = -1;
    for (int i = 0; i < root->childCount(); ++i) {
        w->NodeClick(root->child(i), true);
        const int n = w->groupGrid->model()->totalRows();
        if (n > most) most = n, best = root->child(i);
    }
    for (auto _ : state) w->NodeClick(best, true);
    state.counters["rows"] = most;
}

// The search page's word search: field, option and words as a user gives them.
void wordSearch(benchmark::State& state, const QString& field, int option, const QString& text) {
    if (!sample().ok) return state.SkipWithError("no sample");
    auto w = sample().open(state);
    if (!w) return;
    bench::mustWork(w->showLeftPage(3));
    auto* box = w->searchPanel->findChild<search::searchconditionbox*>();
    int row = -1;
    const auto& rows = box->logic().rows();
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].key.trimmed().compare(field, Qt::CaseInsensitive) == 0) row = i;
    if (row < 0) return state.SkipWithError("no such field");
    box->Combo1->setCurrentIndex(row);
    emit box->Combo1->activated(row);
    QWidget* page = box->page(box->activePage());
    auto* words = page->findChild<QComboBox*>(QStringLiteral("Combo2"));
    page->findChild<QRadioButton*>(QStringLiteral("Option%1").arg(option))->setChecked(true);
    for (auto _ : state) {
        words->setEditText(text);
        w->searchPanel->searchButton->click();
    }
    state.counters["rows"] = w->searchGrid->model()->totalRows();
}

void BM_SampleWordSearchBegins(benchmark::State& s) {
    wordSearch(s, QStringLiteral("nameua"), 2, QStringLiteral("вимоги"));
}
void BM_SampleWordSearchContains(benchmark::State& s) {
    wordSearch(s, QStringLiteral("nameua"), 1, QStringLiteral("ехніч"));
}
void BM_SampleWordSearchList(benchmark::State& s) {
    wordSearch(s, QStringLiteral("az"), 1, QStringLiteral("зміна"));
}

void BM_SampleGlobalSearch(benchmark::State& state) {
    if (!sample().ok) return state.SkipWithError("no sample");
    auto w = sample().open(state);
    if (!w) return;
    bench::mustWork(w->showLeftPage(3));
    w->searchPanel->globalText->setText(QStringLiteral("дсту"));
    for (auto _ : state) w->searchPanel->globalSearch();
    state.counters["rows"] = w->searchGrid->model()->totalRows();
}

}  // namespace

BENCHMARK(BM_SampleOpenToFirstCard)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SampleTreeClick)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SampleWordSearchBegins)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SampleWordSearchContains)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SampleWordSearchList)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SampleGlobalSearch)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OpenToFirstCard)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenReadingBothIndexLists)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenAndSeekLastEntry)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TreeClickOn10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexKeystroke)->Unit(benchmark::kMicrosecond);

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
