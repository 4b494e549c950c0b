// The update wizard opened from the main window's "Оновити", driven like a user: a local
// folder of archives, the loopback update server, the status list at the end; and the
// main window's "newer version" button at start.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include "../../tools/mkdata/mkdata.h"
#include "waitfor.h"
#include "../update/updaterig.h"
#include "platform/messages.h"
#include "platform/runcontext.h"
#include "shell/administration.h"
#include "shell/mavazeru.h"
#include "shell/menutable.h"
#include "update/programupdate.h"
#include "update/signature.h"
#include "update/updatewin.h"
#include "testout.h"

using updtest::column;
using updtest::Rig;

namespace {

using updtest::k01;
using updtest::k02;

void saveShot(QWidget* w, const QString& name) {
    testout::save(w->grab(), name + QStringLiteral(".png"));
}

// The main window over the rig's program folder, its "Оновити" opening the real wizard,
// which `drive` works through while it is open.
struct MainRig {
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
            s.run.download.stallTimeoutMs = 1000;
            s.supportAddress = QStringLiteral("http://www.tarvesk.ua/p/ukr/svessar.htm");
            s.open = [this](const QString& f) {
                opened << f;
                return true;
            };
            s.activated = [this](shell::CommandWindow* c) { w->setActivewindow(c); };
            {
                update::updatewin wizard(s, w.get());
                wizard.setPauseMs(0);
            wizard.resize(1000, 700);
                QTimer::singleShot(0, &wizard, [&] {
                    wizard.activateWindow();
                    testgui::waitFor([&] { return w->activewindow() != w.get(); }, 2000);
                    activeTag = w->activewindow() ? w->activewindow()->windowTag() : QString();
                    drive(wizard);
                    wizard.findChild<QPushButton*>(QStringLiteral("cancel"))->click();
                });
                wizard.exec();
            }
            w->activated();
            return platform::Status::ok();
        });
        w->start(false);
        w->activated();
    }
    static QStringList lines(update::updatewin& wizard) {
        auto* list = wizard.findChild<QTableWidget*>(QStringLiteral("ProcessStatus"));
        QStringList out;
        for (int i = 0; i < list->rowCount(); ++i)
            out << (list->item(i, 0)->checkState() == Qt::Checked ? QStringLiteral("[x] ")
                                                                   : QStringLiteral("[ ] ")) +
                       list->item(i, 1)->text();
        return out;
    }

    Rig& rig;
    platform::RunContext context;
    platform::ScriptedMessages messages;
    shell::GrantAllAdministration admin;
    std::unique_ptr<shell::mavazeru> w;
    QString serverBase;
    QStringList opened;
    QString activeTag;  // the main window's activewindow while the wizard is open
    std::function<void(update::updatewin&)> drive;
};

}  // namespace

