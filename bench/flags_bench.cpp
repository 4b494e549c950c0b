// The flag program of database 4417 and the synchronisation of files with texts over a sample
// of 100 000 documents (the pass and its writes, on a clock seven months after the data, so
// that many codes change), beside SQLite running the same rules as one UPDATE over the same
// rows.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "benchcommon.h"
#include "flags/flagprogram.h"
#include "flags/textsync.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "sampledb/generator.h"
#include "xbase/database.h"
#include "xbase/datacontext.h"
#include "xbase/workarea.h"

namespace {

const QDateTime kAt(QDate(2026, 12, 27), QTime(12, 0));

struct Data {
    QTemporaryDir dir;
    QString folder, pristine;
    sqlite3* sql = nullptr;
    bool ok = false;

    Data() {
        sampledb::Options o;
        folder = dir.filePath(QStringLiteral("db"));
        o.outDir = folder;
        o.docs = 100000;
        o.maxFiles = 5000;
        if (!sampledb::generate(o, platform::Clock::current())) return;
        pristine = dir.filePath(QStringLiteral("pristine"));
        QDir().mkpath(pristine);
        for (const char* f : {"docs.dbf", "docs.fpt", "docs.cdx"})
            QFile::copy(folder + u'/' + QLatin1String(f), pristine + u'/' + QLatin1String(f));
        ok = loadSqlite();
    }
    ~Data() {
        if (sql) sqlite3_close(sql);
    }
    // The documents table as the sample wrote it.
    void restore() const {
        for (const char* f : {"docs.dbf", "docs.fpt", "docs.cdx"}) {
            QFile::remove(folder + u'/' + QLatin1String(f));
            QFile::copy(pristine + u'/' + QLatin1String(f), folder + u'/' + QLatin1String(f));
        }
    }

