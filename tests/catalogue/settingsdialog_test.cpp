/*
 * Drives the settings dialog as a person would: widgets are found by object name or caption,
 * changed and confirmed or cancelled, and the result is checked in a new dialog or straight in the
 * tables. What the dialog needs from outside reaches it through a SettingsContext, so file
 * pickers, the field chooser and the colour dialog are replaced by answers prepared in the test.
 * Such an answer must be ready before the click that asks for it. Tests that need an open database
 * build its files first and pass its folder in the context.
 */
#include "catalogue/settingsdialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include "catalogue/dbfutil.h"
#include "catalogue/filesextentions.h"
#include "catalogue/regext.h"
#include "catalogue/settings.h"
#include "ordering/details.h"
#include "platform/filerunner.h"
#include "platform/messages.h"
#include "platform/secret.h"
#include "platform/text.h"
#include "testout.h"
#include "testutil.h"
#include "xbase/database.h"

using namespace catalogue;

namespace {

// Gives each test a fresh program folder with the default settings and one file association. The
// helpers objects live in the fixture, so they outlast the dialogs a test creates.
class SettingsDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(writeDefaultSettingsTable(settingsTablePath(dir.path())));
        // The only association in the table; the test for duplicate extensions relies on there
        // being exactly one row, in upper case.
        ASSERT_TRUE(writeRegExt(regExtTablePath(dir.path()), {{"PDF", "/bin/true"}}));
    }
    // Points at the fixture's own objects. A test that needs something different changes the
    // returned context before it builds the dialog, for example c.secret for a second person or
    // the callbacks in c.database.
    SettingsContext context(bool multiUser = false, const QString& database = QString()) {
        SettingsContext c;
        c.programFolder = dir.path();
        c.multiUser = multiUser;
        c.messages = &messages;
        c.associations = &associations;
        c.secret = &secret;
        c.details = &forms;
        c.database.folder = database;
        return c;
    }
    // A widget that is not found is reported with its name, since the failing line here is the
    // same for every caller. EXPECT is used because the function has to return a value.
    template <class T>
    T* child(settings& d, const QString& name) {
        T* w = d.findChild<T*>(name);
        EXPECT_TRUE(w) << name.toStdString();
        return w;
    }
    // Takes the n-th radio button of the group, counted from 0 in the order of the child objects.
    // That order need not be the one on the screen, so rearranging how the buttons are created
    // changes what n means.
    QRadioButton* option(settings& d, const QString& group, int n) {
        return child<QGroupBox>(d, group)->findChildren<QRadioButton*>().at(n);
    }
    QTemporaryDir dir;
    platform::ScriptedMessages messages;
    platform::DesktopLauncher launcher;
    // Holds on to launcher, which therefore has to be declared before it.
    Associations associations{launcher};
    platform::UserSecret secret{dir.filePath(QStringLiteral("config"))};
    ordering::DetailsFiles forms;
};

// The single-user dialog has eleven pages. Multi-user mode inserts "Журнали" at index 10, which
// moves "Замовлення" from 10 to 11.
TEST_F(SettingsDialogTest, PagesInBothModes) {
    settings single(context(false));
    EXPECT_EQ(single.windowTitle(), "Настройки");
    EXPECT_EQ(single.pageNames(),
              QStringList({"Перегляд файлів", "Повідомлення", "Реквізити ТАРВЕСК",
                           "Реквізити користувача", "Коментарі", "Пошук файлів", "Архіви БД і ПЗ",
                           "Бібліотека", "Схема відображення", "Вибір полів", "Замовлення"}));
    EXPECT_EQ(single.pages()->currentIndex(), 0);
    // The first page is shown although no row of the list is selected yet, so code that reacts to
    // the list must cope with -1.
    EXPECT_EQ(single.pageList()->currentRow(), -1);
    settings multi(context(true));
    EXPECT_EQ(multi.pageNames().size(), 12);
    EXPECT_EQ(multi.pageNames().indexOf("Журнали"), 10);
    EXPECT_EQ(multi.pageNames().indexOf("Замовлення"), 11);
    // Opening appended ZhurnallPath in multi-user mode only.
    EXPECT_TRUE(*readSetting(settingsTablePath(dir.path()), "ZhurnallPath"));
}

