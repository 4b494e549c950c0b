#include "platform/gui/htmlview.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace platform {

namespace {

const QByteArray kScheme = QByteArrayLiteral("vessar");

// Runs in every document (and frame) before the page's own scripts. The top frame talks to
// the view over the web channel; frames below it pass their links up by postMessage, since
// the channel's transport lives only in the top frame. Page scripts may call vessarLink(text)
// themselves: it is the one way to send a link text that no URL parser has touched.
const char kPageScript[] = R"JS(
(function () {
    if (window.vessarLink) return;
    var isTop = (window.top === window);
    var pending = [];
    var bridge = null;
    function send(text) {
        text = String(text);
        if (!isTop) { try { window.top.postMessage({ vessarLink: text }, '*'); } catch (e) {} return; }
        if (bridge) bridge.link(text); else pending.push(text);
    }
    window.vessarLink = send;
    function linkOf(ev) {
        var n = ev.target;
        while (n && n.nodeType !== 1) n = n.parentNode;
        for (; n && n.nodeType === 1; n = n.parentNode) {
            var tag = n.localName;
            if ((tag === 'a' || tag === 'area') && n.hasAttribute('href')) return n;
        }
        return null;
    }
    function isOwn(href) { return /^\s*vessar:/i.test(href); }
    window.addEventListener('click', function (ev) {
        var a = linkOf(ev);
        if (!a) return;
        var href = a.getAttribute('href');
        if (!isOwn(href)) return;
        // In an edited document a click places the caret; the link does nothing.
        if (a.isContentEditable) return;
        ev.preventDefault();
        send(href);
    }, true);
    // Middle clicks would open the link in a new window: never for our own links.
    window.addEventListener('auxclick', function (ev) {
        var a = linkOf(ev);
        if (a && isOwn(a.getAttribute('href'))) ev.preventDefault();
    }, true);
    // Script navigations (location.href = ...) to our links: the URL parsers on the way to
    // the view mangle value links, so they are taken here, where the text is still whole.
    function decoded(url) { try { return decodeURIComponent(url); } catch (e) { return url; } }
    if (window.navigation && navigation.addEventListener) {
        navigation.addEventListener('navigate', function (ev) {
            var url = ev.destination && ev.destination.url;
            if (!url || !isOwn(url) || !ev.cancelable) return;
            ev.preventDefault();
            send(decoded(url));
        });
    }
    if (!isTop) return;
    window.addEventListener('message', function (ev) {
        if (ev.data && typeof ev.data.vessarLink === 'string') send(ev.data.vessarLink);
    });
    if (typeof qt === 'undefined' || !qt.webChannelTransport) return;
    new QWebChannel(qt.webChannelTransport, function (channel) {
        bridge = channel.objects.vessarBridge;
        var queued = pending; pending = [];
        for (var i = 0; i < queued.length; ++i) bridge.link(queued[i]);
        bridge.ready();
    });
})();
)JS";

// Refuses every request for the program's scheme: its links are commands, never content.
class RefusingSchemeHandler : public QWebEngineUrlSchemeHandler {
  public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
    }
};

// One profile for every view: kept in memory only (the views show local pages, nothing is
// worth a disk cache), with the scheme's handler installed once.
QWebEngineProfile* sharedProfile() {
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        profile = new QWebEngineProfile(QCoreApplication::instance());
        profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile->installUrlSchemeHandler(kScheme, new RefusingSchemeHandler(profile));

        QString source;
        QFile lib(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        if (lib.open(QIODevice::ReadOnly))
            source = QString::fromUtf8(lib.readAll());
        else
            qWarning("The web channel's script is missing: page links will not arrive.");
        source += QLatin1Char('\n') + QString::fromUtf8(kPageScript);
        QWebEngineScript script;
        script.setName(QStringLiteral("vessar-links"));
        script.setSourceCode(source);
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(true);
        profile->scripts()->insert(script);
    }
    return profile;
}

bool isOwnScheme(const QUrl& url) {
    return url.scheme().compare(QLatin1String(kScheme), Qt::CaseInsensitive) == 0;
}

