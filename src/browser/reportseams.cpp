// The browser's reports command: the report wizard of the open database's code, from the
// fixed list of the codes that have one.
#include <QFileInfo>

#include "browser/browser.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/runcontext.h"
#include "reports/reportset.h"
#include "reports/reportwizard.h"
#include "xbase/cursor.h"
#include "xbase/database.h"
#include "xbase/table.h"

namespace browsing {

namespace mb = platform::mb;

void browser::bottom_reports() {
    DocumentBase* base = oConfig();
    if (!base) return;
    // The code is the id of info.dbf in the database folder.
    const QString folder = QFileInfo(base->dbpath()).absolutePath();
    QString code;
    if (auto info = xbase::Table::open(platform::resolvePath(QStringLiteral("info.dbf"), folder),
                                       xbase::OpenMode::Shared);
        info && (*info)->recordCount() > 0)
        if (auto id = (*info)->value(1, QStringLiteral("id")); id) code = id->asText().trimmed();
    if (!reports::hasWizard(code)) {
        if (s_.messages)
            s_.messages->tell(QStringLiteral("Відсутня форма звітів для даної бази."),
                              mb::Ok + mb::IconError, QStringLiteral("Повідомлення"));
        return;
    }
    // The wizard writes its dates as DD.MM.YYYY and leaves the form so.
    xbase::ExprSettings settings = base->context().settings();
    settings.dateFormat = xbase::DateFormat::German;
    settings.dateMark.reset();
    settings.century = true;
    base->context().setSettings(settings);
    reports::ReportContext context;
    context.db = &base->database();
    context.programFolder = s_.context ? s_.context->dirstart : QString();
    context.decipher = [base](const QString& s) { return base->decrypt(s.trimmed()); };
    context.isen = session_._isen;
    context.numtab = CurrentPage;
    context.dbmem = session_.dbid;
    context.today = QDate::currentDate();
    auto rows = [this](const QString& alias, bool markedOnly) {
        QList<reports::MarkedRow> out;
        xbase::Cursor* c = cursorOf(alias);
        if (!c) return out;
        const int checked = c->fieldIndex(QStringLiteral("checked"));
        const int id = c->fieldIndex(QStringLiteral("id"));
        const int nameua = c->fieldIndex(QStringLiteral("nameua"));
        for (uint32_t r = 1; id >= 0 && r <= c->recordCount(); ++r) {
            if (c->deletedAt(r)) continue;
            if (markedOnly) {
                if (checked < 0) continue;
                const xbase::Value mark = c->valueAt(r, checked);
                if (!(mark.isLogical() ? mark.asLogical() : mark.asNumber() == 1)) continue;
            }
            out << reports::MarkedRow{c->valueAt(r, id).asText(),
                                      nameua >= 0 ? c->valueAt(r, nameua).asText() : QString()};
        }
        return out;
    };
    context.marked = rows(
        CurrentPage == 1 ? QStringLiteral("GroupCursor") : QStringLiteral("SearchResult"), true);
    for (const reports::MarkedRow& f : rows(QStringLiteral("FavorCursor"), false))
        context.favourites << f.id;
    reports::ReportWizard w(context, reports::wizardFor(code, context), s_.messages, reportsFolder,
                            this);
    if (openReport) w.openDocument = openReport;
    w.exec();
}

}  // namespace browsing
