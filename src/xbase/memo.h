#pragma once
// Memo files: FPT (FoxPro, Visual FoxPro), DBT of dBase III (512-byte blocks ended by
// 0x1A 0x1A) and DBT of dBase IV (blocks with a length header).

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

#include "xbase/errors.h"
#include "xbase/fileio.h"

namespace xbase {

enum class MemoFormat { Fpt, Dbt3, Dbt4 };

// FPT block types.
enum MemoType : uint32_t { MemoPicture = 0, MemoText = 1 };

struct MemoHeader {
    uint32_t nextFree = 0;  // in blocks
    int blockSize = 0;
};

// Pure parsers, for the engine and the fuzz target.
// The header from the file's first 512 bytes (fewer: BadMemo).
Expected<MemoHeader> parseMemoHeader(MemoFormat format, const QByteArray& first512,
                                     const QString& fileName);
// A memo from the bytes that start at its block (`avail` of them up to the end of the file).
// For DBT3 the data run to the 0x1A terminator or the end of the bytes given.
struct MemoData {
    QByteArray data;
    uint32_t type = MemoText;
    int blocksUsed = 0;
};
Expected<MemoData> parseMemoBlock(MemoFormat format, const char* at, qint64 avail, int blockSize,
                                  const QString& fileName, uint32_t block);

class MemoFile {
  public:
    static Expected<std::unique_ptr<MemoFile>> open(const QString& path, MemoFormat format,
                                                    bool writable);
    // A new, empty memo file. blockSize applies to FPT (DBT blocks are 512).
    static Expected<std::unique_ptr<MemoFile>> create(const QString& path, MemoFormat format,
                                                      int blockSize = 64);

    MemoFormat format() const { return format_; }
    int blockSize() const { return header_.blockSize; }
    uint32_t nextFree() const { return header_.nextFree; }
    const QString& path() const { return file_.path(); }
    int fileDescriptor() const { return file_.fd(); }

    // Re-reads the header (another handle may have appended memos).
    platform::Status refresh();
    // A shared file is re-read before each append; an exclusive one trusts its header.
    void setShared(bool shared) { shared_ = shared; }

    // The memo at a block (block 0 is the empty memo); `cached`: through the block cache
    // (see Table::beginOperation), else straight from the file.
    Expected<MemoData> read(uint32_t block, bool cached = false) const;
    // The memo's data without a copy, in a buffer the next read of this file reuses.
    struct View {
        const char* data = nullptr;
        qint64 size = 0;
    };
    // `ahead`: the reads walk the file forward (a scan in record order), read in large pieces.
    Expected<View> view(uint32_t block, bool cached = false, bool ahead = false) const;
    // Cached blocks may be stale from here on (another process may write).
    void forgetCached() const { file_.forgetCached(); }
    quint64 othersWrites() const { return file_.othersWrites(); }
    void releaseCache() const { file_.releaseCache(); }

    // Writes a memo whose old value sat at oldBlock (0: none) and returns its block: the old
    // blocks when the new value fits in them, else new blocks at the end. Empty data: 0.
    Expected<uint32_t> write(uint32_t oldBlock, const QByteArray& data, uint32_t type = MemoText);

    // Appends a memo at the end without looking at an old one (for rewriting into a new file).
    Expected<uint32_t> append(const QByteArray& data, uint32_t type = MemoText);

  private:
    MemoFile() = default;
    platform::Status writeHeader();
    platform::Status writeNextFree();
    QByteArray encode(const QByteArray& data, uint32_t type) const;

    platform::Status readBytes(qint64 pos, char* out, qint64 n, bool cached) const;
    // The bytes of the memo at a block (as far as its length says, or the file holds) into
    // scratch_.
    Problem fetch(uint32_t block, bool cached) const;
    // The file's size as last seen; a read past it looks again.
    qint64 knownSize(qint64 atLeast) const;

    FileHandle file_;
    mutable qint64 size_ = -1;
    mutable QByteArray scratch_;
    mutable QByteArray parsed_;
    MemoFormat format_ = MemoFormat::Fpt;
    MemoHeader header_;
    bool shared_ = true;
};

}  // namespace xbase
