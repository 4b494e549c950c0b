// The browser over 100 000 documents: opening to the first card, a tree click on a class of
// 10 000 documents, and one keystroke in the index box.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "../tests/browser/testdb.h"
#include "browser/browser.h"
#include "browser/cwebbrowser.h"
#include "browser/indexlist.h"
#include "browser/infogrid.h"
#include "platform/gui/htmlview.h"
#include "platform/messages.h"
#include "platform/runcontext.h"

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
        w.showLeftPage(2);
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
    w.showLeftPage(2);
    int i = 0;
    for (auto _ : state) {
        w.searchTextChanged(QStringLiteral("ДСТУ %1").arg(1000 + (i++ % 9000)));
    }
}

}  // namespace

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
