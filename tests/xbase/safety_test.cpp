// Writes never make a damaged table worse: a record count that disagrees with the file, or a
// structural index that is gone, stops them; reading goes on only where the caller asks.
#include <gtest/gtest.h>

#include <QtEndian>
#include <functional>

#include "peers.h"
#include "testutil.h"
#include "xbase/tableindex.h"

using namespace xbase;

namespace {

const QString kTool = QStringLiteral(VESSAR_XBTOOL);

TableSpec rowsSpec() {
    TableSpec s;
    s.fields = {{QStringLiteral("N"), FieldType::Integer},
                {QStringLiteral("NAME"), FieldType::Character, 10},
                {QStringLiteral("NOTES"), FieldType::Memo}};
    return s;
}

QString makeRows(const QTemporaryDir& dir, const QString& name, int rows, bool tag = false) {
    const QString path = dir.filePath(name + QStringLiteral(".dbf"));
    auto t = Table::create(path, rowsSpec());
    EXPECT_TRUE(t);
    for (int i = 1; i <= rows; ++i)
        EXPECT_TRUE(
            (*t)->append({{QStringLiteral("N"), Value::number(i)},
                          {QStringLiteral("NAME"), Value::text(QStringLiteral("r%1").arg(i))},
                          {QStringLiteral("NOTES"), Value::text(QStringLiteral("m%1").arg(i))}}));
    if (tag) {
        IndexTagDef def;
        def.name = QStringLiteral("NAME");
        def.keyExpression = QStringLiteral("NAME");
        EXPECT_TRUE((*t)->createTag(def));
    }
    return path;
}

void setCount(const QString& path, uint32_t n) {
    QByteArray b = xbtest::readAll(path);
    for (int i = 0; i < 4; ++i) b[4 + i] = char((n >> (8 * i)) & 0xFF);
    ASSERT_TRUE(xbtest::writeAll(path, b));
}

// Every kind of write a table takes, each on a handle of its own.
const std::vector<std::pair<const char*, std::function<bool(Table&)>>>& writes() {
    static const std::vector<std::pair<const char*, std::function<bool(Table&)>>> w = {
        {"append",
         [](Table& t) {
             return bool(t.append({{QStringLiteral("N"), Value::number(-1)}}));
         }},
        {"replace",
         [](Table& t) { return bool(t.replace(1, QStringLiteral("NAME"), Value::text("x"))); }},
        {"delete", [](Table& t) { return bool(t.deleteRecord(1)); }},
        {"pack", [](Table& t) { return bool(t.pack()); }},
        {"zap", [](Table& t) { return bool(t.zap()); }},
        {"add field",
         [](Table& t) {
             return bool(t.addField({QStringLiteral("MORE"), FieldType::Integer}));
         }},
    };
    return w;
}

}  // namespace