// Settings changed in one dialog and stored by "Ok" are what the next dialog shows;
// "Скасувати" stores nothing.
TEST_F(SettingsDialogTest, OkStoresAndTheNextRunShowsIt) {
    {
        // This dialog lives in its own block and is gone before the next one is built, so the
        // second can know only what was stored.
        settings d(context());
        d.show();
        // Positions count from 0, and the second block shows which words they stand for: comments
        // 2 is "Shared", findfiles 1 is "Main", libcount 3 is "None" and povdani 1 is "2".
        option(d, "comments", 2)->click();
        option(d, "findfiles", 1)->click();
        option(d, "libcount", 3)->click();
        option(d, "povdani", 1)->click();
        child<QCheckBox>(d, "messbase")->setChecked(false);
        child<QCheckBox>(d, "libcomm")->setChecked(false);
        // The SSL box offers the three values the order mail reads.
        auto* ssl = child<QComboBox>(d, "orderssl");
        ASSERT_EQ(ssl->count(), 3);
        EXPECT_EQ(ssl->currentData().toString(), "0");
        // Selects by the value behind the entry, not by its position or visible text, so the test
        // holds if the entries are reordered or reworded.
        ssl->setCurrentIndex(ssl->findData(QStringLiteral("2")));
        // Queued first because the click asks for the file at once and takes the waiting answer.
        messages.queuePick("/etc/ssl/company-ca.pem");
        child<QPushButton>(d, "ordercafile_pick")->click();
        EXPECT_EQ(child<QLineEdit>(d, "ordercafile")->text(), "/etc/ssl/company-ca.pem");
        child<QLineEdit>(d, "orderpassword")->setText("secret;1");
        // The spaces around the login must be gone when it is stored: the next dialog shows "me".
        child<QLineEdit>(d, "orderlogin")->setText("  me  ");
        // A cancelled folder pick keeps the text; a chosen one replaces it.
        child<QLineEdit>(d, "backuppath")->setText("/old/");
        messages.queueCancelledPick();
        child<QPushButton>(d, "backuppath_pick")->click();
        EXPECT_EQ(child<QLineEdit>(d, "backuppath")->text(), "/old/");
        // Given without a final slash on purpose: the folder button adds one, so "/new" becomes
        // "/new/". The certificate button above leaves its path as it was picked.
        messages.queuePick("/new");
        child<QPushButton>(d, "backuppath_pick")->click();
        EXPECT_EQ(child<QLineEdit>(d, "backuppath")->text(), "/new/");
        d.okButton()->click();
        EXPECT_FALSE(d.isVisible());
    }
    {
        settings d(context());
        const SettingsValues v = d.values();
        EXPECT_EQ(v.comments, "Shared");
        EXPECT_EQ(v.findfiles, "Main");
        EXPECT_EQ(v.libCount, "None");
        EXPECT_EQ(v.povdani, "2");
        EXPECT_FALSE(v.messbase);
        // Not touched in the first dialog, so this is the default value going through a save
        // unchanged.
        EXPECT_TRUE(v.messprg);
        EXPECT_FALSE(v.libComm);
        EXPECT_EQ(v.orderSSL, "2");
        EXPECT_EQ(v.orderCAFile, "/etc/ssl/company-ca.pem");
        EXPECT_EQ(v.orderPassword, "secret;1");
        EXPECT_EQ(v.orderLogin, "me");
        EXPECT_EQ(v.backupPath, "/new/");
        // Changed only to be thrown away by the cancel; the table read after this block must still
        // say "me".
        child<QLineEdit>(d, "orderlogin")->setText("other");
        d.cancelButton()->click();
    }
    EXPECT_EQ(*readSetting(settingsTablePath(dir.path()), "OrderLogin"), QString("me"));
    EXPECT_EQ(*readSetting(settingsTablePath(dir.path()), "OrderSSL"), QString("2"));
    // Read from the table because the dialog shows the password in clear and could not tell
    // whether it was stored protected.
    const auto stored = *readSetting(settingsTablePath(dir.path()), "OrderPassword");
    EXPECT_TRUE(platform::UserSecret::isProtected(*stored));
}

