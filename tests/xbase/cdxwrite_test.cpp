// Writing index files: what we write reads back, and the Perl peer reads it the same way.

#include <gtest/gtest.h>

#include <QDate>
#include <QTemporaryDir>
#include <algorithm>
#include <random>

#include "cdx_support.h"
#include "xbase/cdx.h"
#include "xbase/cdxkey.h"
#include "xbase/cdxwriter.h"

using namespace xbase;
using cdxtest::MiniDbf;
using cdxtest::perlTag;

namespace {

const QString kDir = QStringLiteral(VESSAR_FIXTURES_DIR "/foxprodb/");

bool byKey(const CdxEntry& a, const CdxEntry& b) {
    return a.key != b.key ? a.key < b.key : a.recno < b.recno;
}

std::vector<CdxEntry> sorted(std::vector<CdxEntry> v) {
    std::sort(v.begin(), v.end(), byKey);
    return v;
}

CdxTagSpec spec(const char* name, const char* expr, CdxKeyType type, int kl,
                std::vector<CdxEntry> entries) {
    CdxTagSpec s;
    s.name = QString::fromLatin1(name);
    s.keyExpression = QString::fromLatin1(expr);
    s.keyType = type;
    s.keyLength = kl;
    s.entries = std::move(entries);
    return s;
}

// A table made by the Python peer, with the values our keys come from.
const char* kMakeTable = R"(
import sys, datetime, dbf
t = dbf.Table(sys.argv[1], 'NAME C(20); QTY N(10,2); BORN D; ID I', dbf_type='vfp', codepage='cp1251')
t.open(dbf.READ_WRITE)
rows = [('Шевченко', 12.5, (1814, 3, 9), 7), ('Franko', -3.25, (1856, 8, 27), -2),
        ('Леся', 0, (1871, 2, 25), 0), ('Ґалаґан', 1000000, (1999, 12, 31), 100000),
        ('Franko', 7, None, 3), ('Іваненко', -0.5, (2024, 2, 29), -100000),
        ('', 0.01, (1900, 1, 1), 1), ('Євген', 12.5, (1814, 3, 9), 2)]
for n, q, b, i in rows:
    t.append((n, q, datetime.date(*b) if b else None, i))
t.close()
)";

double parseNumber(const QByteArray& raw) { return raw.trimmed().toDouble(); }

QDate parseDate(const QByteArray& raw) {
    return QDate::fromString(QString::fromLatin1(raw), QStringLiteral("yyyyMMdd"));
}

void setStructuralFlag(const QString& dbf) {
    QFile f(dbf);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(28);
    char flag = 0;
    f.getChar(&flag);
    f.seek(28);
    f.putChar(char(flag | 0x01));
}

}  // namespace

TEST(CdxWrite, FixtureTagsRoundTrip) {
    QTemporaryDir tmp;
    for (const char* file :
         {"calls.CDX", "contacts.CDX", "setup.CDX", "types.CDX", "FOXPRO-DB-TEST.DCX"}) {
        SCOPED_TRACE(file);
        auto src = CdxFile::open(kDir + file);
        ASSERT_TRUE(src);
        std::vector<CdxTagSpec> specs;
        for (const CdxTagInfo& t : (*src)->tags()) {
            auto s = (*src)->exportTag(t.name);
            ASSERT_TRUE(s);
            specs.push_back(*s);
        }
        const QString out = tmp.filePath(file);
        ASSERT_TRUE(writeCdxFile(out, specs));
        auto back = CdxFile::open(out);
        ASSERT_TRUE(back) << back.message().toStdString();
        ASSERT_EQ((*back)->tags().size(), (*src)->tags().size());
        for (const CdxTagInfo& t : (*src)->tags()) {
            const CdxTagInfo* b = (*back)->tag(t.name);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->keyExpression, t.keyExpression);
            EXPECT_EQ(b->forExpression, t.forExpression);
            EXPECT_EQ(b->options, t.options);
            EXPECT_EQ(b->keyLength, t.keyLength);
            EXPECT_EQ(b->keyType, t.keyType);
            EXPECT_EQ(*(*back)->entries(t.name), *(*src)->entries(t.name));
        }
    }
}

