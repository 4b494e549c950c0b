#include "browser/browseropener.h"

#include "browser/configurationbase.h"
#include "kernel/mainwindow.h"
#include "platform/runcontext.h"

namespace browsing {

BrowserOpener::BrowserOpener(BrowserServices services, bool showWindows)
    : s_(std::move(services)), show_(showWindows) {
    if (!s_.factory && s_.environment.run && s_.environment.cipher)
        s_.factory = ConfigurationBase::factory(s_.environment);
    if (!s_.databaseOpen) s_.databaseOpen = [this] { return !browser_.isNull(); };
}

bool BrowserOpener::open(const QString& catalogueId, const QString& mainTable) {
    auto* w = new browser(s_);
    if (!w->Init(catalogueId, mainTable)) {
        delete w;
        return false;
    }
    browser_ = w;
    if (show_) {
        if (s_.main)
            s_.main->addChildWindow(w, true);
        else
            w->showMaximized();
        w->setset();
    }
    return true;
}

void BrowserOpener::attach(kernel::MainWindow& main) {
    s_.main = &main;
    main.setBrowserOpener(this);
    main.setBrowserAccess([this]() -> kernel::CommandWindow* { return browser_.data(); });
}

}  // namespace browsing
