// The browser over 100 000 documents: opening to the first card, a tree click on a class of
// 10 000 documents, and one keystroke in the index box. Then the same road over the generated
// sample database (VESSAR_BENCH_DOCS documents, 100 000 unless set; VESSAR_BENCH_SAMPLE keeps
// the generated program folder there between runs): opening to the first card, a tree click,
// a word search from the search page, a header sort of the group list, and the global search,
// the tree click, word search and sorts side by side with SQLite holding the same rows (with
// indexes on the keys the window seeks by) and materialising the same result.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "../tests/browser/testdb.h"
#include "../tools/mkdata/mkdata.h"
#include "benchcommon.h"
#include "browser/browser.h"
#include "browser/configurationbase.h"
#include "browser/cwebbrowser.h"
#include "browser/indexlist.h"
#include "browser/infogrid.h"
#include "browser/myheader.h"
#include "browser/resultmodel.h"
#include "browser/searchpanel.h"
#include "model/cription.h"
#include "platform/clock.h"
#include "platform/gui/htmlview.h"
#include "platform/messages.h"
#include "platform/runcontext.h"
#include "platform/text.h"
#include "samplebrowser.h"
#include "sampledb/generator.h"
#include "search/displayfunctions.h"
#include "search/searchconditionbox.h"
#include "search/wordindexbuilder.h"
#include "xbase/database.h"
#include "xbase/expr.h"
#include "xbase/table.h"