TEST(CountMismatch, OpeningReportsItAndWritesAreRefused) {
    QTemporaryDir dir;
    struct Case {
        const char* what;
        int rows;
        std::function<void(const QString&, int recordLength)> breakIt;
        uint32_t readable;
    } cases[] = {
        {"file cut to half its records", 2000,
         [](const QString& p, int len) {
             const QByteArray b = xbtest::readAll(p);
             xbtest::writeAll(p, b.left(b.size() - 1 - 1000 * len));
         },
         1000},
        {"count one too high", 5, [](const QString& p, int) { setCount(p, 6); }, 5},
        {"count one too low, the row past it no row", 5,
         [](const QString& p, int len) {
             setCount(p, 4);
             QByteArray b = xbtest::readAll(p);
             b[b.size() - 1 - len] = 'X';  // its delete flag
             xbtest::writeAll(p, b);
         },
         4},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("c%1").arg(n++);
        const QString path = makeRows(dir, name, c.rows);
        int len = 0;
        {
            auto t = Table::open(path);
            ASSERT_TRUE(t);
            len = (*t)->header().recordLength;
        }
        c.breakIt(path, len);
        const QByteArray broken = xbtest::readAll(path);
        for (OpenMode mode : {OpenMode::Shared, OpenMode::Exclusive, OpenMode::ReadOnly}) {
            auto t = Table::open(path, mode);
            ASSERT_FALSE(t);
            EXPECT_EQ(t.kind(), ErrorKind::CountMismatch);
            EXPECT_TRUE(t.message().contains(name + QStringLiteral(".dbf")))
                << t.message().toStdString();
        }
        // Asked for, it opens: reads stop at the file's end, and every write is refused.
        OpenOptions o;
        o.allowCountMismatch = true;
        for (const auto& [what, write] : writes()) {
            SCOPED_TRACE(what);
            auto t = Table::open(path, OpenMode::Exclusive, o);
            ASSERT_TRUE(t) << t.message().toStdString();
            EXPECT_TRUE((*t)->countMismatch());
            EXPECT_FALSE(write(**t));
            EXPECT_EQ((*t)->lastProblem().kind, ErrorKind::CountMismatch);
        }
        EXPECT_EQ(xbtest::readAll(path), broken);
        auto t = Table::open(path, OpenMode::ReadOnly, o);
        ASSERT_TRUE(t);
        uint32_t rows = 0;
        for (Reader rd(**t); rd.next();) ++rows;
        EXPECT_EQ(rows, c.readable);
        t->reset();
        // The tool: check names the damage, dump and copy fail rather than leave rows out.
        auto check = xbtest::run(kTool, {QStringLiteral("check"), path});
        EXPECT_EQ(check.exitCode, 1);
        EXPECT_TRUE(check.out.contains("count-mismatch")) << check.out.toStdString();
        auto dump = xbtest::run(kTool, {QStringLiteral("dump"), path});
        EXPECT_EQ(dump.exitCode, 1);
        EXPECT_TRUE(dump.err.contains("count-mismatch")) << dump.err.toStdString();
        auto copy = xbtest::run(kTool, {QStringLiteral("copy"), path, dir.filePath("out.dbf")});
        EXPECT_EQ(copy.exitCode, 1);
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("out.dbf")));
        // The header of the refused table still shows, with the damage beside it.
        auto structure = xbtest::run(kTool, {QStringLiteral("structure"), path});
        EXPECT_EQ(structure.exitCode, 0) << structure.err.toStdString();
        const uint32_t counted = qFromLittleEndian<quint32>(broken.constData() + 4);
        EXPECT_TRUE(structure.out.contains(QStringLiteral("Records: %1\n").arg(counted).toUtf8()))
            << structure.out.toStdString();
        EXPECT_TRUE(structure.err.contains("warning: count-mismatch: "))
            << structure.err.toStdString();
    }
}

TEST(CountMismatch, SoundEndsAndAnAppendUnderWayAreNoDamage) {
    QTemporaryDir dir;
    const QString path = makeRows(dir, QStringLiteral("ok"), 3);
    // Without the end-of-file byte the table is as sound as with it.
    const QByteArray whole = xbtest::readAll(path);
    ASSERT_EQ(whole.back(), '\x1A');
    ASSERT_TRUE(xbtest::writeAll(path, whole.left(whole.size() - 1)));
    {
        auto t = Table::open(path, OpenMode::Exclusive);
        ASSERT_TRUE(t) << t.message().toStdString();
        ASSERT_TRUE((*t)->append({{QStringLiteral("N"), Value::number(4)}}));
        EXPECT_EQ((*t)->recordCount(), 4u);
    }
    // Another handle appending has written its record and not yet its count: while it holds
    // the append lock, a shared opening takes the longer file for what it is.
    int len = 0;
    {
        auto t = Table::open(path);
        ASSERT_TRUE(t);
        len = (*t)->header().recordLength;
    }
    const QByteArray four = xbtest::readAll(path);
    QByteArray longer = four;
    longer.insert(longer.size() - 1, four.mid(four.size() - 1 - len, len));
    ASSERT_TRUE(xbtest::writeAll(path, longer));
    FileHandle appender;
    ASSERT_TRUE(appender.open(path, true));
    LockHolder locks(appender.fd());
    ASSERT_TRUE(locks.openShared());
    ASSERT_TRUE(locks.lockHeader());
    {
        auto shared = Table::open(path, OpenMode::Shared);
        ASSERT_TRUE(shared) << shared.message().toStdString();
        EXPECT_EQ((*shared)->recordCount(), 4u);
        auto ro = Table::open(path, OpenMode::ReadOnly);
        ASSERT_TRUE(ro) << ro.message().toStdString();
        // Its own append waits for the lock and is refused, never written over the other's.
        EXPECT_FALSE((*shared)->append({{QStringLiteral("N"), Value::number(5)}}));
        EXPECT_EQ((*shared)->lastProblem().kind, ErrorKind::Locked);
    }
    ASSERT_TRUE(locks.unlockHeader());
    // Once nobody holds the lock, it is an append killed before its count: finished.
    auto finished = Table::open(path, OpenMode::Shared);
    ASSERT_TRUE(finished) << finished.message().toStdString();
    EXPECT_EQ((*finished)->recordCount(), 5u);
}

