// Changing index files: rebuilding and removing tags, collations we cannot build, refusals
// that leave the file as it was, readers that notice another writer, damaged files.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

#include "cdx_support.h"
#include "xbase/cdx.h"
#include "xbase/cdxwriter.h"

using namespace xbase;

namespace {

// Builds a tag spec whose key expression is fixed, so a test varies only the name, entries and key
// length. The default length of 4 matches the keys that codes() makes; a list with keys of another
// size needs its own kl.
CdxTagSpec charTag(const char* name, std::vector<CdxEntry> entries, int kl = 4) {
    CdxTagSpec s;
    s.name = QString::fromLatin1(name);
    s.keyExpression = QStringLiteral("code");
    s.keyLength = kl;
    s.entries = std::move(entries);
    return s;
}

// Makes one entry for each number from `from` to `to`, both included. The key is "k", two digits
// and a space, so 5 becomes "k05 " with record 6. Zero padding keeps byte order equal to number
// order up to 99; 100 would give a five-byte key. The record comes from the number, not from its
// place in the list, so lists built with different steps agree on the keys they share.
std::vector<CdxEntry> codes(int from, int to, int step, quint32 rec0 = 1) {
    std::vector<CdxEntry> v;
    for (int i = from; i <= to; i += step)
        v.push_back({"k" + QByteArray::number(i).rightJustified(2, '0') + " ", rec0 + quint32(i)});
    return v;
}

// Reads the whole file for before-and-after comparisons. A file that cannot be opened gives an
// empty array, the same as an empty file.
QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(CdxEdit, ReplaceAndDeleteTags) {
    QTemporaryDir tmp;
    const QString path = tmp.filePath("e.cdx");
    CdxTagSpec b = charTag("B", codes(0, 9, 1));
    // A value other than the default, so that the check after the rebuild can tell a counter
    // carried on from the old tag (4 becomes 5) from one that started afresh.
    b.updateCounter = 4;
    ASSERT_TRUE(writeCdxFile(path, {charTag("A", codes(0, 50, 5)), b}));

    // The lower-case name must match the existing B. If case counted, this would add a fourth tag
    // and the size check below would fail.
    ASSERT_TRUE(replaceCdxTag(path, charTag("b", codes(20, 29, 1))));
    // No tag C exists yet, so here the replace call has to add one.
    ASSERT_TRUE(replaceCdxTag(path, charTag("C", codes(1, 3, 1))));
    {
        auto f = CdxFile::open(path);
        ASSERT_TRUE(f);
        ASSERT_EQ((*f)->tags().size(), 3u);
        EXPECT_EQ(*(*f)->entries("A"), codes(0, 50, 5));
        EXPECT_EQ(*(*f)->entries("B"), codes(20, 29, 1));
        EXPECT_EQ((*f)->tag("B")->updateCounter, 5u);
        EXPECT_EQ(*(*f)->entries("C"), codes(1, 3, 1));
    }
    ASSERT_TRUE(deleteCdxTag(path, "a"));
    const QByteArray before = bytesOf(path);
    EXPECT_FALSE(deleteCdxTag(path, "A"));  // gone already
    // A refused delete must not rewrite the file, not even with equivalent content in another
    // layout.
    EXPECT_EQ(bytesOf(path), before);
    auto f = CdxFile::open(path);
    ASSERT_TRUE(f);
    ASSERT_EQ((*f)->tags().size(), 2u);
    EXPECT_EQ((*f)->findTag("A"), -1);
    EXPECT_EQ(*(*f)->entries("B"), codes(20, 29, 1));
    ASSERT_TRUE(deleteCdxTag(path, "B"));
    ASSERT_TRUE(deleteCdxTag(path, "C"));
    auto empty = CdxFile::open(path);  // a file with no tags is still valid
    ASSERT_TRUE(empty);
    EXPECT_TRUE((*empty)->tags().empty());
}

TEST(CdxEdit, OtherCollationsAreKeptButNotRebuilt) {
    QTemporaryDir tmp;
    const QString path = tmp.filePath("g.cdx");
    CdxTagSpec g = charTag("G", codes(0, 9, 1));
    g.collation = QStringLiteral("GENERAL");  // stored weights, copied as they are
    ASSERT_TRUE(writeCdxFile(path, {g, charTag("M", codes(0, 9, 3))}));
    // Rebuilding M must carry its neighbour G across with its collation and entries unchanged.
    ASSERT_TRUE(replaceCdxTag(path, charTag("M", codes(0, 9, 2))));
    {
        auto f = CdxFile::open(path);
        ASSERT_TRUE(f);
        EXPECT_EQ((*f)->tag("G")->collation, QStringLiteral("GENERAL"));
        EXPECT_FALSE((*f)->tag("G")->isMachine());
        EXPECT_EQ(*(*f)->entries("G"), codes(0, 9, 1));
    }
    const QByteArray before = bytesOf(path);
    // The new spec asks for no special collation, but the tag in the file has one. By default the
    // call refuses instead of silently changing how G is ordered.
    EXPECT_FALSE(replaceCdxTag(path, charTag("G", codes(5, 9, 1))));
    CdxTagSpec weights = charTag("M", codes(0, 9, 1));
    weights.collation = QStringLiteral("GENERAL");
    EXPECT_FALSE(replaceCdxTag(path, weights));  // we cannot compute such weights
    EXPECT_EQ(bytesOf(path), before);
    // The same spec that was refused above now passes, because the caller agrees to lose the
    // collation. G then reads back as a machine-order tag.
    ASSERT_TRUE(
        replaceCdxTag(path, charTag("G", codes(5, 9, 1)), CdxCollationPolicy::ConvertToMachine));
    auto f = CdxFile::open(path);
    ASSERT_TRUE(f);
    EXPECT_TRUE((*f)->tag("G")->isMachine());
    EXPECT_EQ(*(*f)->entries("G"), codes(5, 9, 1));
}

TEST(CdxEdit, BadSpecsFailAndLeaveTheFile) {
    QTemporaryDir tmp;
    const QString path = tmp.filePath("v.cdx");
    ASSERT_TRUE(writeCdxFile(path, {charTag("OK", codes(0, 3, 1))}));
    const QByteArray before = bytesOf(path);
    std::vector<CdxEntry> dup = codes(0, 3, 1);
    // codes() has already given "k01 " record 2, so this key now belongs to two records, which a
    // candidate tag must reject.
    dup.push_back({"k01 ", 99});
    struct Case {
        const char* why;
        std::vector<CdxTagSpec> tags;
    };
    CdxTagSpec candidate = charTag("C", dup);
    candidate.candidate = true;
    CdxTagSpec noExpr = charTag("E", {});
    noExpr.keyExpression.clear();
    CdxTagSpec longExpr = charTag("L", {});
    // The two expressions come to 600 characters together, and it is their shared storage that has
    // to overflow.
    longExpr.keyExpression = QString(300, 'x');
    longExpr.forExpression = QString(300, 'y');
    // Each case breaks one rule and is otherwise acceptable, so a failure points at that rule. For
    // example, "abc" is three bytes in a tag whose key length is 4.
    const std::vector<Case> cases = {
        {"digit first", {charTag("1BAD", {})}},
        {"name too long", {charTag("ELEVENCHARS", {})}},
        {"odd character", {charTag("A-B", {})}},
        {"key of wrong length", {charTag("W", {{"abc", 1}})}},
        {"key length 0", {charTag("Z", {}, 0)}},
        {"key length 241", {charTag("Z", {}, 241)}},
        {"same name twice", {charTag("T", {}), charTag("t", {})}},
        {"candidate duplicate", {candidate}},
        {"no key expression", {noExpr}},
        {"expressions over the pool", {longExpr}},
    };
    // Every case writes over the same good file, so the byte comparison shows that a spec is
    // rejected before the target is touched.
    for (const Case& c : cases) {
        EXPECT_FALSE(writeCdxFile(path, c.tags)) << c.why;
        EXPECT_EQ(bytesOf(path), before) << c.why;
    }
    EXPECT_FALSE(writeCdxFile(tmp.filePath("no/such/dir/x.cdx"), {charTag("OK", {})}));
}

TEST(CdxEdit, UniqueKeepsTheFirstRecordOfEachKey) {
    QTemporaryDir tmp;
    const QString path = tmp.filePath("u.cdx");
    // The entries are out of order on purpose. For "bb  " record 9 is listed before record 2, yet
    // 2 is expected: the first record means the lowest number, not the earliest in the list.
    CdxTagSpec u = charTag("U", {{"bb  ", 9}, {"aa  ", 5}, {"bb  ", 2}, {"aa  ", 7}, {"cc  ", 1}});
    u.unique = true;
    ASSERT_TRUE(writeCdxFile(path, {u}));
    auto f = CdxFile::open(path);
    ASSERT_TRUE(f);
    EXPECT_TRUE((*f)->tag("U")->unique);
    const std::vector<CdxEntry> want = {{"aa  ", 5}, {"bb  ", 2}, {"cc  ", 1}};
    EXPECT_EQ(*(*f)->entries("U"), want);
}

TEST(CdxEdit, SharedReaderSeesAnotherWriter) {
    QTemporaryDir tmp;
    const QString path = tmp.filePath("s.cdx");
    ASSERT_TRUE(writeCdxFile(path, {charTag("T", codes(0, 98, 2))}));
    auto f = CdxFile::open(path);
    ASSERT_TRUE(f);
    auto c = (*f)->cursor("T");
    ASSERT_TRUE(c);
    // Parks the cursor on k10. In the file as first written, the next key is k12.
    ASSERT_TRUE(c->seek("k10 ").found);

    // Another program rewrites the file in place, with the odd keys added.
    const QString other = tmp.filePath("other.cdx");
    CdxTagSpec all = charTag("T", codes(0, 99, 1));
    all.updateCounter = 1;
    ASSERT_TRUE(writeCdxFile(other, {all}));
    {
        // ReadWrite without Truncate overwrites the same file from offset 0, so the reader's open
        // handle sees the new bytes. Replacing the file by rename would test a different path,
        // which comes further down.
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::ReadWrite));
        ASSERT_EQ(out.write(bytesOf(other)), bytesOf(other).size());
    }
    ASSERT_TRUE(c->next());
    EXPECT_EQ(c->entry(), codes(11, 11, 1)[0]);  // not the cached k12
    ASSERT_TRUE(c->prev());
    EXPECT_EQ(c->entry(), codes(10, 10, 1)[0]);
    EXPECT_TRUE(c->seek("k33 ").found);

    // A rebuild that replaces the file by rename, with another tag list.
    ASSERT_TRUE(writeCdxFile(path, {charTag("U", codes(0, 5, 1))}));
    ASSERT_TRUE((*f)->revalidate());
    EXPECT_NE((*f)->tag("U"), nullptr);
    EXPECT_EQ((*f)->tag("T"), nullptr);
    // The cursor's tag no longer exists. The error tells this apart from simply reaching the end,
    // where next() also returns false.
    EXPECT_FALSE(c->next());
    EXPECT_FALSE(c->error().isOk());
}

