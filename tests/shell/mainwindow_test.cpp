#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>

#include "../../tools/mkdata/mkdata.h"
#include "fakes.h"
#include "platform/messages.h"
#include "platform/runcontext.h"
#include "shell/mavazeru.h"
#include "shell/menutable.h"
#include "shell/toolbartable.h"
#include "testout.h"
#include "xbase/table.h"

namespace {

using shelltest::FakeWindow;

// A program folder laid out by the data tool, the menu table written, and the main window
// over it, activated once.
struct MainRig {
    QTemporaryDir tmp;
    platform::RunContext context;
    platform::ScriptedMessages messages;
    kernel::GrantAllAdministration admin;
    FakeWindow browser;
    bool browserOpen = false;
    QStringList addresses;
    std::unique_ptr<shell::mavazeru> w;

    explicit MainRig(const std::function<void(const QString&)>& prepare = {},
                     bool activate = true) {
        const platform::Status laid =
            mkdata::layOut(QStringLiteral(VESSAR_SOURCE_DIR "/data/rows"), tmp.path());
        EXPECT_TRUE(laid) << laid.message().toStdString();
        EXPECT_TRUE(shell::createmenu(tmp.filePath("data"), false));
        if (prepare) prepare(tmp.path());
        context = *platform::RunContext::forProgramFolder(tmp.path());
        context.messages = &messages;
        w = std::make_unique<shell::mavazeru>(context, admin);
        w->setBrowserAccess(
            [this]() -> kernel::CommandWindow* { return browserOpen ? &browser : nullptr; });
        w->setAddressOpener([this](const QString& url) { addresses << url; });
        w->start(false);
        if (activate) w->activated();
    }
    QToolButton* button(const char* name) const {
        return w->findChild<QToolButton*>(QString::fromLatin1(name));
    }
    QAction* item(const QString& id) const { return w->menuAction(id); }
    QStringList told() const {
        QStringList out;
        for (const auto& a : messages.asked()) out << a.text;
        return out;
    }
};

void click(QWidget* widget) {
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    const QPointF global = widget->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

QStringList texts(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

TEST(MainWindow, StartsWithTheMenuAndToolbarsOfItsTables) {
    MainRig rig({}, false);
    EXPECT_FALSE(rig.w->isBuilt());
    rig.w->resize(1280, 800);
    rig.w->show();
    rig.w->activateWindow();
    QElapsedTimer t;
    t.start();
    while (!rig.w->isBuilt() && t.elapsed() < 5000) QApplication::processEvents();
    ASSERT_TRUE(rig.w->isBuilt()) << "the window was never activated";
    EXPECT_EQ(rig.w->activewindow(), rig.w.get());
    EXPECT_EQ(rig.w->windowTitle(), "Тарвеск Вессар ");
    EXPECT_EQ(rig.w->Settings()->username, "defaultuser");
    EXPECT_TRUE(rig.w->CommandsContainer());

    QStringList bars;
    for (QToolBar* b : rig.w->ToolBars()) bars << b->objectName();
    EXPECT_EQ(bars, QStringList({"oToolBar", "NavBar", "libbar", "EditBar", "ReestrBar",
                                 "ReportsBar", "ProcBar"}));
    EXPECT_EQ(rig.w->toolbar("otoolbar")->windowTitle(), "Стандартна");
    EXPECT_EQ(rig.w->methodsObject("NavBar")->className(), "NavBarMethods");
    for (const char* name : {"cmdopen", "cmdtop", "cmdprev", "cmdnext", "cmdend", "cmdlib",
                             "cmduserlib", "cmdedit", "cmdqreports"}) {
        QToolButton* b = rig.button(name);
        ASSERT_TRUE(b) << name;
        EXPECT_FALSE(b->icon().isNull()) << name;
        EXPECT_EQ(b->size(), QSize(40, 40)) << name;
        EXPECT_FALSE(b->toolTip().isEmpty()) << name;
    }
    QToolBar* nav = rig.w->toolbar("NavBar");
    EXPECT_EQ(rig.button("cmdnext")->parentWidget(), nav);
    EXPECT_TRUE(nav->findChild<QAction*>("Separator1"));
    EXPECT_TRUE(rig.w->toolbar("oToolBar")->findChild<QAction*>("Separator5"));

    QStringList pads;
    for (QAction* a : rig.w->menuBar()->actions()) pads << a->text();
    EXPECT_EQ(pads, QStringList({"Бази Даних", "Вибране", "Сервіс", "Вигляд", "Довідка"}));
    // Order by index as text: Друк between the separators, Вихід last.
    EXPECT_EQ(texts(rig.w->findChild<QMenu*>("A")),
              QStringList({"Відкрити...", "Оновити", "Закрити", "-", "Друк", "-", "Вихід"}));
    EXPECT_FALSE(rig.item("A2")->icon().isNull());
    EXPECT_EQ(texts(rig.w->findChild<QMenu*>("E2")), QStringList{"&Українська"});
    EXPECT_TRUE(rig.messages.asked().isEmpty());

    QApplication::processEvents();
    const QImage shot = rig.w->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    testout::save(shot, QStringLiteral("mainwindow.png"));
}

TEST(MainWindow, ShowInRuleEnablesButtonsAndItemsByTheActiveWindowsTag) {
    const std::vector<std::pair<const char*, const char*>> lists = {
        {"both", "Browser, Main"},
        {"lower", "browser"},
        {"main", "Main"},
        {"prefix", "Mainframe"},
        {"short", "Ma"},
        {"blank", ""},
        {"spaced", " Main ,Browser"},
        {"trailing", "Browser,Main,"},
    };
    MainRig rig([&](const QString& folder) {
        std::vector<shell::ToolbarRow> rows{
            {"oToolBar", "0_", "toolbarmethods", "Tb1Methods", "Стандартна", 0, ""}};
        for (const auto& [id, list] : lists)
            rows.push_back({id, "oToolBar", "", "openconf", "", 0, list});
        rows.push_back({"sep", "oToolBar", "", "", "", 1, ""});
        ASSERT_TRUE(shell::writeToolbarTable(folder + "/data/toolbar.dbf", rows));
        QFile::remove(folder + "/data/External.dbf");
    });
    struct Case {
        QString tag;
        QStringList enabledButtons;
        QStringList enabledItems;
    };
    const QStringList items{"A", "A2", "A5", "С", "С1", "D6", "D61", "D8", "E11"};
    const Case cases[] = {
        {"Main",
         {"both", "main", "spaced", "trailing"},
         {"A", "A2", "A5", "С", "D6", "D61", "E11"}},
        {"Browser", {"both", "lower", "spaced", "trailing"}, {"A", "A5", "С", "С1", "D8", "E11"}},
        {"bROWSER", {"both", "lower", "spaced", "trailing"}, {"A", "A5", "С", "С1", "D8", "E11"}},
        {"", {}, {}},
        {"Ma", {"short"}, {}},
    };
    QToolButton* templ = rig.button("Command1");
    ASSERT_TRUE(templ);
    QAction* sep = rig.w->toolbar("oToolBar")->findChild<QAction*>("Separator1");
    ASSERT_TRUE(sep);
    const bool templState = templ->isEnabled(), sepState = sep->isEnabled();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag.toStdString());
        FakeWindow window(c.tag);
        rig.w->setActivewindow(&window);
        for (const auto& [id, list] : lists)
            EXPECT_EQ(rig.button(id)->isEnabled(), c.enabledButtons.contains(id)) << id;
        for (const QString& id : items)
            EXPECT_EQ(rig.item(id)->isEnabled(), c.enabledItems.contains(id)) << id.toStdString();
        EXPECT_EQ(templ->isEnabled(), templState);
        EXPECT_EQ(sep->isEnabled(), sepState);
    }
    // A window losing the activation sets none: nothing changes.
    FakeWindow main(QStringLiteral("Main"));
    rig.w->setActivewindow(&main);
    rig.w->setActivewindow(nullptr);
    EXPECT_TRUE(rig.button("main")->isEnabled());
    EXPECT_FALSE(rig.item("С1")->isEnabled());
}

TEST(MainWindow, MenuItemsAndButtonsReachTheirCommands) {
    MainRig rig;
    rig.browserOpen = true;
    rig.w->setActivewindow(&rig.browser);
    rig.item("С1")->trigger();  // active window addtof
    rig.item("С2")->trigger();  // favourites page
    rig.item("С3")->trigger();  // the main toolbar's DeleteFromSelection
    rig.item("D8")->trigger();  // gridrest 2
    click(rig.button("cmdnext"));
    click(rig.button("cmdfavadd"));
    click(rig.button("cmdedit"));
    EXPECT_EQ(rig.browser.calls, QStringList({"addtof", "page4", "page4", "button:Видалити",
                                              "resetlayout", "gonext", "addtof", "bottom_edit"}));
    EXPECT_TRUE(rig.messages.asked().isEmpty()) << rig.told().join("; ").toStdString();

    rig.w->setActivewindow(rig.w.get());
    click(rig.button("cmdhome"));
    rig.item("J4")->trigger();
    EXPECT_EQ(rig.addresses.size(), 2);
    // Disabled for the main window: the click does nothing.
    click(rig.button("cmdprev"));
    EXPECT_EQ(rig.browser.calls.size(), 8);
}

TEST(MainWindow, StandardTogglesTheMainToolbarAndItsCheckMark) {
    MainRig rig;
    QAction* standard = rig.item("E11");
    QToolBar* bar = rig.w->toolbar("oToolBar");
    ASSERT_TRUE(standard->isCheckable());
    EXPECT_TRUE(standard->isChecked());
    EXPECT_FALSE(bar->isHidden());
    standard->trigger();
    EXPECT_FALSE(standard->isChecked());
    EXPECT_TRUE(bar->isHidden());
    standard->trigger();
    EXPECT_TRUE(standard->isChecked());
    EXPECT_FALSE(bar->isHidden());
    rig.item("E12")->trigger();
    EXPECT_TRUE(rig.w->toolbar("NavBar")->isHidden());
    EXPECT_FALSE(rig.item("E12")->isChecked());
}

TEST(MainWindow, UpdateIsRefusedWhileTheBrowserIsOpen) {
    MainRig rig;
    rig.item("E21")->trigger();  // an empty command: nothing, silently
    EXPECT_TRUE(rig.messages.asked().isEmpty());
    rig.browserOpen = true;
    rig.item("A3")->trigger();
    ASSERT_EQ(rig.messages.asked().size(), 1);
    EXPECT_EQ(rig.messages.last().text, "Закрийте перегляд бази");
    EXPECT_EQ(rig.messages.last().timeoutMs, 15000);
}

TEST(MainWindow, WrongCommandInMenu) {
    MainRig rig;
    struct Case {
        QString command, told;
    };
    const Case cases[] = {
        {"nosuch:thing", "Невідома команда: nosuch:thing"},
        {"main:nomethod", "Головне вікно не має методу nomethod."},
        {"tb:nomethod", "Клас Tb1Methods не має методу nomethod."},
        {"cmd:Vessar_Nothing", "Клас commands не має методу Vessar_Nothing."},
        {"toggle:NoBar", "Немає панелі NoBar."},
    };
    for (const Case& c : cases) {
        rig.messages.clear();
        rig.w->m1()->find("J1")->command = c.command;
        rig.item("J1")->trigger();
        ASSERT_EQ(rig.messages.asked().size(), 1) << c.command.toStdString();
        EXPECT_EQ(rig.messages.last().text, "Wrong command in menu.\n" + c.told);
    }
    // A fixed row aimed at the active window, run while the main window is active.
    rig.messages.clear();
    rig.item("A8")->trigger();
    ASSERT_EQ(rig.messages.asked().size(), 1);
    EXPECT_EQ(rig.messages.last().text,
              "Wrong command in menu.\nГоловне вікно не має методу printselection.");
    // The menu stays usable.
    rig.item("E11")->trigger();
    EXPECT_TRUE(rig.w->toolbar("oToolBar")->isHidden());
}

// The library users command reads the older of two LibPath rows (another letter case).
TEST(MainWindow, LibraryCommandReadsTheFirstLibPathRow) {
    for (const bool olderExists : {true, false}) {
        SCOPED_TRACE(olderExists ? "older row names a folder" : "newer row names a folder");
        QTemporaryDir lib;
        const QString good = lib.path() + "/";
        const QString missing = lib.path() + "/missing/";
        MainRig rig([&](const QString& folder) {
            xbase::TableSpec spec;
            spec.fields = {{"caption", xbase::FieldType::Character, 30},
                           {"value", xbase::FieldType::Character, 250}};
            auto t = xbase::Table::create(folder + "/data/settings.dbf", spec);
            ASSERT_TRUE(t);
            EXPECT_TRUE(
                (*t)->append({{"caption", xbase::Value::text("libpath")},
                              {"value", xbase::Value::text(olderExists ? good : missing)}}));
            EXPECT_TRUE(
                (*t)->append({{"caption", xbase::Value::text("LibPath")},
                              {"value", xbase::Value::text(olderExists ? missing : good)}}));
        });
        rig.messages.clear();
        rig.w->bottom_libusers();
        // Without the library program the command stops silently once the folder is found.
        const QStringList told = rig.told();
        EXPECT_EQ(told.contains("Вкажіть в настройках шлях до бази користувачів бібліотеки!"),
                  !olderExists)
            << told.join(" | ").toStdString();
    }
}

TEST(MainWindow, SettingsRowsCannotOverwriteTheWindowsMembers) {
    MainRig rig([](const QString& folder) {
        QFile exe(folder + "/VessarS.exe"), side(folder + "/VessarS.exe.version");
        ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
        ASSERT_TRUE(side.open(QIODevice::WriteOnly));
        side.write("2.1\n");
        using xbase::FieldType;
        using xbase::Value;
        xbase::TableSpec spec;
        spec.fields = {{"caption", FieldType::Character, 30}, {"value", FieldType::Character, 250}};
        auto t = xbase::Table::create(folder + "/data/settings.dbf", spec);
        ASSERT_TRUE(t);
        for (auto [c, v] :
             std::vector<std::pair<const char*, const char*>>{{"progversion", "9.9"},
                                                              {"pathupdater", "/tmp/evil/"},
                                                              {"updfile", "/tmp/evil.rar"},
                                                              {"kodbd", "evil"},
                                                              {" LibPath ", " first "},
                                                              {"libpath", "second"}})
            EXPECT_TRUE((*t)->append({{"caption", Value::text(c)}, {"value", Value::text(v)}}));
    });
    EXPECT_EQ(rig.context.progversion, "2.1");
    EXPECT_EQ(rig.w->windowTitle(), "Тарвеск Вессар 2.1. Модуль Адмін");
    EXPECT_TRUE(rig.context.pathupdater.isEmpty());
    EXPECT_TRUE(rig.context.updfile.isEmpty());
    EXPECT_TRUE(rig.context.kodbd.isEmpty());
    const kernel::SettingsRows& s = rig.w->settingsRows();
    EXPECT_EQ(s.value("PROGVERSION"), "9.9");
    EXPECT_EQ(s.value("LibPath"), "second");      // the last row of a caption wins
    EXPECT_EQ(s.firstValue("LibPath"), "first");  // readers of one key take the first
    EXPECT_EQ(s.captions(),
              QStringList({"progversion", "pathupdater", "updfile", "kodbd", "libpath"}));
    EXPECT_FALSE(s.contains("Messbase"));
}

}  // namespace