TEST(CdxWrite, PeerReadsOurTagsOfAPeerTable) {
    QTemporaryDir tmp;
    const QString dbf = tmp.filePath("t.dbf"), cdx = tmp.filePath("t.cdx");
    QString err;
    ASSERT_TRUE(cdxtest::runPython(QString::fromUtf8(kMakeTable), {dbf}, &err))
        << err.toStdString();
    MiniDbf t;
    ASSERT_TRUE(t.load(dbf));
    ASSERT_EQ(t.records.size(), 8u);

    std::vector<CdxEntry> names, qty, born, ids, positive;
    for (size_t r = 0; r < t.records.size(); ++r) {
        const quint32 rec = quint32(r + 1);
        names.push_back({t.raw(r, "NAME"), rec});
        qty.push_back({cdxNumericKey(parseNumber(t.raw(r, "QTY"))), rec});
        born.push_back({cdxDateKey(parseDate(t.raw(r, "BORN"))), rec});
        ids.push_back({cdxIntegerKey(t.integer(r, "ID")), rec});
        if (parseNumber(t.raw(r, "QTY")) > 0) positive.push_back({t.raw(r, "NAME"), rec});
    }
    std::vector<CdxTagSpec> specs = {
        spec("NAME", "name", CdxKeyType::Character, 20, names),
        spec("QTY", "qty", CdxKeyType::Numeric, 8, qty),
        spec("BORN", "born", CdxKeyType::Date, 8, born),
        spec("ID", "id", CdxKeyType::Integer, 4, ids),
        spec("NAMEDESC", "name", CdxKeyType::Character, 20, names),
        spec("POSITIVE", "name", CdxKeyType::Character, 20, positive),
    };
    specs[4].descending = true;
    specs[5].forExpression = QStringLiteral("qty > 0");
    ASSERT_TRUE(writeCdxFile(cdx, specs));
    setStructuralFlag(dbf);

    auto f = CdxFile::open(cdx);
    ASSERT_TRUE(f);
    struct Case {
        const char* tag;
        const char* perlType;
        std::vector<CdxEntry> want;  // stored order
    };
    const std::vector<Case> cases = {
        {"NAME", "char", sorted(names)},     {"QTY", "num", sorted(qty)},
        {"BORN", "date", sorted(born)},      {"ID", "num", sorted(ids)},
        {"NAMEDESC", "char", sorted(names)}, {"POSITIVE", "char", sorted(positive)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const CdxTagInfo* info = (*f)->tag(c.tag);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(*(*f)->storedEntries(c.tag), c.want);
        std::vector<CdxEntry> logical = c.want;
        if (info->descending) std::reverse(logical.begin(), logical.end());
        EXPECT_EQ(*(*f)->entries(c.tag), logical);

        bool ok = false;
        const QStringList peer = perlTag(cdx, c.tag, c.perlType, &ok);
        ASSERT_TRUE(ok) << peer.join('\n').toStdString();
        ASSERT_EQ(peer.size(), qsizetype(c.want.size()));
        for (size_t i = 0; i < c.want.size(); ++i) {
            const QStringList parts = peer[qsizetype(i)].split(' ');
            EXPECT_EQ(parts[0].toUInt(), c.want[i].recno) << i;
            // The peer cuts the fill from key ends: blanks of text, zeros of numbers.
            QByteArray k = c.want[i].key;
            const char fill = cdxFillByte(info->keyType);
            while (!k.isEmpty() && k.back() == fill) k.chop(1);
            EXPECT_EQ(parts.value(1).toLatin1(), k.toHex()) << i;
        }
    }
}

namespace {

// Keys "00000000", "00000002", ...: even numbers present, odd ones absent.
std::vector<CdxEntry> evenKeys(int n, std::mt19937& rng) {
    std::vector<CdxEntry> v;
    std::vector<quint32> recs(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) recs[size_t(i)] = quint32(i + 1);
    std::shuffle(recs.begin(), recs.end(), rng);
    for (int i = 0; i < n; ++i)
        v.push_back({QByteArray::number(2 * i).rightJustified(8, '0') + "  ", recs[size_t(i)]});
    std::shuffle(v.begin(), v.end(), rng);
    return v;
}

}  // namespace

TEST(CdxWrite, SeekOnALargeTagFindsAndMisses) {
    QTemporaryDir tmp;
    const QString cdx = tmp.filePath("big.cdx");
    std::mt19937 rng(7);
    const int n = 100000;
    std::vector<CdxEntry> entries = evenKeys(n, rng);
    CdxTagSpec asc = spec("CODE", "code", CdxKeyType::Character, 10, entries);
    CdxTagSpec desc = asc;
    desc.name = QStringLiteral("CODEDESC");
    desc.descending = true;
    ASSERT_TRUE(writeCdxFile(cdx, {asc, desc}));
    auto f = CdxFile::open(cdx);
    ASSERT_TRUE(f);
    const std::vector<CdxEntry> want = sorted(entries);
    ASSERT_EQ(*(*f)->storedEntries("CODE"), want);

    auto c = (*f)->cursor("CODE");
    auto d = (*f)->cursor("CODEDESC");
    ASSERT_TRUE(c && d);
    auto key = [](int v) { return QByteArray::number(v).rightJustified(8, '0'); };
    for (int i = 0; i < n; ++i) {
        const CdxEntry& e = want[size_t(i)];
        CdxSeekResult r = c->seek(e.key);
        ASSERT_TRUE(r.found) << i;
        ASSERT_EQ(r.entry, e);
        r = d->seek(e.key);
        ASSERT_TRUE(r.found) << i;
        ASSERT_EQ(r.entry, e);
        // Absent odd key: ascending lands on the next greater, descending on the next smaller.
        r = c->seek(key(2 * i + 1));
        ASSERT_FALSE(r.found);
        if (i + 1 < n) {
            ASSERT_FALSE(r.eof);
            ASSERT_EQ(r.entry, want[size_t(i + 1)]);
        } else {
            ASSERT_TRUE(r.eof);
        }
        r = d->seek(key(2 * i + 1));
        ASSERT_FALSE(r.found);
        ASSERT_FALSE(r.eof);
        ASSERT_EQ(r.entry, e);
    }
    struct Miss {
        QByteArray key;
        CdxSeekMode mode;
        bool found;
        bool eof;
        int at;  // index into want when not eof
    };
    const std::vector<Miss> edges = {
        {"", CdxSeekMode::Prefix, true, false, 0},             // empty prefix: the first
        {"/", CdxSeekMode::Exact, false, false, 0},            // before the first
        {"00000000", CdxSeekMode::Exact, true, false, 0},      // blank padded
        {"0000000", CdxSeekMode::Exact, false, false, 0},      // "0000000 " < "00000000"
        {"0000000", CdxSeekMode::Prefix, true, false, 0},      // prefix of several
        {"0001", CdxSeekMode::Prefix, true, false, 5000},      // first of a range
        {"00199998", CdxSeekMode::Exact, true, false, n - 1},  // the last
        {"00199999", CdxSeekMode::Exact, false, true, 0},      // after the last
        {"9", CdxSeekMode::Prefix, false, true, 0},            // prefix after the last
        {"00000000  x", CdxSeekMode::Prefix, true, false, 0},  // cut to the key length
    };
    for (const Miss& m : edges) {
        SCOPED_TRACE(m.key.toStdString());
        CdxSeekResult r = c->seek(m.key, m.mode);
        EXPECT_EQ(r.found, m.found);
        EXPECT_EQ(r.eof, m.eof);
        if (!m.eof) {
            EXPECT_EQ(r.entry, want[size_t(m.at)]);
        }
    }
    // Counting a run of keys takes what collecting it takes and stops in the same place, over
    // whole leaves and parts of them, within a limit or not.
    for (const QByteArray prefix : {"", "0", "0001", "00012", "000123", "00199998", "9"}) {
        for (size_t max : {size_t(-1), size_t(777), size_t(1)}) {
            SCOPED_TRACE(prefix.toStdString() + " " + std::to_string(max));
            size_t expect = 0;
            for (const CdxEntry& e : want) expect += e.key.startsWith(prefix);
            expect = std::min(expect, max);
            auto counter = (*f)->cursor("CODE");
            std::vector<quint32> taken;
            c->seek(prefix, CdxSeekMode::Prefix);
            counter->seek(prefix, CdxSeekMode::Prefix);
            EXPECT_EQ(c->collect(prefix, max, taken), expect);
            EXPECT_EQ(taken.size(), expect);
            EXPECT_EQ(counter->count(prefix, max), expect);
            EXPECT_EQ(counter->isEof(), c->isEof());
            if (!c->isEof()) {
                EXPECT_EQ(counter->entry(), c->entry());
            }
        }
    }
    // Descending: before the first in stored order is past the end in the tag's order.
    EXPECT_TRUE(d->seek("/").eof);
    CdxSeekResult r = d->seek("9", CdxSeekMode::Prefix);
    EXPECT_FALSE(r.found);
    EXPECT_EQ(r.entry, want.back());
    r = d->seek("0001", CdxSeekMode::Prefix);  // first in the tag's order: the greatest match
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.entry, want[9999]);
}