namespace {

// A synthetic database with known counts, which lets the benchmarks check their results against
// exact numbers. The context and the services point into this object, so it has to outlive every
// window opened on it.
struct Big {
    QTemporaryDir tmp;
    browsertest::Built built;
    platform::RunContext context;
    platform::ScriptedMessages messages;
    Big() {
        std::vector<browsertest::Doc> docs;
        docs.reserve(100000);
        // Document 26 becomes "ДСТУ 26:2001" in class 7.5: 26 % 25 gives the year's last two
        // digits, 26 % 10 + 1 the class and 26 % 7 the sub-class. Since 10 divides 100 000, each
        // top class gets exactly 10 000 documents, the number BM_TreeClickOn10000 checks.
        for (int i = 1; i <= 100000; ++i)
            docs.push_back(
                {QString::number(i),
                 QStringLiteral("ДСТУ %1:20%2").arg(i).arg(i % 25, 2, 10, QLatin1Char('0')),
                 QStringLiteral("Документ номер %1").arg(i),
                 {QStringLiteral("%1.%2").arg(i % 10 + 1).arg(i % 7)}});
        std::vector<browsertest::Class> classes;
        // Ten top classes under "0" with seven sub-classes each, numbered from 0 to match i % 7
        // above. As 10 and 7 share no factor, documents fall into all 70 sub-classes.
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
    // Makes a fresh set for each window, all of them pointing at the same context and messages.
    // The factory captures this and opens the catalogue of the built program folder; a failure is
    // passed on as its status.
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

// Built on the first call and kept until the program ends, so the benchmarks share one database.
Big& big() {
    static Big b;
    return b;
}

void BM_OpenToFirstCard(benchmark::State& state) {
    for (auto _ : state) {
        // The window is made and destroyed within the pass, so both ends of its life are in the
        // time.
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
        // Page 2 is the index page. Switching to the other order and asking for the count is what
        // makes the list be read to its end; any number but 100 000 marks the run as failed.
        w.setIndexOrder(2);
        if (w.currentIndexList()->count() != 100000) state.SkipWithError("wrong count");
    }
}

// The index page scrolled to its end right after opening, list read as the view asks.
void BM_OpenAndSeekLastEntry(benchmark::State& state) {
    for (auto _ : state) {
        browsing::browser w(big().services());
        if (!w.Init("7", "docs")) state.SkipWithError("not opened");
        // The lists are in text order, not number order: "ДСТУ 100000" comes near the beginning,
        // while "ДСТУ 99999:2024" is the last caption. The text typed here therefore leads to the
        // far end of the list.
        w.searchTextChanged(QStringLiteral("ДСТУ 99999"));
        benchmark::DoNotOptimize(w.currentIndexList()->current());
    }
}

void BM_TreeClickOn10000(benchmark::State& state) {
    browsing::browser w(big().services());
    if (!w.Init("7", "docs")) state.SkipWithError("not opened");
    QTreeWidgetItem* root = w.tree->topLevelItem(0);
    // The root is clicked before its first child is taken, and outside the loop, so only the click
    // on class 1 is timed.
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
        // The text runs from "ДСТУ 1000" to "ДСТУ 9999" and then starts again, so two passes in a
        // row never look up the same text.
        w.searchTextChanged(QStringLiteral("ДСТУ %1").arg(1000 + (i++ % 9000)));
    }
}

// ---- the generated sample database ------------------------------------------------------

int sampleDocs() { return bench::sampleDocs(); }

// The sample with its word index, built once on a fresh database.
struct Sample : bench::SampleBrowser {
    Sample()
        : SampleBrowser([](const QString& folder, platform::Messages& messages) {
              bool typecrypt = false;
              model::Cription c(typecrypt);
              search::DisplayFunctions functions(c);
              search::WordIndexBuilder b(folder, functions, typecrypt, messages,
                                         platform::Clock::system());
              // Indexes the two columns that the word searches below use, nameua and az. Any
              // outcome other than Done makes the callback return false.
              return b.build({{QStringLiteral("docs_nameua"), QStringLiteral("Назва"), 30, {}},
                              {QStringLiteral("docs_az_az"), QStringLiteral("Зміни"), 20, {}}}) ==
                     search::WordIndexBuilder::Outcome::Done;
          }) {}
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

// The top class with the most documents under it, all sub-levels shown; its code.
QTreeWidgetItem* biggestClass(browsing::browser& w, int* rows, QString* code) {
    // Clicks each top class in turn with its sub-levels and compares the row counts in the group
    // grid; on a tie the first class stays. It leaves the grid on the last class clicked, so
    // callers click the result again.
    QTreeWidgetItem* root = w.tree->topLevelItem(0);
    w.NodeClick(root, false);
    QTreeWidgetItem* best = nullptr;
    // Starting at -1 lets a class with no rows be chosen too. With no top classes at all, the
    // result is null, rows becomes -1 and the code is left as it was.
    int most = -1;
    for (int i = 0; i < root->childCount(); ++i) {
        w.NodeClick(root->child(i), true);
        const int n = w.groupGrid->model()->totalRows();
        if (n > most) most = n, best = root->child(i);
    }
    *rows = most;
    // The code is the text before the first dot followed by a space: "7. Title" gives "7", and
    // "7.2. Title" gives "7.2", because the inner dot has no space after it.
    if (best) *code = best->text(0).section(QStringLiteral(". "), 0, 0).trimmed();
    return best;
}

// The browser open on the sample with its biggest class found; no window when it failed.
struct OnClass {
    std::unique_ptr<browsing::browser> w;
    // Points into the tree of w, so it is good only while that window lives.
    QTreeWidgetItem* best = nullptr;
    int rows = 0;
};
OnClass openOnBiggestClass(benchmark::State& state) {
    OnClass o;
    if (!sample().ok) {
        state.SkipWithError("no sample");
        return o;
    }
    o.w = sample().open(state);
    QString code;
    // The search clicks through every top class, which is slow; it is done here so that it stays
    // out of the callers' timed loops.
    if (o.w) o.best = biggestClass(*o.w, &o.rows, &code);
    return o;
}

void BM_SampleTreeClick(benchmark::State& state) {
    OnClass o = openOnBiggestClass(state);
    if (!o.w) return;
    for (auto _ : state) o.w->NodeClick(o.best, true);
    state.counters["rows"] = o.rows;
}

// A header click on the group list of that class: by caption, then by name, each time the
// other way round.
void headerSort(benchmark::State& state, const QString& field) {
    OnClass o = openOnBiggestClass(state);
    if (!o.w) return;
    browsing::browser* w = o.w.get();
    w->NodeClick(o.best, true);
    auto* header = qobject_cast<browsing::MyHeader*>(w->groupGrid->grid()->horizontalHeader());
    // The window keeps its field names in one string, separated by "| ". Grid columns are one
    // ahead of that list: in "caption| nameua", nameua has index 1 and is column 2.
    const QStringList fields = w->gridfieldlist.split(QStringLiteral("| "), Qt::SkipEmptyParts);
    int column = -1;
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].trimmed().compare(field, Qt::CaseInsensitive) == 0) column = i + 1;
    // The cast gives null when the grid has some other kind of header, and column stays -1 when
    // the field is not in the list; either way there is nothing to sort.
    if (!header || column < 0) return state.SkipWithError("no such column");
    for (auto _ : state)
        if (!header->sortBy(column)) state.SkipWithError("not sorted");
    // Read after the loop, since sorting does not change how many rows there are.
    state.counters["rows"] = w->groupGrid->model()->totalRows();
}
void BM_SampleSortCaption(benchmark::State& s) { headerSort(s, QStringLiteral("caption")); }
void BM_SampleSortNameua(benchmark::State& s) { headerSort(s, QStringLiteral("nameua")); }

// The search page's word search: field, option and words as a user gives them.
void wordSearch(benchmark::State& state, const QString& field, int option, const QString& text) {
    if (!sample().ok) return state.SkipWithError("no sample");
    auto w = sample().open(state);
    if (!w) return;
    // Page 3 is the search page; it is shown before its condition box is looked for.
    bench::mustWork(w->showLeftPage(3));
    auto* box = w->searchPanel->findChild<search::searchconditionbox*>();
    int row = -1;
    // The field is found by its key and not by its caption or position, so the cases still work
    // when the list of fields changes its order.
    const auto& rows = box->logic().rows();
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].key.trimmed().compare(field, Qt::CaseInsensitive) == 0) row = i;
    if (row < 0) return state.SkipWithError("no such field");
    box->Combo1->setCurrentIndex(row);
    // setCurrentIndex does not send activated, which Qt keeps for a choice made by the user.
    // Without this line the box would not be told that a field was chosen.
    emit box->Combo1->activated(row);
    // Taken only after the field is chosen, so that the words and the option are set on the page
    // that belongs to that field.
    QWidget* page = box->page(box->activePage());
    auto* words = page->findChild<QComboBox*>(QStringLiteral("Combo2"));
    page->findChild<QRadioButton*>(QStringLiteral("Option%1").arg(option))->setChecked(true);
    for (auto _ : state) {
        words->setEditText(text);
        w->searchPanel->searchButton->click();
    }
    state.counters["rows"] = w->searchGrid->model()->totalRows();
}

