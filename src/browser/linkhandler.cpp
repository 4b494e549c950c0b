// The browser's link handler: related documents and reference values in card windows, and
// attached files opened with the viewer of their extension.

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "browser/browser.h"
#include "browser/cwebbrowser.h"
#include "browser/linkcases.h"
#include "catalogue/regext.h"
#include "kernel/administration.h"
#include "model/links.h"
#include "platform/filerunner.h"
#include "platform/longwork.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/pdfrestrict.h"
#include "platform/runcontext.h"

namespace browsing {

void browser::BeforeNavigate2(const QString& url, const QString& headers) {
    auto link = model::parseLink(url);
    if (!link || link->kind == model::ParsedLink::Kind::Command) return;  // close/, context/
    const QString from = session_.povdani == 1 ? QStringLiteral("dw") : headers;
    const bool multiuser = s_.context && s_.context->gmultiuser;
    if (multiuser && url.contains(QStringLiteral("fpdf"), Qt::CaseInsensitive) &&
        s_.administration &&
        !s_.administration->verefy_user(QStringLiteral("PreviewDoc"), iddata()))
        return;
    // A second click is not acted on while the first link is being handled.
    if (olecontrol1) olecontrol1->setEnabled(false);
    showdoc(link->key, link->value, from);
    if (olecontrol1) olecontrol1->setEnabled(true);
}

void browser::showdoc(const QString& key, const QString& value, const QString& headers) {
    const LinkCase link = linkCase(key, value);
    auto tell = [this](const QString& text, int icon, const QString& title) {
        if (s_.messages) s_.messages->tell(text, icon, title);
    };
    switch (link.kind) {
        case LinkCase::Kind::Related:
            showRelated(link.value.trimmed());
            return;
        case LinkCase::Kind::AttachedFile:
            openAttached(link.fileName);
            return;
        case LinkCase::Kind::ReferenceValue: {
            const bool table = headers == QLatin1String("dw");
            setUpdatesEnabled(false);
            auto card = oConfig()->CreateHTMLTable(link.key, QStringLiteral("iff"), link.value,
                                                   table ? 1 : 2, table ? 1 : 2, false);
            setUpdatesEnabled(true);
            if (card)
                openhtml(*card);
            else
                tell(card.message(), platform::mb::IconExclamation, QStringLiteral("Помилка"));
            return;
        }
        case LinkCase::Kind::EmptyFileName:
            tell(QStringLiteral("Пуста назва файлу документа!"), platform::mb::Ok,
                 QStringLiteral("Увага!"));
            return;
        case LinkCase::Kind::BadFileName:
            tell(QStringLiteral("Невірна назва файлу документа \"%1\"").arg(link.fileName),
                 platform::mb::Ok, QStringLiteral("Увага!"));
            return;
    }
}

void browser::openAttached(const QString& name) {
    auto tell = [this](const QString& text, int icon, const QString& title) {
        if (s_.messages) s_.messages->tell(text, icon, title);
    };
    if (!session_.fpex) {
        tell(QStringLiteral("Невірний шлях до зовнішніх файлів!"), platform::mb::IconExclamation,
             QStringLiteral("Повідомлення"));
        return;
    }
    bool found = false;
    const QString original = attachedFilePath(session_.filepath, name, &found);
    QString path = original;
    const bool multiuser = s_.context && s_.context->gmultiuser;
    if (multiuser && s_.administration)
        s_.administration->createlog(7, QStringLiteral("103"), name);
    const QString ext = QFileInfo(path).suffix().toUpper();
    if (multiuser && found && (ext == QLatin1String("PDF") || ext == QLatin1String("PD")) &&
        s_.administration && !s_.administration->verefy_user(QStringLiteral("PrintDoc"), iddata()))
        path = encryptpdf(path);
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        openfile(path);
    } else if (found) {
        tell(QStringLiteral("Неможливо надати права для перегляду документа!"), platform::mb::Ok,
             QStringLiteral("Увага!"));
    } else {
        QString folder = session_.longfilepath;
        if (!folder.endsWith(u'\\')) folder += u'\\';
        tell(QStringLiteral("За шляхом \"%1\"\r\n відсутній файл документа \"%2\" !")
                 .arg(folder, name),
             platform::mb::Ok, QStringLiteral("Увага!"));
    }
}

void browser::setfilesextentions() {
    extentions_.clear();
    if (!s_.context) return;
    auto rows = catalogue::readRegExt(catalogue::regExtTablePath(s_.context->dirstart));
    if (!rows) return;
    QSet<QString> seen;
    for (const catalogue::RegExtRow& r : *rows) {
        if (seen.contains(r.ext)) {
            logError(QStringLiteral("setfilesextentions"), 1,
                     QStringLiteral("Розширення %1 вказано двічі.").arg(r.ext));
            continue;
        }
        seen.insert(r.ext);
        extentions_.append(r);
    }
}

void browser::openfile(const QString& file) {
    QList<catalogue::RegExtRow> rows;
    if (s_.context)
        if (auto now = catalogue::readRegExt(catalogue::regExtTablePath(s_.context->dirstart)))
            rows = *now;
    const catalogue::ViewerChoice choice = catalogue::chooseViewer(rows, extentions_, file);
    if (!choice.notice.isEmpty() && s_.messages)
        s_.messages->ask(choice.notice, platform::mb::Ok, QString(), 1000);
    if (!s_.context) return;
    platform::runfile(*s_.context, file,
                      choice.program.isEmpty() ? QVariant() : QVariant(choice.program));
}

QString browser::encryptpdf(const QString& file) {
    if (!QFileInfo(file).isFile() || !s_.context) return QString();
    const QString view = QDir(s_.context->dirstart).filePath(QStringLiteral("View"));
    QDir().mkpath(view);
    const QString copy = QDir(view).filePath(QStringLiteral("FileTemp.pdf"));
    // A copy that cannot be made is no copy: the caller then says the rights cannot be given.
    if (const platform::Status s = platform::restrictPdf(file, copy); !s) {
        logError(QStringLiteral("encryptpdf"), 1, s.message());
        QFile::remove(copy);
        return QString();
    }
    return copy;
}

}  // namespace browsing
