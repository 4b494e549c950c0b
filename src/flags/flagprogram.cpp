/*
 * Runs a flag program over the documents table: begin() tests the structure and leaves the table
 * in the context as `docs`, pass() recomputes the codes row by row, and tell() reports the
 * outcome. run() chains the three; a caller may run pass() on another thread, since it touches
 * neither the context nor the messages. During a pass undo_ points to the copies of the records
 * about to change, which erase() and the row loop both add to. The stamp in info.dbf comes last,
 * so a cancelled pass leaves the old one.
 */
#include "flags/flagprogram.h"

#include <QDir>
#include <QTemporaryFile>

#include <unistd.h>

#include "flags/flagrules.h"
#include "flags/progress.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "xbase/database.h"
#include "xbase/datacontext.h"
#include "xbase/workarea.h"

namespace flags {

namespace mb = platform::mb;
using platform::Status;

QString flagStamp(const QDateTime& at) {
    return at.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

FlagProgram::~FlagProgram() = default;

int FlagProgram::closingType() const { return mb::Ok; }

namespace {

const QString kVersionMessage =
    QStringLiteral("Неспівпадіння версії бази даних і програмного забезпечення");

// The documents table under `docs` in the context: the one open there, else a further
// shared instance of the container's table (not yet added to the context).
struct DocsTable {
    // Not owned: points into the context's work area or at `opened`, and holds only as long as
    // that one lives. Moving `opened` moves just the pointer, so `table` stays right when the
    // struct is returned.
    xbase::Table* table = nullptr;
    std::unique_ptr<xbase::Table> opened;
};

platform::Result<DocsTable> docsTable(const FlagEnvironment& env) {
    DocsTable d;
    if (auto* wa = dynamic_cast<xbase::WorkArea*>(env.context->find(QStringLiteral("docs")))) {
        d.table = &wa->table();
        return d;
    }
    auto t = env.database->openTable(QStringLiteral("docs"), xbase::OpenMode::Shared);
    if (!t) return platform::Result<DocsTable>::fail(t.message());
    d.opened = std::move(*t);
    d.table = d.opened.get();
    return d;
}

Status writeStamp(const QString& folder, const QDateTime& at) {
    auto path = platform::resolveExisting(QStringLiteral("info.dbf"), folder);
    if (!path) return Status::fail(path.message());
    auto info = xbase::Table::open(*path, xbase::OpenMode::Shared);
    if (!info) return Status::fail(info.message());
    // The stamp goes into record 1, so an empty info.dbf fails here instead of gaining a row.
    if ((*info)->recordCount() < 1)
        return Status::fail(QStringLiteral("%1: немає запису").arg(*path));
    return (*info)->replace(1, QStringLiteral("flagupdate"), xbase::Value::text(flagStamp(at)));
}

}  // namespace

// The records a pass changed, as they were before, in a file of their own: a cancelled pass
// writes them back, and the header's date, so the table holds the bytes it held.
class FlagProgram::Undo {
  public:
    explicit Undo(xbase::Table& table) : table_(table) {
        file_.open();
        char date[3];
        dated_ = ::pread(table.fileDescriptor(), date, 3, 1) == 3;
        if (dated_) date_ = QByteArray(date, 3);
    }
    platform::Status keep(uint32_t recno) {
        auto rec = table_.freshRecord(recno);
        if (!rec) return Status::fail(rec.message());
        // Little-endian record number, then the raw record: record 300 (0x12C) is kept as 2C 01 00
        // 00 and its bytes.
        const char n[4] = {char(recno & 0xff), char(recno >> 8 & 0xff), char(recno >> 16 & 0xff),
                           char(recno >> 24 & 0xff)};
        if (file_.write(n, 4) != 4 || file_.write(*rec) != rec->size())
            return Status::fail(QStringLiteral("Не вдалося зберегти запис %1").arg(recno));
        ++count_;
        return Status::ok();
    }
    // Newest first, so a record changed twice ends as it first was.
    platform::Status putBack() {
        const qint64 length = table_.header().recordLength;
        if (!file_.flush() || !file_.seek(0))
            return Status::fail(QStringLiteral("Не вдалося прочитати збережені записи"));
        const QByteArray all = file_.readAll();
        const qint64 each = 4 + length;
        // Entries have no separators, so the size is checked before anything is written back: with
        // 100-byte records three entries must give 3 * 104 = 312 bytes.
        if (all.size() != count_ * each)
            return Status::fail(QStringLiteral("Не вдалося прочитати збережені записи"));
        for (qint64 k = count_ - 1; k >= 0; --k) {
            const char* at = all.constData() + k * each;
            // char may be signed: without the uint8_t casts the byte C8 of record 200 would widen
            // to FFFFFFC8.
            const uint32_t recno = uint32_t(uint8_t(at[0])) | uint32_t(uint8_t(at[1])) << 8 |
                                   uint32_t(uint8_t(at[2])) << 16 | uint32_t(uint8_t(at[3])) << 24;
            // Records count from 1: with a 296-byte header and 100-byte records, record 5 goes to
            // offset 296 + 4 * 100 = 696.
            if (::pwrite(table_.fileDescriptor(), at + 4, size_t(length),
                         off_t(qint64(table_.header().headerLength) +
                               qint64(recno - 1) * length)) != length)
                return Status::fail(QStringLiteral("Не вдалося повернути запис %1").arg(recno));
        }
        if (dated_ && ::pwrite(table_.fileDescriptor(), date_.constData(), 3, 1) != 3)
            return Status::fail(QStringLiteral("Не вдалося повернути заголовок"));
        return Status::ok();
    }

  private:
    xbase::Table& table_;
    QTemporaryFile file_;
    qint64 count_ = 0;
    QByteArray date_;
    bool dated_ = false;
};

Status FlagProgram::erase(xbase::Table& docs, uint32_t recno) {
    // The copy comes before the deletion, and a failed copy prevents it. Outside a pass undo_ is
    // null and the record is deleted without a copy.
    if (undo_)
        if (Status s = undo_->keep(recno); !s) return s;
    return docs.deleteRecord(recno);
}

FlagProgram::Result FlagProgram::begin(const FlagEnvironment& env) {
    Result result;
    auto fail = [&](const QString& text) {
        if (env.messages) env.messages->tell(text, mb::Ok + mb::IconError, QString());
        result.outcome = Outcome::Failed;
        result.message = text;
        return result;
    };
    if (!env.context || !env.database) return fail(QStringLiteral("Базу даних не відкрито"));
    auto docs = docsTable(env);
    if (!docs) return fail(docs.message());
    // 1. Structure.
    if (docs->table->fieldIndex(versionField()) < 0 ||
        docs->table->fieldIndex(QStringLiteral("flag1")) < 0) {
        if (env.messages) env.messages->tell(kVersionMessage, mb::Ok, QString());
        result.outcome = Outcome::WrongStructure;
        result.message = kVersionMessage;
        return result;
    }
    // 2. The container is the current one; the documents table stays open as `docs`.
    env.context->setCurrentDatabase(env.database->path());
    if (docs->opened) {
        auto added = env.context->add(QStringLiteral("docs"),
                                      std::make_unique<xbase::WorkArea>(std::move(docs->opened)));
        if (!added) return fail(added.message());
    }
    return result;
}

FlagProgram::Result FlagProgram::pass(xbase::Table& table, const xbase::Database& db,
                                      const QString& pdatapath, const FlagEnvironment& env) {
    Result result;
    auto fail = [&](const QString& text) {
        result.outcome = Outcome::Failed;
        result.message = text;
        return result;
    };
    const platform::Clock& clock = env.clock ? *env.clock : platform::Clock::current();
    Undo undo(table);
    // Set before prepare(), which may already delete rows through erase().
    undo_ = &undo;
    // Clears undo_ on each return. Declared after `undo`, it is destroyed first, so undo_ never
    // points to a dead object.
    struct Done {
        Undo*& u;
        ~Done() { u = nullptr; }
    } done{undo_};
    auto stopped = [&] { return env.cancelled && env.cancelled(); };
    auto cancel = [&] {
        Status back = undo.putBack();
        // When the rows could not be put back the table is not as it was, so the outcome is
        // Failed, not Cancelled.
        result.outcome = back ? Outcome::Cancelled : Outcome::Failed;
        result.message = back ? kFlagsCancelled : back.message();
        return result;
    };
    // 3. The rules' windows and tables.
    const DateWindows windows = DateWindows::of(clock.now().date());
    // A failed prepare() has its deletions put back and keeps its own message. Failures from
    // refresh() on return with the codes written so far left in place.
    if (Status s = prepare(table, db, pdatapath, windows); !s) {
        (void)undo.putBack();
        return fail(s.message());
    }
    if (stopped()) return cancel();
    // 4, 5. The pass.
    if (env.progress) {
        env.progress->open();
        env.progress->setCaption(QStringLiteral("Оновлення розрахункових даних"));
    }
    {
        if (Status s = table.refresh(); !s) return fail(s.message());
        ProgressTicker ticker(env.progress, table.recordCount());
        xbase::Reader row(table);
        xbase::FieldValues changes;
        while (row.next()) {
            if (stopped()) return cancel();
            changes.clear();
            if (Status s = computeRow(row, windows, changes); !s) return fail(s.message());
            if (!changes.empty()) {
                // keep() must read the record before replace() changes it, or a cancel would put
                // the new codes back.
                if (Status s = undo.keep(row.recno()); !s) return fail(s.message());
                if (Status s = table.replace(row.recno(), changes); !s) return fail(s.message());
            }
            ticker.step();
        }
        // next() also returns false on a read error, so the end of the loop alone does not mean
        // that every row was seen.
        if (row.problem().kind != xbase::ErrorKind::None) return fail(row.problem().message);
        result.processed = ticker.count();
        // The last chance to cancel: past this point the codes stay, even when the stamp fails.
        if (stopped()) return cancel();
        // 6.
        ticker.finish();
    }
    // 7. The stamp.
    if (Status s = writeStamp(pdatapath, clock.now()); !s) return fail(s.message());
    return result;
}

void FlagProgram::tell(const FlagEnvironment& env, const Result& r) const {
    if (!env.messages) return;
    switch (r.outcome) {
        case Outcome::Done:  // 8.
            env.messages->tell(QStringLiteral("Оновлення завершено!"), closingType(),
                               closingTitle());
            break;
        case Outcome::Cancelled:
            env.messages->tell(r.message, mb::Ok + mb::IconInformation, QString());
            break;
        case Outcome::Failed:
            env.messages->tell(r.message, mb::Ok + mb::IconError, QString());
            break;
        // begin() has told this one already.
        case Outcome::WrongStructure:
            break;
    }
}

FlagProgram::Result FlagProgram::run(const FlagEnvironment& env, const QString& pdatapath) {
    Result result = begin(env);
    // begin() has told any failure itself, so tell() is skipped here.
    if (result.outcome != Outcome::Done) return result;
    // begin() handed its handle over to the context, so the table is looked up there again.
    auto docs = docsTable(env);
    if (!docs) {
        result.outcome = Outcome::Failed;
        result.message = docs.message();
    } else {
        result = pass(*docs->table, *env.database, pdatapath, env);
    }
    // On success ticker.finish() has closed the window. Here close() may come without an open(),
    // when prepare() failed, or a second time, when the stamp did.
    if (result.outcome != Outcome::Done && env.progress) env.progress->close();
    tell(env, result);
    return result;
}

}  // namespace flags
