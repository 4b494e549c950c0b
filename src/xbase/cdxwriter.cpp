#include "xbase/cdxwriter.h"

#include "xbase/cdxpack.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace xbase {

using platform::Result;
using platform::Status;

namespace {

using cdxpack::Bits;
using cdxpack::bitsFor;
using cdxpack::kHeader;
using cdxpack::kLeafRoom;
using cdxpack::kNode;
using cdxpack::kNone;
using cdxpack::Packed;

void put16(char* p, quint16 v) { qToLittleEndian(v, p); }
void put32(char* p, quint32 v) { qToLittleEndian(v, p); }

struct Leaf {
    size_t first = 0, count = 0;
    int keyBytes = 0;
};

// The shape of one tag's tree before it has offsets.
struct Plan {
    int keyLength = 0;
    char fill = ' ';
    Bits bits;
    std::vector<Packed> packed;  // per entry
    std::vector<Leaf> leaves;
    // levels[0] groups the leaves into interior nodes, levels[1] groups levels[0], ...
    // each group is the count of children of one node.
    std::vector<std::vector<size_t>> levels;
    size_t nodeCount() const {
        size_t n = leaves.size();
        for (const auto& l : levels) n += l.size();
        return n;
    }
};

Plan plan(const std::vector<CdxEntry>& entries, int kl, char fill) {
    Plan p;
    p.keyLength = kl;
    p.fill = fill;
    quint32 maxRec = 0;
    for (const CdxEntry& e : entries) maxRec = std::max(maxRec, e.recno);
    p.bits = bitsFor(kl, maxRec);
    p.packed.resize(entries.size());
    Leaf cur;
    int used = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const char* k = entries[i].key.constData();
        auto packOne = [&](bool firstInLeaf) {
            return firstInLeaf ? cdxpack::packEntry(k, nullptr, nullptr, kl, fill)
                               : cdxpack::packEntry(k, entries[i - 1].key.constData(),
                                                    &p.packed[i - 1], kl, fill);
        };
        Packed pk = packOne(cur.count == 0);
        int cost = p.bits.bytes + (kl - pk.dup - pk.trail);
        if (cur.count > 0 && used + cost > kLeafRoom) {
            p.leaves.push_back(cur);
            cur = Leaf{i, 0, 0};
            used = 0;
            pk = packOne(true);
            cost = p.bits.bytes + (kl - pk.dup - pk.trail);
        }
        p.packed[i] = pk;
        cur.count++;
        cur.keyBytes += kl - pk.dup - pk.trail;
        used += cost;
    }
    p.leaves.push_back(cur);  // an empty tag still has its root leaf
    const size_t perNode = size_t(cdxpack::interiorCapacity(kl));
    size_t below = p.leaves.size();
    while (below > 1) {
        std::vector<size_t> groups;
        const size_t nodes = (below + perNode - 1) / perNode;
        // Spread the children evenly so no node is left nearly empty.
        for (size_t n = 0; n < nodes; ++n) groups.push_back(below / nodes + (n < below % nodes));
        p.levels.push_back(groups);
        below = groups.size();
    }
    return p;
}