// A JavaScript literal for a text: JSON quoting, so the text can never become code.
QString jsString(const QString& text) {
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// Puts a base element into a page that has none, so that the page's relative references
// resolve against baseUrl wherever the page itself is loaded from.
QString withBase(const QString& html, const QUrl& baseUrl) {
    static const QRegularExpression hasBase(QStringLiteral("<base[\\s>]"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (html.contains(hasBase)) return html;
    const QString tag = QStringLiteral("<base href=\"%1\">")
                            .arg(QString::fromLatin1(baseUrl.toEncoded()).toHtmlEscaped());
    static const QRegularExpression head(QStringLiteral("<head(\\s[^>]*)?>"),
                                         QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatch m = head.match(html);
    if (m.hasMatch()) {
        QString out = html;
        out.insert(m.capturedEnd(), tag);
        return out;
    }
    // Without a head: after a leading doctype (so the page keeps its mode), else first.
    static const QRegularExpression doctype(QStringLiteral("^\\s*<!doctype[^>]*>"),
                                            QRegularExpression::CaseInsensitiveOption);
    m = doctype.match(html);
    QString out = html;
    out.insert(m.hasMatch() ? m.capturedEnd() : 0, tag);
    return out;
}

QUrl folderUrl(const QString& folder) {
    if (folder.isEmpty()) return QUrl();
    QString path = QDir(folder).absolutePath();
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    return QUrl::fromLocalFile(path);
}

}  // namespace

// Receives the page's link clicks over the web channel.
class HtmlBridge : public QObject {
    Q_OBJECT
  public:
    explicit HtmlBridge(HtmlView* view) : QObject(view), view_(view) {}
    Q_INVOKABLE void link(const QString& text) { view_->reportLink(text); }
    Q_INVOKABLE void ready() { view_->onBridgeReady(); }

  private:
    HtmlView* view_;
};

// Lets through only the load of the content the view was given; everything else is
// cancelled and reported.
class HtmlPage : public QWebEnginePage {
  public:
    HtmlPage(QWebEngineProfile* profile, HtmlView* view)
        : QWebEnginePage(profile, view), view_(view) {
        connect(this, &QWebEnginePage::newWindowRequested, this,
                [this](QWebEngineNewWindowRequest& request) {
                    // Not opened: reported like a click on the link.
                    report(request.requestedUrl());
                });
    }

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (isOwnScheme(url) || !url.isValid()) {
            if (isMainFrame) view_->cancelled_.append(url);
            report(url);
            return false;
        }
        if (isMainFrame) {
            if (view_->takeExpectedLoad()) return true;
            view_->cancelled_.append(url);
            report(url);
            return false;
        }
        // Frames of the page load their own content; a frame never follows a link.
        if (type == NavigationTypeLinkClicked || type == NavigationTypeFormSubmitted) {
            report(url);
            return false;
        }
        return type != NavigationTypeBackForward && type != NavigationTypeReload;
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                  const QString&) override {
        // Page scripts of the program's pages are not debugged from here.
    }

  private:
    void report(const QUrl& url) {
        if (url.isEmpty()) return;
        if (isOwnScheme(url) || !url.isValid()) {
            // Only own links are recovered from URLs that do not parse.
            const QString text = HtmlView::linkTextFromUrl(url);
            if (!text.isEmpty()) view_->reportLink(text);
            return;
        }
        view_->reportExternal(url);
    }

    HtmlView* view_;
};

void HtmlView::registerScheme() {
    if (QWebEngineUrlScheme::schemeByName(kScheme).name() == kScheme) return;
    QWebEngineUrlScheme scheme(kScheme);
    // Path syntax: the engine keeps everything after the colon as it is (value links hold
    // braces and bars that a host part would not take).
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    // Not a local scheme: pages of any origin (the empty page too) may navigate to it.
    QWebEngineUrlScheme::registerScheme(scheme);
}

void HtmlView::disableSandboxWhenRoot() {
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

HtmlView::HtmlView(QWidget* parent) : QWebEngineView(parent) {
    page_ = new HtmlPage(sharedProfile(), this);
    QWebEngineSettings* s = page_->settings();
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    // Unknown schemes would otherwise be handed to the desktop on a click.
    s->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);

    bridge_ = new HtmlBridge(this);
    channel_ = new QWebChannel(this);
    channel_->registerObject(QStringLiteral("vessarBridge"), bridge_);
    page_->setWebChannel(channel_, QWebEngineScript::MainWorld);
    setPage(page_);
    // The page's own script decides what a right click does.
    setContextMenuPolicy(Qt::NoContextMenu);
    connect(page_, &QWebEnginePage::loadingChanged, this, &HtmlView::onLoadingChanged);
}

HtmlView::~HtmlView() {
    // The page goes before its temporary file and before the shared profile.
    setPage(nullptr);
    delete page_;
    page_ = nullptr;
}

void HtmlView::beginLoad() {
    expectingLoad_ = true;
    cancelled_.clear();
    loaded_ = false;
    loadOk_ = false;
    bridgeReady_ = false;
    readyEmitted_ = false;
}

Status HtmlView::showHtml(const QString& html, const QString& baseFolder) {
    const QUrl base = folderUrl(baseFolder);
    const QByteArray utf8 = html.toUtf8();
    if (utf8.size() <= kFileThreshold) {
        pageFile_.reset();
        beginLoad();
        // Without a base the page would get an opaque origin, where script navigations
        // cannot be watched from the page; the file system root serves as a neutral base.
        page_->setHtml(html, base.isEmpty() ? QUrl(QStringLiteral("file:///")) : base);
        return Status::ok();
    }
    auto file = std::make_unique<QTemporaryFile>(QDir::tempPath() +
                                                 QStringLiteral("/vessar-view-XXXXXX.htm"));
    if (!file->open())
        return Status::fail(QStringLiteral("Не вдається створити тимчасовий файл сторінки: ") +
                            file->errorString());
    // The byte order mark outranks any charset the page declares: the text is UTF-8 now.
    const QByteArray bytes =
        QByteArrayLiteral("\xEF\xBB\xBF") + (base.isEmpty() ? utf8 : withBase(html, base).toUtf8());
    if (file->write(bytes) != bytes.size() || !file->flush())
        return Status::fail(QStringLiteral("Не вдається записати тимчасовий файл сторінки: ") +
                            file->errorString());
    file->close();
    const QUrl url = QUrl::fromLocalFile(file->fileName());
    beginLoad();
    page_->load(url);
    pageFile_ = std::move(file);  // the old file goes only now that the new page replaces it
    return Status::ok();
}

Status HtmlView::showFile(const QString& path) {
    QFileInfo info(path);
    if (!info.isFile()) return Status::fail(QStringLiteral("Файл не знайдено: ") + path);
    pageFile_.reset();
    beginLoad();
    page_->load(QUrl::fromLocalFile(info.absoluteFilePath()));
    return Status::ok();
}

void HtmlView::showBlank() {
    pageFile_.reset();
    beginLoad();
    page_->load(QUrl(QStringLiteral("about:blank")));
}

bool HtmlView::takeExpectedLoad() {
    const bool expected = expectingLoad_;
    expectingLoad_ = false;
    return expected;
}

void HtmlView::onLoadingChanged(const QWebEngineLoadingInfo& info) {
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus || loaded_) return;
    // Every cancelled navigation ends as a stopped load of its own: not the content's end.
    if (info.status() != QWebEngineLoadingInfo::LoadSucceededStatus) {
        const qsizetype i = cancelled_.indexOf(info.url());
        if (i >= 0) {
            cancelled_.remove(i);
            return;
        }
    }
    const bool ok = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus;
    // Whatever the engine asked or did not ask, nothing more is let through after this.
    expectingLoad_ = false;
    cancelled_.clear();
    loaded_ = true;
    loadOk_ = ok;
    // A page whose script never runs (a failed load) has no channel to wait for.
    if (!ok) bridgeReady_ = true;
    if (bridgeReady_ && !readyEmitted_) {
        readyEmitted_ = true;
        emit pageReady();
    }
}

void HtmlView::onBridgeReady() {
    bridgeReady_ = true;
    if (loaded_ && !readyEmitted_) {
        readyEmitted_ = true;
        emit pageReady();
    }
}

void HtmlView::reportLink(const QString& link) { emit vessarLinkClicked(link); }

void HtmlView::reportExternal(const QUrl& url) { emit externalLinkClicked(url); }

bool HtmlView::waitUntilReady(int timeoutMs) {
    if (!readyEmitted_) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(this, &HtmlView::pageReady, &loop, &QEventLoop::quit);
        timer.start(timeoutMs);
        loop.exec();
    }
    return readyEmitted_ && loadOk_;
}

