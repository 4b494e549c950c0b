// In-place edits of a CDX file: entries taken out of and put into a tag's leaves, with the
// interior keys above them kept the greatest of their children and full nodes split in two.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "xbase/cdx.h"
#include "xbase/cdxpack.h"

namespace xbase {

using platform::Result;
using platform::Status;

namespace {

using cdxpack::kNode;
using cdxpack::kNone;

// (key, record) order, as leaves hold entries and interior nodes their children's last.
int compareEntry(const CdxEntry& a, const CdxEntry& b) {
    const int c = std::memcmp(a.key.constData(), b.key.constData(), size_t(a.key.size()));
    if (c != 0) return c;
    return a.recno < b.recno ? -1 : (a.recno > b.recno ? 1 : 0);
}

struct Work {
    quint16 attributes = 0;
    quint32 left = kNone, right = kNone;
    std::vector<CdxEntry> entries;  // a leaf's, or each child's greatest
    std::vector<quint32> children;
    bool leaf() const { return attributes & 2; }
};

struct Write {
    quint32 offset;
    QByteArray bytes;
};

}  // namespace

class CdxFile::Editor {
  public:
    Editor(CdxFile& f, int ti, quint32* nextFree)
        : f_(f),
          ti_(ti),
          kl_(f.tags_[size_t(ti)].keyLength),
          fill_(f.states_[size_t(ti)].fill),
          root_(f.states_[size_t(ti)].root),
          nextFree_(nextFree) {}

    // false: the edit does not fit in place; error_ set: damage on the way.
    bool remove(const CdxEntry& e);
    bool insert(const CdxEntry& e);
    quint32 root() const { return root_; }
    std::vector<Write>& writes() { return writes_; }
    const Status& error() const { return error_; }

  private:
    struct Step {
        quint32 node;
        int child;  // index taken in an interior node; -1 at the leaf
    };
    Work* load(quint32 offset);
    bool descend(const CdxEntry& e, std::vector<Step>& path);
    std::optional<QByteArray> encode(const Work& w) const;
    void stage(quint32 offset);
    void stageLink(quint32 offset, quint32 left);
    quint32 allocate();

