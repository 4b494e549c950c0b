#include "xbase/locks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <thread>

#include "forktest.h"

using xbase::LockGuard;
using xbase::LockHolder;
using xbase::LockKind;
using xbase::LockLayout;
using xbase::LockRange;

namespace {

constexpr quint32 kHeader = 328;
constexpr quint32 kRecord = 21;

TEST(LockLayout, PlacesLocksWhereThePeersDo) {
    struct Case {
        quint32 header, record;
        qint64 maxRecords;
    };
    const Case cases[] = {
        {328, 21, (2147483648LL - 328 - 2) / 22},
        {32 + 32 * 8 + 1 + 263, 165, (2147483648LL - 552 - 2) / 166},
        {65, 2, (2147483648LL - 65 - 2) / 3},
        {0xFFFF, 0xFFFF, (2147483648LL - 0xFFFF - 2) / 0x10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.header << "/" << c.record);
        const LockLayout layout(c.header, c.record);
        EXPECT_EQ(layout.maxRecords(), c.maxRecords);
        EXPECT_EQ(layout.record(1), (LockRange{0x7FFFFFFD, 1}));
        EXPECT_EQ(layout.record(1000), (LockRange{0x7FFFFFFE - 1000, 1}));
        EXPECT_EQ(layout.record(c.maxRecords), (LockRange{0x7FFFFFFE - c.maxRecords, 1}));
        EXPECT_FALSE(layout.record(0));
        EXPECT_FALSE(layout.record(c.maxRecords + 1));
        // The file lock spans every record byte and the header byte, and no lock byte falls
        // inside the data of the largest table the scheme allows.
        const LockRange file = layout.file();
        EXPECT_EQ(file.start, 0x7FFFFFFE - c.maxRecords);
        EXPECT_EQ(file.end(), 0x7FFFFFFF);
        EXPECT_LT(qint64(c.header) + c.maxRecords * c.record, file.start);
    }
    EXPECT_EQ(LockLayout::header(), (LockRange{0x7FFFFFFE, 1}));
    EXPECT_EQ(LockLayout::openMode(), (LockRange{0x7FFFFFFF, 1}));
    EXPECT_EQ(LockLayout::memo(), (LockRange{0, 1}));
    EXPECT_EQ(LockLayout::index(), (LockRange{0x7FFFFFFE, 1}));
}

class TableFile : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("t.dbf"));
        QFile f(path_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(kHeader + 10 * kRecord + 1, ' '));
    }
    void TearDown() override {
        for (int fd : fds_) ::close(fd);
    }
    // A new handle: its own open() of the file, so its own open file description.
    int openHandle() {
        const int fd = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        fds_.push_back(fd);
        return fd;
    }
    QTemporaryDir dir_;
    QString path_;
    std::vector<int> fds_;
    const LockLayout layout_{kHeader, kRecord};
};

using Op = std::function<platform::Status(LockHolder&)>;

Op rec(qint64 n) {
    return [n](LockHolder& h) { return h.lockRecord(n); };
}
Op header() {
    return [](LockHolder& h) { return h.lockHeader(); };
}
Op file() {
    return [](LockHolder& h) { return h.lockFile(); };
}
Op shared() {
    return [](LockHolder& h) { return h.openShared(); };
}
Op exclusive() {
    return [](LockHolder& h) { return h.openExclusive(); };
}
Op index(LockKind kind) {
    return [kind](LockHolder& h) { return h.lockIndex(kind); };
}

struct ConflictCase {
    const char* name;
    Op first;
    Op second;
    bool secondGranted;
};

