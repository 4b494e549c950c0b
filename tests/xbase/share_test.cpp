// Tables used by several handles and processes at once: open modes, locks, and shared writes.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSet>
#include <functional>

#include "forktest.h"
#include "testutil.h"

using namespace xbase;

namespace {

// WHO is one character wide because it holds a single writer letter, and WHO with N forms the key
// that each appended row's memo begins with. The Memo field gives the table a second file, with a
// lock of its own.
TableSpec notesSpec() {
    TableSpec s;
    s.fields = {{QStringLiteral("WHO"), FieldType::Character, 1},
                {QStringLiteral("N"), FieldType::Integer},
                {QStringLiteral("NOTE"), FieldType::Memo}};
    return s;
}

// Another process with its own handle on a table, obeying one-byte commands.
class Peer : public forktest::CommandPeer {
  public:
    // The lambda keeps path by reference, so the string must outlive the peer; the tests pass the
    // fixture's path_, which does.
    explicit Peer(const QString& path)
        : CommandPeer([&](int in, int out) { serve(path, in, out); }) {}

  private:
    static void serve(const QString& path, int in, int out) {
        // Both live across commands, so a lock taken by one command is still held when the next
        // arrives. The peer has at most one table in t.
        std::unique_ptr<Table> t;
        std::unique_ptr<LockHolder> memo;
        // A refused open leaves the earlier handle in t as it was. A granted one replaces it, and
        // the old handle closes only after the new one is open.
        auto open = [&](OpenMode mode) {
            auto r = Table::open(path, mode);
            if (r) t = std::move(*r);
            return bool(r);
        };
        // The bool returned here reaches the test as 'y' or 'n'. A lock command with no table
        // open, or an unknown letter, answers 'n'.
        forktest::answerCommands(in, out, [&](char command, qint64 arg) {
            bool ok = false;
            switch (command) {
                case 's':
                    ok = open(OpenMode::Shared);
                    break;
                case 'x':
                    ok = open(OpenMode::Exclusive);
                    break;
                case 'o':
                    ok = open(OpenMode::ReadOnly);
                    break;
                // Succeeds even when no table is open, and leaves the memo lock holder alone.
                case 'c':
                    t.reset();
                    ok = true;
                    break;
                case 'r':
                    ok = t && t->lockRecord(uint32_t(arg));
                    break;
                case 'u':
                    ok = t && t->unlockRecord(uint32_t(arg));
                    break;
                case 'h':
                    ok = t && t->lockHeader();
                    break;
                case 'f':
                    ok = t && t->lockFile();
                    break;
                // Record, header and file locks belong to the table handle, while the memo lock
                // belongs to its own holder, so both are asked to let go.
                case 'U':
                    ok = t && t->unlockAll();
                    if (memo) ok = ok && memo->unlockAll();
                    break;
                case 'm':  // the memo file's lock, through a descriptor of its own
                    // The holder is made on the first 'm' and kept for later ones. It needs an
                    // open table, since the memo path comes from the handle.
                    if (!memo && t)
                        memo = std::make_unique<LockHolder>(
                            ::open(QFile::encodeName(t->memoPath()).constData(), O_RDWR));
                    ok = memo && memo->lockMemo();
                    break;
            }
            return ok;
        });
    }
};

// Every test starts from a new table in its own temporary directory, with five rows: WHO "S", N
// from 1 to 5 and NOTE "п1" to "п5".
class Sharing : public ::testing::Test {
  protected:
    // The creating handle is local, so it closes when this returns and no test begins with the
    // table already open.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("shared.dbf"));
        auto t = Table::create(path_, notesSpec());
        ASSERT_TRUE(t) << t.message().toStdString();
        // The letter S marks these rows as belonging to neither writer; work() leaves their memos
        // alone.
        for (int i = 1; i <= 5; ++i)
            ASSERT_TRUE((*t)->append(
                {{QStringLiteral("WHO"), Value::text(QStringLiteral("S"))},
                 {QStringLiteral("N"), Value::number(i)},
                 {QStringLiteral("NOTE"), Value::text(QStringLiteral("п%1").arg(i))}}));
    }
    // A function that returns a value cannot use ASSERT, so a failed open is recorded and gives
    // null. Callers have to check the pointer before using it.
    std::unique_ptr<Table> openOurs(OpenMode mode = OpenMode::Shared) {
        auto t = Table::open(path_, mode);
        EXPECT_TRUE(t) << t.message().toStdString();
        return t ? std::move(*t) : nullptr;
    }
    QTemporaryDir dir_;
    QString path_;
};

