// Damaged structural indexes: reading a tag reports what it can see, check compares every tag
// with the rows, and reindex mends what check finds.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <functional>

#include "cdx_support.h"
#include "peers.h"
#include "testutil.h"
#include "xbase/cdxwriter.h"
#include "xbase/tableindex.h"
#include "xbase/workarea.h"

using namespace xbase;

namespace {

const QString kTool = QStringLiteral(VESSAR_XBTOOL);

// A table with a character tag over several leaves under an interior root, a numeric tag and
// a tag with a FOR clause; `rows` decides how many leaves there are.
QString makeTable(const QTemporaryDir& dir, int rows) {
    TableSpec s;
    s.fields = {{QStringLiteral("NAME"), FieldType::Character, 20},
                {QStringLiteral("N"), FieldType::Numeric, 8, 0}};
    const QString path = dir.filePath(QStringLiteral("t.dbf"));
    auto t = Table::create(path, s);
    EXPECT_TRUE(t);
    for (int i = 0; i < rows; ++i)
        EXPECT_TRUE((*t)->append(
            {{QStringLiteral("NAME"),
              Value::text(QStringLiteral("Рядок %1").arg(i * 7 % rows, 4, 10, QChar('0')))},
             {QStringLiteral("N"), Value::number(i % 50)}}));
    EXPECT_TRUE((*t)->createTag({QStringLiteral("NAME"), QStringLiteral("UPPER(name)")}));
    EXPECT_TRUE((*t)->createTag({QStringLiteral("N"), QStringLiteral("n")}));
    EXPECT_TRUE((*t)->createTag(
        {QStringLiteral("ODD"), QStringLiteral("name"), QStringLiteral("n % 2 = 1")}));
    return path;
}

// Finds nodes of a tag in the file the way a reader does, to break them.
struct CdxBytes {
    QByteArray d;
    bool load(const QString& path) {
        d = xbtest::readAll(path);
        return !d.isEmpty();
    }
    quint16 u16(qint64 at) const { return qFromLittleEndian<quint16>(d.constData() + at); }
    quint32 u32(qint64 at) const { return qFromLittleEndian<quint32>(d.constData() + at); }
    void put16(qint64 at, quint16 v) { qToLittleEndian(v, d.data() + at); }
    void put32(qint64 at, quint32 v) { qToLittleEndian(v, d.data() + at); }
    // A tag's header: its key expression sits 512 bytes in.
    qint64 header(const char* keyExpression) const {
        return d.indexOf(QByteArray(keyExpression) + '\0') - 512;
    }
    quint32 root(const char* expr) const { return u32(header(expr)); }
    int keyLength(const char* expr) const { return u16(header(expr) + 12); }
    bool leaf(quint32 node) const { return u16(node) & 2; }
    quint32 firstLeaf(const char* expr) const {
        quint32 n = root(expr);
        const int kl = keyLength(expr);
        while (!leaf(n)) n = qFromBigEndian<quint32>(d.constData() + n + 12 + kl + 4);
        return n;
    }
    quint32 right(quint32 node) const { return u32(node + 8); }
    // Record number of a leaf entry, set in place.
    void setRecno(quint32 node, int i, quint32 recno) {
        const int bpe = quint8(d[node + 23]);
        const quint32 mask = u32(node + 14);
        quint64 v = 0;
        char* e = d.data() + node + 24 + i * bpe;
        for (int b = bpe - 1; b >= 0; --b) v = (v << 8) | quint8(e[b]);
        v = (v & ~quint64(mask)) | (recno & mask);
        for (int b = 0; b < bpe; ++b) e[b] = char((v >> (8 * b)) & 0xFF);
    }
    quint32 recno(quint32 node, int i) const {
        const int bpe = quint8(d[node + 23]);
        quint64 v = 0;
        for (int b = bpe - 1; b >= 0; --b) v = (v << 8) | quint8(d[node + 24 + i * bpe + b]);
        return quint32(v) & u32(node + 14);
    }
};

struct RunResult {
    int exitCode;
    QString text;
};

RunResult tool(const QStringList& args) {
    auto r = xbtest::run(kTool, args);
    return {r.exitCode, QString::fromUtf8(r.out + r.err)};
}

// Rows the file holds, appended the way a program that does not keep the index writes them.
void appendWithoutIndex(const QString& dbf, int rows) {
    OpenOptions o;
    o.withoutIndex = true;
    auto t = Table::open(dbf, OpenMode::Exclusive, o);
    ASSERT_TRUE(t) << t.message().toStdString();
    for (int i = 0; i < rows; ++i)
        ASSERT_TRUE((*t)->append(
            {{QStringLiteral("NAME"), Value::text(QStringLiteral("Без індексу %1").arg(i))},
             {QStringLiteral("N"), Value::number(2 * i + 1)}}));
}

// The independent readers agree with the mended files: Perl's XBase::Index reads every tag
// as our reader does, dbfread reads every row.
void expectPeersAgree(const QString& dbf, int rows) {
    cdxtest::expectPerlReadsAsWeDo(QFileInfo(dbf).path() + QStringLiteral("/t.cdx"),
                                   {{"NAME", false}, {"N", true}, {"ODD", false}});
    auto rowsRead = xbtest::python(
        "import sys, dbfread\n"
        "t = dbfread.DBF(sys.argv[1], encoding='cp1251', char_decode_errors='strict')\n"
        "print(len(list(t)))\n",
        {dbf});
    ASSERT_EQ(rowsRead.exitCode, 0) << rowsRead.err.toStdString();
    EXPECT_EQ(rowsRead.out.trimmed().toInt(), rows);
}

}  // namespace

