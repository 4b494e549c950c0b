// The browser's recomputation of status flags and its synchronisation of the documents with
// their files, and the refresh of the active page that follows them.
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QTableView>

#include "browser/browser.h"
#include "browser/infogrid.h"
#include "browser/resultmodel.h"
#include "flags/flagprogram.h"
#include "flags/raschets.h"
#include "flags/textsync.h"
#include "kernel/administration.h"
#include "platform/errorlog.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/runcontext.h"
#include "xbase/cursor.h"
#include "xbase/database.h"
#include "xbase/workarea.h"

namespace browsing {

namespace mb = platform::mb;

namespace {

// The columns of the result sets that the flag programs and the synchronisation write.
const char* const kComputedColumns[] = {"flag1", "flag2", "flag3", "flag4", "txf"};

}  // namespace

// The result sets hold copies of the documents' flag and text columns, so after a run these are
// copied again from "main", matched by id. Rows whose document is gone are deleted from the set.
// Without "main" nothing is changed and the grids are not refreshed.
void browser::refreshComputedColumns() {
    xbase::DataContext* ctx = session_.context();
    auto* main = ctx ? dynamic_cast<xbase::WorkArea*>(ctx->find(QStringLiteral("main"))) : nullptr;
    if (!main) return;
    // Each seek below moves the current record of "main", so the position is kept here and
    // restored after the last set.
    const uint32_t remembered = main->currentRecno();
    for (const char* alias : {"GroupCursor", "SearchResult", "FavorCursor"}) {
        xbase::Cursor* set = cursorOf(QString::fromLatin1(alias));
        if (!set) continue;
        const int id = set->fieldIndex(QStringLiteral("id"));
        if (id < 0) continue;
        std::vector<std::pair<int, int>> pairs;  // the set's column, the documents' column
        for (const char* name : kComputedColumns) {
            const int to = set->fieldIndex(QString::fromLatin1(name));
            const int from = main->fieldIndex(QString::fromLatin1(name));
            // A column is copied only when both sides have it, so sets and databases lacking some
            // of the flags need no special case.
            if (to >= 0 && from >= 0) pairs.emplace_back(to, from);
        }
        bool dropped = false;
        for (uint32_t row = 1; row <= set->recordCount(); ++row) {
            if (set->deletedAt(row)) continue;
            const QString key = set->valueAt(row, id).asText().trimmed();
            if (key.isEmpty()) continue;
            auto found = main->seek(xbase::Value::text(key));
            // A seek that failed and a seek that found nothing differ: after a failure the row
            // stays as it is, because nothing is known about its document. Only a completed search
            // without a match deletes the row below.
            if (!found) continue;
            if (!*found || main->eof()) {
                // A document the run removed (the registry's demo clients) is shown no more.
                if (set->goTo(row) && set->deleteCurrent()) dropped = true;
                continue;
            }
            for (const auto& [to, from] : pairs)
                platform::ignoreResult(set->setValueAt(row, to, main->value(from)),
                                       "a flag row keeps the values it was read with");
        }
        // The deletion left the set standing on a deleted record. The set is not packed here, so
        // recordCount and the row numbers used by the loop stay valid throughout.
        if (dropped) set->goTop();
    }
    main->goTo(remembered);
    // Done once, after the three sets are up to date. A grid whose page does not exist yet is a
    // null pointer and is skipped.
    for (infogrid* g : {groupGrid, searchGrid, favorGrid})
        if (g) g->model()->refresh();
}

// Brings the visible page up to date after a flag run or a synchronisation. The columns are
// recomputed first, so that the row handlers called below work with the new values. Page 1 is the
// group list, 2 the index, 4 the favourites; other numbers fall to the search results.
void browser::refreshActivePage() {
    refreshComputedColumns();
    switch (CurrentPage) {
        case 1:
            groupGrid->grid()->setFocus();
            gridRowChange(groupGrid, groupGrid->currentrecid(), true);
            break;
        case 2:
            indexList->setFocus();
            indexRowChanged(indexList->currentIndex().row());
            break;
        case 4:
            favorGrid->grid()->setFocus();
            gridRowChange(favorGrid, favorGrid->currentrecid(), true);
            break;
        default:
            searchGrid->grid()->setFocus();
            gridRowChange(searchGrid, searchGrid->currentrecid(), false);
            break;
    }
    // The index page has no result grid of this kind and counts its entries with its own text.
    status1->setText(CurrentPage == 2 ? indexCountText() : getrecordcount());
}

// Offers the flag update that belongs to the open database. The first record of info.dbf supplies
// both the code that selects the program and the time of the last update shown in the question. If
// the table or a field cannot be read, the strings stay empty and the code goes on with them. The
// active page is refreshed at the end even when the user declines or no program exists.
void browser::bottom_flagupdate() {
    DocumentBase* base = oConfig();
    if (!base) return;
    QString code, stamp;
    if (auto path = platform::resolveExisting(QStringLiteral("info.dbf"), session_.fdatapath)) {
        // The table and its reader live only inside this block, so neither is still held when the
        // flag program starts.
        if (auto t = xbase::Table::open(*path, xbase::OpenMode::Shared)) {
            xbase::Reader rd(**t);
            if (rd.next()) {
                if (auto v = rd.value(QStringLiteral("id"))) code = v->asText().trimmed();
                if (auto v = rd.value(QStringLiteral("flagupdate"))) stamp = v->asText().trimmed();
            }
        }
    }
    if (std::unique_ptr<flags::FlagProgram> program = flags::flagProgram(code)) {
        // Without a message service nobody can agree to the run, so the answer counts as No.
        const int answer =
            s_.messages
                ? s_.messages->ask(QStringLiteral("Провести оновлення розрахункових даних? "
                                                  "Останнє оновлення було ") +
                                       stamp,
                                   mb::YesNo + mb::IconQuestion, QStringLiteral("Повідомлення"))
                : platform::answer::No;
        if (answer == platform::answer::Yes) {
            flags::raschets window(this);
            // The environment holds plain pointers into the open database and to the progress
            // window on this stack frame, so it must not outlive this block.
            flags::FlagEnvironment env;
            env.context = &base->context();
            env.database = &base->database();
            env.messages = s_.messages;
            env.progress = &window;
            // begin() comes first, and only the outcome Done leads on to the pass over the
            // documents; other outcomes end the command without one.
            if (program->begin(env).outcome == flags::FlagProgram::Outcome::Done)
                runFlagPass(*program, env, window);
        }
    } else if (s_.messages) {
        s_.messages->tell(QStringLiteral("Відсутня програма оновлення прапорців для даної бази!"),
                          mb::Ok + mb::IconError, QStringLiteral("Повідомлення"));
    }
    refreshActivePage();
}

void browser::runFlagPass(flags::FlagProgram& program, const flags::FlagEnvironment& env,
                          flags::raschets& window) {
    // The pass gets a copy carrying the cancel check. The caller's environment stays without it
    // and serves the closing report, which is given after the pass has returned.
    flags::FlagEnvironment worker = env;
    worker.cancelled = flagPassCheck;
    const flags::FlagProgram::Result result =
        flags::runPass(program, worker, session_.fdatapath, window);
    program.tell(env, result);
}

// Synchronises the documents with their text files after a chain of conditions: the user's right,
// a confirmation, the needed columns and a valid path. Each one that fails returns before the
// table is touched, and no refresh is then needed.
void browser::actualtext() {
    const bool multi = s_.context && s_.context->gmultiuser;
    // The right is asked for only in multi-user operation with an administration service present;
    // otherwise the command goes straight to the confirmation.
    if (multi && s_.administration &&
        !s_.administration->verefy_user(QStringLiteral("ActText"), session_.iddata)) {
        if (s_.messages)
            s_.messages->tell(
                QStringLiteral("Відсутні права на синхронізацію наявних файлів з текстами!"),
                mb::Ok + mb::IconInformation, QStringLiteral("Повідомлення"));
        return;
    }
    // A missing message service ends the command just like a No, which is why the code below uses
    // s_.messages without testing it.
    if (!s_.messages ||
        s_.messages->ask(QStringLiteral("Виконати синхронізацію наявних файлів з текстами?"),
                         mb::YesNo + mb::IconQuestion,
                         QStringLiteral("Синхронізація")) != platform::answer::Yes)
        return;
    xbase::DataContext* ctx = session_.context();
    auto* main = ctx ? dynamic_cast<xbase::WorkArea*>(ctx->find(QStringLiteral("main"))) : nullptr;
    // fieldIndex gives a negative number for an absent column; a database needs both fpdf and txf
    // for this command.
    if (!main || main->fieldIndex(QStringLiteral("fpdf")) < 0 ||
        main->fieldIndex(QStringLiteral("txf")) < 0) {
        s_.messages->tell(QStringLiteral("Наявність текстів не передбачена!"),
                          mb::Ok + mb::IconInformation, QStringLiteral("Повідомлення"));
        return;
    }
    if (!session_.fpex) {
        s_.messages->tell(QStringLiteral("Невірний шлях до зовнішніх файлів!"),
                          mb::Ok + mb::IconInformation, QStringLiteral("Повідомлення"));
        return;
    }
    flags::raschets window(this);
    // Works directly on the table behind "main", so the result sets still hold the old txf values
    // afterwards. They are brought into line by refreshActivePage, which follows a failed run as
    // well as a successful one.
    auto done = flags::synchroniseTexts(main->table(), session_.filepath, &window);
    if (!done) {
        s_.messages->tell(done.message(), mb::Ok + mb::IconError, QStringLiteral("Помилка"));
    } else {
        s_.messages->tell(QStringLiteral("Синхронізація наявних файлів з текстами завершена!"),
                          mb::Ok + mb::IconInformation, QStringLiteral("Повідомлення"));
    }
    refreshActivePage();
}

}  // namespace browsing