// The words of the search page's cases: a frequent one, a rare one, and one of a list.
const QString kFrequent = QStringLiteral("вимоги");
// Peer::load also uses these two words to choose which word rows it copies. A peer.db kept from an
// earlier run holds the rows for the words of that run, so it must be deleted when either word
// changes.
const QString kRare = QStringLiteral("оформлювання");

void BM_SampleWordSearchBegins(benchmark::State& s) {
    wordSearch(s, QStringLiteral("nameua"), 2, kFrequent);
}
void BM_SampleWordSearchRare(benchmark::State& s) {
    wordSearch(s, QStringLiteral("nameua"), 2, kRare);
}
// A piece from the middle of words such as "технічний", which cannot be found by seeking to the
// beginning of a word. This case has no SQLite partner, and so no ratio.
void BM_SampleWordSearchContains(benchmark::State& s) {
    wordSearch(s, QStringLiteral("nameua"), 1, QStringLiteral("ехніч"));
}
void BM_SampleWordSearchList(benchmark::State& s) {
    wordSearch(s, QStringLiteral("az"), 1, QStringLiteral("зміна"));
}

// ---- SQLite holding the same rows ------------------------------------------------------

struct Peer {
    // One connection for all the SQLite benchmarks. The read transaction begun in the constructor
    // stays open across them.
    sqlite3* lite = nullptr;
    QStringList grid;  // the columns the window's lists show, id first
    QString code;      // the biggest top class
    // Turns true only at the end of the constructor. An early return leaves it false, and the
    // benchmarks then skip.
    bool ok = false;