// A shared reader whose index is replaced by a damaged one says so, on every read, instead of
// showing an index without tags; a sound file put back later reads again.
TEST(CdxEdit, SharedReaderReportsAFailedReload) {
    QTemporaryDir tmp;
    const QString path = tmp.filePath("s.cdx");
    std::unique_ptr<CdxFile> f;
    if (writeCdxFile(path, {charTag("T", codes(0, 98, 2))}))
        if (auto opened = CdxFile::open(path)) f = std::move(*opened);
    ASSERT_TRUE(f);
    auto c = f->cursor("T");
    ASSERT_TRUE(c && c->first());

    const QString bad = tmp.filePath("bad.cdx");
    {
        QFile out(bad);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // Keeps only the first 700 bytes, so the copy ends long before the tag's data.
        out.write(bytesOf(path).left(700));
    }
    // QFile::rename will not overwrite an existing file, while std::rename replaces it on POSIX
    // systems. The path then names a new file although the reader opened the old one.
    ASSERT_EQ(std::rename(QFile::encodeName(bad).constData(), QFile::encodeName(path).constData()),
              0);
    // Checks the reason and not just the failure, so an unrelated error cannot pass. The assertion
    // result carries the actual message into the test output.
    const auto damaged = [](const QString& message) {
        return message.contains(QStringLiteral("закороткий"))
                   ? testing::AssertionSuccess()
                   : testing::AssertionFailure() << message.toStdString();
    };
    for (int round = 0; round < 2; ++round) {  // the failure holds on the next look, too
        SCOPED_TRACE(round);
        const platform::Status s = f->revalidate();
        EXPECT_FALSE(s);
        EXPECT_TRUE(damaged(s.message()));
        const auto e = f->entries("T");
        ASSERT_FALSE(e);
        EXPECT_TRUE(damaged(e.message()));
        const auto n = f->countEntries("T");
        ASSERT_FALSE(n);
        EXPECT_TRUE(damaged(n.message()));
        // A cursor must not pass the damage off as the end of the tag, so its error has to give
        // the same reason.
        EXPECT_FALSE(c->next());
        EXPECT_TRUE(damaged(c->error().message()));
    }

    ASSERT_TRUE(writeCdxFile(path, {charTag("T", codes(0, 9, 1))}));
    // The same reader object recovers without being opened again, and so does the cursor made
    // before the damage, once it is repositioned with first().
    EXPECT_TRUE(f->revalidate());
    const auto e = f->entries("T");
    ASSERT_TRUE(e) << e.message().toStdString();
    EXPECT_EQ(*e, codes(0, 9, 1));
    EXPECT_TRUE(c->first());
}