// Each damage: check names the tag and says what differs; reading the damaged tag in its order
// fails rather than showing a short or wrong list; reindex mends it, and the peers read the
// mended files as we do.
TEST(CdxDamage, CheckFindsEachDamageAndReindexMendsIt) {
    struct Case {
        const char* what;
        int rows;
        std::function<void(CdxBytes&)> breakIt;
        const char* checkSays;  // in check's output
        bool readSees;          // dump --order of the damaged tag fails too
        const char* tag = "name";
        int added = 0;  // rows appended without the index before the damage
    };
    const Case cases[] = {
        {"a record number past the count", 300,
         [](CdxBytes& c) { c.setRecno(c.firstLeaf("UPPER(name)"), 0, 305); },
         "містить запис 305, а записів 300", true},
        {"a record listed twice", 300,
         [](CdxBytes& c) {
             const quint32 l = c.firstLeaf("UPPER(name)");
             c.setRecno(l, 1, c.recno(l, 0));
         },
         "двічі", true},
        {"an interior root without keys", 300,
         [](CdxBytes& c) { c.put16(c.root("UPPER(name)") + 2, 0); }, "порожній внутрішній вузол",
         true},
        {"a root leaf without keys", 20, [](CdxBytes& c) { c.put16(c.root("UPPER(name)") + 2, 0); },
         "тег порожній, а записів 20", true},
        {"a leaf pointing at itself", 300,
         [](CdxBytes& c) {
             const quint32 l = c.firstLeaf("UPPER(name)");
             c.put32(l + 8, l);
         },
         "петля", true},
        {"two leaves pointing back at each other", 300,
         [](CdxBytes& c) {
             const quint32 a = c.firstLeaf("UPPER(name)"), b = c.right(a);
             c.put32(b + 8, a);
             c.put32(a + 4, b);
         },
         "NAME", true},
        {"keys out of order", 300,
         [](CdxBytes& c) {
             // Two neighbouring leaves swap their entries but keep their links.
             const quint32 a = c.firstLeaf("UPPER(name)"), b = c.right(a);
             for (qint64 i = 0; i < 512; ++i) {
                 if (i >= 4 && i < 12) continue;
                 std::swap(c.d[a + i], c.d[b + i]);
             }
         },
         "не за порядком", true},
        {"an entry lost", 300,
         [](CdxBytes& c) {
             const quint32 l = c.firstLeaf("n");
             c.put16(l + 2, quint16(c.u16(l + 2) - 1));
         },
         "тег N: запис", true, "n"},
        {"an entry lost from a FOR tag", 300,
         [](CdxBytes& c) {
             const quint32 l = c.firstLeaf("name");
             c.put16(l + 2, quint16(c.u16(l + 2) - 1));
         },
         "тег ODD: запис", true, "odd"},
        {"rows written without the index", 300, [](CdxBytes&) {}, "тег N: запису 301 немає", true,
         "n", 5},
        {"rows of the FOR tag written without the index", 300, [](CdxBytes&) {},
         "тег ODD: запису 301 немає", true, "odd", 5},
        {"a tag rooted in another tag's tree", 300,
         [](CdxBytes& c) { c.put32(c.header("UPPER(name)"), c.root("n")); }, "NAME:", true},
        {"the directory's root past the file", 300, [](CdxBytes& c) { c.put32(0, 0x7FFFFE00); },
         "index-missing: ", true},
        {"a tag's root past the file", 300, [](CdxBytes& c) { c.put32(c.header("n"), 0x7FFFFE00); },
         "корінь тегу", true, "n"},
        {"a record under another record's key", 300,
         [](CdxBytes& c) {
             const quint32 l = c.firstLeaf("UPPER(name)");
             const quint32 r0 = c.recno(l, 0), r1 = c.recno(l, 1);
             c.setRecno(l, 0, r1);
             c.setRecno(l, 1, r0);
         },
         "а його рядок дає", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        QTemporaryDir dir;
        const QString dbf = makeTable(dir, k.rows);
        const QString cdx = dir.filePath(QStringLiteral("t.cdx"));
        RunResult r = tool({QStringLiteral("check"), dbf});
        ASSERT_EQ(r.exitCode, 0) << r.text.toStdString();
        if (k.added) appendWithoutIndex(dbf, k.added);
        const int rows = k.rows + k.added;
        CdxBytes c;
        ASSERT_TRUE(c.load(cdx));
        k.breakIt(c);
        ASSERT_TRUE(xbtest::writeAll(cdx, c.d));

        r = tool({QStringLiteral("check"), dbf});
        EXPECT_EQ(r.exitCode, 1) << r.text.toStdString();
        EXPECT_TRUE(r.text.contains(QStringLiteral("bad-index")) ||
                    r.text.contains(QStringLiteral("index-missing")))
            << r.text.toStdString();
        EXPECT_TRUE(r.text.contains(cdx)) << r.text.toStdString();
        EXPECT_TRUE(r.text.contains(QString::fromUtf8(k.checkSays))) << r.text.toStdString();
        // One language: past the kind, the file and key bytes, no English word.
        EXPECT_EQ(xbtest::englishWord(r.text), QString()) << r.text.toStdString();
        const QString tag = QString::fromLatin1(k.tag);
        if (k.readSees) {
            r = tool({QStringLiteral("dump"), dbf, QStringLiteral("--order"), tag});
            EXPECT_EQ(r.exitCode, 1) << r.text.toStdString();
            EXPECT_TRUE(r.text.contains(QStringLiteral("bad-index: ")) ||
                        r.text.contains(QStringLiteral("no-such-tag: ")))
                << r.text.toStdString();
            EXPECT_TRUE(r.text.contains(cdx)) << r.text.toStdString();
            EXPECT_LE(r.text.count(QStringLiteral("\r\n")), 1) << "rows shown from a damaged tag";
        }

        r = tool({QStringLiteral("reindex"), dbf});
        ASSERT_EQ(r.exitCode, 0) << r.text.toStdString();
        EXPECT_TRUE(r.text.contains(QStringLiteral("(3 tags)"))) << r.text.toStdString();
        r = tool({QStringLiteral("check"), dbf});
        EXPECT_EQ(r.exitCode, 0) << r.text.toStdString();
        r = tool({QStringLiteral("dump"), dbf, QStringLiteral("--order"), tag});
        EXPECT_EQ(r.exitCode, 0) << r.text.toStdString();
        EXPECT_EQ(r.text.count(QStringLiteral("\r\n")),
                  (tag == QLatin1String("odd") ? k.rows / 2 + k.added : rows) + 1);
        expectPeersAgree(dbf, rows);
    }
}

// A tag without FOR read whole holds every row: a short one is damage, seen in the read.
TEST(CdxDamage, AWholeReadCountsTheRows) {
    QTemporaryDir dir;
    const QString dbf = makeTable(dir, 300);
    CdxBytes c;
    ASSERT_TRUE(c.load(dir.filePath(QStringLiteral("t.cdx"))));
    const quint32 l = c.firstLeaf("n");
    c.put16(l + 2, quint16(c.u16(l + 2) - 1));
    ASSERT_TRUE(xbtest::writeAll(dir.filePath(QStringLiteral("t.cdx")), c.d));
    for (OpenMode mode : {OpenMode::Exclusive, OpenMode::ReadOnly}) {
        auto t = Table::open(dbf, mode);
        ASSERT_TRUE(t);
        auto all = (*t)->index()->entries(QStringLiteral("N"));
        ASSERT_FALSE(all);
        EXPECT_TRUE(all.message().contains(QStringLiteral("тег N"))) << all.message().toStdString();
        EXPECT_TRUE(all.message().contains(dir.filePath(QStringLiteral("t.cdx"))));
        // The FOR tag is not counted, and is sound.
        EXPECT_TRUE((*t)->index()->entries(QStringLiteral("ODD")));
    }
}

TEST(CdxDamage, MissingOrEmptyIndexUnderTheFlag) {
    struct Case {
        const char* what;
        std::function<void(const QString& cdx)> breakIt;
        const char* says;
    } cases[] = {
        {"missing", [](const QString& cdx) { QFile::remove(cdx); }, "index-missing: "},
        {"empty", [](const QString& cdx) { xbtest::writeAll(cdx, {}); }, "index-missing: "},
        {"cut to its header",
         [](const QString& cdx) { xbtest::writeAll(cdx, xbtest::readAll(cdx).left(1024)); },
         "index-missing: "},
        {"without tags", [](const QString& cdx) { ASSERT_TRUE(writeCdxFile(cdx, {})); },
         "bad-index: "},
    };
    for (const Case& k : cases) {
        for (bool keptDefinitions : {true, false}) {
            SCOPED_TRACE(k.what);
            SCOPED_TRACE(keptDefinitions ? "with the kept definitions" : "without them");
            QTemporaryDir dir;
            const QString dbf = makeTable(dir, 10);
            const QString cdx = dir.filePath(QStringLiteral("t.cdx"));
            ASSERT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("t.tgs"))));
            if (!keptDefinitions) {
                ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("t.tgs"))));
            }
            k.breakIt(cdx);
            RunResult r = tool({QStringLiteral("check"), dbf});
            EXPECT_EQ(r.exitCode, 1) << r.text.toStdString();
            EXPECT_TRUE(r.text.startsWith(QString::fromLatin1(k.says))) << r.text.toStdString();
            EXPECT_TRUE(r.text.contains(QStringLiteral("t.cdx"))) << r.text.toStdString();
            r = tool({QStringLiteral("reindex"), dbf});
            if (!keptDefinitions) {
                // Nothing left to rebuild from.
                EXPECT_EQ(r.exitCode, 1) << r.text.toStdString();
                continue;
            }
            ASSERT_EQ(r.exitCode, 0) << r.text.toStdString();
            EXPECT_TRUE(r.text.contains(QStringLiteral("(3 tags)"))) << r.text.toStdString();
            r = tool({QStringLiteral("check"), dbf});
            EXPECT_EQ(r.exitCode, 0) << r.text.toStdString();
            expectPeersAgree(dbf, 10);
        }
    }
}

