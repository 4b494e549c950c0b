/*
 * Drives the administration windows the way a user does, by typing, clicking and answering
 * messages, and then reads the tables to see what was written. An edit goes from the window into
 * its data object, from there into the tables, and in two tests on into a new program run that
 * logs on as the new user. Messages go to a scripted object that gives queued answers, so an
 * answer must be queued before the action that asks; without one the question counts as
 * unanswered. Modal dialogs likewise need their reply arranged before they open.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

#include "../../tools/mkdata/mkdata.h"
#include "admin/logondialog.h"
#include "adminui/frmacces.h"
#include "adminui/frmotdel.h"
#include "adminui/frmpermiss.h"
#include "adminui/passdialogs.h"
#include "platform/gui/controls.h"
#include "sampledb/generator.h"
#include "shell/startup.h"
#include "testout.h"
#include "uidrive.h"
#include "uifixture.h"
#include "waitfor.h"

using namespace admintest;
using uidrive::clickCell;
using uidrive::type;

namespace {

// findChild gives null for a name the window does not have, so callers must pass the exact object
// name.
QToolButton* button(QWidget* w, const char* name) {
    return w->findChild<QToolButton*>(QString::fromLatin1(name));
}

// Answers the password confirmation with a text (Згода) or Відміна.
void confirmWith(const std::optional<QString>& text) {
    // Must be called before the save that opens the dialog. The text is captured by value, because
    // the handler runs after this function has returned; no text means Cancel is pressed.
    uidrive::whenDialog(QStringLiteral("frmpass"), [text](QDialog* d) {
        auto* f = static_cast<adminui::frmpass*>(d);
        if (text) type(f->box(), *text);
        f->findChild<QPushButton*>(text ? QStringLiteral("cmdok") : QStringLiteral("cmdcancel"))
            ->click();
    });
}

// The window uses the site's context and object, so s stands above w and is destroyed after it.
struct Window {
    AdminSite s;
    std::unique_ptr<adminui::frmpermiss> w;
    explicit Window(int bases = 2) : s(bases) {
        EXPECT_TRUE(mkdata::layOut(QStringLiteral(VESSAR_SOURCE_DIR "/data/rows"), s.p.root));
        EXPECT_TRUE(appendRow(
            s.p.ws() + QStringLiteral("fbdotdel.dbf"),
            {{QStringLiteral("no"), xbase::Value::text(QStringLiteral("0012"))},
             {QStringLiteral("name"), xbase::Value::text(QStringLiteral("ВІДДІЛ КАДРІВ"))}}));
        // Built only after the data rows and department 0012 are in the tables.
        w = std::make_unique<adminui::frmpermiss>(s.p.ctx, *s.object);
        EXPECT_TRUE(w->load());
        w->resize(1100, 650);
        w->show();
        // Lets the show and resize take effect before a test clicks on cells.
        QApplication::processEvents();
    }
};

// A new run of the program folder in multi-user mode whose log-on dialog is answered with a
// login and password.
struct LogOn {
    // The order of these members matters: ctx keeps a pointer to messages, and run is built on
    // ctx.
    platform::ScriptedMessages messages;
    platform::RunContext ctx;
    shell::Startup run;
    LogOn(AdminSite& site, const QString& login, const QString& password)
        : ctx(prepared(site.p.root, messages)),
          run(
              ctx, [] { return QString(); },
              [this, &site, login, password]() -> std::unique_ptr<kernel::Administration> {
                  // The dialog hook needs the object it belongs to, so the object is made with
                  // empty hooks first and gets the real ones through setHooks. The raw pointer
                  // stays good after the return, because moving the unique_ptr does not move the
                  // object.
                  auto a = std::make_unique<admin::admin>(ctx, admin::AdminHooks{}, &site.p.clock);
                  admin::admin* raw = a.get();
                  admin::AdminHooks hooks;
                  hooks.logonDialog = [this, raw, login, password](platform::RunContext& c) {
                      admin::logon d(
                          c,
                          [raw](const QString& l, const QString& pw) {
                              return raw->checkpass(l, pw);
                          },
                          QStringList(), &messages);
                      // exec blocks until the dialog closes, so the typing and the click wait on a
                      // zero timer that fires inside the dialog's own event loop.
                      QTimer::singleShot(0, &d, [&d, login, password] {
                          d.loginBox()->setText(login);
                          d.passwordBox()->setText(password);
                          d.findChild<QPushButton*>(QStringLiteral("agree"))->click();
                      });
                      d.exec();
                  };
                  a->setHooks(std::move(hooks));
                  return a;
              }) {}
    // Static, because it runs while ctx is still being built and must not touch the other members.
    static platform::RunContext prepared(const QString& root, platform::ScriptedMessages& m) {
        platform::RunContext c = *platform::RunContext::forProgramFolder(root);
        c.messages = &m;
        c.gmultiuser = true;
        return c;
    }
};

}  // namespace

TEST(Frmpermiss, AddAUserWithDepartmentPasswordDatabaseAndGroupThenLogOnAsThem) {
    Window t;
    adminui::frmpermiss& w = *t.w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Адміністрування"));
    EXPECT_EQ(button(&w, "cmdNew")->toolTip(), QStringLiteral("Новий користувач"));
    EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("lblName"))->text(), QStringLiteral("admin"));
    testout::save(w.grab(), QStringLiteral("adminui_frmpermiss_card.png"));

    // A mark outside an edit only tells how to change it.
    w.userTabs()->setCurrentIndex(1);
    clickCell(w.basesGrid(), 0, 0);
    ASSERT_FALSE(t.s.p.messages.asked().isEmpty());
    EXPECT_EQ(t.s.p.messages.last().text,
              QStringLiteral("Для зміни реквізиту увійдіть в режим редагування."));
    EXPECT_EQ(t.s.p.messages.last().title, QStringLiteral("Повідомлення."));
    EXPECT_FALSE(w.data().dataMark(0, 0));
    // Emptied so that the check after the refused login sees only messages that came later.
    t.s.p.messages.clear();

    // The add brings the card page to the front, locks the group page and puts Save in the place
    // of New.
    button(&w, "cmdNew")->click();
    ASSERT_TRUE(w.idadd());
    EXPECT_EQ(w.userTabs()->currentIndex(), 0);
    EXPECT_FALSE(w.leftTabs()->isTabEnabled(1));
    EXPECT_FALSE(button(&w, "cmdNew")->isVisible());
    EXPECT_TRUE(button(&w, "cmdSave")->isVisible());
    // A login another user has is refused.
    type(w.field(QStringLiteral("Login")), QStringLiteral("olena"));
    // Return finishes the entry and sets off the check for a login already in use, which empties
    // the box.
    uidrive::key(w.field(QStringLiteral("Login")), Qt::Key_Return);
    ASSERT_FALSE(t.s.p.messages.asked().isEmpty());
    EXPECT_EQ(t.s.p.messages.last().text, QStringLiteral("Користувач з таким іменем вже існує"));
    EXPECT_TRUE(w.field(QStringLiteral("Login"))->text().isEmpty());
    type(w.field(QStringLiteral("Login")), QStringLiteral("petro"));
    type(w.field(QStringLiteral("PIB")), QStringLiteral("Петренко Петро Петрович"));
    type(w.field(QStringLiteral("Pidrozd")), QStringLiteral("12"));
    // "12" is filled up to "0012", the code of the department planted by the fixture, and its name
    // appears beside it.
    uidrive::key(w.field(QStringLiteral("Pidrozd")), Qt::Key_Return);
    EXPECT_EQ(w.field(QStringLiteral("Pidrozd"))->text(), QStringLiteral("0012"));
    EXPECT_EQ(w.departmentName()->text(), QStringLiteral("ВІДДІЛ КАДРІВ"));
    type(w.field(QStringLiteral("Password")), QStringLiteral("тайна1"));
    EXPECT_EQ(w.field(QStringLiteral("Password"))->echoMode(), QLineEdit::Password);
    // The focused box is highlighted.
    EXPECT_EQ(w.field(QStringLiteral("Password"))->palette().color(QPalette::Base),
              QColor(255, 255, 210));

    // Its databases: the first with the group "Користувачі".
    w.userTabs()->setCurrentIndex(1);
    QApplication::processEvents();
    clickCell(w.basesGrid(), 0, 0);
    EXPECT_TRUE(w.data().dataMark(w.currentUser(), 0));
    // Rows count from 0, so row 5 is the sixth group.
    clickCell(w.userGroupsGrid(), 5, 0);
    EXPECT_TRUE(w.data().groupMark(w.currentUser(), 0, 5));
    testout::save(w.grab(), QStringLiteral("adminui_frmpermiss_bases.png"));

    // A confirmation that differs keeps the add going.
    confirmWith(QStringLiteral("інша"));
    // Called directly rather than through the button, to see that the save reports false.
    EXPECT_FALSE(w.cmdSave());
    EXPECT_EQ(t.s.p.messages.last().text, QStringLiteral("Паролі не співпадають!!!"));
    EXPECT_TRUE(w.idadd());
    // No text presses Cancel in the confirmation. The add is still open afterwards, so the third
    // try needs only the right password and nothing typed again.
    confirmWith(std::nullopt);
    EXPECT_FALSE(w.cmdSave());
    EXPECT_TRUE(w.idadd());
    confirmWith(QStringLiteral("тайна1"));
    button(&w, "cmdSave")->click();
    EXPECT_FALSE(w.idadd());
    EXPECT_TRUE(w.leftTabs()->isTabEnabled(1));
    const QString stored = t.s.passwordOf(QStringLiteral("petro"));
    // What reaches the table is the hash, not the typed password.
    EXPECT_TRUE(admin::isPasswordHash(stored));
    auto person = rows(t.s.p.ws() + QStringLiteral("fbdperson.dbf"));
    // admin and olena were there before, so petro is the third row, index 2.
    ASSERT_EQ(person.size(), 3u);
    EXPECT_EQ(person[2][QStringLiteral("pidrozd")], QStringLiteral("0012"));
    // The password never shows again.
    EXPECT_TRUE(w.field(QStringLiteral("Password"))->text().isEmpty());

    // The group page shows the new member.
    w.leftTabs()->setCurrentIndex(1);
    QApplication::processEvents();
    EXPECT_EQ(w.page(), 2);
    EXPECT_FALSE(button(&w, "cmdNew")->isVisible());
    w.groupsGrid()->setCurrentRow(5);
    QApplication::processEvents();
    // The list has a row for each of the three users, and petro's, the last, carries the check.
    EXPECT_EQ(w.membersGrid()->model()->rowCount(), 3);
    EXPECT_EQ(w.membersGrid()->model()->index(2, 0).data(Qt::CheckStateRole).toInt(),
              int(Qt::Checked));
    testout::save(w.grab(), QStringLiteral("adminui_frmpermiss_groups.png"));
    button(&w, "cmdExit")->click();
    EXPECT_FALSE(w.isVisible());

    // A new run: the log-on dialog takes the new user, and the rights are theirs.
    LogOn logged(t.s, QStringLiteral("petro"), QStringLiteral("тайна1"));
    shell::Startup& run = logged.run;
    platform::ScriptedMessages& messages = logged.messages;
    ASSERT_TRUE(run.begin());
    EXPECT_EQ(logged.ctx.username, QStringLiteral("petro"));
    kernel::Administration& a = run.administration();
    // The group on database 0 grants FindDoc and PreviewDoc but not BDedit. Database 1 was never
    // marked for petro, so the same FindDoc is refused there.
    EXPECT_TRUE(a.verefy_user(QStringLiteral("FindDoc"), t.s.p.baseId(0)));
    EXPECT_TRUE(a.verefy_user(QStringLiteral("PreviewDoc"), t.s.p.baseId(0)));
    EXPECT_FALSE(a.verefy_user(QStringLiteral("FindDoc"), t.s.p.baseId(1)));
    EXPECT_FALSE(a.verefy_user(QStringLiteral("BDedit"), t.s.p.baseId(0)));
    EXPECT_FALSE(a.verefy_user(QStringLiteral("ADMIN")));
    EXPECT_EQ(messages.last().text,
              QStringLiteral("У Вас відсутні права для виконнання даної операції..."));
    run.end();
}

TEST(Frmpermiss, CommandsRefuseAndAskAsTheyShould) {
    Window t;
    adminui::frmpermiss& w = *t.w;
    auto& m = t.s.p.messages;
    // "admin" is never deleted, also after Yes.
    m.queueAnswer(platform::answer::Yes);
    button(&w, "cmdDelete")->click();
    // At least two messages: the question, then the refusal that follows even the Yes.
    ASSERT_GE(m.asked().size(), 2);
    EXPECT_EQ(m.asked()[0].text,
              QStringLiteral("Ви справді хочете видалити \nкористувача \"admin\" - admin П.І.?"));
    EXPECT_EQ(m.asked()[0].title, QStringLiteral("Видалення"));
    EXPECT_EQ(m.asked()[0].timeoutMs, 15000);
    EXPECT_EQ(m.last().text, QStringLiteral("Користувача з логіном 'admin' не можна видаляти!!!"));
    EXPECT_EQ(w.data().userCount(), 2);
    // A question left unanswered deletes nothing.
    m.clear();
    // Row 1 is olena, who is not protected as admin is, so only the missing answer keeps her.
    w.usersGrid()->setCurrentRow(1);
    button(&w, "cmdDelete")->click();
    EXPECT_EQ(w.data().userCount(), 2);
    // Edit, an empty login cannot happen, but an empty password is kept unless typed: save
    // without the dialog.
    button(&w, "cmdEdit")->click();
    ASSERT_TRUE(w.idedit());
    // The login can be typed while a user is added but is locked in a later edit.
    EXPECT_FALSE(w.field(QStringLiteral("Login"))->isEnabled());
    type(w.field(QStringLiteral("Posada")), QStringLiteral("бухгалтер"));
    // Exit while editing asks; Cancel (or no answer) stays.
    m.clear();
    button(&w, "cmdExit")->click();
    EXPECT_EQ(m.last().text, QStringLiteral("Зберегти зміни?"));
    // DefButton3 makes the third button, Cancel, the default, in line with an unanswered question
    // keeping the window open.
    EXPECT_EQ(m.last().type,
              platform::mb::YesNoCancel + platform::mb::IconError + platform::mb::DefButton3);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.idedit());
    // Yes saves and closes.
    m.queueAnswer(platform::answer::Yes);
    // One click does both steps: the edit is saved, then the window closes.
    button(&w, "cmdExit")->click();
    EXPECT_FALSE(w.isVisible());
    auto person = rows(t.s.p.ws() + QStringLiteral("fbdperson.dbf"));
    EXPECT_EQ(person[1][QStringLiteral("posada")], QStringLiteral("бухгалтер"));
    // The password box stayed empty during the edit, so the old password must still be accepted.
    EXPECT_TRUE(
        admin::passwordMatches(t.s.passwordOf(QStringLiteral("olena")), QStringLiteral("pw")));
}

TEST(Frmpermiss, MarksFollowTheRuleOfTheLoggedOnUser) {
    Window t;
    // A user of group 3 on the database may not change marks; the box goes back.
    t.s.link(QStringLiteral("_USER00002"), t.s.key(0), QStringLiteral(",3"), QString());
    t.s.p.ctx.username = QStringLiteral("olena");
    t.s.p.ctx.iduser = QStringLiteral("_USER00002");
    // A second window, made after the context names olena as the logged-on user; the fixture's own
    // window was loaded before that.
    adminui::frmpermiss w(t.s.p.ctx, *t.s.object);
    ASSERT_TRUE(w.load());
    w.show();
    w.cmdEdit();
    w.userTabs()->setCurrentIndex(1);
    w.usersGrid()->setCurrentRow(0);
    // The refused click leaves the mark off and, as the next checks show, gives no message.
    w.basesGrid()->clickMark(0);
    EXPECT_FALSE(w.data().dataMark(0, 0));
    EXPECT_TRUE(t.s.p.messages.asked().isEmpty());
    // Group 2 there lets them.
    w.cmdCancel();
    // This link concerns database 1 only, and the edit is opened anew after it. The rule is
    // applied for each database, so row 1 now accepts the mark.
    t.s.link(QStringLiteral("_USER00002"), t.s.key(1), QStringLiteral(",2"), QString());
    w.cmdEdit();
    w.basesGrid()->setCurrentRow(1);
    w.basesGrid()->clickMark(1);
    EXPECT_TRUE(w.data().dataMark(0, 1));
    w.cmdCancel();
    EXPECT_FALSE(w.data().dataMark(0, 1));  // cancelling reads every mark again
}

TEST(Frmpermiss, RightsCheckListForOwnRightsAndGroups) {
    AdminSite s(1);
    // On database 0 olena belongs to group 7, the guests, and has right 3 of her own, so the list
    // below mixes both sources.
    s.link(QStringLiteral("_USER00002"), s.key(0), QStringLiteral(",7"), QStringLiteral(",3"));
    // No window is needed: the check lists work directly on the data object, which is read again
    // after each dialog.
    adminui::PermissData data(s.p.ctx, s.object.get());
    ASSERT_TRUE(data.open());
    {
        // User 1 and database 0 with -1 for the group make this the list of the user's own rights.
        // The next dialog passes -1, 6, -1 and shows a group's rights instead.
        adminui::frmacces d(data, QStringLiteral("tmp_DAcces"), QStringLiteral("olena"), 1, -1, 0,
                            QStringLiteral("База з дуже довгою назвою, яка не вміщається у рядок"),
                            QString(), QString(), 1, &s.p.messages);
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Права користувачa - olena"));
        // A long database name is cut to its first 37 characters after the caption.
        EXPECT_EQ(
            d.baseLine()->text(),
            QStringLiteral("База даних: ") +
                QStringLiteral("База з дуже довгою назвою, яка не вміщається у рядок").left(37));
        EXPECT_EQ(d.groupLine()->text(), QStringLiteral("Група користувачів: Гості"));
        ASSERT_EQ(d.boxCount(), 22);
        // Boxes count from 0 and rights from 1, so box 6 is right 7. Numbers of one digit get a
        // leading blank to line up with the others.
        EXPECT_EQ(d.box(6)->text(), QStringLiteral(" 7. Робота з примітками (comm)"));
        EXPECT_EQ(d.box(15)->text(), QStringLiteral("16. Пошук"));
        // Guests grant 16 and 17: those own boxes are locked at their value.
        EXPECT_TRUE(d.groupBox(15)->isChecked());
        EXPECT_TRUE(d.box(15)->isReadOnly());
        EXPECT_TRUE(d.box(15)->isBlue());
        // Box 2 is right 3, the one the link gave olena herself.
        EXPECT_TRUE(d.box(2)->isChecked());
        d.show();
        d.box(15)->click();
        // The locked box is blue from the group's grant yet has no check of its own, and the click
        // changes neither.
        EXPECT_FALSE(d.box(15)->isChecked());
        d.box(4)->click();
        EXPECT_TRUE(d.box(4)->isBlue());
        d.box(2)->click();
        // The colour follows the check here: box 4 was switched on and turns blue, box 2 was
        // switched off and loses it.
        EXPECT_FALSE(d.box(2)->isBlue());
        testout::save(d.grab(), QStringLiteral("adminui_frmacces.png"));
        d.saveButton()->click();
    }
    EXPECT_TRUE(data.ownMark(1, 0, 4));
    EXPECT_FALSE(data.ownMark(1, 0, 2));
    // Right 16 still comes from the group alone; saving does not copy a group's right into the
    // user's own.
    EXPECT_FALSE(data.ownMark(1, 0, 15));
    {
        // A standard group is shown, never changed.
        adminui::frmacces d(data, QStringLiteral("tmpAcces2"), QStringLiteral("Гості"), -1, 6, -1,
                            QString(), QStringLiteral("Гості"), QString(), 2);
        // Index 6 is the seventh group, and the title names it without a user.
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Права - Гості"));
        EXPECT_TRUE(d.saveButton()->isHidden());
        EXPECT_TRUE(d.box(0)->isReadOnly());
        // Box 16 is right 17, the second item of the guests' list "16,17".
        EXPECT_TRUE(d.box(16)->isChecked());
    }
    const int g = data.addGroup();
    {
        adminui::frmacces d(data, QStringLiteral("tmpAcces"), QStringLiteral("olena"), 1, g, 0,
                            QStringLiteral("База 0"), QString(), QStringLiteral("1"), 1);
        d.show();
        d.box(1)->click();
        d.box(10)->click();
        d.box(4)->click();
        // Esc leaves without writing.
        uidrive::key(d.box(1), Qt::Key_Escape);
        EXPECT_FALSE(d.isVisible());
    }
    // The three clicks before Esc have left no trace in the group.
    EXPECT_TRUE(data.group(g).right.isEmpty());
    {
        adminui::frmacces d(data, QStringLiteral("tmpAcces"), QStringLiteral("olena"), 1, g, 0,
                            QStringLiteral("База 0"), QString(), QStringLiteral("1"), 1);
        // The boxes are set in the order 1, 10, 4, yet the rights are stored ascending: boxes 1, 4
        // and 10 give ",2,5,11", with a comma in front.
        d.box(1)->setChecked(true);
        d.box(10)->setChecked(true);
        d.box(4)->setChecked(true);
        d.saveButton()->click();
    }
    // The seven standard groups take rows 0 to 6, so the new group is row 7.
    EXPECT_EQ(rows(s.p.ws() + QStringLiteral("fbdtgroup.dbf"))[7][QStringLiteral("right")],
              QStringLiteral(",2,5,11"));
    EXPECT_TRUE(data.accMark(g, 4, 1));
    EXPECT_TRUE(data.accMark(g, 4, 2));
}

TEST(PasswordDialogs, ConfirmationAndThreeAttempts) {
    {
        adminui::frmpass d;
        d.show();
        type(d.box(), QStringLiteral("  abc "));
        d.findChild<QPushButton*>(QStringLiteral("cmdok"))->click();
        ASSERT_TRUE(d.cpass());
        // Blanks around the typed text are dropped before it is returned.
        EXPECT_EQ(*d.cpass(), QStringLiteral("abc"));
        testout::save(d.grab(), QStringLiteral("adminui_frmpass.png"));
    }
    {
        adminui::frmpass d;
        d.show();
        type(d.box(), QStringLiteral("abc"));
        uidrive::key(d.box(), Qt::Key_Escape);
        // After Esc there is no value at all, which lets the caller tell a cancel from typed text.
        EXPECT_FALSE(d.cpass());
        EXPECT_FALSE(d.isVisible());
    }
    platform::ScriptedMessages m;
    auto attempt = [&](adminui::frmcheckpass& d, const QString& text) {
        // The text has to be in the box before the focus moves, since leaving the box judges it.
        // processEvents delivers the focus change before the button is clicked.
        type(d.box(), text);
        d.confirmButton()->setFocus();  // leaving the box counts an attempt
        QApplication::processEvents();
        d.confirmButton()->click();
    };
    {
        adminui::frmcheckpass d(QStringLiteral("secret"), &m);
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Тарвеск"));
        d.show();
        QApplication::setActiveWindow(&d);
        // Focus arrives only in an active window and not at once. Without this wait the first
        // attempt might never be counted.
        ASSERT_TRUE(testgui::waitFor([&] { return d.box()->hasFocus(); }));
        EXPECT_TRUE(testgui::waitFor([&] { return !d.label()->isVisible(); }, 2000));  // it blinks
        attempt(d, QStringLiteral("a"));
        // Three attempts in all: the first wrong one leaves 2, the second leaves 1.
        EXPECT_EQ(m.last().text, QStringLiteral("Неправильно!!!\nУ Вас залишилось 2 спроби!!!"));
        EXPECT_EQ(m.last().timeoutMs, 5000);
        attempt(d, QStringLiteral("b"));
        EXPECT_EQ(m.last().text, QStringLiteral("Неправильно!!!\nУ Вас залишилось 1 спроби!!!"));
        // The label may be in its hidden phase at this moment, so it is shown again for the
        // picture.
        d.label()->show();
        testout::save(d.grab(), QStringLiteral("adminui_frmcheckpass.png"));
        EXPECT_TRUE(d.isVisible());
        d.close();  // no close box: it stays
        EXPECT_TRUE(d.isVisible());
        // The third and last attempt is still accepted, with the blanks around it ignored.
        attempt(d, QStringLiteral(" secret "));
        EXPECT_TRUE(d.cpass());
        EXPECT_FALSE(d.isVisible());
    }
    {
        m.clear();
        adminui::frmcheckpass d(QStringLiteral("secret"), &m);
        d.show();
        QApplication::setActiveWindow(&d);
        ASSERT_TRUE(testgui::waitFor([&] { return d.box()->hasFocus(); }));
        for (const char* t : {"a", "b", "c"}) attempt(d, QString::fromLatin1(t));
        EXPECT_FALSE(d.cpass());
        EXPECT_FALSE(d.isVisible());
        // Only two messages for three wrong attempts: the third closes the dialog without a word.
        EXPECT_EQ(m.asked().size(), 2);
    }
}

TEST(Departments, CodesNamesAndTheDirectoryCommands) {
    AdminSite s(0);
    ASSERT_TRUE(mkdata::layOut(QStringLiteral(VESSAR_SOURCE_DIR "/data/rows"), s.p.root));
    const QString path = s.p.ws() + QStringLiteral("fbdotdel.dbf");
    ASSERT_TRUE(appendRow(
        path, {{QStringLiteral("no"), xbase::Value::text(QStringLiteral("0001"))},
               {QStringLiteral("name"), xbase::Value::text(QStringLiteral("БУХГАЛТЕРІЯ"))}}));
    ASSERT_TRUE(appendRow(
        path, {{QStringLiteral("no"), xbase::Value::text(QStringLiteral("0002"))},
               {QStringLiteral("name"), xbase::Value::text(QStringLiteral("КАНЦЕЛЯРІЯ"))}}));
    // Codes are trimmed and then filled with zeros on the left to four characters, so " 7 "
    // becomes "0007" and an empty entry "0000".
    for (auto [typed, stored] : std::vector<std::pair<const char*, const char*>>{
             {"12", "0012"}, {"", "0000"}, {"1234", "1234"}, {" 7 ", "0007"}})
        EXPECT_EQ(adminui::departmentCode(QString::fromLatin1(typed)), QString::fromLatin1(stored));
    // The code passed in selects the starting row: 0002 is the second row, index 1.
    adminui::frmotdel d(path, QStringLiteral("0002"), &s.p.messages, nullptr, s.p.root);
    d.show();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Довідник підрозділів"));
    EXPECT_EQ(d.grid()->currentRow(), 1);
    // Add a row, type a code and a name.
    uidrive::key(d.grid(), Qt::Key_F5);
    ASSERT_TRUE(d.editing());
    uidrive::key(d.grid(), Qt::Key_F5);  // nothing while editing
    EXPECT_EQ(d.grid()->rowCount(), 3);
    d.grid()->item(2, 0)->setText(QStringLiteral("12"));
    d.grid()->item(2, 1)->setText(QStringLiteral("  відділ кадрів "));
    // Saving puts the entries into their stored form: the code gets its zeros, and the name is
    // trimmed and set in capitals.
    d.save();
    auto stored = rows(path);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[2][QStringLiteral("no")], QStringLiteral("0012"));
    EXPECT_EQ(stored[2][QStringLiteral("name")], QStringLiteral("ВІДДІЛ КАДРІВ"));
    testout::save(d.grab(), QStringLiteral("adminui_frmotdel.png"));
    // Edit, change, Undo: the old values come back.
    d.grid()->setCurrentCell(0, 0);
    d.edit();
    d.grid()->item(0, 1)->setText(QStringLiteral("інше"));
    d.undo();
    EXPECT_EQ(rows(path)[0][QStringLiteral("name")], QStringLiteral("БУХГАЛТЕРІЯ"));
    // Add then Undo: the row is gone, the one before is current.
    d.add();
    // Taking back an add removes the new row, so the table has its three rows again and the last
    // of them, index 2, is current.
    d.undo();
    EXPECT_EQ(rows(path).size(), 3u);
    EXPECT_EQ(d.grid()->currentRow(), 2);
    // Delete answered No still moves on; Yes on the last row stands on the new last one.
    d.grid()->setCurrentCell(0, 0);
    // No answer is queued here, and that counts as No: the row stays, but the selection still goes
    // from 0 to 1.
    d.remove();
    EXPECT_EQ(d.grid()->currentRow(), 1);
    EXPECT_EQ(rows(path).size(), 3u);
    d.grid()->setCurrentCell(2, 0);
    s.p.messages.queueAnswer(platform::answer::Yes);
    // Record 0012 goes, and since it was the last row, the selection falls back to index 1.
    d.remove();
    EXPECT_EQ(rows(path).size(), 2u);
    EXPECT_EQ(d.grid()->currentRow(), 1);
    // A row another handle holds cannot be edited.
    auto other = xbase::Table::open(path, xbase::OpenMode::Shared);
    ASSERT_TRUE(other);
    // Records count from 1 and grid rows from 0, so this holds the row selected next. The other
    // handle is opened shared, which leaves the dialog its access to the table.
    ASSERT_TRUE((*other)->lockRecord(1));
    d.grid()->setCurrentCell(0, 0);
    d.edit();
    EXPECT_FALSE(d.editing());
    EXPECT_EQ(s.p.messages.last().text,
              QStringLiteral("Запис використовується іншим користувачем"));
    // Choosing returns the code; Exit returns nothing.
    d.findChild<QToolButton*>(QStringLiteral("cmdOut"))->click();
    // The row still current is the first one, although editing it was refused: choosing it needs
    // no lock.
    ASSERT_TRUE(d.cno());
    EXPECT_EQ(*d.cno(), QStringLiteral("0001"));
}

TEST(Frmpermiss, MovingToAnotherUserSettlesTheEdit) {
    Window t;
    adminui::frmpermiss& w = *t.w;
    w.usersGrid()->setCurrentRow(1);
    w.cmdEdit();
    type(w.field(QStringLiteral("Posada")), QStringLiteral("касир"));
    // Unanswered: the edit is cancelled and the move goes on.
    w.usersGrid()->setCurrentRow(0);
    // The question is the one Exit asks, but no answer has another effect here: Exit stays in the
    // edit, while a change of row drops it.
    EXPECT_EQ(t.s.p.messages.last().text, QStringLiteral("Зберегти зміни?"));
    EXPECT_EQ(t.s.p.messages.last().title, QStringLiteral("Повідомлення!!!"));
    EXPECT_FALSE(w.idedit());
    EXPECT_EQ(w.currentUser(), 0);
    // The typed text was not kept in the data object either.
    EXPECT_TRUE(w.data().user(1).Posada.isEmpty());
    // Yes saves first.
    w.usersGrid()->setCurrentRow(1);
    w.cmdEdit();
    type(w.field(QStringLiteral("Posada")), QStringLiteral("касир"));
    // Queued before the row changes, because the change itself asks the question and uses the
    // answer.
    t.s.p.messages.queueAnswer(platform::answer::Yes);
    w.usersGrid()->setCurrentRow(0);
    EXPECT_FALSE(w.idedit());
    EXPECT_EQ(w.currentUser(), 0);
    // The save went to row 1, the user being left, although the selection now stands on row 0.
    EXPECT_EQ(rows(t.s.p.ws() + QStringLiteral("fbdperson.dbf"))[1][QStringLiteral("posada")],
              QStringLiteral("касир"));
}

// A database made by the sample generator takes part in multi-user mode: its catalogue entry
// names the settings file that is there, so the administration window shows it active, a new
// user gets it, logs on and may open it.
TEST(Frmpermiss, AGeneratedDatabaseIsActiveAndANewUserOpensIt) {
    // Starts without databases, so the generated one will be the only row in the window's list.
    AdminSite site(0);
    EXPECT_TRUE(mkdata::layOut(QStringLiteral(VESSAR_SOURCE_DIR "/data/rows"), site.p.root));
    sampledb::Options o;
    o.outDir = site.p.root + QStringLiteral("bases/sample");
    o.docs = 40;
    o.maxFiles = 0;
    // The catalogue entry goes into this same program folder, where the window and the later
    // log-on look for it.
    o.catalogueFolder = site.p.root;
    auto made = sampledb::generate(o, platform::Clock::current());
    ASSERT_TRUE(made) << made.message().toStdString();
    // The generated folder gets its administration tables here; outDir has no slash at its end, so
    // one is added.
    ASSERT_TRUE(admin::create_table(o.outDir + u'/'));
    const QString id = QString::fromLatin1(sampledb::kCatalogueId);

    // Opened after the generator has run, so that load finds the new catalogue entry.
    adminui::frmpermiss w(site.p.ctx, *site.object);
    ASSERT_TRUE(w.load());
    w.resize(1100, 650);
    w.show();
    QApplication::processEvents();
    button(&w, "cmdNew")->click();
    ASSERT_TRUE(w.idadd());
    type(w.field(QStringLiteral("Login")), QStringLiteral("petro"));
    type(w.field(QStringLiteral("PIB")), QStringLiteral("Петренко Петро Петрович"));
    type(w.field(QStringLiteral("Password")), QStringLiteral("тайна1"));
    w.userTabs()->setCurrentIndex(1);
    QApplication::processEvents();
    QAbstractItemModel* bases = w.basesGrid()->model();
    ASSERT_EQ(bases->rowCount(), 1);
    bool active = false;
    // Looks through the whole row, so the test does not depend on which column shows the state.
    for (int c = 0; c < bases->columnCount(); ++c)
        active = active || bases->index(0, c).data().toString() == QStringLiteral("Активна");
    EXPECT_TRUE(active);
    clickCell(w.basesGrid(), 0, 0);
    EXPECT_TRUE(w.data().dataMark(w.currentUser(), 0));
    clickCell(w.userGroupsGrid(), 5, 0);
    w.grab().save(QStringLiteral("/tmp/adminui_generated_base.png"));
    // The reply is arranged first, since the click on Save opens the confirmation and waits for
    // it.
    confirmWith(QStringLiteral("тайна1"));
    button(&w, "cmdSave")->click();
    EXPECT_FALSE(w.idadd());
    // Goes through every message since the start: the one about having no active database must not
    // have come up at any point.
    for (const auto& a : site.p.messages.asked())
        EXPECT_NE(a.text, QStringLiteral("Не має ні одної активної бази!!!"));
    button(&w, "cmdExit")->click();

    LogOn logged(site, QStringLiteral("petro"), QStringLiteral("тайна1"));
    shell::Startup& run = logged.run;
    ASSERT_TRUE(run.begin());
    EXPECT_EQ(logged.ctx.username, QStringLiteral("petro"));
    // Rights are asked for by the generator's catalogue id. petro has them only through the sixth
    // group, marked above for this database.
    EXPECT_TRUE(run.administration().verefy_user(QStringLiteral("OpenDoc"), id));
    EXPECT_TRUE(run.administration().verefy_user(QStringLiteral("FindDoc"), id));
    run.end();
}
