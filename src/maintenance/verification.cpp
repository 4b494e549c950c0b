#include "maintenance/verification.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "catalogue/catalogue.h"
#include "kernel/administration.h"
#include "maintenance/restore.h"
#include "maintenance/verificationlog.h"
#include "platform/durablefile.h"
#include "platform/errorlog.h"
#include "xbase/database.h"

namespace maintenance {

namespace {

const QString kContainerEntry = QStringLiteral("OPEN DATABASE EXCLUSIVE");

quint32 readLE32(const char* p) {
    return quint32(quint8(p[0])) | quint32(quint8(p[1])) << 8 | quint32(quint8(p[2])) << 16 |
           quint32(quint8(p[3])) << 24;
}

QByteArray le32(quint32 v) {
    QByteArray b(4, '\0');
    for (int k = 0; k < 4; ++k) b[k] = char((v >> (8 * k)) & 0xff);
    return b;
}

bool writeCount(QFile& f, quint32 count) {
    return f.seek(4) && f.write(le32(count)) == 4 && platform::syncFile(f);
}

// Whether the repaired table opens with its count agreeing; an index that still holds keys of
// records the file no longer has is rebuilt from the rows, so that it agrees with them too.
bool opensWhole(const xbase::Database& db, const QString& name, QString* note) {
    auto t = db.openTable(name, xbase::OpenMode::Exclusive);
    if (!t) return false;
    auto problems = (*t)->check();
    if (problems.empty()) return true;
    // The index is rebuilt from the tags that still read, or from the kept definitions when
    // the file reads no more.
    if ((*t)->hasStructuralIndex() && (*t)->reindex()) {
        problems = (*t)->check();
        if (problems.empty()) {
            *note = QStringLiteral("its structural index is rebuilt");
            return true;
        }
    }
    return false;
}

// The files of tables a run repaired, as they were before, for a Cancel to put back.
class RepairJournal {
  public:
    explicit RepairJournal(const QString& databaseFolder) : folder_(databaseFolder) {}

    // Copies the table's set of files (table, memo, index) before its repair.
    bool keep(const QString& tableFile) {
        if (!dir_) {
            // Beside the tables, so that putting back is a rename on the same file system.
            dir_ = std::make_unique<QTemporaryDir>(
                QDir(folder_).filePath(QStringLiteral(".verify-XXXXXX")));
            if (!dir_->isValid()) return false;
        }
        const QFileInfo fi(tableFile);
        const QDir d = fi.dir();
        for (const QString& n : d.entryList(QDir::Files)) {
            const QFileInfo e(n);
            if (e.completeBaseName().compare(fi.completeBaseName(), Qt::CaseInsensitive) != 0)
                continue;
            const QString copy = dir_->filePath(QString::number(kept_.size()));
            if (!QFile::copy(d.filePath(n), copy)) return false;
            kept_.emplace_back(d.filePath(n), copy);
        }
        headers_ << tableFile + QStringLiteral(".hdr");
        return true;
    }
    void putBack() {
        for (const auto& [file, copy] : kept_) {
            QFile::remove(file);
            QFile::rename(copy, file);
        }
        for (const QString& h : headers_) QFile::remove(h);
        kept_.clear();
    }

