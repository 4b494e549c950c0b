// Structural indexes kept by tables: what we write the Perl peer reads the same way, and the
// tags stay right through appends, replaces, deletes, pack, zap and column changes.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <algorithm>
#include <functional>
#include <random>

#include "cdx_support.h"
#include "testutil.h"
#include "xbase/cdxwriter.h"
#include "xbase/tableindex.h"

using namespace xbase;
using cdxtest::havePerlXBase;
using cdxtest::perlTag;
using platform::Status;

namespace {

struct Row {
    QString name;
    double qty = 0;
    QDate born;
    int id = 0;
    bool deleted = false;
};

TableSpec spec() {
    TableSpec s;
    s.fields = {{QStringLiteral("NAME"), FieldType::Character, 12},
                {QStringLiteral("QTY"), FieldType::Numeric, 8, 2},
                {QStringLiteral("BORN"), FieldType::Date},
                {QStringLiteral("ID"), FieldType::Integer}};
    return s;
}

FieldValues valuesOf(const Row& r) {
    return {{QStringLiteral("NAME"), Value::text(r.name)},
            {QStringLiteral("QTY"), Value::number(r.qty)},
            {QStringLiteral("BORN"), Value::date(r.born)},
            {QStringLiteral("ID"), Value::number(r.id)}};
}

Row randomRow(std::mt19937& rng) {
    static const QStringList names = {
        QStringLiteral("Іван"),  QStringLiteral("Ґанна"),   QStringLiteral("Єва"),
        QStringLiteral("Олег"),  QStringLiteral("ярослав"), QStringLiteral("Adam"),
        QStringLiteral("зоя"),   QStringLiteral("Їжак"),    QStringLiteral("Борис"),
        QStringLiteral("борис"), QStringLiteral(""),        QStringLiteral("Ірина Ч")};
    Row r;
    r.name = names[int(rng() % names.size())];
    r.qty = double(int(rng() % 20000) - 5000) / 100.0;
    r.born = QDate(1950, 1, 1).addDays(int(rng() % 20000));
    r.id = int(rng() % 500) - 100;
    return r;
}

// What each tag must hold, computed from the rows without the engine's index code.
struct TagCase {
    const char* tag;
    const char* key;
    const char* cond;
    bool descending;
    const char* perlType;
    std::function<QByteArray(const Row&)> keyOf;
    std::function<bool(const Row&)> in;
};

std::vector<TagCase> tagCases() {
    auto all = [](const Row&) { return true; };
    return {
        {"UNAME", "UPPER(name)", "", false, "char",
         [](const Row& r) { return cdxCharacterKey(platform::toUpper(r.name), 12); }, all},
        {"QTY", "qty", "", false, "num", [](const Row& r) { return cdxNumericKey(r.qty); }, all},
        {"BORN", "born", "", false, "date", [](const Row& r) { return cdxDateKey(r.born); }, all},
        {"ID", "id", "", false, "num", [](const Row& r) { return cdxIntegerKey(r.id); }, all},
        {"NAMEDESC", "name", "", true, "char",
         [](const Row& r) { return cdxCharacterKey(r.name, 12); }, all},
        {"BIG", "name+STR(id,4)", "qty > 50", false, "char",
         [](const Row& r) {
             return cdxCharacterKey(r.name.leftJustified(12, QLatin1Char(' ')) +
                                        QString::number(r.id).rightJustified(4, QLatin1Char(' ')),
                                    16);
         },
         [](const Row& r) { return r.qty > 50; }},
    };
}

std::vector<CdxEntry> expectedEntries(const TagCase& c, const std::vector<Row>& rows) {
    std::vector<CdxEntry> out;
    for (size_t i = 0; i < rows.size(); ++i)
        if (c.in(rows[i])) out.push_back({c.keyOf(rows[i]), quint32(i + 1)});
    std::sort(out.begin(), out.end(), TableIndex::EntryLess());
    return out;
}

IndexTagDef defOf(const TagCase& c) {
    IndexTagDef d;
    d.name = QString::fromLatin1(c.tag);
    d.keyExpression = QString::fromLatin1(c.key);
    d.forExpression = QString::fromLatin1(c.cond);
    d.descending = c.descending;
    return d;
}

// Checks every tag of the table at `path` against the rows, through our reader and the peer.
void checkTags(const QString& path, const std::vector<Row>& rows, bool peer) {
    auto t = Table::open(path, OpenMode::ReadOnly);
    ASSERT_TRUE(t) << t.message().toStdString();
    ASSERT_TRUE((*t)->hasStructuralIndex());
    TableIndex* ix = (*t)->index();
    ASSERT_NE(ix, nullptr) << (*t)->indexProblem().toStdString();
    for (const TagCase& c : tagCases()) {
        SCOPED_TRACE(c.tag);
        const std::vector<CdxEntry> want = expectedEntries(c, rows);
        auto got = ix->entries(QString::fromLatin1(c.tag));
        ASSERT_TRUE(got) << got.message().toStdString();
        std::vector<CdxEntry> stored = *got;
        if (c.descending) std::reverse(stored.begin(), stored.end());
        EXPECT_EQ(stored, want);
        if (!peer) continue;
        bool ok = false;
        const QStringList lines =
            perlTag(ix->path(), QString::fromLatin1(c.tag), QString::fromLatin1(c.perlType), &ok);
        ASSERT_TRUE(ok) << lines.join('\n').toStdString();
        ASSERT_EQ(lines.size(), qsizetype(want.size()));
        const char fill = c.perlType[0] == 'c' ? ' ' : '\0';
        for (size_t i = 0; i < want.size(); ++i) {
            const QStringList parts = lines[qsizetype(i)].split(' ');
            EXPECT_EQ(parts[0].toUInt(), want[i].recno) << i;
            QByteArray k = want[i].key;  // the peer cuts the fill from key ends
            while (!k.isEmpty() && k.back() == fill) k.chop(1);
            EXPECT_EQ(parts.value(1).toLatin1(), k.toHex()) << i;
        }
    }
}

}  // namespace