void HtmlView::runScript(const QString& code, std::function<void(const QVariant&)> done) {
    if (done)
        page_->runJavaScript(code, QWebEngineScript::MainWorld, std::move(done));
    else
        page_->runJavaScript(code, QWebEngineScript::MainWorld);
}

Result<QVariant> HtmlView::waitScript(const QString& code, int timeoutMs) {
    // The callback may come after a timeout, when this frame is gone: it only touches
    // the shared state, which it keeps alive.
    struct State {
        bool done = false;
        QVariant value;
        QEventLoop loop;
    };
    auto state = std::make_shared<State>();
    page_->runJavaScript(code, QWebEngineScript::MainWorld, [state](const QVariant& v) {
        state->done = true;
        state->value = v;
        state->loop.quit();
    });
    if (!state->done) {
        QTimer::singleShot(timeoutMs, &state->loop, &QEventLoop::quit);
        state->loop.exec();
    }
    if (!state->done)
        return Result<QVariant>::fail(QStringLiteral("Сценарій сторінки не відповів вчасно."));
    return state->value;
}

Result<QVariant> HtmlView::runScriptSync(const QString& code, int timeoutMs) {
    return waitScript(code, timeoutMs);
}

namespace {

QString elementScript(const QString& id, HtmlView::ElementProperty what) {
    QString read;
    switch (what) {
        case HtmlView::ElementProperty::Value:
            read = QStringLiteral("('value' in e) ? String(e.value) : null");
            break;
        case HtmlView::ElementProperty::InnerHtml:
            read = QStringLiteral("e.innerHTML");
            break;
        case HtmlView::ElementProperty::InnerText:
            read = QStringLiteral("e.innerText");
            break;
    }
    return QStringLiteral(
               "(function(){var e=document.getElementById(%1);"
               "if(!e)return null;return %2;})()")
        .arg(jsString(id), read);
}

std::optional<QString> textOf(const QVariant& v) {
    if (v.isNull() || !v.isValid()) return std::nullopt;
    return v.toString();
}

QString setHtmlScript(const QString& id, const QString& html) {
    return QStringLiteral(
               "(function(){var e=document.getElementById(%1);"
               "if(!e)return false;e.innerHTML=%2;return true;})()")
        .arg(jsString(id), jsString(html));
}

QString designModeScript(bool on) {
    return QStringLiteral(
               "(function(){document.designMode='%1';"
               "return document.designMode==='%1';})()")
        .arg(on ? QStringLiteral("on") : QStringLiteral("off"));
}

QString setBodyScript(const QString& html) {
    return QStringLiteral(
               "(function(){if(!document.body)return false;"
               "document.body.innerHTML=%1;return true;})()")
        .arg(jsString(html));
}

const QString kBodyScript =
    QStringLiteral("(function(){return document.body?document.body.innerHTML:null;})()");

}  // namespace