    Peer() {
        if (!sample().ok) return;
        const QString folder = sample().prog + QStringLiteral("/bases/sample");
        auto db = xbase::Database::open(folder + QStringLiteral("/edb.dbc"));
        if (!db) return;
        {
            // The window's own list of columns and its biggest class.
            auto w = std::make_unique<browsing::browser>(sample().services());
            if (!w->Init(QString::fromLatin1(sampledb::kCatalogueId), QStringLiteral("docs")))
                return;
            // id is put first and then not repeated: "caption| id| nameua" gives id, caption,
            // nameua.
            grid = {QStringLiteral("id")};
            for (const QString& f :
                 w->gridfieldlist.split(QStringLiteral("| "), Qt::SkipEmptyParts))
                if (!grid.contains(f.trimmed(), Qt::CaseInsensitive)) grid << f.trimmed();
            int most = 0;
            // The same function picks the class for the window's benchmarks, so both sides list
            // the same documents.
            biggestClass(*w, &most, &code);
        }
        const QByteArray path = (sample().prog + QStringLiteral("/peer.db")).toUtf8();
        // A peer file found beside the sample is opened without loading, so it has to match the
        // sample in that folder. When the sample is generated anew, this file has to go as well.
        const bool made = QFileInfo::exists(QString::fromUtf8(path));
        if (made) {
            sqlite3_open(path.constData(), &lite);
        } else {
            lite = bench::openScratchSqlite(path);
            if (!load(**db)) return;
        }
        // Comes after the load, because the inserts begin transactions of their own and SQLite
        // does not allow one BEGIN inside another.
        bench::sqliteBeginReading(lite);
        ok = true;
    }

    // Every row of a table's named columns, as UTF-8 texts.
    static std::vector<std::vector<QByteArray>> rowsOf(
        xbase::Table& t, const QStringList& cols,
        const std::function<bool(const std::vector<QByteArray>&)>& keep = {}) {
        // A column the table does not have gets a negative index here and becomes an empty text in
        // every row, so the rows keep the width that insert expects.
        std::vector<int> at;
        for (const QString& c : cols) at.push_back(t.fieldIndex(c));
        std::vector<std::vector<QByteArray>> out;
        xbase::Reader r(t);
        while (r.next()) {
            // Deleted records stay in an xbase file until it is packed, so they have to be passed
            // over here.
            if (r.isDeleted()) continue;
            std::vector<QByteArray> row;
            for (int f : at) {
                xbase::Value v;
                if (f >= 0)
                    if (auto e = r.value(f)) v = *e;
                // Table texts are padded to the field's width. Trimming makes keys from different
                // tables equal, "12   " and "12" for example, as the joins on iff and id need. A
                // value that is neither text nor number, or that could not be read, becomes empty.
                row.push_back(v.isText()     ? v.asText().trimmed().toUtf8()
                              : v.isNumber() ? QByteArray::number(v.asNumber())
                                             : QByteArray());
            }
            // The filter sees the converted row, in the order of cols. Without a filter every row
            // is kept.
            if (!keep || keep(row)) out.push_back(std::move(row));
        }
        return out;
    }