TEST(TableIndex, PeerReadsOurTagsThroughAppendsReplacesDeletesAndPack) {
    const bool peer = havePerlXBase();
    if (!peer) std::cerr << "libdbd-xbase-perl missing: checking with our reader only\n";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("People.DBF"));
    std::mt19937 rng(7);
    std::vector<Row> rows;
    {
        auto t = Table::create(path, spec());
        ASSERT_TRUE(t);
        // Half the tags before the rows, half after: both the upkeep and the build.
        const auto cases = tagCases();
        for (size_t i = 0; i < 3; ++i) ASSERT_TRUE((*t)->createTag(defOf(cases[i])));
        for (int i = 0; i < 300; ++i) {
            rows.push_back(randomRow(rng));
            ASSERT_TRUE((*t)->append(valuesOf(rows.back())));
        }
        for (size_t i = 3; i < cases.size(); ++i) {
            const Status s = (*t)->createTag(defOf(cases[i]));
            ASSERT_TRUE(s) << s.message().toStdString();
        }
        EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("People.CDX"))));
    }
    checkTags(path, rows, peer);

    // Replaces that move keys, deletes (the rows stay in every tag), recalls, more rows.
    {
        auto t = Table::open(path, OpenMode::Exclusive);
        ASSERT_TRUE(t);
        for (int i = 0; i < 40; ++i) {
            const uint32_t r = rng() % rows.size();
            Row n = randomRow(rng);
            rows[r].name = n.name;
            rows[r].qty = n.qty;
            ASSERT_TRUE((*t)->replace(r + 1, {{QStringLiteral("NAME"), Value::text(n.name)},
                                              {QStringLiteral("QTY"), Value::number(n.qty)}}));
            ASSERT_TRUE((*t)->replace(r + 1, QStringLiteral("ID"), Value::number(n.id)));
            rows[r].id = n.id;
        }
        for (int i = 0; i < 30; ++i) {
            const uint32_t r = rng() % rows.size();
            ASSERT_TRUE((*t)->deleteRecord(r + 1));
            rows[r].deleted = true;
        }
        ASSERT_TRUE((*t)->recall(1));
        rows[0].deleted = false;
        for (int i = 0; i < 25; ++i) {
            rows.push_back(randomRow(rng));
            ASSERT_TRUE((*t)->append(valuesOf(rows.back())));
        }
    }
    checkTags(path, rows, peer);

    {
        auto t = Table::open(path, OpenMode::Exclusive);
        ASSERT_TRUE(t);
        ASSERT_TRUE((*t)->pack());
        rows.erase(std::remove_if(rows.begin(), rows.end(), [](const Row& r) { return r.deleted; }),
                   rows.end());
        ASSERT_EQ((*t)->recordCount(), rows.size());
    }
    checkTags(path, rows, peer);

    // The peer's table reader walks the name tag in our order too.
    if (peer) {
        const QString script = QStringLiteral(R"(
use XBase;
my $t = XBase->new($ARGV[0]) or die XBase->errstr;
my $c = $t->prepare_select_with_index([$ARGV[1], 'QTY', 'num'], 'BORN') or die $t->errstr;
while (my @r = $c->fetch) { print "$r[0]\n"; }
)");
        bool ok = false;
        const QStringList got =
            cdxtest::runPerl(script, {path, dir.filePath(QStringLiteral("People.CDX"))}, &ok);
        ASSERT_TRUE(ok) << got.join('\n').toStdString();
        std::vector<Row> byQty = rows;
        std::stable_sort(byQty.begin(), byQty.end(),
                         [](const Row& a, const Row& b) { return a.qty < b.qty; });
        ASSERT_EQ(got.size(), qsizetype(byQty.size()));
        for (size_t i = 0; i < byQty.size(); ++i)
            EXPECT_EQ(got[qsizetype(i)], byQty[i].born.toString(QStringLiteral("yyyyMMdd"))) << i;
    }
}