TEST(CdxWrite, CursorMovesAcrossLeavesBothWays) {
    QTemporaryDir tmp;
    const QString cdx = tmp.filePath("m.cdx");
    std::mt19937 rng(3);
    std::vector<CdxEntry> entries = evenKeys(3000, rng);
    CdxTagSpec desc = spec("D", "code", CdxKeyType::Character, 10, entries);
    desc.descending = true;
    ASSERT_TRUE(writeCdxFile(cdx, {spec("A", "code", CdxKeyType::Character, 10, entries), desc}));
    auto f = CdxFile::open(cdx);
    ASSERT_TRUE(f);
    const std::vector<CdxEntry> want = sorted(entries);
    for (const char* tag : {"A", "D"}) {
        SCOPED_TRACE(tag);
        std::vector<CdxEntry> order = want;
        if (*tag == 'D') std::reverse(order.begin(), order.end());
        auto c = (*f)->cursor(tag);
        ASSERT_TRUE(c);
        ASSERT_TRUE(c->first());
        EXPECT_EQ(c->entry(), order.front());
        EXPECT_TRUE(c->skip(1234));
        EXPECT_EQ(c->entry(), order[1234]);
        EXPECT_TRUE(c->skip(-1000));
        EXPECT_EQ(c->entry(), order[234]);
        EXPECT_FALSE(c->skip(-235));
        EXPECT_TRUE(c->isBof());
        EXPECT_TRUE(c->next());  // from BOF to the first
        EXPECT_EQ(c->entry(), order.front());
        ASSERT_TRUE(c->last());
        EXPECT_EQ(c->entry(), order.back());
        EXPECT_FALSE(c->next());
        EXPECT_TRUE(c->isEof());
        EXPECT_TRUE(c->prev());  // from EOF to the last
        EXPECT_EQ(c->entry(), order.back());
    }
}