// A shared writer killed between its row and its index leaves the index one write behind:
// check finds the row, reindex mends it, and the Perl peer reads the mended file.
TEST(CdxDamage, IndexOneWriteBehindIsFoundAndMended) {
    QTemporaryDir dir;
    const QString dbf = makeTable(dir, 40);
    const QString cdx = dir.filePath(QStringLiteral("t.cdx"));
    {
        // The row goes in as the killed writer left it: record and count, no index.
        QByteArray b = xbtest::readAll(dbf);
        const quint32 count = qFromLittleEndian<quint32>(b.constData() + 4);
        const int reclen = qFromLittleEndian<quint16>(b.constData() + 10);
        const int headerLength = qFromLittleEndian<quint16>(b.constData() + 8);
        QByteArray rec = b.mid(headerLength + qsizetype(count - 1) * reclen, reclen);
        rec.replace(1, 20, QByteArray("ZZZ NEW ROW         "));
        rec.replace(21, 8, QByteArray("       7"));
        b.truncate(headerLength + qsizetype(count) * reclen);
        b += rec;
        b += '\x1A';
        qToLittleEndian(count + 1, b.data() + 4);
        ASSERT_TRUE(xbtest::writeAll(dbf, b));
    }
    RunResult r = tool({QStringLiteral("check"), dbf});
    EXPECT_EQ(r.exitCode, 1);
    for (const char* tag : {"NAME", "N", "ODD"})
        EXPECT_TRUE(r.text.contains(QStringLiteral("тег %1: запису 41 немає").arg(tag)))
            << r.text.toStdString();
    r = tool({QStringLiteral("reindex"), dbf});
    ASSERT_EQ(r.exitCode, 0) << r.text.toStdString();
    r = tool({QStringLiteral("check"), dbf});
    EXPECT_EQ(r.exitCode, 0) << r.text.toStdString();

    expectPeersAgree(dbf, 41);
    auto f = CdxFile::open(cdx);
    ASSERT_TRUE(f);
    EXPECT_EQ((*f)->storedEntries("NAME")->front().recno, 41u);  // "Z" before Cyrillic
}

