#pragma once
// The main window's way into the browser: opens the browser window over a catalogue id into
// the global browser, and answers who the global browser is.

#include <QPointer>

#include "browser/browser.h"
#include "kernel/openbase.h"

namespace browsing {

class BrowserOpener : public kernel::BrowserOpener {
  public:
    // The services of the windows it opens; the factory defaults to the database model over
    // the services' environment.
    explicit BrowserOpener(BrowserServices services, bool showWindows = true);
    bool open(const QString& catalogueId, const QString& mainTable) override;
    // The global browser: the open window, or none.
    browser* current() const { return browser_.data(); }
    // Sets the opener and the global browser on the main window.
    void attach(kernel::MainWindow& main);

  private:
    BrowserServices s_;
    bool show_;
    QPointer<browser> browser_;
};

}  // namespace browsing
