// Handles of one table in several threads of one process, and in several processes at once:
// the process lock table keeps them apart as the kernel keeps processes apart.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QSet>
#include <QThread>
#include <atomic>
#include <thread>

#include "forktest.h"
#include "platform/longwork.h"
#include "testutil.h"
#include "xbase/tableindex.h"

using namespace xbase;

namespace {

TableSpec rowsSpec() {
    TableSpec s;
    s.fields = {{QStringLiteral("WHO"), FieldType::Character, 2},
                {QStringLiteral("N"), FieldType::Integer},
                {QStringLiteral("NOTE"), FieldType::Character, 20},
                {QStringLiteral("COUNT"), FieldType::Integer}};
    return s;
}

class ThreadShare : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("rows.dbf"));
        auto t = Table::create(path_, rowsSpec());
        ASSERT_TRUE(t) << t.message().toStdString();
        ASSERT_TRUE((*t)->createTag({QStringLiteral("WHON"), QStringLiteral("WHO+STR(N,6)")}));
        ASSERT_TRUE((*t)->createTag({QStringLiteral("NOTE"), QStringLiteral("UPPER(NOTE)")}));
        ASSERT_TRUE((*t)->append({{QStringLiteral("WHO"), Value::text(QStringLiteral("S"))},
                                  {QStringLiteral("N"), Value::number(0)},
                                  {QStringLiteral("COUNT"), Value::number(0)}}));
    }

    // Every write counted, every appended (WHO, N) there once, the index's tags equal to the
    // rows, and an independent reader seeing the same.
    void expectAllWrites(const QStringList& writers, int writes) {
        const int appends = (writes + 9) / 10;
        auto opened = Table::open(path_, OpenMode::Exclusive);
        ASSERT_TRUE(opened) << opened.message().toStdString();
        Table& t = **opened;
        EXPECT_EQ(int(t.value(1, QStringLiteral("COUNT"))->asNumber()), writers.size() * writes);
        ASSERT_EQ(t.recordCount(), uint32_t(1 + writers.size() * appends));
        QSet<QString> seen;
        for (uint32_t r = 2; r <= t.recordCount(); ++r) {
            const QString key = t.value(r, QStringLiteral("WHO"))->asText().trimmed() +
                                QLatin1Char('-') +
                                QString::number(int(t.value(r, QStringLiteral("N"))->asNumber()));
            EXPECT_FALSE(seen.contains(key)) << key.toStdString();
            seen.insert(key);
        }
        EXPECT_EQ(seen.size(), writers.size() * appends);
        const auto problems = t.check();
        EXPECT_TRUE(problems.empty()) << problems.front().message.toStdString();
        opened->reset();
        const auto py = xbtest::python(R"(
import sys, dbfread
rows = list(dbfread.DBF(sys.argv[1], encoding='cp1251'))
print(len(rows), len(set((r['WHO'], r['N']) for r in rows)), rows[0]['COUNT'])
)",
                                       {path_});
        ASSERT_EQ(py.exitCode, 0) << py.err.toStdString();
        const QByteArray n = QByteArray::number(1 + writers.size() * appends);
        EXPECT_EQ(py.out.trimmed(),
                  n + " " + n + " " + QByteArray::number(writers.size() * writes));
    }

    QTemporaryDir dir_;
    QString path_;
};

// Writes the table `writes` times as `who` through a handle of its own: each write adds one to
// the shared counter of row 1 under that row's lock (a lost update shows as a short count),
// every tenth appends an indexed row of its own; the number of failures.
int writeRows(const QString& path, const QString& who, int writes,
              const std::function<void()>& ready = {}) {
    auto opened = Table::open(path, OpenMode::Shared);
    if (!opened) return 1000;
    if (ready) ready();
    Table& t = **opened;
    int failures = 0;
    for (int i = 0; i < writes; ++i) {
        const bool counted = xbtest::retryWhileLocked(t, [&] {
            if (!t.lockRecord(1)) return false;
            auto n = t.value(1, QStringLiteral("COUNT"));
            const bool ok =
                n && t.replace(1, QStringLiteral("COUNT"), Value::number(n->asNumber() + 1));
            (void)t.unlockRecord(1);
            return ok;
        });
        if (!counted) ++failures;
        if (i % 10 != 0) continue;
        const bool appended = xbtest::retryWhileLocked(t, [&] {
            return bool(
                t.append({{QStringLiteral("WHO"), Value::text(who)},
                          {QStringLiteral("N"), Value::number(i)},
                          {QStringLiteral("NOTE"), Value::text(who + QString::number(i))}}));
        });
        if (!appended) ++failures;
    }
    return failures;
}

}  // namespace