TEST(CdxEdit, DamagedFilesFailWithoutHanging) {
    QTemporaryDir tmp;
    const QString good = tmp.filePath("good.cdx");
    ASSERT_TRUE(writeCdxFile(good, {charTag("T", codes(0, 99, 1))}));
    const QByteArray bytes = bytesOf(good);
    // Offsets: directory header 0, its leaf 1024, the tag's header 1536, its root leaf 2560.
    struct Case {
        const char* why;
        std::function<void(QByteArray&)> spoil;
        bool opens;  // the directory still reads; the tag does not
    };
    // Overwrites four bytes at a file offset in little-endian order, whatever the byte order of
    // the host.
    auto put32 = [](QByteArray& b, int at, quint32 v) { qToLittleEndian(v, b.data() + at); };
    const std::vector<Case> cases = {
        {"short file", [](QByteArray& b) { b.truncate(700); }, false},
        {"directory root past the end", [&](QByteArray& b) { put32(b, 0, 1u << 30); }, false},
        {"tag key length 0", [](QByteArray& b) { b[1536 + 12] = 0; }, false},
        {"tag root past the end", [&](QByteArray& b) { put32(b, 1536, 0x7FFFFF00); }, false},
        {"leaf entry size 0", [](QByteArray& b) { b[2560 + 23] = 0; }, true},
        {"leaf key count too big", [](QByteArray& b) { b[2560 + 2] = char(0xFF); }, true},
        {"leaf linked to itself", [&](QByteArray& b) { put32(b, 2560 + 8, 2560); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case starts from a fresh copy of the sound bytes, so damage does not add up from
        // one case to the next.
        QByteArray b = bytes;
        c.spoil(b);
        const QString path = tmp.filePath("bad.cdx");
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(b);
        // Closing flushes the buffered bytes; otherwise the open below could see an incomplete
        // file.
        out.close();
        auto f = CdxFile::open(path);
        ASSERT_EQ(bool(f), c.opens) << (f ? "" : f.message().toStdString());
        if (!f) continue;
        // Reading the whole tag must fail outright, not return the entries gathered before the
        // damage.
        EXPECT_FALSE((*f)->entries("T"));
        auto cur = (*f)->cursor("T");
        ASSERT_TRUE(cur);
        int steps = 0;
        // The sound tag has 100 keys, so an honest walk ends far below 1000 steps. The cap turns
        // an endless loop, such as a leaf that links to itself, into a failed check instead of a
        // hung test.
        for (bool ok = cur->first(); ok && steps < 1000; ok = cur->next()) ++steps;
        EXPECT_LT(steps, 1000);
    }
}