void HtmlView::elementValue(const QString& id, ElementProperty what,
                            std::function<void(std::optional<QString>)> done) {
    runScript(elementScript(id, what),
              [done = std::move(done)](const QVariant& v) { done(textOf(v)); });
}

Result<QString> HtmlView::elementValueSync(const QString& id, ElementProperty what, int timeoutMs) {
    Result<QVariant> v = waitScript(elementScript(id, what), timeoutMs);
    if (!v) return v.status();
    std::optional<QString> text = textOf(*v);
    if (!text) return Result<QString>::fail(QStringLiteral("Елемент не знайдено: ") + id);
    return *text;
}

void HtmlView::setElementHtml(const QString& id, const QString& html,
                              std::function<void(bool)> done) {
    if (done)
        runScript(setHtmlScript(id, html),
                  [done = std::move(done)](const QVariant& v) { done(v.toBool()); });
    else
        runScript(setHtmlScript(id, html));
}

Status HtmlView::setElementHtmlSync(const QString& id, const QString& html, int timeoutMs) {
    Result<QVariant> v = waitScript(setHtmlScript(id, html), timeoutMs);
    if (!v) return v.status();
    if (!v->toBool()) return Status::fail(QStringLiteral("Елемент не знайдено: ") + id);
    return Status::ok();
}

void HtmlView::setDesignMode(bool on, std::function<void(bool)> done) {
    if (done)
        runScript(designModeScript(on),
                  [done = std::move(done)](const QVariant& v) { done(v.toBool()); });
    else
        runScript(designModeScript(on));
}

