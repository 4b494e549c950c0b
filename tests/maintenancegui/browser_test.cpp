// The road through the main window: "Архівація Бази Даних" packs the sample, "Відновлення з
// архіву Бази Даних" restores it into a new folder, and the browser opens the restored
// database.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include "../../tools/mkdata/mkdata.h"
#include "browser/browser.h"
#include "browser/browseropener.h"
#include "browser/configurationbase.h"
#include "browser/infogrid.h"
#include "browser/resultmodel.h"
#include "kernel/administration.h"
#include "maintenance/archivewindows.h"
#include "model/cription.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/runcontext.h"
#include "sampledb/basesentry.h"
#include "sampledb/generator.h"
#include "search/displayfunctions.h"
#include "shell/mavazeru.h"
#include "shell/menutable.h"
#include "testout.h"
#include "waitfor.h"
#include "xbase/database.h"
#include "xbase/expr.h"

namespace {

// Drives one main window through archiving, restoring and browsing, with scripted answers in place
// of the user's. The archive and restore windows are modal, so whenOpen queues the work that will
// be done inside them before the menu method is called, and closes them afterwards. The restored
// folder then takes over the catalogue id that SampleDialog returns, which makes openconf open the
// copy. Context, messages, cipher and index functions are shared by address among the windows and
// must outlive them.
class SampleDialog : public kernel::OpenDialog {
  public:
    std::optional<QString> run() override { return QString::fromLatin1(sampledb::kCatalogueId); }
};

// Works in the modal window of the class that the main window opens, then closes it.
template <class W>
void whenOpen(const std::function<void(W&)>& work) {
    // The zero timer fires in the event loop that the window's exec() starts, since the caller is
    // blocked by then. The work is captured by value because the caller's function object may be
    // gone. There is one look only: the window must be visible at that first turn of the loop.
    QTimer::singleShot(0, [work] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<W*>(w); d && d->isVisible()) {
                work(*d);
                // Ends exec(), so control returns to the menu method. The work must have waited
                // for its run to finish before it gets here.
                d->reject();
                return;
            }
    });
}

}  // namespace

