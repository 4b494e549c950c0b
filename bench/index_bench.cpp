// Indexes on a 1 000 000-row table: building a tag from the table and seeking through a work
// area, side by side with SQLite indexing the same rows and looking up the same keys; prints
// our time over SQLite's.

#include <QTemporaryDir>
#include <random>

#include "benchcommon.h"
#include "xbase/table.h"
#include "xbase/tableindex.h"
#include "xbase/workarea.h"

using namespace xbase;

namespace {

constexpr int kRows = 1000000;
constexpr int kSeeks = 100000;

QByteArray codeOf(int v) { return QByteArray::number(v).rightJustified(10, '0'); }

struct Data {
    QTemporaryDir dir;
    std::vector<int> values;  // by record
    std::vector<int> probes;
    bool ok = false;
    Data() {
        std::mt19937 rng(11);
        values.resize(kRows);
        for (int i = 0; i < kRows; ++i) values[size_t(i)] = i * 3;
        std::shuffle(values.begin(), values.end(), rng);
        for (int i = 0; i < kSeeks; ++i) probes.push_back(values[rng() % kRows]);
        TableSpec s;
        s.fields = {{QStringLiteral("CODE"), FieldType::Character, 10},
                    {QStringLiteral("N"), FieldType::Numeric, 10}};
        auto t = Table::create(table(), s);
        if (!t) return;
        for (int v : values)
            if (!(*t)->appendValues(
                    {Value::text(QString::fromLatin1(codeOf(v))), Value::number(v)}))
                return;
        ok = true;
    }
    QString table() const { return dir.filePath("bench.dbf"); }
    QByteArray db() const { return QFile::encodeName(dir.filePath("bench.db")); }
};

Data& data() {
    static Data d;
    return d;
}

void BM_TagBuild(benchmark::State& state) {
    if (!data().ok) return state.SkipWithError("no table");
    auto t = Table::open(data().table(), OpenMode::Exclusive);
    if (!t) return state.SkipWithError("open failed");
    for (auto _ : state) {
        if (!(*t)->createTag({QStringLiteral("CODE"), QStringLiteral("code")}))
            return state.SkipWithError("tag failed");
        state.PauseTiming();
        bench::mustWork((*t)->deleteTag(QStringLiteral("CODE")));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

sqlite3* openDb() {
    sqlite3* db = bench::openScratchSqlite(data().db());
    bench::sqliteExec(db, "CREATE TABLE t(code TEXT, n INTEGER)");
    const std::vector<int>& values = data().values;
    bench::sqliteInsertRows(
        db, "INSERT INTO t VALUES(?, ?)", values.size(), [&](sqlite3_stmt* ins, size_t i) {
            const QByteArray c = codeOf(values[i]);
            sqlite3_bind_text(ins, 1, c.constData(), int(c.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(ins, 2, values[i]);
        });
    return db;
}

void BM_SqliteBuild(benchmark::State& state) {
    sqlite3* db = openDb();
    for (auto _ : state) {
        state.PauseTiming();
        bench::sqliteExec(db, "DROP INDEX IF EXISTS ik");
        state.ResumeTiming();
        bench::sqliteExec(db, "CREATE INDEX ik ON t(code)");
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kRows);
}

// Each seek also reads a field of the row it found, as the SQL query returns one.
void BM_TagSeek(benchmark::State& state) {
    if (!data().ok) return state.SkipWithError("no table");
    auto t = Table::open(data().table(), OpenMode::Exclusive);
    if (!t) return state.SkipWithError("open failed");
    if (!(*t)->index() && !(*t)->createTag({QStringLiteral("CODE"), QStringLiteral("code")}))
        return state.SkipWithError("tag failed");
    WorkArea w(std::move(*t));
    if (!w.setOrder(QStringLiteral("CODE"))) return state.SkipWithError("no tag");
    std::vector<Value> keys;
    for (int v : data().probes) keys.push_back(Value::text(QString::fromLatin1(codeOf(v))));
    quint64 found = 0;
    for (auto _ : state)
        for (size_t i = 0; i < keys.size(); ++i) {
            auto r = w.seek(keys[i]);
            found += r && *r && int(w.value(1).asNumber()) == data().probes[i];
        }
    if (found != quint64(state.iterations()) * kSeeks) state.SkipWithError("a key was missed");
    state.SetItemsProcessed(state.iterations() * kSeeks);
}

void BM_SqliteSeek(benchmark::State& state) {
    sqlite3* db = openDb();
    bench::sqliteExec(db, "CREATE INDEX ik ON t(code)");
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, "SELECT n FROM t WHERE code = ?", -1, &q, nullptr);
    std::vector<QByteArray> keys;
    for (int v : data().probes) keys.push_back(codeOf(v));
    bench::sqliteBeginReading(db);
    quint64 found = 0;
    for (auto _ : state)
        for (size_t i = 0; i < keys.size(); ++i) {
            sqlite3_bind_text(q, 1, keys[i].constData(), int(keys[i].size()), SQLITE_STATIC);
            found += sqlite3_step(q) == SQLITE_ROW && sqlite3_column_int(q, 0) == data().probes[i];
            sqlite3_reset(q);
        }
    sqlite3_finalize(q);
    bench::sqliteExec(db, "COMMIT");
    sqlite3_close(db);
    if (found != quint64(state.iterations()) * kSeeks) state.SkipWithError("a key was missed");
    state.SetItemsProcessed(state.iterations() * kSeeks);
}

BENCHMARK(BM_TagBuild)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteBuild)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TagSeek)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteSeek)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    bench::RatioReporter reporter(
        "table index / sqlite",
        {{"Build", "BM_TagBuild", "BM_SqliteBuild"}, {"Seek", "BM_TagSeek", "BM_SqliteSeek"}});
    return bench::runWithRatios(argc, argv, reporter);
}