// Two holders over one open file description: the kernel sees a single owner and would grant
// both; the process table refuses the second until the first lets go, and wakes a waiter.
TEST(ProcessLockTable, HoldersSharingADescriptionExcludeEachOther) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.dbf"));
    ASSERT_TRUE(Table::create(path, rowsSpec()));
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
    ASSERT_GE(fd, 0);
    const int twin = ::dup(fd);
    const LockLayout layout(100, 30);
    {
        LockHolder a(fd, layout), b(twin, layout);
        ASSERT_TRUE(a.lockRecord(3));
        EXPECT_FALSE(b.lockRecord(3));
        EXPECT_TRUE(b.lockRecord(4));
        EXPECT_TRUE(*b.recordLockedByOther(3));
        EXPECT_FALSE(*a.recordLockedByOther(3 + 100));
        EXPECT_FALSE(b.lockFile());  // covers a's record
        // Shared beside shared, exclusive beside neither.
        const LockRange r{10, 5};
        ASSERT_TRUE(a.tryLock(r, LockKind::Shared));
        EXPECT_TRUE(b.tryLock(r, LockKind::Shared));
        EXPECT_FALSE(b.tryLock(r, LockKind::Exclusive));
        ASSERT_TRUE(a.unlock(r));
        EXPECT_TRUE(b.tryLock(r, LockKind::Exclusive));

        // A waiter in another thread gets the record once a lets go.
        std::atomic<bool> waiting{false};
        std::atomic<bool> got{false};
        std::thread waiter([&] {
            waiting = true;
            got = bool(b.lockRecord(3, 20000));
        });
        while (!waiting) QThread::yieldCurrentThread();
        EXPECT_FALSE(got);
        ASSERT_TRUE(a.unlockRecord(3));
        waiter.join();
        EXPECT_TRUE(got);
        EXPECT_FALSE(a.lockRecord(3));
        // Gone holders leave nothing behind in the table.
    }
    LockHolder c(fd, layout);
    EXPECT_TRUE(c.lockFile());
    ::close(twin);
    ::close(fd);
}

// A worker with its own handle appends and rewrites while this thread, as a window would,
// appends, reads back what it wrote and rewrites through another handle.
TEST_F(ThreadShare, WorkerWritesWhileThisThreadReadsAndWrites) {
    constexpr int kWrites = 2000;
    platform::LongWork work;
    std::atomic<int> workerFailures{-1};
    ASSERT_TRUE(work.start([&](platform::WorkContext&) {
        workerFailures = writeRows(path_, QStringLiteral("W"), kWrites);
    }));
    // This thread writes the same way, reading back what it wrote and rows the worker wrote.
    int failures = writeRows(path_, QStringLiteral("G"), kWrites, [&] {});
    {
        auto opened = Table::open(path_, OpenMode::Shared);
        ASSERT_TRUE(opened);
        Table& t = **opened;
        for (int round = 0; round < 20 && work.running(); ++round) {
            if (!t.refresh()) ++failures;
            for (uint32_t row = 1; row <= t.recordCount(); row += 7)
                if (!t.value(row, QStringLiteral("WHO"))) ++failures;
        }
    }
    work.waitForFinished();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(workerFailures, 0);
    expectAllWrites({QStringLiteral("W"), QStringLiteral("G")}, kWrites);
}

// Two processes with two writing threads each, 5 000 writes per writer.
TEST_F(ThreadShare, TwoThreadsInEachOfTwoProcessesLoseNothing) {
    constexpr int kWrites = 5000;
    const auto run =
        forktest::runInTwoProcesses([&](QChar who, const std::function<void()>& ready) {
            std::atomic<int> other{-1};
            std::thread second([&] { other = writeRows(path_, QString(who) + '1', kWrites); });
            const int ours = writeRows(path_, QString(who) + '0', kWrites, ready);
            second.join();
            return ours + other;
        });
    ASSERT_TRUE(run.childExited);
    EXPECT_EQ(run.childFailures, 0);
    EXPECT_EQ(run.ourFailures, 0);
    expectAllWrites({"A0", "A1", "B0", "B1"}, kWrites);
}
