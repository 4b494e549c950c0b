// The structural index of a table open shared: reads and rewrites under the index lock, no
// lost changes when several handles and processes write, and containers opened as tables.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <functional>

#include "cdx_support.h"
#include "forktest.h"
#include "testutil.h"
#include "xbase/database.h"
#include "xbase/tableindex.h"
#include "xbase/workarea.h"

using namespace xbase;
using cdxtest::havePerlXBase;

namespace {

TableSpec peopleSpec() {
    TableSpec s;
    s.fields = {{QStringLiteral("WHO"), FieldType::Character, 1},
                {QStringLiteral("N"), FieldType::Integer},
                {QStringLiteral("NAME"), FieldType::Character, 12},
                {QStringLiteral("QTY"), FieldType::Numeric, 8, 2}};
    return s;
}

// Tags of every upkeep path: merged (plain, FOR, descending) and rebuilt (unique).
std::vector<IndexTagDef> peopleTags() {
    auto def = [](const char* name, const char* key, const char* cond = "", bool desc = false,
                  bool unique = false) {
        IndexTagDef d;
        d.name = QLatin1String(name);
        d.keyExpression = QString::fromUtf8(key);
        d.forExpression = QString::fromUtf8(cond);
        d.descending = desc;
        d.unique = unique;
        return d;
    };
    return {def("UNAME", "UPPER(name)"), def("QTY", "qty"), def("WHON", "who+STR(n,5)", "", true),
            def("BIG", "name", "qty > 50"), def("UQTY", "qty", "", false, true)};
}

QString nameFor(QChar who, int n, int round) {
    static const QStringList names = {QStringLiteral("Іван"), QStringLiteral("ґанна"),
                                      QStringLiteral("Єва"),  QStringLiteral("олег"),
                                      QStringLiteral("Adam"), QStringLiteral("Їжак")};
    return names[(n * 7 + round * 3 + who.unicode()) % names.size()] + QString::number(round);
}

double qtyFor(int n, int round) { return double((n * 37 + round * 101) % 20000 - 5000) / 100.0; }

std::unique_ptr<Table> makeTable(const QString& path) {
    auto t = Table::create(path, peopleSpec());
    EXPECT_TRUE(t) << t.message().toStdString();
    if (!t) return nullptr;
    for (const IndexTagDef& d : peopleTags())
        EXPECT_TRUE((*t)->createTag(d)) << d.name.toStdString();
    return std::move(*t);
}

// The table with `rows` rows named for 'S', row i of quantity i * qtyStep; whether it went.
bool makeTableWithRows(const QString& path, int rows, int qtyStep) {
    auto made = makeTable(path);
    if (!made) return false;
    for (int i = 0; i < rows; ++i)
        if (!made->append({{QStringLiteral("NAME"), Value::text(nameFor('S', i, 0))},
                           {QStringLiteral("QTY"), Value::number(i * qtyStep)}}))
            return false;
    return true;
}

std::unique_ptr<Table> openTable(const QString& path, OpenMode mode = OpenMode::Shared) {
    auto t = Table::open(path, mode);
    EXPECT_TRUE(t) << t.message().toStdString();
    return t ? std::move(*t) : nullptr;
}

std::vector<CdxEntry> stored(Table& t, const QString& tag) {
    auto e = t.index()->entries(tag);
    EXPECT_TRUE(e) << e.message().toStdString();
    if (!e) return {};
    std::vector<CdxEntry> out = *e;
    if (t.index()->tag(tag)->info.descending) std::reverse(out.begin(), out.end());
    return out;
}

// Every tag of the table at `path` holds what tags built afresh over a copy of its rows hold
// (no row is deleted, so the copy keeps the record numbers).
void expectTagsMatchRebuild(const QString& path, const QTemporaryDir& dir) {
    auto t = openTable(path, OpenMode::Exclusive);
    ASSERT_TRUE(t);
    ASSERT_NE(t->index(), nullptr) << t->indexProblem().toStdString();
    const QString copy = dir.filePath(QStringLiteral("rebuilt.dbf"));
    ASSERT_TRUE(t->copyTo(copy));
    auto fresh = openTable(copy, OpenMode::Exclusive);
    ASSERT_TRUE(fresh);
    ASSERT_EQ(fresh->recordCount(), t->recordCount());
    for (const IndexTagDef& d : peopleTags()) {
        SCOPED_TRACE(d.name.toStdString());
        ASSERT_TRUE(fresh->createTag(d));
        const std::vector<CdxEntry> want = stored(*fresh, d.name);
        EXPECT_EQ(stored(*t, d.name), want);
        if (!d.unique) {
            // One entry per row in the tag's FOR clause, each row once.
            QSet<quint32> rows;
            for (const CdxEntry& e : want) rows.insert(e.recno);
            EXPECT_EQ(rows.size(), qsizetype(want.size()));
        }
    }
}

// Another handle on the CDX holding its index lock, as a second program would.
class IndexLocker {
  public:
    explicit IndexLocker(const QString& cdx)
        : fd_(::open(QFile::encodeName(cdx).constData(), O_RDWR)), holder_(fd_) {}
    ~IndexLocker() {
        EXPECT_TRUE(holder_.unlockAll());
        if (fd_ >= 0) ::close(fd_);
    }
    bool lock(LockKind kind) { return bool(holder_.lockIndex(kind)); }
    void unlock() { EXPECT_TRUE(holder_.unlockIndex()); }

