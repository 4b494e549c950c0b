#include "flags/flagprogram.h"

#include <QDir>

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
    if ((*info)->recordCount() < 1)
        return Status::fail(QStringLiteral("%1: немає запису").arg(*path));
    return (*info)->replace(1, QStringLiteral("flagupdate"), xbase::Value::text(flagStamp(at)));
}

}  // namespace

FlagProgram::Result FlagProgram::run(const FlagEnvironment& env, const QString& pdatapath) {
    Result result;
    auto fail = [&](const QString& text) {
        if (env.progress) env.progress->close();
        if (env.messages) env.messages->tell(text, mb::Ok + mb::IconError, QString());
        result.outcome = Outcome::Failed;
        result.message = text;
        return result;
    };
    if (!env.context || !env.database) return fail(QStringLiteral("Базу даних не відкрито"));
    const platform::Clock& clock = env.clock ? *env.clock : platform::Clock::current();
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
    xbase::Table& table = *docs->table;
    if (docs->opened) {
        auto added = env.context->add(QStringLiteral("docs"),
                                      std::make_unique<xbase::WorkArea>(std::move(docs->opened)));
        if (!added) return fail(added.message());
    }
    // 3. The rules' windows and tables.
    const DateWindows windows = DateWindows::of(clock.now().date());
    if (Status s = prepare(table, *env.database, pdatapath, windows); !s) return fail(s.message());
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
            changes.clear();
            if (Status s = computeRow(row, windows, changes); !s) return fail(s.message());
            if (!changes.empty())
                if (Status s = table.replace(row.recno(), changes); !s) return fail(s.message());
            ticker.step();
        }
        if (row.problem().kind != xbase::ErrorKind::None) return fail(row.problem().message);
        result.processed = ticker.count();
        // 6.
        ticker.finish();
    }
    // 7. The stamp.
    if (Status s = writeStamp(pdatapath, clock.now()); !s) return fail(s.message());
    // 8.
    if (env.messages)
        env.messages->tell(QStringLiteral("Оновлення завершено!"), closingType(), closingTitle());
    return result;
}

}  // namespace flags
