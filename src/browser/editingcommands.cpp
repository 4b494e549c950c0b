// The browser's editing commands: the record editor program of the Project folder on the
// current document, a new one or the whole table; the internal record editor on the confirmed
// rows or a new document; the deletion. Each refreshes the active page afterwards.

#include <QListView>
#include <QPushButton>
#include <QTreeWidget>

#include "browser/browser.h"
#include "browser/documentbase.h"
#include "browser/infogrid.h"
#include "browser/resultmodel.h"
#include "browser/resultsets.h"
#include "browser/searchpanel.h"
#include "browser/siblings.h"
#include "kernel/administration.h"
#include "kernel/keyboard.h"
#include "platform/messages.h"
#include "xbase/cursor.h"
#include "xbase/workarea.h"

namespace browsing {

namespace {

const QString kNotEditable = QStringLiteral("Ви не можете вносити зміни в цю Базу Данних");
// The activity log's code of the record editor program.
const QString kEditorLog = QStringLiteral("002");

// Whether another workstation holds the row of main that the id names locked.
bool lockedByOther(xbase::RecordSet* main, const QString& id) {
    auto* area = dynamic_cast<xbase::WorkArea*>(main);
    if (!area || id.isEmpty()) return false;
    // The look-up leaves the documents table on its row.
    xbase::RecordSetOperation op(*main);
    const uint32_t back = main->currentRecno();
    bool locked = false;
    for (main->goTop(); !main->eof(); main->skip())
        if (main->value(QStringLiteral("id")).asText().trimmed() == id) {
            auto held = area->table().recordLockedByOther(main->currentRecno());
            locked = held && *held;
            break;
        }
    main->goTo(back);
    return locked;
}

// Takes the rows of the documents out of a result set.
void dropDocuments(xbase::Cursor* set, const QStringList& ids) {
    const int c = set ? set->fieldIndex(QStringLiteral("id")) : -1;
    if (c < 0) return;
    bool dropped = false;
    for (uint32_t r = 1; r <= set->recordCount(); ++r)
        if (ids.contains(set->valueAt(r, c).asText().trimmed()) && set->setDeletedAt(r, true))
            dropped = true;
    if (dropped) set->pack();
}

}  // namespace

QString browser::documentIff(const QString& id) {
    xbase::DataContext* ctx = session_.context();
    xbase::RecordSet* main = ctx ? ctx->find(QStringLiteral("main")) : nullptr;
    if (!main || main->fieldIndex(QStringLiteral("iff")) < 0) return id;
    xbase::RecordSetOperation op(*main);
    const uint32_t back = main->currentRecno();
    QString iff = id;
    for (main->goTop(); !main->eof(); main->skip())
        if (main->value(QStringLiteral("id")).asText().trimmed() == id.trimmed()) {
            iff = main->value(QStringLiteral("iff")).asText().trimmed();
            break;
        }
    main->goTo(back);
    return iff;
}

bool browser::editableBase(bool addOrDelete) {
    const QString code = oConfig() ? oConfig()->bdId().trimmed().toUpper() : QString();
    const bool ok = addOrDelete ? code.contains(QStringLiteral("XXXX")) : code.startsWith(u'X');
    if (!ok && s_.messages)
        s_.messages->ask(kNotEditable, platform::mb::Ok + platform::mb::IconInformation,
                         QStringLiteral("Повідомлення"), 10000);
    return ok;
}

void browser::recadd() { s_.editing->newDocument(*this); }

void browser::recedit() {
    xbase::DataContext* ctx = session_.context();
    xbase::RecordSet* main = ctx ? ctx->find(QStringLiteral("main")) : nullptr;
    if (!main) return;
    // The editing list, empty for every run of the command.
    auto made = xbase::Cursor::create(printColumns(*main));
    if (!made) return;
    auto put = ctx->putCursor(QStringLiteral("editcursor"), std::move(*made));
    if (!put) return;
    if (!makeselection(pageSource(), QStringLiteral("editcursor"), QStringLiteral("Редагувати ")))
        return;
    QStringList iffs;
    xbase::Cursor* list = *put;
    for (list->goTop(); !list->eof(); list->skip())
        iffs << documentIff(list->value(QStringLiteral("id")).asText().trimmed());
    s_.editing->editDocuments(*this, iffs);
    refreshActivePage();
}

void browser::bottom_edit() {
    if (editableBase(false)) {
        key_id = currentDocumentId();
        const QString mode = key_id.isEmpty() ? QStringLiteral("add") : QStringLiteral("edit");
        const bool log = logsActivity();
        if (log) s_.administration->createlog(5, kEditorLog);
        const QString program = siblingPath(QStringLiteral("vessarv"));
        xbase::RecordSet* main =
            session_.context() ? session_.context()->find(QStringLiteral("main")) : nullptr;
        // The search page hands over its condition and takes no lock.
        if (CurrentPage == 3) {
            if (program.isEmpty())
                tellEditorMissing();
            else
                runSibling(program, editorArguments(key_id, mode, searchCondition()), true);
        } else if (lockedByOther(main, key_id)) {
            if (s_.messages)
                s_.messages->ask(
                    QStringLiteral("Запис використовується іншим користувачем. Спробуйте пізніше."),
                    platform::mb::Ok + platform::mb::IconInformation,
                    QStringLiteral("Повідомлення"), 15000);
        } else if (program.isEmpty()) {
            tellEditorMissing();
        } else {
            runSibling(program, editorArguments(key_id, mode, QStringLiteral("*")), true);
        }
        if (log) s_.administration->createlog(6);
    }
    refreshActivePage();
}

void browser::bottom_add() {
    if (editableBase(true)) {
        key_id = currentDocumentId();
        runEditor(editorArguments(QString(), QStringLiteral("add"), QStringLiteral("*")));
    }
    refreshActivePage();
}

void browser::bottom_editf() {
    if (editableBase(false)) {
        key_id = currentDocumentId();
        runEditor(
            editorArguments(QString(), QStringLiteral("edit"), QStringLiteral(".not.DELETED()")));
    }
    refreshActivePage();
}

QStringList browser::editorArguments(const QString& id, const QString& mode,
                                     const QString& condition) const {
    return {containerArgument(), id.isEmpty() ? QStringLiteral("*") : siblingDocumentId(id), mode,
            condition, kernel::keyboardLanguage()};
}

QString browser::searchCondition() const {
    if (!searchPanel) return QString();
    QString condition = searchPanel->sqlumowa;
    if (!searchPanel->sqlumowad.isEmpty())
        condition +=
            (searchPanel->combination() == 1 ? QStringLiteral(".AND.") : QStringLiteral(".OR.")) +
            searchPanel->sqlumowad;
    return condition + searchPanel->xxxtable;
}

void browser::tellEditorMissing() {
    if (s_.messages)
        s_.messages->tell(QStringLiteral("Відсутній модуль KORA!"),
                          platform::mb::Ok + platform::mb::IconInformation,
                          QStringLiteral("Повідомлення"));
}

void browser::runEditor(const QStringList& arguments) {
    const QString program = siblingPath(QStringLiteral("vessarv"));
    if (program.isEmpty())
        tellEditorMissing();
    else
        runLogged(program, arguments, true, kEditorLog);
}

void browser::bottom_dele() {
    if (!editableBase(true)) return;
    const QString id = currentDocumentId();
    xbase::RecordSet* main =
        session_.context() ? session_.context()->find(QStringLiteral("main")) : nullptr;
    if (lockedByOther(main, id)) {
        if (s_.messages)
            s_.messages->ask(
                QStringLiteral("Запис використовується іншим користувачем. Спробуйте пізніше!!!"),
                platform::mb::Ok + platform::mb::IconInformation, QStringLiteral("Видалення!!!"),
                15000);
        return;
    }
    // On the search page the marked documents go, else the current one.
    QStringList ids;
    if (CurrentPage == 3) {
        if (xbase::Cursor* c = cursorOf(QStringLiteral("SearchResult"))) {
            const uint32_t back = c->currentRecno();
            for (c->goTop(); !c->eof(); c->skip())
                if (c->value(QStringLiteral("checked")).asNumber() == 1)
                    ids << c->value(QStringLiteral("id")).asText().trimmed();
            c->goTo(back);
        }
    }
    const int marked = int(ids.size());
    if (ids.isEmpty() && !id.isEmpty()) ids << id;
    if (ids.isEmpty() || !s_.messages) return;
    const QString question = QStringLiteral("Ви справді хочете видалити ") +
                             (marked > 0 ? QString::number(marked) + QStringLiteral(" записів?")
                                         : QStringLiteral("запис?"));
    const int answer = s_.messages->ask(
        question, platform::mb::YesNo + platform::mb::IconError + platform::mb::DefButton2,
        QStringLiteral("Видалення!!!"), 15000);
    if (answer != platform::answer::Yes && answer != -platform::answer::Yes) return;
    QStringList iffs;
    for (const QString& d : ids) iffs << documentIff(d);
    if (!s_.editing->deleteDocuments(*this, iffs)) return;
    switch (CurrentPage) {
        case 1:
            if (tree && tree->currentItem()) NodeClick(tree->currentItem(), false);
            break;
        case 2:
            reloadIndexLists();
            refreshActivePage();
            break;
        case 3:
            // The search again, so that the result holds what the condition finds now.
            if (searchPanel) searchPanel->searchButton->click();
            // A search that did not run leaves the old rows: the deleted ones go from both grids.
            for (const char* alias : {"SearchResult", "GroupCursor"})
                dropDocuments(cursorOf(QString::fromLatin1(alias)), ids);
            refreshActivePage();
            break;
        case 4:
            break;
        default:
            refreshActivePage();
    }
}

}  // namespace browsing
