// The activity log.
#include "admin/admin.h"

#include <QDir>
#include <QFileInfo>

#include "admin/adminrows.h"
#include "admin/admintables.h"
#include "catalogue/settings.h"
#include "platform/clock.h"
#include "platform/errorlog.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/runcontext.h"
#include "platform/uniquename.h"

namespace admin {

using namespace rows;

QString admin::logFolder() const {
    auto value = catalogue::readSetting(catalogue::settingsTablePath(ctx_.dirstart),
                                        QStringLiteral("ZhurnallPath"));
    const QString folder =
        catalogue::zhurnallFolder(value ? *value : std::optional<QString>(), ctx_.drdata);
    if (folder.trimmed().isEmpty()) return withSlash(ctx_.dirstart);
    return withSlash(platform::resolvePath(folder.trimmed(), ctx_.dirstart));
}

void admin::logFailure(const QString& what) {
    // A log that cannot be written never stops the command it records; the failure is told
    // once, in Errors.log.
    appendErrorsLog(ctx_.dirstart, QStringLiteral("createlog\t") + what);
}

void admin::purgeLog(const QString& path) {
    // Rows leave the log when their day, three calendar months on, has begun. That moment
    // only moves at midnight, so one purge per day and run finds everything there is to
    // find; the other writes of the day spare the scan of the whole log.
    const QDateTime at = now();
    if (purged_.value(path) == at.date()) return;
    auto t = Table::open(path, xbase::OpenMode::Exclusive);
    if (!t) return;  // another workstation has the log open: no purge this time
    const int field = (*t)->fieldIndex(QStringLiteral("time_in"));
    if (field < 0 || (*t)->field(field).type != xbase::FieldType::DateTime) return;
    const int offset = (*t)->field(field).offset;
    // The day of a date-time field is its first four bytes, a Julian day number (0: empty);
    // the answer for a day is worked out once.
    QHash<qint32, bool> goes;
    auto purged = [&](qint32 jd) {
        auto it = goes.find(jd);
        if (it != goes.end()) return *it;
        const QDate day = jd > 0 ? QDate::fromJulianDay(jd) : QDate();
        const bool old = !day.isValid() || QDateTime(day.addMonths(3), QTime(0, 0)) < at;
        goes.insert(jd, old);
        return old;
    };
    bool deleted = false;
    Reader rd(**t, true);
    while (rd.next()) {
        if (rd.isDeleted()) {
            deleted = true;
            continue;
        }
        const auto* b = reinterpret_cast<const unsigned char*>(rd.raw() + offset);
        const qint32 jd =
            qint32(quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24);
        if (purged(jd)) {
            platform::ignoreResult((*t)->deleteRecord(rd.recno()),
                                   "an old log row stays until the next purge");
            deleted = true;
        }
    }
    if (deleted && !(*t)->pack()) return;
    purged_.insert(path, at.date());
}

QString admin::logTable(int nwork) {
    QString folder = logFolder();
    QString path = tableFile(folder, kLog);
    if (!QFileInfo::exists(path)) {
        const bool made = QDir().mkpath(folder) && Table::create(path, tableSpec(kLog));
        if (!made) {
            if (ctx_.messages)
                ctx_.messages->ask(QStringLiteral("Неможливо створити файл журнала за вказаним "
                                                  "шляхом.\nПеревірте налаштування шляху!"),
                                   platform::mb::Ok + platform::mb::IconError,
                                   QStringLiteral("Попереждження!!!"), kMessageTimeoutMs);
            folder = withSlash(ctx_.drdata);
            path = tableFile(folder, kLog);
            if (!QFileInfo::exists(path) && !Table::create(path, tableSpec(kLog))) {
                logFailure(QString::number(nwork) + QStringLiteral("\tНеможливо створити ") + path);
                if (nwork == 4) iff_data.clear();
                if (nwork == 6) iff_modul.clear();
                if (nwork == 8) id_work.clear();
                return QString();
            }
        }
    }
    return path;
}

QString admin::logOperation(int nwork, QString code, const QString& cOperation) {
    QString operation;
    if (nwork != 4) {
        QString firstName, codeName;
        auto nameOf = [&](const QString& kod) {
            QString name;
            if (auto t = openShared(tableFile(workstationFolder(), kCodes))) {
                Reader rd(**t);
                bool first = true;
                while (rd.next()) {
                    if (first) firstName = textOf(rd, QStringLiteral("nameu"));
                    first = false;
                    if (textOf(rd, QStringLiteral("kod")) == kod) {
                        name = textOf(rd, QStringLiteral("nameu"));
                        break;
                    }
                }
            }
            return name;
        };
        if (nwork == 3) {
            code = QStringLiteral("000");
            nameOf(QString());  // only the first row's name is wanted
        } else {
            codeName = nameOf(code);
        }
        if (code.toInt() > 100) {
            operation = codeName + QStringLiteral(" - ") + cOperation.trimmed();
        } else {
            namemodul = nwork == 3 ? firstName : codeName;
            if (nwork == 1) operation = nameOf(QStringLiteral("109"));
            if (nwork == 3) operation = nameOf(QStringLiteral("110"));
        }
    }
    return operation;
}

void admin::createlog(int nwork, const QString& kodd, const QString& cOperation) {
    const QString code = nwork == 1
                             ? QStringLiteral("001")
                             : (kodd.trimmed().isEmpty() ? QStringLiteral("000") : kodd.trimmed());
    const QString path = logTable(nwork);
    if (path.isEmpty()) return;
    purgeLog(path);
    const QString operation = logOperation(nwork, code, cOperation);

    auto log = openShared(path);
    if (!log) {
        logFailure(QString::number(nwork) + u'\t' + log.message());
        return;
    }
    const QDateTime at = now();
    auto add = [&](const QString& id, bool withBase, bool withOperation, bool closed) {
        xbase::FieldValues v{{QStringLiteral("iff"), Value::text(id)},
                             {QStringLiteral("nmash"), Value::text(mashname)},
                             {QStringLiteral("login"), Value::text(ctx_.username.trimmed())},
                             {QStringLiteral("Localip"), Value::text(ctx_.localip)},
                             {QStringLiteral("prym"), Value::text(namemodul)},
                             {QStringLiteral("time_in"), Value::dateTime(at)}};
        if (withBase) v.emplace_back(QStringLiteral("datapath"), Value::text(data_path));
        if (withOperation) v.emplace_back(QStringLiteral("operation"), Value::text(operation));
        if (closed) v.emplace_back(QStringLiteral("time_out"), Value::dateTime(at));
        auto added = appendWaiting(**log, v);
        if (!added) {
            logFailure(QString::number(nwork) + u'\t' + added.message());
            return;
        }
        if (!closed) logRows_.insert(id, *added);
    };
    // The row that carries an id: where this run wrote it when it is still there, else the
    // first in stored order.
    auto complete = [&](const QString& id, bool withOperation) {
        if (id.isEmpty()) return;
        uint32_t recno = 0;
        const uint32_t hint = logRows_.take(id);
        if (hint > 0 && hint <= (*log)->recordCount() &&
            textOf(**log, hint, QStringLiteral("iff")) == id)
            recno = hint;
        if (recno == 0) {
            Reader rd(**log);
            while (rd.next())
                if (textOf(rd, QStringLiteral("iff")) == id) {
                    recno = rd.recno();
                    break;
                }
        }
        if (recno == 0) return;
        xbase::FieldValues v{{QStringLiteral("time_out"), Value::dateTime(at)}};
        if (withOperation) v.emplace_back(QStringLiteral("operation"), Value::text(operation));
        if (platform::Status s = (*log)->replace(recno, v); !s)
            logFailure(QString::number(nwork) + u'\t' + s.message());
    };
    const platform::Clock& clock = clock_ ? *clock_ : platform::Clock::current();
    switch (nwork) {
        case 1:
            add(iff_run, false, true, false);
            break;
        case 2:
            iff_data = platform::uniqueName(clock);
            add(iff_data, true, false, false);
            break;
        case 3: {
            // The log-on row keeps its place in the hints: it is completed here.
            complete(iff_run, false);
            add(iff_run, false, true, true);
            break;
        }
        case 4:
            complete(iff_data, false);
            iff_data.clear();
            break;
        case 5:
            iff_modul = platform::uniqueName(clock);
            add(iff_modul, true, false, false);
            break;
        case 6:
            complete(iff_modul, false);
            iff_modul.clear();
            break;
        case 7:
            id_work = platform::uniqueName(clock);
            add(id_work, true, true, false);
            break;
        case 8:
            complete(id_work, true);
            id_work.clear();
            break;
        default:
            break;
    }
}

}  // namespace admin
