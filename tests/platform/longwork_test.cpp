#include "platform/longwork.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>

#include "waitfor.h"

using namespace platform;

namespace {

// Stands in for a window command: an object with an "enabled" property.
class Command : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled MEMBER enabled)
  public:
    bool enabled = true;
};

}  // namespace

// The job runs off this thread, its progress and its result arrive here in order, and the
// event loop keeps turning while it works.
TEST(LongWork, JobRunsInWorkerAndResultIsAppliedHere) {
    LongWork work;
    QThread* here = QThread::currentThread();
    std::atomic<QThread*> jobThread{nullptr};
    QList<int> shown;
    QThread* applyThread = nullptr;
    std::atomic<bool> release{false};
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (++ticks == 3) release = true;
    });
    tick.start(1);
    ASSERT_TRUE(work.start(
        [&](WorkContext& c) {
            jobThread = QThread::currentThread();
            for (int i = 1; i <= 5; ++i) c.post([&shown, i] { shown << i; });
            // Ends only after the loop here has run the timer: the loop is not blocked.
            while (!release && !c.cancelled()) QThread::yieldCurrentThread();
        },
        [&](bool cancelled) {
            EXPECT_FALSE(cancelled);
            applyThread = QThread::currentThread();
        }));
    EXPECT_FALSE(work.start([](WorkContext&) {}));  // one job at a time
    EXPECT_TRUE(work.running());
    work.waitForFinished();
    EXPECT_FALSE(work.running());
    EXPECT_NE(jobThread.load(), here);
    EXPECT_EQ(applyThread, here);
    EXPECT_EQ(shown, (QList<int>{1, 2, 3, 4, 5}));
    EXPECT_GE(ticks, 3);
}

// Cancel reaches a job that checks the flag, the apply step is told, conflicting commands are
// disabled only while the job runs, and one disabled before stays disabled.
TEST(LongWork, CancelAndConflictingCommands) {
    LongWork work;
    Command save, print, alreadyOff;
    alreadyOff.enabled = false;
    work.disableWhileRunning(&save);
    work.disableWhileRunning(&alreadyOff);
    std::optional<bool> outcome;
    bool sawDisabled = false;
    ASSERT_TRUE(work.start(
        [](WorkContext& c) {
            while (!c.cancelled()) QThread::usleep(100);
        },
        [&](bool cancelled) { outcome = cancelled; }));
    work.disableWhileRunning(&print);  // added during the run
    sawDisabled = !save.enabled && !print.enabled && !alreadyOff.enabled;
    QTimer::singleShot(0, &work, &LongWork::cancel);
    ASSERT_TRUE(testgui::waitFor([&] { return outcome.has_value(); }));
    EXPECT_TRUE(sawDisabled);
    EXPECT_TRUE(*outcome);
    EXPECT_TRUE(save.enabled);
    EXPECT_TRUE(print.enabled);
    EXPECT_FALSE(alreadyOff.enabled);
    // The next job starts with the flag clear.
    std::optional<bool> second;
    ASSERT_TRUE(work.start([](WorkContext&) {}, [&](bool c) { second = c; }));
    work.waitForFinished();
    EXPECT_EQ(second, false);
}

// A job reporting a million steps queues at most one call at a time: the window sees a rising
// sequence ending in the last value, not a million calls.
TEST(LongWork, CoalescedProgressKeepsTheLatestValue) {
    LongWork work;
    QList<int> shown;
    Coalesced<int> bar(&work, [&](const int& v) { shown << v; });
    ASSERT_TRUE(work.start([&](WorkContext&) {
        for (int i = 1; i <= 1000000; ++i) bar.set(i);
    }));
    work.waitForFinished();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.last(), 1000000);
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_LT(shown.size(), 100000);
}

// Destroying the runner mid-job cancels and waits; the apply step of that job never runs.
TEST(LongWork, DestroyedWhileRunningCancelsAndWaits) {
    std::atomic<bool> jobEnded{false};
    bool applied = false;
    {
        LongWork work;
        ASSERT_TRUE(work.start(
            [&](WorkContext& c) {
                while (!c.cancelled()) QThread::usleep(100);
                jobEnded = true;
            },
            [&](bool) { applied = true; }));
    }
    EXPECT_TRUE(jobEnded);
    QCoreApplication::processEvents();
    EXPECT_FALSE(applied);
}

TEST(LongWork, RunWithEventLoopKeepsTheLoopTurning) {
    std::atomic<bool> release{false};
    QTimer t;
    QObject::connect(&t, &QTimer::timeout, [&] { release = true; });
    t.start(1);
    QThread* jobThread = nullptr;
    runWithEventLoop([&] {
        jobThread = QThread::currentThread();
        while (!release) QThread::yieldCurrentThread();
    });
    EXPECT_TRUE(release);
    EXPECT_NE(jobThread, QThread::currentThread());
}

#include "longwork_test.moc"