  private:
    int fd_;
    LockHolder holder_;
};

// One process's share of the two-process test: appends `rows` rows and after each renames and
// re-prices some row (often the other process's). Returns the failures left after retries.
int writeShare(const QString& path, QChar who, int rows, const std::function<void()>& ready) {
    auto opened = Table::open(path, OpenMode::Shared);
    if (!opened) return 1000;
    ready();
    Table& t = **opened;
    int failures = 0;
    // A write refused on a lock is tried again; one whose row went in but whose index flush was
    // refused leaves that flush to the next write, which must then succeed.
    auto retry = [&](const std::function<bool()>& step) {
        if (!xbtest::retryWhileLocked(t, step)) ++failures;
    };
    auto ourRowIsIn = [&](int n) {
        if (!t.refresh()) return false;
        for (uint32_t r = t.recordCount(); r >= 1 && r + 60 > t.recordCount(); --r) {
            auto w = t.value(r, QStringLiteral("WHO"));
            auto k = t.value(r, QStringLiteral("N"));
            if (w && k && w->asText() == QString(who) && int(k->asNumber()) == n) return true;
        }
        return false;
    };
    for (int i = 0; i < rows; ++i) {
        retry([&] {
            if (ourRowIsIn(i)) return bool(t.flushIndex());
            return bool(t.append({{QStringLiteral("WHO"), Value::text(QString(who))},
                                  {QStringLiteral("N"), Value::number(i)},
                                  {QStringLiteral("NAME"), Value::text(nameFor(who, i, 0))},
                                  {QStringLiteral("QTY"), Value::number(qtyFor(i, 0))}}));
        });
        if (!t.refresh() || t.recordCount() == 0) {
            ++failures;
            continue;
        }
        const uint32_t r = uint32_t((qint64(i) * 7919 + who.unicode()) % t.recordCount()) + 1;
        retry([&] {
            return bool(t.replace(r, {{QStringLiteral("NAME"), Value::text(nameFor(who, i, 1))},
                                      {QStringLiteral("QTY"), Value::number(qtyFor(i, 1))}}));
        });
    }
    retry([&] { return bool(t.flushIndex()); });
    return failures;
}

}  // namespace

