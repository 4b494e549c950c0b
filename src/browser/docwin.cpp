#include "browser/docwin.h"

#include <QKeyEvent>
#include <QVBoxLayout>

#include "browser/browser.h"
#include "browser/cwebbrowser.h"
#include "platform/messages.h"

namespace browsing {

docwin::docwin(browser* owner, const QString& html, const QString& htmFolder,
               platform::Messages* messages)
    : QWidget(nullptr, Qt::Tool), oFormRef(owner), cHtml(html), messages_(messages) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("docwin"));
    setWindowTitle(QStringLiteral("Опис документу"));
    resize(640, 480);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    view_ = new cwebbrowser(htmFolder, this);
    view_->holderHandlesClose = true;
    lay->addWidget(view_);
    connect(view_, &cwebbrowser::beforeNavigate, this,
            [this](const QString& url, const QString&) { forward(url); });
    view_->write(cHtml);
    show();
    view_->setFocus();
    raise();
    activateWindow();
}

void docwin::forward(const QString& url) {
    if (!url.contains(QStringLiteral("vessar://"), Qt::CaseInsensitive)) return;
    // Esc in the card's page closes the card itself rather than reaching the pane.
    if (url.toLower().startsWith(QStringLiteral("vessar://close/"))) {
        close();
        return;
    }
    if (oFormRef && oFormRef->olecontrol1) {
        oFormRef->BeforeNavigate2(url, QStringLiteral("dw"));
        return;
    }
    if (messages_)
        messages_->tell(QStringLiteral("Базу даних, на основі якої було створено цей документ "
                                       "було закрито.\rГіперпосиланя цього документу "
                                       "оброблятися більше не будуть."),
                        platform::mb::IconInformation, QStringLiteral("Увага!"));
}

void docwin::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

}  // namespace browsing
