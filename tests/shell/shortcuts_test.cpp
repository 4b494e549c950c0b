/*
 * Drives the main window over a temporary program folder: shortcuts are made with the wizard,
 * stored, brought back by a second window, opened, deleted and edited. Rig owns the folder, the
 * fakes and the row store, and run() builds a window and connects it to them before starting it.
 * Because the store outlives the windows, closing one and calling run() again plays the part of a
 * restart. The wizard is modal, so its steps are queued with whenWizardShows before the call that
 * opens it.
 */
#include "shell/shortcuts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "../../tools/mkdata/mkdata.h"
#include "fakes.h"
#include "platform/messages.h"
#include "platform/runcontext.h"
#include "shell/mavazeru.h"
#include "shell/menutable.h"
#include "testout.h"
#include "xbase/table.h"

namespace {

// The table and the catalogue in memory; the rows outlive the main windows of a test, as
// the table outlives the runs.
class MemoryStore : public shell::ShortcutStore {
  public:
    // No value means that the table does not exist yet, which is different from a table with no
    // rows. A write replaces the whole list.
    std::optional<QList<shell::ShortcutRow>> rows;
    QMap<QString, shell::ShortcutDatabase> catalogue;
    platform::Result<std::optional<QList<shell::ShortcutRow>>> read() override { return rows; }
    platform::Status write(const QList<shell::ShortcutRow>& r) override {
        rows = r;
        return platform::Status::ok();
    }
    // Walks the map instead of using find(), because the keys of a QMap are compared with regard
    // to letter case; here " _OWN " has to find "_own".
    std::optional<shell::ShortcutDatabase> lookup(const QString& id) override {
        for (auto it = catalogue.begin(); it != catalogue.end(); ++it)
            if (it.key().compare(id.trimmed(), Qt::CaseInsensitive) == 0) return it.value();
        return std::nullopt;
    }
};

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

struct Rig {
    QTemporaryDir tmp;
    platform::RunContext context;
    platform::ScriptedMessages messages;
    shelltest::FakeAdministration admin;
    shelltest::ScriptedDialog dialog;
    shelltest::RecordingOpener opener;
    MemoryStore store;
    bool browserOpen = false;
    QStringList editorRuns;
    // Declared last so that it is destroyed first, while the dialog, opener and store it points to
    // still exist.
    std::unique_ptr<shell::mavazeru> w;