TEST(TableIndex, TagsAreCreatedDescribedAndDeleted) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tags.dbf"));
    const QString cdx = dir.filePath(QStringLiteral("tags.cdx"));
    auto t = Table::create(path, spec());
    ASSERT_TRUE(t);
    for (const char* n : {"b", "a", "b", "c", "a"})
        ASSERT_TRUE((*t)->append({{QStringLiteral("NAME"), Value::text(QString::fromLatin1(n))}}));
    EXPECT_FALSE((*t)->hasStructuralIndex());

    IndexTagDef u{QStringLiteral("uname"), QStringLiteral("name"), {}, false, true};
    ASSERT_TRUE((*t)->createTag(u));
    EXPECT_TRUE((*t)->hasStructuralIndex());
    // Unique: the first record of each key, and it stays so when that record moves away.
    auto e = (*t)->index()->entries(QStringLiteral("UNAME"));
    ASSERT_TRUE(e);
    std::vector<quint32> recs;
    for (const CdxEntry& x : *e) recs.push_back(x.recno);
    EXPECT_EQ(recs, (std::vector<quint32>{2, 1, 4}));
    ASSERT_TRUE((*t)->replace(2, QStringLiteral("NAME"), Value::text(QStringLiteral("z"))));
    e = (*t)->index()->entries(QStringLiteral("uname"));
    recs.clear();
    for (const CdxEntry& x : *e) recs.push_back(x.recno);
    EXPECT_EQ(recs, (std::vector<quint32>{5, 1, 4, 2}));

    // Refusals leave the index as it was.
    const QByteArray before = xbtest::readAll(cdx);
    struct Bad {
        IndexTagDef def;
        const char* why;
    };
    const std::vector<Bad> bad = {
        {{QStringLiteral("X"), QStringLiteral("nosuch")}, "unknown field"},
        {{QStringLiteral("X"), QStringLiteral("name +")}, "syntax"},
        {{QStringLiteral("X"), QStringLiteral("name"), QStringLiteral("qty")}, "FOR not logical"},
        {{QStringLiteral("X"), QStringLiteral("REPLICATE(name, 30)")}, "key over 240"},
        {{QStringLiteral("X"), QStringLiteral("name"), {}, false, false, true}, "duplicate key"},
        {{QStringLiteral("BAD NAME"), QStringLiteral("name")}, "tag name"},
    };
    for (const Bad& b : bad) {
        EXPECT_FALSE((*t)->createTag(b.def)) << b.why;
        EXPECT_EQ(xbtest::readAll(cdx), before) << b.why;
        EXPECT_EQ((*t)->index()->tagCount(), 1) << b.why;
    }

    IndexTagDef d{QStringLiteral("Q"), QStringLiteral("qty"), QStringLiteral("qty > 0"), true};
    ASSERT_TRUE((*t)->createTag(d));
    t->reset();
    t = Table::open(path, OpenMode::Exclusive);
    ASSERT_TRUE(t);
    const TableIndex::Tag* q = (*t)->index()->tag(QStringLiteral("q"));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->info.keyExpression, QStringLiteral("qty"));
    EXPECT_EQ(q->info.forExpression, QStringLiteral("qty > 0"));
    EXPECT_TRUE(q->info.descending);
    EXPECT_TRUE((*t)->index()->tag(QStringLiteral("UNAME"))->info.unique);

    ASSERT_TRUE((*t)->deleteTag(QStringLiteral("uname")));
    EXPECT_EQ((*t)->index()->tagCount(), 1);
    EXPECT_FALSE((*t)->deleteTag(QStringLiteral("uname")));
    ASSERT_TRUE((*t)->deleteTag(QStringLiteral("Q")));
    EXPECT_FALSE(QFileInfo::exists(cdx));
    EXPECT_FALSE((*t)->hasStructuralIndex());
    EXPECT_EQ(xbtest::readAll(path).at(28) & 0x01, 0);
    t->reset();
    t = Table::open(path, OpenMode::Exclusive);
    ASSERT_TRUE(t);
    EXPECT_EQ((*t)->index(), nullptr);
    EXPECT_TRUE((*t)->indexProblem().isEmpty());
}

