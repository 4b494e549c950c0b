// Building and seeking a 1 000 000-key tag, side by side with SQLite building an index over
// the same keys and looking up the same ones; prints our time over SQLite's. Both builds read
// their keys from their table: ours from a DBF through the CDX layer alone (no expressions),
// SQLite's from its own table.

#include <QTemporaryDir>
#include <algorithm>
#include <random>

#include "benchcommon.h"
#include "xbase/cdx.h"
#include "xbase/cdxwriter.h"
#include "xbase/table.h"

using namespace xbase;

namespace {

constexpr int kKeys = 1000000;
constexpr int kSeeks = 100000;

struct Data {
    QTemporaryDir dir;
    std::vector<CdxEntry> entries;  // unsorted
    std::vector<QByteArray> probes;
    Data() {
        std::mt19937 rng(11);
        std::vector<int> values(kKeys);
        for (int i = 0; i < kKeys; ++i) values[size_t(i)] = i * 3;
        std::shuffle(values.begin(), values.end(), rng);
        for (int i = 0; i < kKeys; ++i)
            entries.push_back(
                {QByteArray::number(values[size_t(i)]).rightJustified(10, '0'), quint32(i + 1)});
        for (int i = 0; i < kSeeks; ++i) probes.push_back(entries[rng() % kKeys].key);
    }
    QString cdx() const { return dir.filePath("bench.cdx"); }
    QString dbf() const { return dir.filePath("bench.dbf"); }
    QByteArray db() const { return QFile::encodeName(dir.filePath("bench.db")); }
};

Data& data() {
    static Data d;
    return d;
}

CdxTagSpec tagSpec() {
    CdxTagSpec s;
    s.name = QStringLiteral("CODE");
    s.keyExpression = QStringLiteral("code");
    s.keyLength = 10;
    s.entries = data().entries;
    return s;
}

// The keys as a table's rows, record n holding entry n's key.
bool writeTable() {
    TableSpec s;
    s.fields = {{QStringLiteral("CODE"), FieldType::Character, 10}};
    auto t = Table::create(data().dbf(), s);
    if (!t) return false;
    for (const CdxEntry& e : data().entries)
        if (!(*t)->appendValues({Value::text(QString::fromLatin1(e.key))})) return false;
    return true;
}

void BM_CdxBuild(benchmark::State& state) {
    if (!writeTable()) return state.SkipWithError("no table");
    for (auto _ : state) {
        auto t = Table::open(data().dbf(), OpenMode::Exclusive);
        if (!t) return state.SkipWithError("open failed");
        CdxTagSpec spec = tagSpec();
        spec.entries.clear();
        spec.entries.reserve((*t)->recordCount());
        const int offset = (*t)->field(0).offset;
        Reader rd(**t);
        while (rd.next()) spec.entries.push_back({QByteArray(rd.raw() + offset, 10), rd.recno()});
        if (!writeCdxFile(data().cdx(), {std::move(spec)})) state.SkipWithError("write failed");
    }
}

sqlite3* openDb(bool fill) {
    sqlite3* db = bench::openScratchSqlite(data().db());
    bench::sqliteExec(db, "CREATE TABLE t(k TEXT, r INTEGER)");
    if (!fill) return db;
    const std::vector<CdxEntry>& entries = data().entries;
    bench::sqliteInsertRows(
        db, "INSERT INTO t VALUES(?, ?)", entries.size(), [&](sqlite3_stmt* ins, size_t i) {
            const CdxEntry& e = entries[i];
            sqlite3_bind_text(ins, 1, e.key.constData(), int(e.key.size()), SQLITE_STATIC);
            sqlite3_bind_int64(ins, 2, e.recno);
        });
    return db;
}

void BM_SqliteBuild(benchmark::State& state) {
    sqlite3* db = openDb(true);
    for (auto _ : state) {
        state.PauseTiming();
        bench::sqliteExec(db, "DROP INDEX IF EXISTS ik");
        state.ResumeTiming();
        bench::sqliteExec(db, "CREATE INDEX ik ON t(k)");
    }
    sqlite3_close(db);
}

void BM_CdxSeek(benchmark::State& state) {
    if (!writeCdxFile(data().cdx(), {tagSpec()})) return state.SkipWithError("write failed");
    auto f = CdxFile::open(data().cdx(), CdxOpenMode::Exclusive);
    if (!f) return state.SkipWithError("open failed");
    auto c = (*f)->cursor("CODE");
    quint64 found = 0;
    for (auto _ : state)
        for (const QByteArray& k : data().probes) found += c->seek(k).found;
    if (found != quint64(state.iterations()) * kSeeks) state.SkipWithError("a key was missed");
    state.SetItemsProcessed(state.iterations() * kSeeks);
}

void BM_SqliteSeek(benchmark::State& state) {
    sqlite3* db = openDb(true);
    bench::sqliteExec(db, "CREATE INDEX ik ON t(k)");
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, "SELECT r FROM t WHERE k = ?", -1, &q, nullptr);
    bench::sqliteBeginReading(db);
    quint64 found = 0;
    for (auto _ : state)
        for (const QByteArray& k : data().probes) {
            sqlite3_bind_text(q, 1, k.constData(), int(k.size()), SQLITE_STATIC);
            found += sqlite3_step(q) == SQLITE_ROW;
            sqlite3_reset(q);
        }
    sqlite3_finalize(q);
    bench::sqliteExec(db, "COMMIT");
    sqlite3_close(db);
    if (found != quint64(state.iterations()) * kSeeks) state.SkipWithError("a key was missed");
    state.SetItemsProcessed(state.iterations() * kSeeks);
}

BENCHMARK(BM_CdxBuild)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteBuild)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CdxSeek)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SqliteSeek)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    bench::RatioReporter reporter("cdx / sqlite",
                                  bench::pairsByLabel("BM_Cdx", "BM_Sqlite", {"Build", "Seek"}));
    return bench::runWithRatios(argc, argv, reporter);
}