    CdxFile& f_;
    int ti_;
    int kl_;
    char fill_;
    quint32 root_;
    quint32* nextFree_;
    std::map<quint32, Work> nodes_;
    std::vector<Write> writes_;
    Status error_;
};

Work* CdxFile::Editor::load(quint32 offset) {
    auto it = nodes_.find(offset);
    if (it != nodes_.end()) return &it->second;
    const Node* n = f_.tagNode(ti_, offset, &error_);
    if (!n) return nullptr;
    Work w;
    w.attributes = n->attributes;
    w.left = n->left;
    w.right = n->right;
    w.entries.reserve(size_t(n->count));
    for (int i = 0; i < n->count; ++i)
        w.entries.push_back({QByteArray(n->key(i, kl_), kl_), n->recnos[size_t(i)]});
    w.children = n->children;
    return &nodes_.emplace(offset, std::move(w)).first->second;
}

// The path from the root to the leaf where e belongs: in each interior node the first child
// whose greatest entry is not below e, or the last child when e is past them all.
bool CdxFile::Editor::descend(const CdxEntry& e, std::vector<Step>& path) {
    quint32 off = root_;
    for (int depth = 0; depth < 64; ++depth) {
        Work* w = load(off);
        if (!w) return false;
        if (w->leaf()) {
            path.push_back({off, -1});
            return true;
        }
        if (w->entries.empty()) return false;
        size_t i = 0;
        while (i + 1 < w->entries.size() && compareEntry(w->entries[i], e) < 0) ++i;
        path.push_back({off, int(i)});
        off = w->children[i];
    }
    return false;
}

std::optional<QByteArray> CdxFile::Editor::encode(const Work& w) const {
    QByteArray out(kNode, '\0');
    if (!w.leaf()) {
        if (int(w.entries.size()) > cdxpack::interiorCapacity(kl_)) return std::nullopt;
        cdxpack::putNodeHead(out.data(), w.attributes, w.entries.size(), w.left, w.right);
        for (size_t j = 0; j < w.entries.size(); ++j)
            cdxpack::putInteriorEntry(out.data(), int(j), kl_, w.entries[j], w.children[j]);
        return out;
    }
    quint32 maxRec = 0;
    for (const CdxEntry& e : w.entries) maxRec = std::max(maxRec, e.recno);
    const cdxpack::Bits bits = cdxpack::bitsFor(kl_, maxRec);
    std::vector<cdxpack::Packed> packed(w.entries.size());
    int used = 0;
    for (size_t j = 0; j < w.entries.size(); ++j) {
        packed[j] = cdxpack::packEntry(w.entries[j].key.constData(),
                                       j ? w.entries[j - 1].key.constData() : nullptr,
                                       j ? &packed[j - 1] : nullptr, kl_, fill_);
        used += bits.bytes + packed[j].stored(kl_);
    }
    if (used > cdxpack::kLeafRoom) return std::nullopt;
    cdxpack::emitLeaf(out.data(), w.attributes, w.left, w.right, bits, w.entries.data(),
                      packed.data(), w.entries.size(), kl_);
    return out;
}

void CdxFile::Editor::stage(quint32 offset) {
    // Checked to fit by the caller.
    writes_.push_back({offset, *encode(nodes_.at(offset))});
}

void CdxFile::Editor::stageLink(quint32 offset, quint32 left) {
    QByteArray b(4, '\0');
    qToLittleEndian<quint32>(left, b.data());
    writes_.push_back({offset + 4, b});
}

quint32 CdxFile::Editor::allocate() {
    const quint32 at = *nextFree_;
    *nextFree_ += kNode;
    return at;
}

// Takes the entry out of its leaf; the keys above it shrink after the leaf was written (a
// greater key above a leaf only sends a search one leaf further).
bool CdxFile::Editor::remove(const CdxEntry& e) {
    std::vector<Step> path;
    if (!descend(e, path)) return false;
    Work* leaf = load(path.back().node);
    auto at = std::lower_bound(
        leaf->entries.begin(), leaf->entries.end(), e,
        [](const CdxEntry& a, const CdxEntry& b) { return compareEntry(a, b) < 0; });
    if (at == leaf->entries.end() || !(*at == e) || leaf->entries.size() < 2) return false;
    leaf->entries.erase(at);
    if (!encode(*leaf)) return false;
    stage(path.back().node);
    for (size_t k = path.size() - 1; k-- > 0;) {
        Work* parent = load(path[k].node);
        const Work* child = load(path[k + 1].node);
        CdxEntry& up = parent->entries[size_t(path[k].child)];
        if (up == child->entries.back()) break;
        up = child->entries.back();
        stage(path[k].node);
        if (size_t(path[k].child) + 1 != parent->entries.size()) break;
    }
    return true;
}

// Puts the entry into its leaf. Keys above that grow are written before the leaf; a leaf (or
// interior node) that overflows keeps its first half and hands the second to a new node,
// written before anything points at it; the parents then name both halves, top down, and
// the right neighbours' back links move last.
bool CdxFile::Editor::insert(const CdxEntry& e) {
    std::vector<Step> path;
    if (!descend(e, path)) return false;
    const quint32 leafAt = path.back().node;
    Work* leaf = load(leafAt);
    auto at = std::lower_bound(
        leaf->entries.begin(), leaf->entries.end(), e,
        [](const CdxEntry& a, const CdxEntry& b) { return compareEntry(a, b) < 0; });
    if (at != leaf->entries.end() && *at == e) return false;
    leaf->entries.insert(at, e);

    std::vector<quint32> fresh;                      // new nodes, in the order made
    std::vector<quint32> changed;                    // existing nodes rewritten, bottom up
    std::vector<std::pair<quint32, quint32>> links;  // (node, its new left neighbour)
    changed.push_back(leafAt);
    // Split upward while a node overflows.
    size_t level = path.size() - 1;
    quint32 cur = leafAt;
    bool newRoot = false;
    while (!encode(*load(cur))) {
        Work* w = load(cur);
        if (w->entries.size() < 2) return false;
        const quint32 newAt = allocate();
        Work half;
        const bool isRoot = level == 0;
        half.attributes = w->leaf() ? 2 : 0;
        if (isRoot) w->attributes = half.attributes;
        const size_t keep = w->entries.size() / 2;
        half.entries.assign(w->entries.begin() + qsizetype(keep), w->entries.end());
        w->entries.resize(keep);
        if (!w->leaf()) {
            half.children.assign(w->children.begin() + qsizetype(keep), w->children.end());
            w->children.resize(keep);
        }
        half.left = cur;
        half.right = w->right;
        if (w->right != kNone && w->right != 0) {
            // Loaded now, so that a later edit of it keeps the new link.
            const quint32 right = w->right;
            Work* r = load(right);
            if (!r) return false;
            r->left = newAt;
            links.emplace_back(right, newAt);
        }
        w->right = newAt;
        const CdxEntry leftLast = w->entries.back(), rightLast = half.entries.back();
        nodes_.emplace(newAt, std::move(half));
        fresh.push_back(newAt);
        if (isRoot) {
            const quint32 rootAt = allocate();
            Work r;
            r.attributes = 1;
            r.entries = {leftLast, rightLast};
            r.children = {cur, newAt};
            nodes_.emplace(rootAt, std::move(r));
            fresh.push_back(rootAt);
            root_ = rootAt;
            newRoot = true;
            break;
        }
        --level;
        Work* parent = load(path[level].node);
        const size_t ci = size_t(path[level].child);
        parent->entries[ci] = leftLast;
        parent->entries.insert(parent->entries.begin() + qsizetype(ci) + 1, rightLast);
        parent->children.insert(parent->children.begin() + qsizetype(ci) + 1, newAt);
        cur = path[level].node;
        changed.push_back(cur);
    }
    // Greatest keys that grew above the highest node changed.
    for (size_t k = newRoot ? 0 : level; k-- > 0;) {  // a new root holds the halves
        Work* parent = load(path[k].node);
        const Work* child = load(path[k + 1].node);
        CdxEntry& up = parent->entries[size_t(path[k].child)];
        if (compareEntry(up, child->entries.back()) >= 0) break;
        up = child->entries.back();
        changed.push_back(path[k].node);
        if (size_t(path[k].child) + 1 != parent->entries.size()) break;
    }
    for (quint32 n : fresh) stage(n);
    if (newRoot) {  // the tag's header names it once it is written, before the rest
        QByteArray b(4, '\0');
        qToLittleEndian<quint32>(root_, b.data());
        writes_.push_back({f_.tags_[size_t(ti_)].headerOffset, b});
    }
    for (size_t i = changed.size(); i-- > 0;) stage(changed[i]);
    for (const auto& [node, left] : links) stageLink(node, left);
    return true;
}

Result<bool> CdxFile::editInPlace(const std::vector<TagEdit>& edits) {
    if (!file_.isOpen()) return false;
    struct Planned {
        int ti;
        std::vector<Write> writes;
        quint32 root;
    };
    std::vector<Planned> plans;
    quint32 nextFree = quint32((quint64(file_.size()) + kNode - 1) / kNode * kNode);
    for (const TagEdit& edit : edits) {
        if (edit.remove.empty() && edit.add.empty()) continue;
        const int ti = findTag(edit.tag);
        if (ti < 0 || !checksOrder(ti)) return false;
        for (const auto* list : {&edit.remove, &edit.add})
            for (const CdxEntry& e : *list)
                if (e.key.size() != tags_[size_t(ti)].keyLength) return false;
        Editor ed(*this, ti, &nextFree);
        for (const CdxEntry& e : edit.remove)
            if (!ed.remove(e)) return ed.error().isOk() ? Result<bool>(false) : ed.error();
        for (const CdxEntry& e : edit.add)
            if (!ed.insert(e)) return ed.error().isOk() ? Result<bool>(false) : ed.error();
        plans.push_back({ti, std::move(ed.writes()), ed.root()});
    }
    if (plans.empty()) return true;
    if (writeFd_ < 0) {
        writeFd_ = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CLOEXEC);
        struct stat st;
        if (writeFd_ >= 0 && (::fstat(writeFd_, &st) != 0 || cdxpack::fileId(st) != fileId_)) {
            ::close(writeFd_);
            writeFd_ = -1;
        }
        if (writeFd_ < 0) return false;  // read-only or replaced: the whole rewrite says why
    }
    auto put = [&](quint64 offset, const char* data, size_t size) {
        size_t done = 0;
        while (done < size) {
            const ssize_t w = ::pwrite(writeFd_, data + done, size - done, off_t(offset + done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            done += size_t(w);
        }
        return done == size;
    };
    auto counter = [&](const Planned& p, quint32 value) {
        char b[4];
        qToLittleEndian<quint32>(value, b);
        return put(tags_[size_t(p.ti)].headerOffset + 8, b, 4);
    };
    const auto failed = [&] {
        dropCache();
        return cdxpack::damaged(path_, QStringLiteral("не вдалося записати вузли: %1")
                                           .arg(QString::fromLocal8Bit(std::strerror(errno))));
    };
    for (Planned& p : plans) {
        TagState& st = states_[size_t(p.ti)];
        const bool sound = knownSound(tags_[size_t(p.ti)].name);
        if (!counter(p, st.counter + 1)) return failed();
        for (const Write& w : p.writes) {
            if (!put(w.offset, w.bytes.constData(), size_t(w.bytes.size()))) return failed();
        }
        if (!counter(p, st.counter + 2)) return failed();
        st.counter += 2;
        st.root = p.root;
        tags_[size_t(p.ti)].updateCounter = st.counter;
        if (sound) st.soundAt = st.counter;
    }
    dropCache();
    return true;
}

bool CdxFile::knownSound(const QString& tag) const {
    const int i = findTag(tag);
    if (i < 0) return false;
    const TagState& st = states_[size_t(i)];
    return st.soundAt && (st.counter - *st.soundAt) % 2 == 0;
}

void CdxFile::markSound(const QString& tag) {
    const int i = findTag(tag);
    if (i >= 0) states_[size_t(i)].soundAt = states_[size_t(i)].counter;
}

}  // namespace xbase
