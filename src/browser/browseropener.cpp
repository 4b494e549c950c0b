#include "browser/browseropener.h"

#include "platform/runcontext.h"
#include "shell/mavazeru.h"

namespace browsing {

BrowserOpener::BrowserOpener(BrowserServices services, bool showWindows)
    : s_(std::move(services)), show_(showWindows) {
    if (!s_.factory && s_.context) {
        const QString folder = s_.context->dirstart;
        s_.factory =
            [folder](const QString& id,
                     const QString& mainTable) -> platform::Result<std::unique_ptr<DocumentBase>> {
            auto base = SimpleDocumentBase::openCatalogue(folder, id, mainTable);
            if (!base) return base.status();
            return std::unique_ptr<DocumentBase>(std::move(*base));
        };
    }
    if (!s_.databaseOpen) s_.databaseOpen = [this] { return !browser_.isNull(); };
}

bool BrowserOpener::open(const QString& catalogueId, const QString& mainTable) {
    auto* w = new browser(s_);
    if (!w->Init(catalogueId, mainTable)) {
        delete w;
        return false;
    }
    browser_ = w;
    if (show_) w->showMaximized();
    return true;
}

void BrowserOpener::attach(shell::mavazeru& main) {
    s_.main = &main;
    main.setBrowserOpener(this);
    main.setBrowserAccess([this]() -> shell::CommandWindow* { return browser_.data(); });
}

}  // namespace browsing
