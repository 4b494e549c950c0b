#include "search/wordindexbuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

#include "model/fielddefinitions.h"
#include "model/propertytext.h"
#include "platform/clock.h"
#include "platform/errorlog.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/uniquename.h"
#include "search/contwriter.h"
#include "search/displayfunctions.h"
#include "search/wordsplit.h"
#include "xbase/database.h"
#include "xbase/table.h"

namespace search {

using platform::Status;

double buildPercent(int fieldsDone, quint32 recno, quint32 rows, int fields) {
    if (fields <= 0) return 0;
    const double part = rows ? double(recno) / double(rows) : 0.0;
    return 100.0 * (double(fieldsDone) + part) / double(fields);
}

std::optional<qint64> secondsLeft(double elapsedSeconds, double percent) {
    if (std::lround(percent) <= 0) return std::nullopt;
    return std::llround(elapsedSeconds * 100.0 / percent - elapsedSeconds);
}

QString percentText(double percent) { return QStringLiteral("%1 %").arg(std::lround(percent), 3); }

QString secondsLeftText(std::optional<qint64> seconds) {
    if (!seconds) return QString();
    return QStringLiteral("%1 c.").arg(*seconds, 4);
}

bool readTypeCrypt(const QString& databaseFolder) {
    for (const char* name : {"dbsettings.dbf", "db2settings.dbf"}) {
        auto path = platform::resolveExisting(QString::fromLatin1(name), databaseFolder);
        if (!path) continue;
        auto defs = model::FieldDefinitions::read(*path);
        if (!defs) return false;
        for (const model::FieldDefinition& row : defs->rows())
            if (row.fieldtype == model::fieldtype::MainTable &&
                row.id.trimmed().compare(QLatin1String("docs"), Qt::CaseInsensitive) == 0)
                return model::usesScrambler(row.values);
        return false;
    }
    return false;
}

QString WordIndexBuilder::containerPath(const QString& databaseFolder) {
    auto p = platform::resolveExisting(QStringLiteral("edb.dbc"), databaseFolder);
    return p ? *p : QDir(databaseFolder).filePath(QStringLiteral("edb.dbc"));
}

WordIndexBuilder::WordIndexBuilder(const QString& databaseFolder, const DisplayFunctions& functions,
                                   bool& typecrypt, platform::Messages& messages,
                                   platform::Clock& clock)
    : folder_(databaseFolder),
      functions_(functions),
      typecrypt_(typecrypt),
      messages_(messages),
      clock_(clock) {}

WordIndexBuilder::Outcome WordIndexBuilder::build(const QList<IndexField>& ticked) {
    if (ticked.isEmpty()) {
        messages_.tell(QStringLiteral("Не вибрано жодного поля."), platform::mb::IconExclamation,
                       QStringLiteral("Індексація"));
        return Outcome::NothingTicked;
    }
    typecrypt_ = readTypeCrypt(folder_);
    if (hooks_.started) hooks_.started();
    const qint64 startMs = clock_.elapsedMs();
    auto end = [this](Outcome o) {
        if (hooks_.finished) hooks_.finished();
        return o;
    };

    auto db = xbase::Database::open(containerPath(folder_), xbase::OpenMode::Exclusive);
    if (!db) {
        if (db.kind() == xbase::ErrorKind::Locked) {
            messages_.tell(QStringLiteral("Не вдається відкрити базу монопольно. Можливо база "
                                          "відкрита іншими користувачами.") +
                               QLatin1Char('\n') +
                               QStringLiteral("Після завершення роботи всіх користувачів з даною "
                                              "базою, спробуйте знову."),
                           platform::mb::IconExclamation);
            return end(Outcome::Refused);
        }
        messages_.tell(db.message(), platform::mb::IconError);
        return end(Outcome::Failed);
    }
    // The new tables wait beside the container until the build ends: a cancelled build
    // removes them, a finished one (or one that failed on a later field) puts them in place.
    std::vector<Written> written;
    auto discard = [&written](size_t from) {
        for (size_t i = from; i < written.size(); ++i) {
            QFile::remove(written[i].dbf);
            QFile::remove(written[i].cdx);
        }
    };
    auto installAll = [&]() -> Status {
        for (size_t i = 0; i < written.size(); ++i)
            if (Status s = install(**db, written[i].name, written[i].dbf, written[i].cdx); !s) {
                discard(i + 1);
                return s;
            }
        return Status::ok();
    };
    for (int i = 0; i < ticked.size(); ++i) {
        if (hooks_.field) hooks_.field(ticked[i].caption);
        bool cancelled = false;
        auto w = writeField(**db, ticked[i], i, int(ticked.size()), startMs, &cancelled);
        if (!w) {
            if (cancelled) {
                discard(0);
                return end(Outcome::Cancelled);
            }
            if (Status s = installAll(); !s) messages_.tell(s.message(), platform::mb::IconError);
            messages_.tell(w.message(), platform::mb::IconError);
            return end(Outcome::Failed);
        }
        written.push_back(*w);
    }
    // From here on the build is no longer cancelled.
    if (Status s = installAll(); !s) {
        messages_.tell(s.message(), platform::mb::IconError);
        return end(Outcome::Failed);
    }
    return end(Outcome::Done);
}

namespace {

// The text form of a value: ids of any type, and fields that are not text.
QString textForm(const xbase::Value& v) {
    if (v.isBlank()) return QString();
    switch (v.kind()) {
        case xbase::Value::Kind::Text:
            return v.asText().trimmed();
        case xbase::Value::Kind::Number: {
            const double d = v.asNumber();
            if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
                return QString::number(qint64(d));
            return QString::number(d, 'g', 15);
        }
        case xbase::Value::Kind::Date:
            return v.asDate().isValid() ? v.asDate().toString(QStringLiteral("dd.MM.yyyy"))
                                        : QString();
        case xbase::Value::Kind::DateTime:
            return v.asDateTime().isValid()
                       ? v.asDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))
                       : QString();
        case xbase::Value::Kind::Logical:
            return v.asLogical() ? QStringLiteral("T") : QStringLiteral("F");
        default:
            return QString();  // NULL and binary values have no words
    }
}