TEST(MaintenanceRoad, ArchiveRestoreAndBrowseTheRestoredDatabase) {
    QTemporaryDir tmp;
    const QString prog = tmp.path() + QStringLiteral("/prog");
    const QString backup = tmp.path() + QStringLiteral("/backup/");
    const QString fresh = tmp.path() + QStringLiteral("/fresh");
    QDir().mkpath(backup);
    QDir().mkpath(fresh);
    // Lays out the program folder first; the menu is then made in its data folder.
    ASSERT_TRUE(mkdata::layOut(QStringLiteral(VESSAR_SOURCE_DIR "/data/rows"), prog));
    ASSERT_TRUE(shell::createmenu(prog + QStringLiteral("/data"), false));
    sampledb::Options o;
    o.outDir = prog + QStringLiteral("/bases/sample");
    // The number of documents that the browser has to show at the end.
    o.docs = 200;
    o.maxFiles = 0;
    o.catalogueFolder = prog;
    auto made = sampledb::generate(o, platform::Clock::current());
    ASSERT_TRUE(made) << made.message().toStdString();
    {
        // Opened, not created: the steps above must have left the table there. The block closes it
        // again before the windows are built.
        auto t = xbase::Table::open(prog + QStringLiteral("/data/settings.dbf"));
        ASSERT_TRUE(t) << t.message().toStdString();
        // Neither window is handed the backup folder; this row of the settings is where the test
        // names it.
        ASSERT_TRUE((*t)->append({{"caption", xbase::Value::text(QStringLiteral("BackupPath"))},
                                  {"value", xbase::Value::text(backup)}}));
    }

    platform::RunContext context = *platform::RunContext::forProgramFolder(prog);
    platform::ScriptedMessages messages;
    context.messages = &messages;
    kernel::GrantAllAdministration admin;
    model::Cription cipher(context._typecrypt);
    // The index functions are set for the whole process, so the earlier ones are kept here and put
    // back at the end, or later tests would run with this test's cipher.
    const auto previous = xbase::indexFunctions();
    auto functions = std::make_shared<xbase::FunctionRegistry>();
    // Registered before the set is installed, and with the same cipher that the browser gets
    // below, so index keys and displayed values are decrypted alike.
    ASSERT_TRUE(model::registerDecr(*functions, cipher));
    xbase::setIndexFunctions(functions);
    SampleDialog dialog;
    shell::mavazeru main(context, admin);
    browsing::BrowserServices s;
    s.context = &context;
    s.messages = &messages;
    s.administration = &admin;
    s.environment.run = &context;
    s.environment.cipher = &cipher;
    s.environment.schemas = browsing::catalogueSchemas;
    browsing::BrowserOpener opener(s, true);
    opener.attach(main);
    // openconf would otherwise wait for a person to choose a database.
    main.setOpenDialog(&dialog);
    // Each call builds a new window and blocks in exec() until whenOpen rejects it.
    main.setWindowOpener(QStringLiteral("createarchive"), [&] {
        maintenance::createarchive w(context.dirstart, messages, &main);
        w.exec();
        return platform::Status::ok();
    });
    main.setWindowOpener(QStringLiteral("extractarchive"), [&] {
        maintenance::extractarchive w(context.dirstart, messages, nullptr, &main);
        // prepare() returns false when there is no archive to offer, and then the window is not
        // shown.
        if (w.prepare()) w.exec();
        return platform::Status::ok();
    });
    main.start(false);
    main.activated();

    // Has to come before callMethod, which does not return while the window is open.
    whenOpen<maintenance::createarchive>([](maintenance::createarchive& w) {
        w.databases()->setCurrentItem(w.databases()->topLevelItem(0));
        w.archiveButton()->click();
        // Waits for the archive to be finished, a minute at most; the window is rejected right
        // after this.
        testgui::waitFor([&] { return !w.running(); }, 60000);
    });
    ASSERT_TRUE(main.callMethod(QStringLiteral("createarchive")));
    // Makes sure there is a message before last() is used.
    ASSERT_FALSE(messages.asked().isEmpty());
    EXPECT_TRUE(messages.last().text.startsWith(QStringLiteral("Створено архів ")))
        << messages.last().text.toStdString();

    // The answer to the folder question that the restore button asks; it must be waiting before
    // the click.
    messages.queuePick(fresh);
    whenOpen<maintenance::extractarchive>([](maintenance::extractarchive& w) {
        w.archives()->setCurrentItem(w.archives()->topLevelItem(0));
        w.intoNew()->setChecked(true);
        w.restoreButton()->click();
        testgui::waitFor([&] { return !w.running(); }, 60000);
    });
    ASSERT_TRUE(main.callMethod(QStringLiteral("extractarchive")));
    EXPECT_EQ(messages.last().text, QStringLiteral("Базу з архіву відновлено!"));

    // The restored folder takes the catalogue entry's place, and the browser opens it.
    ASSERT_TRUE(sampledb::writeCatalogueEntry(prog, fresh, QStringLiteral("Відновлена база"),
                                              QString::fromLatin1(sampledb::kCatalogueId)));
    // With the original gone, the documents shown below can only come from the restored copy.
    QDir(prog + QStringLiteral("/bases/sample")).removeRecursively();
    main.openconf();
    browsing::browser* b = opener.current();
    // The last message is printed because it is the likeliest to say why no browser opened.
    ASSERT_NE(b, nullptr) << messages.last().text.toStdString();
    testgui::pause(200);
    // Every document of the restored database under the root of the classification.
    ASSERT_GT(b->tree->topLevelItemCount(), 0);
    b->tree->setCurrentItem(b->tree->topLevelItem(0));
    // setCurrentItem alone does not emit itemClicked, so the click is emitted by hand.
    emit b->tree->itemClicked(b->tree->topLevelItem(0), 0);
    b->findChild<QPushButton*>(QStringLiteral("cmdAllLevels"))->click();
    testgui::pause(300);
    // The total must equal the 200 documents generated, across all levels of the tree.
    EXPECT_EQ(b->groupGrid->model()->totalRows(), 200);
    const QString shots = testout::folder();
    // Pictures are taken only when an output folder is set; the checks do not depend on them.
    if (!shots.isEmpty()) {
        main.resize(1280, 800);
        main.show();
        testgui::pause(800);
        main.grab().save(shots + QStringLiteral("/restored_in_browser.png"));
    }
    // The browser is closed, and its events are given time to run, before the index functions it
    // works with are replaced.
    b->close();
    testgui::pause(50);
    xbase::setIndexFunctions(previous);
}
