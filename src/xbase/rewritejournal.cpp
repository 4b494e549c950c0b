#include "xbase/rewritejournal.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cerrno>
#include <cstring>

namespace xbase {

namespace {

using platform::Status;

// As long as the table's own locks are retried before the caller hears of the refusal.
constexpr int kJournalLockMs = 300;
const char kTitle[] = "vessar table rewrite";

QByteArray enc(const QString& p) { return QFile::encodeName(p); }

bool exists(const QString& p) {
    struct stat st;
    return ::lstat(enc(p).constData(), &st) == 0;
}

bool lockByte(int fd) {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

void syncFolder(const QString& folder) {
    const int d = ::open(enc(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0) return;
    ::fsync(d);
    ::close(d);
}

bool syncFile(const QString& p) {
    const int fd = ::open(enc(p).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool writeWhole(int fd, const QByteArray& b) {
    qint64 done = 0;
    while (done < b.size()) {
        const ssize_t n = ::pwrite(fd, b.constData() + done, size_t(b.size() - done), done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

QString sysText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Gives the file its name unless that name is taken. File systems without the no-replace
// rename (some network mounts) get a hard link, and failing that a look first: the caller
// holds the table exclusive there, so only a stale journal could be in the way.
bool renameNoReplace(const QString& from, const QString& to) {
    if (::renameat2(AT_FDCWD, enc(from).constData(), AT_FDCWD, enc(to).constData(),
                    RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    if (::link(enc(from).constData(), enc(to).constData()) == 0) {
        ::unlink(enc(from).constData());
        return true;
    }
    if (errno == EEXIST) return false;
    if (exists(to)) {
        errno = EEXIST;
        return false;
    }
    return ::rename(enc(from).constData(), enc(to).constData()) == 0;
}

struct Parsed {
    char state = 0;
    bool complete = false;
    std::vector<RewriteJournal::Move> moves;
    QStringList removals;
};

Parsed parse(const QByteArray& text, const QString& folder) {
    Parsed p;
    const QList<QByteArray> lines = text.split('\n');
    if (lines.size() < 2 || lines[0].size() != 1 || lines[1] != kTitle) return p;
    p.state = lines[0][0];
    const auto inFolder = [&](const QByteArray& name) {
        return folder + QLatin1Char('/') + QFile::decodeName(name);
    };
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].split('\t');
        if (f[0] == "move" && f.size() == 3)
            p.moves.push_back({inFolder(f[1]), inFolder(f[2])});
        else if (f[0] == "drop" && f.size() == 2)
            p.removals.append(inFolder(f[1]));
        else if (f[0] == "end" && f.size() == 1)
            p.complete = true;
    }
    return p;
}

// The switch itself; every step may have been done already.
Status roll(const Parsed& p, const QString& folder) {
    for (const RewriteJournal::Move& m : p.moves) {
        if (!exists(m.from)) continue;
        if (::rename(enc(m.from).constData(), enc(m.to).constData()) != 0)
            return Status::fail(QStringLiteral("%1: cannot take the name %2: %3")
                                    .arg(m.from, QFileInfo(m.to).fileName(), sysText()));
    }
    for (const QString& r : p.removals)
        if (::unlink(enc(r).constData()) != 0 && errno != ENOENT)
            return Status::fail(QStringLiteral("%1: cannot remove: %2").arg(r, sysText()));
    syncFolder(folder);
    return Status::ok();
}

// The temporary files of a build that did not end, with what their writers left beside them
// (the index writer's own temporary file, say): all share the unique base name.
void dropSources(const std::vector<RewriteJournal::Move>& moves) {
    for (const RewriteJournal::Move& m : moves) {
        if (m.from.isEmpty()) continue;
        ::unlink(enc(m.from).constData());
        const QFileInfo fi(m.from);
        const QString family = fi.completeBaseName() + QLatin1Char('.');
        if (!family.startsWith(QLatin1Char('_')) || family.size() < 6) continue;
        for (const QString& name :
             QDir(fi.absolutePath())
                 .entryList({family + QLatin1Char('*')}, QDir::Files | QDir::Hidden))
            ::unlink(enc(fi.absolutePath() + QLatin1Char('/') + name).constData());
    }
}

// A journal that never took its name: its writer was killed before, or is about to rename
// it (and then holds its lock).
void dropUnnamed(const QString& journal) {
    const QString unnamed = journal + QStringLiteral(".new");
    const int fd = ::open(enc(unnamed).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    struct stat opened, named;
    if (lockByte(fd) && ::fstat(fd, &opened) == 0 &&
        ::stat(enc(unnamed).constData(), &named) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino)
        ::unlink(enc(unnamed).constData());
    ::close(fd);
}

}  // namespace

QString RewriteJournal::pathFor(const QString& tablePath) {
    return tablePath + QStringLiteral(".rewrite");
}

Expected<std::unique_ptr<RewriteJournal>> RewriteJournal::begin(const QString& tablePath,
                                                                std::vector<Move> moves,
                                                                QStringList removals) {
    using R = Expected<std::unique_ptr<RewriteJournal>>;
    std::unique_ptr<RewriteJournal> j(new RewriteJournal);
    j->path_ = pathFor(tablePath);
    j->folder_ = QFileInfo(tablePath).absolutePath();
    QByteArray body = QByteArray("B\n") + kTitle + '\n';
    const auto nameIn = [&](const QString& p, QByteArray* out) {
        const QFileInfo fi(p);
        if (fi.absolutePath() != j->folder_) return false;
        *out = QFile::encodeName(fi.fileName());
        return !out->contains('\t') && !out->contains('\n');
    };
    for (const Move& m : moves) {
        QByteArray from, to;
        if (!nameIn(m.from, &from) || !nameIn(m.to, &to))
            return R::fail(ErrorKind::Io,
                           QStringLiteral("%1: a rewrite's files must lie beside the table: %2")
                               .arg(tablePath, m.to));
        body += "move\t" + from + '\t' + to + '\n';
    }
    for (const QString& r : removals) {
        QByteArray name;
        if (!nameIn(r, &name))
            return R::fail(ErrorKind::Io,
                           QStringLiteral("%1: a rewrite's files must lie beside the table: %2")
                               .arg(tablePath, r));
        body += "drop\t" + name + '\n';
    }
    body += "end\n";
    // Locked before it takes its name, so that nobody finds it without the lock on it.
    const QString temp = j->path_ + QStringLiteral(".new");
    dropUnnamed(j->path_);
    j->fd_ = ::open(enc(temp).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (j->fd_ < 0)
        return R::fail(errno == EEXIST ? ErrorKind::Locked : ErrorKind::Io,
                       QStringLiteral("%1: cannot write: %2").arg(temp, sysText()));
    if (!lockByte(j->fd_) || !writeWhole(j->fd_, body) || ::fsync(j->fd_) != 0) {
        const QString why = sysText();
        ::close(j->fd_);
        j->fd_ = -1;
        ::unlink(enc(temp).constData());
        return R::fail(ErrorKind::Io, QStringLiteral("%1: cannot write: %2").arg(temp, why));
    }
    // A journal there already is another rewrite's: one that runs, or one that the opening of
    // the table did not get to finish.
    if (!renameNoReplace(temp, j->path_)) {
        const bool taken = errno == EEXIST;
        const QString why = sysText();
        ::close(j->fd_);
        j->fd_ = -1;
        ::unlink(enc(temp).constData());
        return R::fail(
            taken ? ErrorKind::Locked : ErrorKind::Io,
            taken ? QStringLiteral("%1: another rewrite of the table is under way").arg(tablePath)
                  : QStringLiteral("%1: cannot write: %2").arg(j->path_, why));
    }
    j->moves_ = std::move(moves);
    j->removals_ = std::move(removals);
    return R(std::move(j));
}

RewriteJournal::~RewriteJournal() {
    if (!done_) abandon();
    if (fd_ >= 0) ::close(fd_);
}

void RewriteJournal::abandon() {
    if (done_) return;
    done_ = true;
    dropSources(moves_);
    ::unlink(enc(path_).constData());
}

Status RewriteJournal::commit() {
    if (done_) return Status::fail(QStringLiteral("%1: the rewrite is over").arg(path_));
    for (const Move& m : moves_)
        if (!syncFile(m.from)) {
            const QString why = sysText();
            abandon();
            return Status::fail(QStringLiteral("%1: %2").arg(m.from, why));
        }
    syncFolder(folder_);
    if (::pwrite(fd_, "S", 1, 0) != 1 || ::fdatasync(fd_) != 0) {
        const QString why = sysText();
        abandon();
        return Status::fail(QStringLiteral("%1: cannot write: %2").arg(path_, why));
    }
    done_ = true;
    Parsed p;
    p.moves = moves_;
    p.removals = removals_;
    Status s = roll(p, folder_);
    if (!s)
        return Status::fail(
            QStringLiteral("%1 (the switch ends when the table is opened next)").arg(s.message()));
    ::unlink(enc(path_).constData());
    syncFolder(folder_);
    return Status::ok();
}

Expected<bool> RewriteJournal::recover(const QString& tablePath) {
    using R = Expected<bool>;
    const QString path = pathFor(tablePath);
    const QString folder = QFileInfo(tablePath).absolutePath();
    QElapsedTimer clock;
    clock.start();
    while (true) {
        const int fd = ::open(enc(path).constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT) {
                dropUnnamed(path);
                return false;
            }
            return R::fail(ErrorKind::Io,
                           QStringLiteral("%1: an unfinished rewrite cannot be read: %2")
                               .arg(path, sysText()));
        }
        if (!lockByte(fd)) {
            ::close(fd);
            if (clock.elapsed() >= kJournalLockMs)
                return R::fail(
                    ErrorKind::Locked,
                    QStringLiteral("%1: another handle is rewriting the table").arg(tablePath));
            QThread::msleep(10);
            continue;
        }
        // Its writer may have finished and removed it between our open and our lock.
        struct stat opened, named;
        if (::fstat(fd, &opened) != 0 || ::stat(enc(path).constData(), &named) != 0 ||
            opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
            ::close(fd);
            continue;
        }
        QByteArray text;
        char buf[4096];
        qint64 at = 0;
        while (true) {
            const ssize_t n = ::pread(fd, buf, sizeof buf, at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text.append(buf, n);
            at += n;
        }
        const Parsed p = parse(text, folder);
        Status s = Status::ok();
        if (p.state == 'S' && p.complete)
            s = roll(p, folder);
        else if (p.state == 'B')
            dropSources(p.moves);
        else
            s = Status::fail(
                QStringLiteral("%1: an unfinished rewrite that cannot be read").arg(path));
        if (s) {
            ::unlink(enc(path).constData());
            syncFolder(folder);
        }
        ::close(fd);
        if (!s) return R::fail(ErrorKind::Io, s.message());
        return true;
    }
}

}  // namespace xbase