    // The same rows in SQLite: the state already lower-cased (SQLite folds ASCII only), the
    // replacement as a column, the file names of the files folder as a table.
    bool loadSqlite() {
        sql = bench::openScratchSqlite(dir.filePath(QStringLiteral("ref.sqlite")).toUtf8());
        bench::sqliteExec(sql,
                          "CREATE TABLE docs(iff TEXT, kst TEXT, wd TEXT, dv TEXT, rx INT,"
                          " fpdf TEXT, flag1 TEXT, flag1orig TEXT, txf INT);"
                          "CREATE TABLE files(name TEXT PRIMARY KEY)");
        auto db = xbase::Database::open(folder + QStringLiteral("/edb.dbc"));
        if (!db) return false;
        QSet<QString> replaced;
        {
            auto rx = (*db)->openTable(QStringLiteral("docs_rx"));
            if (!rx) return false;
            for (xbase::Reader rd(**rx); rd.next();)
                replaced << rd.value(QStringLiteral("iff"))->asText().trimmed();
        }
        auto docs = (*db)->openTable(QStringLiteral("docs"));
        if (!docs) return false;
        struct Row {
            QByteArray iff, kst, wd, dv, fpdf, flag1;
            bool kstNull, wdNull, dvNull, rx;
        };
        std::vector<Row> rows;
        for (xbase::Reader rd(**docs); rd.next();) {
            Row r;
            auto text = [&](const char* f) {
                return rd.value(QString::fromLatin1(f))->asText().trimmed();
            };
            auto date = [&](const char* f, bool* null) {
                const xbase::Value v = *rd.value(QString::fromLatin1(f));
                *null = v.isNull();
                return v.asDate().toString(Qt::ISODate).toUtf8();
            };
            r.iff = text("iff").toUtf8();
            const xbase::Value kst = *rd.value(QStringLiteral("kst"));
            r.kstNull = kst.isNull();
            r.kst = kst.asText().trimmed().toLower().toUtf8();
            r.wd = date("wd", &r.wdNull);
            r.dv = date("dv", &r.dvNull);
            r.fpdf = text("fpdf").toLower().toUtf8();
            r.flag1 = text("flag1").toUtf8();
            r.rx = replaced.contains(text("iff"));
            rows.push_back(r);
        }
        bench::sqliteInsertRows(sql, "INSERT INTO docs VALUES(?,?,?,?,?,?,?,?,NULL)", rows.size(),
                                [&](sqlite3_stmt* s, size_t i) {
                                    const Row& r = rows[i];
                                    auto bindText = [&](int n, const QByteArray& b, bool null) {
                                        if (null)
                                            sqlite3_bind_null(s, n);
                                        else
                                            sqlite3_bind_text(s, n, b.constData(), int(b.size()),
                                                              SQLITE_TRANSIENT);
                                    };
                                    bindText(1, r.iff, false);
                                    bindText(2, r.kst, r.kstNull);
                                    bindText(3, r.wd, r.wdNull);
                                    bindText(4, r.dv, r.dvNull);
                                    sqlite3_bind_int(s, 5, r.rx);
                                    bindText(6, r.fpdf, false);
                                    bindText(7, r.flag1, false);
                                    bindText(8, r.flag1, false);
                                });
        const QStringList names = QDir(folder + QStringLiteral("/files")).entryList(QDir::Files);
        bench::sqliteInsertRows(sql, "INSERT OR IGNORE INTO files VALUES(?)", size_t(names.size()),
                                [&](sqlite3_stmt* s, size_t i) {
                                    const QByteArray n = names[int(i)].toLower().toUtf8();
                                    sqlite3_bind_text(s, 1, n.constData(), int(n.size()),
                                                      SQLITE_TRANSIENT);
                                });
        return true;
    }
};

Data& data() {
    static Data d;
    return d;
}

void BM_Flag4417(benchmark::State& state) {
    Data& d = data();
    if (!d.ok) {
        state.SkipWithError("no sample database");
        return;
    }
    platform::ManualClock clock(kAt);
    platform::ScriptedMessages messages;
    uint32_t processed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        d.restore();
        auto db = xbase::Database::open(d.folder + QStringLiteral("/edb.dbc"));
        xbase::DataContext ctx;
        state.ResumeTiming();
        flags::FlagEnvironment env{&ctx, db->get(), &messages, nullptr, &clock};
        processed = flags::flagProgram(QStringLiteral("4417"))->run(env, d.folder).processed;
    }
    state.counters["documents"] = processed;
}
BENCHMARK(BM_Flag4417)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SqliteFlag4417(benchmark::State& state) {
    Data& d = data();
    if (!d.ok) {
        state.SkipWithError("no sample database");
        return;
    }
    const char* update =
        "UPDATE docs SET flag1 = CASE"
        " WHEN kst LIKE 'чинний%' AND wd > :t AND wd < :m THEN CASE WHEN rx THEN '1033' ELSE "
        "'1023' END"
        " WHEN kst LIKE 'чинний%' AND wd > :t AND substr(wd,1,4) = :y AND (CAST(substr(wd,6,2) AS "
        "INT)+2)/3 = :q"
        "   THEN CASE WHEN rx THEN '1032' ELSE '1022' END"
        " WHEN kst = 'чинний' AND wd > :t AND wd < :n THEN CASE WHEN rx THEN '1031' ELSE '1021' END"
        " WHEN kst LIKE 'ще не введений в дію%' AND dv > :t AND dv < :m THEN '1043'"
        " WHEN kst LIKE 'ще не введений в дію%' AND dv > :t AND substr(dv,1,4) = :y"
        "   AND (CAST(substr(dv,6,2) AS INT)+2)/3 = :q THEN '1042'"
        " WHEN kst = 'ще не введений в дію' AND dv > :t AND dv < :n THEN '1041'"
        " WHEN wd IS NOT NULL AND wd < :t THEN '01' ELSE '0' END";
    const QDate t = kAt.date();
    const QByteArray today = t.toString(Qt::ISODate).toUtf8(),
                     month = t.addMonths(1).toString(Qt::ISODate).toUtf8(),
                     next = t.addYears(1).toString(Qt::ISODate).toUtf8(),
                     year = QByteArray::number(t.year());
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(d.sql, update, -1, &st, nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        bench::sqliteExec(d.sql, "UPDATE docs SET flag1 = flag1orig");
        state.ResumeTiming();
        bench::sqliteExec(d.sql, "BEGIN");
        sqlite3_bind_text(st, sqlite3_bind_parameter_index(st, ":t"), today.constData(), -1,
                          SQLITE_STATIC);
        sqlite3_bind_text(st, sqlite3_bind_parameter_index(st, ":m"), month.constData(), -1,
                          SQLITE_STATIC);
        sqlite3_bind_text(st, sqlite3_bind_parameter_index(st, ":n"), next.constData(), -1,
                          SQLITE_STATIC);
        sqlite3_bind_text(st, sqlite3_bind_parameter_index(st, ":y"), year.constData(), -1,
                          SQLITE_STATIC);
        sqlite3_bind_int(st, sqlite3_bind_parameter_index(st, ":q"), (t.month() + 2) / 3);
        sqlite3_step(st);
        sqlite3_reset(st);
        bench::sqliteExec(d.sql, "COMMIT");
    }
    sqlite3_finalize(st);
}
BENCHMARK(BM_SqliteFlag4417)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ActualText(benchmark::State& state) {
    Data& d = data();
    if (!d.ok) {
        state.SkipWithError("no sample database");
        return;
    }
    uint32_t found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        d.restore();
        auto db = xbase::Database::open(d.folder + QStringLiteral("/edb.dbc"));
        auto docs = (*db)->openTable(QStringLiteral("docs"));
        state.ResumeTiming();
        found =
            flags::synchroniseTexts(**docs, d.folder + QStringLiteral("/files"), nullptr)->found;
    }
    state.counters["found"] = found;
}
BENCHMARK(BM_ActualText)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SqliteActualText(benchmark::State& state) {
    Data& d = data();
    if (!d.ok) {
        state.SkipWithError("no sample database");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        bench::sqliteExec(d.sql, "UPDATE docs SET txf = NULL");
        state.ResumeTiming();
        bench::sqliteExec(d.sql,
                          "BEGIN;"
                          "UPDATE docs SET txf = CASE WHEN fpdf IN (SELECT name FROM files)"
                          " THEN 1 ELSE NULL END WHERE fpdf <> '';"
                          "COMMIT");
    }
}
BENCHMARK(BM_SqliteActualText)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::RatioReporter reporter(
        "ours / SQLite",
        {{"flag_4417 over 100 000 documents", "BM_Flag4417", "BM_SqliteFlag4417"},
         {"actualtext over 100 000 documents", "BM_ActualText", "BM_SqliteActualText"}});
    return bench::runWithRatios(argc, argv, reporter);
}