// Another person on this computer: the mailbox password stored under the first person's
// key shows as an empty box that says who set it, and their "Ok" keeps it.
TEST_F(SettingsDialogTest, APasswordSetBySomeoneElseIsKeptByTheirOk) {
    {
        // Stores the password under the fixture's key, which plays the first person.
        settings d(context());
        child<QLineEdit>(d, "orderpassword")->setText("owner's");
        d.okButton()->click();
    }
    const auto stored = *readSetting(settingsTablePath(dir.path()), "OrderPassword");
    platform::UserSecret other(dir.filePath(QStringLiteral("other")));
    SettingsContext c = context();
    // Same program folder and table, different key: that is all that makes this dialog belong to
    // somebody else.
    c.secret = &other;
    {
        settings d(c);
        d.show();
        QLineEdit* box = child<QLineEdit>(d, "orderpassword");
        EXPECT_TRUE(box->text().isEmpty());
        EXPECT_EQ(box->placeholderText(), QStringLiteral("Пароль встановлено іншим користувачем"));
        child<QLineEdit>(d, "orderlogin")->setText("other");
        d.okButton()->click();
        EXPECT_FALSE(d.isVisible());
    }
    // The stored text must be identical, while the login changed in the same dialog did get
    // through. Together they show that the save ran and left out only the password.
    EXPECT_EQ(*readSetting(settingsTablePath(dir.path()), "OrderPassword"), stored);
    EXPECT_EQ(*readSetting(settingsTablePath(dir.path()), "OrderLogin"), QString("other"));
    // The first person sees the password again, and without the hint, which belongs only to a
    // password their key cannot open.
    settings mine(context());
    EXPECT_EQ(mine.values().orderPassword, "owner's");
    EXPECT_TRUE(child<QLineEdit>(mine, "orderpassword")->placeholderText().isEmpty());
}

// The button opens a modal dialog, so its click does not return until that dialog closes. A timer
// running inside the modal event loop therefore has to do the typing. "pdf" is then refused
// because "PDF" is listed: extensions are compared without regard to case.
TEST_F(SettingsDialogTest, AnExtensionAlreadyListedIsNotAddedTwice) {
    settings d(context());
    d.show();
    auto* list = child<QTreeWidget>(d, "extentions");
    ASSERT_EQ(list->topLevelItemCount(), 1);
    // Fills the extension dialog once it is up.
    bool filled = false;
    QTimer fill;
    QObject::connect(&fill, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<FilesExtentions*>(QApplication::activeModalWidget());
        // A tick that comes before the dialog is up does nothing; the timer repeats, so the next
        // one tries again.
        if (!dlg) return;
        // Stopped before Ok is pressed, so that no later tick runs these steps a second time.
        fill.stop();
        dlg->extentionBox()->setText("pdf");
        dlg->autoBox()->setChecked(false);
        dlg->programBox()->setText("/bin/sh");
        dlg->okButton()->click();
        filled = true;
    });
    // Must be started before the click below, which blocks until the timer has closed the dialog.
    fill.start(20);
    for (QPushButton* b : d.findChildren<QPushButton*>())
        if (b->text() == "Додати") b->click();
    // Without this check the unchanged row count below could also mean that the extension dialog
    // never opened.
    EXPECT_TRUE(filled);
    EXPECT_EQ(list->topLevelItemCount(), 1);
    ASSERT_FALSE(messages.asked().isEmpty());
    EXPECT_EQ(messages.last().text, "Розширення вже зареєстровано.");
    // The entry that was already there is selected, so the user sees what the message is about.
    EXPECT_EQ(list->currentItem(), list->topLevelItem(0));
}

