#pragma once
// Compound (CDX) index files: the tag directory, tag headers and the B-tree of each tag.
// This layer knows key bytes and record numbers only; tables compute the keys.
//
// File facts the code relies on (checked against files written by Visual FoxPro):
// - header fields are little-endian; interior entries hold key, record number and child
//   offset, the last two big-endian; an interior key is the greatest key of its child;
// - a "no free list" is written as 0 (readers also take 0xFFFFFFFF);
// - integer (I) keys are 4 bytes, not doubles;
// - the directory's root leaf has attributes 3, a tag's root leaf 7;
// - within equal keys, entries are ordered by record number.
// Descending tags keep their keys in ascending order; the flag at 502 only tells readers to
// walk the tag backwards, so SEEK and SKIP run in the reversed order.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/result.h"
#include "platform/text.h"
#include "xbase/cdxkey.h"

namespace xbase {

struct CdxEntry {
    QByteArray key;
    quint32 recno = 0;
    bool operator==(const CdxEntry& o) const { return recno == o.recno && key == o.key; }
};

// What the tag header says, plus a guess of the key type.
struct CdxTagInfo {
    QString name;
    QString keyExpression;
    QString forExpression;
    bool unique = false;
    bool candidate = false;  // option bit 0x04, set on the fixtures' primary keys
    bool hasFor = false;
    bool descending = false;
    int keyLength = 0;
    QString collation;  // "MACHINE" when the header names none
    // Guessed from the expression and the first keys; tables that know the field's type
    // set it with CdxFile::setKeyType (it decides the fill byte of cut key ends).
    CdxKeyType keyType = CdxKeyType::Character;
    quint8 options = 0;
    quint32 headerOffset = 0;
    quint32 updateCounter = 0;
    bool isMachine() const { return collation.compare(QLatin1String("MACHINE")) == 0; }
};

// A tag to write: its header facts and its entries.
struct CdxTagSpec {
    QString name;  // up to 10 letters, digits, '_'
    QString keyExpression;
    QString forExpression;
    bool unique = false;     // keep only the first record of each key
    bool candidate = false;  // a duplicate key is an error
    bool descending = false;
    CdxKeyType keyType = CdxKeyType::Character;
    int keyLength = 0;
    // Empty or "MACHINE" for keys we computed. Other names only for stored weight keys
    // copied verbatim from an existing tag.
    QString collation;
    quint32 updateCounter = 0;
    std::vector<CdxEntry> entries;  // any order; sorted by (key, record number) on write
    // Bytes the entries' keys may point into (QByteArray::fromRawData), kept alive with them.
    std::shared_ptr<const QByteArray> keyStorage;
};

enum class CdxSeekMode {
    Exact,   // the key padded to the key length with the fill byte
    Prefix,  // stored keys that begin with the given bytes (SET EXACT OFF)
};

struct CdxSeekResult {
    bool found = false;
    bool eof = true;  // no key follows in the tag's order
    CdxEntry entry;   // the match, or the next key in the tag's order (SET NEAR)
};

enum class CdxOpenMode {
    Shared,     // others may rewrite the file: check counters before using cached nodes
    Exclusive,  // nobody else writes: no checks
};

class CdxFile;

// A lock taken around every read of a file that other handles may rewrite (a shared table's
// index lock). Takes may nest; the lock counts them. A refusal fails the read that needed it.
class CdxReadLock {
  public:
    virtual ~CdxReadLock() = default;
    virtual platform::Status lockForRead() = 0;
    virtual void unlockRead() = 0;
};

// A position in one tag, in the tag's order (reversed for descending tags).
class CdxCursor {
  public:
    bool first();
    bool last();
    bool next();
    bool prev();
    // Moves n entries forward (back when negative); false when it ran off either end.
    bool skip(qint64 n);
    CdxSeekResult seek(const QByteArray& key, CdxSeekMode mode = CdxSeekMode::Exact);
    // Appends the record numbers of the entries from the current one on, in the tag's order,
    // while their keys begin with prefix, at most max of them, and stands on the first entry
    // not taken (at EOF past the last). A run of entries costs no step of its own. Returns how
    // many were taken; a failure shows in error().
    size_t collect(const QByteArray& prefix, size_t max, std::vector<quint32>& out);
    // What collect() would take, counted: whole leaves of such keys cost no look at each
    // entry.
    size_t count(const QByteArray& prefix, size_t max);
    // Lands on this very entry (key padded to the key length); false, at EOF, when absent.
    bool seekEntry(const CdxEntry& entry);
    // Walks the tag against its stored direction as well (SET ORDER ... DESCENDING): the
    // order used is the tag's own, reversed when this is set.
    void setReversed(bool reversed) { reversed_ = reversed; }
    bool reversed() const { return reversed_; }

