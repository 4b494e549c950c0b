// A rewrite of a table's files killed at any moment leaves, once the table is opened again,
// the old set or the new one: rows, each row's memo and the index order all of one of them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QRandomGenerator>
#include <QThread>
#include <algorithm>
#include <map>

#include "cdx_support.h"
#include "peers.h"
#include "testutil.h"
#include "xbase/rewritejournal.h"
#include "xbase/tableindex.h"

using namespace xbase;

namespace {

const QString kStep = QStringLiteral(VESSAR_REWRITE_STEP);

// A row as the test sees it: its number, name, memo and delete mark.
struct Row {
    int n;
    QString name;
    QString notes;
    bool deleted;
    bool operator==(const Row& o) const {
        return n == o.n && name == o.name && notes == o.notes && deleted == o.deleted;
    }
};

QString notesFor(int n) {
    // Lengths from a few bytes to several memo blocks, so the memos of two rows never match.
    return QStringLiteral("memo %1 ").arg(n) + QString(n % 7 * 40, QLatin1Char('a' + n % 26));
}

void makeSet(const QString& path, int rows) {
    TableSpec s;
    s.fields = {{QStringLiteral("N"), FieldType::Integer},
                {QStringLiteral("NAME"), FieldType::Character, 10},
                {QStringLiteral("NOTES"), FieldType::Memo}};
    auto t = Table::create(path, s);
    ASSERT_TRUE(t);
    for (int i = 1; i <= rows; ++i)
        ASSERT_TRUE((*t)->append(
            {{QStringLiteral("N"), Value::number(i)},
             {QStringLiteral("NAME"),
              Value::text(QStringLiteral("k%1").arg((i * 7919) % 1000, 4, 10, QLatin1Char('0')))},
             {QStringLiteral("NOTES"), Value::text(notesFor(i))}}));
    for (const IndexTagDef& d : {IndexTagDef{QStringLiteral("NAME"), QStringLiteral("NAME")},
                                 IndexTagDef{QStringLiteral("NDESC"), QStringLiteral("N"),
                                             QStringLiteral("N % 2 = 0"), true}})
        ASSERT_TRUE((*t)->createTag(d));
    for (int i = 1; i <= rows; i += 3) ASSERT_TRUE((*t)->deleteRecord(uint32_t(i)));
}

std::vector<Row> rowsOf(Table& t) {
    std::vector<Row> out;
    for (Reader rd(t, true); rd.next();) {
        Row r;
        r.n = int(rd.value(0)->asNumber());
        r.name = xbtest::trimmedText(*rd.value(1));
        r.notes = rd.value(2)->asText();
        r.deleted = rd.isDeleted();
        out.push_back(r);
    }
    return out;
}

// The state a table set is in after the next opening, or a failure saying why it is neither.
struct Seen {
    std::vector<Row> rows;
    int fields = 0;
    int nameWidth = 0;
};

// Opens the set (which finishes an interrupted rewrite) and checks that it holds together:
// each row's memo is its own and every tag lists exactly the rows it admits, in key order.
void openAndCheck(const QString& path, Seen* seen) {
    auto t = Table::open(path, OpenMode::Exclusive);
    ASSERT_TRUE(t) << t.message().toStdString();
    Table& table = **t;
    EXPECT_TRUE(table.check().empty());
    seen->rows = rowsOf(table);
    seen->fields = table.fieldCount();
    seen->nameWidth = table.field(1).length;
    for (const Row& r : seen->rows) ASSERT_EQ(r.notes, notesFor(r.n)) << "row " << r.n;
    ASSERT_NE(table.index(), nullptr) << table.indexProblem().toStdString();
    ASSERT_EQ(table.index()->tagCount(), 2);
    auto names = table.index()->entries(QStringLiteral("NAME"));
    ASSERT_TRUE(names);
    std::vector<std::pair<QString, uint32_t>> want;
    for (size_t i = 0; i < seen->rows.size(); ++i)
        want.push_back({seen->rows[i].name, uint32_t(i + 1)});
    std::sort(want.begin(), want.end());
    ASSERT_EQ(names->size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ((*names)[i].recno, want[i].second);
    auto even = table.index()->entries(QStringLiteral("NDESC"));
    ASSERT_TRUE(even);
    std::vector<uint32_t> evenWant;
    for (size_t i = seen->rows.size(); i-- > 0;)
        if (seen->rows[i].n % 2 == 0) evenWant.push_back(uint32_t(i + 1));
    std::vector<uint32_t> evenGot;
    for (const CdxEntry& e : *even) evenGot.push_back(e.recno);
    ASSERT_EQ(evenGot, evenWant);
}

// Other readers read the new set as we do: its rows with their memos, and the index order.
void peersAgree(const QString& path, const Seen& seen) {
    bool ok = false;
    const QStringList order = cdxtest::perlTag(QFileInfo(path).path() + QStringLiteral("/t.cdx"),
                                               QStringLiteral("NAME"), QStringLiteral("char"), &ok);
    ASSERT_TRUE(ok) << order.join('\n').toStdString();
    std::vector<std::pair<QString, int>> want;
    for (size_t i = 0; i < seen.rows.size(); ++i) want.push_back({seen.rows[i].name, int(i + 1)});
    std::sort(want.begin(), want.end());
    ASSERT_EQ(order.size(), qsizetype(want.size()));
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(order[qsizetype(i)].section(QLatin1Char(' '), 0, 0).toInt(), want[i].second);
    const auto r = xbtest::python(R"(
import sys, dbfread
for r in dbfread.DBF(sys.argv[1], encoding='cp1251'):
    print(r['N'], len(r['NOTES']))
)",
                                  {path});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QStringList want2;
    for (const Row& row : seen.rows)
        if (!row.deleted) want2.append(QStringLiteral("%1 %2").arg(row.n).arg(row.notes.size()));
    EXPECT_EQ(QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts), want2);
}

