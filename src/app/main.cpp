// The entry program: fixes the program folder, refuses a second copy, cleans the work files,
// writes the menu table and runs the main window's loop. It only composes the run: the
// windows it opens live in runwindows.cpp and their subsystems.
#include <QApplication>
#include <QDir>
#include <cstdio>
#include <memory>

#include "app/runwindows.h"
#include "browser/browseropener.h"
#include "browser/configurationbase.h"
#include "catalogue/shortcutstore.h"
#include "editor/browserediting.h"
#include "kernel/administration.h"
#include "model/cription.h"
#include "platform/errorlog.h"
#include "platform/gui/htmlview.h"
#include "platform/programlocale.h"
#include "platform/runcontext.h"
#include "platform/windowlist.h"
#include "shell/guimessages.h"
#include "shell/mavazeru.h"
#include "shell/startup.h"
#include "update/updaterun.h"
#include "xbase/expr.h"
#include "xbase/tableindex.h"

int main(int argc, char** argv) {
    // The web engine reads both before the application object exists.
    platform::HtmlView::disableSandboxWhenRoot();
    platform::HtmlView::registerScheme();
    QApplication app(argc, argv);
    platform::useProgramLocale();
    platform::useProgramTranslations();

    auto context = platform::RunContext::forProgramFolder(platform::RunContext::programFolder());
    if (!context) {
        std::fprintf(stderr, "%s\n", context.message().toLocal8Bit().constData());
        return 1;
    }
    platform::RunContext& ctx = *context;
    QDir::setCurrent(ctx.dirstart);             // the default folder of the run
    platform::setErrorLogFolder(ctx.dirstart);  // failures dropped on purpose are logged there
    platform::setErrorLogFolder(ctx.dirstart);  // failures dropped on purpose are logged there

    shell::GuiMessages messages;
    ctx.messages = &messages;
    ctx.programChooser = &messages;
    // Multi-user mode is chosen per installation; it comes with the administration code.
    ctx.gmultiuser = qEnvironmentVariable("VESSAR_MULTIUSER") == QLatin1String("1");

    // The window list is read before any window of ours exists.
    shell::Startup startup(
        ctx, [] { return platform::listApp(); },
        [&ctx, &messages] { return app::multiUserAdministration(ctx, messages); });
    if (!startup.begin()) return 0;
    // An update that a killed run left half done is undone before anything opens a database.
    (void)update::restoreKeptUpdates(ctx.dirstart, &messages);

    int rc = 0;
    {
        // One field cipher for the run, following the open database's choice; it outlives
        // every window that deciphers. The browser and the word-index window share it, and
        // index tags over enciphered columns key through its decr().
        model::Cription fieldCipher(
            ctx._typecrypt,
            model::Cription::settingsTableKey(ctx.drdata + QStringLiteral("settings.dbf")));
        auto indexFunctions = std::make_shared<xbase::FunctionRegistry>();
        if (platform::Status s = model::registerDecr(*indexFunctions, fieldCipher); !s) {
            std::fprintf(stderr, "%s\n", s.message().toLocal8Bit().constData());
            startup.end();
            return 1;
        }
        xbase::setIndexFunctions(indexFunctions);

        shell::mavazeru main(ctx, startup.administration());
        browsing::BrowserServices services;
        services.environment.run = &ctx;
        services.environment.cipher = &fieldCipher;
        services.environment.schemas = browsing::catalogueSchemas;
        services.context = &ctx;
        services.messages = &messages;
        services.administration = &startup.administration();
        editor::BrowserEditing recordEditing(&messages);
        services.editing = &recordEditing;
        browsing::BrowserOpener opener(services);
        opener.attach(main);
        messages.setOuterWindow(&main);
        app::CatalogueOpenDialog openDialog(ctx, messages);
        openDialog.setParent(&main);
        main.setOpenDialog(&openDialog);
        catalogue::ShortcutTable shortcutTable(ctx.dirstart);
        main.setShortcutStore(&shortcutTable);
        app::RunWindows windows(
            {ctx, messages, startup.administration(), fieldCipher, main, opener, openDialog});
        windows.wire();
        main.start();
        rc = app.exec();
        messages.setOuterWindow(nullptr);
        xbase::setIndexFunctions(nullptr);
    }
    startup.end();
    return rc;
}
