// Reading index files that Visual FoxPro wrote: every tag's order against the table's values.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <functional>

#include "cdx_support.h"
#include "xbase/cdx.h"
#include "xbase/cdxkey.h"

using namespace xbase;
using cdxtest::MiniDbf;

namespace {

const QString kDir = QStringLiteral(VESSAR_FIXTURES_DIR "/foxprodb/");

using KeyOf = std::function<QByteArray(const MiniDbf&, size_t)>;

KeyOf intKey(const char* field) {
    return [field](const MiniDbf& t, size_t r) { return cdxIntegerKey(t.integer(r, field)); };
}

// STR(parentid)+objecttype+LOWER(objectname), as the container's index has it.
QByteArray containerKey(const MiniDbf& t, size_t r, bool withName) {
    QByteArray k = QByteArray::number(t.integer(r, "PARENTID")).rightJustified(10, ' ');
    k += t.raw(r, "OBJECTTYPE");
    if (withName) k += t.raw(r, "OBJECTNAME").toLower();
    return k;
}

struct FixtureTag {
    const char* cdx;
    const char* dbf;
    const char* tag;
    const char* keyExpression;
    const char* forExpression;
    int keyLength;
    CdxKeyType type;
    bool candidate;
    KeyOf key;
    bool skipDeleted;
};

std::vector<FixtureTag> fixtureTags() {
    return {
        {"calls.CDX", "calls.dbf", "CALL_ID", "call_id", "", 4, CdxKeyType::Integer, true,
         intKey("CALL_ID"), false},
        {"calls.CDX", "calls.dbf", "CONTACT_ID", "contact_id", "", 4, CdxKeyType::Integer, false,
         intKey("CONTACT_ID"), false},
        {"contacts.CDX", "contacts.dbf", "CONTACT_ID", "contact_id", "", 4, CdxKeyType::Integer,
         true, intKey("CONTACT_ID"), false},
        {"contacts.CDX", "contacts.dbf", "TYPE_ID", "contact_type_id", "", 4, CdxKeyType::Integer,
         false, intKey("CONTACT_TY"), false},
        {"types.CDX", "types.dbf", "TYPE_ID", "contact_type_id", "", 4, CdxKeyType::Integer, true,
         intKey("CONTACT_TY"), false},
        {"setup.CDX", "setup.dbf", "KEY_NAME", "key_name", "", 50, CdxKeyType::Character, true,
         [](const MiniDbf& t, size_t r) { return t.raw(r, "KEY_NAME"); }, false},
        {"FOXPRO-DB-TEST.DCX", "FOXPRO-DB-TEST.DBC", "OBJECTNAME",
         "STR(parentid)+objecttype+LOWER(objectname)", ".NOT.DELETED()", 148, CdxKeyType::Character,
         false, [](const MiniDbf& t, size_t r) { return containerKey(t, r, true); }, true},
        {"FOXPRO-DB-TEST.DCX", "FOXPRO-DB-TEST.DBC", "OBJECTTYPE", "STR(parentid)+objecttype",
         ".NOT.DELETED()", 20, CdxKeyType::Character, false,
         [](const MiniDbf& t, size_t r) { return containerKey(t, r, false); }, true},
    };
}

// The table's records sorted by the key, ties by record number: what the tag must hold.
std::vector<CdxEntry> expected(const FixtureTag& c, const MiniDbf& t) {
    std::vector<CdxEntry> out;
    for (size_t r = 0; r < t.records.size(); ++r)
        if (!(c.skipDeleted && t.deleted(r))) out.push_back({c.key(t, r), quint32(r + 1)});
    std::sort(out.begin(), out.end(), [](const CdxEntry& a, const CdxEntry& b) {
        return a.key != b.key ? a.key < b.key : a.recno < b.recno;
    });
    return out;
}

}  // namespace