bool sameState(const Seen& a, const Seen& b) {
    return a.rows == b.rows && a.fields == b.fields && a.nameWidth == b.nameWidth;
}

// The files of the folder: after the opening, no temporary file of a rewrite is left, nor the
// index writer's own (t.cdx.XXXXXX), which the opening removes once it holds the index lock.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

void copySet(const QString& from, const QString& to) {
    QDir().mkpath(to);
    for (const QString& f : QDir(from).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(from + QLatin1Char('/') + f, to + QLatin1Char('/') + f));
}

struct Op {
    const char* name;
    std::function<void(Seen&)> expect;  // old state -> new state
};

const std::vector<Op>& ops() {
    static const std::vector<Op> o = {
        {"pack",
         [](Seen& s) {
             std::vector<Row> kept;
             for (const Row& r : s.rows)
                 if (!r.deleted) kept.push_back(r);
             s.rows = kept;
         }},
        {"zap", [](Seen& s) { s.rows.clear(); }},
        {"add", [](Seen& s) { s.fields += 1; }},
        {"widen", [](Seen& s) { s.nameWidth = 14; }},
        {"reindex", [](Seen&) {}},
    };
    return o;
}

// Runs the step under strace, killed at its n-th rename; true when it ran to its end.
bool runKilledAtRename(const char* op, const QString& path, int n, const QString& out = {}) {
    QStringList args{
        QStringLiteral("-f"),
        QStringLiteral("-qq"),
        QStringLiteral("-o"),
        QStringLiteral("/dev/null"),
        QStringLiteral("-e"),
        QStringLiteral("trace=rename,renameat,renameat2"),
        QStringLiteral("-e"),
        QStringLiteral("inject=rename,renameat,renameat2:signal=SIGKILL:when=%1").arg(n),
        kStep,
        QString::fromLatin1(op),
        path};
    if (!out.isEmpty()) args.append(out);
    return xbtest::run(QStringLiteral("strace"), args).exitCode == 0;
}

}  // namespace

