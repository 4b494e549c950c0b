// A filtered, ordered query over 1 000 000 rows, side by side with SQLite running the same
// query over the same rows; prints our time over SQLite's.

#include <QTemporaryDir>
#include <random>

#include "benchcommon.h"
#include "xbase/datacontext.h"
#include "xbase/query.h"

using namespace xbase;
using namespace xbase::q;

namespace {

constexpr int kRows = 1000000;

struct Data {
    QTemporaryDir dir;
    DataContext ctx;
    sqlite3* db = nullptr;
    bool ok = false;

    Data() {
        TableSpec spec;
        spec.fields = {{"ID", FieldType::Numeric, 8},
                       {"NAME", FieldType::Character, 20},
                       {"YEAR", FieldType::Numeric, 4},
                       {"PRICE", FieldType::Numeric, 10, 2},
                       {"KIND", FieldType::Character, 2}};
        auto t = Table::create(dir.filePath("docs.dbf"), spec);
        if (!t) return;
        db = bench::openScratchSqlite(QFile::encodeName(dir.filePath("docs.db")));
        bench::sqliteExec(
            db, "CREATE TABLE docs(id INTEGER, name TEXT, year INTEGER, price REAL, kind TEXT)");
        bench::sqliteExec(db, "BEGIN");
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO docs VALUES(?, ?, ?, ?, ?)", -1, &ins, nullptr);
        std::mt19937 rng(7);
        const char* syll[] = {"ДС", "ТУ", "ГО", "СТ", "ІЗ", "ОН", "АБ", "ВЕ"};
        for (int i = 1; i <= kRows; ++i) {
            QString name;
            for (int k = 0; k < 4; ++k) name += QString::fromUtf8(syll[rng() % 8]);
            const int year = 1950 + int(rng() % 70);
            const double price = double(rng() % 1000000) / 100.0;
            const QString kind = QString(QChar('A' + int(rng() % 5)));
            if (!(*t)->appendValues({Value::number(i), Value::text(name), Value::number(year),
                                     Value::number(price), Value::text(kind)}))
                return;
            const QByteArray n = name.toUtf8(), k = kind.toUtf8();
            sqlite3_bind_int(ins, 1, i);
            sqlite3_bind_text(ins, 2, n.constData(), int(n.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int(ins, 3, year);
            sqlite3_bind_double(ins, 4, price);
            sqlite3_bind_text(ins, 5, k.constData(), int(k.size()), SQLITE_TRANSIENT);
            sqlite3_step(ins);
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        bench::sqliteExec(db, "COMMIT");
        t->reset();
        ok = bool(ctx.openTable(dir.filePath("docs.dbf"), "docs"));
    }
    ~Data() { sqlite3_close(db); }
};

Data& data() {
    static Data d;
    return d;
}

// Narrow: about 4 % of the rows; wide: about two thirds.
struct Shape {
    Query query;
    const char* sql;
};

Shape shape(bool wide) {
    if (wide)
        return {Query::select({col("id"), col("name"), col("price")})
                    .from("docs")
                    .where(ge("year", Value::number(1975)))
                    .orderBy("price", Order::Desc)
                    .orderBy("id"),
                "SELECT id, name, price FROM docs WHERE year >= 1975 ORDER BY price DESC, id"};
    return {Query::select({col("id"), col("name"), col("price")})
                .from("docs")
                .where(between("year", Value::number(1990), Value::number(2000)) &&
                       exactEq("kind", param("k")))
                .orderBy("name", Order::Desc)
                .orderBy("id"),
            "SELECT id, name, price FROM docs WHERE year BETWEEN 1990 AND 2000 AND kind = ? "
            "ORDER BY name DESC, id"};
}

void runOurs(benchmark::State& state, bool wide) {
    Data& d = data();
    if (!d.ok) {
        state.SkipWithError("no data");
        return;
    }
    const Shape s = shape(wide);
    size_t rows = 0;
    for (auto _ : state) {
        auto c = s.query.run(d.ctx, {{"k", Value::text("A")}});
        if (!c) {
            state.SkipWithError(c.message().toUtf8().constData());
            return;
        }
        rows = (*c)->recordCount();
    }
    state.counters["rows"] = double(rows);
}

void runSqlite(benchmark::State& state, bool wide) {
    Data& d = data();
    const Shape s = shape(wide);
    size_t rows = 0;
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(d.db, s.sql, -1, &st, nullptr);
        if (!wide) sqlite3_bind_text(st, 1, "A", 1, SQLITE_STATIC);
        // The same work as ours: every value of every row taken out.
        std::vector<std::tuple<qint64, QString, double>> out;
        while (sqlite3_step(st) == SQLITE_ROW)
            out.emplace_back(
                sqlite3_column_int64(st, 0),
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))),
                sqlite3_column_double(st, 2));
        sqlite3_finalize(st);
        rows = out.size();
    }
    state.counters["rows"] = double(rows);
}

void BM_OursNarrow(benchmark::State& s) { runOurs(s, false); }
void BM_SqliteNarrow(benchmark::State& s) { runSqlite(s, false); }
void BM_OursWide(benchmark::State& s) { runOurs(s, true); }
void BM_SqliteWide(benchmark::State& s) { runSqlite(s, true); }

BENCHMARK(BM_OursNarrow)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteNarrow)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OursWide)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SqliteWide)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    bench::RatioReporter reporter("query / sqlite",
                                  bench::pairsByLabel("BM_Ours", "BM_Sqlite", {"Narrow", "Wide"}));
    return bench::runWithRatios(argc, argv, reporter);
}