    bool isEof() const { return eof_; }
    bool isBof() const { return bof_; }
    bool isValid() const { return !eof_ && !bof_; }
    const CdxEntry& entry() const { return cur_; }
    // The last read failure (a damaged node, a vanished tag); ok when none.
    const platform::Status& error() const { return error_; }
    // Whether that failure is damage seen in the file (not a refused lock or a vanished tag).
    bool damaged() const { return !error_.isOk() && !notDamage_; }

  private:
    friend class CdxFile;
    struct Pos {
        quint32 leaf = 0;
        int index = -1;
        bool valid() const { return index >= 0; }
    };
    CdxCursor(CdxFile* file, QString tag) : file_(file), tag_(std::move(tag)) {}
    bool prepare();
    bool refused(const platform::Status& why);
    // Sets the cursor on p; when p is none, at EOF (forward) or BOF.
    bool land(Pos p, bool forward);
    Pos edge(bool physicalFirst);
    // First stored entry >= (or >) key [and record number]; none when all are smaller.
    Pos bound(const QByteArray& key, std::optional<quint32> rec, bool strict);
    Pos stepFrom(Pos p, bool physicalForward);
    Pos damage(const QString& what);  // sets the error; no position
    bool move(bool forward);
    size_t take(const QByteArray& prefix, size_t max, std::vector<quint32>* out);
    bool descending() const;
    CdxFile* file_;
    QString tag_;
    Pos pos_;
    CdxEntry cur_;
    quint64 generation_ = 0;
    bool eof_ = true;
    bool bof_ = false;
    bool reversed_ = false;
    bool notDamage_ = false;  // the error is a refused lock or a vanished tag
    quint64 hops_ = 0;        // node changes since the last positioning: more than the file
                              // has nodes is a loop
    bool hopForward_ = true;
    platform::Status error_;
};

class CdxFile {
  public:
    static platform::Result<std::unique_ptr<CdxFile>> open(
        const QString& path, CdxOpenMode mode = CdxOpenMode::Shared,
        platform::CodePage codePage = platform::CodePage::Windows1251);
    // The tags whose headers still read, for a rebuild: those of the file when it opens,
    // else those a root leaf of the directory names (the directory's own root pointer may
    // be wrong). Fails as open() does when none read.
    static platform::Result<std::vector<CdxTagInfo>> salvageTags(
        const QString& path, platform::CodePage codePage = platform::CodePage::Windows1251);
    ~CdxFile();
    CdxFile(const CdxFile&) = delete;
    CdxFile& operator=(const CdxFile&) = delete;

    const QString& path() const { return path_; }
    const std::vector<CdxTagInfo>& tags() const { return tags_; }
    // Case-blind; -1 when absent.
    int findTag(const QString& name) const;
    const CdxTagInfo* tag(const QString& name) const;
    bool setKeyType(const QString& tag, CdxKeyType type);

    // Every entry in the tag's order, or in stored (ascending) order. Damage seen on the way
    // fails the read: record numbers past the table's rows or listed twice, keys out of
    // order, loops; entries() also counts the rows a tag without FOR and UNIQUE must hold.
    platform::Result<std::vector<CdxEntry>> entries(const QString& tag);
    platform::Result<std::vector<CdxEntry>> storedEntries(const QString& tag);
    // How many entries the tag holds, its tree walked and checked as storedEntries() does,
    // without keeping the keys.
    platform::Result<quint64> countEntries(const QString& tag);
    // The tag as a spec that writes back to the same keys and order.
    platform::Result<CdxTagSpec> exportTag(const QString& tag);

    platform::Result<CdxCursor> cursor(const QString& tag);

    // Re-reads the directory's and the tags' headers (and notices a file replaced by
    // rename); drops cached nodes when anything changed. Call after taking the index lock.
    platform::Status revalidate();
    // Set while the caller holds the read lock and has revalidated: cursor moves and entry
    // reads then trust the cache without looking at the file.
    void setChecked(bool checked) { checked_ = checked; }
    // Cursor moves and entry reads take this lock first (not owned; nullptr: none).
    void setReadLock(CdxReadLock* lock) { readLock_ = lock; }
    CdxReadLock* readLock() const { return readLock_; }
    // Grows whenever the cache was dropped; cursors re-find their place when it moved.
    quint64 generation() const { return generation_; }

    // What the table says about its rows, so that reads notice a tag that cannot be right.
    struct RowFacts {
        // The record count; called again with reread = true before a tag is called damaged
        // for it, since another handle may have appended.
        std::function<quint32(bool reread)> count;
        // Whether a tag must cover every row now: false while another handle may be between
        // writing a row and its index. Asked only when a tag looks short.
        std::function<bool()> settled;
    };
    // Without them (the default) record numbers and entry counts are not checked.
    void setRowFacts(RowFacts facts) { rows_ = std::move(facts); }