TEST(CdxWrite, PeerReadsAMultiLevelTag) {
    QTemporaryDir tmp;
    const QString cdx = tmp.filePath("m.cdx");
    std::mt19937 rng(5);
    std::vector<CdxEntry> entries = evenKeys(20000, rng);
    std::vector<CdxEntry> nums;
    for (const CdxEntry& e : entries)
        nums.push_back({cdxNumericKey(e.key.trimmed().toDouble() - 20000), e.recno});
    ASSERT_TRUE(writeCdxFile(cdx, {spec("CODE", "code", CdxKeyType::Character, 10, entries),
                                   spec("N", "val(code)", CdxKeyType::Numeric, 8, nums)}));
    auto f = CdxFile::open(cdx);
    ASSERT_TRUE(f);
    for (const char* tag : {"CODE", "N"}) {
        SCOPED_TRACE(tag);
        bool ok = false;
        const QStringList peer = perlTag(cdx, tag, *tag == 'N' ? "num" : "char", &ok);
        ASSERT_TRUE(ok) << peer.join('\n').toStdString();
        const std::vector<CdxEntry> ours = *(*f)->entries(tag);
        ASSERT_EQ(peer.size(), qsizetype(ours.size()));
        const char fill = cdxFillByte((*f)->tag(tag)->keyType);
        for (size_t i = 0; i < ours.size(); ++i) {
            QByteArray k = ours[i].key;
            while (!k.isEmpty() && k.back() == fill) k.chop(1);
            ASSERT_EQ(peer[qsizetype(i)], QString::number(ours[i].recno) + ' ' + k.toHex()) << i;
        }
    }
}

// A key sharing a prefix with the previous one that reaches into its cut blanks: readers that
// fill cut ends with zeros must still read every key exactly.
TEST(CdxWrite, PeerReadsKeysSharingThePreviousKeysBlanks) {
    QTemporaryDir tmp;
    const QString cdx = tmp.filePath("b.cdx");
    const QStringList words = {QStringLiteral("ВИМОГИ"),     QStringLiteral("ВИМОГИ БЕЗПЕКИ"),
                               QStringLiteral("ВИМОГИ  ДО"), QStringLiteral("ВИМОГИ  ДО ТЕХ"),
                               QStringLiteral("А"),          QStringLiteral("А Б"),
                               QStringLiteral("А Б В"),      QStringLiteral("ГОСТ 1 2")};
    std::vector<CdxEntry> entries;
    for (qsizetype i = 0; i < words.size(); ++i)
        entries.push_back(
            {cdxCharacterKey(words[i], 20, platform::CodePage::Windows1251), quint32(i + 1)});
    ASSERT_TRUE(writeCdxFile(cdx, {spec("NAME", "name", CdxKeyType::Character, 20, entries)}));
    auto f = CdxFile::open(cdx);
    ASSERT_TRUE(f);
    const std::vector<CdxEntry> ours = *(*f)->entries("NAME");
    EXPECT_EQ(ours, sorted(entries));
    bool ok = false;
    const QStringList peer = perlTag(cdx, "NAME", "char", &ok);
    ASSERT_TRUE(ok) << peer.join('\n').toStdString();
    EXPECT_EQ(peer.join('\n').toStdString(),
              cdxtest::asPeerLines(ours, ' ').join('\n').toStdString());
}