Status HtmlView::setDesignModeSync(bool on, int timeoutMs) {
    Result<QVariant> v = waitScript(designModeScript(on), timeoutMs);
    if (!v) return v.status();
    if (!v->toBool()) return Status::fail(QStringLiteral("Режим редагування не змінено."));
    return Status::ok();
}

void HtmlView::bodyHtml(std::function<void(std::optional<QString>)> done) {
    runScript(kBodyScript, [done = std::move(done)](const QVariant& v) { done(textOf(v)); });
}

Result<QString> HtmlView::bodyHtmlSync(int timeoutMs) {
    Result<QVariant> v = waitScript(kBodyScript, timeoutMs);
    if (!v) return v.status();
    std::optional<QString> text = textOf(*v);
    if (!text) return Result<QString>::fail(QStringLiteral("Сторінка не має тіла."));
    return *text;
}

void HtmlView::setBodyHtml(const QString& html, std::function<void(bool)> done) {
    if (done)
        runScript(setBodyScript(html),
                  [done = std::move(done)](const QVariant& v) { done(v.toBool()); });
    else
        runScript(setBodyScript(html));
}

Status HtmlView::setBodyHtmlSync(const QString& html, int timeoutMs) {
    Result<QVariant> v = waitScript(setBodyScript(html), timeoutMs);
    if (!v) return v.status();
    if (!v->toBool()) return Status::fail(QStringLiteral("Сторінка не має тіла."));
    return Status::ok();
}

Result<QString> HtmlView::documentHtmlSync(int timeoutMs) {
    Result<QVariant> v =
        waitScript(QStringLiteral("document.documentElement?document.documentElement.outerHTML:''"),
                   timeoutMs);
    if (!v) return v.status();
    return v->toString();
}

Result<QByteArray> HtmlView::printToPdfSync(int timeoutMs) {
    struct State {
        bool done = false;
        QByteArray pdf;
        QEventLoop loop;
    };
    auto state = std::make_shared<State>();
    page_->printToPdf([state](const QByteArray& pdf) {
        state->done = true;
        state->pdf = pdf;
        state->loop.quit();
    });
    if (!state->done) {
        QTimer::singleShot(timeoutMs, &state->loop, &QEventLoop::quit);
        state->loop.exec();
    }
    if (!state->done)
        return Result<QByteArray>::fail(QStringLiteral("Друк у PDF не завершився вчасно."));
    if (state->pdf.isEmpty())
        return Result<QByteArray>::fail(QStringLiteral("Не вдається надрукувати сторінку в PDF."));
    return state->pdf;
}

QString HtmlView::linkTextFromUrl(const QUrl& url) {
    // Decoding every escape gives back what the script wrote; a "%20" written in the page
    // comes back as a blank, which is what the link handlers make of it anyway.
    if (url.isValid())
        return isOwnScheme(url) ? QUrl::fromPercentEncoding(url.toEncoded()) : QString();
    // Value links ("vessar://value{K}|{V}") do not parse. The parser's message still holds
    // what it was given: the whole text, or the part it took for a host followed by the
    // parts it did take (path, query, fragment).
    const QString err = url.errorString();
    static const QRegularExpression parts(
        QStringLiteral("source was \"(.*)\"; scheme = \"([^\"]*)\"(?:, host = \"[^\"]*\")?"
                       "(?:, path = \"(.*?)\"(?=, query = \"|, fragment = \"|$))?"
                       "(?:, query = \"(.*?)\"(?=, fragment = \"|$))?"
                       "(?:, fragment = \"(.*)\")?$"));
    const QRegularExpressionMatch m = parts.match(err);
    if (!m.hasMatch()) return QString();
    const QString scheme = QLatin1String(kScheme) + QLatin1Char(':');
    const QString source = QUrl::fromPercentEncoding(m.captured(1).toUtf8());
    if (source.startsWith(scheme, Qt::CaseInsensitive)) return source;
    if (m.captured(2).compare(QLatin1String(kScheme), Qt::CaseInsensitive) != 0) return QString();
    QString text = scheme + QStringLiteral("//") + source + m.captured(3);
    if (m.capturedStart(4) >= 0) text += QLatin1Char('?') + m.captured(4);
    if (m.capturedStart(5) >= 0) text += QLatin1Char('#') + m.captured(5);
    return text;
}

}  // namespace platform

#include "htmlview.moc"
