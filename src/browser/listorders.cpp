#include "browser/listorders.h"

#include <QFileInfo>

#include "browser/browser.h"
#include "browser/documentbase.h"
#include "ordering/listwindows.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/runcontext.h"
#include "xbase/cursor.h"
#include "xbase/database.h"
#include "xbase/datacontext.h"

namespace browsing {

namespace mb = platform::mb;

namespace {

// The list context of the open database over the rows of one result set; nothing when the
// set is missing, or holds more rows than the limit and the user does not go on.
std::optional<ordering::ListContext> listContext(browser& owner, const QString& cursorName,
                                                 int limit, platform::Messages* messages,
                                                 const QString& programFolder) {
    DocumentBase* base = owner.oConfig();
    xbase::Cursor* rows = owner.cursorOf(cursorName);
    if (!base || !rows) return std::nullopt;
    const int id = rows->fieldIndex(QStringLiteral("id"));
    ordering::ListContext c;
    for (uint32_t r = 1; id >= 0 && r <= rows->recordCount(); ++r)
        if (!rows->deletedAt(r)) c.ids << rows->valueAt(r, id).asText().trimmed();
    if (c.ids.size() > limit) {
        if (!messages ||
            messages->ask(ordering::overLimitQuestion(limit), mb::YesNo + mb::IconExclamation,
                          QStringLiteral("Увага!")) != platform::answer::Yes)
            return std::nullopt;
        c.ids = c.ids.mid(0, limit);
    }
    xbase::DataContext* ctx = &base->context();
    c.source.context = ctx;
    c.source.table = [ctx, base](const QString& table) -> xbase::RecordSet* {
        if (table.compare(QLatin1String("docs"), Qt::CaseInsensitive) == 0)
            if (xbase::RecordSet* main = ctx->find(QStringLiteral("main"))) return main;
        if (xbase::RecordSet* open = ctx->find(table)) return open;
        // Tables of the container open under their own names and stay open.
        if (!base->database().hasTable(table)) return nullptr;
        if (!openContainerTable(*ctx, base->database(), table, table)) return nullptr;
        return ctx->find(table);
    };
    c.source.decr = [base](const QString& v) { return base->decrypt(v); };
    c.schemaXml = base->schemaXml();
    c.htmFolder = platform::resolvePath(QStringLiteral("htm"), programFolder);
    c.dbFolder = QFileInfo(base->dbpath()).absolutePath();
    c.bdId = base->bdId();
    return c;
}

// Builds the window over the rows of a result set and runs it when it starts.
template <class Window, class Make>
void runList(browser& owner, const QString& cursorName, int limit, platform::Messages* messages,
             platform::RunContext* context, platform::Launcher* launcher, Make make) {
    const QString program = context ? context->dirstart : QString();
    auto c = listContext(owner, cursorName, limit, messages, program);
    if (!c) return;
    ordering::ListWindowServices s{messages, launcher, program,
                                   context ? context->progversion : QString()};
    Window window(make(std::move(*c)), s, &owner);
    if (window.start()) window.exec();
}

}  // namespace

void ListOrdersService::printlist(browser& owner) {
    runList<ordering::printlist>(
        owner, QStringLiteral("Printcursor"), ordering::kPrintListLimit, messages_, context_,
        launcher, [](ordering::ListContext c) { return ordering::PrintListFiles(std::move(c)); });
}

void ListOrdersService::orderhtml(browser& owner) {
    runList<ordering::orderhtml>(owner, QStringLiteral("ordercursor"), ordering::kOrderListLimit,
                                 messages_, context_, launcher,
                                 [](ordering::ListContext c) { return c; });
}

}  // namespace browsing