// Covers the parts that exist only with a database folder: the external files path from info.dbf,
// the update protocols and the print fields of the schema. One press of Ok has to store both the
// path and the ticks.
TEST_F(SettingsDialogTest, PrintFieldsAndTheExternalFilesFolderOfTheOpenDatabase) {
    const QString db = dir.filePath("db");
    ASSERT_TRUE(cattest::makeTable(db + "/info.dbf", {"ID", "FILEPATH"}, {{"X", "/files/"}}));
    const QByteArray schema = platform::encode(
        QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<users><User "
                       "Id=\"DefaultUser\"><CurrentSchema name=\"DefaultSchema\"/><schema "
                       "name=\"DefaultSchema\"><VisualSettings><PrintList><fld name=\"docs\">"
                       "<fld name=\"nd\" visible=\"true\" Caption=\"Позначення\"/><fld "
                       "name=\"nm\" visible=\"\" Caption=\"Назва\"/></fld></PrintList>"
                       "</VisualSettings></schema></User></users>\n"),
        platform::CodePage::Windows1251);
    ASSERT_TRUE(cattest::writeFile(db + "/UsersSettings/usersSettings.xml", schema));
    ASSERT_TRUE(cattest::writeFile(db + "/protupd_001.txt", "a"));
    ASSERT_TRUE(cattest::writeFile(db + "/protupd_002.txt", "b"));
    QString opened;
    SettingsContext c = context(false, db);
    // Records the file instead of opening a viewer. It writes to a local variable by reference, so
    // that variable is declared before the dialog.
    c.database.openfile = [&](const QString& f) { opened = f; };
    settings d(c);
    d.show();
    EXPECT_EQ(child<QLineEdit>(d, "filepath")->text(), "/files/");
    auto* protocols = child<QComboBox>(d, "protocols");
    // Of 001 and 002 the later protocol is selected at the start.
    EXPECT_EQ(protocols->currentText(), "protupd_002.txt");
    for (QPushButton* b : d.findChildren<QPushButton*>())
        if (b->text() == "Переглянути") b->click();
    EXPECT_TRUE(opened.endsWith("protupd_002.txt"));
    auto* grid = child<QTreeWidget>(d, "printfields");
    ASSERT_EQ(grid->topLevelItemCount(), 2);
    // Both ticks are swapped, so a save that handled only one direction, or mixed up the rows,
    // would show in the fields read back.
    grid->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    grid->topLevelItem(1)->setCheckState(0, Qt::Checked);
    child<QLineEdit>(d, "filepath")->setText(" /other/ ");
    d.okButton()->click();
    // The message follows from the changed ticks: the new print fields are stored at once but are
    // used only after the database is opened again.
    EXPECT_EQ(messages.last().text,
              "Зміни по полях друку вступлять в силу після перевідкриття бази!");
    auto fields = readPrintFields(db, "defaultuser");
    ASSERT_TRUE(fields);
    EXPECT_FALSE((*fields)[0].visible);
    EXPECT_TRUE((*fields)[1].visible);
    auto info = openShared(db + "/info.dbf");
    ASSERT_TRUE(info);
    // The spaces typed around the path are removed before it is stored. Record 1 is the only row
    // of this table.
    EXPECT_EQ(textOf(**info, 1, "FILEPATH"), "/other/");
}