TEST(RewriteCrash, KilledAtEveryRenameTheSetIsOldOrNew) {
    VESSAR_NEED_PEER(xbtest::haveStrace(), "strace is not installed");
    QTemporaryDir dir;
    const QString master = dir.filePath(QStringLiteral("master"));
    QDir().mkpath(master);
    makeSet(master + QStringLiteral("/t.dbf"), 60);
    Seen before;
    openAndCheck(master + QStringLiteral("/t.dbf"), &before);
    const QStringList files = filesIn(master);
    ASSERT_EQ(files, (QStringList{"t.cdx", "t.dbf", "t.fpt", "t.tgs"}));
    int run = 0;
    for (const Op& op : ops()) {
        SCOPED_TRACE(op.name);
        Seen after = before;
        op.expect(after);
        int kills = 0, olds = 0, news = 0;
        for (int n = 1; n < 20; ++n) {
            SCOPED_TRACE(n);
            const QString folder = dir.filePath(QStringLiteral("r%1").arg(run++));
            copySet(master, folder);
            const QString path = folder + QStringLiteral("/t.dbf");
            const bool finished = runKilledAtRename(op.name, path, n);
            // The opening that finishes the switch may be killed in turn; the next finishes it.
            if (!finished) runKilledAtRename("open", path, 1);
            Seen seen;
            openAndCheck(path, &seen);
            if (HasFatalFailure()) return;
            EXPECT_EQ(filesIn(folder), files);
            const bool isOld = sameState(seen, before), isNew = sameState(seen, after);
            EXPECT_TRUE(isOld || isNew);
            if (finished) {
                EXPECT_TRUE(isNew);
                peersAgree(path, seen);
                break;
            }
            ++kills;
            olds += isOld && !isNew;
            news += isNew;
        }
        // The kills fell before and after the moment the rewrite takes effect; a reindex
        // renames one file, its new index, into place.
        if (std::string(op.name) != "reindex") {
            EXPECT_GE(kills, 2);
            EXPECT_GE(olds, 1);
        } else {
            EXPECT_GE(kills, 1);
        }
    }
}

TEST(RewriteCrash, KilledAtRandomMomentsTheSetIsOldOrNew) {
    QTemporaryDir dir;
    const QString master = dir.filePath(QStringLiteral("master"));
    QDir().mkpath(master);
    makeSet(master + QStringLiteral("/t.dbf"), 3000);
    Seen before;
    openAndCheck(master + QStringLiteral("/t.dbf"), &before);
    int run = 0;
    for (const Op& op : ops()) {
        SCOPED_TRACE(op.name);
        Seen after = before;
        op.expect(after);
        // How long a whole run takes, to spread the kills over it.
        const QString timed = dir.filePath(QStringLiteral("r%1").arg(run++));
        copySet(master, timed);
        QElapsedTimer clock;
        clock.start();
        ASSERT_EQ(xbtest::run(kStep, {QString::fromLatin1(op.name), timed + "/t.dbf"}).exitCode, 0);
        const qint64 span = std::max<qint64>(clock.elapsed(), 5);
        for (int i = 0; i < 8; ++i) {
            const QString folder = dir.filePath(QStringLiteral("r%1").arg(run++));
            copySet(master, folder);
            const QString path = folder + QStringLiteral("/t.dbf");
            const QByteArray step = QFile::encodeName(kStep), opName(op.name),
                             file = QFile::encodeName(path);
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::execl(step.constData(), step.constData(), opName.constData(), file.constData(),
                        static_cast<char*>(nullptr));
                ::_exit(127);
            }
            ASSERT_GT(pid, 0);
            QThread::usleep(QRandomGenerator::global()->bounded(quint32(span * 1000)));
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
            Seen seen;
            openAndCheck(path, &seen);
            if (HasFatalFailure()) return;
            EXPECT_TRUE(sameState(seen, before) || sameState(seen, after)) << "kill " << i;
            EXPECT_EQ(filesIn(folder).size(), 4) << filesIn(folder).join(' ').toStdString();
        }
    }
}

