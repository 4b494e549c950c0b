/*
 * Builds a complete program folder on disk for a browser test and tears it down again. SampleRig's
 * constructor lays out data, menu and style files, generates the database, then wires cipher,
 * services, main window and opener together before starting the window. Options decides what is
 * generated and which services are plugged in, while SampleDialog and LoggingAdministration stand
 * in for the user's choice and the rights check. A test then calls open() and reads the results
 * from the recorded messages, log entries and rights queries.
 */
#pragma once
// A program folder with a generated sample database and its catalogue entry, the main window
// over it and the browser opener, as the entry program sets them up.

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QToolButton>
#include <functional>
#include <memory>

#include "../../tools/mkdata/mkdata.h"
#include "../shell/fakes.h"
#include "browser/browser.h"
#include "browser/browseropener.h"
#include "browser/configurationbase.h"
#include "browser/docwin.h"
#include "browser/orders.h"
#include "catalogue/shortcutstore.h"
#include "kernel/administration.h"
#include "model/cription.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/runcontext.h"
#include "sampledb/generator.h"
#include "shell/mavazeru.h"
#include "shell/menutable.h"
#include "waitfor.h"
#include "xbase/expr.h"

namespace samplerig {

class SampleDialog : public kernel::OpenDialog {
  public:
    // Answers at once with the preset id and never returns an empty optional, so a cancelled
    // choice can't be played through this class.
    std::optional<QString> run() override { return id; }
    QString id = QString::fromLatin1(sampledb::kCatalogueId);
};

// Grants every right but the refused ones and keeps the activity-log entries asked for.
struct LoggingAdministration : kernel::GrantAllAdministration {
    void createlog(int nwork, const QString& kodd, const QString& operation) override {
        // The two-string arg() fills %2 and %3 in one pass, so a percent sign inside kodd is not
        // taken for a placeholder. Values 5, "A1" and "open" give "5|A1|open".
        logged << QStringLiteral("%1|%2|%3").arg(nwork).arg(kodd, operation);
    }
    bool verefy_user(const QString& right, const QString& = QString()) override {
        // Noted before the verdict, so refused and repeated queries are listed too.
        asked << right;
        return !refused.contains(right);
    }
    QStringList logged, asked, refused;
};

struct Options {
    int docs = 3000;
    int maxFiles = 20;
    bool encipher = false;
    bool keyed = false;                     // the keyed cipher instead of the scrambler
    bool allHtm = false;                    // every file of htm\, not only the style sheets
    QString code = QStringLiteral("4417");  // the sample's database code
    // The orders service the browser gets (the default one when empty).
    std::function<std::unique_ptr<browsing::OrdersService>(platform::Messages*,
                                                           platform::RunContext*)>
        orders;
    // The main window keeps its desktop shortcuts in data/ShortCuts.dbf of the program folder.
    bool shortcuts = false;
    // The record editor the browser gets (none when empty).
    std::function<std::unique_ptr<browsing::RecordEditing>(platform::Messages*)> editing;
};

// The services receive raw pointers to context, messages, admin and the cipher, so the rig has to
// stay in place and outlive whatever uses them.
struct SampleRig {
    // Declared first and therefore destroyed last: the folder is removed only after the other
    // members are gone.
    QTemporaryDir tmp;
    QString prog;
    platform::RunContext context;
    platform::ScriptedMessages messages;
    LoggingAdministration admin;
    SampleDialog dialog;
    std::unique_ptr<model::Cription> cipher;
    std::shared_ptr<const xbase::FunctionRegistry> previousFunctions;
    std::unique_ptr<browsing::OrdersService> orders;
    std::unique_ptr<browsing::RecordEditing> editing;
    std::unique_ptr<catalogue::ShortcutTable> shortcutTable;
    std::unique_ptr<shell::mavazeru> main;
    std::unique_ptr<browsing::BrowserOpener> opener;

    // Shorthand that leaves the other options at their defaults: SampleRig(true) gives an
    // enciphered, unkeyed base with docs at 3000 and maxFiles at 20.
    explicit SampleRig(bool encipher, bool keyed = false)
        : SampleRig([&] {
              Options o;
              o.encipher = encipher;
              o.keyed = keyed;
              return o;
          }()) {}