// A write whose index could not follow (a damaged tag tree) is refused before the table or
// the index changes, alone or shared.
TEST(CdxDamage, WritesOnADamagedTreeAreRefusedFirst) {
    for (OpenMode mode : {OpenMode::Exclusive, OpenMode::Shared}) {
        SCOPED_TRACE(mode == OpenMode::Shared ? "shared" : "exclusive");
        QTemporaryDir dir;
        const QString dbf = makeTable(dir, 300);
        const QString cdx = dir.filePath(QStringLiteral("t.cdx"));
        CdxBytes c;
        ASSERT_TRUE(c.load(cdx));
        const quint32 l = c.firstLeaf("n");
        c.put32(l + 8, l);
        ASSERT_TRUE(xbtest::writeAll(cdx, c.d));
        const QByteArray table = xbtest::readAll(dbf), index = xbtest::readAll(cdx);
        auto t = Table::open(dbf, mode);
        ASSERT_TRUE(t) << t.message().toStdString();
        const std::pair<const char*, std::function<bool(Table&)>> writes[] = {
            {"append",
             [](Table& w) {
                 return bool(
                     w.append({{QStringLiteral("NAME"), Value::text(QStringLiteral("x"))}}));
             }},
            {"replace",
             [](Table& w) {
                 return bool(
                     w.replace(5, QStringLiteral("NAME"), Value::text(QStringLiteral("y"))));
             }},
            {"delete", [](Table& w) { return bool(w.deleteRecord(5)); }},
        };
        for (const auto& [what, write] : writes) {
            SCOPED_TRACE(what);
            EXPECT_FALSE(write(**t));
            EXPECT_EQ((*t)->lastProblem().kind, ErrorKind::BadIndex);
            EXPECT_TRUE((*t)->lastProblem().message.contains(cdx))
                << (*t)->lastProblem().message.toStdString();
        }
        t->reset();
        EXPECT_EQ(xbtest::readAll(dbf), table);
        EXPECT_EQ(xbtest::readAll(cdx), index);
    }
}

