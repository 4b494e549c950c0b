#pragma once
// The program's archiver: the commands m, a, e and l of the database archives, over zip files
// (minizip; member names in CP866, or UTF-8 with the zip flag when CP866 cannot hold them).
// RAR archives of older installations are read through libarchive (e and l only).
// Every command reports a failure as a failure; nothing asks a question, existing files are
// overwritten.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/result.h"

namespace platform {

struct ArchiveMember {
    QString name;     // as stored, folders separated by '/'
    qint64 size = 0;  // unpacked
    qint64 packedSize = 0;
    QDateTime modified;
    quint32 crc = 0;
};

struct ArchiveOptions {
    int level = 6;          // deflate level; 0 stores
    bool bareNames = true;  // -ep: members under their bare names
};

// What one extraction may write at most: the smaller of total and ratio times the archive's
// size (never less than floor). A member's stated size and the bytes it really gives both
// count; the extraction that passes the limit fails naming the archive.
struct ExpandLimits {
    qint64 total = -1;  // -1: no total
    int ratio = 0;      // 0: no ratio
    qint64 floor = 0;
};

// One file of a new archive: `head` stands for the file's first head.size() bytes in the
// member (the file itself is not changed).
struct PackFile {
    QString path;
    QString member;
    QByteArray head;
};

// Told of a long write or extraction: bytes done of total; false stops it, as a failure
// that leaves nothing behind.
using ArchiveProgress = std::function<bool(qint64 done, qint64 total)>;

class Archiver {
  public:
    // One command as the callers' command lines give it: the command letter, switches and
    // arguments, e.g. {"m", "-s", "-ep", "-m5", archive, "/backup/docs.*"}. Relative paths
    // resolve against currentFolder, which is also where e writes when no folder is given.
    // Backslashes count as folder separators. l puts the listing into *listing.
    static Status run(const QStringList& args, const QString& currentFolder,
                      QByteArray* listing = nullptr);

    // m: the files (a "*" or "?" pattern in the file part allowed) go into the archive,
    // created when missing and rewritten as a whole, then they are deleted.
    static Status move(const QString& archive, const QStringList& files,
                       const ArchiveOptions& options = {});
    // a: as m, the files stay.
    static Status add(const QString& archive, const QStringList& files,
                      const ArchiveOptions& options = {});
    // A new archive of the files in the order given, written in one pass: an archive there
    // is replaced only once the new one is whole on disk.
    static Status create(const QString& archive, const QList<PackFile>& files,
                         const ArchiveOptions& options = {}, const ArchiveProgress& progress = {});
    // e: members whose bare name matches one of the patterns (case ignored; empty: every
    // member) are written under their bare names into folder, created when missing.
    static Status extract(const QString& archive, const QStringList& patterns,
                          const QString& folder, const ExpandLimits& limits = {},
                          const ArchiveProgress& progress = {});
    static Result<QList<ArchiveMember>> members(const QString& archive);
    // Reads every member in stored order and writes nothing: open is told of each member
    // (a folder's name ends in '/'; encrypted ones are flagged) and returns the sink its
    // bytes go to, or an empty function to pass it over. A member whose bytes do not check
    // out, or a sink that returns false, ends the read with a failure.
    using MemberSink = std::function<bool(const char*, qint64)>;
    static Status read(const QString& archive,
                       const std::function<MemberSink(const ArchiveMember&, bool encrypted)>& open);
    // l: header lines, a separator line of '-', one line per member: a blank, the name, a
    // blank and the size right-aligned in nine places, then packed size, ratio, date, time
    // and CRC; a closing separator and a totals line.
    static Result<QByteArray> listing(const QString& archive);

    // The deflate level of the method digit of -m (0 stores, 1 fastest .. 5 best).
    static int levelOfMethod(int digit);
};

}  // namespace platform
