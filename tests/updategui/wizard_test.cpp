// The update wizard opened from the main window's "Оновити", driven like a user: a local
// folder of archives, the loopback update server, the status list at the end; and the
// main window's "newer version" button at start.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <atomic>

#include "../../tools/mkdata/mkdata.h"
#include "../update/updaterig.h"
#include "kernel/administration.h"
#include "platform/messages.h"
#include "platform/runcontext.h"
#include "shell/mavazeru.h"
#include "shell/menutable.h"
#include "testout.h"
#include "update/programupdate.h"
#include "update/signature.h"
#include "update/updatescript.h"
#include "update/updatewin.h"
#include "waitfor.h"

using updtest::column;
using updtest::Rig;

namespace {

using updtest::k01;
using updtest::k02;

// Sends the press and the release straight to the widget, so its own mouse handling runs instead
// of QAbstractButton::click(). sendEvent is synchronous: whatever the button triggers has started
// by the time this returns. The release carries NoButton as its button state because Qt reports
// the buttons still held after the event.
void click(QWidget* w) {
    const QPointF at = QRectF(w->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

// Keeps a picture for people to look at; no test compares it. grab() renders the widget itself, so
// nothing needs to be on top of the screen.
void saveShot(QWidget* w, const QString& name) {
    testout::save(w->grab(), name + QStringLiteral(".png"));
}

// The main window over the rig's program folder, its "Оновити" opening the real wizard,
// which `drive` works through while it is open.
struct MainRig {
    // Lays out the program folder, then its menu, and builds the window over them last. The window
    // opener is only registered here: it reads serverBase and drive when the menu command runs, so
    // a test sets both after construction and before triggering A3.
    explicit MainRig(Rig& rig) : rig(rig) {
        EXPECT_TRUE(mkdata::layOut(QStringLiteral(VESSAR_SOURCE_DIR "/data/rows"), rig.program));
        EXPECT_TRUE(shell::createmenu(rig.program + QStringLiteral("data"), false));
        context = *platform::RunContext::forProgramFolder(rig.program);
        context.messages = &messages;
        w = std::make_unique<shell::mavazeru>(context, admin);
        w->setWindowOpener(QStringLiteral("updatewin"), [this]() {
            update::UpdateWinServices s;
            s.run.programFolder = context.dirstart;
            s.run.messages = &messages;
            s.run.serverBase = serverBase;
            s.run.runningVersion = QStringLiteral("2.9");
            s.run.executable = context.dirstart + QStringLiteral("vessar");
            s.run.executableFolder = context.dirstart;
            // A transfer that stands still is given up after one second, which keeps a failing run
            // short.
            s.run.download.stallTimeoutMs = 1000;
            s.supportAddress = QStringLiteral("http://www.tarvesk.ua/p/ukr/svessar.htm");
            s.open = [this](const QString& f) {
                opened << f;
                return true;
            };
            // The wizard reports itself as the active window through this callback, and the main
            // window's activewindow() then returns it. LocalFolderFromTheMainWindow checks that
            // through activeTag.
            s.activated = [this](kernel::CommandWindow* c) { w->setActivewindow(c); };
            {
                // The wizard lives in an inner block so that it is destroyed before the main
                // window is activated again below.
                update::updatewin wizard(s, w.get());
                wizard.setPauseMs(0);
                wizard.resize(1000, 700);
                // exec() blocks, so the work is queued first and runs inside the dialog's own
                // event loop. With the wizard as context object, the call is dropped if the wizard
                // is gone.
                QTimer::singleShot(0, &wizard, [&] {
                    wizard.activateWindow();
                    // The result is not asserted: if the wizard does not become active within two
                    // seconds, activeTag holds another tag and the test comparing it fails.
                    testgui::waitFor([&] { return w->activewindow() != w.get(); }, 2000);
                    activeTag = w->activewindow() ? w->activewindow()->windowTag() : QString();
                    drive(wizard);
                    // Ends exec() once drive is done. An ASSERT inside drive returns from drive
                    // alone, so this click still happens and the menu command does not hang.
                    wizard.findChild<QPushButton*>(QStringLiteral("cancel"))->click();
                });
                wizard.exec();
            }
            // Gives the active place back to the main window, whose activewindow() would otherwise
            // still be the wizard that has just been destroyed.
            w->activated();
            return platform::Status::ok();
        });
        w->start(false);
        w->activated();
    }
    // Turns the status list into text, so one comparison covers wording, order and check marks: a
    // checked row with the text "A" becomes "[x] A". Each row must have an item in both columns,
    // as the items are used without a null test.
    static QStringList lines(update::updatewin& wizard) {
        auto* list = wizard.findChild<QTableWidget*>(QStringLiteral("ProcessStatus"));
        QStringList out;
        for (int i = 0; i < list->rowCount(); ++i)
            out << (list->item(i, 0)->checkState() == Qt::Checked ? QStringLiteral("[x] ")
                                                                  : QStringLiteral("[ ] ")) +
                       list->item(i, 1)->text();
        return out;
    }

    // Held by reference, so the test declares its Rig before its MainRig.
    Rig& rig;
    // The context, messages and admin come before w because members are destroyed in reverse
    // order, and the window uses them until it goes.
    platform::RunContext context;
    platform::ScriptedMessages messages;
    kernel::GrantAllAdministration admin;
    std::unique_ptr<shell::mavazeru> w;
    QString serverBase;
    QStringList opened;
    QString activeTag;  // the main window's activewindow while the wizard is open
    // Runs inside the wizard's event loop. It must be set before a command that opens the wizard,
    // as calling an empty std::function throws.
    std::function<void(update::updatewin&)> drive;
};

}  // namespace

TEST(UpdateWizard, LocalFolderFromTheMainWindow) {
    Rig rig;
    const QString db = rig.addDatabase(QStringLiteral("norms"), QStringLiteral("4417"), k01,
                                       {QStringLiteral("first")});
    const QString arch = rig.dir.path() + QStringLiteral("/arch");
    rig.updateArchive(arch, k02, updtest::appendingScript(QStringLiteral("second"), k02));
    // The second archive is the one the status list shows as refused for want of a signature. It
    // comes after the good one, so the test also shows that a refusal does not undo or hide the
    // update before it.
    rig.updateArchive(arch, QStringLiteral("VS_4417_2019_03_20190320"), QString(), {}, QString());
    MainRig m(rig);
    // The wizard is gone once the menu command returns, so drive copies what it sees into these
    // locals and the checks follow afterwards.
    QStringList seen;
    int stepAfter = 0;
    QString cancelText, doneText;
    m.drive = [&](update::updatewin& wz) {
        auto* source = wz.findChild<QComboBox*>(QStringLiteral("source"));
        auto* next = wz.findChild<QPushButton*>(QStringLiteral("next"));
        auto* folder = wz.findChild<QLineEdit*>(QStringLiteral("folder"));
        EXPECT_EQ(source->currentText(), QStringLiteral("з мережі Internet"));
        EXPECT_FALSE(folder->isVisible());
        // Index 1 is the local folder. "Далі >" goes off until a folder has passed testFolder().
        wz.chooseSource(1);
        EXPECT_FALSE(next->isEnabled());
        saveShot(&wz, QStringLiteral("updatewin-1-source"));
        // A folder without archives keeps "Далі >" off.
        folder->setText(rig.dir.path());
        // Called by hand because QLineEdit::setText does not emit editingFinished, as a user
        // leaving the field would.
        wz.testFolder();
        EXPECT_FALSE(next->isEnabled());
        EXPECT_TRUE(m.messages.last().text.startsWith(QStringLiteral(
            "В заданій папці ZIP-архіву з оновленням - < VS_....zip > не знайдено !")));
        // The scripted messages answer the folder picker, so the answer has to be queued before
        // the button is clicked.
        m.messages.queuePick(arch);
        wz.findChild<QToolButton*>(QStringLiteral("pickFolder"))->click();
        EXPECT_TRUE(next->isEnabled());
        EXPECT_EQ(wz.updatedir(), arch);
        next->click();
        // The click only starts the work. waitFor keeps the events running until the wizard is
        // idle, for at most a minute.
        ASSERT_TRUE(testgui::waitFor([&] { return !wz.busy(); }, 60000));
        stepAfter = wz.step();
        seen = MainRig::lines(wz);
        cancelText = wz.findChild<QPushButton*>(QStringLiteral("cancel"))->text();
        doneText = wz.findChild<QLabel*>(QStringLiteral("done"))->text();
        saveShot(&wz, QStringLiteral("updatewin-3-end"));
        auto* pages = wz.findChild<QStackedWidget*>(QStringLiteral("pages"));
        // The pages are switched directly just to take the picture of the status page; the end
        // page is put back before the test goes on.
        pages->setCurrentIndex(1);
        saveShot(&wz, QStringLiteral("updatewin-2-status"));
        pages->setCurrentIndex(2);
        // False for a local folder, where nothing came from the Internet; FromTheLoopbackServer
        // expects true at the matching point.
        EXPECT_FALSE(wz.Kr_UpdIntern());
    };
    // Returns only after the wizard has closed, so all the checks below see the finished state.
    m.w->menuAction(QStringLiteral("A3"))->trigger();
    EXPECT_EQ(stepAfter, 3);
    EXPECT_EQ(cancelText, QStringLiteral("Готово"));
    EXPECT_EQ(m.activeTag, QStringLiteral("updatewin"));
    EXPECT_EQ(m.w->activewindow(), m.w.get());
    // The list shows the database folder with native separators and no trailing slash. db ends in
    // one, which cleanPath removes: "/tmp/x/norms/" gives "/tmp/x/norms".
    const QString norms =
        QStringLiteral(" (БД 4417, %1)").arg(QDir::toNativeSeparators(QDir::cleanPath(db)));
    // Each archive adds a starting row that stays unchecked and then a result row, checked only on
    // success. Two archives, one done and one refused, therefore give four rows with a single
    // mark.
    EXPECT_EQ(seen, (QStringList{
                        "[ ] Виконується оновлення з файлу VS_4417_2019_02_20190220.ZIP" + norms,
                        "[x] Оновлення з файлу VS_4417_2019_02_20190220.ZIP" + norms + " виконано.",
                        "[ ] Виконується оновлення з файлу VS_4417_2019_03_20190320.ZIP" + norms,
                        QStringLiteral("[ ] Файл VS_4417_2019_03_20190320.ZIP відхилено: немає "
                                       "цифрового підпису.")}))
        << seen.join('\n').toStdString();
    EXPECT_EQ(doneText, QStringLiteral("Оновлення завершено."));
    // The row added by the archive's script is in the table, so the update really ran and did not
    // merely report success.
    EXPECT_EQ(column(db + QStringLiteral("docs.dbf"), QStringLiteral("NAME")),
              (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    // The report was shown by itself at the end.
    EXPECT_EQ(m.opened, QStringList{rig.program + QStringLiteral("Update.xml")});
}

// Every archive refused: the end page does not say the update was done, nor advise indexing.
TEST(UpdateWizard, EveryArchiveRefusedEndsWithoutTheDoneText) {
    Rig rig;
    rig.addDatabase(QStringLiteral("norms"), QStringLiteral("4417"), k01,
                    {QStringLiteral("first")});
    const QString arch = rig.dir.path() + QStringLiteral("/arch");
    rig.updateArchive(arch, k02, updtest::appendingScript(QStringLiteral("second"), k02), {},
                      QString());  // unsigned
    MainRig m(rig);
    QString doneText;
    // Starts as true so that the test fails, rather than passes unnoticed, if no label begins with
    // the advice text.
    bool advised = true;
    m.drive = [&](update::updatewin& wz) {
        wz.chooseSource(1);
        m.messages.queuePick(arch);
        // Real mouse events here, where the test above uses QAbstractButton::click().
        click(wz.findChild<QToolButton*>(QStringLiteral("pickFolder")));
        click(wz.findChild<QPushButton*>(QStringLiteral("next")));
        ASSERT_TRUE(testgui::waitFor([&] { return !wz.busy(); }, 60000));
        auto* done = wz.findChild<QLabel*>(QStringLiteral("done"));
        doneText = done->text();
        // The advice label is found by its text. Visibility has to be read while the wizard is
        // open, since the labels are destroyed with it.
        for (QLabel* l : wz.findChildren<QLabel*>())
            if (l->text().startsWith(QStringLiteral("Рекомендовано"))) advised = l->isVisible();
        saveShot(&wz, QStringLiteral("updatewin-3-refused"));
    };
    m.w->menuAction(QStringLiteral("A3"))->trigger();
    EXPECT_FALSE(doneText.isEmpty());
    // Together with the check above: the end page must say something, but not that the update was
    // completed.
    EXPECT_NE(doneText, QStringLiteral("Оновлення завершено."));
    EXPECT_FALSE(advised);
}

TEST(UpdateWizard, FromTheLoopbackServer) {
    Rig rig;
    const QString db = rig.addDatabase(QStringLiteral("norms"), QStringLiteral("4417"), k01);
    // The server's folder holds the archives under files and the zipped list of updates under
    // UPDATE/VESSAR.
    const QString root = rig.dir.path() + QStringLiteral("/server");
    rig.updateArchive(root + QStringLiteral("/files"), k02,
                      updtest::appendingScript(QStringLiteral("second"), k02));
    // Started before the list is built, because each PATH in the list is a full address made from
    // server.base().
    updtest::Server server(root);
    ASSERT_TRUE(server.up());
    {
        // The list table is needed only until it is packed, so its folder disappears at the end of
        // this block.
        QTemporaryDir t;
        updtest::makeTable(
            t.filePath(QStringLiteral("updates.dbf")),
            {QStringLiteral("CODE"), QStringLiteral("PATH")},
            {{k02, server.base() + QStringLiteral("/files/") + k02 + QStringLiteral(".zip")}}, 200);
        EXPECT_TRUE(platform::Archiver::add(root + QStringLiteral("/UPDATE/VESSAR/updates.ZIP"),
                                            {t.filePath(QStringLiteral("updates.dbf"))}));
    }
    MainRig m(rig);
    // Set after MainRig is built, which is soon enough: the opener copies it when the wizard is
    // opened.
    m.serverBase = server.base();
    QStringList afterDownload, atEnd;
    QString noteAfterDownload;
    m.drive = [&](update::updatewin& wz) {
        auto* next = wz.findChild<QPushButton*>(QStringLiteral("next"));
        // With the server as source the work takes two presses: this one downloads the list and
        // the archives, the next one runs them. A local folder needs a single press.
        next->click();
        ASSERT_TRUE(testgui::waitFor([&] { return !wz.busy(); }, 60000));
        EXPECT_TRUE(wz.YesNo_UpdIntern());
        EXPECT_TRUE(wz.Kr_UpdIntern());
        EXPECT_TRUE(next->isEnabled());
        // Taken between the two presses, as the list goes on growing once the updates run.
        afterDownload = MainRig::lines(wz);
        noteAfterDownload = wz.findChild<QLabel*>(QStringLiteral("note"))->text();
        saveShot(&wz, QStringLiteral("updatewin-2-downloaded"));
        next->click();
        ASSERT_TRUE(testgui::waitFor([&] { return !wz.busy(); }, 60000));
        atEnd = MainRig::lines(wz);
    };
    m.w->menuAction(QStringLiteral("A3"))->trigger();
    EXPECT_EQ(
        afterDownload,
        (QStringList{QStringLiteral("[x] Завантаження переліку оновлень ВИКОНАНО"),
                     QStringLiteral("[x] Завантаження файлу VS_4417_2019_02_20190220 ВИКОНАНО"),
                     QStringLiteral("[x] Завантаження файлів з Internet ВИКОНАНО")}));
    EXPECT_TRUE(noteAfterDownload.startsWith(
        QStringLiteral("Завантаження файлів оновлення пройшло УСПІШНО.")));
    const QString norms =
        QStringLiteral(" (БД 4417, %1)").arg(QDir::toNativeSeparators(QDir::cleanPath(db)));
    // The rows of the download stay at the top of the list. Skipping those three leaves the two
    // rows of the single update.
    EXPECT_EQ(
        atEnd.mid(3),
        (QStringList{"[ ] Виконується оновлення з файлу VS_4417_2019_02_20190220.ZIP" + norms,
                     "[x] Оновлення з файлу VS_4417_2019_02_20190220.ZIP" + norms + " виконано."}));
    // The database now records k02 as its current update, where it was created with k01.
    EXPECT_EQ(column(db + QStringLiteral("info.dbf"), QStringLiteral("CRNTUPDATE")),
              QStringList{k02});
}

TEST(UpdateWizard, NotOpenedWhileABrowserIsOpen) {
    Rig rig;
    MainRig m(rig);
    bool opened = false;
    // Set only if the wizard opens, so it stays false when the main window turns the command down.
    m.drive = [&](update::updatewin&) { opened = true; };
    {
        // The least a CommandWindow must implement: it offers no methods and reports a left panel.
        struct Browser : kernel::CommandWindow {
            QString windowTag() const override { return QStringLiteral("Browser"); }
            bool hasMethod(const QString&) const override { return false; }
            platform::Status callMethod(const QString&) override { return platform::Status::ok(); }
            bool hasLeftPanel() const override { return true; }
        };
        // Static, so that the lambda without captures can name it and the pointer stays valid
        // after this block and for the whole life of the window.
        static Browser browser;
        m.w->setBrowserAccess([]() -> kernel::CommandWindow* { return &browser; });
    }
    m.w->menuAction(QStringLiteral("A3"))->trigger();
    EXPECT_FALSE(opened);
    EXPECT_EQ(m.messages.last().text, QStringLiteral("Закрийте перегляд бази"));
}

TEST(UpdateButton, NewerVersionOfferedAtStartAndHandedToTheUpdater) {
    Rig rig;
    const QString local = rig.dir.path() + QStringLiteral("/local/");
    // The name carries the version: 2X10X0 is shown as 2.10.0. Against the running 2.9.1 it is
    // newer only if the parts are compared as numbers, since 10 > 9 while the text "10" sorts
    // before "9".
    rig.makeArchive(local + QStringLiteral("VS_ADM_2X10X0.zip"), {{QStringLiteral("vessar"), "p"}});
    updtest::writeFile(rig.program + update::kUpdaterName, "updater");
    QDir().mkpath(rig.program + QStringLiteral("Updates/UpdatesPO"));
    EXPECT_TRUE(mkdata::layOut(QStringLiteral(VESSAR_SOURCE_DIR "/data/rows"), rig.program));
    EXPECT_TRUE(shell::createmenu(rig.program + QStringLiteral("data"), false));
    auto context = *platform::RunContext::forProgramFolder(rig.program);
    platform::ScriptedMessages messages;
    context.messages = &messages;
    kernel::GrantAllAdministration admin;
    shell::mavazeru w(context, admin);
    // Takes the place of starting a process and notes each start as one line: file name without
    // its folder, the arguments, then "wait" or "go". A test can so check the whole command
    // without running anything.
    struct Recording : update::ProcessRunner {
        void run(const QString& program, const QStringList& args, bool wait) override {
            runs << QFileInfo(program).fileName() + QLatin1Char(' ') + args.join(' ') +
                        (wait ? QStringLiteral(" wait") : QStringLiteral(" go"));
        }
        QStringList runs;
    } runner;
    bool quit = false;
    // The first callback looks for a newer version and returns an offer, or nullopt when there is
    // none; the second starts the updater. The callbacks do not pass the archive's path between
    // them: the window stores it in context.updfile, where the second one reads it.
    w.setProgramUpdate(
        [&](const platform::CancelFlag&) -> std::optional<shell::mavazeru::ProgramUpdateOffer> {
            update::AvailabilityInput in;
            in.programFolder = context.dirstart;
            in.progversion = QStringLiteral("2.9.1");
            in.updatePath = local;
            const auto o = update::checkAvailability(in);
            if (!o) return std::nullopt;
            return shell::mavazeru::ProgramUpdateOffer{o->pathupdater, o->updfile, o->caption};
        },
        [&] {
            update::LauncherInput in;
            in.programFolder = context.dirstart;
            in.updfile = context.updfile;
            in.publicKey = update::publicKeyFile(context.dirstart);
            in.accessWord = QStringLiteral("Abcdefg");
            in.messages = &messages;
            in.runner = &runner;
            // Records the request to quit instead of ending the test program.
            in.quit = [&] { quit = true; };
            update::launchProgramUpdate(in);
        });
    w.resize(1200, 700);
    w.start(false);
    QToolButton* button = w.updcmd();
    // The button appears once the check has answered. isHidden() looks at the button's own state,
    // whereas isVisible() would also be false if the main window were not on screen.
    ASSERT_TRUE(testgui::waitFor([&] { return !button->isHidden(); }));
    EXPECT_EQ(button->text(), QStringLiteral("Доступне локальне оновлення програми 2.10.0"));
    EXPECT_EQ(context.updfile, local + QStringLiteral("VS_ADM_2X10X0.zip"));
    // The launcher asks before it starts anything, so the answer must be waiting when the button
    // is clicked. The question, the start and the request to quit are all over when click()
    // returns.
    messages.queueAnswer(platform::answer::Yes);
    button->click();
    EXPECT_TRUE(quit);
    EXPECT_EQ(runner.runs, QStringList{QStringLiteral("vessarupdater ") + local +
                                       QStringLiteral("VS_ADM_2X10X0.zip Abcdefg go")});
}

TEST(UpdateWizard, FolderChecksAndAFailedDownloadLeaveOnlyClosing) {
    Rig rig;
    platform::ScriptedMessages messages;
    update::UpdateWinServices s;
    s.run.programFolder = rig.program;
    s.run.messages = &messages;
    s.run.serverBase = QStringLiteral("http://127.0.0.1:1");  // nothing listens
    s.run.download.connectTimeoutMs = 2000;
    // Stands alone without a main window and is shown with show() rather than exec(), so the test
    // can work through it step by step without a drive function.
    update::updatewin wz(s);
    wz.setPauseMs(0);
    wz.show();
    auto* next = wz.findChild<QPushButton*>(QStringLiteral("next"));
    auto* cancel = wz.findChild<QPushButton*>(QStringLiteral("cancel"));
    auto* folder = wz.findChild<QLineEdit*>(QStringLiteral("folder"));
    EXPECT_EQ(wz.windowTitle(), QStringLiteral("Оновлення"));
    EXPECT_EQ(wz.step(), 1);

    wz.chooseSource(1);
    // Choosing the folder passes over the download: step() is 2 at once, before "Далі >" is
    // pressed.
    EXPECT_EQ(wz.step(), 2);
    // A cancelled pick leaves the folder empty, and the check then names the empty folder in its
    // message.
    messages.queueCancelledPick();
    wz.pickFolder();
    EXPECT_EQ(messages.last().text,
              QStringLiteral("Папка \"\" не існує. Вкажіть Папку з файлами оновлень"));
    EXPECT_EQ(messages.last().title, QStringLiteral("Увага"));
    EXPECT_FALSE(next->isEnabled());
    // The blanks around the path are there to be trimmed: the message quotes it without them.
    folder->setText(QStringLiteral("  ") + rig.dir.path() + QStringLiteral("/nowhere "));
    wz.testFolder();
    EXPECT_EQ(messages.last().text,
              QStringLiteral("Папка \"") + rig.dir.path() +
                  QStringLiteral("/nowhere\" не існує. Вкажіть Папку з файлами оновлень."));
    // Back to the server: the download goes into the program folder's Updates again.
    wz.chooseSource(0);
    EXPECT_EQ(wz.updatedir(), QStringLiteral("Updates"));
    EXPECT_TRUE(next->isEnabled());
    // Empties the record, so that the message checked after the download cannot be one left over
    // from the folder checks.
    messages.clear();
    next->click();
    ASSERT_TRUE(testgui::waitFor([&] { return !wz.busy(); }, 60000));
    EXPECT_FALSE(wz.YesNo_UpdIntern());
    // A failed download cannot be followed by the update itself: "Далі >" stays off and only
    // closing is left.
    EXPECT_FALSE(next->isEnabled());
    EXPECT_TRUE(cancel->isEnabled());
    EXPECT_EQ(messages.last().text, QStringLiteral("Помилка з'єднання"));
    EXPECT_TRUE(wz.findChild<QLabel*>(QStringLiteral("note"))
                    ->text()
                    .startsWith(QStringLiteral("Завантаження файлів оновлення НЕ ВІДБУЛОСЯ.")));
    saveShot(&wz, QStringLiteral("updatewin-2-download-failed"));
    // The buttons of the last page tell what is missing.
    wz.findChild<QPushButton*>(QStringLiteral("support"))->click();
    EXPECT_TRUE(messages.last().text.startsWith(
        QStringLiteral(" Веб сторінка On-Line підтримки ІС \"Тарвеск-Вессар\" на порталі DUZ "
                       "\"Тарвеск\"\n    \"")));
    EXPECT_EQ(messages.last().title, QStringLiteral("Тарвеск-Вессар"));
    wz.findChild<QPushButton*>(QStringLiteral("installProgram"))->click();
    EXPECT_TRUE(messages.last().text.startsWith(QStringLiteral(
        " Наступні файли, необхідні для оновлення програмного забезпечення\n    \"")));
    wz.openSupportAddress();  // no program opens addresses
    EXPECT_EQ(messages.last().title, QStringLiteral("Оновлення"));
    // With no work running, Cancel closes the window; during a transfer it would only stop the
    // transfer.
    cancel->click();
    EXPECT_FALSE(wz.isVisible());
}

namespace {

// Files under a folder, by relative name: what a transfer left behind.
QStringList filesUnder(const QString& folder) {
    // A missing folder gives an empty list. QDirIterator promises no order, so the names are
    // sorted to make two listings comparable.
    QStringList out;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

}  // namespace

// Servers that trickle, say nothing or send 2 GB: the wizard's Cancel ends the transfer at
// once, at any moment, leaves no part of a file behind, and says it was cancelled.
TEST(UpdateWizard, CancelEndsADownloadFromAnyServer) {
    Rig rig;
    updtest::Server server(rig.dir.path());
    ASSERT_TRUE(server.up());
    struct Case {
        const char* server;
        bool afterData;  // Cancel once bytes arrived, else right after "Далі >"
    };
    // The silent server appears only with an immediate Cancel, as there would be no bytes to wait
    // for.
    const Case cases[] = {
        {"trickle", false}, {"trickle", true}, {"silent", false}, {"huge", false}, {"huge", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.server) + (c.afterData ? " after data" : " at once"));
        const QString updates = rig.program + QStringLiteral("Updates");
        // Each case starts without the files of the one before, so a leftover can only come from
        // its own transfer.
        QDir(updates).removeRecursively();
        platform::ScriptedMessages messages;
        update::UpdateWinServices s;
        s.run.programFolder = rig.program;
        s.run.messages = &messages;
        // The first part of the path chooses how the server behaves, for example ".../trickle".
        s.run.serverBase = server.base() + QLatin1Char('/') + QLatin1String(c.server);
        // Atomic because the progress callback may run on another thread than the test. Declared
        // before the wizard, so it outlives the transfer that writes to it.
        std::atomic<qint64> received{0};
        // Above the 2 GB stream: the ceiling's refusal is tested on its own.
        s.run.download.maxBytes = qint64(4) << 30;
        s.run.download.progress = [&](qint64 got, qint64) {
            received = got;
            return true;
        };
        update::updatewin wz(s);
        wz.setPauseMs(0);
        wz.show();
        auto* cancel = wz.findChild<QPushButton*>(QStringLiteral("cancel"));
        // Listed after the wizard is built, so anything its construction creates is not taken for
        // a leftover.
        const QStringList before = filesUnder(updates);
        wz.findChild<QPushButton*>(QStringLiteral("next"))->click();
        // The click has returned and the work goes on: without that, the test would have no chance
        // to press Cancel.
        ASSERT_TRUE(wz.busy());
        if (c.afterData) {
            ASSERT_TRUE(testgui::waitFor([&] { return received.load() >= 4; }, 20000));
        }
        // The window answers while the transfer runs.
        EXPECT_TRUE(cancel->isEnabled());
        QElapsedTimer clock;
        clock.start();
        cancel->click();
        // Waits longer than the limit checked next, so a slow Cancel is reported with its measured
        // time instead of a bare timeout.
        ASSERT_TRUE(testgui::waitFor([&] { return !wz.busy(); }, 5000));
        EXPECT_LT(clock.elapsed(), 1000);
        EXPECT_EQ(filesUnder(updates), before);
        EXPECT_FALSE(wz.YesNo_UpdIntern());
        EXPECT_TRUE(wz.findChild<QLabel*>(QStringLiteral("note"))
                        ->text()
                        .startsWith(QStringLiteral("Завантаження файлів оновлення СКАСОВАНО")));
        EXPECT_EQ(MainRig::lines(wz).last(),
                  QStringLiteral("[ ] Операцію СКАСОВАНО користувачем."));
        EXPECT_TRUE(messages.asked().isEmpty());  // no "Помилка з'єднання" for a Cancel
        // A Cancel during the transfer stops the work and leaves the window open to show the
        // result.
        EXPECT_TRUE(wz.isVisible());
    }
}

// A signed update whose script never ends: Cancel stops it, the database is as before and
// the window says so; closing the window while it runs is a Cancel too.
TEST(UpdateWizard, CancelStopsAnEndlessScriptAndPutsTheDatabaseBack) {
    for (const bool byClosing : {false, true}) {
        SCOPED_TRACE(byClosing ? "closing" : "Cancel");
        Rig rig;
        const QString db = rig.addDatabase(QStringLiteral("norms"), QStringLiteral("4417"), k01,
                                           {QStringLiteral("first")});
        // Whole files are kept, so the later comparison covers the header and record count as well
        // as the rows.
        const QByteArray docs = updtest::readFile(db + QStringLiteral("docs.dbf"));
        const QByteArray info = updtest::readFile(db + QStringLiteral("info.dbf"));
        const QString arch = rig.dir.path() + QStringLiteral("/arch");
        // The script changes both tables before it enters its loop. Unchanged files afterwards
        // therefore mean the changes were taken back, not that they were never made.
        rig.updateArchive(arch, k02,
                          QStringLiteral("var t = vessar.open('docs.dbf');\n"
                                         "t.append({NAME: 'second'});\n"
                                         "vessar.open('info.dbf').replace(1, {NAME: 'x'});\n"
                                         "vessar.report('begun');\n"
                                         "while (true) {}\n"));
        platform::ScriptedMessages messages;
        update::UpdateWinServices s;
        s.run.programFolder = rig.program;
        s.run.messages = &messages;
        update::updatewin wz(s);
        wz.setPauseMs(0);
        wz.show();
        wz.chooseSource(1);
        wz.findChild<QLineEdit*>(QStringLiteral("folder"))->setText(arch);
        wz.testFolder();
        wz.findChild<QPushButton*>(QStringLiteral("next"))->click();
        // Once the script is in its loop.
        ASSERT_TRUE(testgui::waitFor(
            [&] { return QFileInfo::exists(rig.program + QStringLiteral("Update.log")); }, 20000));
        QElapsedTimer clock;
        clock.start();
        // Both ways must end the script and leave the same files, note and rows behind.
        if (byClosing)
            wz.close();
        else
            wz.findChild<QPushButton*>(QStringLiteral("cancel"))->click();
        ASSERT_TRUE(testgui::waitFor([&] { return !wz.busy(); }, 5000));
        EXPECT_LT(clock.elapsed(), 1000);
        EXPECT_EQ(updtest::readFile(db + QStringLiteral("docs.dbf")), docs);
        EXPECT_EQ(updtest::readFile(db + QStringLiteral("info.dbf")), info);
        // After the roll-back no kept update remains in the temporary folder either.
        EXPECT_TRUE(update::keptUpdates(rig.program + QStringLiteral("Updates/TEMP")).isEmpty());
        EXPECT_TRUE(wz.findChild<QLabel*>(QStringLiteral("note"))
                        ->text()
                        .startsWith(QStringLiteral("Оновлення СКАСОВАНО")));
        const QStringList lines = MainRig::lines(wz);
        EXPECT_TRUE(
            lines.contains(QStringLiteral("[ ] Content.txt: виконання скасовано. Зміни бази "
                                          "скасовано.")))
            << lines.join('\n').toStdString();
        EXPECT_EQ(lines.last(), QStringLiteral("[ ] Операцію СКАСОВАНО користувачем."));
    }
}

// The start-up availability test against a server that trickles: the main window is up and
// takes commands while the test still waits, and ending the window ends the test.
TEST(UpdateButton, AvailabilityTestNeverHoldsTheWindow) {
    Rig rig;
    updtest::Server server(rig.dir.path());
    ASSERT_TRUE(server.up());
    MainRig m(rig);
    // Atomic, as the check runs beside the window's thread. They are captured by reference, so the
    // window has to be destroyed before they are; the reset below sees to that.
    std::atomic<bool> checking{false}, answered{false};
    m.w->setProgramUpdate(
        [&](const platform::CancelFlag& cancel)
            -> std::optional<shell::mavazeru::ProgramUpdateOffer> {
            checking = true;
            update::AvailabilityInput in;
            in.programFolder = m.context.dirstart;
            in.progversion = QStringLiteral("2.9.1");
            in.askServer = true;
            in.serverBase = server.base() + QStringLiteral("/trickle");
            // Hands the window's cancel flag to the transfer. Without it, ending the window would
            // have to wait for the trickling server.
            in.download.cancel = &cancel;
            (void)update::checkAvailability(in);
            answered = true;
            return std::nullopt;
        },
        [] {});
    // MainRig has already started the window, before any check was set; this second start is the
    // one that runs it.
    m.w->start(false);
    EXPECT_TRUE(testgui::waitFor([&] { return checking.load(); }));
    // A command of the window runs while the test waits on the server.
    bool opened = false;
    m.drive = [&](update::updatewin&) { opened = true; };
    // Opens and closes the whole wizard while the check is still waiting, which could not happen
    // if the check held the window's thread.
    m.w->menuAction(QStringLiteral("A3"))->trigger();
    EXPECT_TRUE(opened);
    EXPECT_FALSE(answered);
    QElapsedTimer clock;
    clock.start();
    // Destroying the window cancels the check and waits for it to return, so answered is already
    // true on the next line.
    m.w.reset();
    EXPECT_TRUE(answered);
    EXPECT_LT(clock.elapsed(), 1000);
}