TEST(IndexLock, TwoProcessesWritingOneSharedTableKeepItsIndexWhole) {
    constexpr int kRows = 200;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("people.dbf"));
    ASSERT_TRUE(makeTable(path));

    const auto run =
        forktest::runInTwoProcesses([&](QChar who, const std::function<void()>& ready) {
            return writeShare(path, who, kRows, ready);
        });
    ASSERT_TRUE(run.childExited) << "the other process did not finish";
    EXPECT_EQ(run.childFailures, 0) << "failures in the other process";
    EXPECT_EQ(run.ourFailures, 0);

    {
        auto t = openTable(path, OpenMode::ReadOnly);
        ASSERT_TRUE(t);
        ASSERT_EQ(t->recordCount(), uint32_t(2 * kRows));
        QSet<QString> rows;
        for (uint32_t r = 1; r <= t->recordCount(); ++r)
            rows.insert(t->value(r, QStringLiteral("WHO"))->asText() +
                        QString::number(t->value(r, QStringLiteral("N"))->asNumber()));
        EXPECT_EQ(rows.size(), 2 * kRows);
    }
    expectTagsMatchRebuild(path, dir);

    if (!havePerlXBase()) {
        std::cerr << "libdbd-xbase-perl missing: checking with our reader only\n";
        return;
    }
    // The peer walks the merged tags to one entry per row, in key order.
    const QString script = QStringLiteral(R"(
use XBase::Index;
my $i = XBase::Index->new($ARGV[0], tag => $ARGV[1], type => $ARGV[2]) or die XBase::Index->errstr;
$i->prepare_select;
my ($n, %seen, $prev) = (0);
while (my @r = $i->fetch) {
  $n++; $seen{$r[1]}++;
  die "order" if defined $prev && $prev gt $r[0]; $prev = $r[0];
}
print $n, " ", scalar(keys %seen), "\n";
)");
    const QString cdx = dir.filePath(QStringLiteral("people.cdx"));
    for (const char* tag : {"UNAME", "WHON"}) {
        SCOPED_TRACE(tag);
        bool ok = false;
        const QStringList out =
            cdxtest::runPerl(script, {cdx, QLatin1String(tag), QStringLiteral("char")}, &ok);
        ASSERT_TRUE(ok) << out.join('\n').toStdString();
        EXPECT_EQ(out.value(0), QStringLiteral("%1 %1").arg(2 * kRows));
    }
}

// Several shared writers, each a process of its own, while another process keeps opening the
// table: no write is refused for the healthy index (a file being replaced is waited for, not
// taken for a missing one), no row is lost, every tag equals a rebuild.
class SharedWriters : public ::testing::TestWithParam<int> {};

TEST_P(SharedWriters, WhileAnotherProcessOpensLoseNothing) {
    {
        const int writers = GetParam();
        // 10 000 writes in each writer: an append and a replace a round.
        const int rows = 5000;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("people.dbf"));
        ASSERT_TRUE(makeTable(path));
        const QString stop = dir.filePath(QStringLiteral("stop"));
        const pid_t opener = ::fork();
        if (opener == 0) {
            ::alarm(120);
            int withoutIndex = 0, opened = 0;
            while (!QFileInfo::exists(stop)) {
                auto t = Table::open(path, OpenMode::Shared);
                if (t && (*t)->index()) ++opened;
                if (t && !(*t)->index()) ++withoutIndex;
                // A refused opening (kind Locked) waited its time and says so: no harm.
            }
            ::_exit(withoutIndex > 0 ? 1 : opened == 0 ? 2 : 0);
        }
        ASSERT_GT(opener, 0);
        std::vector<pid_t> children;
        for (int k = 0; k < writers; ++k) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::alarm(300);
                ::_exit(std::min(writeShare(path, QChar(u'A' + k), rows, [] {}), 100));
            }
            ASSERT_GT(pid, 0);
            children.push_back(pid);
        }
        for (pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status)) << "a writer died";
            EXPECT_EQ(WEXITSTATUS(status), 0) << "writes refused or lost in a writer";
        }
        ASSERT_TRUE(xbtest::writeAll(stop, "1"));
        int status = 0;
        ASSERT_EQ(::waitpid(opener, &status, 0), opener);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "an opening went on without the index (1) or none "
                                             "opened (2)";
        {
            auto t = openTable(path, OpenMode::ReadOnly);
            ASSERT_TRUE(t);
            ASSERT_EQ(t->recordCount(), uint32_t(writers * rows));
            QSet<QString> seen;
            for (uint32_t r = 1; r <= t->recordCount(); ++r)
                seen.insert(t->value(r, QStringLiteral("WHO"))->asText() +
                            QString::number(t->value(r, QStringLiteral("N"))->asNumber()));
            EXPECT_EQ(seen.size(), writers * rows);
        }
        expectTagsMatchRebuild(path, dir);
    }
}

INSTANTIATE_TEST_SUITE_P(IndexLock, SharedWriters, ::testing::Values(2, 4),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return std::to_string(i.param) + "Writers";
                         });

