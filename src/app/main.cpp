// The entry program: fixes the program folder, refuses a second copy, cleans the work files,
// writes the menu table and runs the main window's loop.
#include <QApplication>
#include <QDir>
#include <cstdio>

#include "browser/browseropener.h"
#include "platform/gui/htmlview.h"
#include "platform/runcontext.h"
#include "platform/windowlist.h"
#include "shell/administration.h"
#include "shell/guimessages.h"
#include "shell/mavazeru.h"
#include "shell/startup.h"


int main(int argc, char** argv) {
    // The web engine reads both before the application object exists.
    platform::HtmlView::disableSandboxWhenRoot();
    platform::HtmlView::registerScheme();
    QApplication app(argc, argv);

    auto context = platform::RunContext::forProgramFolder(platform::RunContext::programFolder());
    if (!context) {
        std::fprintf(stderr, "%s\n", context.message().toLocal8Bit().constData());
        return 1;
    }
    platform::RunContext& ctx = *context;
    QDir::setCurrent(ctx.dirstart);  // the default folder of the run

    shell::GuiMessages messages;
    ctx.messages = &messages;
    ctx.programChooser = &messages;
    // Multi-user mode is chosen per installation; it comes with the administration code.
    ctx.gmultiuser = qEnvironmentVariable("VESSAR_MULTIUSER") == QLatin1String("1");

    // The window list is read before any window of ours exists.
    shell::Startup startup(ctx, [] { return platform::listApp(); });
    if (!startup.begin()) return 0;

    int rc = 0;
    {
        shell::mavazeru main(ctx, startup.administration());
        browsing::BrowserServices services;
        services.context = &ctx;
        services.messages = &messages;
        services.administration = &startup.administration();
        browsing::BrowserOpener opener(services);
        opener.attach(main);
        messages.setOuterWindow(&main);
        main.start();
        rc = app.exec();
        messages.setOuterWindow(nullptr);
    }
    startup.end();
    return rc;
}