// A torn last append (whole rows past the count, nobody appending) is finished at opening:
// the count is written and, with a structural index, the rows go into it. A read-only
// opening counts them without writing.
TEST(CountMismatch, ATornLastAppendIsFinishedAtOpening) {
    struct Case {
        const char* what;
        int torn;      // rows past the count
        bool withEof;  // the end-of-file byte after them
    } cases[] = {
        {"one row", 1, true}, {"one row, no end-of-file byte", 1, false}, {"three rows", 3, true}};
    for (const Case& c : cases) {
        for (OpenMode mode : {OpenMode::Shared, OpenMode::Exclusive, OpenMode::ReadOnly}) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(int(mode));
            QTemporaryDir dir;
            const QString path = makeRows(dir, QStringLiteral("torn"), 6 - c.torn, true);
            {
                // Rows written the way the killed writers left them: not in the index, and
                // then not counted either.
                OpenOptions o;
                o.withoutIndex = true;
                auto t = Table::open(path, OpenMode::Exclusive, o);
                ASSERT_TRUE(t);
                for (int i = 0; i < c.torn; ++i)
                    ASSERT_TRUE((*t)->append({{QStringLiteral("N"), Value::number(100 + i)},
                                              {QStringLiteral("NAME"), Value::text("torn")}}));
            }
            setCount(path, uint32_t(6 - c.torn));
            if (!c.withEof) {
                const QByteArray b = xbtest::readAll(path);
                ASSERT_TRUE(xbtest::writeAll(path, b.left(b.size() - 1)));
            }
            auto t = Table::open(path, mode);
            ASSERT_TRUE(t) << t.message().toStdString();
            EXPECT_EQ((*t)->recordCount(), 6u);
            uint32_t rows = 0;
            for (Reader rd(**t); rd.next();) ++rows;
            EXPECT_EQ(rows, 6u);
            const uint32_t onDisk =
                qFromLittleEndian<quint32>(xbtest::readAll(path).constData() + 4);
            EXPECT_EQ(onDisk, mode == OpenMode::ReadOnly ? uint32_t(6 - c.torn) : 6u);
            t->reset();
            if (mode == OpenMode::ReadOnly) continue;
            auto check = xbtest::run(kTool, {QStringLiteral("check"), path});
            EXPECT_EQ(check.exitCode, 0) << check.out.toStdString();
        }
    }
}

TEST(CountMismatch, AnOpenHandleRefusesToAppendToAFileCutBehindItsBack) {
    QTemporaryDir dir;
    const QString path = makeRows(dir, QStringLiteral("cut"), 20);
    auto t = Table::open(path, OpenMode::Shared);
    ASSERT_TRUE(t);
    const QByteArray b = xbtest::readAll(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.resize(b.size() - 1 - 10 * (*t)->header().recordLength));
    f.close();
    EXPECT_FALSE((*t)->append({{QStringLiteral("N"), Value::number(21)}}));
    EXPECT_EQ((*t)->lastProblem().kind, ErrorKind::CountMismatch);
    EXPECT_EQ(QFileInfo(path).size(), b.size() - 1 - 10 * (*t)->header().recordLength);
}