TEST(UpdateWizard, LocalFolderFromTheMainWindow) {
    Rig rig;
    const QString db = rig.addDatabase(QStringLiteral("norms"), QStringLiteral("4417"), k01,
                                       {QStringLiteral("first")});
    const QString arch = rig.dir.path() + QStringLiteral("/arch");
    rig.updateArchive(arch, k02, updtest::appendingScript(QStringLiteral("second"), k02));
    rig.updateArchive(arch, QStringLiteral("VS_4417_2019_03_20190320"), QString(), {}, QString());
    MainRig m(rig);
    QStringList seen;
    int stepAfter = 0;
    QString cancelText;
    m.drive = [&](update::updatewin& wz) {
        auto* source = wz.findChild<QComboBox*>(QStringLiteral("source"));
        auto* next = wz.findChild<QPushButton*>(QStringLiteral("next"));
        auto* folder = wz.findChild<QLineEdit*>(QStringLiteral("folder"));
        EXPECT_EQ(source->currentText(), QStringLiteral("з мережі Internet"));
        EXPECT_FALSE(folder->isVisible());
        wz.chooseSource(1);
        EXPECT_FALSE(next->isEnabled());
        saveShot(&wz, QStringLiteral("updatewin-1-source"));
        // A folder without archives keeps "Далі >" off.
        folder->setText(rig.dir.path());
        wz.testFolder();
        EXPECT_FALSE(next->isEnabled());
        EXPECT_TRUE(m.messages.last().text.startsWith(
            QStringLiteral("В заданій папці ZIP-архіву з оновленням - < VS_....zip > не знайдено !")));
        m.messages.queuePick(arch);
        wz.findChild<QToolButton*>(QStringLiteral("pickFolder"))->click();
        EXPECT_TRUE(next->isEnabled());
        EXPECT_EQ(wz.updatedir(), arch);
        next->click();
        stepAfter = wz.step();
        seen = MainRig::lines(wz);
        cancelText = wz.findChild<QPushButton*>(QStringLiteral("cancel"))->text();
        saveShot(&wz, QStringLiteral("updatewin-3-end"));
        auto* pages = wz.findChild<QStackedWidget*>(QStringLiteral("pages"));
        pages->setCurrentIndex(1);
        saveShot(&wz, QStringLiteral("updatewin-2-status"));
        pages->setCurrentIndex(2);
        EXPECT_FALSE(wz.Kr_UpdIntern());
    };
    m.w->menuAction(QStringLiteral("A3"))->trigger();
    EXPECT_EQ(stepAfter, 3);
    EXPECT_EQ(cancelText, QStringLiteral("Готово"));
    EXPECT_EQ(m.activeTag, QStringLiteral("updatewin"));
    EXPECT_EQ(m.w->activewindow(), m.w.get());
    EXPECT_EQ(seen,
              (QStringList{
                  QStringLiteral("[ ] Виконується оновлення з файлу VS_4417_2019_02_20190220.ZIP"),
                  QStringLiteral("[x] Оновлення з файлу VS_4417_2019_02_20190220.ZIP виконано."),
                  QStringLiteral("[ ] Виконується оновлення з файлу VS_4417_2019_03_20190320.ZIP"),
                  QStringLiteral("[ ] Файл VS_4417_2019_03_20190320.ZIP відхилено: немає "
                                 "цифрового підпису.")}));
    EXPECT_EQ(column(db + QStringLiteral("docs.dbf"), QStringLiteral("NAME")),
              (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    // The report was shown by itself at the end.
    EXPECT_EQ(m.opened, QStringList{rig.program + QStringLiteral("Update.xml")});
}

TEST(UpdateWizard, FromTheLoopbackServer) {
    Rig rig;
    const QString db = rig.addDatabase(QStringLiteral("norms"), QStringLiteral("4417"), k01);
    const QString root = rig.dir.path() + QStringLiteral("/server");
    rig.updateArchive(root + QStringLiteral("/files"), k02,
                      updtest::appendingScript(QStringLiteral("second"), k02));
    updtest::Server server(root);
    ASSERT_TRUE(server.up());
    {
        QTemporaryDir t;
        updtest::makeTable(t.filePath(QStringLiteral("updates.dbf")),
                           {QStringLiteral("CODE"), QStringLiteral("PATH")},
                           {{k02, server.base() + QStringLiteral("/files/") + k02 + QStringLiteral(".zip")}},
                           200);
        platform::Archiver::add(root + QStringLiteral("/UPDATE/VESSAR/updates.ZIP"),
                                {t.filePath(QStringLiteral("updates.dbf"))});
    }
    MainRig m(rig);
    m.serverBase = server.base();
    QStringList afterDownload, atEnd;
    QString noteAfterDownload;
    m.drive = [&](update::updatewin& wz) {
        auto* next = wz.findChild<QPushButton*>(QStringLiteral("next"));
        next->click();
        EXPECT_TRUE(wz.YesNo_UpdIntern());
        EXPECT_TRUE(wz.Kr_UpdIntern());
        EXPECT_TRUE(next->isEnabled());
        afterDownload = MainRig::lines(wz);
        noteAfterDownload = wz.findChild<QLabel*>(QStringLiteral("note"))->text();
        saveShot(&wz, QStringLiteral("updatewin-2-downloaded"));
        next->click();
        atEnd = MainRig::lines(wz);
    };
    m.w->menuAction(QStringLiteral("A3"))->trigger();
    EXPECT_EQ(afterDownload,
              (QStringList{QStringLiteral("[x] Завантаження переліку оновлень ВИКОНАНО"),
                           QStringLiteral("[x] Завантаження файлу VS_4417_2019_02_20190220 ВИКОНАНО"),
                           QStringLiteral("[x] Завантаження файлів з Internet ВИКОНАНО")}));
    EXPECT_TRUE(noteAfterDownload.startsWith(QStringLiteral("Завантаження файлів оновлення пройшло УСПІШНО.")));
    EXPECT_EQ(atEnd.mid(3),
              (QStringList{
                  QStringLiteral("[ ] Виконується оновлення з файлу VS_4417_2019_02_20190220.ZIP"),
                  QStringLiteral("[x] Оновлення з файлу VS_4417_2019_02_20190220.ZIP виконано.")}));
    EXPECT_EQ(column(db + QStringLiteral("info.dbf"), QStringLiteral("CRNTUPDATE")), QStringList{k02});
}

TEST(UpdateWizard, NotOpenedWhileABrowserIsOpen) {
    Rig rig;
    MainRig m(rig);
    bool opened = false;
    m.drive = [&](update::updatewin&) { opened = true; };
    {
        struct Browser : shell::CommandWindow {
            QString windowTag() const override { return QStringLiteral("Browser"); }
            bool hasMethod(const QString&) const override { return false; }
            platform::Status callMethod(const QString&) override { return platform::Status::ok(); }
            bool hasLeftPanel() const override { return true; }
        };
        static Browser browser;
        m.w->setBrowserAccess([]() -> shell::CommandWindow* { return &browser; });
    }
    m.w->menuAction(QStringLiteral("A3"))->trigger();
    EXPECT_FALSE(opened);
    EXPECT_EQ(m.messages.last().text, QStringLiteral("Закрийте перегляд бази"));
}

TEST(UpdateButton, NewerVersionOfferedAtStartAndHandedToTheUpdater) {
    Rig rig;
    const QString local = rig.dir.path() + QStringLiteral("/local/");
    rig.makeArchive(local + QStringLiteral("VS_ADM_2X10X0.zip"), {{QStringLiteral("vessar"), "p"}});
    updtest::writeFile(rig.program + update::kUpdaterName, "updater");
    QDir().mkpath(rig.program + QStringLiteral("Updates/UpdatesPO"));
    EXPECT_TRUE(mkdata::layOut(QStringLiteral(VESSAR_SOURCE_DIR "/data/rows"), rig.program));
    EXPECT_TRUE(shell::createmenu(rig.program + QStringLiteral("data"), false));
    auto context = *platform::RunContext::forProgramFolder(rig.program);
    platform::ScriptedMessages messages;
    context.messages = &messages;
    shell::GrantAllAdministration admin;
    shell::mavazeru w(context, admin);
    struct Recording : update::ProcessRunner {
        void run(const QString& program, const QStringList& args, bool wait) override {
            runs << QFileInfo(program).fileName() + QLatin1Char(' ') + args.join(' ') +
                        (wait ? QStringLiteral(" wait") : QStringLiteral(" go"));
        }
        QStringList runs;
    } runner;
    bool quit = false;
    w.setProgramUpdate(
        [&]() -> std::optional<shell::mavazeru::ProgramUpdateOffer> {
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
            in.quit = [&] { quit = true; };
            update::launchProgramUpdate(in);
        });
    w.resize(1200, 700);
    w.start(false);
    QToolButton* button = w.updcmd();
    ASSERT_FALSE(button->isHidden());
    EXPECT_EQ(button->text(), QStringLiteral("Доступне локальне оновлення програми 2.10.0"));
    EXPECT_EQ(context.updfile, local + QStringLiteral("VS_ADM_2X10X0.zip"));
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
    update::updatewin wz(s);
    wz.setPauseMs(0);
    wz.show();
    auto* next = wz.findChild<QPushButton*>(QStringLiteral("next"));
    auto* cancel = wz.findChild<QPushButton*>(QStringLiteral("cancel"));
    auto* folder = wz.findChild<QLineEdit*>(QStringLiteral("folder"));
    EXPECT_EQ(wz.windowTitle(), QStringLiteral("Оновлення"));
    EXPECT_EQ(wz.step(), 1);

    wz.chooseSource(1);
    EXPECT_EQ(wz.step(), 2);
    messages.queueCancelledPick();
    wz.pickFolder();
    EXPECT_EQ(messages.last().text,
              QStringLiteral("Папка \"\" не існує. Вкажіть Папку з файлами оновлень"));
    EXPECT_EQ(messages.last().title, QStringLiteral("Увага"));
    EXPECT_FALSE(next->isEnabled());
    folder->setText(QStringLiteral("  ") + rig.dir.path() + QStringLiteral("/nowhere "));
    wz.testFolder();
    EXPECT_EQ(messages.last().text, QStringLiteral("Папка \"") + rig.dir.path() +
                                        QStringLiteral("/nowhere\" не існує. Вкажіть Папку з файлами оновлень."));
    // Back to the server: the download goes into the program folder's Updates again.
    wz.chooseSource(0);
    EXPECT_EQ(wz.updatedir(), QStringLiteral("Updates"));
    EXPECT_TRUE(next->isEnabled());
    messages.clear();
    next->click();
    EXPECT_FALSE(wz.YesNo_UpdIntern());
    EXPECT_FALSE(next->isEnabled());
    EXPECT_TRUE(cancel->isEnabled());
    EXPECT_EQ(messages.last().text, QStringLiteral("Помилка з'єднання"));
    EXPECT_TRUE(wz.findChild<QLabel*>(QStringLiteral("note"))
                    ->text()
                    .startsWith(QStringLiteral("Завантаження файлів оновлення НЕ ВІДБУЛОСЯ.")));
    saveShot(&wz, QStringLiteral("updatewin-2-download-failed"));
    // The buttons of the last page tell what is missing.
    wz.findChild<QPushButton*>(QStringLiteral("support"))->click();
    EXPECT_TRUE(messages.last().text.startsWith(QStringLiteral(
        " Веб сторінка On-Line підтримки ІС \"Тарвеск-Вессар\" на порталі DUZ \"Тарвеск\"\n    \"")));
    EXPECT_EQ(messages.last().title, QStringLiteral("Тарвеск-Вессар"));
    wz.findChild<QPushButton*>(QStringLiteral("installProgram"))->click();
    EXPECT_TRUE(messages.last().text.startsWith(
        QStringLiteral(" Наступні файли, необхідні для оновлення програмного забезпечення\n    \"")));
    wz.openSupportAddress();  // no program opens addresses
    EXPECT_EQ(messages.last().title, QStringLiteral("Оновлення"));
    cancel->click();
    EXPECT_FALSE(wz.isVisible());
}