    // For the columns id and caption it runs CREATE TABLE docs(id TEXT, caption TEXT) and then
    // INSERT INTO docs VALUES(?,?). The names go into the SQL unquoted, so they must be plain
    // identifiers, and each row must have as many values as there are columns.
    void insert(const QString& table, const QStringList& cols,
                const std::vector<std::vector<QByteArray>>& rows) {
        QString create = QStringLiteral("CREATE TABLE %1(%2 TEXT)")
                             .arg(table, cols.join(QStringLiteral(" TEXT, ")));
        bench::sqliteExec(lite, create.toUtf8().constData());
        QStringList marks;
        for (int i = 0; i < cols.size(); ++i) marks << QStringLiteral("?");
        const QByteArray sql =
            QStringLiteral("INSERT INTO %1 VALUES(%2)").arg(table, marks.join(u',')).toUtf8();
        bench::sqliteInsertRows(lite, sql.constData(), rows.size(),
                                [&](sqlite3_stmt* st, size_t i) {
                                    // SQLite numbers its parameters from 1, hence c + 1.
                                    for (size_t c = 0; c < rows[i].size(); ++c)
                                        sqlite3_bind_text(st, int(c + 1), rows[i][c].constData(),
                                                          int(rows[i][c].size()), SQLITE_TRANSIENT);
                                });
    }

    // Runs only when peer.db is new. All three tables have to open before anything is written.
    bool load(xbase::Database& db) {
        auto docs = db.openTable(QStringLiteral("docs"));
        auto ca = db.openTable(QStringLiteral("docs_ca"));
        auto cont = db.openTable(QStringLiteral("cont_docs_nameua"));
        if (!docs || !ca || !cont) return false;
        // The queries join docs to docs_ca by iff, so that column is added when the window's lists
        // do not show it.
        QStringList docCols = grid;
        if (!docCols.contains(QStringLiteral("iff"), Qt::CaseInsensitive))
            docCols << QStringLiteral("iff");
        insert(QStringLiteral("docs"), docCols, rowsOf(**docs, docCols));
        insert(QStringLiteral("docs_ca"), {QStringLiteral("iff"), QStringLiteral("ca")},
               rowsOf(**ca, {QStringLiteral("iff"), QStringLiteral("ca")}));
        // Of the word rows, those of the words the cases look for: a seek in a B-tree costs
        // the logarithm of its size, so the rest would only cost the load.
        const QByteArray a = platform::toUpper(kFrequent).left(3).toUtf8(),
                         b = platform::toUpper(kRare).left(3).toUtf8();
        // The column is stored as rowid_ because rowid is SQLite's own name for a row's number.
        insert(QStringLiteral("cont"), {QStringLiteral("rowid_"), QStringLiteral("word")},
               rowsOf(**cont, {QStringLiteral("rowid"), QStringLiteral("word")},
                      [&](const std::vector<QByteArray>& r) {
                          // r[1] is the word, second in the column list above. Comparing three
                          // letters keeps more than the searches need: for "вимоги" it keeps every
                          // word that begins with "ВИМ".
                          return r[1].startsWith(a) || r[1].startsWith(b);
                      }));
        // The indexes are made after the inserts, so the load does not have to keep them up to
        // date row by row.
        bench::sqliteExec(lite,
                          "CREATE INDEX docs_id ON docs(id); CREATE INDEX docs_iff ON "
                          "docs(iff); CREATE INDEX ca_ca ON docs_ca(ca); CREATE INDEX "
                          "cont_word ON cont(word)");
        return true;
    }

    // Steps through a statement reading every column of every row, as a grid's rows are made.
    size_t materialise(sqlite3_stmt* q) {
        size_t n = 0;
        const int cols = sqlite3_column_count(q);
        // One set of cells is overwritten by each row, so the cost measured is the decoding of the
        // texts and not the keeping of the result.
        std::vector<QString> cells(static_cast<size_t>(cols));
        while (sqlite3_step(q) == SQLITE_ROW) {
            for (int c = 0; c < cols; ++c)
                cells[size_t(c)] =
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q, c)),
                                      sqlite3_column_bytes(q, c));
            ++n;
        }
        // The reset lets the same statement run again on the next pass; values bound to it
        // survive.
        sqlite3_reset(q);
        return n;
    }
    // The statement belongs to the caller, who must finalize it.
    sqlite3_stmt* prepare(const QString& sql) {
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(lite, sql.toUtf8().constData(), -1, &q, nullptr);
        return q;
    }
    // With the alias d and the columns id and caption it gives "d.id, d.caption".
    QString columns(const QString& alias) const {
        QStringList c;
        for (const QString& g : grid) c << alias + u'.' + g;
        return c.join(QStringLiteral(", "));
    }
};