namespace {

const QString kStep = QStringLiteral(VESSAR_REWRITE_STEP);

}  // namespace

// A shared writer killed part-way (strace injects SIGKILL at a system call): what it leaves
// never reads as sound, check finds it, and an opening that may write (a torn append) or
// reindex mends it; the peers then read the files as we do.
TEST(CdxDamage, WritersKilledPartWayAreFoundAndMended) {
    VESSAR_NEED_PEER(xbtest::haveStrace(), "strace cannot trace here");
    const auto killedAt = [](const QString& dbf, int when) {
        return xbtest::run(QStringLiteral("strace"),
                           {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
                            QStringLiteral("/dev/null"), QStringLiteral("-e"),
                            QStringLiteral("trace=pwrite64"), QStringLiteral("-e"),
                            QStringLiteral("inject=pwrite64:signal=SIGKILL:when=%1").arg(when),
                            kStep, QStringLiteral("append"), dbf});
    };
    // Every tag reads either whole (the killed row in it) or not at all, and check says the
    // same: a short tag never shows as sound.
    const auto readsAgreeWithCheck = [](const QString& dbf) {
        bool allWhole = true;
        for (const auto& [tag, lines] : {std::pair{"name", 302}, {"n", 302}, {"odd", 152}}) {
            SCOPED_TRACE(tag);
            const RunResult r =
                tool({QStringLiteral("dump"), dbf, QStringLiteral("--order"), QLatin1String(tag)});
            if (r.exitCode == 0) {
                EXPECT_EQ(r.text.count(QStringLiteral("\r\n")), lines) << r.text.toStdString();
                EXPECT_TRUE(r.text.contains(QStringLiteral("KILLED ROW")));
            } else {
                EXPECT_EQ(r.exitCode, 1) << r.text.toStdString();
                EXPECT_TRUE(r.text.contains(QStringLiteral("bad-index: "))) << r.text.toStdString();
                allWhole = false;
            }
        }
        const RunResult r = tool({QStringLiteral("check"), dbf});
        EXPECT_EQ(r.exitCode, allWhole ? 0 : 1) << r.text.toStdString();
        return allWhole;
    };
    // The row went in, its count did not: the next opening that may write counts it.
    {
        SCOPED_TRACE("killed before writing the count");
        QTemporaryDir dir;
        const QString dbf = makeTable(dir, 300);
        ASSERT_NE(killedAt(dbf, 2).exitCode, 0) << "the writer was not killed";
        RunResult r = tool({QStringLiteral("check"), dbf});
        EXPECT_EQ(r.exitCode, 1) << r.text.toStdString();
        EXPECT_TRUE(r.text.contains(QStringLiteral("тег N: запису 301 немає")))
            << r.text.toStdString();
        ASSERT_EQ(xbtest::run(kStep, {QStringLiteral("open"), dbf}).exitCode, 0);
        EXPECT_TRUE(readsAgreeWithCheck(dbf));
        expectPeersAgree(dbf, 301);
    }
    // Row and count went in, then the index's nodes, edited in place, one write after another:
    // killed before each of them in turn, until the writer gets through.
    int killed = 0;
    for (int when = 3; when < 64; ++when) {
        SCOPED_TRACE(when);
        QTemporaryDir dir;
        const QString dbf = makeTable(dir, 300);
        const auto run = killedAt(dbf, when);
        if (run.exitCode == 0) break;
        ++killed;
        EXPECT_EQ(xbtest::readAll(dir.filePath(QStringLiteral("t.cdx"))).size() % 512, 0);
        if (readsAgreeWithCheck(dbf)) continue;  // only the last counter was left to write
        RunResult r = tool({QStringLiteral("reindex"), dbf});
        ASSERT_EQ(r.exitCode, 0) << r.text.toStdString();
        EXPECT_TRUE(readsAgreeWithCheck(dbf));
        expectPeersAgree(dbf, 301);
        EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("t.cdx.*")}, QDir::Files),
                  QStringList());
    }
    // Three tags, each its counter twice and at least one node between.
    EXPECT_GE(killed, 9);
}