const std::vector<ConflictCase>& conflictCases() {
    static const std::vector<ConflictCase> cases = {
        {"same record", rec(1), rec(1), false},
        {"other record", rec(1), rec(2), true},
        {"record then file", rec(5), file(), false},
        {"file then record", file(), rec(5), false},
        {"file then last record", file(), rec(LockLayout(kHeader, kRecord).maxRecords()), false},
        {"header twice", header(), header(), false},
        {"file then header", file(), header(), false},
        {"header then file", header(), file(), false},
        {"record then header", rec(1), header(), true},
        {"file twice", file(), file(), false},
        {"shared opens", shared(), shared(), true},
        {"exclusive while shared", shared(), exclusive(), false},
        {"shared while exclusive", exclusive(), shared(), false},
        {"exclusive twice", exclusive(), exclusive(), false},
        {"record lock while exclusive", exclusive(), rec(1), true},
        {"index readers", index(LockKind::Shared), index(LockKind::Shared), true},
        {"index writer while read", index(LockKind::Shared), index(LockKind::Exclusive), false},
        {"index reader while written", index(LockKind::Exclusive), index(LockKind::Shared), false},
    };
    return cases;
}

TEST_F(TableFile, TwoHandlesInOneProcessExcludeEachOther) {
    for (const ConflictCase& c : conflictCases()) {
        SCOPED_TRACE(c.name);
        LockHolder a(openHandle(), layout_);
        LockHolder b(openHandle(), layout_);
        ASSERT_TRUE(c.first(a)) << c.first(a).message().toStdString();
        const platform::Status s = c.second(b);
        EXPECT_EQ(bool(s), c.secondGranted) << s.message().toStdString();
        if (!c.secondGranted) {
            EXPECT_FALSE(s.message().isEmpty());
        }
        // Released, the first handle's lock no longer stands in the way.
        ASSERT_TRUE(a.unlockAll());
        EXPECT_TRUE(c.second(b));
    }
}

TEST_F(TableFile, OwnLocksNeverBlockAndSurviveEachOther) {
    LockHolder a(openHandle(), layout_);
    LockHolder b(openHandle(), layout_);
    ASSERT_TRUE(a.lockRecord(3));
    ASSERT_TRUE(a.lockRecord(4));
    ASSERT_TRUE(a.lockHeader());
    ASSERT_TRUE(a.lockFile());
    EXPECT_TRUE(a.lockRecord(7));  // inside its own file lock
    EXPECT_TRUE(a.holdsRecord(9));
    ASSERT_TRUE(a.unlockRecord(7));
    EXPECT_FALSE(b.lockRecord(7)) << "unlocking a record opened a hole in the file lock";

    ASSERT_TRUE(a.unlockFile());
    EXPECT_EQ(a.lockedRecords(), (QList<qint64>{3, 4}));
    const struct {
        Op op;
        bool granted;
    } after[] = {
        {rec(3), false}, {rec(4), false}, {header(), false}, {rec(5), true}, {rec(7), true}};
    for (const auto& c : after) EXPECT_EQ(bool(c.op(b)), c.granted);

    ASSERT_TRUE(a.unlockHeader());
    EXPECT_TRUE(b.lockHeader());
    ASSERT_TRUE(a.unlockRecord(3));
    EXPECT_TRUE(b.lockRecord(3));
    EXPECT_FALSE(b.lockRecord(4));
}

TEST_F(TableFile, ARefusedLockLeavesNothingBehind) {
    LockHolder a(openHandle(), layout_);
    LockHolder b(openHandle(), layout_);
    LockHolder c(openHandle(), layout_);
    // The file range is taken piece by piece around a's own record 5; b's record 3 refuses the
    // piece above it after the piece below has been taken.
    ASSERT_TRUE(a.lockRecord(5));
    ASSERT_TRUE(b.lockRecord(3));
    EXPECT_FALSE(a.lockFile());
    EXPECT_FALSE(a.holdsFile());
    EXPECT_TRUE(c.lockRecord(7));
    EXPECT_TRUE(c.lockHeader());
    EXPECT_FALSE(c.lockRecord(5));
}

