// The browser's editing commands: they hand documents to the record editor and refresh the
// active page afterwards.

#include <QListView>
#include <QTreeWidget>

#include "browser/browser.h"
#include "browser/documentbase.h"
#include "browser/infogrid.h"
#include "browser/resultmodel.h"
#include "browser/resultsets.h"
#include "platform/messages.h"
#include "xbase/cursor.h"
#include "xbase/workarea.h"

namespace browsing {

namespace {

const QString kNotEditable = QStringLiteral("Ви не можете вносити зміни в цю Базу Данних");

// Whether another workstation holds the row of main that the id names locked.
bool lockedByOther(xbase::RecordSet* main, const QString& id) {
    auto* area = dynamic_cast<xbase::WorkArea*>(main);
    if (!area || id.isEmpty()) return false;
    for (main->goTop(); !main->eof(); main->skip())
        if (main->value(QStringLiteral("id")).asText().trimmed() == id) {
            auto locked = area->table().recordLockedByOther(main->currentRecno());
            return locked && *locked;
        }
    return false;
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

void browser::recadd() {
    if (!s_.editing) {
        platform::tellNotYet(s_.messages, QStringLiteral("Редагування документів ще не доступне."));
        return;
    }
    s_.editing->newDocument(*this);
}

void browser::recedit() {
    xbase::DataContext* ctx = session_.context();
    xbase::RecordSet* main = ctx ? ctx->find(QStringLiteral("main")) : nullptr;
    if (!main) return;
    if (!s_.editing) {
        platform::tellNotYet(s_.messages, QStringLiteral("Редагування документів ще не доступне."));
        return;
    }
    // The editing list, empty for every run of the command.
    auto made = xbase::Cursor::create(printColumns(*main));
    if (!made) return;
    auto put = ctx->putCursor(QStringLiteral("editcursor"), std::move(*made));
    if (!put) return;
    if (!makeselection(pageSource(), QStringLiteral("editcursor"), QStringLiteral("Редагувати "))) return;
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
        xbase::RecordSet* main = session_.context() ? session_.context()->find(QStringLiteral("main")) : nullptr;
        if (CurrentPage != 3 && lockedByOther(main, key_id)) {
            if (s_.messages)
                s_.messages->ask(QStringLiteral("Запис використовується іншим користувачем. Спробуйте пізніше."),
                                 platform::mb::Ok + platform::mb::IconInformation, QStringLiteral("Повідомлення"),
                                 15000);
        } else if (!s_.editing) {
            platform::tellNotYet(s_.messages, QStringLiteral("Редагування документів ще не доступне."));
        } else if (key_id.isEmpty()) {
            s_.editing->newDocument(*this);
        } else {
            s_.editing->editDocuments(*this, {documentIff(key_id)});
        }
    }
    refreshActivePage();
}

void browser::bottom_add() {
    if (editableBase(true)) {
        key_id = currentDocumentId();
        if (!s_.editing)
            platform::tellNotYet(s_.messages, QStringLiteral("Редагування документів ще не доступне."));
        else
            s_.editing->newDocument(*this);
    }
    refreshActivePage();
}

void browser::bottom_editf() {
    if (editableBase(false)) {
        key_id = currentDocumentId();
        xbase::RecordSet* main = session_.context() ? session_.context()->find(QStringLiteral("main")) : nullptr;
        if (!s_.editing) {
            platform::tellNotYet(s_.messages, QStringLiteral("Редагування документів ще не доступне."));
        } else if (main) {
            // The whole table in its order, document after document, until a window is
            // closed without "Ok".
            QStringList iffs;
            {
                xbase::RecordSetOperation op(*main);
                const uint32_t back = main->currentRecno();
                for (main->goTop(); !main->eof(); main->skip())
                    iffs << main->value(QStringLiteral("iff")).asText().trimmed();
                main->goTo(back);
            }
            s_.editing->editDocuments(*this, iffs);
        }
    }
    refreshActivePage();
}

void browser::bottom_dele() {
    if (!editableBase(true)) return;
    const QString id = currentDocumentId();
    xbase::RecordSet* main = session_.context() ? session_.context()->find(QStringLiteral("main")) : nullptr;
    if (lockedByOther(main, id)) {
        if (s_.messages)
            s_.messages->ask(QStringLiteral("Запис використовується іншим користувачем. Спробуйте пізніше!!!"),
                             platform::mb::Ok + platform::mb::IconInformation, QStringLiteral("Видалення!!!"), 15000);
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
                             (marked > 0 ? QString::number(marked) + QStringLiteral(" записів?") : QStringLiteral("запис?"));
    const int answer = s_.messages->ask(question, platform::mb::YesNo + platform::mb::IconError + platform::mb::DefButton2,
                                        QStringLiteral("Видалення!!!"), 15000);
    if (answer != platform::answer::Yes && answer != -platform::answer::Yes) return;
    if (!s_.editing) {
        platform::tellNotYet(s_.messages, QStringLiteral("Редагування документів ще не доступне."));
        return;
    }
    QStringList iffs;
    for (const QString& d : ids) iffs << documentIff(d);
    if (!s_.editing->deleteDocuments(*this, iffs)) return;
    switch (CurrentPage) {
        case 1:
            if (tree && tree->currentItem()) NodeClick(tree->currentItem(), false);
            break;
        case 4:
            break;
        default:
            refreshActivePage();
    }
}

}  // namespace browsing