TEST(TableIndex, ExclusiveWritesAreBatchedSharedOnesWrittenAtOnce) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("batch.dbf"));
    {
        auto t = Table::create(path, spec());
        ASSERT_TRUE(t);
        ASSERT_TRUE((*t)->createTag({QStringLiteral("ID"), QStringLiteral("id")}));
        const quint64 gen = (*t)->index()->generation();
        for (int i = 0; i < 500; ++i)
            ASSERT_TRUE((*t)->append({{QStringLiteral("ID"), Value::number(500 - i)}}));
        // Nothing written yet: one rewrite on the next read or on close.
        EXPECT_EQ((*t)->index()->generation(), gen);
        EXPECT_TRUE((*t)->index()->isDirty());
    }
    {
        auto t = Table::open(path, OpenMode::ReadOnly);
        auto e = (*t)->index()->entries(QStringLiteral("ID"));
        ASSERT_TRUE(e);
        ASSERT_EQ(e->size(), 500u);
        EXPECT_EQ(e->front().recno, 500u);
        EXPECT_EQ(e->back().recno, 1u);
    }
    // Shared: another handle sees each write as soon as it returns.
    auto a = Table::open(path, OpenMode::Shared);
    auto b = Table::open(path, OpenMode::Shared);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE((*a)->append({{QStringLiteral("ID"), Value::number(-7)}}));
    auto e = (*b)->index()->entries(QStringLiteral("ID"));
    ASSERT_TRUE(e);
    ASSERT_EQ(e->size(), 501u);
    EXPECT_EQ(e->front().key, cdxIntegerKey(-7));
    ASSERT_TRUE((*b)->refresh());
    ASSERT_TRUE((*b)->replace(501, QStringLiteral("ID"), Value::number(1000)));
    e = (*a)->index()->entries(QStringLiteral("ID"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->back(), (CdxEntry{cdxIntegerKey(1000), 501}));
    EXPECT_EQ(e->size(), 501u);
}