  private:
    QString folder_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::vector<std::pair<QString, QString>> kept_;
    QStringList headers_;
};

}  // namespace

CountRepair repairRecordCount(const QString& tableFile, const std::function<bool()>& reopens) {
    CountRepair r;
    QFile f(tableFile);
    if (!f.open(QIODevice::ReadWrite)) {
        r.detail = QStringLiteral("cannot be opened for writing: %1").arg(f.errorString());
        return r;
    }
    const QByteArray head = f.read(32);
    const qint64 size = f.size();
    if (head.size() < 32) {
        r.detail = QStringLiteral("the file is shorter than a table header; nothing written");
        return r;
    }
    r.oldCount = readLE32(head.constData() + 4);
    const qint64 headerLength = quint8(head[8]) | quint8(head[9]) << 8;
    const qint64 recordLength = quint8(head[10]) | quint8(head[11]) << 8;
    if (recordLength == 0 || headerLength < 32 || size < headerLength) {
        r.detail = QStringLiteral("the header's lengths do not fit the file; nothing written");
        return r;
    }
    const qint64 fits = (size - headerLength) / recordLength;
    if (fits > qint64(0xffffffffu)) {
        r.detail = QStringLiteral("the file is too long for a record count; nothing written");
        return r;
    }
    r.newCount = quint32(fits);
    if (r.newCount == r.oldCount) {
        r.detail = QStringLiteral(
                       "the record count %1 already fits the file's size; the table "
                       "is refused for another reason; nothing written")
                       .arg(r.oldCount);
        return r;
    }
    // The original header goes beside the table before anything is written, so that the
    // change can always be undone by hand.
    f.seek(0);
    const QByteArray original = f.read(headerLength);
    r.backup = tableFile + QStringLiteral(".hdr");
    {
        QFile b(r.backup);
        if (!b.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            b.write(original) != original.size() || !platform::syncFile(b)) {
            r.detail = QStringLiteral(
                           "the copy of the header %1 cannot be written; nothing "
                           "written")
                           .arg(r.backup);
            b.close();
            QFile::remove(r.backup);
            r.backup.clear();
            return r;
        }
    }
    if (!writeCount(f, r.newCount)) {
        r.detail = QStringLiteral("the record count cannot be written: %1").arg(f.errorString());
        writeCount(f, r.oldCount);
        return r;
    }
    f.close();
    if (reopens && !reopens()) {
        QFile back(tableFile);
        const bool undone = back.open(QIODevice::ReadWrite) && writeCount(back, r.oldCount);
        r.detail = undone ? QStringLiteral(
                                "with the record count %1 in place of %2 the table "
                                "still does not open; the count %2 is written back")
                                .arg(r.newCount)
                                .arg(r.oldCount)
                          : QStringLiteral(
                                "with the record count %1 in place of %2 the table "
                                "still does not open, and the count %2 cannot be "
                                "written back; the original header is in %3")
                                .arg(r.newCount)
                                .arg(r.oldCount)
                                .arg(r.backup);
        return r;
    }
    r.repaired = true;
    r.detail = QStringLiteral(
                   "the record count %1 is set to %2, which the file's size gives; "
                   "the original header is kept in %3")
                   .arg(r.oldCount)
                   .arg(r.newCount)
                   .arg(r.backup);
    return r;
}

int verificationPercent(int i, int n) {
    return n > 0 ? int(std::lround(double(i) / n * 100.0)) : 0;
}

int verificationBarWidth(int frameWidth, int i, int n) {
    if (n <= 0) return 0;
    // In whole numbers: the share i / n, taken through a percentage in floating point,
    // would lose the last pixel of a third.
    return int(qint64(frameWidth - 2) * i / n);
}

VerificationReport verifyDatabase(const QString& databaseFolder, const QString& logPath,
                                  const VerificationHooks& hooks) {
    VerificationReport report;
    VerificationLog log(logPath);
    auto entry = [&](const QString& name, const QString& value) {
        platform::ignoreResult(log.write(name, value), "the check goes on without its log line");
        if (hooks.logWritten) hooks.logWritten();
    };
    platform::ignoreResult(log.clear(), "the log of the last check stays");
    // A restore that a dead process left half done is undone before the tables are judged.
    recoverInterruptedRestore(databaseFolder);

    auto db = xbase::Database::open(
        catalogue::fileIn(databaseFolder, QStringLiteral("edb.dbc"))
            .value_or(QDir(databaseFolder).filePath(QStringLiteral("edb.dbc"))),
        xbase::OpenMode::Exclusive);
    if (!db && db.kind() == xbase::ErrorKind::Locked) {
        report.heldElsewhere = true;
        return report;
    }
    if (!db) {
        entry(kContainerEntry,
              QStringLiteral("База пошкоджена, або не має доступу. Спробуйте ще раз."));
        return report;
    }
    report.containerOpened = true;
    entry(kContainerEntry, QStringLiteral(" OK "));
    if (hooks.containerOpened) hooks.containerOpened();
    if (hooks.administration)
        hooks.administration->createlog(7, QString::number(kVerificationLogCode), QString());

    const auto tables = (*db)->tables();
    const int n = int(tables.size());
    RepairJournal journal(databaseFolder);
    for (int i = 0; i < n; ++i) {
        const QString name = tables[i].name;
        if (hooks.tableStarted) hooks.tableStarted(name, i + 1, n);
        if (hooks.cancelled && hooks.cancelled()) {
            report.cancelled = true;
            journal.putBack();
            entry(QStringLiteral("CANCELLED"), QStringLiteral(" Перервано користувачем"));
            break;
        }
        auto opened = (*db)->openTable(name, xbase::OpenMode::Exclusive);
        // Sound only when the table and every tag of its index check clean.
        std::vector<xbase::Problem> problems;
        if (opened) {
            problems = (*opened)->check();
            opened->reset();
            if (problems.empty()) {
                entry(name, QStringLiteral(" OK "));
                report.sound << name;
                continue;
            }
        }
        entry(name, QStringLiteral(" Спроба лікування"));
        QString detail;
        bool repaired = false;
        const bool indexOnly = std::all_of(problems.begin(), problems.end(), [](const auto& p) {
            return p.kind == xbase::ErrorKind::BadIndex || p.kind == xbase::ErrorKind::IndexMissing;
        });
        if (opened) {
            QStringList found;
            for (const xbase::Problem& p : problems) found << p.message;
            if (indexOnly && opensWhole(**db, name, &detail)) {
                repaired = true;
                detail = found.join(QStringLiteral("; ")) + QStringLiteral("; ") + detail;
            } else {
                detail = QStringLiteral("not repaired: %1").arg(found.join(QStringLiteral("; ")));
            }
        } else if (opened.kind() == xbase::ErrorKind::CountMismatch) {
            auto file = (*db)->tableFile(name);
            if (file && !journal.keep(*file)) {
                detail =
                    QStringLiteral("the files cannot be kept before the repair; nothing written");
            } else if (file) {
                const CountRepair r =
                    repairRecordCount(*file, [&] { return opensWhole(**db, name, &detail); });
                repaired = r.repaired;
                detail = detail.isEmpty() ? r.detail : r.detail + QStringLiteral("; ") + detail;
            } else {
                detail = file.message();
            }
        } else {
            detail = QStringLiteral("not repaired: %1").arg(opened.message());
        }
        entry(name, repaired ? QStringLiteral(" ОК") : QStringLiteral(" ERROR"));
        (repaired ? report.repaired : report.failed) << name;
        report.details << name + QStringLiteral(": ") + detail;
    }
    if (hooks.administration)
        hooks.administration->createlog(8, QString::number(kVerificationLogCode),
                                        report.sound.join(QLatin1Char(',')));
    return report;
}

}  // namespace maintenance
