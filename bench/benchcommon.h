// What the side-by-side benchmarks share: a console reporter that ends with our time over the
// reference's for each pair, and the SQLite set-up the reference runs on.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// A set-up step that must work: without it the figures would measure something else.
template <class R>
void mustWork(const R& result) {
    if (result) return;
    std::fprintf(stderr, "set-up failed: %s\n", result.message().toLocal8Bit().constData());
    std::exit(1);
}

// One line of the closing summary: "<label>: <ratio name> = <ours / theirs>".
struct RatioPair {
    std::string label;
    std::string ours;            // name (or name prefix) of our benchmark
    std::string theirs;          // the reference's
    std::string theirsToo = {};  // when not empty, added to the reference's time
    std::string oursLess = {};   // when not empty, taken from our time (one half of a whole)
};

// Prints the usual table, then the ratio of each pair that ran; `preface` prints any lines that
// come before the pairs.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter(std::string ratioName, std::vector<RatioPair> pairs,
                  std::function<void()> preface = {})
        : ratioName_(std::move(ratioName)),
          pairs_(std::move(pairs)),
          preface_(std::move(preface)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (preface_) preface_();
        for (const RatioPair& p : pairs_) {
            const double ours = find(p.ours) - (p.oursLess.empty() ? 0 : find(p.oursLess)),
                         theirs = find(p.theirs) + (p.theirsToo.empty() ? 0 : find(p.theirsToo));
            if (ours > 0 && theirs > 0)
                std::printf("%s: %s = %.2f\n", p.label.c_str(), ratioName_.c_str(), ours / theirs);
        }
    }

  private:
    // Run names carry suffixes such as "/iterations:3".
    double find(const std::string& prefix) const {
        for (const auto& [name, t] : times_)
            if (name.rfind(prefix, 0) == 0) return t;
        return 0;
    }
    std::string ratioName_;
    std::vector<RatioPair> pairs_;
    std::function<void()> preface_;
    std::map<std::string, double> times_;
};

// The pairs "<ours><label>" against "<theirs><label>" for each label.
inline std::vector<RatioPair> pairsByLabel(const std::string& ours, const std::string& theirs,
                                           const std::vector<std::string>& labels) {
    std::vector<RatioPair> out;
    for (const std::string& l : labels) out.push_back({l, ours + l, theirs + l});
    return out;
}

// The body of main() for a side-by-side benchmark program.
inline int runWithRatios(int argc, char** argv, RatioReporter& reporter) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

inline void sqliteExec(sqlite3* db, const char* sql) {
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// A new database file at `path` (any old one removed), tuned for bulk loading: nothing synced,
// no journal.
inline sqlite3* openScratchSqlite(const QByteArray& path) {
    sqlite3* db = nullptr;
    std::remove(path.constData());
    sqlite3_open(path.constData(), &db);
    sqliteExec(db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=OFF;");
    return db;
}

// What the seek benchmarks give SQLite: a 400 MB page cache and one read transaction around
// all the lookups, so that it never drops its cache or retakes its lock between them.
inline void sqliteBeginReading(sqlite3* db) {
    sqliteExec(db, "PRAGMA cache_size=-400000");
    sqliteExec(db, "BEGIN");
}

// Runs the insert `sql` once per row in [0, rows), in one transaction; `bind(stmt, row)` binds
// the row's values.
template <class Bind>
void sqliteInsertRows(sqlite3* db, const char* sql, size_t rows, Bind bind) {
    sqliteExec(db, "BEGIN");
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &ins, nullptr);
    for (size_t i = 0; i < rows; ++i) {
        bind(ins, i);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqliteExec(db, "COMMIT");
}

// What a result grid's peer does: steps `found` (bound by the caller) collecting the rowid of
// each row, then reads the first `screen` of them through `row` (one rowid parameter), as a
// grid shows its first screen; gives the rowids, and adds the characters read to *chars.
inline std::vector<sqlite3_int64> sqliteFoundAndScreen(sqlite3_stmt* found, sqlite3_stmt* row,
                                                       size_t screen, size_t* chars) {
    std::vector<sqlite3_int64> rowids;
    while (sqlite3_step(found) == SQLITE_ROW) rowids.push_back(sqlite3_column_int64(found, 0));
    sqlite3_reset(found);
    for (size_t i = 0; i < rowids.size() && i < screen; ++i) {
        sqlite3_bind_int64(row, 1, rowids[i]);
        if (sqlite3_step(row) == SQLITE_ROW)
            for (int c = 0; c < sqlite3_column_count(row); ++c)
                *chars += size_t(sqlite3_column_bytes(row, c));
        sqlite3_reset(row);
    }
    return rowids;
}

}  // namespace bench