TEST(IndexLock, ALockHeldElsewhereFailsReadsAndFlushesWithoutLosingChanges) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("people.dbf"));
    ASSERT_TRUE(makeTableWithRows(path, 5, 30));
    auto t = openTable(path);
    ASSERT_TRUE(t);
    ASSERT_NE(t->index(), nullptr) << t->indexProblem().toStdString();
    const QString cdx = t->index()->path();

    struct Case {
        LockKind held;
        bool readsGo;
    };
    for (const Case c : {Case{LockKind::Exclusive, false}, Case{LockKind::Shared, true}}) {
        SCOPED_TRACE(c.held == LockKind::Shared ? "shared" : "exclusive");
        // Opened afresh each time: a rewrite renames a new file over the old one.
        auto other = std::make_unique<IndexLocker>(cdx);
        ASSERT_TRUE(other->lock(c.held));
        QElapsedTimer clock;
        clock.start();
        // Without the index lock a write changes nothing, and says so: not the row, not the
        // index, nothing left pending.
        const QByteArray row = *t->rawRecord(2);
        const platform::Status w = t->replace(2, QStringLiteral("NAME"), Value::text("Зоя"));
        EXPECT_FALSE(w);
        EXPECT_EQ(t->lastProblem().kind, ErrorKind::Locked);
        EXPECT_EQ(*t->rawRecord(2), row);
        EXPECT_FALSE(t->index()->isDirty());
        EXPECT_FALSE(t->deleteRecord(3));
        EXPECT_EQ(t->lastProblem().kind, ErrorKind::Locked);
        EXPECT_FALSE(*t->isDeleted(3));
        EXPECT_FALSE(t->append({{QStringLiteral("NAME"), Value::text("Ява")}}));
        EXPECT_EQ(t->lastProblem().kind, ErrorKind::Locked);
        ASSERT_TRUE(t->refresh());
        EXPECT_EQ(t->recordCount(), 5u);
        EXPECT_LT(clock.elapsed(), 5000) << "a refused index lock must come back, not hang";
        other->unlock();

        // A reader on a clean handle: walks go while the other handle only reads.
        auto reader = openTable(path, OpenMode::ReadOnly);
        ASSERT_TRUE(reader);
        WorkArea area(*reader);
        ASSERT_TRUE(area.setOrder(QStringLiteral("UNAME")));
        ASSERT_TRUE(other->lock(c.held));
        EXPECT_EQ(bool(reader->index()->entries(QStringLiteral("QTY"))), c.readsGo);
        area.goTop();
        EXPECT_EQ(area.error().isOk(), c.readsGo);
        other.reset();

        // Once the lock is free the write goes in whole.
        ASSERT_TRUE(t->replace(2, QStringLiteral("NAME"), Value::text("Зоя")));
        EXPECT_FALSE(t->index()->isDirty());
        const std::vector<CdxEntry> uname = stored(*t, QStringLiteral("UNAME"));
        ASSERT_EQ(uname.size(), 5u);
        EXPECT_EQ(std::count_if(uname.begin(), uname.end(),
                                [](const CdxEntry& e) {
                                    return e.recno == 2 &&
                                           e.key == cdxCharacterKey(QStringLiteral("ЗОЯ"), 12);
                                }),
                  1);
        ASSERT_TRUE(t->replace(2, QStringLiteral("NAME"), Value::text(nameFor('S', 1, 0))));
    }
}

