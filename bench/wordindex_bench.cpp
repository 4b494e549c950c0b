// The word index of a generated database (100 000 documents whose two indexed fields give
// about 5 000 000 index rows; VESSAR_BENCH_DOCS sets another size): the build, and word
// searches of one, two and three words, "begins with" and "contains", each side by side with
// SQLite FTS5 doing the same over the same words (a prefix index for "begins with", the
// trigram tokenizer for "contains"). Prints our time over SQLite's for each pair. A filter
// that names no "Contains" case leaves the trigram index out (half the setup at 1 000 000).

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <algorithm>
#include <random>

#include "benchcommon.h"
#include "model/cription.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "search/contsearch.h"
#include "search/displayfunctions.h"
#include "search/wordindexbuilder.h"
#include "search/wordsplit.h"
#include "xbase/database.h"

using namespace search;

namespace {

bool withTrigrams = true;

int docCount() {
    const int n = qEnvironmentVariableIntValue("VESSAR_BENCH_DOCS");
    return n > 0 ? n : 100000;
}

// Words made of Ukrainian syllables, the same ones every run.
QStringList vocabulary(std::mt19937& rng, int count) {
    static const char* syll[] = {"ста", "нда", "рт", "ко", "ві", "ст", "на",  "ме",  "то",  "ди",
                                 "ка",  "ре",  "гу", "лю", "ва", "нн", "я",   "про", "дук", "ці",
                                 "ї",   "єд",  "ні", "ґр", "ун", "ти", "сер", "ти",  "фі",  "ка"};
    std::uniform_int_distribution<int> len(2, 5), pick(0, int(std::size(syll)) - 1);
    QStringList words;
    for (int i = 0; i < count; ++i) {
        QString w;
        for (int k = len(rng); k > 0; --k) w += QString::fromUtf8(syll[pick(rng)]);
        words << w;
    }
    return words;
}

struct Data {
    QTemporaryDir dir;
    sqlite3* prefixDb = nullptr;
    sqlite3* trigramDb = nullptr;
    QStringList vocab;
    QStringList sampleDoc;                          // the annotation words of one document
    QString rareWord = QStringLiteral("йожикщур");  // in one document's annotation
    double oursBuild = 0, prefixBuild = 0, trigramBuild = 0;
    bool ok = false;
    bool typecrypt = false;
    model::Cription cipher{typecrypt};

    QString contAnnot() const { return QDir(dir.path()).filePath("cont_docs_annot.dbf"); }

