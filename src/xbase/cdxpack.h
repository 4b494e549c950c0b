#pragma once
// How leaf and interior nodes are laid out in bytes: shared by the whole-file writer and the
// in-place editor, so that both pack keys by the same rules.

#include <sys/stat.h>

#include <QtEndian>
#include <algorithm>
#include <cstring>

#include "xbase/cdx.h"

namespace xbase::cdxpack {

constexpr int kNode = 512;
constexpr int kHeader = 1024;
constexpr int kLeafRoom = kNode - 24;
constexpr int kInteriorRoom = kNode - 12;
constexpr quint32 kNone = 0xFFFFFFFF;

inline platform::Status damaged(const QString& path, const QString& what) {
    return platform::Status::fail(
        QStringLiteral("Пошкоджений індексний файл %1: %2").arg(path, what));
}

inline quint64 fileId(const struct stat& st) {
    return (quint64(st.st_dev) << 40) ^ quint64(st.st_ino);
}

inline int bitWidth(quint64 v) {
    int n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

// How leaf entries pack: record number, duplicate and trailing counts in `bytes` bytes.
struct Bits {
    int recBits = 0, dupBits = 0, bytes = 0;
    quint32 recMask = 0, dupMask = 0;
};

inline Bits bitsFor(int keyLength, quint32 maxRecno) {
    Bits b;
    b.dupBits = bitWidth(quint64(keyLength));
    const int need = std::max(1, bitWidth(maxRecno));
    b.bytes = (need + 2 * b.dupBits + 7) / 8;
    b.recBits = std::min(32, b.bytes * 8 - 2 * b.dupBits);
    b.recMask = b.recBits == 32 ? 0xFFFFFFFFu : ((1u << b.recBits) - 1);
    b.dupMask = (1u << b.dupBits) - 1;
    return b;
}

struct Packed {
    int dup = 0, trail = 0;
    int stored(int kl) const { return kl - dup - trail; }
};

// The bytes a key shares with the previous key of its leaf (none for a leaf's first) and the
// fill bytes cut from its end.
inline Packed packEntry(const char* key, const char* prev, const Packed* prevPacked, int kl,
                        char fill) {
    Packed p;
    while (p.trail < kl && key[kl - 1 - p.trail] == fill) ++p.trail;
    if (prev) {
        while (p.dup < kl && prev[p.dup] == key[p.dup]) ++p.dup;
        // The previous key's cut fill is not stored: readers that fill cut ends with zeros
        // would copy zeros from there, so only its stored bytes are shared.
        p.dup = std::min(p.dup, kl - prevPacked->trail);
    }
    p.dup = std::min(p.dup, kl - p.trail);
    return p;
}

// Writes one leaf: `count` sorted entries with their packing.
inline void emitLeaf(char* d, quint16 attributes, quint32 left, quint32 right, const Bits& bits,
                     const CdxEntry* entries, const Packed* packed, size_t count, int kl) {
    std::memset(d, 0, kNode);
    int keyBytes = 0;
    for (size_t j = 0; j < count; ++j) keyBytes += packed[j].stored(kl);
    qToLittleEndian<quint16>(attributes, d);
    qToLittleEndian<quint16>(quint16(count), d + 2);
    qToLittleEndian<quint32>(left, d + 4);
    qToLittleEndian<quint32>(right, d + 8);
    qToLittleEndian<quint16>(quint16(kLeafRoom - int(count) * bits.bytes - keyBytes), d + 12);
    qToLittleEndian<quint32>(bits.recMask, d + 14);
    d[18] = char(bits.dupMask);
    d[19] = char(bits.dupMask);
    d[20] = char(bits.recBits);
    d[21] = char(bits.dupBits);
    d[22] = char(bits.dupBits);
    d[23] = char(bits.bytes);
    int end = kNode;
    for (size_t j = 0; j < count; ++j) {
        const Packed& pk = packed[j];
        const quint64 v = quint64(entries[j].recno & bits.recMask) |
                          (quint64(pk.dup) << bits.recBits) |
                          (quint64(pk.trail) << (bits.recBits + bits.dupBits));
        char* e = d + 24 + j * size_t(bits.bytes);
        for (int b = 0; b < bits.bytes; ++b) e[b] = char((v >> (8 * b)) & 0xFF);
        const int stored = pk.stored(kl);
        end -= stored;
        std::memcpy(d + end, entries[j].key.constData() + pk.dup, size_t(stored));
    }
}

// How many entries an interior node of this key length holds.
inline int interiorCapacity(int kl) { return kInteriorRoom / (kl + 8); }

// Writes one interior entry: the greatest key (and its record) under a child.
inline void putInteriorEntry(char* d, int j, int kl, const CdxEntry& last, quint32 child) {
    char* e = d + 12 + j * size_t(kl + 8);
    std::memcpy(e, last.key.constData(), size_t(kl));
    qToBigEndian<quint32>(last.recno, e + kl);
    qToBigEndian<quint32>(child, e + kl + 4);
}

inline void putNodeHead(char* d, quint16 attributes, size_t count, quint32 left, quint32 right) {
    qToLittleEndian<quint16>(attributes, d);
    qToLittleEndian<quint16>(quint16(count), d + 2);
    qToLittleEndian<quint32>(left, d + 4);
    qToLittleEndian<quint32>(right, d + 8);
}

}  // namespace xbase::cdxpack