TEST_F(TableFile, OpenModeCanBeSwitched) {
    LockHolder a(openHandle(), layout_);
    LockHolder b(openHandle(), layout_);
    ASSERT_TRUE(a.openExclusive());
    EXPECT_FALSE(b.openShared());
    ASSERT_TRUE(a.openShared());  // back to shared use after, say, adding a column
    EXPECT_TRUE(b.openShared());
    EXPECT_FALSE(a.openExclusive());
    EXPECT_TRUE(a.holds(LockLayout::openMode(), LockKind::Shared));
    ASSERT_TRUE(b.releaseOpenMode());
    EXPECT_TRUE(a.openExclusive());
}

TEST_F(TableFile, ClosingAnotherDescriptorKeepsLocks) {
    LockHolder a(openHandle(), layout_);
    ASSERT_TRUE(a.lockRecord(1));
    ASSERT_TRUE(a.openExclusive());
    const int other = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ::close(other);  // dropped every lock of the process with classic fcntl locks
    LockHolder b(openHandle(), layout_);
    EXPECT_FALSE(b.lockRecord(1));
    EXPECT_FALSE(b.openShared());
}

TEST_F(TableFile, QueryReportsOnlyOtherHandles) {
    LockHolder a(openHandle(), layout_);
    LockHolder b(openHandle(), layout_);
    ASSERT_TRUE(a.lockRecord(2));
    ASSERT_TRUE(a.openShared());
    EXPECT_EQ(*b.recordLockedByOther(2), true);
    EXPECT_EQ(*b.recordLockedByOther(3), false);
    EXPECT_EQ(*a.recordLockedByOther(2), false);
    EXPECT_EQ(*b.lockedByOther(LockLayout::openMode(), LockKind::Shared), false);
    EXPECT_EQ(*b.lockedByOther(LockLayout::openMode(), LockKind::Exclusive), true);
    EXPECT_EQ(*b.lockedByOther(layout_.file()), true);
    EXPECT_FALSE(b.recordLockedByOther(0));
    EXPECT_FALSE(b.lockRecord(layout_.maxRecords() + 1));
}

TEST_F(TableFile, RetryWaitsBoundedAndGetsAReleasedLock) {
    LockHolder a(openHandle(), layout_);
    LockHolder b(openHandle(), layout_);
    ASSERT_TRUE(a.lockRecord(1));
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(b.lockRecord(1, 100));
    EXPECT_GE(t.elapsed(), 100);

    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        (void)a.unlockRecord(1);
    });
    EXPECT_TRUE(b.lockRecord(1, 10000));
    releaser.join();
}

TEST_F(TableFile, GuardReleasesOnlyWhatItTook) {
    LockHolder a(openHandle(), layout_);
    LockHolder b(openHandle(), layout_);
    {
        auto g = LockGuard::record(a, 5);
        ASSERT_TRUE(g);
        EXPECT_TRUE(g->owns());
        EXPECT_FALSE(b.lockRecord(5));
        LockGuard moved = std::move(*g);
        EXPECT_FALSE(g->owns());
        EXPECT_TRUE(moved.owns());
    }
    EXPECT_TRUE(b.lockRecord(5));
    ASSERT_TRUE(b.unlockRecord(5));

    ASSERT_TRUE(a.lockRecord(6));
    { auto g = LockGuard::record(a, 6); }
    EXPECT_FALSE(b.lockRecord(6)) << "the guard dropped a lock held before it";

    {
        auto g = LockGuard::file(a);
        ASSERT_TRUE(g);
        auto refused = LockGuard::header(b);
        EXPECT_FALSE(refused);
    }
    EXPECT_TRUE(b.lockHeader());
    EXPECT_FALSE(b.lockRecord(6));
}

// Another process with its own handle on the file, obeying one-byte commands.
class Peer : public forktest::CommandPeer {
  public:
    Peer(const QString& path, LockLayout layout)
        : CommandPeer([&](int in, int out) { serve(path, layout, in, out); }) {}

