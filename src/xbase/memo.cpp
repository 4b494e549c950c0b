/*
 * Keeps the variable-length values that table records refer to by block number, in three on-disk
 * layouts. Two parsers decode the file header and one memo from bytes in memory; the class fetches
 * those bytes, and holds the header, the last seen file size and two reusable buffers between
 * calls. A read checks the block number, probes the memo's length, loads what the file holds and
 * hands it to the parser. A write pads the value to whole blocks and either overwrites the old
 * ones or appends, with the data stored before the header's next-free number moves.
 */
#include "xbase/memo.h"

#include <algorithm>
#include <cstring>

#include "xbase/dbfheader.h"

namespace xbase {

// A file shorter than this is refused, and fetch() accepts no block that would start inside this
// area.
static constexpr int kMemoHeaderSize = 512;

// Rounds the header area up to whole blocks: 64-byte blocks give (512 + 63) / 64 = 8, 512 and 1024
// give 1. The size must not be 0, since it divides.
static uint32_t firstDataBlock(int blockSize) {
    return uint32_t((kMemoHeaderSize + blockSize - 1) / blockSize);
}

// Fails instead of guessing when the bytes are too few or the block size comes out as 0.
Expected<MemoHeader> parseMemoHeader(MemoFormat format, const QByteArray& first512,
                                     const QString& fileName) {
    auto fail = [&](const QString& why) {
        return Expected<MemoHeader>::fail(
            ErrorKind::BadMemo, QStringLiteral("Пошкоджений мемо-файл %1: %2").arg(fileName, why));
    };
    // The fixed offsets read below, up to byte 21, rely on this check.
    if (first512.size() < kMemoHeaderSize) return fail(QStringLiteral("заголовок обірвано"));
    const char* p = first512.constData();
    MemoHeader h;
    switch (format) {
        case MemoFormat::Fpt:
            // FPT stores its numbers high byte first, both DBT formats low byte first.
            h.nextFree = readBE32(p);
            h.blockSize = readBE16(p + 6);
            break;
        case MemoFormat::Dbt3:
            h.nextFree = readLE32(p);
            h.blockSize = 512;
            break;
        case MemoFormat::Dbt4:
            h.nextFree = readLE32(p);
            h.blockSize = readLE16(p + 20);
            // A zero here means the usual 512, so it never reaches the zero check below.
            if (h.blockSize == 0) h.blockSize = 512;
            break;
    }
    // The size later divides lengths and multiplies block numbers, so zero has to stop here.
    if (h.blockSize <= 0) return fail(QStringLiteral("розмір блока дорівнює 0"));
    return h;
}

// Every stored length is checked against `avail` before it is used to copy, so a damaged length
// ends as BadMemo and not as a read past the buffer. The result owns its bytes.
Expected<MemoData> parseMemoBlock(MemoFormat format, const char* at, qint64 avail, int blockSize,
                                  const QString& fileName, uint32_t block) {
    auto fail = [&](const QString& why) {
        return Expected<MemoData>::fail(ErrorKind::BadMemo,
                                        QStringLiteral("Пошкоджений мемо-файл %1, блок %2: %3")
                                            .arg(fileName)
                                            .arg(block)
                                            .arg(why));
    };
    MemoData m;
    const qint64 bs = blockSize;
    switch (format) {
        case MemoFormat::Fpt: {
            if (avail < 8) return fail(QStringLiteral("блок за кінцем файлу"));
            m.type = readBE32(at);
            const uint32_t len = readBE32(at + 4);
            // Compared in 64 bits and by subtracting from avail, which is at least 8 here; adding
            // 8 to a 32-bit length near its limit would wrap.
            if (qint64(len) > avail - 8)
                return fail(QStringLiteral("довжина мемо виходить за кінець файлу"));
            m.data = QByteArray(at + 8, qsizetype(len));
            // The 8 header bytes take room too. With 64-byte blocks, 120 bytes of data use (8 +
            // 120 + 63) / 64 = 2 blocks and 121 bytes use 3.
            m.blocksUsed = int((8 + qint64(len) + bs - 1) / bs);
            break;
        }
        case MemoFormat::Dbt4: {
            if (avail < 8) return fail(QStringLiteral("блок за кінцем файлу"));
            // A dBase IV memo opens with FF FF 08 00, so a pointer into the middle of another memo
            // is noticed here.
            if (uint8_t(at[0]) != 0xFF || uint8_t(at[1]) != 0xFF || at[2] != 0x08 || at[3] != 0)
                return fail(QStringLiteral("тут не починається мемо"));
            const uint32_t len = readLE32(at + 4);  // the 8 header bytes included
            // A length below 8 would make the unsigned len - 8 wrap to a huge size; exactly 8 is
            // an empty memo.
            if (len < 8 || qint64(len) > avail)
                return fail(QStringLiteral("довжина мемо виходить за кінець файлу"));
            m.data = QByteArray(at + 8, qsizetype(len - 8));
            m.blocksUsed = int((qint64(len) + bs - 1) / bs);
            break;
        }
        case MemoFormat::Dbt3: {
            if (avail <= 0) return fail(QStringLiteral("блок за кінцем файлу"));
            // Ended by 0x1A 0x1A; some writers put a single 0x1A.
            const char* end = static_cast<const char*>(std::memchr(at, 0x1A, size_t(avail)));
            const qint64 n = end ? end - at : avail;
            m.data = QByteArray(at, qsizetype(n));
            // Two terminator bytes are counted: 510 bytes of text fill one 512-byte block, 511
            // need two.
            m.blocksUsed = int((n + 2 + bs - 1) / bs);
            break;
        }
    }
    return m;
}

Expected<std::unique_ptr<MemoFile>> MemoFile::open(const QString& path, MemoFormat format,
                                                   bool writable) {
    std::unique_ptr<MemoFile> m(new MemoFile);
    m->format_ = format;
    platform::Status s = m->file_.open(path, writable);
    if (!s) return Expected<std::unique_ptr<MemoFile>>::fail(ErrorKind::MemoMissing, s.message());
    s = m->refresh();
    // Any failure to read or parse the header counts as BadMemo; MemoMissing is kept for a file
    // that did not open.
    if (!s) return Expected<std::unique_ptr<MemoFile>>::fail(ErrorKind::BadMemo, s.message());
    return m;
}

Expected<std::unique_ptr<MemoFile>> MemoFile::create(const QString& path, MemoFormat format,
                                                     int blockSize) {
    std::unique_ptr<MemoFile> m(new MemoFile);
    m->format_ = format;
    if (format != MemoFormat::Fpt) blockSize = 512;
    // The FPT header has 16 bits for the block size, hence the upper limit.
    if (blockSize < 1 || blockSize > 65535)
        return Expected<std::unique_ptr<MemoFile>>::fail(
            ErrorKind::BadValue,
            QStringLiteral("%1: bad memo block size %2").arg(path).arg(blockSize));
    platform::Status s = m->file_.create(path);
    if (!s) return Expected<std::unique_ptr<MemoFile>>::fail(ErrorKind::Io, s.message());
    m->header_.blockSize = blockSize;
    m->header_.nextFree = firstDataBlock(blockSize);
    // The zeroed area covers whole blocks, so the file ends exactly where nextFree points: 8 * 64
    // = 512 bytes, or 6 * 100 = 600 for 100-byte blocks.
    QByteArray head(int(m->header_.nextFree) * blockSize, '\0');
    if (format == MemoFormat::Dbt3) head[16] = 0x03;  // dBase III version byte
    s = m->file_.writeAt(0, head);
    if (s) s = m->writeHeader();
    if (!s) return Expected<std::unique_ptr<MemoFile>>::fail(ErrorKind::Io, s.message());
    return m;
}

platform::Status MemoFile::refresh() {
    QByteArray head(kMemoHeaderSize, '\0');
    qint64 got = 0;
    platform::Status s = file_.readAt(0, head.data(), head.size(), &got);
    if (!s) return s;
    // Cut to what was really read, so that a short file fails in the parser and its missing bytes
    // do not pass for zeros.
    head.resize(got);
    auto h = parseMemoHeader(format_, head, file_.path());
    if (!h) return h.status();
    header_ = *h;
    // Makes the next knownSize() ask the file. A failure above returns earlier and leaves the old
    // header and size in place.
    size_ = -1;
    return platform::Status::ok();
}

platform::Status MemoFile::writeNextFree() {
    char buf[4];
    if (format_ == MemoFormat::Fpt)
        writeBE32(buf, header_.nextFree);
    else
        writeLE32(buf, header_.nextFree);
    return file_.writeAt(0, buf, 4);
}

// A new dBase IV file keeps zero in its block size field, which parseMemoHeader() reads as 512.
platform::Status MemoFile::writeHeader() {
    platform::Status s = writeNextFree();
    if (!s || format_ != MemoFormat::Fpt) return s;
    char bs[2];
    writeBE16(bs, uint16_t(header_.blockSize));
    return file_.writeAt(6, bs, 2);
}

platform::Status MemoFile::readBytes(qint64 pos, char* out, qint64 n, bool cached) const {
    return cached ? file_.cachedReadExact(pos, out, n) : file_.readExact(pos, out, n);
}

// The answer may still be below atLeast when the file is that short, so callers compare it again.
// Asking for 0 looks only while the size is unknown (-1).
qint64 MemoFile::knownSize(qint64 atLeast) const {
    if (size_ < atLeast) size_ = file_.size();
    return size_;
}

Expected<MemoData> MemoFile::read(uint32_t block, bool cached) const {
    if (block == 0) return MemoData{};
    const Problem p = fetch(block, cached);
    if (p.kind != ErrorKind::None) return Expected<MemoData>(p);
    return parseMemoBlock(format_, scratch_.constData(), scratch_.size(), header_.blockSize,
                          file_.path(), block);
}

// Tries the cache in place, then scratch_, then a parsed copy. The pointer returned belongs to one
// of these three, not to the caller, and must not be kept past the next read.
Expected<MemoFile::View> MemoFile::view(uint32_t block, bool cached, bool ahead) const {
    if (block == 0) return View{};
    if (format_ == MemoFormat::Fpt && cached) {
        // The usual case of a scan: the memo lies inside one cached block, read where it is.
        const qint64 pos = qint64(block) * header_.blockSize;
        if (block >= firstDataBlock(header_.blockSize) && pos + 8 <= knownSize(pos + 8)) {
            qint64 avail = 0;
            const char* h = ahead ? file_.cachedAhead(pos, 8, &avail) : nullptr;
            if (h && 8 + qint64(readBE32(h + 4)) <= avail)
                return View{h + 8, qint64(readBE32(h + 4))};
            if ((h = file_.cachedView(pos, 8, &avail))) {
                const qint64 n = qint64(readBE32(h + 4));
                if (8 + n <= avail) return View{h + 8, n};
                // The memo runs over the end of the cached piece; its data alone may still be had
                // in one piece. If not, or if the length passes the end of the file, the slower
                // path below decides.
                if (pos + 8 + n <= knownSize(pos + 8 + n))
                    if (const char* d = file_.cachedView(pos + 8, n)) return View{d, n};
            }
        }
    }
    if (format_ == MemoFormat::Fpt) {
        // The usual case read in place: a length that fits what is there.
        const Problem p = fetch(block, cached);
        if (p.kind != ErrorKind::None) return Expected<View>(p);
        const qint64 n = scratch_.size();
        if (n >= 8 && qint64(readBE32(scratch_.constData() + 4)) <= n - 8)
            return View{scratch_.constData() + 8, qint64(readBE32(scratch_.constData() + 4))};
    }
    // Reached by DBT files and by an FPT memo whose length does not fit; for the latter read()
    // makes the error.
    auto m = read(block, cached);
    if (!m) return Expected<View>(m.problem());
    parsed_ = std::move(m->data);
    return View{parsed_.constData(), parsed_.size()};
}

// Leaves in scratch_ the memo's bytes from its block on, possibly cut at the end of the file;
// judging the length is left to the parser.
Problem MemoFile::fetch(uint32_t block, bool cached) const {
    const qint64 bs = header_.blockSize;
    const qint64 pos = qint64(block) * bs;
    // Another handle may have appended memos since the size was last looked at.
    const qint64 size = knownSize(pos + 8);
    // Refuses pointers into the header area as well as those at or past the end.
    if (block < firstDataBlock(int(bs)) || pos >= size)
        return {ErrorKind::BadMemo,
                QStringLiteral("Пошкоджений мемо-файл %1: вказівник %2 поза межами файлу")
                    .arg(file_.path())
                    .arg(block)};
    // The length header first, then the whole memo once its length is known.
    const qint64 head = std::min<qint64>(size - pos, 8);
    char h[8];
    platform::Status s = readBytes(pos, h, head, cached);
    if (!s) return {ErrorKind::Io, s.message()};
    qint64 want = head;
    if (format_ == MemoFormat::Fpt && head >= 8) want = 8 + qint64(readBE32(h + 4));
    if (format_ == MemoFormat::Dbt4 && head >= 8) want = qint64(readLE32(h + 4));
    if (format_ == MemoFormat::Dbt3) want = std::min<qint64>(size - pos, 512);
    // Not less than the bytes already read and not more than the file holds. A claimed 1000 bytes
    // with 300 left loads 300, and the parser then refuses the length.
    want = std::min(std::max(want, head), knownSize(pos + want) - pos);
    QByteArray& buf = scratch_;
    buf.resize(qsizetype(want));
    s = readBytes(pos, buf.data(), want, cached);
    if (!s) return {ErrorKind::Io, s.message()};
    if (format_ == MemoFormat::Dbt3) {
        // Without a stored length the terminator has to be searched for, taking up to 64 KiB more
        // each round until it or the end of the file is found.
        while (!std::memchr(buf.constData(), 0x1A, size_t(buf.size())) && pos + buf.size() < size) {
            const qint64 more = std::min<qint64>(size - pos - buf.size(), 65536);
            const qint64 old = buf.size();
            buf.resize(qsizetype(old + more));
            s = readBytes(pos + old, buf.data() + old, more, cached);
            if (!s) return {ErrorKind::Io, s.message()};
        }
    }
    return {};
}

// The counterpart of parseMemoBlock(): the length fields written here must follow the same
// counting, with the 8 header bytes included for dBase IV only.
QByteArray MemoFile::encode(const QByteArray& data, uint32_t type) const {
    QByteArray out;
    switch (format_) {
        case MemoFormat::Fpt: {
            out.resize(8);
            writeBE32(out.data(), type);
            writeBE32(out.data() + 4, uint32_t(data.size()));
            out += data;
            break;
        }
        case MemoFormat::Dbt4: {
            out.resize(8);
            out[0] = char(0xFF);
            out[1] = char(0xFF);
            out[2] = 0x08;
            out[3] = 0;
            writeLE32(out.data() + 4, uint32_t(data.size() + 8));
            out += data;
            break;
        }
        case MemoFormat::Dbt3:
            out = data;
            out += "\x1A\x1A";
            break;
    }
    // Whole blocks, so the next memo starts on a block and the file ends on one.
    const int bs = header_.blockSize;
    // With 64-byte blocks, 108 bytes become (108 + 63) / 64 * 64 = 128.
    const qsizetype padded = (out.size() + bs - 1) / bs * bs;
    out.append(QByteArray(padded - out.size(), '\0'));
    return out;
}

// Empty data takes no block and gives 0, the number that reads back as the empty memo. For a
// shared file no other writer may come in between the refresh and the header write.
Expected<uint32_t> MemoFile::append(const QByteArray& data, uint32_t type) {
    if (data.isEmpty()) return uint32_t(0);
    if (!file_.writable())
        return Expected<uint32_t>::fail(ErrorKind::NotAllowed,
                                        QStringLiteral("%1: opened read-only").arg(file_.path()));
    platform::Status s;
    if (shared_) {
        s = refresh();
        if (!s) return Expected<uint32_t>::fail(ErrorKind::BadMemo, s.message());
    }
    // Only after the refresh, because the padding depends on the header's block size.
    const QByteArray bytes = encode(data, type);
    const qint64 bs = header_.blockSize;
    // Never write below the end of what is there, whatever the header says.
    uint32_t block = std::max(header_.nextFree, firstDataBlock(int(bs)));
    // Alone, the size this handle last saw (and grew) is the file's.
    const qint64 size = shared_ ? file_.size() : knownSize(0);
    // The header lags behind the file: 1000 bytes of 64-byte blocks move the start to block 16,
    // byte 1024.
    if (qint64(block) * bs < size) block = uint32_t((size + bs - 1) / bs);
    const qint64 nblocks = bytes.size() / bs;
    if (qint64(block) + nblocks > 0xFFFFFFFFLL)
        return Expected<uint32_t>::fail(
            ErrorKind::BadMemo, QStringLiteral("%1: the memo file is full").arg(file_.path()));
    // Data first: if the header write then fails, the old number stays, and the size check above
    // still steers the next append past these bytes.
    s = file_.writeAt(qint64(block) * bs, bytes);
    if (!s) return Expected<uint32_t>::fail(ErrorKind::Io, s.message());
    if (size_ >= 0) size_ = std::max(size_, qint64(block) * bs + bytes.size());
    header_.nextFree = uint32_t(block + nblocks);
    // The block size stays as the header has it: only the next free block changes.
    s = writeNextFree();
    if (!s) return Expected<uint32_t>::fail(ErrorKind::Io, s.message());
    return block;
}

// Returns the block the record must now point to, which may differ from oldBlock. Blocks given up
// by a move to the end are not reused here.
Expected<uint32_t> MemoFile::write(uint32_t oldBlock, const QByteArray& data, uint32_t type) {
    if (data.isEmpty()) return uint32_t(0);
    if (!file_.writable())
        return Expected<uint32_t>::fail(ErrorKind::NotAllowed,
                                        QStringLiteral("%1: opened read-only").arg(file_.path()));
    if (oldBlock != 0) {
        auto old = read(oldBlock);
        if (old) {
            const QByteArray bytes = encode(data, type);
            const qint64 bs = header_.blockSize;
            // Both sides count whole blocks with headers or terminators, so a value that grows
            // within its last block stays in place.
            if (bytes.size() / bs <= old->blocksUsed) {
                platform::Status s = file_.writeAt(qint64(oldBlock) * bs, bytes);
                if (!s) return Expected<uint32_t>::fail(ErrorKind::Io, s.message());
                return oldBlock;
            }
        }
        // A bad old pointer is left alone: the value goes to new blocks.
    }
    return append(data, type);
}

}  // namespace xbase