Peer& peer() {
    static Peer p;
    return p;
}

void BM_SqliteTreeClick(benchmark::State& state) {
    Peer& p = peer();
    if (!p.ok) return state.SkipWithError("no peer");
    // Takes the class itself and everything below it. "/" is the character right after ".", so for
    // code 7 the range from "7." to "7/" covers 7.2 and 7.2.1 but not 70 or 71. Written as a
    // range, the condition can use the index on ca.
    sqlite3_stmt* q = p.prepare(
        QStringLiteral("SELECT DISTINCT %1 FROM docs d WHERE d.iff IN (SELECT iff FROM docs_ca "
                       "WHERE ca = ?1 OR (ca >= ?1 || '.' AND ca < ?1 || '/')) ORDER BY d.id")
            .arg(p.columns(QStringLiteral("d"))));
    const QByteArray code = p.code.toUtf8();
    size_t n = 0;
    for (auto _ : state) {
        // SQLITE_STATIC makes no copy of the text, so code has to live until the statement is
        // finalized.
        sqlite3_bind_text(q, 1, code.constData(), int(code.size()), SQLITE_STATIC);
        n = p.materialise(q);
    }
    sqlite3_finalize(q);
    state.counters["rows"] = double(n);
}

void sqliteWordSearch(benchmark::State& state, const QString& word) {
    Peer& p = peer();
    if (!p.ok) return state.SkipWithError("no peer");
    sqlite3_stmt* q = p.prepare(
        QStringLiteral("SELECT DISTINCT %1 FROM docs d WHERE d.id IN (SELECT rowid_ FROM cont "
                       "WHERE word >= ?1 AND word < ?2) ORDER BY substr(d.id, 1, 20)")
            .arg(p.columns(QStringLiteral("d"))));
    const QString upper = platform::toUpper(word);
    // The end of the range is the word with its last letter moved on by one: "ВИМОГИ" gives
    // "ВИМОГЙ". Every word that begins with "ВИМОГИ" lies between the two, and "ВИМОГА" does not.
    // UTF-8 bytes sort in the order of the code points, so SQLite's plain comparison agrees. The
    // word must not be empty.
    QString next = upper;
    next[next.size() - 1] = QChar(next.back().unicode() + 1);
    const QByteArray lo = upper.toUtf8(), hi = next.toUtf8();
    size_t n = 0;
    for (auto _ : state) {
        sqlite3_bind_text(q, 1, lo.constData(), int(lo.size()), SQLITE_STATIC);
        sqlite3_bind_text(q, 2, hi.constData(), int(hi.size()), SQLITE_STATIC);
        n = p.materialise(q);
    }
    sqlite3_finalize(q);
    state.counters["rows"] = double(n);
}
void BM_SqliteWordSearchBegins(benchmark::State& s) { sqliteWordSearch(s, kFrequent); }
void BM_SqliteWordSearchRare(benchmark::State& s) { sqliteWordSearch(s, kRare); }

