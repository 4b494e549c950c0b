#pragma once
// The HTML view of the program's panes and card windows: shows a page or a fragment against
// a base folder, never navigates away from it, and hands every clicked link to its owner.
//
// Links of the program's own scheme ("vessar:") are reported with their text exactly as
// written in the page: value links such as "vessar://value{KEY}|{VALUE}" are not valid URLs,
// so a click listener in the page reads the raw href and sends it over a web channel.
// Navigations that still arrive for the scheme (made by script) are cancelled and reported
// from their URL. Every other navigation after the first load of the given content is
// cancelled too; other links are reported separately so the owner may open them elsewhere.

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWebEngineView>
#include <functional>
#include <memory>
#include <optional>

#include "platform/result.h"

class QTemporaryFile;
class QWebEngineLoadingInfo;
class QWebChannel;

namespace platform {

class HtmlPage;
class HtmlBridge;

class HtmlView : public QWebEngineView {
    Q_OBJECT
  public:
    // What elementValue reads from an element.
    enum class ElementProperty { Value, InnerHtml, InnerText };

    // Pages whose UTF-8 text is larger than this are loaded from a temporary file:
    // loading from memory fails on pages of about a megabyte of Cyrillic.
    static constexpr qsizetype kFileThreshold = 512 * 1024;

    // Registers the "vessar" scheme with the web engine. Must run before the application
    // object exists, or script-made navigations to the scheme are never seen.
    static void registerScheme();
    // The web engine's sandbox cannot run as root: switches it off then, unless the
    // environment already says what to do. Call before the application object exists.
    static void disableSandboxWhenRoot();

    explicit HtmlView(QWidget* parent = nullptr);
    ~HtmlView() override;

    // Shows a page (or a fragment, which the engine completes into one). Relative
    // references resolve against baseFolder (a local folder; empty: the file system root).
    // Large pages go through a temporary file, removed with the next page or the view.
    // Script run from the page, the base class's loadFinished and the like apply to the
    // new page only after pageReady.
    Status showHtml(const QString& html, const QString& baseFolder = QString());
    // Shows a local HTML file; its own folder is the base.
    Status showFile(const QString& path);
    // Shows the empty page.
    void showBlank();

    // True once the content last given has finished loading (successfully or not).
    bool isLoaded() const { return loaded_; }
    // Whether the last load succeeded.
    bool loadSucceeded() const { return loadOk_; }
    // True once the page's link channel is connected (clicks before that are queued).
    bool isBridgeReady() const { return bridgeReady_; }
    // Spins a local event loop until the content is loaded and its link channel is
    // connected, at most timeoutMs. False on timeout or failed load.
    bool waitUntilReady(int timeoutMs = 10000);

    // Runs script in the page's main world; done (optional) gets the result. Page
    // scripts may call vessarLink(text) to hand a link text to the owner unparsed.
    void runScript(const QString& code, std::function<void(const QVariant&)> done = {});
    // Runs script and waits for its result in a local event loop, at most timeoutMs.
    // For tests and simple callers: events (clicks, timers) are processed while waiting.
    Result<QVariant> runScriptSync(const QString& code, int timeoutMs = 5000);

    // Reads an element by id: the value of a text box, or its inner HTML or text. The
    // callback gets nothing when there is no such element (or it has no such property).
    void elementValue(const QString& id, ElementProperty what,
                      std::function<void(std::optional<QString>)> done);
    Result<QString> elementValueSync(const QString& id, ElementProperty what, int timeoutMs = 5000);
    // Sets an element's inner HTML; done gets false when there is no such element.
    void setElementHtml(const QString& id, const QString& html,
                        std::function<void(bool)> done = {});
    Status setElementHtmlSync(const QString& id, const QString& html, int timeoutMs = 5000);

    // Switches the document's design mode (in-place editing of the whole page).
    void setDesignMode(bool on, std::function<void(bool)> done = {});
    Status setDesignModeSync(bool on, int timeoutMs = 5000);
    // The inner HTML of the body as it stands now (after editing), and the whole document.
    void bodyHtml(std::function<void(std::optional<QString>)> done);
    Result<QString> bodyHtmlSync(int timeoutMs = 5000);
    Result<QString> documentHtmlSync(int timeoutMs = 5000);
    // Replaces the inner HTML of the body; false when the document has no body yet.
    void setBodyHtml(const QString& html, std::function<void(bool)> done = {});
    Status setBodyHtmlSync(const QString& html, int timeoutMs = 5000);

    // Prints to PDF in memory and waits for it (printToPdf and print(QPrinter*) of the
    // base class are the asynchronous forms).
    Result<QByteArray> printToPdfSync(int timeoutMs = 30000);

    // The text of a "vessar:" URL as the engine delivers a navigation to it: escapes of
    // braces, bars, blanks and letters outside ASCII are turned back. Value links do not
    // parse as URLs; their text is recovered when the parser kept it. Empty for any other
    // URL and when nothing can be recovered. (Pages of the program get their script
    // navigations caught in the page itself, before any URL parser sees them.)
    static QString linkTextFromUrl(const QUrl& url);

  signals:
    // A "vessar:" link was clicked or navigated to; the text is as written in the page.
    void vessarLinkClicked(const QString& link);
    // Any other link or navigation the page tried (not followed).
    void externalLinkClicked(const QUrl& url);
    // The content last given finished loading (see loadSucceeded) and, when it loaded,
    // its link channel is connected. Use this rather than loadFinished of the base class,
    // which fires for every cancelled navigation too.
    void pageReady();

  private:
    friend class HtmlPage;
    friend class HtmlBridge;
    void beginLoad();
    void onLoadingChanged(const QWebEngineLoadingInfo& info);
    void onBridgeReady();
    void reportLink(const QString& link);
    void reportExternal(const QUrl& url);
    bool takeExpectedLoad();
    Result<QVariant> waitScript(const QString& code, int timeoutMs);

    HtmlPage* page_ = nullptr;
    QWebChannel* channel_ = nullptr;
    HtmlBridge* bridge_ = nullptr;
    std::unique_ptr<QTemporaryFile> pageFile_;
    QList<QUrl> cancelled_;  // main-frame navigations refused while the content loads
    bool expectingLoad_ = false;
    bool loaded_ = false;
    bool loadOk_ = false;
    bool bridgeReady_ = false;
    bool readyEmitted_ = false;
};

}  // namespace platform