    Rig() {
        EXPECT_TRUE(mkdata::layOut(QStringLiteral(VESSAR_SOURCE_DIR "/data/rows"), tmp.path()));
        EXPECT_TRUE(shell::createmenu(tmp.filePath("data"), false));
        // One own database in the catalogue.
        QDir(tmp.path()).mkpath("Bases/Own");
        EXPECT_TRUE(writeFile(tmp.filePath("Bases/Own/db2settings.dbf"), "t"));
        xbase::TableSpec info;
        info.fields = {{"id", xbase::FieldType::Character, 10}};
        auto t = xbase::Table::create(tmp.filePath("Bases/Own/info.dbf"), info);
        EXPECT_TRUE(t && (*t)->append({{"id", xbase::Value::text("xxxx1")}}));
        xbase::TableSpec bases;
        bases.fields = {{"id", xbase::FieldType::Character, 10},
                        {"dbpath", xbase::FieldType::Character, 200}};
        auto b = xbase::Table::create(tmp.filePath("bases.dbf"), bases);
        EXPECT_TRUE(b && (*b)->append({{"id", xbase::Value::text("_own")},
                                       {"dbpath", xbase::Value::text(
                                                      tmp.filePath("Bases/Own/dbsettings.dbf"))}}));
        // The same id stands in bases.dbf and in this catalogue. The name given here comes back in
        // the wizard, and the folder and note in the icon's tooltip.
        store.catalogue["_own"] = {"Власна база", tmp.filePath("Bases/Own/"), "нотатка"};
        context = *platform::RunContext::forProgramFolder(tmp.path());
        // Set after the assignment above, which replaces the whole context and would wipe it.
        context.messages = &messages;
    }
    // A main window of a new run over the same program folder.
    shell::mavazeru& run() {
        // The new window is built before the assignment destroys the old one, so the old one must
        // have been closed by then for its rows to be in the store. References from an earlier
        // run() are dead after this.
        w = std::make_unique<shell::mavazeru>(context, admin);
        w->setOpenDialog(&dialog);
        w->setBrowserOpener(&opener);
        w->setShortcutStore(&store);
        w->setBrowserAccess([this]() -> kernel::CommandWindow* {
            // Static because the window keeps a pointer to it beyond this call; it is shared by
            // the rigs of all tests here.
            static shelltest::FakeWindow browser;
            return browserOpen ? &browser : nullptr;
        });
        // Starts no process: the command is logged as one string, joined with blanks, and 0 is
        // reported as its exit code.
        w->setEditorRunner([this](const QString& program, const QStringList& args) {
            editorRuns << program + " " + args.join(' ');
            return 0;
        });
        w->resize(900, 600);
        w->start(false);
        w->show();
        w->activated();
        return *w;
    }
    QStringList told() const {
        QStringList out;
        for (const auto& a : messages.asked()) out << a.text;
        return out;
    }
};

// Drives the wizard once it is up.
void whenWizardShows(const std::function<void(shell::shortcuts&)>& drive) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, drive] {
        // The cast gives null both when no modal window is up and when it is another kind of
        // window; in either case the timer tries again 20 ms later.
        auto* wiz = qobject_cast<shell::shortcuts*>(QApplication::activeModalWidget());
        if (!wiz) return;
        // Stopped before drive runs, since clicks in the wizard may let events through and start
        // the steps a second time. The timer is still emitting its signal, hence deleteLater and
        // not delete.
        poll->stop();
        poll->deleteLater();
        drive(*wiz);
    });
    poll->start(20);
}

void doubleClick(QWidget* w) {
    // The event goes straight to the given widget, not to a child under the point, and is handled
    // before sendEvent returns, so the effect can be checked on the next line.
    const QPointF at(w->width() / 2.0, 4);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, w->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &dbl);
}

void key(QWidget* w, int k) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

