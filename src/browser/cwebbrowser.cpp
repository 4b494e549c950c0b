#include "browser/cwebbrowser.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace browsing {

QString htmlColor(int color) {
    const int r = color & 0xff, g = (color >> 8) & 0xff, b = (color >> 16) & 0xff;
    return QStringLiteral("#%1%2%3")
        .arg(r, 2, 16, QLatin1Char('0'))
        .arg(g, 2, 16, QLatin1Char('0'))
        .arg(b, 2, 16, QLatin1Char('0'))
        .toUpper();
}

QString fontTag(const QString& fontFace, double fontSize) {
    return QStringLiteral("<font style=\"FONT-SIZE: %1px; FONT-FAMILY: %2; FONT-STYLE: normal\">")
        .arg(int(fontSize))
        .arg(fontFace);
}

QString wrapPage(const QString& html, const QString& htmFolder, int backColor,
                 const QString& fontFace, double fontSize) {
    QString text = html;
    text.remove(QChar(0));
    if (text.contains(QStringLiteral("<body"), Qt::CaseInsensitive)) return text;
    QString base = QDir(htmFolder).absolutePath();
    if (!base.endsWith(u'/')) base += u'/';
    const QString script = QStringLiteral(
        "<script>"
        "function vsGo(u){if(window.vessarLink){vessarLink(u);}else{location.href=u;}}"
        "document.oncontextmenu=function(){vsGo('vessar://context/');return false;};"
        "document.addEventListener('keydown',function(e){"
        "if(e.keyCode==27){vsGo('vessar://close/');}return true;});"
        "</script>");
    return QStringLiteral(
               "<html><head><meta charset=\"utf-8\">"
               "<base href=\"%1\">"
               "<link rel=\"stylesheet\" type=\"text/css\" href=\"default.css\" "
               "media=\"screen\">"
               "<link rel=\"stylesheet\" type=\"text/css\" href=\"print.css\" "
               "media=\"print\">%2</head>"
               "<body bgcolor=\"%3\" scroll=\"auto\" style=\"margin-top:1px;"
               "margin-left:3px\">%4%5</font></body></html>")
        .arg(QUrl::fromLocalFile(base).toString(), script, htmlColor(backColor),
             fontTag(fontFace, fontSize), text);
}

cwebbrowser::cwebbrowser(const QString& htmFolder, QWidget* parent)
    : platform::HtmlView(parent), htmFolder_(htmFolder) {
    connect(this, &platform::HtmlView::vessarLinkClicked, this,
            [this](const QString& link) { emit beforeNavigate(link, QString()); });
}

bool cwebbrowser::write(const QString& html) {
    page_ = wrapPage(html, htmFolder_, nbackcolor, cfontface, nfontsize);
    return bool(showHtml(page_, htmFolder_));
}

void cwebbrowser::startBlank() {
    showBlank();
    for (int i = 0; i < 4000 && !isLoaded(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QThread::msleep(1);
    }
}

bool cwebbrowser::printOn(QPrinter* printer, int timeoutMs) {
    QEventLoop loop;
    bool ok = false;
    auto c = connect(this, &QWebEngineView::printFinished, &loop, [&](bool success) {
        ok = success;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    print(printer);
    loop.exec();
    disconnect(c);
    return ok;
}

void cwebbrowser::BeforeNavigate2(const QString& url, const QString& headers) {
    Q_UNUSED(headers);
    if (holderHandlesClose) return;
    if (url.startsWith(QStringLiteral("vessar://"), Qt::CaseInsensitive) &&
        url.toLower().startsWith(QStringLiteral("vessar://close/")))
        if (QWidget* w = window()) w->close();
}

}  // namespace browsing
