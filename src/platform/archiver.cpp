#include "platform/archiver.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "platform/text.h"

namespace platform {

namespace {

constexpr int kChunk = 64 * 1024;
// Files are read for packing in larger pieces: fewer calls, the same deflate.
constexpr int kReadChunk = 1024 * 1024;
constexpr unsigned kUtf8NameFlag = 0x800;

QString slashes(QString path) { return path.replace(QLatin1Char('\\'), QLatin1Char('/')); }

QString bareName(const QString& stored) {
    const QString s = slashes(stored);
    return s.mid(s.lastIndexOf(QLatin1Char('/')) + 1);
}

// A name that can be written inside a folder and nowhere else.
bool safeBareName(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    for (QChar c : name)
        if (c.unicode() < 32 || c == QLatin1Char('/') || c == QLatin1Char('\\')) return false;
    return true;
}

QRegularExpression wildcard(const QString& pattern) {
    return QRegularExpression(QRegularExpression::wildcardToRegularExpression(
                                  pattern, QRegularExpression::UnanchoredWildcardConversion),
                              QRegularExpression::CaseInsensitiveOption);
}

bool matchesAny(const QString& name, const QList<QRegularExpression>& patterns) {
    if (patterns.isEmpty()) return true;
    for (const auto& re : patterns) {
        const auto m = re.match(name);
        if (m.hasMatch() && m.capturedStart() == 0 && m.capturedLength() == name.size())
            return true;
    }
    return false;
}

QString storedNameText(const QByteArray& raw, unsigned flag) {
    return (flag & kUtf8NameFlag) ? QString::fromUtf8(raw) : decode(raw, CodePage::Cp866);
}

QDateTime fromTm(const tm_unz& t) {
    return QDateTime(QDate(int(t.tm_year), int(t.tm_mon) + 1, int(t.tm_mday)),
                     QTime(int(t.tm_hour), int(t.tm_min), int(t.tm_sec)));
}

// --- reading -------------------------------------------------------------------------------

// A temporary file is made readable by its owner only; the file it becomes gets the
// permissions of any file the process creates, so that other users of a shared folder can
// read what was extracted there.
void giveOrdinaryPermissions(const QString& path) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(QFile::encodeName(path).constData(), 0666 & ~mask);
}

bool isRar(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    return f.read(6) == QByteArray("Rar!\x1a\x07", 6);
}

// One member being read: its description and a reader of its bytes (false on failure).
using DataSink = std::function<bool(const char*, qint64)>;
struct MemberVisit {
    ArchiveMember member;
    bool regularFile = true;
    bool encrypted = false;
};
// visit returns: 0 skip, 1 read the data into sink, -1 stop with failure (message set).
using Visitor = std::function<int(const MemberVisit&, DataSink* sink)>;

struct UnzCloser {
    void operator()(void* f) const { unzClose(f); }
};

// The current member's description and stored name bytes.
bool currentInfo(unzFile uf, unz_file_info64& info, QByteArray& name) {
    char raw[4096];
    if (unzGetCurrentFileInfo64(uf, &info, raw, sizeof raw - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    name = QByteArray(raw, qsizetype(qMin<uLong>(info.size_filename, sizeof raw - 1)));
    return true;
}

Status walkZip(const QString& path, const Visitor& visit) {
    std::unique_ptr<void, UnzCloser> uf(unzOpen64(QFile::encodeName(path).constData()));
    if (!uf) return Status::fail(QStringLiteral("Не вдалося відкрити архів %1").arg(path));
    int r = unzGoToFirstFile(uf.get());
    if (r == UNZ_END_OF_LIST_OF_FILE) return Status::ok();
    std::vector<char> buf(kReadChunk);
    while (r == UNZ_OK) {
        unz_file_info64 info{};
        QByteArray name;
        if (!currentInfo(uf.get(), info, name))
            return Status::fail(QStringLiteral("Пошкоджений архів %1").arg(path));
        MemberVisit v;
        v.member.name = storedNameText(name, info.flag);
        v.member.size = qint64(info.uncompressed_size);
        v.member.packedSize = qint64(info.compressed_size);
        v.member.modified = fromTm(info.tmu_date);
        v.member.crc = quint32(info.crc);
        v.encrypted = info.flag & 1;
        v.regularFile = !v.member.name.endsWith(QLatin1Char('/'));
        DataSink sink;
        const int what = visit(v, &sink);
        if (what < 0) return Status::fail(QString());
        if (what == 1) {
            if (unzOpenCurrentFile(uf.get()) != UNZ_OK)
                return Status::fail(QStringLiteral("Не вдалося прочитати %1").arg(v.member.name));
            qint64 total = 0;
            bool ok = true;
            for (;;) {
                const int n = unzReadCurrentFile(uf.get(), buf.data(), kReadChunk);
                if (n < 0) {
                    ok = false;
                    break;
                }
                if (n == 0) break;
                total += n;
                if (total > v.member.size || !sink(buf.data(), n)) {
                    ok = false;
                    break;
                }
            }
            // The CRC check also catches data that runs past the stated size (the reader
            // stops at that size, so the check sees a short, different stream).
            const int closed = unzCloseCurrentFile(uf.get());
            if (!ok || closed != UNZ_OK || total != v.member.size)
                return Status::fail(
                    QStringLiteral("Пошкоджений член архіву %1").arg(v.member.name));
        }
        r = unzGoToNextFile(uf.get());
    }
    if (r != UNZ_END_OF_LIST_OF_FILE)
        return Status::fail(QStringLiteral("Пошкоджений архів %1").arg(path));
    return Status::ok();
}

struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};

// What a RAR 1.5-4.x file header says of its member: libarchive does not check the CRC of
// stored members, so we do, against the headers read here.
struct RarFileHeader {
    quint32 crc = 0;
    qint64 size = 0;
    qint64 packed = 0;
    bool split = false;  // continued from or into another volume: its CRC is of the whole
};

quint32 le32(const QByteArray& b, int at) {
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 |
           quint32(quint8(b[at + 2])) << 16 | quint32(quint8(b[at + 3])) << 24;
}

// The file headers of a RAR 4 archive in stored order; nullopt for RAR 5 (whose reader
// checks its members itself). Fails on headers that do not hold together.
Result<std::optional<QList<RarFileHeader>>> rar4Headers(const QString& path) {
    using R = Result<std::optional<QList<RarFileHeader>>>;
    const R damaged = R::fail(QStringLiteral("Пошкоджений архів %1").arg(path));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return R::fail(QStringLiteral("Не вдалося відкрити архів %1").arg(path));
    const QByteArray signature = f.read(8);
    if (signature.startsWith(QByteArray("Rar!\x1a\x07\x01\x00", 8))) return R(std::nullopt);
    if (!signature.startsWith(QByteArray("Rar!\x1a\x07\x00", 7))) return damaged;
    QList<RarFileHeader> out;
    qint64 pos = 7;
    const qint64 end = f.size();
    while (pos + 7 <= end) {
        if (!f.seek(pos)) return damaged;
        const QByteArray h = f.read(40);
        if (h.size() < 7) return damaged;
        const int type = quint8(h[2]);
        const quint32 flags = quint32(quint8(h[3])) | quint32(quint8(h[4])) << 8;
        const int headSize = int(quint32(quint8(h[5])) | quint32(quint8(h[6])) << 8);
        if (headSize < 7) return damaged;
        qint64 add = 0;
        if (type == 0x74 || type == 0x7a) {
            const bool large = flags & 0x100;
            if (headSize < (large ? 40 : 32) || h.size() < (large ? 40 : 32)) return damaged;
            RarFileHeader fh;
            fh.packed = qint64(le32(h, 7)) | (large ? qint64(le32(h, 32)) << 32 : 0);
            fh.size = qint64(le32(h, 11)) | (large ? qint64(le32(h, 36)) << 32 : 0);
            fh.crc = le32(h, 16);
            fh.split = flags & 0x3;
            add = fh.packed;
            if (type == 0x74) out << fh;
        } else if (flags & 0x8000) {
            if (headSize < 11 || h.size() < 11) return damaged;
            add = le32(h, 7);
        }
        // Encrypted headers cannot be followed.
        if (type == 0x73 && (flags & 0x80)) return damaged;
        if (type == 0x7b) break;
        if (add < 0 || add > end) return damaged;
        pos += headSize + add;
    }
    return R(std::optional<QList<RarFileHeader>>(out));
}

Status walkRar(const QString& path, const Visitor& visit) {
    std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
    archive_read_support_format_rar(a.get());
    archive_read_support_format_rar5(a.get());
    if (archive_read_open_filename(a.get(), QFile::encodeName(path).constData(), kChunk) !=
        ARCHIVE_OK)
        return Status::fail(QStringLiteral("Не вдалося відкрити архів %1").arg(path));
    auto headers = rar4Headers(path);
    if (!headers) return headers.status();
    archive_entry* e = nullptr;
    std::vector<char> buf(kChunk);
    int r;
    qsizetype index = 0;
    while ((r = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK) {
        MemberVisit v;
        const char* u = archive_entry_pathname_utf8(e);
        v.member.name =
            u ? QString::fromUtf8(u) : QString::fromLocal8Bit(archive_entry_pathname(e));
        v.member.size = archive_entry_size_is_set(e) ? archive_entry_size(e) : -1;
        v.member.packedSize = v.member.size;
        const RarFileHeader* header = nullptr;
        if (*headers) {
            // A member that our reading of the headers did not see is not checked: refused.
            if (index >= (*headers)->size())
                return Status::fail(QStringLiteral("Пошкоджений архів %1").arg(path));
            header = &(**headers)[index++];
            v.member.crc = header->crc;
            v.member.packedSize = header->packed;
            if (v.member.size != header->size)
                return Status::fail(
                    QStringLiteral("Пошкоджений член архіву %1").arg(v.member.name));
        }
        v.member.modified = QDateTime::fromSecsSinceEpoch(archive_entry_mtime(e));
        v.regularFile = archive_entry_filetype(e) == AE_IFREG;
        v.encrypted = archive_entry_is_encrypted(e);
        DataSink sink;
        const int what = visit(v, &sink);
        if (what < 0) return Status::fail(QString());
        if (what == 1) {
            qint64 total = 0;
            uLong crc = ::crc32(0L, Z_NULL, 0);
            for (;;) {
                const la_ssize_t n = archive_read_data(a.get(), buf.data(), buf.size());
                if (n < 0)
                    return Status::fail(
                        QStringLiteral("Пошкоджений член архіву %1").arg(v.member.name));
                if (n == 0) break;
                total += n;
                if ((v.member.size >= 0 && total > v.member.size))
                    return Status::fail(
                        QStringLiteral("Пошкоджений член архіву %1").arg(v.member.name));
                crc = ::crc32(crc, reinterpret_cast<const Bytef*>(buf.data()), uInt(n));
                if (!sink(buf.data(), n))
                    return Status::fail(
                        QStringLiteral("Пошкоджений член архіву %1").arg(v.member.name));
            }
            if ((v.member.size >= 0 && total != v.member.size) ||
                (header && !header->split && quint32(crc) != header->crc))
                return Status::fail(
                    QStringLiteral("Пошкоджений член архіву %1").arg(v.member.name));
        } else {
            archive_read_data_skip(a.get());
        }
    }
    if (r != ARCHIVE_EOF)
        return Status::fail(QStringLiteral("Пошкоджений архів %1: %2")
                                .arg(path, QString::fromLocal8Bit(archive_error_string(a.get()))));
    return Status::ok();
}

Status walk(const QString& path, const Visitor& visit) {
    if (!QFileInfo(path).isFile())
        return Status::fail(QStringLiteral("Архів %1 не знайдено").arg(path));
    return isRar(path) ? walkRar(path, visit) : walkZip(path, visit);
}

// --- writing -------------------------------------------------------------------------------

struct ZipCloser {
    void operator()(void* f) const { zipClose(f, nullptr); }
};

struct Source {
    QString path;
    QString member;
};

// The files named by one argument: a "*" or "?" in the file part is a pattern; names are
// compared without regard to case, as the archives' makers did.
Status expand(const QString& argument, QList<Source>& out, const ArchiveOptions& options) {
    const QFileInfo fi(argument);
    const QString pattern = fi.fileName();
    QDir dir = fi.dir();
    QList<QRegularExpression> res{wildcard(pattern)};
    bool any = false;
    if (QFileInfo(argument).isFile() && !pattern.contains(QLatin1Char('*')) &&
        !pattern.contains(QLatin1Char('?'))) {
        res.clear();
        any = true;
        out.append({fi.absoluteFilePath(), pattern});
    } else {
        for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
            if (!matchesAny(f.fileName(), res)) continue;
            out.append({f.absoluteFilePath(), f.fileName()});
            any = true;
        }
    }
    if (!any) return Status::fail(QStringLiteral("Немає файлів %1").arg(argument));
    if (!options.bareNames) {
        // Without -ep the relative path as given, never one that climbs out.
        const QString given = QDir::cleanPath(slashes(argument));
        if (QDir::isRelativePath(given) && !given.startsWith(QLatin1String(".."))) {
            const QString folder = QFileInfo(given).path();
            if (folder != QLatin1String("."))
                for (qsizetype i = out.size() - 1; i >= 0 && out[i].member.indexOf('/') < 0; --i)
                    out[i].member = folder + QLatin1Char('/') + out[i].member;
        }
    }
    return Status::ok();
}

QByteArray memberNameBytes(const QString& name, unsigned* flag) {
    if (encodable(name, CodePage::Cp866) && encode(name, CodePage::Cp866) != QByteArray() &&
        decode(encode(name, CodePage::Cp866), CodePage::Cp866) == name) {
        *flag = 0;
        return encode(name, CodePage::Cp866);
    }
    *flag = kUtf8NameFlag;
    return name.toUtf8();
}

zip_fileinfo infoOf(const QDateTime& when) {
    zip_fileinfo zi{};
    const QDateTime t = when.isValid() ? when.toLocalTime() : QDateTime::currentDateTime();
    zi.tmz_date.tm_sec = t.time().second();
    zi.tmz_date.tm_min = t.time().minute();
    zi.tmz_date.tm_hour = t.time().hour();
    zi.tmz_date.tm_mday = t.date().day();
    zi.tmz_date.tm_mon = t.date().month() - 1;
    zi.tmz_date.tm_year = t.date().year();
    return zi;
}

// Copies the members of an existing zip that are not replaced, without recompressing.
Status copyKept(const QString& archive, zipFile zf, const QStringList& replacedLower) {
    std::unique_ptr<void, UnzCloser> uf(unzOpen64(QFile::encodeName(archive).constData()));
    if (!uf) return Status::fail(QStringLiteral("Не вдалося відкрити архів %1").arg(archive));
    int r = unzGoToFirstFile(uf.get());
    std::vector<char> buf(kChunk);
    while (r == UNZ_OK) {
        unz_file_info64 info{};
        QByteArray name;
        if (!currentInfo(uf.get(), info, name))
            return Status::fail(QStringLiteral("Пошкоджений архів %1").arg(archive));
        const QString text = storedNameText(name, info.flag);
        if (!replacedLower.contains(toLower(text))) {
            int method = 0, level = 0;
            if (unzOpenCurrentFile2(uf.get(), &method, &level, 1) != UNZ_OK)
                return Status::fail(QStringLiteral("Не вдалося прочитати %1").arg(text));
            zip_fileinfo zi{};
            zi.dosDate = info.dosDate;
            zi.external_fa = info.external_fa;
            zi.internal_fa = info.internal_fa;
            if (zipOpenNewFileInZip4_64(
                    zf, name.constData(), &zi, nullptr, 0, nullptr, 0, nullptr, method, level, 1,
                    -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                    info.flag & kUtf8NameFlag, info.uncompressed_size >= 0xffffffffu) != ZIP_OK)
                return Status::fail(QStringLiteral("Не вдалося записати архів"));
            qint64 left = qint64(info.compressed_size);
            while (left > 0) {
                const int n = unzReadCurrentFile(uf.get(), buf.data(), kChunk);
                if (n <= 0)
                    return Status::fail(QStringLiteral("Пошкоджений архів %1").arg(archive));
                left -= n;
                if (zipWriteInFileInZip(zf, buf.data(), unsigned(n)) != ZIP_OK)
                    return Status::fail(QStringLiteral("Не вдалося записати архів"));
            }
            unzCloseCurrentFile(uf.get());
            if (zipCloseFileInZipRaw64(zf, info.uncompressed_size, info.crc) != ZIP_OK)
                return Status::fail(QStringLiteral("Не вдалося записати архів"));
        }
        r = unzGoToNextFile(uf.get());
    }
    if (r != UNZ_END_OF_LIST_OF_FILE && r != UNZ_OK)
        return Status::fail(QStringLiteral("Пошкоджений архів %1").arg(archive));
    return Status::ok();
}

bool syncFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Bytes read so far of what a write packs, told to its progress.
struct Meter {
    const ArchiveProgress* progress = nullptr;
    qint64 done = 0, total = 0;
    bool stopped = false;
    bool tell() {
        if (progress && *progress && !(*progress)(done, total)) stopped = true;
        return !stopped;
    }
};

// One member from a file; `head` stands for the file's first bytes.
Status addFile(zipFile zf, const Source& s, int level, const QByteArray& head = {},
               Meter* meter = nullptr) {
    QFile in(s.path);
    if (!in.open(QIODevice::ReadOnly))
        return Status::fail(QStringLiteral("Не вдалося прочитати %1").arg(s.path));
    unsigned flag = 0;
    const QByteArray name = memberNameBytes(s.member, &flag);
    zip_fileinfo zi = infoOf(QFileInfo(s.path).lastModified());
    if (zipOpenNewFileInZip4_64(zf, name.constData(), &zi, nullptr, 0, nullptr, 0, nullptr,
                                level == 0 ? 0 : Z_DEFLATED, level, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                Z_DEFAULT_STRATEGY, nullptr, 0, 0, flag,
                                in.size() >= 0xffffffffLL) != ZIP_OK)
        return Status::fail(QStringLiteral("Не вдалося записати архів"));
    std::vector<char> buf(kReadChunk);
    qint64 at = 0;
    for (;;) {
        const qint64 n = in.read(buf.data(), kReadChunk);
        if (n < 0) return Status::fail(QStringLiteral("Не вдалося прочитати %1").arg(s.path));
        if (n == 0) break;
        if (at < head.size())
            std::memcpy(buf.data(), head.constData() + at,
                        size_t(std::min<qint64>(n, head.size() - at)));
        at += n;
        if (zipWriteInFileInZip(zf, buf.data(), unsigned(n)) != ZIP_OK)
            return Status::fail(QStringLiteral("Не вдалося записати архів"));
        if (meter) {
            meter->done += n;
            if (!meter->tell()) return Status::fail(QStringLiteral("Архівацію зупинено"));
        }
    }
    if (zipCloseFileInZip(zf) != ZIP_OK)
        return Status::fail(QStringLiteral("Не вдалося записати архів"));
    return Status::ok();
}

// A new archive of the files (after the members of the archive there that they do not
// replace, when `keep`), written beside the target and switched in by one rename once it is
// whole on disk: a failure leaves the old archive as it was.
Status packOnce(const QString& archive, const QList<PackFile>& files, const ArchiveOptions& options,
                const ArchiveProgress& progress, bool keep = false) {
    if (files.isEmpty())
        return Status::fail(QStringLiteral("Немає файлів для архіву %1").arg(archive));
    const QFileInfo target(archive);
    if (!QDir().mkpath(target.absolutePath()))
        return Status::fail(
            QStringLiteral("Не вдалося створити папку %1").arg(target.absolutePath()));
    Meter meter;
    meter.progress = &progress;
    for (const PackFile& f : files) meter.total += QFileInfo(f.path).size();
    QTemporaryFile tmp(target.absolutePath() + QStringLiteral("/.arc-XXXXXX"));
    if (!tmp.open())
        return Status::fail(QStringLiteral("Не вдалося записати архів %1").arg(archive));
    tmp.close();
    {
        std::unique_ptr<void, ZipCloser> zf(
            zipOpen64(QFile::encodeName(tmp.fileName()).constData(), APPEND_STATUS_CREATE));
        if (!zf) return Status::fail(QStringLiteral("Не вдалося записати архів %1").arg(archive));
        if (keep && target.exists()) {
            QStringList replaced;
            for (const PackFile& f : files) replaced << toLower(f.member);
            if (Status st = copyKept(archive, zf.get(), replaced); !st) return st;
        }
        QStringList done;
        for (const PackFile& f : files) {
            if (done.contains(toLower(f.member))) continue;  // first of equal names wins
            done << toLower(f.member);
            if (!meter.tell()) return Status::fail(QStringLiteral("Архівацію зупинено"));
            if (Status st = addFile(zf.get(), {f.path, f.member}, options.level, f.head, &meter);
                !st)
                return st;
        }
        void* raw = zf.release();
        if (zipClose(raw, nullptr) != ZIP_OK)
            return Status::fail(QStringLiteral("Не вдалося записати архів %1").arg(archive));
    }
    if (!syncFile(tmp.fileName()))
        return Status::fail(QStringLiteral("Не вдалося записати архів %1").arg(archive));
    if (std::rename(QFile::encodeName(tmp.fileName()).constData(),
                    QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        return Status::fail(QStringLiteral("Не вдалося записати архів %1").arg(archive));
    tmp.setAutoRemove(false);
    giveOrdinaryPermissions(target.absoluteFilePath());
    return Status::ok();
}

// m and a: the files named by the arguments into the archive, rebuilt as a whole.
Status pack(const QString& archive, const QStringList& files, const ArchiveOptions& options,
            bool deleteSources) {
    if (isRar(archive))
        return Status::fail(QStringLiteral("Архів RAR можна лише читати: %1").arg(archive));
    QList<Source> sources;
    for (const QString& f : files)
        if (Status st = expand(f, sources, options); !st) return st;
    const QFileInfo target(archive);
    // A pattern that also names the archive itself does not pack it into itself.
    sources.removeIf([&](const Source& s) { return QFileInfo(s.path) == target; });
    if (sources.isEmpty())
        return Status::fail(QStringLiteral("Немає файлів %1").arg(files.join(' ')));
    QList<PackFile> packed;
    for (const Source& s : sources) packed.append({s.path, s.member, {}});
    if (Status st = packOnce(archive, packed, options, {}, true); !st) return st;
    if (deleteSources) {
        QStringList kept;
        for (const Source& s : sources)
            if (!QFile::remove(s.path)) kept << s.path;
        if (!kept.isEmpty())
            return Status::fail(QStringLiteral("Не вдалося видалити %1").arg(kept.join(", ")));
    }
    return Status::ok();
}

QString resolve(const QString& path, const QString& currentFolder) {
    const QString p = slashes(path);
    return QDir::isAbsolutePath(p) ? p : QDir(currentFolder).absoluteFilePath(p);
}

QString ratio(qint64 packed, qint64 size) {
    return QStringLiteral("%1%").arg(size > 0 ? int(packed * 100 / size) : 0, 3);
}

}  // namespace

int Archiver::levelOfMethod(int digit) {
    static const int levels[] = {0, 1, 3, 6, 8, 9};
    return levels[qBound(0, digit, 5)];
}

Status Archiver::move(const QString& archive, const QStringList& files,
                      const ArchiveOptions& options) {
    return pack(archive, files, options, true);
}

Status Archiver::add(const QString& archive, const QStringList& files,
                     const ArchiveOptions& options) {
    return pack(archive, files, options, false);
}

Status Archiver::create(const QString& archive, const QList<PackFile>& files,
                        const ArchiveOptions& options, const ArchiveProgress& progress) {
    return packOnce(archive, files, options, progress);
}

Result<QList<ArchiveMember>> Archiver::members(const QString& archive) {
    QList<ArchiveMember> out;
    const Status st = walk(archive, [&](const MemberVisit& v, DataSink*) {
        if (v.regularFile) out.append(v.member);
        return 0;
    });
    if (!st) return Result<QList<ArchiveMember>>::fail(st.message());
    return out;
}

Status Archiver::read(const QString& archive,
                      const std::function<MemberSink(const ArchiveMember&, bool)>& open) {
    return walk(archive, [&](const MemberVisit& v, DataSink* sink) -> int {
        MemberSink s = open(v.member, v.encrypted);
        if (!s || !v.regularFile) return 0;
        *sink = std::move(s);
        return 1;
    });
}

Status Archiver::extract(const QString& archive, const QStringList& patterns, const QString& folder,
                         const ExpandLimits& limits, const ArchiveProgress& progress) {
    qint64 allowed = limits.total;
    if (limits.ratio > 0) {
        const qint64 byRatio = std::max(limits.floor, QFileInfo(archive).size() * limits.ratio);
        allowed = allowed < 0 ? byRatio : std::min(allowed, byRatio);
    }
    qint64 expanded = 0;
    const QString tooMuch =
        QStringLiteral("Архів %1 розпаковується у більше, ніж %2 байт").arg(archive).arg(allowed);
    QList<QRegularExpression> res;
    for (const QString& p : patterns)
        if (!p.isEmpty()) res << wildcard(p);
    const QString dir = QDir::cleanPath(slashes(folder));
    if (!QDir().mkpath(dir))
        return Status::fail(QStringLiteral("Не вдалося створити папку %1").arg(dir));
    // The whole of what the members hold, for the progress (the directory says it).
    qint64 total = 0;
    if (progress) {
        auto listed = members(archive);
        if (!listed) return listed.status();
        for (const ArchiveMember& m : *listed)
            if (matchesAny(bareName(m.name), res)) total += m.size;
    }
    const QString stopped = QStringLiteral("Видобування з %1 зупинено").arg(archive);
    int written = 0;
    QString failure;
    std::unique_ptr<QTemporaryFile> out;
    QString dest;
    const Visitor visit = [&](const MemberVisit& v, DataSink* sink) -> int {
        if (!v.regularFile) return 0;
        const QString name = bareName(v.member.name);
        if (!matchesAny(name, res)) return 0;
        if (!safeBareName(name) || v.encrypted) {
            failure = QStringLiteral("Недопустимий член архіву %1").arg(v.member.name);
            return -1;
        }
        // Finish the previous member first.
        out = std::make_unique<QTemporaryFile>(dir + QStringLiteral("/.ext-XXXXXX"));
        if (!out->open()) {
            failure = QStringLiteral("Не вдалося записати у %1").arg(dir);
            return -1;
        }
        if (allowed >= 0 && v.member.size > allowed - expanded) {
            failure = tooMuch;
            return -1;
        }
        dest = dir + QLatin1Char('/') + name;
        *sink = [&](const char* data, qint64 n) {
            expanded += n;
            if (allowed >= 0 && expanded > allowed) {
                failure = tooMuch;
                return false;
            }
            if (out->write(data, n) != n) return false;
            if (progress && !progress(expanded, total)) {
                failure = stopped;
                return false;
            }
            return true;
        };
        return 1;
    };
    // Members are switched in one by one after their data checked out.
    const Visitor committing = [&](const MemberVisit& v, DataSink* sink) -> int {
        if (out) {
            if (!out->flush()) {
                failure = QStringLiteral("Не вдалося записати %1").arg(dest);
                return -1;
            }
            QFile::remove(dest);  // a link left there goes, its target is untouched
            if (!out->rename(dest)) {
                failure = QStringLiteral("Не вдалося записати %1").arg(dest);
                return -1;
            }
            out->setAutoRemove(false);
            out.reset();
            giveOrdinaryPermissions(dest);
            ++written;
        }
        return visit(v, sink);
    };
    Status st = walk(archive, committing);
    if (st && out) {
        out->flush();
        QFile::remove(dest);
        if (out->rename(dest)) {
            out->setAutoRemove(false);
            giveOrdinaryPermissions(dest);
            ++written;
        } else {
            st = Status::fail(QStringLiteral("Не вдалося записати %1").arg(dest));
        }
        out.reset();
    }
    out.reset();
    if (!st) return Status::fail(failure.isEmpty() ? st.message() : failure);
    if (written == 0)
        return Status::fail(QStringLiteral("Немає файлів для видобування в %1").arg(archive));
    return Status::ok();
}

Result<QByteArray> Archiver::listing(const QString& archive) {
    auto list = members(archive);
    if (!list) return Result<QByteArray>::fail(list.message());
    const QString rule(79, QLatin1Char('-'));
    QStringList lines;
    lines << QString() << QStringLiteral("Vessar archiver") << QString()
          << QStringLiteral("Archive %1").arg(QDir::toNativeSeparators(archive)) << QString()
          << QStringLiteral(" Name             Size   Packed Ratio  Date     Time     CRC") << rule;
    qint64 size = 0, packed = 0;
    for (const ArchiveMember& m : *list) {
        lines << QStringLiteral(" %1 %2 %3 %4 %5 %6")
                     .arg(m.name)
                     .arg(m.size, 9)
                     .arg(m.packedSize, 8)
                     .arg(ratio(m.packedSize, m.size))
                     .arg(m.modified.toString(QStringLiteral("dd-MM-yy hh:mm")))
                     .arg(QString::number(m.crc, 16).rightJustified(8, QLatin1Char('0')).toUpper());
        size += m.size;
        packed += m.packedSize;
    }
    lines << rule
          << QStringLiteral(" %1 %2 %3 %4")
                 .arg(list->size(), 4)
                 .arg(size, 12)
                 .arg(packed, 8)
                 .arg(ratio(packed, size));
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

Status Archiver::run(const QStringList& args, const QString& currentFolder, QByteArray* listing) {
    if (args.isEmpty()) return Status::fail(QStringLiteral("Немає команди архіватора"));
    const QString command = args.first().toLower();
    ArchiveOptions options;
    options.level = levelOfMethod(3);
    options.bareNames = false;
    QStringList rest;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (rest.isEmpty() && a.startsWith(QLatin1Char('-'))) {
            const QString sw = a.mid(1).toLower();
            if (sw == QLatin1String("s") || sw == QLatin1String("y") || sw == QLatin1String("o+")) {
                // solid has no zip meaning; overwriting without asking is the only way
            } else if (sw == QLatin1String("ep")) {
                options.bareNames = true;
            } else if (sw.size() == 2 && sw[0] == QLatin1Char('m') && sw[1] >= QLatin1Char('0') &&
                       sw[1] <= QLatin1Char('5')) {
                options.level = levelOfMethod(sw[1].digitValue());
            } else {
                return Status::fail(QStringLiteral("Невідомий ключ архіватора %1").arg(a));
            }
            continue;
        }
        rest << a;
    }
    if (rest.isEmpty()) return Status::fail(QStringLiteral("Не вказано архів"));
    const QString archive = resolve(rest.takeFirst(), currentFolder);
    if (command == QLatin1String("m") || command == QLatin1String("a")) {
        if (rest.isEmpty()) return Status::fail(QStringLiteral("Не вказано файли"));
        QStringList files;
        for (const QString& f : rest) files << resolve(f, currentFolder);
        return command == QLatin1String("m") ? move(archive, files, options)
                                             : add(archive, files, options);
    }
    if (command == QLatin1String("e")) {
        QString folder = currentFolder;
        if (!rest.isEmpty()) {
            const QString last = slashes(rest.last());
            if (last.endsWith(QLatin1Char('/')) ||
                (rest.size() > 1 && QFileInfo(resolve(last, currentFolder)).isDir())) {
                folder = resolve(last, currentFolder);
                rest.removeLast();
            }
        }
        return extract(archive, rest, folder);
    }
    if (command == QLatin1String("l")) {
        auto text = Archiver::listing(archive);
        if (!text) return text.status();
        if (listing) *listing = *text;
        return Status::ok();
    }
    return Status::fail(QStringLiteral("Невідома команда архіватора %1").arg(args.first()));
}

}  // namespace platform