// Writes the planned nodes at firstOffset.. (root first); returns the root's offset.
quint32 emitNodes(const Plan& p, const std::vector<CdxEntry>& entries, quint32 firstOffset,
                  quint16 rootLeafAttributes, QByteArray& out) {
    const int kl = p.keyLength;
    // Offsets: root level first, leaves last.
    const size_t levelsTotal = p.levels.size();
    std::vector<std::vector<quint32>> offs(levelsTotal + 1);  // [0] leaves, [k] levels[k-1]
    quint32 next = firstOffset;
    for (size_t k = levelsTotal + 1; k-- > 0;) {
        const size_t n = k == 0 ? p.leaves.size() : p.levels[k - 1].size();
        for (size_t i = 0; i < n; ++i, next += kNode) offs[k].push_back(next);
    }
    const qsizetype base = out.size();
    out.resize(base + qsizetype(next - firstOffset), '\0');
    auto at = [&](quint32 off) { return out.data() + base + (off - firstOffset); };
    const bool rootIsLeaf = levelsTotal == 0;
    for (size_t li = 0; li < p.leaves.size(); ++li) {
        const Leaf& L = p.leaves[li];
        const quint32 off = offs[0][li];
        cdxpack::emitLeaf(at(off), rootIsLeaf ? rootLeafAttributes : 2,
                          li == 0 ? kNone : offs[0][li - 1],
                          li + 1 == offs[0].size() ? kNone : offs[0][li + 1], p.bits,
                          entries.data() + L.first, p.packed.data() + L.first, L.count, kl);
    }
    // Interior levels: each entry is the greatest key of its child.
    std::vector<size_t> lastOf(p.leaves.size());  // last entry index under each child
    for (size_t li = 0; li < p.leaves.size(); ++li)
        lastOf[li] = p.leaves[li].count ? p.leaves[li].first + p.leaves[li].count - 1 : 0;
    for (size_t k = 1; k <= levelsTotal; ++k) {
        const std::vector<size_t>& groups = p.levels[k - 1];
        std::vector<size_t> lastUp;
        size_t child = 0;
        for (size_t ni = 0; ni < groups.size(); ++ni) {
            char* d = at(offs[k][ni]);
            cdxpack::putNodeHead(d, k == levelsTotal ? 1 : 0, groups[ni],
                                 ni == 0 ? kNone : offs[k][ni - 1],
                                 ni + 1 == offs[k].size() ? kNone : offs[k][ni + 1]);
            for (size_t j = 0; j < groups[ni]; ++j, ++child)
                cdxpack::putInteriorEntry(d, int(j), kl, entries[lastOf[child]],
                                          offs[k - 1][child]);
            lastUp.push_back(lastOf[child - 1]);
        }
        lastOf = std::move(lastUp);
    }
    return offs[levelsTotal][0];
}

QByteArray tagHeader(quint32 root, quint32 counter, int kl, quint8 options, bool descending,
                     const QByteArray& keyExpr, const QByteArray& forExpr,
                     const QByteArray& collation) {
    QByteArray h(kHeader, '\0');
    char* d = h.data();
    put32(d, root);
    put32(d + 4, 0);  // no free list, written as 0 like FoxPro does
    put32(d + 8, counter);
    put16(d + 12, quint16(kl));
    d[14] = char(options);
    d[15] = 1;
    std::memcpy(d + 0x1EE, collation.constData(), size_t(std::min<qsizetype>(collation.size(), 8)));
    put16(d + 502, descending ? 1 : 0);
    put16(d + 504, quint16(keyExpr.size() + 1));
    put16(d + 506, quint16(forExpr.size() + 1));
    put16(d + 510, quint16(keyExpr.size() + 1));
    std::memcpy(d + 512, keyExpr.constData(), size_t(keyExpr.size()));
    std::memcpy(d + 512 + keyExpr.size() + 1, forExpr.constData(), size_t(forExpr.size()));
    return h;
}