TEST(Shortcuts, MadeWithTheWizardStoredAndBackInTheNextRun) {
    Rig rig;
    {
        // The block ends this reference before the second run() destroys the window behind it.
        shell::mavazeru& main = rig.run();
        EXPECT_TRUE(main.shortcutList().isEmpty());  // no table yet
        rig.dialog.answer = "_own";
        whenWizardShows([](shell::shortcuts& wiz) {
            EXPECT_EQ(wiz.windowTitle(), "Створення ярлика");
            EXPECT_FALSE(wiz.nextButton()->isEnabled());
            EXPECT_FALSE(wiz.backButton()->isEnabled());
            wiz.browseButton()->click();
            EXPECT_EQ(wiz.nameBox()->text(), "Власна база");
            ASSERT_TRUE(wiz.nextButton()->isEnabled());
            wiz.nextButton()->click();
            EXPECT_EQ(wiz.nextButton()->text(), "Готово");
            EXPECT_EQ(wiz.captionBox()->text(), "Власна база");
            wiz.captionBox()->setText("Моя база");
            wiz.nextButton()->click();
        });
        main.createshortcut();
        ASSERT_EQ(main.shortcutList().size(), 1);
        shell::shortcut* sc = main.shortcutList().first();
        EXPECT_EQ(sc->dbid(), "_own");
        EXPECT_EQ(sc->caption(), "Моя база");
        EXPECT_TRUE(sc->objectName().startsWith("SC_"));
        EXPECT_EQ(sc->objectName().size(), 12);
        EXPECT_TRUE(sc->icon()->toolTip().isEmpty());  // tooltips come with the next start
        sc->move(200, 120);

        // A second one made without a database: Del on the database box.
        whenWizardShows([](shell::shortcuts& wiz) {
            // The dialog still answers _own, so the box is filled first; Del then empties it and
            // the wizard can go on, which leaves a shortcut with an empty dbid.
            wiz.browseButton()->click();
            key(wiz.nameBox(), Qt::Key_Delete);
            EXPECT_TRUE(wiz.nameBox()->text().isEmpty());
            wiz.nextButton()->click();
            wiz.captionBox()->setText("Порожній");
            wiz.nextButton()->click();
        });
        main.createshortcut();
        ASSERT_EQ(main.shortcutList().size(), 2);
        main.shortcutList().at(1)->move(320, 120);
        QApplication::processEvents();
        testout::save(main.grab(), QStringLiteral("mainwindow_shortcuts.png"));
        main.close();
    }
    ASSERT_TRUE(rig.store.rows);
    ASSERT_EQ(rig.store.rows->size(), 2);
    EXPECT_EQ(rig.store.rows->at(0).dbid, "_own");
    EXPECT_EQ(rig.store.rows->at(0).left, 200);
    EXPECT_EQ(rig.store.rows->at(0).top, 120);
    EXPECT_EQ(rig.store.rows->at(1).dbid, "");

    shell::mavazeru& main = rig.run();
    ASSERT_EQ(main.shortcutList().size(), 2);
    shell::shortcut* own = main.shortcutList().at(0);
    EXPECT_EQ(own->caption(), "Моя база");
    EXPECT_EQ(own->pos(), QPoint(200, 120));
    EXPECT_EQ(own->icon()->toolTip(), rig.tmp.filePath("Bases/Own/") + " (нотатка)");
    EXPECT_EQ(own->label()->toolTip(), "Моя база");
    EXPECT_TRUE(main.shortcutList().at(1)->icon()->toolTip().isEmpty());

    // A double click opens the database; one without a database says so.
    doubleClick(own);
    EXPECT_EQ(rig.opener.opened, QStringList({"_own/docs"}));
    doubleClick(main.shortcutList().at(1));
    EXPECT_EQ(rig.told().last(), "Не вказано базу даних");
    rig.browserOpen = true;
    // With browserOpen set the access lambda returns a window, so Return is answered with the
    // message and the opener's count stays at 1.
    key(own, Qt::Key_Return);
    EXPECT_EQ(rig.told().last(), "Неможливо відкрити базу! Інша база вже є відкрита.");
    EXPECT_EQ(rig.opener.opened.size(), 1);

    // Del removes at once; the table loses the row at the close.
    main.shortcutList().at(1)->setFocus();
    key(main.shortcutList().at(1), Qt::Key_Delete);
    QApplication::processEvents(QEventLoop::AllEvents);
    // A deferred delete is not carried out by processEvents at this loop level, so it is asked for
    // by type; otherwise the removed shortcut could still be counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(main.shortcutList().size(), 1);
    main.close();
    EXPECT_EQ(rig.store.rows->size(), 1);
}

TEST(Shortcuts, EditingAskesTheEditRightInMultiUserMode) {
    Rig rig;
    rig.context.gmultiuser = true;
    shell::mavazeru& main = rig.run();
    shell::shortcut* sc = main.addShortcut({"SC_x", "_own", "Моя", 10, 10});
    main.editaction(sc);
    EXPECT_TRUE(rig.editorRuns.isEmpty());
    // The question names the database, BDedit@_own, yet the plain BDedit granted next is enough to
    // let the edit through.
    EXPECT_TRUE(rig.admin.log.contains("verefy BDedit@_own"));
    rig.admin.granted << "BDedit";
    main.editaction(sc);
    ASSERT_EQ(rig.editorRuns.size(), 1);
    EXPECT_TRUE(rig.editorRuns[0].contains(" * edit .not.DELETED() "));
    EXPECT_TRUE(rig.editorRuns[0].contains("edb.dbc"));
    // A database that is not an own one is refused with its message.
    sc->setDbid("nothere");
    // BDedit is still granted, so this refusal comes from the id and not from the rights.
    main.editaction(sc);
    EXPECT_EQ(rig.told().last(), "За вказаним шляхом немає бази. Налаштуйте шлях до бази!!!");
    EXPECT_EQ(rig.editorRuns.size(), 1);
}

}  // namespace