TEST_F(Sharing, OpenModesExcludeEachOtherAcrossProcesses) {
    struct Case {
        char peerOpens;
        OpenMode ours;
        bool granted;
    };
    // Shared and read-only handles get along in either order, while exclusive use tolerates
    // nobody: even a peer that only reads ('o') keeps an exclusive open out.
    const Case cases[] = {
        {'s', OpenMode::Shared, true},     {'s', OpenMode::ReadOnly, true},
        {'s', OpenMode::Exclusive, false}, {'o', OpenMode::Exclusive, false},
        {'o', OpenMode::Shared, true},     {'x', OpenMode::Shared, false},
        {'x', OpenMode::ReadOnly, false},  {'x', OpenMode::Exclusive, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.peerOpens << " then " << int(c.ours));
        // A new peer for each case starts with no table open, so nothing carries over from the
        // case before.
        Peer peer(path_);
        ASSERT_TRUE(peer.started());
        ASSERT_EQ(peer.ask(c.peerOpens), 'y');
        auto t = Table::open(path_, c.ours);
        EXPECT_EQ(bool(t), c.granted);
        if (!c.granted) {
            EXPECT_EQ(t.kind(), ErrorKind::Locked);
            // Once the other process closes, the same open succeeds.
            ASSERT_EQ(peer.ask('c'), 'y');
            // The handle is a temporary and closes at the end of the statement, leaving the path
            // free for the next case.
            EXPECT_TRUE(Table::open(path_, c.ours));
        }
    }
    // And the other way round, with two handles of one process as well.
    auto ours = openOurs(OpenMode::Exclusive);
    ASSERT_TRUE(ours);
    Peer peer(path_);
    EXPECT_EQ(peer.ask('s'), 'n');
    EXPECT_EQ(peer.ask('o'), 'n');
    // Exclusion must hold between two handles of one process too, which classic fcntl locks, owned
    // by the process as a whole, would not give.
    auto second = Table::open(path_, OpenMode::Shared);
    EXPECT_EQ(second.kind(), ErrorKind::Locked);
    ours.reset();
    EXPECT_EQ(peer.ask('s'), 'y');
}

// Pack and addField put a new file at the path, and the exclusive lock has to cover that one as
// well. The peer opens by path after both rewrites, so it meets the new file. Five rows less the
// one deleted and packed away leave 4.
TEST_F(Sharing, ATableRewrittenInPlaceStaysExclusive) {
    auto ours = openOurs(OpenMode::Exclusive);
    ASSERT_TRUE(ours);
    ASSERT_TRUE(ours->deleteRecord(2));
    ASSERT_TRUE(ours->pack());
    ASSERT_TRUE(ours->addField({QStringLiteral("EXTRA"), FieldType::Character, 4}));
    Peer peer(path_);
    EXPECT_EQ(peer.ask('s'), 'n') << "the new file took the path without the exclusive lock";
    EXPECT_EQ(ours->recordCount(), 4u);
    ours.reset();
    EXPECT_EQ(peer.ask('s'), 'y');
}