// The class's rows held apart, sorted by one column each time the other way round.
void sqliteSort(benchmark::State& state, const QString& field) {
    Peer& p = peer();
    if (!p.ok) return state.SkipWithError("no peer");
    // Both sort benchmarks build grp on the same connection, so the second has to remove the first
    // one's table. IF EXISTS covers the first call.
    bench::sqliteExec(p.lite, "DROP TABLE IF EXISTS grp");
    // Holds the rows of the tree click, so the timed part is only the ordering and reading. A TEMP
    // table is not written to peer.db. The class code goes into the text because sqliteExec takes
    // no bound values.
    const QByteArray make =
        QStringLiteral(
            "CREATE TEMP TABLE grp AS SELECT DISTINCT %1 FROM docs d WHERE d.iff IN "
            "(SELECT iff FROM docs_ca WHERE ca = '%2' OR (ca >= '%2.' AND ca < '%2/'))")
            .arg(p.columns(QStringLiteral("d")), p.code)
            .toUtf8();
    bench::sqliteExec(p.lite, make.constData());
    // Prepared only now, since a statement on grp cannot be prepared before the table exists.
    sqlite3_stmt* up = p.prepare(QStringLiteral("SELECT * FROM grp ORDER BY %1").arg(field));
    sqlite3_stmt* down = p.prepare(QStringLiteral("SELECT * FROM grp ORDER BY %1 DESC").arg(field));
    size_t n = 0;
    bool desc = false;
    for (auto _ : state) {
        n = p.materialise(desc ? down : up);
        // The direction changes on every pass, as it does with repeated clicks on a header.
        desc = !desc;
    }
    sqlite3_finalize(up);
    sqlite3_finalize(down);
    state.counters["rows"] = double(n);
}
void BM_SqliteSortCaption(benchmark::State& s) { sqliteSort(s, QStringLiteral("caption")); }
void BM_SqliteSortNameua(benchmark::State& s) { sqliteSort(s, QStringLiteral("nameua")); }

void BM_SampleGlobalSearch(benchmark::State& state) {
    if (!sample().ok) return state.SkipWithError("no sample");
    auto w = sample().open(state);
    if (!w) return;
    bench::mustWork(w->showLeftPage(3));
    w->searchPanel->globalText->setText(QStringLiteral("дсту"));
    for (auto _ : state) {
        w->searchPanel->globalSearch();
        // Waiting inside the loop makes the time run to the end of the search and not just to its
        // start.
        w->searchPanel->waitForGlobalSearch();
    }
    state.counters["rows"] = w->searchGrid->model()->totalRows();
}

}  // namespace

BENCHMARK(BM_SampleOpenToFirstCard)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SampleTreeClick)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteTreeClick)->Unit(benchmark::kMillisecond)->Iterations(3);
// Four passes sort each direction twice on both sides, so neither figure leans towards one
// direction.
BENCHMARK(BM_SampleSortCaption)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_SqliteSortCaption)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_SampleSortNameua)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_SqliteSortNameua)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_SampleWordSearchBegins)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteWordSearchBegins)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SampleWordSearchRare)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteWordSearchRare)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SampleWordSearchContains)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SampleWordSearchList)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SampleGlobalSearch)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OpenToFirstCard)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenReadingBothIndexLists)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenAndSeekLastEntry)->Unit(benchmark::kMillisecond)->Iterations(3);
// No fixed count here or on the next line: the library repeats these until the time is steady
// enough to report.
BENCHMARK(BM_TreeClickOn10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexKeystroke)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    platform::HtmlView::disableSandboxWhenRoot();
    platform::HtmlView::registerScheme();
    // A platform set by the caller is kept, so the windows can be watched on a real display. It
    // has to be set before QApplication is made, which loads the platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The reporter finds times by the beginning of a name, since runs are called
    // "BM_SampleTreeClick/iterations:3" and the like. A new benchmark whose name starts with one
    // listed here could be taken in its place. A pair with a side that did not run prints no
    // ratio, and a figure below 1 means that the window was faster than SQLite.
    bench::RatioReporter reporter(
        "ours / SQLite",
        {{"tree click", "BM_SampleTreeClick", "BM_SqliteTreeClick"},
         {"header sort caption", "BM_SampleSortCaption", "BM_SqliteSortCaption"},
         {"header sort nameua", "BM_SampleSortNameua", "BM_SqliteSortNameua"},
         {"word search, frequent", "BM_SampleWordSearchBegins", "BM_SqliteWordSearchBegins"},
         {"word search, rare", "BM_SampleWordSearchRare", "BM_SqliteWordSearchRare"}});
    return bench::runWithRatios(argc, argv, reporter);
}