TEST(IndexLock, AFlushThatWaitedDoesNotUndoALaterWriteOfTheSameRecord) {
    // A renames row 3 but cannot flush; B renames it again and flushes; A's late flush must
    // leave row 3 under B's key, not bring its own back beside it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("people.dbf"));
    {
        auto made = makeTable(path);
        ASSERT_TRUE(made);
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(made->append({{QStringLiteral("NAME"), Value::text(nameFor('S', i, 0))},
                                      {QStringLiteral("QTY"), Value::number(60 + i)}}));
    }
    auto a = openTable(path);
    auto b = openTable(path);
    ASSERT_TRUE(a && b);
    {
        IndexLocker other(a->index()->path());
        ASSERT_TRUE(other.lock(LockKind::Exclusive));
        EXPECT_FALSE(a->replace(3, {{QStringLiteral("NAME"), Value::text("Перший")},
                                    {QStringLiteral("QTY"), Value::number(70)}}));
    }
    ASSERT_TRUE(b->replace(3, {{QStringLiteral("NAME"), Value::text("Другий")},
                               {QStringLiteral("QTY"), Value::number(10)}}));
    ASSERT_TRUE(a->flushIndex());
    a.reset();
    b.reset();
    expectTagsMatchRebuild(path, dir);
    auto t = openTable(path, OpenMode::ReadOnly);
    ASSERT_TRUE(t);
    const std::vector<CdxEntry> big = stored(*t, QStringLiteral("BIG"));
    EXPECT_EQ(std::count_if(big.begin(), big.end(), [](const CdxEntry& e) { return e.recno == 3; }),
              0)
        << "row 3 left the FOR clause";
}

TEST(IndexLock, TheLockFollowsTheFileARewriteRenamedIntoPlace) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("people.dbf"));
    ASSERT_TRUE(makeTable(path));
    auto a = openTable(path);
    auto b = openTable(path);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(b->index()->entries(QStringLiteral("QTY")));  // b locks the file it sees now
    // a's write replaces the file; a lock on the new one must stop b, whose descriptor still
    // names the old one.
    ASSERT_TRUE(a->append({{QStringLiteral("NAME"), Value::text("Нове")}}));
    IndexLocker other(a->index()->path());
    ASSERT_TRUE(other.lock(LockKind::Exclusive));
    EXPECT_FALSE(b->append({{QStringLiteral("NAME"), Value::text("Ще")}}));
    EXPECT_EQ(b->lastProblem().kind, ErrorKind::Locked);
    other.unlock();
    ASSERT_TRUE(b->append({{QStringLiteral("NAME"), Value::text("Ще")}}));
    EXPECT_EQ(stored(*a, QStringLiteral("UNAME")).size(), 2u);
}

TEST(IndexLock, TagsTwoHandlesAddKeepEachOther) {
    // Both open the table before it has a CDX; each adds tags, the second without having seen
    // the file the first made.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("people.dbf"));
    {
        auto t = Table::create(path, peopleSpec());
        ASSERT_TRUE(t);
        ASSERT_TRUE((*t)->append({{QStringLiteral("NAME"), Value::text("Ірина")}}));
    }
    auto a = openTable(path);
    auto b = openTable(path);
    ASSERT_TRUE(a && b);
    const std::vector<IndexTagDef> defs = peopleTags();
    ASSERT_TRUE(a->createTag(defs[0]));
    ASSERT_TRUE(b->createTag(defs[1]));
    ASSERT_TRUE(a->createTag(defs[2]));
    ASSERT_TRUE(b->flushIndex());
    for (Table* t : {a.get(), b.get()}) {
        ASSERT_NE(t->index(), nullptr);
        ASSERT_TRUE(t->flushIndex());
        QStringList names;
        for (const auto& tag : t->index()->tags()) names.append(tag.info.name);
        names.sort();
        EXPECT_EQ(names, (QStringList{"QTY", "UNAME", "WHON"}));
        EXPECT_EQ(stored(*t, QStringLiteral("UNAME")).size(), 1u);
    }
    // A tag one handle drops stays dropped when another, which still knew it, drops one more.
    auto c = openTable(path);
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->deleteTag(QStringLiteral("QTY")));
    ASSERT_TRUE(b->deleteTag(QStringLiteral("UNAME")));
    ASSERT_NE(a->index(), nullptr);
    ASSERT_TRUE(a->flushIndex());
    EXPECT_EQ(a->index()->tagCount(), 1);
    EXPECT_NE(a->index()->tag(QStringLiteral("WHON")), nullptr);
}

