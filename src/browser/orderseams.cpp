// The browser's order commands: "Замовити виділені", the order list and the order reports,
// each after installing the order tables into the open database.
#include <QFileInfo>

#include "browser/browser.h"
#include "ordering/frmzamov.h"
#include "ordering/orderbook.h"
#include "ordering/orderreports.h"
#include "ordering/ordertables.h"
#include "ordering/orderwindows.h"
#include "platform/messages.h"
#include "platform/runcontext.h"
#include "xbase/cursor.h"
#include "xbase/datacontext.h"

namespace browsing {

namespace mb = platform::mb;

namespace {

QString databaseFolder(DocumentBase* base) {
    return base ? QFileInfo(base->dbpath()).absolutePath() : QString();
}

}  // namespace

std::unique_ptr<ordering::OrderBook> browser::installOrders() {
    DocumentBase* base = oConfig();
    const QString folder = databaseFolder(base);
    const QString program = s_.context ? s_.context->dirstart : QString();
    // A table that could not be installed goes to the window's error handling; the others
    // are in, and the order window opens when the book has what it needs.
    const platform::Status installed = ordering::addorders(folder, program);
    if (!installed) logError(QStringLiteral("addorders"), 1, installed.message());
    auto book = ordering::OrderBook::open(folder);
    if (book) return std::move(*book);
    if (installed && s_.messages)
        s_.messages->tell(book.message(), mb::Ok + mb::IconError, QStringLiteral("Помилка"));
    return nullptr;
}

void browser::zamdoc() {
    auto book = installOrders();
    if (!book) return;
    if (CurrentPage == 2) {
        if (s_.messages)
            s_.messages->tell(QStringLiteral("Формування замовлення з Показчика не можливе."),
                              mb::Ok + mb::IconError, QStringLiteral("Повідомлення"));
        return;
    }
    DocumentBase* base = oConfig();
    xbase::RecordSet* main = base->context().find(QStringLiteral("main"));
    if (!main || main->fieldIndex(QStringLiteral("nzam")) < 0) {
        if (s_.messages)
            s_.messages->tell(QStringLiteral("Формування замовлення не можливе, в зв'язку з "
                                             "невідповідністю стану бази до ПЗ."),
                              mb::Ok + mb::IconError, QStringLiteral("Увага"));
        return;
    }
    ordering::frmproc::Args args;
    if (xbase::Cursor* c = cursorOf(pageSource())) {
        const int checked = c->fieldIndex(QStringLiteral("checked"));
        const int id = c->fieldIndex(QStringLiteral("id"));
        const int caption = c->fieldIndex(QStringLiteral("caption"));
        const int nameua = c->fieldIndex(QStringLiteral("nameua"));
        const int kst = c->fieldIndex(QStringLiteral("kst"));
        for (uint32_t r = 1; checked >= 0 && id >= 0 && r <= c->recordCount(); ++r) {
            if (c->deletedAt(r)) continue;
            const xbase::Value mark = c->valueAt(r, checked);
            ordering::MarkedDocument d;
            d.checked = mark.isLogical() ? mark.asLogical() : mark.asNumber() == 1;
            if (!d.checked) continue;
            d.id = c->valueAt(r, id).asText();
            if (caption >= 0) d.caption = c->valueAt(r, caption).asText();
            if (nameua >= 0) d.nameua = c->valueAt(r, nameua).asText();
            if (kst >= 0) d.kst = c->valueAt(r, kst).asText();
            args.marked << d;
        }
    }
    args.dbpath = base->dbpath();
    args.programFolder = s_.context ? s_.context->dirstart : QString();
    args.decipher = [base](const QString& s) { return base->decrypt(s.trimmed()); };
    ordering::RequisitesServices services;
    services.book = book.get();
    services.messages = s_.messages;
    services.decipher = args.decipher;
    ordering::RequisitesForm requisites(std::move(services), this);
    ordering::frmproc w(*book, s_.messages, &requisites, std::move(args), this);
    w.exec();
}

void browser::bottom_akt() {
    auto book = installOrders();
    if (!book) return;
    DocumentBase* base = oConfig();
    ordering::Decipher decipher;
    if (ordering::cryptionOf(book->folder(), QStringLiteral("docs_caption")) == QLatin1String("1"))
        decipher = [base](const QString& s) { return base->decrypt(s.trimmed()); };
    ordering::infodov_list w(*book, s_.messages, decipher, this,
                             s_.context ? s_.context->programChooser : nullptr);
    w.exec();
}

void browser::bottom_qreport() {
    auto book = installOrders();
    if (!book) return;
    DocumentBase* base = oConfig();
    ordering::qreports w(
        *book, s_.messages, s_.context ? s_.context->dirstart : QString(),
        [base](const QString& s) { return base->decrypt(s.trimmed()); }, this);
    w.exec();
}

}  // namespace browsing