TEST(MissingIndex, WritesAreRefusedUnlessOpenedWithoutItOnPurpose) {
    QTemporaryDir dir;
    struct Case {
        const char* what;
        std::function<void(const QString& cdx)> breakIt;
    } cases[] = {
        {"missing", [](const QString& cdx) { QFile::remove(cdx); }},
        {"unreadable", [](const QString& cdx) { xbtest::writeAll(cdx, QByteArray(700, 'x')); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("ix%1").arg(n++);
        const QString path = makeRows(dir, name, 3, true);
        const QString cdx = dir.filePath(name + QStringLiteral(".cdx"));
        ASSERT_TRUE(QFileInfo::exists(cdx));
        c.breakIt(cdx);
        const QByteArray dbf = xbtest::readAll(path);
        for (OpenMode mode : {OpenMode::Shared, OpenMode::Exclusive}) {
            for (const auto& [what, write] : writes()) {
                SCOPED_TRACE(what);
                auto t = Table::open(path, mode);
                ASSERT_TRUE(t) << t.message().toStdString();
                EXPECT_EQ((*t)->index(), nullptr);
                EXPECT_EQ(xbtest::trimmedText(*(*t)->value(2, 1)), QStringLiteral("r2"));
                if (mode == OpenMode::Shared && std::string(what) != "append" &&
                    std::string(what) != "replace" && std::string(what) != "delete")
                    continue;  // the rewrites need exclusive use anyway
                EXPECT_FALSE(write(**t));
                EXPECT_EQ((*t)->lastProblem().kind, ErrorKind::IndexMissing);
                EXPECT_TRUE((*t)->lastProblem().message.contains(name + QStringLiteral(".cdx")))
                    << (*t)->lastProblem().message.toStdString();
            }
        }
        EXPECT_EQ(xbtest::readAll(path), dbf);
        OpenOptions o;
        o.withoutIndex = true;
        auto t = Table::open(path, OpenMode::Exclusive, o);
        ASSERT_TRUE(t);
        EXPECT_TRUE((*t)->append({{QStringLiteral("N"), Value::number(4)}}));
        EXPECT_TRUE((*t)->replace(1, QStringLiteral("NAME"), Value::text("x")));
    }
}

// A header count far past what the file holds is reported as such, with memory sized by the
// rows the file holds: check runs under an address-space limit that any allocation sized by
// the count would break.
TEST(CountMismatch, CheckOfAHugeCountIsSizedByTheFile) {
    VESSAR_NEED_PEER(
        xbtest::run(QStringLiteral("prlimit"), {QStringLiteral("--version")}).exitCode == 0,
        "no prlimit");
    QTemporaryDir dir;
    for (uint32_t count : {0x7FFFFFFFu, 0xFFFFFFFFu, 0x10000000u}) {
        SCOPED_TRACE(count);
        const QString path = makeRows(dir, QStringLiteral("huge"), 20, true);
        setCount(path, count);
        auto check = xbtest::run(QStringLiteral("prlimit"),
                                 {QStringLiteral("--as=200000000"), QStringLiteral("--"), kTool,
                                  QStringLiteral("check"), path});
        EXPECT_EQ(check.exitCode, 1) << check.err.toStdString();
        EXPECT_TRUE(check.out.startsWith(
            QStringLiteral(
                "count-mismatch: Пошкоджена таблиця %1: у заголовку записів %2, а у файлі 20")
                .arg(path)
                .arg(count)
                .toUtf8()))
            << check.out.toStdString() << check.err.toStdString();
        EXPECT_TRUE(check.err.isEmpty()) << check.err.toStdString();
    }
}
