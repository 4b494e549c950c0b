#pragma once
// The HTML view of the browser's pane and card windows: wraps a fragment into the program's
// page (base folder htm/, the style sheets, and the script that turns the context menu and
// Esc into vessar://context/ and vessar://close/), never navigates, and closes its window on
// vessar://close/ unless the window handles its links itself.

#include <QString>

#include "platform/gui/htmlview.h"

class QPrinter;

namespace browsing {

// The page a fragment is wrapped into; a text holding "<body" (any case) stays as it is.
// NUL characters are removed in both cases. htmFolder is the program's htm folder.
QString wrapPage(const QString& html, const QString& htmFolder, int backColor,
                 const QString& fontFace, double fontSize);
// The opening font element of the wrapper.
QString fontTag(const QString& fontFace, double fontSize);
// "#RRGGBB" of a colour stored as red + 256 * green + 65536 * blue.
QString htmlColor(int color);

class cwebbrowser : public platform::HtmlView {
    Q_OBJECT
  public:
    explicit cwebbrowser(const QString& htmFolder, QWidget* parent = nullptr);

    int nbackcolor = 16777215;
    QString cfontface = QStringLiteral("Tahoma");
    double nfontsize = 11;

    // Writes a page (wrapped when it is a fragment); waits for the view to be ready.
    bool write(const QString& html);
    QString getfonttag() const { return fontTag(cfontface, nfontsize); }
    // The last page written, as given to the view.
    const QString& pageHtml() const { return page_; }
    // The pane's start: the empty page, waited for at most 4000 rounds of 1 ms.
    void startBlank();
    // Prints the page onto a printer and waits until it is done.
    bool printOn(QPrinter* printer, int timeoutMs = 30000);
    // When set, vessar://close/ is left to the holder (card windows forward it).
    bool holderHandlesClose = false;

  signals:
    // Every vessar:// link, with the headers argument ("" from the pane itself, "dw" from a
    // card window).
    void beforeNavigate(const QString& url, const QString& headers);

  public slots:
    // The class's own handling of a link: vessar://close/ closes the holding window.
    void BeforeNavigate2(const QString& url, const QString& headers = QString());

  private:
    QString htmFolder_;
    QString page_;
};

}  // namespace browsing
