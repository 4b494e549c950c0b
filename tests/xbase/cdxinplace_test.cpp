// Index writes edit the nodes they change in place: the file stays the same file, a write
// changes a few of its nodes, leaves and interior nodes split as they fill, and every tag stays
// what a rebuild from the rows gives, for our reader, another handle and the Perl peer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>
#include <random>

#include "cdx_support.h"
#include "peers.h"
#include "testutil.h"
#include "xbase/table.h"
#include "xbase/tableindex.h"

using namespace xbase;

namespace {

std::vector<IndexTagDef> tagDefs() {
    auto def = [](const char* name, const char* key, const char* cond = "", bool desc = false,
                  bool unique = false) {
        IndexTagDef d;
        d.name = QLatin1String(name);
        d.keyExpression = QLatin1String(key);
        d.forExpression = QLatin1String(cond);
        d.descending = desc;
        d.unique = unique;
        return d;
    };
    // Unique tags: one beside a tag of the same key, one that must look in the rows.
    return {def("NAME", "UPPER(name)"),
            def("N", "n"),
            def("BACK", "name", "", true),
            def("ODD", "name", "n % 2 = 1"),
            def("LIVE", "STR(n,8)+name", "!DELETED()"),
            def("UNAME", "UPPER(name)", "", false, true),
            def("UMOD", "STR(n % 50, 3)", "", false, true)};
}

// Names that share long prefixes, so that leaves pack them tightly and fill unevenly.
QString nameFor(std::mt19937& rng) {
    static const char* const stems[] = {"Стандарт ДСТУ ", "Стандарт ГОСТ ", "Норма ", "Zeta "};
    return QString::fromUtf8(stems[rng() % 4]) + QString::number(rng() % 5000);
}

quint64 inode(const QString& path) {
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

// How many 512-byte blocks differ between two images of the file.
int changedBlocks(const QByteArray& a, const QByteArray& b) {
    int n = 0;
    for (qsizetype at = 0; at < std::max(a.size(), b.size()); at += 512)
        n += a.mid(at, 512) != b.mid(at, 512);
    return n;
}

std::vector<CdxEntry> entriesOf(Table& t, const QString& tag) {
    auto e = t.index()->entries(tag);
    EXPECT_TRUE(e) << e.message().toStdString();
    return e ? *e : std::vector<CdxEntry>();
}

}  // namespace

TEST(CdxInPlace, WritesEditFewNodesAndEveryTagStaysARebuild) {
    for (OpenMode mode : {OpenMode::Shared, OpenMode::Exclusive}) {
        SCOPED_TRACE(mode == OpenMode::Shared ? "shared" : "exclusive");
        QTemporaryDir dir;
        const QString dbf = dir.filePath(QStringLiteral("t.dbf"));
        const QString cdx = dir.filePath(QStringLiteral("t.cdx"));
        std::mt19937 rng(31);
        {
            TableSpec s;
            s.fields = {{QStringLiteral("NAME"), FieldType::Character, 24},
                        {QStringLiteral("N"), FieldType::Numeric, 8, 0}};
            auto t = Table::create(dbf, s);
            ASSERT_TRUE(t);
            for (int i = 0; i < 12; ++i)  // every tag starts as one root leaf
                ASSERT_TRUE((*t)->append({{QStringLiteral("NAME"), Value::text(nameFor(rng))},
                                          {QStringLiteral("N"), Value::number(i)}}));
            for (const IndexTagDef& d : tagDefs()) ASSERT_TRUE((*t)->createTag(d));
        }
        const quint64 file = inode(cdx);
        auto t = Table::open(dbf, mode);
        ASSERT_TRUE(t) << t.message().toStdString();
        Table& w = **t;
        std::unique_ptr<Table> reader;
        if (mode == OpenMode::Shared) {
            auto r = Table::open(dbf, OpenMode::Shared);
            ASSERT_TRUE(r);
            reader = std::move(*r);
            ASSERT_EQ(entriesOf(*reader, QStringLiteral("NAME")).size(), 12u);
        }
        // One replace of a name: per tag that reads it, its header and a leaf or two.
        QByteArray before = xbtest::readAll(cdx);
        ASSERT_TRUE(w.replace(3, QStringLiteral("NAME"), Value::text(QStringLiteral("Змінено"))));
        ASSERT_TRUE(w.flushIndex());
        QByteArray after = xbtest::readAll(cdx);
        EXPECT_EQ(after.size(), before.size());
        EXPECT_LE(changedBlocks(before, after), 4 * 3);
        EXPECT_GT(changedBlocks(before, after), 0);

        // Thousands of writes: roots split, interior nodes split, keys move between leaves.
        for (int op = 0; op < 4000; ++op) {
            const uint32_t rows = w.recordCount();
            const int kind = int(rng() % 10);
            if (kind < 5) {
                ASSERT_TRUE(w.append({{QStringLiteral("NAME"), Value::text(nameFor(rng))},
                                      {QStringLiteral("N"), Value::number(int(rng() % 100000))}}));
            } else if (kind < 8) {
                ASSERT_TRUE(w.replace(uint32_t(rng() % rows) + 1,
                                      {{QStringLiteral("NAME"), Value::text(nameFor(rng))},
                                       {QStringLiteral("N"), Value::number(int(rng() % 100000))}}));
            } else {
                const uint32_t r = uint32_t(rng() % rows) + 1;
                ASSERT_TRUE(kind == 8 ? w.deleteRecord(r) : w.recall(r));
            }
            if (op % 97 == 0) {
                ASSERT_TRUE(w.flushIndex());
            }
        }
        ASSERT_TRUE(w.flushIndex());
        EXPECT_EQ(inode(cdx), file) << "the index was rewritten whole, not edited";
        for (const Problem& p : w.check()) ADD_FAILURE() << p.message.toStdString();
        {
            auto root = [&](const char* expr) {
                const QByteArray d = xbtest::readAll(cdx);
                const qint64 h = d.indexOf(QByteArray(expr) + '\0') - 512;
                return qFromLittleEndian<quint16>(d.constData() +
                                                  qFromLittleEndian<quint32>(d.constData() + h));
            };
            EXPECT_EQ(root("UPPER(name)") & 2, 0) << "the root leaf never split";
        }

        // A rebuild of every tag from a copy of the files holds the same entries.
        const QString copy = dir.filePath(QStringLiteral("rebuilt.dbf"));
        ASSERT_TRUE(QFile::copy(dbf, copy));
        ASSERT_TRUE(QFile::copy(cdx, dir.filePath(QStringLiteral("rebuilt.cdx"))));
        auto fresh = Table::open(copy, OpenMode::Exclusive);
        ASSERT_TRUE(fresh);
        ASSERT_TRUE((*fresh)->reindex());
        for (const IndexTagDef& d : tagDefs()) {
            SCOPED_TRACE(d.name.toStdString());
            const std::vector<CdxEntry> want = entriesOf(**fresh, d.name);
            EXPECT_EQ(entriesOf(w, d.name), want);
            if (reader) {
                EXPECT_EQ(entriesOf(*reader, d.name), want) << "another handle";
            }
        }
        t->reset();
        reader.reset();

        VESSAR_NEED_PEER(cdxtest::havePerlXBase(), "libdbd-xbase-perl is missing");
        cdxtest::expectPerlReadsAsWeDo(cdx, {{"NAME", false}, {"N", true}, {"ODD", false}});
    }
}