    // Entries of one tag to take out (each must be stored) and to put in.
    struct TagEdit {
        QString tag;
        std::vector<CdxEntry> remove;
        std::vector<CdxEntry> add;
    };
    // Writes only the nodes the edits change, the new nodes splits need (at the end of the
    // file) and the tags' headers; the caller holds the index lock exclusive and has
    // revalidated. Gives false, having written nothing, when an edit cannot be made so (an
    // entry to take out is not stored, one to put in already is, a leaf would be left empty,
    // a tag whose fill byte or collation is not known): the caller rewrites the file whole.
    //
    // Each edited tag's update counter goes up by one before its nodes are written and by one
    // after: other handles drop their cached nodes, and a counter that moved by an odd number
    // since a tag was last known sound tells of a writer that died part-way. The writes are
    // ordered so that what a kill leaves reads either as the tag before the edit, short of the
    // entry being put in, or as damage (broken leaf links): never as a sound tag that lies.
    platform::Result<bool> editInPlace(const std::vector<TagEdit>& edits);

    // Whether the tag was walked sound by this handle (markSound) or edited since only by
    // whole in-place edits; false after the file was replaced or its counter moved oddly.
    bool knownSound(const QString& tag) const;
    void markSound(const QString& tag);

  private:
    friend class CdxCursor;
    class Editor;
    struct Node {
        quint16 attributes = 0;
        quint32 left = 0xFFFFFFFF;
        quint32 right = 0xFFFFFFFF;
        int count = 0;
        QByteArray keys;  // count * keyLength bytes
        std::vector<quint32> recnos;
        std::vector<quint32> children;  // interior nodes only
        int keyLength = 0;              // what it was decoded with
        char fill = ' ';
        quint32 maxRecno = 0;
        bool ordered = true;  // entries ascend (strictly, by key then record, in a leaf)
        bool leaf() const { return attributes & 2; }
        const char* key(int i, int kl) const { return keys.constData() + qsizetype(i) * kl; }
    };
    struct TagState {
        quint32 root = 0;
        quint32 freeList = 0;
        quint32 counter = 0;
        char fill = ' ';
        // The fill byte is known (the table told the key type, or the expression shows
        // text): only then do reconstructed keys compare in the stored order.
        bool sure = false;
        // The counter at which the tag was last known sound here.
        std::optional<quint32> soundAt;
    };

    CdxFile() = default;
    platform::Status load();
    platform::Status readAt(quint64 offset, char* data, qint64 size);
    platform::Result<CdxTagInfo> readHeader(quint32 offset, TagState* state, bool needRoot = true);
    // Every entry of the directory (tag < 0) or of a tag, in stored order, checked; with
    // countRows also that a tag without FOR and UNIQUE holds every row.
    platform::Result<std::vector<CdxEntry>> walk(int tag, quint32 root, int keyLength, char fill,
                                                 bool countRows, quint64* countOnly = nullptr);
    platform::Result<std::vector<CdxEntry>> readTag(const QString& tag, bool countRows);
    const Node* node(quint32 offset, int keyLength, char fill, platform::Status* error);
    // A node of a tag, checked against what the tag and the table allow.
    const Node* tagNode(int tag, quint32 offset, platform::Status* error);
    platform::Status damage(int tag, const QString& what) const;
    // Whether the order of entries can be checked in this tag.
    bool checksOrder(int tag) const;
    bool settledRows(quint32* count);
    CdxKeyType guessKeyType(const CdxTagInfo& info, const TagState& st, bool* sure);
    bool checkShared(int tagIndex);
    // More than the file has nodes; fresh asks the file's size again.
    quint64 nodeBound(bool fresh);
    void dropCache();
    // Whether the file reaches `end` (its size asked again only when the known one is short).
    bool holds(quint64 end);
    platform::Status readNode(quint32 offset, char* out);

    QString path_;
    CdxOpenMode mode_ = CdxOpenMode::Shared;
    platform::CodePage codePage_ = platform::CodePage::Windows1251;
    QFile file_;
    quint64 fileId_ = 0;
    platform::Status reload_;  // a failed reload of a shared file: no tags until a later one works
    TagState directory_;
    std::vector<CdxTagInfo> tags_;
    std::vector<TagState> states_;
    std::unordered_map<quint32, std::unique_ptr<Node>> cache_;
    quint64 generation_ = 1;
    CdxReadLock* readLock_ = nullptr;
    bool checked_ = false;
    RowFacts rows_;
    quint64 nodeBound_ = 0;
    quint64 knownSize_ = 0;
    QByteArray ahead_;  // nodes read ahead from aheadAt_
    quint64 aheadAt_ = 0;
    quint32 walkNext_ = 0xFFFFFFFF;  // right neighbour of the last leaf decoded
    int writeFd_ = -1;               // opened for the first in-place edit
};

}  // namespace xbase