TEST(IndexLock, ContainersOpenAsTablesWithoutAnIndexProblem) {
    const QString fixture = xbtest::fixture(QStringLiteral("foxprodb/FOXPRO-DB-TEST.DBC"));
    auto t = Table::open(fixture, OpenMode::ReadOnly);
    ASSERT_TRUE(t) << t.message().toStdString();
    EXPECT_TRUE((*t)->hasStructuralIndex());
    EXPECT_TRUE((*t)->isContainer());
    EXPECT_EQ((*t)->indexProblem(), QString());
    EXPECT_EQ((*t)->index(), nullptr);
    EXPECT_GT((*t)->recordCount(), 0u);

    // One we made: open as a table in every mode, no index problem, no tags of its own; the
    // database keeps its .dcx through writes.
    QTemporaryDir dir;
    const QString dbc = dir.filePath(QStringLiteral("made.dbc"));
    {
        auto db = Database::create(dbc);
        ASSERT_TRUE(db) << db.message().toStdString();
        TableSpec s;
        s.fields = {{QStringLiteral("ID"), FieldType::Integer}};
        auto made = (*db)->createTable(QStringLiteral("docs"), s);
        ASSERT_TRUE(made) << made.message().toStdString();
    }
    for (OpenMode mode : {OpenMode::Shared, OpenMode::Exclusive, OpenMode::ReadOnly}) {
        SCOPED_TRACE(int(mode));
        auto c = Table::open(dbc, mode);
        ASSERT_TRUE(c) << c.message().toStdString();
        EXPECT_EQ((*c)->indexProblem(), QString());
        EXPECT_EQ((*c)->index(), nullptr);
        if (mode != OpenMode::ReadOnly) {
            IndexTagDef d;
            d.name = QStringLiteral("NAMES");
            d.keyExpression = QStringLiteral("objectname");
            EXPECT_FALSE((*c)->createTag(d));
            EXPECT_EQ((*c)->lastProblem().kind, ErrorKind::NotAllowed);
        }
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("made.cdx"))));
    auto dcx = CdxFile::open(dir.filePath(QStringLiteral("made.dcx")));
    ASSERT_TRUE(dcx) << dcx.message().toStdString();
    auto db = Database::open(dbc, OpenMode::Shared);
    ASSERT_TRUE(db) << db.message().toStdString();
    EXPECT_TRUE((*db)->hasTable(QStringLiteral("docs")));
}

TEST(IndexLock, AnOperationChecksOnceAndSeesOthersWritesFromTheNextOneOn) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("people.dbf"));
    ASSERT_TRUE(makeTableWithRows(path, 3, 1));
    auto a = openTable(path);
    auto b = openTable(path);
    ASSERT_TRUE(a && b);
    WorkArea area(*a);
    ASSERT_TRUE(area.setOrder(QStringLiteral("UNAME")));
    auto rowsInOrder = [&] {
        int n = 0;
        for (bool on = area.goTop(); on; on = area.skip(1)) ++n;
        EXPECT_TRUE(area.error().isOk()) << area.error().message().toStdString();
        return n;
    };
    const auto append = [&] {
        return b->append({{QStringLiteral("NAME"), Value::text(QStringLiteral("Нова"))},
                          {QStringLiteral("QTY"), Value::number(9)}});
    };
    {
        const TableOperation op(*a);
        ASSERT_TRUE(op.status());
        EXPECT_EQ(rowsInOrder(), 3);
        // The operation keeps the index read-locked: the other handle's writes wait.
        EXPECT_FALSE(append());
        EXPECT_EQ(b->lastProblem().kind, ErrorKind::Locked);
        EXPECT_EQ(rowsInOrder(), 3);
    }
    ASSERT_TRUE(append());
    ASSERT_TRUE(b->replace(1, QStringLiteral("NAME"), Value::text(QStringLiteral("Змінена"))));
    // The next operations see the new row, its key, and the changed one.
    EXPECT_EQ(a->recordCount(), 3u);
    EXPECT_EQ(rowsInOrder(), 4);
    EXPECT_EQ(a->recordCount(), 4u);
    ASSERT_TRUE(area.goTo(1));
    EXPECT_EQ(xbtest::trimmedText(area.value(QStringLiteral("NAME"))), QStringLiteral("Змінена"));
    {
        const TableOperation op(*a);
        const auto found = area.seek(Value::text(QStringLiteral("НОВА")));
        ASSERT_TRUE(found && *found);
        EXPECT_EQ(area.currentRecno(), 4u);
    }
}