// Moves a file out of the way under a unique name beside it; the new name, or nothing.
std::optional<QString> moveAside(const QString& path) {
    const QFileInfo fi(path);
    const QString aside =
        fi.path() + QLatin1Char('/') + platform::uniqueName() + QLatin1Char('.') + fi.suffix();
    if (!QFile::rename(path, aside)) return std::nullopt;
    return aside;
}

// The table's companion files (index, memo) that exist, found case-blind.
QStringList companions(const QString& dbf) {
    const QFileInfo fi(dbf);
    QStringList out;
    for (const char* ext : {".cdx", ".fpt"}) {
        auto p = platform::resolveExisting(fi.completeBaseName() + QLatin1String(ext), fi.path());
        if (p) out.push_back(*p);
    }
    return out;
}

}  // namespace

platform::Result<WordIndexBuilder::Written> WordIndexBuilder::writeField(xbase::Database& db,
                                                                         const IndexField& field,
                                                                         int done, int count,
                                                                         qint64 startMs,
                                                                         bool* cancelled) {
    using R = platform::Result<Written>;
    const auto [tableName, column] = splitFieldKey(field.key);
    auto source = db.openTable(tableName);
    if (!source) return R::fail(source.message());
    const int col = (*source)->fieldIndex(column);
    if (col < 0)
        return R::fail(QStringLiteral("Поле %1 не знайдено в таблиці %2").arg(column, tableName));
    const int idCol = (*source)->fieldIndex(QStringLiteral("id"));
    if (idCol < 0)
        return R::fail(QStringLiteral("Поле id не знайдено в таблиці %1").arg(tableName));

    const QString newDbf =
        QDir(db.folder()).filePath(platform::uniqueName() + QStringLiteral(".dbf"));
    auto writer = ContWriter::create(newDbf);
    if (!writer) return R::fail(writer.message());
    auto fail = [&](const QString& message) {
        (*writer)->discard();
        return R::fail(message);
    };

    const quint32 rows = (*source)->recordCount();
    {
        // The reader ends its operation on the table, so it must go before the table is closed.
        xbase::Reader reader(**source);
        while (reader.next()) {
            auto value = reader.value(col);
            if (!value) return fail(value.message());
            auto id = reader.value(idCol);
            if (!id) return fail(id.message());
            auto shown = functions_.apply(field.displayFunction, *value);
            if (!shown) return fail(QStringLiteral("WrongDecrFunc"));
            if (!shown->isNull()) {
                Status s = (*writer)->savecontext(textForm(*shown), textForm(*id));
                if (!s) return fail(s.message());
            }
            if (hooks_.progress) {
                BuildProgress p;
                p.percent = buildPercent(done, reader.recno(), rows, count);
                p.secondsLeft =
                    secondsLeft(double(clock_.elapsedMs() - startMs) / 1000.0, p.percent);
                hooks_.progress(p);
            }
            if (hooks_.keepGoing && !hooks_.keepGoing()) {
                *cancelled = true;
                return fail(QStringLiteral("Індексацію скасовано."));
            }
        }
        if (reader.problem().kind != xbase::ErrorKind::None) return fail(reader.problem().message);
    }
    source->reset();
    if (Status s = (*writer)->finish(); !s) return fail(s.message());
    return Written{contTableName(field.key), newDbf, (*writer)->cdxPath()};
}