    explicit SampleRig(const Options& options) {
        prog = tmp.path() + QStringLiteral("/prog");
        QDir().mkpath(prog);
        EXPECT_TRUE(mkdata::layOut(QStringLiteral(VESSAR_SOURCE_DIR "/data/rows"), prog));
        EXPECT_TRUE(shell::createmenu(prog + QStringLiteral("/data"), false));
        const QString htm = prog + QStringLiteral("/htm/");
        QDir().mkpath(htm);
        // Without the Subdirectories flag only files directly in htm are visited.
        QDirIterator it(QStringLiteral(VESSAR_SOURCE_DIR "/htm"), QDir::Files);
        while (it.hasNext()) {
            const QString f = it.next();
            const QString name = QFileInfo(f).fileName();
            if (!options.allHtm && name != QLatin1String("default.css") &&
                name != QLatin1String("print.css"))
                continue;
            QFile::copy(f, htm + name);
            // QFile::copy carries the source's permissions over, so a read-only source file would
            // otherwise stay read-only in the temporary folder.
            QFile::setPermissions(htm + name, QFile::ReadOwner | QFile::WriteOwner);
        }
        sampledb::Options o;
        o.outDir = prog + QStringLiteral("/bases/sample");
        o.docs = options.docs;
        o.maxFiles = options.maxFiles;
        o.encipher = options.encipher;
        o.keyed = options.keyed;
        o.catalogueFolder = prog;
        o.code = options.code;
        // Derived from the same code as the generated base, so the dialog picks this entry even
        // when a test changes the code.
        dialog.id = sampledb::catalogueIdOf(options.code);
        auto made = sampledb::generate(o, platform::Clock::current());
        EXPECT_TRUE(made) << made.message().toStdString();

        context = *platform::RunContext::forProgramFolder(prog);
        // Set before the factories and the main window are given the context.
        context.messages = &messages;
        // As the entry program: one cipher for the run, decr() for the index tags.
        cipher = std::make_unique<model::Cription>(context._typecrypt);
        // The index functions are shared beyond this rig, so the earlier registry is kept for the
        // destructor to put back.
        previousFunctions = xbase::indexFunctions();
        auto functions = std::make_shared<xbase::FunctionRegistry>();
        EXPECT_TRUE(model::registerDecr(*functions, *cipher));
        xbase::setIndexFunctions(functions);

        if (options.orders) orders = options.orders(&messages, &context);
        main = std::make_unique<shell::mavazeru>(context, admin);
        browsing::BrowserServices s;
        s.context = &context;
        s.messages = &messages;
        s.administration = &admin;
        s.environment.run = &context;
        s.environment.cipher = cipher.get();
        s.environment.schemas = browsing::catalogueSchemas;
        // Assigned only when a factory made one; otherwise the default in BrowserServices stays.
        if (orders) s.orders = orders.get();
        if (options.editing) editing = options.editing(&messages);
        // Null when no editing factory was given.
        s.editing = editing.get();
        opener = std::make_unique<browsing::BrowserOpener>(s, true);
        opener->attach(*main);
        main->setOpenDialog(&dialog);
        // The store is handed over before start(), as are the opener and the dialog.
        if (options.shortcuts) {
            shortcutTable = std::make_unique<catalogue::ShortcutTable>(prog);
            main->setShortcutStore(shortcutTable.get());
        }
        main->start(false);
        main->activated();
    }
    ~SampleRig() {
        if (browsing::browser* b = opener->current()) b->close();
        // Document windows are top-level widgets and are looked for separately from the browser.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<browsing::docwin*>(w)) w->close();
        testgui::pause(20);
        // Reset by hand because member order would destroy the opener first; this way it still
        // exists while the main window it is attached to goes down.
        main.reset();
        opener.reset();
        // Runs before the cipher member is destroyed, so the registry built around it is no longer
        // the installed one by then.
        xbase::setIndexFunctions(previousFunctions);
    }
    browsing::browser* open() {
        main->openconf();
        return opener->current();
    }
    // Yields an empty string when nothing was asked, which keeps last() from being called on an
    // empty list.
    std::string lastMessage() const {
        return messages.asked().isEmpty() ? std::string() : messages.last().text.toStdString();
    }
    // Searches all descendants by object name and returns null when no tool button matches.
    QToolButton* nav(const char* name) { return main->findChild<QToolButton*>(name); }
};

}  // namespace samplerig
