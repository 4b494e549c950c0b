/*
 * Reads compound index files in which one file holds several tags, and moves cursors through them.
 * Loading treats the directory at offset 0 as a tag whose keys are tag names and whose record
 * numbers are the offsets of the tags' headers. Nodes are decoded into a cache by node(), checked
 * against their tag by tagNode(), and then read either in bulk by walk() or step by step by a
 * cursor. In shared mode a reader takes the read lock, lets checkShared() compare headers with the
 * file, and then looks its tag up again, because a reload rebuilds the tag list. Dropping the
 * cache raises a generation number, which tells a cursor that its saved position must be found
 * anew.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <QtEndian>
#include <algorithm>
#include <cstring>

#include "platform/text.h"
#include "xbase/cdx.h"
#include "xbase/cdxpack.h"

namespace xbase {

using platform::Result;
using platform::Status;

namespace {

using cdxpack::kHeader;
using cdxpack::kNode;
using cdxpack::kNone;

// Both byte orders are needed: headers and leaf nodes are read as little-endian, while record
// numbers and child offsets in interior nodes are big-endian.
quint16 le16(const char* p) { return qFromLittleEndian<quint16>(p); }
quint32 le32(const char* p) { return qFromLittleEndian<quint32>(p); }
quint32 be32(const char* p) { return qFromBigEndian<quint32>(p); }

using cdxpack::damaged;
const auto idOf = cdxpack::fileId;

// Text of the expression pool, up to its terminating zero.
QString poolText(const char* p, int len, platform::CodePage cp) {
    // The length bound matters because text that fills its whole area has no terminating zero.
    int n = 0;
    while (n < len && p[n] != '\0') ++n;
    return platform::decode(p, n, cp).trimmed();
}

// An empty key passes, and so does an empty set of keys under all_of, so guessKeyType() tests for
// emptiness separately.
bool looksLikeText(const QByteArray& key) {
    for (char c : key) {
        const quint8 b = quint8(c);
        // ASCII, Cyrillic of Windows-1251 and its Ukrainian letters.
        const bool ok = (b >= 0x20 && b < 0x7F) || b >= 0xC0 || b == 0xA8 || b == 0xB8 ||
                        b == 0xAA || b == 0xBA || b == 0xAF || b == 0xBF || b == 0xB2 ||
                        b == 0xB3 || b == 0xA5 || b == 0xB4;
        if (!ok) return false;
    }
    return true;
}

// Holds the file's read lock, when it has one, for one read.
class ReadScope {
  public:
    explicit ReadScope(CdxReadLock* lock) : lock_(lock) {
        if (lock_) {
            status_ = lock_->lockForRead();
            // Forgetting a lock that was refused keeps the destructor from releasing something
            // that was not taken.
            if (!status_) lock_ = nullptr;
        }
    }
    ~ReadScope() {
        if (lock_) lock_->unlockRead();
    }
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;
    const Status& status() const { return status_; }

  private:
    CdxReadLock* lock_;
    Status status_;
};

}  // namespace

CdxFile::~CdxFile() {
    if (writeFd_ >= 0) ::close(writeFd_);
}

// Hands back either a loaded object owned by the caller or the status of the failed load; in the
// second case the half-built object is destroyed here.
Result<std::unique_ptr<CdxFile>> CdxFile::open(const QString& path, CdxOpenMode mode,
                                               platform::CodePage codePage) {
    std::unique_ptr<CdxFile> f(new CdxFile());
    f->path_ = path;
    f->mode_ = mode;
    f->codePage_ = codePage;
    Status s = f->load();
    if (!s) return s;
    return f;
}

// Reads exactly size bytes or fails. pread() may return fewer bytes than asked, so the loop goes
// on from done; an interrupted call is repeated, and end of file counts as damage because the
// callers need the whole block.
Status CdxFile::readAt(quint64 offset, char* data, qint64 size) {
    qint64 done = 0;
    while (done < size) {
        const ssize_t r =
            ::pread(file_.handle(), data + done, size_t(size - done), off_t(offset + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += r;
    }
    if (done != size)
        return damaged(
            path_,
            QStringLiteral("не вдалося прочитати %1 байт з позиції %2").arg(size).arg(offset));
    return Status::ok();
}

// Rebuilds everything known about the file from disk, both at first opening and when checkShared()
// sees a change. Pointers into tags_, indexes from findTag() and decoded nodes do not survive it.
// The old tags are set aside first so that key types learned through setKeyType() can be carried
// over.
Status CdxFile::load() {
    std::vector<CdxTagInfo> oldTags = std::move(tags_);
    std::vector<TagState> oldStates = std::move(states_);
    tags_.clear();
    states_.clear();
    dropCache();
    // The file is closed and opened again by name, since path_ may by now lead to a different file
    // than the open descriptor.
    if (file_.isOpen()) file_.close();
    if (writeFd_ >= 0) ::close(writeFd_);
    writeFd_ = -1;
    file_.setFileName(path_);
    if (!file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return Status::fail(QStringLiteral("Не вдалося відкрити індексний файл %1: %2")
                                .arg(path_, file_.errorString()));
    struct stat st;
    if (::fstat(file_.handle(), &st) == 0) fileId_ = idOf(st);
    if (file_.size() < kHeader + kNode) return damaged(path_, QStringLiteral("файл закороткий"));

    Result<CdxTagInfo> dir = readHeader(0, &directory_);
    if (!dir) return dir.status();
    // Tag index -1 stands for the directory: tags_ is still empty, so walk() goes through node()
    // directly and skips the order and row checks that need a tag. Names are padded with blanks,
    // hence the fill byte.
    Result<std::vector<CdxEntry>> names = walk(-1, directory_.root, dir->keyLength, ' ', false);
    if (!names) return names.status();
    for (const CdxEntry& e : *names) {
        TagState st;
        // For a directory entry the record number is the byte offset of the tag's header.
        Result<CdxTagInfo> info = readHeader(e.recno, &st);
        if (!info) return info.status();
        info->name = platform::decode(e.key, codePage_).trimmed();
        info->name.remove(QChar(0));
        // The guess reads the tag's first keys, so it needs the root that readHeader() has just
        // put in st.
        info->keyType = guessKeyType(*info, st, &st.sure);
        for (size_t k = 0; k < oldTags.size(); ++k) {  // a type the table told us outlives a reload
            const CdxTagInfo& old = oldTags[k];
            // The length must agree as well as the name: a tag rebuilt with another key length may
            // hold another type, and the old answer would then be wrong.
            if (old.name == info->name && old.keyLength == info->keyLength) {
                info->keyType = old.keyType;
                st.sure = k < oldStates.size() && oldStates[k].sure;
            }
        }
        // Set last because it depends on the final type, which the loop above may have replaced.
        // Leaves decoded with the wrong fill byte would give wrong key ends.
        st.fill = cdxFillByte(info->keyType);
        tags_.push_back(std::move(*info));
        states_.push_back(st);
    }
    dropCache();
    return Status::ok();
}

// Parses one tag header into the returned info and into state. The name and key type are left to
// the caller, since the header holds neither. With needRoot false, a root outside the file is
// accepted, which lets salvageTags() use a header whose tree is lost.
Result<CdxTagInfo> CdxFile::readHeader(quint32 offset, TagState* state, bool needRoot) {
    // Widened to 64 bits so that an offset close to 4 GB cannot wrap round and pass the test.
    if (quint64(offset) + kHeader > quint64(file_.size()))
        return damaged(path_, QStringLiteral("заголовок тегу за межами файлу"));
    char h[kHeader];
    Status s = readAt(offset, h, kHeader);
    if (!s) return s;
    CdxTagInfo info;
    info.headerOffset = offset;
    // These first twelve bytes, the root, free list and counter, are what checkShared() later
    // compares to notice a change.
    state->root = le32(h);
    state->freeList = le32(h + 4);
    state->counter = le32(h + 8);
    info.updateCounter = state->counter;
    info.keyLength = le16(h + 12);
    info.options = quint8(h[14]);
    info.unique = info.options & 0x01;
    info.candidate = info.options & 0x04;
    info.hasFor = info.options & 0x08;
    info.descending = le16(h + 502) != 0;
    // Other code leans on this range: walk() and node() divide nodes into keys of this length, and
    // stepFrom() copies a key into a 256-byte buffer.
    if (info.keyLength <= 0 || info.keyLength > 240)
        return damaged(path_, QStringLiteral("довжина ключа %1").arg(info.keyLength));
    // Collation name: eight bytes ending just before the order flag; blank means MACHINE.
    info.collation = poolText(h + 0x1EE, 8, platform::CodePage::Windows1252).toUpper();
    if (info.collation.isEmpty()) info.collation = QStringLiteral("MACHINE");
    // The FOR text follows the key text in a pool of 512 bytes, and both lengths come from the
    // file, so both are cut to fit. With a key length of 20, the FOR text starts at 512 + 20 = 532
    // and may take at most 492 bytes; a key text of 512 leaves no room for it.
    const int keyLen = std::min<int>(le16(h + 510), 512);
    const int forLen = le16(h + 506);
    info.keyExpression = poolText(h + 512, keyLen, codePage_);
    if (keyLen < 512)
        info.forExpression = poolText(h + 512 + keyLen, std::min(forLen, 512 - keyLen), codePage_);
    if (needRoot && quint64(state->root) + kNode > quint64(file_.size()))
        return damaged(path_, QStringLiteral("корінь тегу за межами файлу"));
    return info;
}

// Recovers tag descriptions from a file that may not open. A normal open is tried first; after
// that, possible directory roots are tried in turn and the first that gives usable tags wins. If
// none does, the caller gets the status of the failed open.
Result<std::vector<CdxTagInfo>> CdxFile::salvageTags(const QString& path,
                                                     platform::CodePage codePage) {
    auto whole = open(path, CdxOpenMode::Exclusive, codePage);
    if (whole) return (*whole)->tags();
    std::unique_ptr<CdxFile> f(new CdxFile());
    f->path_ = path;
    f->mode_ = CdxOpenMode::Exclusive;
    f->codePage_ = codePage;
    f->file_.setFileName(path);
    if (!f->file_.open(QIODevice::ReadOnly)) return whole.status();
    const quint64 size = quint64(f->file_.size());
    // Used to tell a directory leaf from a leaf of ordinary keys: a name is one to ten letters,
    // digits or underscores.
    const auto plainName = [](const QString& n) {
        if (n.isEmpty() || n.size() > 10) return false;
        for (QChar c : n)
            if (!(c.isLetterOrNumber() || c == QLatin1Char('_'))) return false;
        return true;
    };
    // The directory's root may be what broke: any root leaf whose entries name tag headers
    // that read will do. Names come from it; a tag whose own header no longer reads is left
    // out, as is a root pointer of a tag, which a rebuild does not need.
    std::vector<quint32> roots;
    // The root named by the header goes first, so it is preferred to leaves found by scanning.
    char head[4];
    if (f->readAt(0, head, 4)) roots.push_back(le32(head));
    for (quint64 at = kHeader; at + kNode <= size; at += kNode) {
        char a[2];
        // Both low attribute bits must be set, which marks a node that is root and leaf at once.
        if (f->readAt(at, a, 2) && (le16(a) & 3) == 3) roots.push_back(quint32(at));
    }
    for (quint32 root : roots) {
        // The key length is fixed at 10 rather than taken from the directory header, which may be
        // damaged too.
        Result<std::vector<CdxEntry>> names = f->walk(-1, root, 10, ' ', false);
        f->dropCache();
        if (!names || names->empty()) continue;
        std::vector<CdxTagInfo> out;
        bool named = true;
        for (const CdxEntry& e : *names) {
            QString name = platform::decode(e.key, codePage).trimmed();
            name.remove(QChar(0));
            // One entry that cannot be a tag rejects the whole candidate, as the leaf then belongs
            // to something else. A plausible entry whose header does not read is merely skipped
            // further down.
            if (!plainName(name) || e.recno % kNode != 0 || e.recno < quint32(kHeader)) {
                named = false;
                break;
            }
            TagState st;
            Result<CdxTagInfo> info = f->readHeader(e.recno, &st, false);
            if (!info || info->keyExpression.isEmpty()) continue;
            info->name = name;
            out.push_back(std::move(*info));
        }
        if (named && !out.empty()) return out;
    }
    return whole.status();
}

// Returns the decoded node at offset, or null with error set. The node belongs to cache_, and a
// later call may free it, by clearing a full cache or by decoding the same offset with another key
// length or fill. Callers therefore copy what they need before asking for another node.
const CdxFile::Node* CdxFile::node(quint32 offset, int kl, char fill, Status* error) {
    // A damaged file may reach one node from tags of other key lengths: decode it for each.
    auto it = cache_.find(offset);
    if (it != cache_.end() && it->second->keyLength == kl && it->second->fill == fill)
        return it->second.get();
    if (offset == kNone || !holds(quint64(offset) + kNode)) {
        *error = Status::fail(QStringLiteral("вузол %1 за межами файлу").arg(offset));
        return nullptr;
    }
    char d[kNode];
    if (!readNode(offset, d)) {
        *error = Status::fail(QStringLiteral("не вдалося прочитати вузол %1").arg(offset));
        return nullptr;
    }
    auto n = std::make_unique<Node>();
    n->keyLength = kl;
    n->fill = fill;
    n->attributes = le16(d);
    n->count = le16(d + 2);
    n->left = le32(d + 4);
    n->right = le32(d + 8);
    // Built only for a failure: a node decode is too frequent for a formatted text each time.
    const auto where = [offset] { return QStringLiteral("вузол %1").arg(offset); };
    // Attribute values above 7 are not accepted, which turns away blocks that are not nodes before
    // their other fields are used.
    if (n->attributes > 7) {
        *error = Status::fail(where());
        return nullptr;
    }
    n->keys.resize(qsizetype(n->count) * kl);
    n->recnos.resize(n->count);
    char* keys = n->keys.data();
    if (!n->leaf()) {
        // Interior entries have a fixed size: the key, then a record number and a child offset of
        // four bytes each. With 10-byte keys an entry takes 18 bytes, so entry 2 starts at 12 + 36
        // = 48, its record number at 58 and its child at 62.
        if (n->count * (kl + 8) > kNode - 12) {
            *error = Status::fail(where());
            return nullptr;
        }
        n->children.resize(n->count);
        for (int i = 0; i < n->count; ++i) {
            const char* e = d + 12 + i * (kl + 8);
            std::memcpy(keys + qsizetype(i) * kl, e, kl);
            n->recnos[i] = be32(e + kl);
            n->children[i] = be32(e + kl + 4);
        }
    } else {
        // Leaf entries are packed numbers of bpe bytes: record number in the low bits, then the
        // count of bytes shared with the previous key, then the count of cut trailing bytes. With
        // recBits 16, dupBits 4 and four-bit masks, the bytes 05 00 23 give 0x230005: record 5, 3
        // shared, 2 cut. A 10-byte key then stores 5 bytes.
        const quint32 recMask = le32(d + 14);
        const quint32 dupMask = quint8(d[18]);
        const quint32 trailMask = quint8(d[19]);
        const int recBits = quint8(d[20]);
        const int dupBits = quint8(d[21]);
        const int bpe = quint8(d[23]);
        // A shift by 64 or more is undefined for a 64-bit value, and an entry wider than 8 bytes
        // would not fit in v. The last test keeps the entry table inside the node.
        if (bpe < 1 || bpe > 8 || recBits + dupBits >= 64 || 24 + n->count * bpe > kNode) {
            *error = Status::fail(where());
            return nullptr;
        }
        // Key bytes are stacked from the end of the node towards the entry table: the first key
        // ends at the node's last byte and the next one ends where the first begins.
        int end = kNode;
        const char* prev = nullptr;
        for (int i = 0; i < n->count; ++i) {
            quint64 v = 0;
            const char* e = d + 24 + i * bpe;
            for (int b = bpe - 1; b >= 0; --b) v = (v << 8) | quint8(e[b]);
            const quint32 rec = quint32(v) & recMask;
            const int dup = int((v >> recBits) & dupMask);
            const int trail = int((v >> (recBits + dupBits)) & trailMask);
            const int stored = kl - dup - trail;
            end -= stored;
            // Rejects a key whose shared and cut parts exceed its length, key bytes that would run
            // into the entry table, and a first entry that claims to share bytes with a key before
            // it. This has to come before the copies below.
            if (stored < 0 || end < 24 + n->count * bpe || (dup > 0 && !prev)) {
                *error = Status::fail(where());
                return nullptr;
            }
            char* k = keys + qsizetype(i) * kl;
            // prev is the previous key already restored to full length, so shared bytes can come
            // from it even if that key shared them with its own predecessor. n->keys got its full
            // size earlier, so the pointer stays valid.
            if (dup) std::memcpy(k, prev, dup);
            std::memcpy(k + dup, d + end, stored);
            std::memset(k + dup + stored, fill, trail);
            n->recnos[i] = rec;
            prev = k;
        }
    }
    // Order facts for the checks of tagNode(): one comparison per entry, once per decode.
    const bool leaf = n->leaf();
    // Lets readNode() recognise a walk to the right and read ahead.
    if (leaf) walkNext_ = n->right;
    for (int i = 0; i < n->count; ++i) {
        n->maxRecno = std::max(n->maxRecno, n->recnos[size_t(i)]);
        if (i == 0) continue;
        const int c = std::memcmp(n->key(i - 1, kl), n->key(i, kl), size_t(kl));
        const quint32 a = n->recnos[size_t(i - 1)], b = n->recnos[size_t(i)];
        // In a leaf, the pairs of key and record number must rise strictly, so the same pair twice
        // is out of order. Interior nodes may repeat a pair. Equal keys with records 4 and 7 are
        // in order in both.
        if (c > 0 || (c == 0 && (leaf ? a >= b : a > b))) n->ordered = false;
    }
    if (leaf && n->count > 0 && *std::min_element(n->recnos.begin(), n->recnos.end()) == 0)
        n->maxRecno = kNone;  // record 0 is no record: out of range whatever the count
    // A simple bound: a full cache starts over rather than tracking use.
    if (cache_.size() >= 65536) cache_.clear();
    const Node* out = n.get();
    cache_[offset] = std::move(n);
    return out;
}

// Index -1 or one past the tags gives a message without a tag name, which is how errors in the
// directory are reported.
Status CdxFile::damage(int ti, const QString& what) const {
    if (ti < 0 || size_t(ti) >= tags_.size()) return damaged(path_, what);
    return Status::fail(QStringLiteral("Пошкоджений індексний файл %1, тег %2: %3")
                            .arg(path_, tags_[size_t(ti)].name, what));
}

bool CdxFile::checksOrder(int ti) const {
    // Keys of other collations are weights whose order is not ours to judge; with an unsure
    // fill byte, cut key ends may read back out of order although the file is sound.
    return ti >= 0 && states_[size_t(ti)].sure && tags_[size_t(ti)].isMachine();
}

// Gives a count only when the table reports its rows as settled. On false, callers leave their
// check out rather than report damage on a number that may still be moving.
bool CdxFile::settledRows(quint32* count) {
    if (!rows_.count || !rows_.settled || !rows_.settled()) return false;
    *count = rows_.count(true);
    return true;
}

// The way to a node for code that works on a tag: node() checks the layout, and this adds what
// only the tag can tell. The index must be valid. Interior nodes returned here have at least one
// child, which edge() relies on when it takes the last one.
const CdxFile::Node* CdxFile::tagNode(int ti, quint32 offset, Status* error) {
    const CdxTagInfo& t = tags_[size_t(ti)];
    const TagState& st = states_[size_t(ti)];
    Status e;
    const Node* n = node(offset, t.keyLength, st.fill, &e);
    if (!n) {
        *error = damage(ti, e.message());
        return nullptr;
    }
    if (!n->leaf()) {
        if (n->count == 0) {
            *error = damage(ti, QStringLiteral("порожній внутрішній вузол %1").arg(offset));
            return nullptr;
        }
        // Catches the shortest loop. Longer ones among interior nodes are stopped by the depth
        // limits of the callers.
        if (std::find(n->children.begin(), n->children.end(), offset) != n->children.end()) {
            *error = damage(ti, QStringLiteral("вузол %1 вказує сам на себе").arg(offset));
            return nullptr;
        }
    }
    if (!n->ordered && checksOrder(ti)) {
        *error = damage(ti, QStringLiteral("ключі вузла %1 не за порядком").arg(offset));
        return nullptr;
    }
    // The count is asked for again before a record is called out of range, so a row added since
    // the first answer is not taken for damage.
    if (n->leaf() && n->count > 0 && rows_.count && n->maxRecno > rows_.count(false) &&
        n->maxRecno > rows_.count(true)) {
        *error = damage(ti, n->maxRecno == kNone
                                ? QStringLiteral("вузол %1 містить запис 0").arg(offset)
                                : QStringLiteral("вузол %1 містить запис %2, а записів %3")
                                      .arg(offset)
                                      .arg(n->maxRecno)
                                      .arg(rows_.count(false)));
        return nullptr;
    }
    quint32 rows = 0;
    // A root leaf without entries is damage only if the tag has no FOR condition and the table has
    // settled rows. With a condition, an empty tag may simply mean that no row meets it.
    if (offset == st.root && n->leaf() && n->count == 0 && t.forExpression.isEmpty() && !t.hasFor &&
        rows_.count && rows_.count(false) > 0 && settledRows(&rows) && rows > 0) {
        *error = damage(ti, QStringLiteral("тег порожній, а записів %1").arg(rows));
        return nullptr;
    }
    return n;
}

// Goes down to the leftmost leaf and follows the right links to the end, so entries come in stored
// order whatever the tag's direction. Index -1 reads the directory with the given key length and
// fill. With countOnly set, the same checks run but the number goes there and the returned list
// stays empty.
Result<std::vector<CdxEntry>> CdxFile::walk(int ti, quint32 root, int kl, char fill, bool countRows,
                                            quint64* countOnly) {
    Status err;
    auto at = [&](quint32 offset) -> const Node* {
        if (ti >= 0) return tagNode(ti, offset, &err);
        const Node* n = node(offset, kl, fill, &err);
        if (!n) err = damage(ti, err.message());
        return n;
    };
    quint32 leafAt = root;
    const Node* n = at(root);
    int depth = 0;
    while (n && !n->leaf()) {
        // The depth limit ends a descent through interior nodes that point back up the tree.
        if (n->count == 0 || ++depth > 64) return damage(ti, QStringLiteral("порожній вузол"));
        leafAt = n->children[0];
        n = at(leafAt);
    }
    if (!n) return err;
    const bool ordered = checksOrder(ti);
    const bool counted = ti >= 0 && rows_.count;
    std::vector<bool> seen;  // a record listed twice shows twice
    if (counted) seen.resize(size_t(rows_.count(false)) + 1);
    quint32 here = leafAt;
    std::vector<CdxEntry> out;
    // A chain cannot have more links than the file has nodes, so running out of this allowance
    // means a loop.
    quint64 guard = quint64(file_.size()) / kNode + 1;
    quint64 total = 0;
    QByteArray lastKey;  // of the previous node
    quint32 lastRec = 0;
    while (true) {
        // Order inside a node was checked at decoding; this checks the seam between nodes. Empty
        // leaves leave lastKey alone, so the comparison reaches across them to the last real
        // entry.
        if (ordered && n->count > 0 && total > 0) {
            const int c = std::memcmp(lastKey.constData(), n->key(0, kl), size_t(kl));
            if (c > 0 || (c == 0 && lastRec >= n->recnos[0]))
                return damage(ti, QStringLiteral("ключі вузла %1 не за порядком").arg(here));
        }
        for (int i = 0; i < n->count; ++i) {
            const quint32 rec = n->recnos[size_t(i)];
            if (counted) {
                // A record may lie above the first count when tagNode() accepted it by the second
                // one, so the table of seen records grows instead of being overrun.
                if (rec >= seen.size()) seen.resize(size_t(rec) + 1);
                if (seen[rec]) return damage(ti, QStringLiteral("запис %1 двічі").arg(rec));
                seen[rec] = true;
            }
            if (!countOnly) out.push_back({QByteArray(n->key(i, kl), kl), rec});
        }
        if (n->count > 0) {
            total += quint64(n->count);
            lastKey = QByteArray(n->key(n->count - 1, kl), kl);
            lastRec = n->recnos[size_t(n->count - 1)];
        }
        if (n->right == kNone || n->right == 0) break;
        if (--guard == 0 || n->right == here) return damage(ti, QStringLiteral("петля вузлів"));
        const quint32 from = here;
        here = n->right;
        n = at(here);
        if (!n) return err;
        // The back link must name the node just left. This catches a link that leads into the
        // chain of another tag or back to an earlier leaf.
        if (n->left != from) return damage(ti, QStringLiteral("зв'язки вузла %1").arg(here));
    }
    // A tag without FOR and UNIQUE holds every row once.
    quint32 rows = 0;
    // The settled count is asked for only when the first count disagrees. For instance, 100 keys
    // against 101 rows is damage only if the rows are settled and still number 101.
    if (counted && countRows && !tags_[size_t(ti)].hasFor &&
        tags_[size_t(ti)].forExpression.isEmpty() && !tags_[size_t(ti)].unique &&
        total != rows_.count(false) && settledRows(&rows) && total != rows)
        return damage(ti, QStringLiteral("ключів %1, а записів %2").arg(total).arg(rows));
    if (countOnly) *countOnly = total;
    return out;
}

// Decides the key type from the expression text, then from the key length, then from the first
// keys themselves. sure becomes false once the stored keys have to decide, and that turns off the
// order checks until setKeyType() confirms a type. The match is by substring, so a textual
// function anywhere in the expression settles on Character.
CdxKeyType CdxFile::guessKeyType(const CdxTagInfo& info, const TagState& st, bool* sure) {
    const QString expr = info.keyExpression.toUpper();
    *sure = true;
    static const char* const textual[] = {"STR(",  "DTOS(",  "UPPER(", "LOWER(",    "SUBSTR(",
                                          "LEFT(", "RIGHT(", "PADR(",  "PADL(",     "TRIM(",
                                          "TTOC(", "DTOC(",  "CHR(",   "SYS(",      "\"",
                                          "'",     "+",      "[",      "TRANSFORM("};
    for (const char* t : textual)
        if (expr.contains(QLatin1String(t))) return CdxKeyType::Character;
    const int kl = info.keyLength;
    if (kl != 1 && kl != 4 && kl != 8) return CdxKeyType::Character;
    *sure = false;
    // A bare field name: look at the first keys as text (cut ends read as blanks) and as
    // binary (cut ends read as zeros). Ambiguous bytes stay ambiguous: tables that know the
    // field's type say so through setKeyType.
    auto firstKeys = [&](char fill) {
        // Follows the first child down to the leftmost leaf and copies up to 32 keys. They must be
        // copies, because the cache that owns the node is dropped before returning.
        Status err;
        const Node* n = node(st.root, kl, fill, &err);
        for (int depth = 0; n && !n->leaf() && n->count > 0 && depth < 64; ++depth)
            n = node(n->children[0], kl, fill, &err);
        std::vector<QByteArray> keys;
        if (n)
            for (int i = 0; i < n->count && i < 32; ++i) keys.emplace_back(n->key(i, kl), kl);
        dropCache();
        return keys;
    };
    const std::vector<QByteArray> asText = firstKeys(' ');
    const bool text = std::all_of(asText.begin(), asText.end(), looksLikeText);
    if (kl == 1) {
        const bool logical = std::all_of(asText.begin(), asText.end(), [](const QByteArray& k) {
            return k[0] == 'T' || k[0] == 'F';
        });
        return logical && !asText.empty() ? CdxKeyType::Logical : CdxKeyType::Character;
    }
    // An empty tag says nothing about its type: with four bytes it becomes Integer, with eight
    // Numeric.
    if (kl == 4) return text && !asText.empty() ? CdxKeyType::Character : CdxKeyType::Integer;
    // Eight bytes: numbers of everyday size read as doubles; text does not.
    const std::vector<QByteArray> asBinary = firstKeys('\0');
    bool numbers = true, dates = true, whole = true;
    for (const QByteArray& k : asBinary) {
        const double v = cdxNumericFromKey(k);
        const double m = v < 0 ? -v : v;
        numbers = numbers && (v == 0.0 || (m >= 1e-10 && m <= 1e15));
        // Zero passes in each of the three tests, so blank values do not spoil a guess. Keys
        // 2451545.0 and 0.0 give Date; 2451545.25 among them gives DateTime; 150.0 falls outside
        // the range and makes the tag Numeric.
        dates = dates && (v == 0.0 || (v >= 1721426.0 && v <= 5373484.0));
        whole = whole && v == double(qint64(v));
    }
    if (!numbers) return CdxKeyType::Character;
    if (dates && !asBinary.empty()) return whole ? CdxKeyType::Date : CdxKeyType::DateTime;
    return CdxKeyType::Numeric;
}

// Frees every decoded node, so no node pointer may be used after it. The higher generation makes
// cursors find their entry again. The read-ahead window and the known size go too, as they
// describe the same old view of the file.
void CdxFile::dropCache() {
    cache_.clear();
    ahead_.clear();
    aheadAt_ = 0;
    walkNext_ = kNone;
    knownSize_ = 0;
    ++generation_;
}

// Asks the system for the file's size only when end lies beyond the last known one, so a file that
// has grown is noticed without a system call per node.
bool CdxFile::holds(quint64 end) {
    if (end <= knownSize_) return true;
    knownSize_ = quint64(std::max<qint64>(0, file_.size()));
    return end <= knownSize_;
}

// A walk along the leaves (the node asked for is the right neighbour of the last leaf
// decoded) reads a window of the nodes after it at once: leaves written in order lie side by
// side. The window is as old as the cached nodes and goes with them.
Status CdxFile::readNode(quint32 offset, char* d) {
    constexpr qint64 kWindow = 64 * kNode;
    if (quint64(offset) >= aheadAt_ &&
        quint64(offset) + kNode <= aheadAt_ + quint64(ahead_.size())) {
        std::memcpy(d, ahead_.constData() + (offset - aheadAt_), kNode);
        return Status::ok();
    }
    // Jumps about the tree read a single node; a window would be wasted on them.
    if (offset != walkNext_) return readAt(offset, d, kNode);
    // node() has called holds() before this, so knownSize_ covers at least the node asked for. The
    // window is cut at that size, as readAt() fails on a short read.
    const qint64 n = std::min<qint64>(kWindow, qint64(knownSize_) - qint64(offset));
    if (n < kNode) return readAt(offset, d, kNode);
    ahead_.resize(n);
    Status s = readAt(offset, ahead_.data(), n);
    // A failed window does not fail the node: it may still be readable by itself.
    if (!s) {
        ahead_.clear();
        return readAt(offset, d, kNode);
    }
    aheadAt_ = offset;
    std::memcpy(d, ahead_.constData(), kNode);
    return Status::ok();
}

// Ignores case and surrounding blanks. The index is good until the next reload, which may order
// the tags differently, so callers look it up again after checkShared().
int CdxFile::findTag(const QString& name) const {
    for (size_t i = 0; i < tags_.size(); ++i)
        if (platform::equalsNoCase(tags_[i].name, name.trimmed())) return int(i);
    return -1;
}

const CdxTagInfo* CdxFile::tag(const QString& name) const {
    const int i = findTag(name);
    return i < 0 ? nullptr : &tags_[size_t(i)];
}

// Takes the type from someone who knows the field, and load() keeps it over reloads. Even when the
// guess was right, marking it sure matters, since it switches on the order checks. A changed type
// may change the fill byte, so nodes decoded before are dropped.
bool CdxFile::setKeyType(const QString& name, CdxKeyType type) {
    const int i = findTag(name);
    if (i < 0) return false;
    states_[size_t(i)].sure = true;
    if (tags_[size_t(i)].keyType != type) {
        tags_[size_t(i)].keyType = type;
        states_[size_t(i)].fill = cdxFillByte(type);
        dropCache();
    }
    return true;
}

// Stored order, without comparing the number of keys with the number of rows.
Result<std::vector<CdxEntry>> CdxFile::storedEntries(const QString& name) {
    return readTag(name, false);
}

Result<std::vector<CdxEntry>> CdxFile::readTag(const QString& name, bool counted) {
    const ReadScope locked(readLock_);
    if (!locked.status()) return locked.status();
    const int i = findTag(name);
    // A missing tag is reported at once only if the last load worked. After a failed load the tag
    // list proves nothing, so checkShared() gets to try loading again.
    if (i < 0 && reload_)
        return Status::fail(QStringLiteral("Тег %1 не знайдено в %2").arg(name, path_));
    checkShared(i);
    if (!reload_) return reload_;
    // Looked up a second time because the check may have reloaded the file, moving the tag or
    // removing it.
    const int j = findTag(name);
    if (j < 0) return Status::fail(QStringLiteral("Тег %1 не знайдено в %2").arg(name, path_));
    return walk(j, states_[size_t(j)].root, tags_[size_t(j)].keyLength, states_[size_t(j)].fill,
                counted);
}

// Walks the leaves as readTag() does, with the same damage checks but without building the
// entries.
Result<quint64> CdxFile::countEntries(const QString& name) {
    const ReadScope locked(readLock_);
    if (!locked.status()) return locked.status();
    if (findTag(name) < 0 && reload_)
        return Status::fail(QStringLiteral("Тег %1 не знайдено в %2").arg(name, path_));
    checkShared(findTag(name));
    if (!reload_) return reload_;
    const int j = findTag(name);
    if (j < 0) return Status::fail(QStringLiteral("Тег %1 не знайдено в %2").arg(name, path_));
    quint64 n = 0;
    auto r = walk(j, states_[size_t(j)].root, tags_[size_t(j)].keyLength, states_[size_t(j)].fill,
                  false, &n);
    if (!r) return r.status();
    return n;
}

// Gives the tag's own order: a descending tag is stored ascending and turned round here. The tag
// exists at that point, as readTag() fails otherwise.
Result<std::vector<CdxEntry>> CdxFile::entries(const QString& name) {
    Result<std::vector<CdxEntry>> r = readTag(name, true);
    if (r && tag(name)->descending) std::reverse(r->begin(), r->end());
    return r;
}

// Entries stay in stored order even for a descending tag; the direction travels as a flag in the
// spec.
Result<CdxTagSpec> CdxFile::exportTag(const QString& name) {
    Result<std::vector<CdxEntry>> r = storedEntries(name);
    if (!r) return r.status();
    const CdxTagInfo& t = *tag(name);
    CdxTagSpec spec;
    spec.name = t.name;
    spec.keyExpression = t.keyExpression;
    spec.forExpression = t.forExpression;
    spec.unique = t.unique;
    spec.candidate = t.candidate;
    spec.descending = t.descending;
    spec.keyType = t.keyType;
    spec.keyLength = t.keyLength;
    spec.collation = t.collation;
    spec.updateCounter = t.updateCounter;
    spec.entries = std::move(*r);
    return spec;
}

// The cursor keeps a pointer to this object and finds its tag by name at each operation, so the
// file must outlive the cursor, while a reload in between does no harm to it.
Result<CdxCursor> CdxFile::cursor(const QString& name) {
    if (findTag(name) < 0)
        return Status::fail(QStringLiteral("Тег %1 не знайдено в %2").arg(name, path_));
    return CdxCursor(this, tag(name)->name);
}

// True when everything cached still holds; otherwise reloads what changed. A failed reload
// leaves no tags and stays in reload_ (readers report it) until a later one works.
bool CdxFile::checkShared(int tagIndex) {
    // An exclusive opening, or a caller that set checked_, vouches for the cached state, and the
    // file is not looked at.
    if (mode_ == CdxOpenMode::Exclusive || checked_) return true;
    if (!reload_) {
        reload_ = load();
        return false;
    }
    struct stat st;
    if (::stat(QFile::encodeName(path_).constData(), &st) == 0 && idOf(st) != fileId_) {
        reload_ = load();  // replaced by rename: a new file with its own directory
        return false;
    }
    // Any change to the directory's root, free list or counter means tags may have come or gone,
    // so everything is loaded again.
    char h[12];
    if (!readAt(0, h, 12) || le32(h) != directory_.root || le32(h + 4) != directory_.freeList ||
        le32(h + 8) != directory_.counter) {
        reload_ = load();
        return false;
    }
    if (tagIndex < 0 || size_t(tagIndex) >= states_.size()) return true;
    TagState& ts = states_[size_t(tagIndex)];
    if (!readAt(tags_[size_t(tagIndex)].headerOffset, h, 12)) {
        reload_ = load();
        return false;
    }
    // Here only this tag changed. Taking over its new header values and dropping the nodes is
    // enough; the other tags keep their descriptions.
    if (le32(h) != ts.root || le32(h + 4) != ts.freeList || le32(h + 8) != ts.counter) {
        ts.root = le32(h);
        ts.freeList = le32(h + 4);
        ts.counter = le32(h + 8);
        tags_[size_t(tagIndex)].updateCounter = ts.counter;
        dropCache();
        return false;
    }
    return true;
}

Status CdxFile::revalidate() {
    if (mode_ == CdxOpenMode::Exclusive) return Status::ok();
    // Looks at the file whatever the caller said it may trust.
    const bool checked = checked_;
    checked_ = false;
    // When the directory itself has changed, the reload has already read the tags' headers, so the
    // loop over them is needed only if it has not.
    if (checkShared(-1))
        for (size_t i = 0; i < tags_.size(); ++i) checkShared(int(i));
    checked_ = checked;
    if (!reload_) return reload_;
    return file_.isOpen() ? Status::ok() : Status::fail(path_);
}

// An upper limit for the number of nodes, used to detect loops. The kept value can be too low once
// the file grows, so callers ask with fresh set before they call something a loop.
quint64 CdxFile::nodeBound(bool fresh) {
    if (fresh || nodeBound_ == 0) nodeBound_ = quint64(file_.size()) / kNode + 1;
    return nodeBound_;
}

// ---- cursor ----

namespace {

// Compares a stored key with what is sought: n bytes, then the record number when given.
int compareKey(const char* stored, quint32 storedRec, const QByteArray& key,
               std::optional<quint32> rec) {
    const int c = std::memcmp(stored, key.constData(), size_t(key.size()));
    if (c != 0 || !rec) return c;
    return storedRec < *rec ? -1 : (storedRec > *rec ? 1 : 0);
}

}  // namespace

// Two reversals cancel out: a reversed cursor on a descending tag runs in stored order.
bool CdxCursor::descending() const {
    const CdxCursor* self = this;
    const CdxTagInfo* t = self->file_->tag(tag_);
    return (t && t->descending) != reversed_;
}

// Puts the cursor on p and copies the entry, so cur_ stays usable after the node is freed. An
// invalid position, or a node that fails, ends at eof when going forward and at bof when going
// back; error_ then tells damage from a plain end. The tag must exist, which prepare() has made
// sure of.
bool CdxCursor::land(Pos p, bool forward) {
    if (!p.valid()) {
        eof_ = forward;
        bof_ = !forward;
        cur_ = CdxEntry();
        pos_ = Pos();
        return false;
    }
    const int ti = file_->findTag(tag_);
    const CdxTagInfo& t = file_->tags_[size_t(ti)];
    const CdxFile::Node* n = file_->tagNode(ti, p.leaf, &error_);
    if (!n || p.index >= n->count) return land(Pos(), forward);
    pos_ = p;
    cur_.key = QByteArray(n->key(p.index, t.keyLength), t.keyLength);
    cur_.recno = n->recnos[size_t(p.index)];
    generation_ = file_->generation();
    eof_ = bof_ = false;
    return true;
}

// Finds the first or last entry in stored order, whatever the tag's direction.
CdxCursor::Pos CdxCursor::edge(bool physicalFirst) {
    const int ti = file_->findTag(tag_);
    quint32 off = file_->states_[size_t(ti)].root;
    hops_ = 0;
    const CdxFile::Node* n = file_->tagNode(ti, off, &error_);
    for (int depth = 0; n && !n->leaf(); ++depth) {
        if (depth > 64) return damage(QStringLiteral("забагато рівнів"));
        off = n->children[physicalFirst ? 0 : size_t(n->count - 1)];
        n = file_->tagNode(ti, off, &error_);
    }
    if (!n) return Pos();
    if (n->count > 0) return {off, physicalFirst ? 0 : n->count - 1};
    // The outermost leaf may be empty. These indexes lie just outside it, so stepFrom() goes
    // straight on to the neighbouring leaf.
    return stepFrom({off, physicalFirst ? -1 : 0}, physicalFirst);
}

// Moves one entry in stored order, passing over empty leaves. An invalid position means the end of
// the chain, or damage if error_ is set.
CdxCursor::Pos CdxCursor::stepFrom(Pos p, bool physicalForward) {
    const int ti = file_->findTag(tag_);
    const int kl = file_->tags_[size_t(ti)].keyLength;
    const CdxFile::Node* n = file_->tagNode(ti, p.leaf, &error_);
    if (!n) return Pos();
    if (physicalForward && p.index + 1 < n->count) return {p.leaf, p.index + 1};
    if (!physicalForward && p.index > 0 && p.index - 1 < n->count) return {p.leaf, p.index - 1};
    // The entry we leave, to see that the next node goes on in order.
    const bool ordered = file_->checksOrder(ti) && n->count > 0;
    // Copied out because reading the next node may free the one n points to. The size suffices as
    // readHeader() limits keys to 240 bytes.
    char edgeKey[256];
    quint32 edgeRec = 0;
    if (ordered) {
        const int e = physicalForward ? n->count - 1 : 0;
        std::memcpy(edgeKey, n->key(e, kl), size_t(kl));
        edgeRec = n->recnos[size_t(e)];
    }
    // The file's size (a system call) is asked again only when the bound it gave is reached.
    quint64 nodes = file_->nodeBound(false);
    for (quint64 i = 0; i < nodes || i < (nodes = file_->nodeBound(true)); ++i) {
        const quint32 next = physicalForward ? n->right : n->left;
        if (next == kNone || next == 0) return Pos();
        // hops_ counts links across calls, so a loop of leaves is noticed even if each single step
        // looks fine. Turning round starts the count again, since going back and forth over two
        // leaves is legitimate.
        if (hopForward_ != physicalForward) hops_ = 0;  // only a run one way can loop
        hopForward_ = physicalForward;
        ++hops_;
        if (next == p.leaf || (hops_ > nodes && hops_ > (nodes = file_->nodeBound(true))))
            return damage(QStringLiteral("петля вузлів біля %1").arg(p.leaf));
        n = file_->tagNode(ti, next, &error_);
        if (!n) return Pos();
        // Neighbours point at each other; anything else is a damaged chain (or a loop).
        if ((physicalForward ? n->left : n->right) != p.leaf)
            return damage(QStringLiteral("зв'язки вузла %1").arg(next));
        // Empty leaves move p along too, so the next back link is compared with the right
        // neighbour.
        p.leaf = next;
        if (n->count == 0) continue;
        const int e = physicalForward ? 0 : n->count - 1;
        if (ordered) {
            int c = std::memcmp(edgeKey, n->key(e, kl), size_t(kl));
            if (c == 0) c = edgeRec < n->recnos[size_t(e)] ? -1 : (edgeRec > n->recnos[size_t(e)]);
            if (physicalForward ? c >= 0 : c <= 0)
                return damage(QStringLiteral("ключі вузла %1 не за порядком").arg(next));
        }
        return {next, e};
    }
    return damage(QStringLiteral("петля вузлів"));
}

CdxCursor::Pos CdxCursor::damage(const QString& what) {
    error_ = file_->damage(file_->findTag(tag_), what);
    return Pos();
}

// Finds the first stored entry at or past the key, or strictly past it when strict is set. Among
// keys 10, 20, 20, 30 a search for 20 gives index 1, or index 3 when strict. With rec, the record
// number decides between equal keys.
CdxCursor::Pos CdxCursor::bound(const QByteArray& key, std::optional<quint32> rec, bool strict) {
    const int ti = file_->findTag(tag_);
    const int kl = file_->tags_[size_t(ti)].keyLength;
    const CdxFile::TagState& st = file_->states_[size_t(ti)];
    hops_ = 0;
    auto firstAfter = [&](const CdxFile::Node* n) {
        int lo = 0, hi = n->count;  // first i where the entry is at or past the key
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            const int c = compareKey(n->key(mid, kl), n->recnos[size_t(mid)], key, rec);
            if (strict ? c > 0 : c >= 0)
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    };
    quint32 off = st.root;
    const CdxFile::Node* n = file_->tagNode(ti, off, &error_);
    for (int depth = 0; n && !n->leaf(); ++depth) {
        if (depth > 64) return damage(QStringLiteral("забагато рівнів"));
        const int i = firstAfter(n);
        // An interior entry carries the highest key of its child, so the first entry at or past
        // the key names the child to enter. If there is none, the whole tag lies before the key.
        if (i >= n->count) return Pos();
        off = n->children[size_t(i)];
        n = file_->tagNode(ti, off, &error_);
    }
    if (!n) return Pos();
    const int i = firstAfter(n);
    if (i < n->count) return {off, i};
    // The leaf may hold only smaller entries even though its parent pointed here; the answer is
    // then the first entry of a later leaf.
    return stepFrom({off, n->count - 1}, true);
}

// A refused lock fails the move and leaves the cursor where it was, so the caller can retry.
bool CdxCursor::refused(const Status& why) {
    error_ = why;
    notDamage_ = true;
    return false;
}

// Must run under the read lock before a move. It clears the old error, brings a shared file up to
// date and makes sure the tag still exists; land(), edge(), stepFrom() and bound() use the result
// of findTag() without testing it for -1.
bool CdxCursor::prepare() {
    error_ = Status::ok();
    notDamage_ = false;
    int i = file_->findTag(tag_);
    if ((i >= 0 || !file_->reload_) && !file_->checkShared(i)) i = file_->findTag(tag_);
    if (!file_->reload_) {  // the index could not be read again: not a tag that went away
        error_ = file_->reload_;
        eof_ = true;
        bof_ = false;
        return false;
    }
    if (i < 0) {
        error_ = Status::fail(QStringLiteral("Тег %1 більше не існує").arg(tag_));
        notDamage_ = true;
        eof_ = true;
        bof_ = false;
        return false;
    }
    return true;
}

// The first entry of a descending order is the last stored one, hence the negation.
bool CdxCursor::first() {
    const ReadScope locked(file_->readLock_);
    if (!locked.status()) return refused(locked.status());
    if (!prepare()) return false;
    if (land(edge(!descending()), true)) return true;
    bof_ = true;  // an empty tag is at both ends
    return false;
}

bool CdxCursor::last() {
    const ReadScope locked(file_->readLock_);
    if (!locked.status()) return refused(locked.status());
    if (!prepare()) return false;
    if (land(edge(descending()), false)) return true;
    eof_ = true;
    return false;
}

// Steps one entry in the cursor's order. Moving on past an end fails at once; moving back from an
// end, or from a cursor not yet placed, lands on the last or first entry.
bool CdxCursor::move(bool forward) {
    if (forward && eof_) return false;
    if (!forward && bof_) return false;
    const ReadScope locked(file_->readLock_);
    if (!locked.status()) return refused(locked.status());
    if (!isValid()) return forward ? first() : last();
    if (!prepare()) return false;
    const bool phys = forward != descending();
    if (generation_ != file_->generation()) {
        // The nodes changed under us: find our entry again, or the one that took its place.
        const CdxEntry was = cur_;
        // bound() gives the entry itself or the one after its place. Say 20 has gone from 10, 20,
        // 30: it lands on 30, which is already the answer going up in stored order, while going
        // down still steps back to 10. If nothing follows, the answer is the end or the last
        // stored entry.
        const Pos p = bound(was.key, was.recno, false);
        if (!p.valid()) {
            if (phys) return land(Pos(), forward);
            return land(edge(false), forward);
        }
        if (!land(p, forward)) return false;
        if (!(cur_ == was) && phys) return true;
    }
    return land(stepFrom(pos_, phys), forward);
}

size_t CdxCursor::collect(const QByteArray& prefix, size_t max, std::vector<quint32>& out) {
    return take(prefix, max, &out);
}

size_t CdxCursor::count(const QByteArray& prefix, size_t max) { return take(prefix, max, nullptr); }

// Counts entries that begin with prefix, starting at the current one, up to max, and collects
// their records if out is given. The cursor is left on the first entry not taken, or at the end.
// The inner block is a fast path; the loop after it does the same by single steps.
size_t CdxCursor::take(const QByteArray& prefix, size_t max, std::vector<quint32>* out) {
    size_t taken = 0;
    auto takesCurrent = [&] {
        return isValid() && cur_.key.size() >= prefix.size() &&
               std::memcmp(cur_.key.constData(), prefix.constData(), size_t(prefix.size())) == 0;
    };
    if (!isValid()) return 0;
    {
        const ReadScope locked(file_->readLock_);
        if (!locked.status()) {
            refused(locked.status());
            return 0;
        }
        if (!prepare()) return 0;
        const int ti = file_->findTag(tag_);
        const int kl = file_->tags_[size_t(ti)].keyLength;
        // The saved position can be used directly only if the nodes have not changed since. A
        // stale cursor takes the slow loop, where move() finds its place again.
        if (!descending() && generation_ == file_->generation() && prefix.size() <= kl) {
            // Straight through the leaves, one node at a time.
            Pos p = pos_;
            while (taken < max) {
                const CdxFile::Node* n = file_->tagNode(ti, p.leaf, &error_);
                if (!n) {
                    land(Pos(), true);
                    return taken;
                }
                int i = p.index;
                const char* want = prefix.constData();
                const qsizetype wanted = prefix.size();
                // Keys in checked order: when the leaf's last key begins so, all from here do.
                if (!out && i < n->count && n->count > 0 && file_->checksOrder(ti) &&
                    size_t(n->count - i) <= max - taken &&
                    std::memcmp(n->key(n->count - 1, kl), want, size_t(wanted)) == 0 &&
                    std::memcmp(n->key(i, kl), want, size_t(wanted)) == 0) {
                    taken += size_t(n->count - i);
                    i = n->count;
                }
                for (; i < n->count && taken < max; ++i) {
                    // Prefixes are short: a loop costs less than a call per entry.
                    const char* k = n->key(i, kl);
                    qsizetype j = 0;
                    while (j < wanted && k[j] == want[j]) ++j;
                    if (j < wanted) break;
                    if (out) out->push_back(n->recnos[size_t(i)]);
                    ++taken;
                }
                // Stopped inside the leaf, either at an entry with another prefix or because max
                // was reached; both leave the cursor on entry i.
                if (i < n->count) {
                    land({p.leaf, i}, true);
                    return taken;
                }
                const Pos q = stepFrom({p.leaf, n->count - 1}, true);
                if (!q.valid()) {
                    land(Pos(), true);
                    return taken;
                }
                p = q;
            }
            // max was reached exactly at the end of a leaf, so p already names the first entry of
            // the next one. With max 0 it is still the starting position.
            land(p, true);
            return taken;
        }
    }
    for (; taken < max && takesCurrent(); ++taken) {
        if (out) out->push_back(cur_.recno);
        // The entry just handled was the last one. The break bypasses the loop's own increment, so
        // it is counted here.
        if (!next()) {
            ++taken;
            break;
        }
    }
    return taken;
}

bool CdxCursor::next() { return move(true); }
bool CdxCursor::prev() { return move(false); }

// Stops at the first move that fails, so the cursor may end short of n. Zero moves nothing and
// tells whether the cursor is on an entry.
bool CdxCursor::skip(qint64 n) {
    for (; n > 0; --n)
        if (!next()) return false;
    for (; n < 0; ++n)
        if (!prev()) return false;
    return isValid();
}

// Lands on the first match in the cursor's order, or on a miss on the entry that follows the
// sought place. Exact mode pads the key to full length with the tag's fill byte; the other way
// compares just the bytes given, cut to the key length.
CdxSeekResult CdxCursor::seek(const QByteArray& sought, CdxSeekMode mode) {
    CdxSeekResult r;
    const ReadScope locked(file_->readLock_);
    if (!locked.status()) {
        refused(locked.status());
        return r;
    }
    if (!prepare()) return r;
    const CdxTagInfo& t = *file_->tag(tag_);
    const int ti = file_->findTag(tag_);
    const QByteArray key = mode == CdxSeekMode::Exact
                               ? cdxPadKey(sought, t.keyLength, file_->states_[size_t(ti)].fill)
                               : sought.left(t.keyLength);
    Pos p;
    if (!descending()) {
        p = bound(key, std::nullopt, false);
    } else {
        // Reversed order: the first match is the last stored one; on a miss the next key
        // in the tag's order is the greatest smaller one.
        const Pos after = bound(key, std::nullopt, true);
        // Among 10, 20, 20, 30 a search for 20 finds 30 as the first greater key and steps back to
        // the second 20; 25 also ends there, as a miss. For 40 nothing is greater, so the last
        // stored entry is taken.
        p = after.valid() ? stepFrom(after, false) : edge(false);
    }
    if (!land(p, true)) return r;
    r.eof = false;
    r.entry = cur_;
    r.found = std::memcmp(cur_.key.constData(), key.constData(), size_t(key.size())) == 0;
    return r;
}

// Places the cursor on exactly this key and record number. The key is padded as stored keys are,
// so a shorter one can still match.
bool CdxCursor::seekEntry(const CdxEntry& entry) {
    const ReadScope locked(file_->readLock_);
    if (!locked.status()) return refused(locked.status());
    if (!prepare()) return false;
    const int ti = file_->findTag(tag_);
    const CdxTagInfo& t = file_->tags_[size_t(ti)];
    const QByteArray key = cdxPadKey(entry.key, t.keyLength, file_->states_[size_t(ti)].fill);
    if (!land(bound(key, entry.recno, false), true)) return false;
    // bound() may stop at a later entry when this one is gone, so both parts are compared. A miss
    // leaves the cursor at the end rather than on a neighbour.
    if (cur_.recno == entry.recno && cur_.key == key) return true;
    land(Pos(), true);
    return false;
}

}  // namespace xbase