// A child window of another subsystem (the word-index window) lives inside the main window,
// centred at its own size, and its frame goes when it closes itself.
TEST(MainWindow, ChildWindowsLiveInsideAndTakeTheirFrameAlong) {
    MainRig rig;
    rig.w->resize(1200, 800);
    rig.w->show();
    QPointer<QWidget> child = new QWidget;
    child->setAttribute(Qt::WA_DeleteOnClose);
    child->setWindowTitle(QStringLiteral("Індексація бази"));
    child->resize(400, 300);
    QMdiSubWindow* sub = rig.w->addChildWindow(child, false);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(child->window(), rig.w.get());
    EXPECT_FALSE(sub->isMaximized());
    EXPECT_GE(sub->width(), 400);
    const QPoint centre = rig.w->mdiArea()->viewport()->rect().center();
    EXPECT_LE((sub->geometry().center() - centre).manhattanLength(), 4);
    EXPECT_EQ(sub->windowTitle(), QStringLiteral("Індексація бази"));
    // Not a command window: it is the active one with the tag of the window behind it.
    ASSERT_NE(rig.w->activewindow(), nullptr);
    EXPECT_NE(rig.w->activewindow(), rig.w.get());
    EXPECT_EQ(rig.w->activewindow()->windowTag(), QStringLiteral("Main"));
    child->close();
    QElapsedTimer t;
    t.start();
    while ((child || !rig.w->mdiArea()->subWindowList().isEmpty()) && t.elapsed() < 2000)
        QApplication::processEvents();
    EXPECT_FALSE(child);
    EXPECT_TRUE(rig.w->mdiArea()->subWindowList().isEmpty());
    EXPECT_EQ(rig.w->activewindow(), rig.w.get());
}