TEST(RewriteCrash, ACopyOverATableKilledAtEveryRenameLeavesOneOfTheTwo) {
    VESSAR_NEED_PEER(xbtest::haveStrace(), "strace is not installed");
    QTemporaryDir dir;
    const QString master = dir.filePath(QStringLiteral("master"));
    QDir().mkpath(master);
    makeSet(master + QStringLiteral("/t.dbf"), 40);
    makeSet(master + QStringLiteral("/o.dbf"), 7);  // the table the copy goes over
    std::vector<Row> source, target;
    {
        auto t = Table::open(master + QStringLiteral("/t.dbf"));
        ASSERT_TRUE(t);
        for (const Row& r : rowsOf(**t))
            if (!r.deleted) source.push_back(r);
        auto o = Table::open(master + QStringLiteral("/o.dbf"));
        ASSERT_TRUE(o);
        target = rowsOf(**o);
    }
    int kills = 0;
    for (int n = 1; n < 20; ++n) {
        SCOPED_TRACE(n);
        const QString folder = dir.filePath(QStringLiteral("c%1").arg(n));
        copySet(master, folder);
        const QString out = folder + QStringLiteral("/o.dbf");
        const bool finished = runKilledAtRename("copy", folder + QStringLiteral("/t.dbf"), n, out);
        auto o = Table::open(out, OpenMode::Exclusive);
        ASSERT_TRUE(o) << o.message().toStdString();
        const std::vector<Row> rows = rowsOf(**o);
        for (const Row& r : rows) ASSERT_EQ(r.notes, notesFor(r.n)) << "row " << r.n;
        const bool isNew = rows == source;
        EXPECT_TRUE(isNew || rows == target);
        // The old table's index goes with it; the copy has none.
        EXPECT_EQ(QFileInfo::exists(folder + QStringLiteral("/o.cdx")), !isNew);
        EXPECT_EQ((*o)->hasStructuralIndex(), !isNew);
        if (!isNew) {
            ASSERT_NE((*o)->index(), nullptr);
            EXPECT_EQ((*o)->index()->entries(QStringLiteral("NAME"))->size(), target.size());
        }
        // The old table's kept tag definitions go with its index.
        EXPECT_EQ(filesIn(folder).size(), isNew ? 6 : 8) << filesIn(folder).join(' ').toStdString();
        if (finished) {
            EXPECT_TRUE(isNew);
            break;
        }
        ++kills;
    }
    EXPECT_GE(kills, 2);
}

TEST(RewriteCrash, ARewriteUnderWayKeepsOpenersOut) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.dbf"));
    makeSet(path, 5);
    const QString temp = dir.filePath(QStringLiteral("_NEW000001.tmp"));
    ASSERT_TRUE(QFile::copy(path, temp));
    {
        auto j = RewriteJournal::begin(path, {{temp, path}}, {});
        ASSERT_TRUE(j) << j.message().toStdString();
        // While its writer lives, the journal is neither finished nor undone by an opening.
        auto t = Table::open(path, OpenMode::ReadOnly);
        ASSERT_FALSE(t);
        EXPECT_EQ(t.kind(), ErrorKind::Locked);
        EXPECT_TRUE(t.message().contains(QStringLiteral("t.dbf"))) << t.message().toStdString();
        EXPECT_FALSE(RewriteJournal::begin(path, {}, {}));
    }
    // Given up, it takes its temporary files with it.
    EXPECT_FALSE(QFileInfo::exists(temp));
    EXPECT_EQ(filesIn(dir.path()), (QStringList{"t.cdx", "t.dbf", "t.fpt", "t.tgs"}));
    EXPECT_TRUE(Table::open(path, OpenMode::ReadOnly));
}