TEST_F(Sharing, LocksHeldElsewhereFailQuicklyAndWritesWait) {
    auto ours = openOurs();
    ASSERT_TRUE(ours);
    Peer peer(path_);
    ASSERT_EQ(peer.ask('s'), 'y');
    ASSERT_EQ(peer.ask('r', 3), 'y');

    QElapsedTimer clock;
    clock.start();
    // The peer holds record 3. The clock covers just this attempt, so the two-second bound
    // measures how long one refusal takes.
    EXPECT_FALSE(ours->lockRecord(3));
    EXPECT_EQ(ours->lastProblem().kind, ErrorKind::Locked);
    EXPECT_LT(clock.elapsed(), 2000) << "a refused lock must come back, not hang";
    EXPECT_TRUE(ours->recordLockedByOther(3).value());
    EXPECT_FALSE(ours->recordLockedByOther(4).value());

    // A write without a lock takes the record's, which the other process has.
    const platform::Status refused =
        ours->replace(3, QStringLiteral("NOTE"), Value::text(QStringLiteral("x")));
    // The refusal must come before anything is stored, which is why the old note is read back
    // below.
    EXPECT_FALSE(refused);
    EXPECT_EQ(ours->lastProblem().kind, ErrorKind::Locked);
    EXPECT_EQ(ours->value(3, QStringLiteral("NOTE"))->asText(), QStringLiteral("п3"));
    EXPECT_FALSE(ours->deleteRecord(3));
    EXPECT_TRUE(ours->replace(4, QStringLiteral("NOTE"), Value::text(QStringLiteral("чотири"))));
    // The automatic lock went with the write; a lock the caller took stays.
    EXPECT_EQ(peer.ask('r', 4), 'y');
    // Unlike record 4, this lock is taken by hand before the write, so replace must not drop it.
    // The peer gets record 5 only after unlockAll.
    ASSERT_TRUE(ours->lockRecord(5));
    EXPECT_TRUE(ours->replace(5, QStringLiteral("NOTE"), Value::text(QStringLiteral("п'ять"))));
    EXPECT_TRUE(ours->holdsRecordLock(5));
    EXPECT_EQ(peer.ask('r', 5), 'n');
    ASSERT_TRUE(ours->unlockAll());
    EXPECT_EQ(ours->lockedRecords(), QList<qint64>{});
    EXPECT_EQ(peer.ask('r', 5), 'y');
    ASSERT_EQ(peer.ask('U'), 'y');

    // New memo blocks are handed out only under the memo file's lock.
    ASSERT_EQ(peer.ask('m'), 'y');
    // The long text replaces a two-character note and so needs new memo blocks. While the peer has
    // the memo lock the write is refused and the old note stays; the change to N below goes
    // through, as it touches no memo.
    EXPECT_FALSE(
        ours->replace(2, QStringLiteral("NOTE"), Value::text(QString(500, QLatin1Char('m')))));
    EXPECT_EQ(ours->lastProblem().kind, ErrorKind::Locked);
    EXPECT_EQ(ours->value(2, QStringLiteral("NOTE"))->asText(), QStringLiteral("п2"));
    EXPECT_TRUE(ours->replace(2, QStringLiteral("N"), Value::number(22)));
    ASSERT_EQ(peer.ask('U'), 'y');
    EXPECT_TRUE(
        ours->replace(2, QStringLiteral("NOTE"), Value::text(QString(500, QLatin1Char('m')))));

    // Appends wait for the append lock, and so for the file lock.
    struct Block {
        char take;
        char release;
    };
    // The count is taken before the refused append, so the next one landing on before + 1 shows
    // that the refusal used up no record number: 6 in the first round, 7 in the second.
    for (const Block b : {Block{'h', 'U'}, Block{'f', 'U'}}) {
        SCOPED_TRACE(b.take);
        ASSERT_EQ(peer.ask(b.take), 'y');
        const uint32_t before = ours->recordCount();
        EXPECT_FALSE(ours->appendBlank());
        EXPECT_EQ(ours->lastProblem().kind, ErrorKind::Locked);
        ASSERT_EQ(peer.ask(b.release), 'y');
        auto n = ours->appendBlank();
        ASSERT_TRUE(n) << n.message().toStdString();
        EXPECT_EQ(*n, before + 1);
    }
    ASSERT_EQ(peer.ask('f'), 'y');
    // A file lock covers every record. The peer's blocks our lock on record 1, and ours later
    // makes holdsRecordLock(1) true without a record lock having been granted.
    EXPECT_FALSE(ours->lockFile());
    EXPECT_FALSE(ours->lockRecord(1));
    ASSERT_EQ(peer.ask('U'), 'y');
    EXPECT_TRUE(ours->lockFile());
    EXPECT_EQ(peer.ask('r', 1), 'n');
    EXPECT_TRUE(ours->holdsRecordLock(1));
}

TEST_F(Sharing, ReadOnlyHandlesNeitherLockNorWrite) {
    const QByteArray before = xbtest::readAll(path_);
    auto ro = openOurs(OpenMode::ReadOnly);
    ASSERT_TRUE(ro);
    EXPECT_FALSE(ro->lockRecord(1));
    EXPECT_FALSE(ro->lockFile());
    EXPECT_FALSE(ro->appendBlank());
    EXPECT_FALSE(ro->replace(1, QStringLiteral("NOTE"), Value::text(QStringLiteral("x"))));
    EXPECT_EQ(ro->lastProblem().kind, ErrorKind::NotAllowed);
    EXPECT_EQ(xbtest::readAll(path_), before);
    // It still sees what a writer appends.
    auto rw = openOurs();
    ASSERT_TRUE(rw->appendBlank());
    // The count a handle knows is brought up to date by refresh; five rows and the one just
    // appended make 6.
    ASSERT_TRUE(ro->refresh());
    EXPECT_EQ(ro->recordCount(), 6u);
}