    Data() {
        std::mt19937 rng(20260101);
        vocab = vocabulary(rng, 20000);
        // Zipf-like: some words are common, most are rare.
        std::vector<double> weights(size_t(vocab.size()));
        for (size_t i = 0; i < weights.size(); ++i) weights[i] = 1.0 / double(i + 10);
        std::discrete_distribution<int> word(weights.begin(), weights.end());
        auto db = xbase::Database::create(QDir(dir.path()).filePath("edb.dbc"));
        if (!db) return;
        xbase::TableSpec spec;
        spec.fields = {{"id", xbase::FieldType::Numeric, 10},
                       {"nameua", xbase::FieldType::Character, 254},
                       {"annot", xbase::FieldType::Memo}};
        auto t = (*db)->createTable("docs", spec);
        if (!t) return;
        sqlite3_open(":memory:", &prefixDb);
        sqlite3_open(":memory:", &trigramDb);
        bench::sqliteExec(prefixDb,
                          "CREATE VIRTUAL TABLE f USING fts5(id UNINDEXED, nameua, annot, "
                          "prefix='2 3 4');");
        bench::sqliteExec(trigramDb,
                          "CREATE VIRTUAL TABLE f USING fts5(id UNINDEXED, nameua, annot, "
                          "tokenize='trigram');");
        const int n = docCount();
        for (int i = 1; i <= n; ++i) {
            QStringList name, annot;
            for (int k = 0; k < 10; ++k) name << vocab[word(rng)];
            for (int k = 0; k < 40; ++k) annot << vocab[word(rng)];
            // One word of letters no other word has, in one document only.
            if (i == n / 2) {
                annot << rareWord;
                sampleDoc = annot;
            }
            if (!(*t)->append({{"id", xbase::Value::number(i)},
                               {"nameua", xbase::Value::text(name.join(' '))},
                               {"annot", xbase::Value::text(annot.join(' '))}}))
                return;
        }
        t->reset();
        db->reset();
        // SQLite reads the same texts from the same files, and gets the words as the index
        // stores them.
        for (auto [conn, seconds] :
             {std::pair{prefixDb, &prefixBuild}, {trigramDb, &trigramBuild}}) {
            if (conn == trigramDb && !withTrigrams) continue;
            QElapsedTimer timer;
            timer.start();
            auto table = xbase::Table::open(QDir(dir.path()).filePath("docs.dbf"),
                                            xbase::OpenMode::ReadOnly);
            if (!table) return;
            xbase::Reader reader(**table);
            bench::sqliteExec(conn, "BEGIN");
            sqlite3_stmt* ins = nullptr;
            sqlite3_prepare_v2(conn, "INSERT INTO f VALUES (?, ?, ?)", -1, &ins, nullptr);
            while (reader.next()) {
                const QByteArray nameText =
                    splitWords(reader.value(1)->asText()).join(' ').toUtf8();
                const QByteArray annotText =
                    splitWords(reader.value(2)->asText()).join(' ').toUtf8();
                sqlite3_bind_int(ins, 1, int(reader.value(0)->asNumber()));
                sqlite3_bind_text(ins, 2, nameText.constData(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(ins, 3, annotText.constData(), -1, SQLITE_TRANSIENT);
                sqlite3_step(ins);
                sqlite3_reset(ins);
            }
            sqlite3_finalize(ins);
            bench::sqliteExec(conn, "COMMIT");
            *seconds = timer.nsecsElapsed() / 1e9;
        }
        ok = true;
    }
    ~Data() {
        sqlite3_close(prefixDb);
        sqlite3_close(trigramDb);
    }
};

Data& data() {
    static Data d;
    return d;
}

void BM_Build(benchmark::State& state) {
    Data& d = data();
    if (!d.ok) return state.SkipWithError("no data");
    DisplayFunctions functions(d.cipher);
    platform::ScriptedMessages messages;
    quint64 rows = 0;
    for (auto _ : state) {
        WordIndexBuilder b(d.dir.path(), functions, d.typecrypt, messages,
                           platform::Clock::system());
        QElapsedTimer timer;
        timer.start();
        const auto out =
            b.build({{"docs_nameua", "Назва", 5, {}}, {"docs_annot", "Анотація", 5, {}}});
        d.oursBuild = timer.nsecsElapsed() / 1e9;
        if (out != WordIndexBuilder::Outcome::Done) return state.SkipWithError("build failed");
        auto t = xbase::Table::open(d.contAnnot(), xbase::OpenMode::ReadOnly);
        auto t2 = xbase::Table::open(QDir(d.dir.path()).filePath("cont_docs_nameua.dbf"),
                                     xbase::OpenMode::ReadOnly);
        rows = (*t)->recordCount() + (*t2)->recordCount();
    }
    state.counters["index_rows"] = double(rows);
    state.counters["fts5_prefix_build_s"] = d.prefixBuild;
    state.counters["fts5_trigram_build_s"] = d.trigramBuild;
}
BENCHMARK(BM_Build)->Unit(benchmark::kSecond)->Iterations(1);

// The search words of a case: whole words for "begins with" cut to their first four
// letters, the middle of words for "contains".
QStringList searchWords(int count, WordMatch match) {
    const Data& d = data();
    QStringList out;
    for (int i = 0; i < count; ++i) {
        const QString w = platform::toUpper(d.sampleDoc[i * 7 % d.sampleDoc.size()]);
        out << (match == WordMatch::BeginsWith ? w.left(4) : w.mid(1, 4));
    }
    return out;
}

// The rare word with two common ones of the sample document.
QStringList rareWords(int count, WordMatch match) {
    const QString rare = platform::toUpper(data().rareWord);
    QStringList out{match == WordMatch::BeginsWith ? rare.left(5) : rare.mid(1, 5)};
    if (count > 1) out << searchWords(count - 1, match);
    return out;
}

QString ftsQuery(const QStringList& words, WordMatch match) {
    QStringList parts;
    for (const QString& w : words)
        parts << QLatin1Char('"') + w + QLatin1Char('"') +
                     (match == WordMatch::BeginsWith ? QStringLiteral("*") : QString());
    return QStringLiteral("annot : (") + parts.join(QStringLiteral(" AND ")) + QLatin1Char(')');
}

void runOurs(benchmark::State& state, int count, WordMatch match, bool rare = false) {
    Data& d = data();
    if (!d.ok) return state.SkipWithError("no data");
    if (!QFile::exists(d.contAnnot())) return state.SkipWithError("run BM_Build first");
    const QStringList words = rare ? rareWords(count, match) : searchWords(count, match);
    qsizetype found = 0;
    // Searches once the background pass has mapped the runs: one search opens the table,
    // then the pass is waited for.
    (void)findRowIds(d.contAnnot(), words, match);
    QThreadPool::globalInstance()->waitForDone();
    for (auto _ : state) {
        auto ids = findRowIds(d.contAnnot(), words, match);
        if (!ids) return state.SkipWithError(ids.message().toStdString().c_str());
        found = ids->size();
    }
    state.counters["found"] = double(found);
}

// The first search after the program starts: the index's files look changed before each
// search, so nothing is kept from the one before.
void runOursFirst(benchmark::State& state, int count, WordMatch match) {
    Data& d = data();
    if (!d.ok) return state.SkipWithError("no data");
    if (!QFile::exists(d.contAnnot())) return state.SkipWithError("run BM_Build first");
    const QStringList words = searchWords(count, match);
    qsizetype found = 0;
    qint64 stamp = 1700000000;
    for (auto _ : state) {
        state.PauseTiming();
        // The runs the search before began to map in the background are done with: one
        // start, one background pass.
        QThreadPool::globalInstance()->waitForDone();
        for (const char* ext : {".dbf", ".cdx"}) {
            QFile f(QDir(d.dir.path()).filePath(QStringLiteral("cont_docs_annot") + ext));
            if (!f.open(QIODevice::ReadWrite) ||
                !f.setFileTime(QDateTime::fromSecsSinceEpoch(++stamp),
                               QFileDevice::FileModificationTime))
                return state.SkipWithError("cannot touch the index");
        }
        state.ResumeTiming();
        auto ids = findRowIds(d.contAnnot(), words, match);
        if (!ids) return state.SkipWithError(ids.message().toStdString().c_str());
        found = ids->size();
    }
    state.counters["found"] = double(found);
}

void runSqlite(benchmark::State& state, int count, WordMatch match, bool rare = false) {
    Data& d = data();
    if (!d.ok) return state.SkipWithError("no data");
    sqlite3* conn = match == WordMatch::BeginsWith ? d.prefixDb : d.trigramDb;
    const QByteArray q =
        ftsQuery(rare ? rareWords(count, match) : searchWords(count, match), match).toUtf8();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(conn, "SELECT id FROM f WHERE f MATCH ?", -1, &st, nullptr);
    qint64 found = 0;
    for (auto _ : state) {
        found = 0;
        sqlite3_bind_text(st, 1, q.constData(), -1, SQLITE_STATIC);
        while (sqlite3_step(st) == SQLITE_ROW) ++found;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    state.counters["found"] = double(found);
}

void BM_OursBegins1(benchmark::State& s) { runOurs(s, 1, WordMatch::BeginsWith); }
void BM_SqliteBegins1(benchmark::State& s) { runSqlite(s, 1, WordMatch::BeginsWith); }
void BM_OursBegins1First(benchmark::State& s) { runOursFirst(s, 1, WordMatch::BeginsWith); }
void BM_SqliteBegins1First(benchmark::State& s) { runSqlite(s, 1, WordMatch::BeginsWith); }
void BM_OursBegins2(benchmark::State& s) { runOurs(s, 2, WordMatch::BeginsWith); }
void BM_SqliteBegins2(benchmark::State& s) { runSqlite(s, 2, WordMatch::BeginsWith); }
void BM_OursBegins2First(benchmark::State& s) { runOursFirst(s, 2, WordMatch::BeginsWith); }
void BM_SqliteBegins2First(benchmark::State& s) { runSqlite(s, 2, WordMatch::BeginsWith); }
void BM_OursBegins3First(benchmark::State& s) { runOursFirst(s, 3, WordMatch::BeginsWith); }
void BM_SqliteBegins3First(benchmark::State& s) { runSqlite(s, 3, WordMatch::BeginsWith); }
void BM_OursContains1First(benchmark::State& s) { runOursFirst(s, 1, WordMatch::Contains); }
void BM_SqliteContains1First(benchmark::State& s) { runSqlite(s, 1, WordMatch::Contains); }
void BM_OursBegins3(benchmark::State& s) { runOurs(s, 3, WordMatch::BeginsWith); }
void BM_SqliteBegins3(benchmark::State& s) { runSqlite(s, 3, WordMatch::BeginsWith); }
void BM_OursContains1(benchmark::State& s) { runOurs(s, 1, WordMatch::Contains); }
void BM_SqliteContains1(benchmark::State& s) { runSqlite(s, 1, WordMatch::Contains); }
void BM_OursContains3(benchmark::State& s) { runOurs(s, 3, WordMatch::Contains); }
void BM_SqliteContains3(benchmark::State& s) { runSqlite(s, 3, WordMatch::Contains); }
void BM_OursContainsRare1(benchmark::State& s) { runOurs(s, 1, WordMatch::Contains, true); }
void BM_SqliteContainsRare1(benchmark::State& s) { runSqlite(s, 1, WordMatch::Contains, true); }
void BM_OursContainsRare3(benchmark::State& s) { runOurs(s, 3, WordMatch::Contains, true); }
void BM_SqliteContainsRare3(benchmark::State& s) { runSqlite(s, 3, WordMatch::Contains, true); }
void BM_OursBeginsRare3(benchmark::State& s) { runOurs(s, 3, WordMatch::BeginsWith, true); }
void BM_SqliteBeginsRare3(benchmark::State& s) { runSqlite(s, 3, WordMatch::BeginsWith, true); }
BENCHMARK(BM_OursBegins1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteBegins1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursBegins1First)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteBegins1First)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursBegins2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteBegins2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursBegins2First)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteBegins2First)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursBegins3First)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteBegins3First)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursContains1First)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteContains1First)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursBegins3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteBegins3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursContains1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteContains1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursContains3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteContains3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursContainsRare1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteContainsRare1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursContainsRare3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteContainsRare3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursBeginsRare3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteBeginsRare3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--benchmark_filter=", 0) == 0 && a.find("Contains") == std::string::npos)
            withTrigrams = false;
    }
    bench::RatioReporter reporter(
        "ours / fts5",
        bench::pairsByLabel("BM_Ours", "BM_Sqlite",
                            {"Begins1", "Begins1First", "Begins2", "Begins2First", "Begins3",
                             "Begins3First", "Contains1", "Contains1First", "Contains3",
                             "ContainsRare1", "ContainsRare3", "BeginsRare3"}),
        [] {
            const Data& d = data();
            if (d.oursBuild > 0 && d.prefixBuild > 0 && d.trigramBuild > 0)
                std::printf("build: ours / fts5 prefix = %.2f, ours / fts5 trigram = %.2f\n",
                            d.oursBuild / d.prefixBuild, d.oursBuild / d.trigramBuild);
        });
    return bench::runWithRatios(argc, argv, reporter);
}