namespace {

// Read system calls this process made so far.
qint64 readCalls() {
    QFile f(QStringLiteral("/proc/self/io"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("syscr:")) return line.mid(6).trimmed().toLongLong();
    return -1;
}

std::vector<uint32_t> walk(WorkArea& area) {
    std::vector<uint32_t> out;
    for (bool on = area.goTop(); on; on = area.skip(1)) out.push_back(area.currentRecno());
    EXPECT_TRUE(area.error().isOk()) << area.error().message().toStdString();
    return out;
}

}  // namespace

TEST(IndexLock, AWalkOutsideAnOperationCostsWhatItCostsInsideOne) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("people.dbf"));
    constexpr int kRows = 3000;
    ASSERT_TRUE(makeTableWithRows(path, kRows, 1));
    auto a = openTable(path);
    auto b = openTable(path);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->deleteRecord(7));
    std::vector<uint32_t> want;
    for (const CdxEntry& e : stored(*a, QStringLiteral("UNAME")))
        if (e.recno != 7) want.push_back(e.recno);
    WorkArea area(*a);
    ASSERT_TRUE(area.setOrder(QStringLiteral("UNAME")));
    for (bool descending : {false, true}) {
        SCOPED_TRACE(descending ? "descending" : "ascending");
        ASSERT_TRUE(area.setOrder(QStringLiteral("UNAME"), descending));
        std::vector<uint32_t> inOrder = want;
        if (descending) std::reverse(inOrder.begin(), inOrder.end());
        std::vector<uint32_t> inside;
        {
            const TableOperation op(*a);
            inside = walk(area);
        }
        const qint64 before = readCalls();
        EXPECT_EQ(walk(area), inOrder);
        const qint64 reads = readCalls() - before;
        EXPECT_EQ(inside, inOrder);
        // Records and index nodes come in blocks, not one read (nor lock) per row.
        EXPECT_GE(reads, 0);
        EXPECT_LT(reads, kRows / 20);
    }
    ASSERT_TRUE(area.setOrder(QStringLiteral("UNAME")));

    // A write through the same table shows in a walk at once: a row ahead of the pointer
    // renamed to sort first is not met again.
    ASSERT_TRUE(area.goTop());
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(area.skip(1));
    const uint32_t ahead = want[100];
    WorkArea writer(*a);
    ASSERT_TRUE(writer.goTo(ahead));
    ASSERT_TRUE(writer.replace(QStringLiteral("NAME"), Value::text(QStringLiteral("AAAA"))));
    int left = 0;
    bool metAgain = false;
    while (area.skip(1)) {
        ++left;
        metAgain = metAgain || area.currentRecno() == ahead;
    }
    EXPECT_TRUE(area.error().isOk());
    EXPECT_FALSE(metAgain);
    EXPECT_EQ(left, kRows - 1 - 11 - 1);

    // Another handle's row, from this process, shows in a walk at once, even near its end
    // (what was read ahead no longer holds).
    const auto walkNearlyToTheEnd = [&] {
        ASSERT_TRUE(area.goTop());
        for (int i = 0; i < int(a->recordCount()) - 20; ++i) ASSERT_TRUE(area.skip(1));
    };
    const auto lastOfTheWalk = [&] {
        uint32_t last = 0;
        while (area.skip(1)) last = area.currentRecno();
        EXPECT_TRUE(area.error().isOk());
        return last;
    };
    walkNearlyToTheEnd();
    auto added = b->append({{QStringLiteral("NAME"), Value::text(QStringLiteral("ЯЯЯ"))},
                            {QStringLiteral("QTY"), Value::number(1)}});
    ASSERT_TRUE(added);
    EXPECT_EQ(lastOfTheWalk(), *added);
    // Another process's row shows from the next walk's start, and within a walk once the
    // refresh interval is over.
    walkNearlyToTheEnd();
    const pid_t child = ::fork();
    if (child == 0) {
        auto t = Table::open(path, OpenMode::Shared);
        const bool ok =
            t && (*t)->append({{QStringLiteral("NAME"), Value::text(QStringLiteral("ЯЯЯЯ"))},
                               {QStringLiteral("QTY"), Value::number(2)}});
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() <= Table::kRefreshMs) QThread::msleep(5);
    EXPECT_EQ(lastOfTheWalk(), uint32_t(kRows + 2));
    EXPECT_EQ(walk(area).size(), size_t(kRows + 1));
}