// A share that refuses this user writes (the files are read-only for them) still opens shared:
// rows and memos read, every write is refused as on a read-only handle, the file unchanged.
TEST_F(Sharing, FilesWithoutWriteRightOpenSharedForReadingOnly) {
    const QString memo = dir_.filePath(QStringLiteral("shared.fpt"));
    ASSERT_TRUE(QFileInfo::exists(memo));
    const QByteArray before = xbtest::readAll(path_);
    for (const QString& f : {path_, memo}) QFile::setPermissions(f, QFileDevice::ReadOwner);
    // Root ignores permission bits, so the checks have to run as an ordinary user for the
    // read-only mode to bite.
    EXPECT_TRUE(forktest::asUnprivilegedUser(dir_.path(), [&] {
        auto t = Table::open(path_, OpenMode::Shared);
        ASSERT_TRUE(t) << t.message().toStdString();
        EXPECT_EQ((*t)->recordCount(), 5u);
        auto note = (*t)->value(3, QStringLiteral("NOTE"));
        ASSERT_TRUE(note);
        EXPECT_EQ(note->asText(), QStringLiteral("п3"));
        EXPECT_FALSE((*t)->appendBlank());
        EXPECT_EQ((*t)->lastProblem().kind, ErrorKind::NotAllowed);
        EXPECT_FALSE((*t)->replace(1, QStringLiteral("N"), Value::number(9)));
        EXPECT_EQ((*t)->lastProblem().kind, ErrorKind::NotAllowed);
        // Exclusive use is still refused outright: it is asked for to write.
        EXPECT_FALSE(Table::open(path_, OpenMode::Exclusive));
    }));
    EXPECT_EQ(xbtest::readAll(path_), before);
}

// The memo a row holds: its own key first, so a memo that landed in another row shows.
QString initialNote(QChar who, int n) {
    // The tail runs from 0 to 69 letters: row 75 of writer A gets "A-75:Рядок " and five a's.
    return QStringLiteral("%1-%2:Рядок ").arg(who).arg(n) + QString(n % 70, QLatin1Char('a'));
}
// The tail is 40 to 339 letters long and changes with the round, so rewrites vary in size. For n =
// 10 and round = 5, (130 + 305) % 300 = 135, which gives 175 z's.
QString touchedNote(QChar who, int n, QChar by, int round) {
    return QStringLiteral("%1-%2:змінив %3 ").arg(who).arg(n).arg(by) +
           QString(40 + (n * 13 + round * 61) % 300, QLatin1Char('z'));
}
// The round is not known when reading back, so the exact length cannot be checked. A foreign key,
// a tail under 40 letters or any other letter in it is enough to reject a note that was cut or
// mixed with another.
bool isTouchedNote(const QString& note, QChar who, int n) {
    for (QChar by : {QLatin1Char('A'), QLatin1Char('B')}) {
        const QString head = QStringLiteral("%1-%2:змінив %3 ").arg(who).arg(n).arg(by);
        const QString tail = note.mid(head.size());
        if (note.startsWith(head) && tail.size() >= 40 &&
            tail.count(QLatin1Char('z')) == tail.size())
            return true;
    }
    return false;
}