TEST(CdxFixtures, EveryTagHoldsTheTableInKeyOrder) {
    for (const FixtureTag& c : fixtureTags()) {
        SCOPED_TRACE(std::string(c.cdx) + " " + c.tag);
        MiniDbf table;
        ASSERT_TRUE(table.load(kDir + c.dbf));
        auto f = CdxFile::open(kDir + c.cdx);
        ASSERT_TRUE(f) << f.message().toStdString();
        const CdxTagInfo* t = (*f)->tag(QString::fromLatin1(c.tag).toLower());
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->name, QString::fromLatin1(c.tag));
        EXPECT_EQ(t->keyExpression, QString::fromLatin1(c.keyExpression));
        EXPECT_EQ(t->forExpression, QString::fromLatin1(c.forExpression));
        EXPECT_EQ(t->hasFor, *c.forExpression != '\0');
        EXPECT_EQ(t->keyLength, c.keyLength);
        EXPECT_EQ(t->keyType, c.type);
        EXPECT_EQ(t->candidate, c.candidate);
        EXPECT_FALSE(t->unique);
        EXPECT_FALSE(t->descending);
        EXPECT_EQ(t->collation, QStringLiteral("MACHINE"));

        const std::vector<CdxEntry> want = expected(c, table);
        auto got = (*f)->entries(c.tag);
        ASSERT_TRUE(got) << got.message().toStdString();
        EXPECT_EQ(*got, want);

        // The same walking the cursor both ways.
        auto cur = (*f)->cursor(c.tag);
        ASSERT_TRUE(cur);
        std::vector<CdxEntry> fwd, back;
        for (bool ok = cur->first(); ok; ok = cur->next()) fwd.push_back(cur->entry());
        EXPECT_TRUE(cur->isEof());
        for (bool ok = cur->last(); ok; ok = cur->prev()) back.push_back(cur->entry());
        EXPECT_TRUE(cur->isBof());
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(fwd, want);
        EXPECT_EQ(back, want);

        // Seek finds the first record of every key.
        for (size_t i = 0; i < want.size(); ++i) {
            if (i > 0 && want[i].key == want[i - 1].key) continue;
            CdxSeekResult r = cur->seek(want[i].key);
            EXPECT_TRUE(r.found);
            EXPECT_EQ(r.entry, want[i]);
        }
    }
}

TEST(CdxFixtures, SeekKnownValuesAndMisses) {
    auto calls = CdxFile::open(kDir + "calls.CDX");
    ASSERT_TRUE(calls);
    auto c = (*calls)->cursor("contact_id");
    ASSERT_TRUE(c);
    CdxSeekResult r = c->seek(cdxIntegerKey(2));
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.entry.recno, 6u);
    r = c->seek(cdxIntegerKey(0));  // before the first: lands on it
    EXPECT_FALSE(r.found);
    EXPECT_FALSE(r.eof);
    EXPECT_EQ(r.entry.key, cdxIntegerKey(1));
    r = c->seek(cdxIntegerKey(6));  // after the last
    EXPECT_FALSE(r.found);
    EXPECT_TRUE(r.eof);
    EXPECT_TRUE(c->isEof());

    auto dcx = CdxFile::open(kDir + "FOXPRO-DB-TEST.DCX");
    ASSERT_TRUE(dcx);
    auto d = (*dcx)->cursor("OBJECTNAME");
    ASSERT_TRUE(d);
    // A prefix crossing the interior level: the fields of table 12 (contacts).
    r = d->seek("        12Field     ", CdxSeekMode::Prefix);
    EXPECT_TRUE(r.found);
    EXPECT_TRUE(r.entry.key.startsWith("        12Field     address"));
    int fields = 0;
    for (bool ok = d->isValid(); ok; ok = d->next()) {
        if (!d->entry().key.startsWith("        12Field     ")) break;
        ++fields;
    }
    EXPECT_EQ(fields, 29);
    r = d->seek("        12Field     company_name", CdxSeekMode::Prefix);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.entry.recno, 23u);
    r = d->seek("        12Field     company_name", CdxSeekMode::Exact);
    EXPECT_TRUE(r.found);
    r = d->seek("        12Field     company", CdxSeekMode::Exact);  // exact needs all of it
    EXPECT_FALSE(r.found);
    EXPECT_TRUE(r.entry.key.startsWith("        12Field     company_name"));
}