TEST(TableIndex, RegisteredFunctionsInKeysAndTagsThatCannotBeKept) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fn.dbf"));
    auto reg = std::make_shared<FunctionRegistry>();
    ASSERT_TRUE(reg->add(
        QStringLiteral("DECR"), 1, 1,
        [](const std::vector<Value>& a) -> platform::Result<Value> {
            QString s = a[0].asText();
            std::reverse(s.begin(), s.end());
            return Value::text(s);
        },
        [](const std::vector<TypeInfo>& a) { return a.empty() ? TypeInfo{} : a[0]; }));
    setIndexFunctions(reg);
    {
        auto t = Table::create(path, spec());
        ASSERT_TRUE(t);
        ASSERT_TRUE((*t)->append({{QStringLiteral("NAME"), Value::text(QStringLiteral("abc"))}}));
        ASSERT_TRUE((*t)->append({{QStringLiteral("NAME"), Value::text(QStringLiteral("zzb"))}}));
        const Status s = (*t)->createTag({QStringLiteral("DEC"), QStringLiteral("decr(name)")});
        ASSERT_TRUE(s) << s.message().toStdString();
        auto e = (*t)->index()->entries(QStringLiteral("DEC"));
        ASSERT_TRUE(e);
        ASSERT_EQ(e->size(), 2u);
        EXPECT_EQ(e->at(0), (CdxEntry{cdxCharacterKey(QStringLiteral("         bzz"), 12), 2}));
    }
    // Without the function the tag is read but cannot follow writes: those are refused.
    setIndexFunctions(nullptr);
    {
        auto t = Table::open(path, OpenMode::Exclusive);
        ASSERT_TRUE(t);
        const TableIndex::Tag* tag = (*t)->index()->tag(QStringLiteral("dec"));
        ASSERT_NE(tag, nullptr);
        EXPECT_FALSE(tag->updatable());
        EXPECT_FALSE((*t)->replace(1, QStringLiteral("NAME"), Value::text(QStringLiteral("x"))));
        EXPECT_EQ((*t)->lastProblem().kind, ErrorKind::NotAllowed);
        EXPECT_FALSE((*t)->append({}));
        EXPECT_FALSE((*t)->pack());
        EXPECT_TRUE((*t)->replace(1, QStringLiteral("QTY"), Value::number(3)));  // not read
        EXPECT_TRUE((*t)->deleteRecord(1));
        EXPECT_EQ(*(*t)->value(1, QStringLiteral("NAME")),
                  Value::text(QStringLiteral("abc         ")));
    }
}

TEST(TableIndex, ColumnChangesZapAndDeletedInForClauses) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cols.dbf"));
    auto t = Table::create(path, spec());
    ASSERT_TRUE(t);
    for (const char* n : {"bb", "aa", "cc"})
        ASSERT_TRUE((*t)->append({{QStringLiteral("NAME"), Value::text(QString::fromLatin1(n))}}));
    ASSERT_TRUE((*t)->createTag({QStringLiteral("NAME"), QStringLiteral("name")}));
    ASSERT_TRUE((*t)->createTag(
        {QStringLiteral("LIVE"), QStringLiteral("name"), QStringLiteral(".NOT.DELETED()")}));
    auto names = [&](const char* tag) {
        QStringList out;
        auto e = (*t)->index()->entries(QString::fromLatin1(tag));
        EXPECT_TRUE(e);
        if (e)
            for (const CdxEntry& x : *e) out << QString::fromLatin1(x.key).trimmed();
        return out.join(',');
    };
    ASSERT_TRUE((*t)->deleteRecord(2));
    EXPECT_EQ(names("NAME"), QStringLiteral("aa,bb,cc"));  // deleted rows stay...
    EXPECT_EQ(names("LIVE"), QStringLiteral("bb,cc"));     // ...unless the FOR clause asks
    ASSERT_TRUE((*t)->recall(2));
    EXPECT_EQ(names("LIVE"), QStringLiteral("aa,bb,cc"));

    ASSERT_TRUE((*t)->widenField(QStringLiteral("NAME"), 20));
    EXPECT_EQ((*t)->index()->tag(QStringLiteral("NAME"))->info.keyLength, 20);
    ASSERT_TRUE((*t)->replace(
        3, QStringLiteral("NAME"),
        Value::text(QStringLiteral("a") + QString(18, QLatin1Char('x')) + QStringLiteral("z"))));
    EXPECT_EQ(names("NAME"), QStringLiteral("aa,axxxxxxxxxxxxxxxxxxz,bb"));
    ASSERT_TRUE((*t)->addField({QStringLiteral("EXTRA"), FieldType::Character, 4}));
    EXPECT_EQ(names("NAME"), QStringLiteral("aa,axxxxxxxxxxxxxxxxxxz,bb"));
    ASSERT_TRUE((*t)->zap());
    EXPECT_EQ(names("NAME"), QString());
    EXPECT_EQ(names("LIVE"), QString());
    ASSERT_TRUE((*t)->append({{QStringLiteral("NAME"), Value::text(QStringLiteral("q"))}}));
    EXPECT_EQ(names("NAME"), QStringLiteral("q"));
}