bool validTagName(const QString& n) {
    if (n.isEmpty() || n.size() > 10) return false;
    for (int i = 0; i < n.size(); ++i) {
        const QChar c = n[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
    }
    return true;
}

// Sorts by (key, record number). The keys' first sixteen bytes, as two big-endian numbers,
// settle the comparisons of short keys without reaching the keys' own storage.
void sortEntries(std::vector<CdxEntry>& entries) {
    struct Ref {
        quint64 head[2];
        quint32 recno;
        quint32 at;
    };
    std::vector<Ref> refs(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const QByteArray& k = entries[i].key;
        char buf[16] = {};
        std::memcpy(buf, k.constData(), size_t(std::min<qsizetype>(k.size(), 16)));
        refs[i] = {{qFromBigEndian<quint64>(buf), qFromBigEndian<quint64>(buf + 8)},
                   entries[i].recno,
                   quint32(i)};
    }
    std::sort(refs.begin(), refs.end(), [&](const Ref& a, const Ref& b) {
        if (a.head[0] != b.head[0]) return a.head[0] < b.head[0];
        if (a.head[1] != b.head[1]) return a.head[1] < b.head[1];
        const QByteArray& x = entries[a.at].key;
        const int c = x.size() > 16
                          ? std::memcmp(x.constData() + 16, entries[b.at].key.constData() + 16,
                                        size_t(x.size() - 16))
                          : 0;
        return c != 0 ? c < 0 : a.recno < b.recno;
    });
    std::vector<CdxEntry> sorted;
    sorted.reserve(entries.size());
    for (const Ref& r : refs) sorted.push_back(std::move(entries[r.at]));
    entries = std::move(sorted);
}

struct Prepared {
    CdxTagSpec spec;
    QByteArray name, keyExpr, forExpr, collation;
    Plan plan;
};

Result<Prepared> prepare(CdxTagSpec spec, const CdxWriteOptions& o) {
    Prepared p;
    spec.name = spec.name.trimmed().toUpper();
    if (!validTagName(spec.name))
        return Status::fail(QStringLiteral("Неприпустиме ім'я тегу \"%1\"").arg(spec.name));
    const QString tag = spec.name;
    if (spec.keyLength < 1 || spec.keyLength > 240)
        return Status::fail(
            QStringLiteral("Тег %1: довжина ключа %2").arg(tag).arg(spec.keyLength));
    p.keyExpr = platform::encode(spec.keyExpression.trimmed(), o.codePage);
    p.forExpr = platform::encode(spec.forExpression.trimmed(), o.codePage);
    if (p.keyExpr.isEmpty())
        return Status::fail(QStringLiteral("Тег %1: порожній ключовий вираз").arg(tag));
    if (p.keyExpr.size() + p.forExpr.size() + 2 > 512)
        return Status::fail(QStringLiteral("Тег %1: вирази задовгі").arg(tag));
    const QString coll = spec.collation.trimmed().toUpper();
    if (!coll.isEmpty() && coll != QLatin1String("MACHINE")) p.collation = coll.toLatin1().left(8);
    for (const CdxEntry& e : spec.entries)
        if (e.key.size() != spec.keyLength)
            return Status::fail(QStringLiteral("Тег %1: ключ довжини %2 замість %3")
                                    .arg(tag)
                                    .arg(e.key.size())
                                    .arg(spec.keyLength));
    auto less = [](const CdxEntry& a, const CdxEntry& b) {
        const int c = std::memcmp(a.key.constData(), b.key.constData(), size_t(a.key.size()));
        return c != 0 ? c < 0 : a.recno < b.recno;
    };
    if (!std::is_sorted(spec.entries.begin(), spec.entries.end(), less)) sortEntries(spec.entries);
    auto sameKey = [](const CdxEntry& a, const CdxEntry& b) { return a.key == b.key; };
    if (spec.candidate &&
        std::adjacent_find(spec.entries.begin(), spec.entries.end(), sameKey) != spec.entries.end())
        return Status::fail(QStringLiteral("Тег %1: ключ повторюється").arg(tag));
    if (spec.unique)  // the first record of each key stays
        spec.entries.erase(std::unique(spec.entries.begin(), spec.entries.end(), sameKey),
                           spec.entries.end());
    p.name = spec.name.toLatin1();
    p.plan = plan(spec.entries, spec.keyLength, cdxFillByte(spec.keyType));
    p.spec = std::move(spec);
    return p;
}

}  // namespace