  private:
    static void serve(const QString& path, LockLayout layout, int in, int out) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR);
        LockHolder h(fd, layout);
        forktest::answerCommands(in, out, [&](char command, qint64 arg) {
            bool ok = false;
            switch (command) {
                case 'r':
                    ok = bool(h.lockRecord(arg));
                    break;
                case 'u':
                    ok = bool(h.unlockRecord(arg));
                    break;
                case 'h':
                    ok = bool(h.lockHeader());
                    break;
                case 'f':
                    ok = bool(h.lockFile());
                    break;
                case 'F':
                    ok = bool(h.unlockFile());
                    break;
                case 's':
                    ok = bool(h.openShared());
                    break;
                case 'x':
                    ok = bool(h.openExclusive());
                    break;
                case 'q':
                    ok = h.recordLockedByOther(arg).value();
                    break;
                case 'w':
                    ok = bool(h.lockRecord(arg, 5000));
                    break;
            }
            return ok;
        });
    }
};

TEST_F(TableFile, ConflictsAreSeenAcrossProcesses) {
    struct Case {
        const char* name;
        char peerTakes;
        qint64 arg;
        Op ours;
        bool oursGranted;
    };
    const Case cases[] = {
        {"record", 'r', 1, rec(1), false},
        {"neighbour record", 'r', 1, rec(2), true},
        {"record then file", 'r', 4, file(), false},
        {"file then record", 'f', 0, rec(4), false},
        {"file then header", 'f', 0, header(), false},
        {"header", 'h', 0, header(), false},
        {"shared then exclusive", 's', 0, exclusive(), false},
        {"shared then shared", 's', 0, shared(), true},
        {"exclusive then shared", 'x', 0, shared(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer peer(path_, layout_);
        ASSERT_TRUE(peer.started());
        ASSERT_EQ(peer.ask(c.peerTakes, c.arg), 'y');
        LockHolder ours(openHandle(), layout_);
        EXPECT_EQ(bool(c.ours(ours)), c.oursGranted);
    }

    // And the other way round: what we hold, the other process is refused.
    LockHolder ours(openHandle(), layout_);
    Peer peer(path_, layout_);
    ASSERT_TRUE(ours.lockRecord(3));
    ASSERT_TRUE(ours.openExclusive());
    EXPECT_EQ(peer.ask('r', 3), 'n');
    EXPECT_EQ(peer.ask('q', 3), 'y');
    EXPECT_EQ(peer.ask('q', 2), 'n');
    EXPECT_EQ(peer.ask('f'), 'n');
    EXPECT_EQ(peer.ask('s'), 'n');
    EXPECT_EQ(peer.ask('r', 2), 'y');
    ASSERT_TRUE(ours.openShared());
    EXPECT_EQ(peer.ask('s'), 'y');
}

TEST_F(TableFile, LocksOfADeadProcessAreReleased) {
    Peer peer(path_, layout_);
    ASSERT_TRUE(peer.started());
    ASSERT_EQ(peer.ask('r', 8), 'y');
    ASSERT_EQ(peer.ask('h'), 'y');
    ASSERT_EQ(peer.ask('x'), 'y');
    LockHolder ours(openHandle(), layout_);
    EXPECT_FALSE(ours.lockRecord(8));
    EXPECT_FALSE(ours.openShared());
    peer.killNow();
    EXPECT_TRUE(ours.lockRecord(8));
    EXPECT_TRUE(ours.lockHeader());
    EXPECT_TRUE(ours.openExclusive());
}

TEST_F(TableFile, AWaitingPeerGetsTheLockWhenReleased) {
    LockHolder ours(openHandle(), layout_);
    ASSERT_TRUE(ours.lockFile());
    Peer peer(path_, layout_);
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        (void)ours.unlockFile();
    });
    EXPECT_EQ(peer.ask('w', 9), 'y');
    releaser.join();
    EXPECT_FALSE(ours.lockRecord(9));
}

}  // namespace