// Appends `rows` rows and, after each, rewrites the memo of some row (often one of the other
// process's); returns the number of failures. `ready` runs once the table is open.
int work(const QString& path, QChar who, int rows, const std::function<void()>& ready) {
    // A failed open counts as 1000 failures and returns before ready() is called.
    auto opened = Table::open(path, OpenMode::Shared);
    if (!opened) return 1000;
    ready();
    Table& t = **opened;
    int failures = 0;
    // With two writers a lock refusal is normal, so a step counts as one failure only when
    // retryWhileLocked gives up on it.
    auto retry = [&](const std::function<bool()>& step) {
        if (!xbtest::retryWhileLocked(t, step)) ++failures;
    };
    // Rewrites the memo of row r, under a lock of our own or the automatic one.
    auto touch = [&](uint32_t r, bool explicitLock, int round) {
        // With the explicit lock, reading the key and writing the memo happen under one lock.
        // Without it only replace locks, which is enough because WHO and N do not change once a
        // row is appended. A row marked S counts as done without a write.
        retry([&] {
            if (explicitLock && !t.lockRecord(r)) return false;
            auto w = t.value(r, QStringLiteral("WHO"));
            auto n = t.value(r, QStringLiteral("N"));
            bool ok = w && n;
            if (ok && !w->asText().startsWith(QLatin1String("S")))
                ok = bool(t.replace(
                    r, QStringLiteral("NOTE"),
                    Value::text(touchedNote(w->asText().at(0), int(n->asNumber()), who, round))));
            // Released whether or not the write succeeded, so that another try starts without the
            // lock and the other process can get at the row.
            if (explicitLock) (void)t.unlockRecord(r);
            return ok;
        });
    };
    for (int i = 0; i < rows; ++i) {
        retry([&] {
            return bool(t.append({{QStringLiteral("WHO"), Value::text(QString(who))},
                                  {QStringLiteral("N"), Value::number(i)},
                                  {QStringLiteral("NOTE"), Value::text(initialNote(who, i))}}));
        });
        // Brings in rows the other process has appended, so that the choice below can fall on
        // them.
        if (!t.refresh()) {
            ++failures;
            continue;
        }
        // Spreads the picks over the whole table; the + 1 is there because records count from 1.
        // With i = 3 and 10 rows, 23757 % 10 = 7 picks record 8. Odd rounds take the explicit
        // lock.
        touch(uint32_t((qint64(i) * 7919) % t.recordCount()) + 1, i % 2 == 1, i);
    }
    // Then memo rewrites alone, which hand out new blocks as fast as they can.
    for (int i = 0; i < rows; ++i)
        touch(uint32_t((qint64(i) * 104729 + who.unicode()) % t.recordCount()) + 1, i % 2 == 0, i);
    return failures;
}

TEST_F(Sharing, TwoProcessesAppendingAndReplacingLoseNothing) {
    constexpr int kRows = 500;
    // Both start writing at once, so that their writes interleave.
    const auto run =
        forktest::runInTwoProcesses([&](QChar who, const std::function<void()>& ready) {
            return work(path_, who, kRows, ready);
        });
    ASSERT_TRUE(run.childExited);
    EXPECT_EQ(run.childFailures, 0) << "failures in the other process";
    EXPECT_EQ(run.ourFailures, 0);

    // Exclusive use is granted only if the other process has let go of the table.
    auto t = openOurs(OpenMode::Exclusive);
    ASSERT_TRUE(t);
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(t->check().empty()) << t->check().front().message.toStdString();
    ASSERT_EQ(t->recordCount(), 5u + 2 * kRows);
    QSet<QString> seen;
    int touchedAcross = 0;
    // Records 1 to 5 are the fixture's own. Among the rest, a repeated key would mean a row
    // written twice, and a note with another row's key a memo that went astray.
    for (uint32_t r = 6; r <= t->recordCount(); ++r) {
        const QString who = t->value(r, QStringLiteral("WHO"))->asText();
        const int n = int(t->value(r, QStringLiteral("N"))->asNumber());
        const QString note = t->value(r, QStringLiteral("NOTE"))->asText();
        const QString key = who + QLatin1Char('-') + QString::number(n);
        EXPECT_FALSE(seen.contains(key)) << key.toStdString();
        seen.insert(key);
        const bool initial = note == initialNote(who.at(0), n);
        const bool touched = isTouchedNote(note, who.at(0), n);
        EXPECT_TRUE(initial || touched) << r << ": " << note.toStdString();
        // A note names only its last writer, so this counts rows whose final memo came from the
        // other process.
        if (touched && !note.contains(QStringLiteral("змінив ") + who)) ++touchedAcross;
    }
    EXPECT_EQ(seen.size(), 2 * kRows);
    // Without this the test could pass with each process keeping to its own rows, and prove
    // nothing about shared writes.
    EXPECT_GT(touchedAcross, 20) << "the processes hardly wrote each other's rows";

    // An independent reader agrees.
    t.reset();
    // The S rows are left out of the key check because their notes carry no key. dbfread passes
    // over deleted records by default, so the expected "1005 0" also means that no row is flagged
    // deleted.
    const auto r = xbtest::python(R"(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding='cp1251')
rows = list(t)
bad = [r for r in rows if r['WHO'] != 'S' and not r['NOTE'].startswith('%s-%d:' % (r['WHO'], r['N']))]
print(len(rows), len(bad))
)",
                                  {path_});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.trimmed(), QByteArray::number(5 + 2 * kRows) + " 0");
}

}  // namespace