Status WordIndexBuilder::install(xbase::Database& db, const QString& name, const QString& newDbf,
                                 const QString& newCdx) {
    const QString finalDbf = QDir(db.folder()).filePath(name + QStringLiteral(".dbf"));
    const QString finalCdx = QDir(db.folder()).filePath(name + QStringLiteral(".cdx"));

    // The old table leaves the container as a free table and its files step aside, so that
    // they can come back if the new one cannot take their place.
    QString oldDbf;
    QList<std::pair<QString, QString>> aside;  // original path, where it went
    auto putBack = [&] {
        for (const auto& [orig, now] : aside) QFile::rename(now, orig);
        if (!oldDbf.isEmpty())
            platform::ignoreResult(db.addTable(oldDbf, name),
                                   "putting the old word table back after a failed build");
    };
    if (db.hasTable(name)) {
        auto file = db.tableFile(name);
        if (Status s = db.removeTable(name, false); !s) return s;
        if (file) {
            oldDbf = *file;
            QStringList files = companions(oldDbf);
            files.prepend(oldDbf);
            for (const QString& f : files) {
                auto moved = moveAside(f);
                if (!moved) {
                    putBack();
                    return Status::fail(QStringLiteral("%1: неможливо перейменувати").arg(f));
                }
                aside.push_back({f, *moved});
            }
        }
    }
    // Leftovers of the same name that the container no longer lists would block the names.
    for (const QString& f : {finalDbf, finalCdx})
        if (QFileInfo::exists(f) && !QFile::remove(f)) {
            putBack();
            return Status::fail(QStringLiteral("%1: неможливо видалити").arg(f));
        }
    bool ok = QFile::rename(newDbf, finalDbf);
    ok = ok && QFile::rename(newCdx, finalCdx);
    Status added = ok ? db.addTable(finalDbf, name)
                      : Status::fail(QStringLiteral("%1: неможливо перейменувати").arg(newDbf));
    if (!added) {
        if (QFileInfo::exists(finalDbf)) QFile::rename(finalDbf, newDbf);
        if (QFileInfo::exists(finalCdx)) QFile::rename(finalCdx, newCdx);
        putBack();
        return added;
    }
    for (const auto& pair : aside) QFile::remove(pair.second);
    return Status::ok();
}

}  // namespace search