TEST(TableIndex, TagsInOtherCollationsAreWalkedButRebuiltInMachineOrder) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("coll.dbf"));
    {
        auto t = Table::create(path, spec());
        ASSERT_TRUE(t);
        for (const char* n : {"b", "a", "c"})
            ASSERT_TRUE(
                (*t)->append({{QStringLiteral("NAME"), Value::text(QString::fromLatin1(n))}}));
    }
    // Stored weights we cannot compute: here simply the reverse of the names.
    CdxTagSpec s;
    s.name = QStringLiteral("NAME");
    s.keyExpression = QStringLiteral("name");
    s.keyLength = 12;
    s.collation = QStringLiteral("GENERAL");
    s.entries = {{cdxPadKey("\x03", 12, ' '), 2},
                 {cdxPadKey("\x02", 12, ' '), 1},
                 {cdxPadKey("\x01", 12, ' '), 3}};
    ASSERT_TRUE(writeCdxFile(dir.filePath(QStringLiteral("coll.cdx")), {s}));
    QByteArray dbf = xbtest::readAll(path);
    dbf[28] = char(dbf[28] | 0x01);
    ASSERT_TRUE(xbtest::writeAll(path, dbf));

    auto t = Table::open(path, OpenMode::Exclusive);
    ASSERT_TRUE(t);
    ASSERT_NE((*t)->index(), nullptr);
    EXPECT_EQ((*t)->index()->tag(QStringLiteral("NAME"))->info.collation,
              QStringLiteral("GENERAL"));
    // A write elsewhere keeps the tag as stored; one that touches it rebuilds it.
    ASSERT_TRUE((*t)->replace(1, QStringLiteral("QTY"), Value::number(1)));
    ASSERT_TRUE((*t)->flushIndex());
    EXPECT_EQ((*t)->index()->tag(QStringLiteral("NAME"))->info.collation,
              QStringLiteral("GENERAL"));
    ASSERT_TRUE((*t)->replace(1, QStringLiteral("NAME"), Value::text(QStringLiteral("d"))));
    auto e = (*t)->index()->entries(QStringLiteral("NAME"));
    ASSERT_TRUE(e);
    std::vector<quint32> recs;
    for (const CdxEntry& x : *e) recs.push_back(x.recno);
    EXPECT_EQ(recs, (std::vector<quint32>{2, 3, 1}));
    EXPECT_EQ((*t)->index()->tag(QStringLiteral("NAME"))->info.collation,
              QStringLiteral("MACHINE"));
}

TEST(TableIndex, FixtureTablesOpenTheirIndexes) {
    struct Case {
        const char* dbf;
        const char* tag;
        int keyLength;
    };
    for (const Case& c : std::vector<Case>{{"foxprodb/calls.dbf", "CALL_ID", 4},
                                           {"foxprodb/contacts.dbf", "TYPE_ID", 4},
                                           {"foxprodb/setup.dbf", "KEY_NAME", 50}}) {
        SCOPED_TRACE(c.dbf);
        auto t = Table::open(xbtest::fixture(QString::fromLatin1(c.dbf)), OpenMode::ReadOnly);
        ASSERT_TRUE(t);
        ASSERT_NE((*t)->index(), nullptr) << (*t)->indexProblem().toStdString();
        // What the container tells of the long name the tag uses.
        (*t)->setLongNames({{QStringLiteral("CONTACT_TY"), QStringLiteral("contact_type_id")}});
        const TableIndex::Tag* tag = (*t)->index()->tag(QString::fromLatin1(c.tag));
        ASSERT_NE(tag, nullptr);
        EXPECT_TRUE(tag->updatable()) << tag->compileError.toStdString();
        EXPECT_EQ(tag->info.keyLength, c.keyLength);
        // The keys we compute are the ones the file holds.
        auto e = (*t)->index()->entries(QString::fromLatin1(c.tag));
        ASSERT_TRUE(e);
        ASSERT_FALSE(e->empty());
        for (const CdxEntry& x : *e) {
            auto raw = (*t)->rawRecord(x.recno);
            ASSERT_TRUE(raw);
            auto k = (*t)->index()->keyOf(*tag, raw->constData(), x.recno);
            ASSERT_TRUE(k && *k);
            EXPECT_EQ(**k, x.key) << x.recno;
        }
    }
}