Status writeCdxFile(const QString& path, std::vector<CdxTagSpec> tags, const CdxWriteOptions& o) {
    std::vector<Prepared> prepared;
    for (CdxTagSpec& t : tags) {
        Result<Prepared> p = prepare(std::move(t), o);
        if (!p) return p.status();
        for (const Prepared& q : prepared)
            if (q.name == p->name)
                return Status::fail(QStringLiteral("Тег %1 повторюється").arg(p->spec.name));
        prepared.push_back(std::move(*p));
    }
    // The directory's size depends on the offsets it holds; a couple of rounds settle it.
    std::vector<CdxEntry> dir;
    Plan dirPlan;
    size_t dirNodes = 1;
    std::vector<quint32> headerAt(prepared.size());
    for (int round = 0; round < 8; ++round) {
        quint32 off = quint32(kHeader + dirNodes * kNode);
        for (size_t i = 0; i < prepared.size(); ++i) {
            headerAt[i] = off;
            off += quint32(kHeader + prepared[i].plan.nodeCount() * kNode);
        }
        dir.clear();
        for (size_t i = 0; i < prepared.size(); ++i)
            dir.push_back({cdxPadKey(prepared[i].name, 10, ' '), headerAt[i]});
        std::sort(dir.begin(), dir.end(),
                  [](const CdxEntry& a, const CdxEntry& b) { return a.key < b.key; });
        dirPlan = plan(dir, 10, ' ');
        if (dirPlan.nodeCount() == dirNodes) break;
        dirNodes = dirPlan.nodeCount();
    }
    QByteArray out = tagHeader(0, 0, 10, 0xE0, false, QByteArray(), QByteArray(), QByteArray());
    const quint32 dirRoot = emitNodes(dirPlan, dir, kHeader, 3, out);
    put32(out.data(), dirRoot);
    for (size_t i = 0; i < prepared.size(); ++i) {
        const Prepared& p = prepared[i];
        const qsizetype headerPos = out.size();
        quint8 options = 0x60;
        if (p.spec.unique) options |= 0x01;
        if (p.spec.candidate) options |= 0x04;
        if (!p.forExpr.isEmpty()) options |= 0x08;
        out += tagHeader(0, p.spec.updateCounter, p.spec.keyLength, options, p.spec.descending,
                         p.keyExpr, p.forExpr, p.collation);
        const quint32 root = emitNodes(p.plan, p.spec.entries, headerAt[i] + kHeader, 7, out);
        put32(out.data() + headerPos, root);
    }

    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return Status::fail(
            QStringLiteral("Не вдалося записати %1: %2").arg(path, f.errorString()));
    if (f.write(out) != out.size() || !f.commit())
        return Status::fail(
            QStringLiteral("Не вдалося записати %1: %2").arg(path, f.errorString()));
    return Status::ok();
}

namespace {

Result<std::vector<CdxTagSpec>> readAll(const QString& path, const QString& skip,
                                        const CdxWriteOptions& o, CdxTagInfo* skipped) {
    Result<std::unique_ptr<CdxFile>> f = CdxFile::open(path, CdxOpenMode::Exclusive, o.codePage);
    if (!f) return f.status();
    std::vector<CdxTagSpec> out;
    for (const CdxTagInfo& t : (*f)->tags()) {
        if (platform::equalsNoCase(t.name, skip)) {
            if (skipped) *skipped = t;
            continue;
        }
        // Other tags are copied as stored, weights and order included, whatever collation.
        Result<CdxTagSpec> s = (*f)->exportTag(t.name);
        if (!s) return s.status();
        out.push_back(std::move(*s));
    }
    return out;
}

}  // namespace

Status replaceCdxTag(const QString& path, CdxTagSpec tag, CdxCollationPolicy policy,
                     const CdxWriteOptions& o) {
    // Keys we are handed are MACHINE bytes; other collations' weight tables are not public,
    // so a tag kept in one is never rewritten in place unless the caller converts it.
    const QString coll = tag.collation.trimmed().toUpper();
    if (!coll.isEmpty() && coll != QLatin1String("MACHINE"))
        return Status::fail(
            QStringLiteral("Тег %1: можна побудувати лише в порядку MACHINE").arg(tag.name));
    if (!QFileInfo::exists(path)) return writeCdxFile(path, {std::move(tag)}, o);
    CdxTagInfo old;
    Result<std::vector<CdxTagSpec>> rest = readAll(path, tag.name, o, &old);
    if (!rest) return rest.status();
    if (!old.name.isEmpty()) {
        if (!old.isMachine() && policy == CdxCollationPolicy::Refuse)
            return Status::fail(QStringLiteral("Тег %1 упорядковано за %2: перебудова змінить "
                                               "порядок на MACHINE")
                                    .arg(old.name, old.collation));
        tag.updateCounter = old.updateCounter + 1;
    }
    tag.collation.clear();
    rest->push_back(std::move(tag));
    return writeCdxFile(path, std::move(*rest), o);
}

Status deleteCdxTag(const QString& path, const QString& name, const CdxWriteOptions& o) {
    CdxTagInfo old;
    Result<std::vector<CdxTagSpec>> rest = readAll(path, name, o, &old);
    if (!rest) return rest.status();
    if (old.name.isEmpty())
        return Status::fail(QStringLiteral("Тег %1 не знайдено в %2").arg(name, path));
    return writeCdxFile(path, std::move(*rest), o);
}

}  // namespace xbase