// Field lists do not wait for Ok: each is stored as soon as the chooser returns an answer, and the
// dialog stays open.
TEST_F(SettingsDialogTest, FieldListsAreStoredWhenTheChooserConfirms) {
    const QString db = dir.filePath("db");
    QDir().mkpath(db);
    xbase::TableSpec spec;
    // There is no TBLNAME column in this table, so the main row has to be recognised by FIELDTYPE
    // -1 alone.
    spec.fields = {{"FIELDTYPE", xbase::FieldType::Numeric, 3},
                   {"VALUES", xbase::FieldType::Memo, 0}};
    {
        // The block closes the table before the dialog opens it by its own means.
        auto t = xbase::Table::create(db + "/db2settings.dbf", spec);
        ASSERT_TRUE(t);
        ASSERT_TRUE((*t)->append({{"FIELDTYPE", xbase::Value::number(-1)},
                                  {"VALUES", xbase::Value::text("GridFieldList =a,b;")}}));
    }
    std::optional<QString> answer;
    QStringList asked;
    int forgotten = 0;
    SettingsContext c = context(false, db);
    // Stands in for the field chooser. It notes what it was asked and returns answer, where an
    // empty optional means the user left without choosing.
    c.database.chooseFields = [&](const QString& list, const QString& table, const QString& key) {
        asked << list + "|" + table + "|" + key;
        return answer;
    };
    c.database.forgetLayout = [&] { ++forgotten; };
    settings d(c);
    d.show();
    child<QPushButton>(d, "GridFieldList")->click();  // left without confirming
    EXPECT_EQ(*readFieldList(db, "GridFieldList"), "a,b");
    EXPECT_EQ(forgotten, 0);
    answer = "c,a";
    child<QPushButton>(d, "GridFieldList")->click();
    // Both calls were offered "a,b", which shows that the first, unconfirmed visit changed
    // nothing.
    EXPECT_EQ(asked, QStringList({"a,b|docs|GridFieldList", "a,b|docs|GridFieldList"}));
    EXPECT_EQ(*readFieldList(db, "GridFieldList"), "c,a");
    // The saved layout is dropped once, for the confirmed choice only; the abandoned one left the
    // count at 0.
    EXPECT_EQ(forgotten, 1);
    EXPECT_TRUE(d.isVisible());
}

// A container with setusers and kst, as the browser leaves it once the database is open.
void makeContainer(const QString& folder) {
    QDir().mkpath(folder);
    auto db = xbase::Database::create(folder + "/edb.dbc");
    ASSERT_TRUE(db);
    xbase::TableSpec setusers;
    setusers.fields = {{"MUSER", xbase::FieldType::Memo, 0},
                       {"MACHINE", xbase::FieldType::Memo, 0},
                       {"NFORM", xbase::FieldType::Memo, 0},
                       {"NGRID", xbase::FieldType::Memo, 0},
                       {"TSET", xbase::FieldType::Numeric, 1}};
    auto su = (*db)->createTable("setusers", setusers);
    ASSERT_TRUE(su);
    // Only _meseldoc_ is seeded, and under a computer name that no test uses. There is no
    // _fvlsave_ row, so the dialog has to manage without one.
    ASSERT_TRUE((*su)->append({{"MUSER", xbase::Value::text("_meseldoc_")},
                               {"MACHINE", xbase::Value::text("other")},
                               {"TSET", xbase::Value::number(1)}}));
    xbase::TableSpec kst;
    kst.fields = {{"KST", xbase::FieldType::Character, 30}};
    auto k = (*db)->createTable("kst", kst);
    ASSERT_TRUE(k);
    // The first and third states are the same word apart from case and a trailing space, with a
    // different one between them. This is what the test of shared colours works on.
    for (const char* state : {"Чинний ", "Скасований", "чинний"})
        ASSERT_TRUE((*k)->append({{"KST", xbase::Value::text(state)}}));
}

