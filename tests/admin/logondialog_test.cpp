#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

#include "../../tools/mkdata/mkdata.h"
#include "admin/logondialog.h"
#include "admin/passwordhash.h"
#include "adminfixture.h"
#include "shell/mavazeru.h"
#include "shell/menutable.h"
#include "shell/startup.h"
#include "testout.h"
#include "waitfor.h"

using namespace admintest;

namespace {

void type(QWidget* w, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

void submit(admin::logon& d, const QString& login, const QString& password) {
    d.loginBox()->setText(login);
    d.passwordBox()->setText(password);
    d.findChild<QPushButton*>(QStringLiteral("agree"))->click();
}

}  // namespace

TEST(LogonDialog, ThreeFailedSubmissionsEndIt) {
    Program p;
    int checks = 0;
    admin::logon d(
        p.ctx, [&](const QString&, const QString&) { return ++checks, false; }, QStringList(),
        &p.messages);
    d.show();
    p.ctx.dostup = 5;
    submit(d, QStringLiteral("olena"), QStringLiteral("x"));
    submit(d, QStringLiteral("   "), QStringLiteral("x"));
    ASSERT_EQ(p.messages.asked().size(), 2);
    EXPECT_EQ(p.messages.asked()[0].text,
              QStringLiteral("Не вірний логін або пароль!!!\nУ Вас залишилось 2 спроби.\n"
                             "Зверніться до адміністратора."));
    EXPECT_EQ(p.messages.asked()[1].text,
              QStringLiteral("Логін і пароль не може бути пустим!!!\nУ Вас залишилось 1 спроба.\n"
                             "Зверніться до адміністратора."));
    EXPECT_EQ(p.messages.asked()[0].title, QStringLiteral("Попередження"));
    EXPECT_EQ(p.messages.asked()[0].timeoutMs, 15000);
    EXPECT_TRUE(d.isVisible());
    submit(d, QStringLiteral("olena"), QStringLiteral("y"));
    EXPECT_EQ(p.messages.asked().size(), 2);  // the third ends it without a word
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(p.ctx.dostup, 0);
    EXPECT_EQ(checks, 2);  // the empty login is never checked
}

TEST(LogonDialog, RightPasswordLogsOnWithTheTrimmedLogin) {
    Program p;
    admin::logon d(
        p.ctx,
        [](const QString& l, const QString& pw) {
            return l == QStringLiteral(" admin") && pw == QStringLiteral("907");
        },
        QStringList(), &p.messages);
    d.show();
    submit(d, QStringLiteral(" admin"), QStringLiteral("907"));
    EXPECT_EQ(p.ctx.dostup, 1);
    EXPECT_EQ(p.ctx.username, QStringLiteral("admin"));
    EXPECT_TRUE(p.messages.asked().isEmpty());
}

TEST(LogonDialog, LoginIsCompletedFromTheThirdCharacter) {
    Program p;
    admin::logon d(p.ctx, {}, {QStringLiteral("petro"), QStringLiteral("admin")}, &p.messages);
    d.show();
    QLineEdit* box = d.loginBox();
    box->setFocus();
    type(box, QStringLiteral("ad"));
    EXPECT_EQ(box->text(), QStringLiteral("ad"));
    type(box, QStringLiteral("m"));
    EXPECT_EQ(box->text(), QStringLiteral("admin"));
    EXPECT_EQ(box->selectedText(), QStringLiteral("in"));
    EXPECT_EQ(box->cursorPosition(), 3);
    type(box, QStringLiteral("x"));  // replaces the proposal; no login begins so
    EXPECT_EQ(box->text(), QStringLiteral("admx"));
    box->clear();
    type(box, QStringLiteral("ADM"));
    EXPECT_EQ(box->text(), QStringLiteral("ADM"));
    box->clear();
    type(box, QStringLiteral("a. @_b"));
    EXPECT_EQ(box->text(), QStringLiteral("ab"));
    EXPECT_EQ(box->maxLength(), 15);
    EXPECT_EQ(d.passwordBox()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(admin::loginProposal({QStringLiteral("admin")}, QStringLiteral("adm"), 3),
              QStringLiteral("admin"));
}

namespace {

// A program laid out by the data tool, started in multi-user mode with the real log-on dialog,
// whose submissions the test makes.
struct MultiUserStart {
    Program p{1};
    shell::Startup* startup = nullptr;
    QStringList passwords;
    QPixmap dialogShot;

    MultiUserStart() {
        EXPECT_TRUE(mkdata::layOut(QStringLiteral(VESSAR_SOURCE_DIR "/data/rows"), p.root));
    }

    std::unique_ptr<shell::Startup> make() {
        auto factory = [this]() -> std::unique_ptr<kernel::Administration> {
            auto a = p.object();
            admin::admin* raw = a.get();
            admin::AdminHooks hooks;
            hooks.logonDialog = [this, raw](platform::RunContext& c) {
                admin::logon d(
                    c, [raw](const QString& l, const QString& pw) { return raw->checkpass(l, pw); },
                    admin::storedLogins(admin::adminFolder(c.drvessar)), &p.messages);
                QTimer::singleShot(0, &d, [&] {
                    dialogShot = d.grab();
                    for (const QString& pw : passwords) {
                        if (!d.isVisible()) break;
                        submit(d, QStringLiteral("admin"), pw);
                    }
                });
                d.exec();
            };
            a->setHooks(std::move(hooks));
            return a;
        };
        return std::make_unique<shell::Startup>(
            p.ctx, [] { return QString(); }, factory);
    }
};

}  // namespace

TEST(MultiUserStart, ThreeWrongPasswordsEndTheRun) {
    MultiUserStart s;
    s.passwords = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
    auto startup = s.make();
    EXPECT_FALSE(startup->begin());
    EXPECT_EQ(s.p.ctx.dostup, 0);
    EXPECT_EQ(s.p.messages.asked().size(), 2);
    // The run never entered the registry.
    EXPECT_TRUE(rows(s.p.ws() + QStringLiteral("fbdmonitor.dbf")).empty());
    testout::save(s.dialogShot, QStringLiteral("admin_logon.png"));
}

TEST(MultiUserStart, RightPasswordOpensTheMainWindowWithTheMultiUserMenu) {
    MultiUserStart s;
    s.passwords = {QStringLiteral("1"), QStringLiteral("907")};
    auto startup = s.make();
    ASSERT_TRUE(startup->begin());
    EXPECT_EQ(s.p.ctx.username, QStringLiteral("admin"));
    EXPECT_EQ(rows(s.p.ws() + QStringLiteral("fbdmonitor.dbf")).size(), 1u);
    shell::mavazeru main(s.p.ctx, startup->administration());
    main.start(false);
    main.resize(1000, 600);
    main.show();
    main.activated();
    QAction* admin = main.menuAction(QStringLiteral("D7"));
    ASSERT_TRUE(admin);
    EXPECT_EQ(admin->text(), QStringLiteral("Адміністрування"));
    ASSERT_TRUE(main.menuAction(QStringLiteral("D71")));
    EXPECT_EQ(main.menuAction(QStringLiteral("D71"))->text(), QStringLiteral("Права користувачів"));
    QApplication::processEvents();
    testout::save(main.grab(), QStringLiteral("admin_main.png"));
    if (QMenu* service = admin->menu()) {
        service->popup(main.mapToGlobal(QPoint(200, 40)));
        QApplication::processEvents();
        testout::save(service->grab(), QStringLiteral("admin_menu.png"));
        service->close();
    }
    main.close();
    startup->end();
    EXPECT_TRUE(rows(s.p.ws() + QStringLiteral("fbdmonitor.dbf")).empty());
}

TEST(MultiUserStart, AUserWithoutTheRightToOpenIsRefused) {
    MultiUserStart s;
    {
        auto a = s.p.object();
        ASSERT_TRUE(a->create());
        ASSERT_TRUE(
            appendRow(s.p.ws() + QStringLiteral("fbdperson.dbf"),
                      {{QStringLiteral("iff"), xbase::Value::text(QStringLiteral("_GUEST0001"))},
                       {QStringLiteral("Login"), xbase::Value::text(QStringLiteral("admin2"))},
                       {QStringLiteral("Password"),
                        xbase::Value::text(admin::hashPassword(QStringLiteral("g1"), 1000))}}));
    }
    auto a = s.p.object();
    ASSERT_TRUE(a->create());
    ASSERT_TRUE(a->checkpass(QStringLiteral("admin2"), QStringLiteral("g1")));
    s.p.ctx.username = QStringLiteral("admin2");
    a->verify_data(3);
    ASSERT_TRUE(shell::createmenu(s.p.ctx.drdata, true));
    shell::mavazeru main(s.p.ctx, *a);
    main.start(false);
    main.activated();
    QAction* open = main.menuAction(QStringLiteral("A2"));
    ASSERT_TRUE(open);
    s.p.messages.clear();
    open->trigger();
    ASSERT_FALSE(s.p.messages.asked().isEmpty());
    EXPECT_EQ(s.p.messages.last().text,
              QStringLiteral("У Вас відсутні права для виконнання даної операції..."));
    EXPECT_EQ(s.p.messages.last().title, QStringLiteral("Повідомлення..."));
}

TEST(Splash, RunsItsWorkAfterTheWaitAndCloses) {
    bool ran = false;
    QPixmap shot;
    admin::zastavka splash([&] { ran = true; }, 300);
    QTimer::singleShot(50, &splash, [&] {
        shot = splash.grab();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(&splash, &key);  // ends the wait early
    });
    QElapsedTimer t;
    t.start();
    splash.exec();
    EXPECT_TRUE(ran);
    EXPECT_LT(t.elapsed(), 300);
    EXPECT_FALSE(splash.isVisible());
    testout::save(shot, QStringLiteral("admin_splash.png"));
}

TEST(LogonDialog, LoginsAreReadAfreshForEachProposal) {
    Program p;
    QStringList stored;
    admin::logon d(
        p.ctx, [](const QString&, const QString&) { return false; },
        admin::logon::Logins([&] { return stored; }), &p.messages);
    d.show();
    type(d.loginBox(), QStringLiteral("adm"));
    EXPECT_EQ(d.loginBox()->text(), QStringLiteral("adm"));
    stored << QStringLiteral("admin");  // the first administrator, made by the failed try
    d.loginBox()->clear();
    type(d.loginBox(), QStringLiteral("adm"));
    EXPECT_EQ(d.loginBox()->text(), QStringLiteral("admin"));
}

// The dialog carries its icon and its picture from the program folder, and stays where it
// was placed: a drag of its title bar moves it back.
TEST(LogonDialog, IconPictureAndItCannotBeMoved) {
    Program p;
    ASSERT_TRUE(mkdata::layOut(QStringLiteral(VESSAR_SOURCE_DIR "/data/rows"), p.ctx.dirstart));
    admin::logon d(p.ctx, {}, QStringList(), &p.messages);
    d.show();
    ASSERT_TRUE(testgui::waitFor([&] { return d.isVisible(); }));
    EXPECT_FALSE(d.windowIcon().isNull());
    ASSERT_NE(d.picture(), nullptr);
    EXPECT_TRUE(d.picture()->isVisible());
    EXPECT_FALSE(d.picture()->pixmap().isNull());
    const QPoint placed = d.pos();
    d.move(placed + QPoint(60, 40));  // where the window manager puts a dragged window
    EXPECT_TRUE(testgui::waitFor([&] { return d.pos() == placed; }));
    const QString dir = qEnvironmentVariable("VESSAR_SCREENSHOTS");
    if (!dir.isEmpty()) d.grab().save(dir + QStringLiteral("/logon.png"));
}