// Follows the preferences and colours along two paths after Ok: to the running program through the
// apply callback, and to the tables, where they are read back by computer name.
TEST_F(SettingsDialogTest, DatabasePreferencesAndStateColours) {
    const QString db = dir.filePath("db");
    makeContainer(db);
    std::optional<QColor> pick;
    bool feldoc = false;
    QString stand, colord;
    // Builds the context anew on each call. The callbacks refer to the local variables above, so
    // changing pick later changes what the next colour dialog answers.
    auto make = [&] {
        SettingsContext c = context(false, db);
        c.computer = "ws1";
        c.pickColour = [&](const QColor&) { return pick; };
        c.database.apply = [&](bool f, const QString&, const QString& s, const QString& co) {
            feldoc = f;
            stand = s;
            colord = co;
        };
        return c;
    };
    {
        settings d(make());
        d.show();
        // The one _meseldoc_ row counts whatever its computer; _fvlsave_ was appended off.
        EXPECT_TRUE(child<QCheckBox>(d, "meseldoc")->isChecked());
        EXPECT_FALSE(child<QCheckBox>(d, "fvlsave")->isChecked());
        auto* grid = child<QTableWidget>(d, "states");
        ASSERT_EQ(grid->rowCount(), 3);
        // The colour before any choice, kept so that the cancelled dialog can be compared with it.
        const QColor base = grid->item(0, 0)->background().color();
        // A cancelled colour dialog keeps the colour.
        grid->setCurrentCell(1, 0);
        child<QPushButton>(d, "choosecolour")->click();
        EXPECT_EQ(grid->item(1, 0)->background().color(), base);
        // A chosen colour goes to every row of that state.
        pick = QColor(255, 0, 0);
        // Choosing red for row 0 must also colour row 2, whose state differs only in case.
        grid->setCurrentCell(0, 0);
        child<QPushButton>(d, "choosecolour")->click();
        EXPECT_EQ(grid->item(0, 0)->background().color(), QColor(255, 0, 0));
        EXPECT_EQ(grid->item(2, 0)->background().color(), QColor(255, 0, 0));
        child<QCheckBox>(d, "meseldoc")->setChecked(false);
        child<QCheckBox>(d, "fvlsave")->setChecked(true);
        d.okButton()->click();
    }
    EXPECT_FALSE(feldoc);
    // The names come in row order, trimmed, with a comma on both sides of each, so a whole name
    // can be searched for as ",name,".
    EXPECT_EQ(stand, ",Чинний,Скасований,чинний,");
    EXPECT_TRUE(colord.startsWith(",255,"));
    auto stored = readStateColours(db, "ws1", 1);
    ASSERT_TRUE(stored && *stored);
    // Pure red is stored as 255, so red is in the lowest byte. Qt's own order without alpha would
    // give 0xFF0000, which is 16711680.
    EXPECT_EQ((*stored)->colours[0], 255u);
    EXPECT_EQ((*stored)->colours[1], 1u);  // written as backcolor
    auto prefs = readDatabasePreferences(db, "ws1");
    ASSERT_TRUE(prefs);
    // The seeded row was on and belongs to another computer, yet switching the box off here is
    // what ws1 reads back.
    EXPECT_FALSE(prefs->meseldoc);
    EXPECT_TRUE(prefs->fvlsave);
    // Another computer has its own favourites switch, not this one's.
    EXPECT_FALSE(readDatabasePreferences(db, "ws2")->fvlsave);
}

// The pictures of every page, for looking at.
TEST_F(SettingsDialogTest, Screenshots) {
    // Without a container and a protocol file the pages that depend on the database would have
    // nothing to show.
    makeContainer(dir.filePath("db"));
    ASSERT_TRUE(cattest::writeFile(dir.filePath("db/protupd_001.txt"), "a"));
    // Multi-user mode together with an open database, so that the journal page and the database
    // pages are included.
    settings d(context(true, dir.filePath("db")));
    d.show();
    for (int i = 0; i < d.pageNames().size(); ++i) {
        d.pageList()->setCurrentRow(i);
        // Lets the page change and its layout take effect before the picture is taken.
        QApplication::processEvents();
        // The number starts at 1 and is padded to two digits, so page 1 becomes
        // settings_page_01.png and the files sort in page order beyond page 9.
        testout::save(d.grab(),
                      QStringLiteral("settings_page_%1.png").arg(i + 1, 2, 10, QChar('0')));
    }
}

}  // namespace
