// The main window as the user meets it around an open database: the menu's "Закрити" with
// the word-index window in front, and the desktop shortcuts made from the free surface's
// menu (right click, Shift+F10, the menu key), kept in data/ShortCuts.dbf.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "python3.h"
#include "samplerig.h"
#include "search/indexdb.h"
#include "shell/shortcuts.h"
#include "uiscript.h"

using samplerig::SampleRig;
using testgui::Script;

namespace {

// Opens a pad of the menu bar and chooses its row, both by mouse.
void chooseFromMenu(shell::mavazeru& main, const QString& pad, const QString& row) {
    QMenuBar* bar = main.menuBar();
    QAction* padAction = nullptr;
    for (QAction* a : bar->actions())
        if (a->text().remove(u'&') == pad) padAction = a;
    ASSERT_NE(padAction, nullptr) << pad.toStdString();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(padAction).center());
    ASSERT_TRUE(testgui::waitFor([] { return testgui::shownPopup() != nullptr; }))
        << pad.toStdString();
    QMenu* popup = testgui::shownPopup();
    QAction* item = nullptr;
    for (QAction* a : popup->actions())
        if (a->text().remove(u'&') == row) item = a;
    ASSERT_NE(item, nullptr) << row.toStdString();
    ASSERT_TRUE(item->isEnabled()) << row.toStdString();
    QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(item).center());
}

QList<QMdiSubWindow*> shownChildren(shell::mavazeru& main) {
    QList<QMdiSubWindow*> out;
    for (QMdiSubWindow* s : main.mdiArea()->subWindowList())
        if (s->isVisible()) out << s;
    return out;
}

}  // namespace

// "Закрити" closes the active window: the word-index window in front of the browser goes,
// the browser and the main window stay; a second "Закрити" closes the browser.
TEST(MainWindowByUser, CloseActsOnTheWordIndexWindowInFront) {
    SampleRig rig(false);
    QPointer<search::indexdb> indexWindow;
    rig.main->setWindowOpener(QStringLiteral("indexdb"), [&] {
        return search::showIndexWindow(
            indexWindow, *rig.main->mdiArea(),
            [&](QWidget* w) { rig.main->addChildWindow(w, false); },
            [&] {
                search::IndexDbServices s;
                s.messages = &rig.messages;
                return s;
            });
    });
    browsing::browser* b = rig.open();
    ASSERT_NE(b, nullptr) << rig.lastMessage();
    rig.main->resize(1200, 900);
    rig.main->show();
    ASSERT_TRUE(testgui::waitFor([&] { return rig.main->isVisible(); }));
    QPointer<browsing::browser> browserAlive(b);
    bool quit = false;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&quit] { quit = true; });

    chooseFromMenu(*rig.main, QStringLiteral("Сервіс"), QStringLiteral("Індексація"));
    ASSERT_TRUE(testgui::waitFor([&] { return indexWindow && indexWindow->isVisible(); }));
    EXPECT_EQ(rig.main->mdiArea()->currentSubWindow()->widget(), indexWindow.data());
    rig.main->grab().save(QStringLiteral("/tmp/crash-indexwindow-front.png"));

    chooseFromMenu(*rig.main, QStringLiteral("Бази Даних"), QStringLiteral("Закрити"));
    ASSERT_TRUE(testgui::waitFor([&] { return !indexWindow || !indexWindow->isVisible(); }));
    EXPECT_TRUE(rig.main->isVisible());
    EXPECT_FALSE(quit);
    ASSERT_TRUE(browserAlive);
    EXPECT_TRUE(browserAlive->isVisible());
    EXPECT_EQ(shownChildren(*rig.main).size(), 1);

    // Opened again and closed again, then the browser behind it.
    chooseFromMenu(*rig.main, QStringLiteral("Сервіс"), QStringLiteral("Індексація"));
    ASSERT_TRUE(testgui::waitFor([&] { return indexWindow && indexWindow->isVisible(); }))
        << (indexWindow ? "hidden" : "gone") << " " << rig.lastMessage();
    chooseFromMenu(*rig.main, QStringLiteral("Бази Даних"), QStringLiteral("Закрити"));
    ASSERT_TRUE(testgui::waitFor([&] { return !indexWindow || !indexWindow->isVisible(); }));
    ASSERT_TRUE(browserAlive);
    chooseFromMenu(*rig.main, QStringLiteral("Бази Даних"), QStringLiteral("Закрити"));
    ASSERT_TRUE(testgui::waitFor([&] { return !browserAlive || !browserAlive->isVisible(); }));
    EXPECT_TRUE(rig.main->isVisible());
    EXPECT_FALSE(quit);
    EXPECT_TRUE(shownChildren(*rig.main).isEmpty());
}

namespace {

// The wizard driven by mouse and keys: "Огляд" picks the sample (the rig's open dialog),
// "Далі >", the caption typed, "Готово".
std::vector<Script::Step> wizardSteps(const QString& caption) {
    auto wizard = [] { return qobject_cast<shell::shortcuts*>(QApplication::activeModalWidget()); };
    return {
        {"the wizard", [wizard] { return wizard() && wizard()->isVisible(); },
         [wizard, caption] {
             shell::shortcuts* w = wizard();
             QTest::mouseClick(w->browseButton(), Qt::LeftButton);
             QTest::mouseClick(w->nextButton(), Qt::LeftButton);
             w->captionBox()->selectAll();
             testgui::typeText(w->captionBox(), caption);
             QTest::mouseClick(w->nextButton(), Qt::LeftButton);
         }},
    };
}

// The free surface's menu, however it was asked for, chosen by mouse, then the wizard.
std::vector<Script::Step> createSteps(const QString& caption) {
    std::vector<Script::Step> steps{
        {"the surface menu",
         [] {
             return testgui::menuItem(testgui::shownPopup(), QStringLiteral("Створити ярлик")) !=
                    nullptr;
         },
         [] {
             QMenu* m = testgui::shownPopup();
             QAction* a = testgui::menuItem(m, QStringLiteral("Створити ярлик"));
             EXPECT_TRUE(a->font().bold());
             QTest::mouseClick(m, Qt::LeftButton, {}, m->actionGeometry(a).center());
         }},
    };
    for (auto& s : wizardSteps(caption)) steps.push_back(s);
    return steps;
}

QStringList shortcutRows(const QString& table) {
    return testgui::python3Lines(
        QStringLiteral("import sys\nfrom dbfread import DBF\n"
                       "for r in DBF(sys.argv[1], encoding='cp1251', lowernames=True):\n"
                       "    print('%s|%s|%s' % (r['id'].strip()[:3], r['dbid'].strip(), "
                       "r['caption'].strip()))"),
        {table});
}

}  // namespace

TEST(MainWindowByUser, ShortcutsFromTheSurfaceMenuByMouseAndKeysAreStored) {
    samplerig::Options o;
    o.docs = 300;
    o.shortcuts = true;
    SampleRig rig(o);
    shell::mavazeru& main = *rig.main;
    main.resize(1200, 900);
    main.show();
    ASSERT_TRUE(testgui::waitFor([&] { return main.isVisible(); }));
    QWidget* surface = main.mdiArea()->viewport();
    const QString id = rig.dialog.id;

    // A fresh start: a right click on the free surface.
    {
        Script s(createSteps(QStringLiteral("Перший")));
        QTest::mouseClick(main.windowHandle(), Qt::RightButton, {},
                          surface->mapTo(&main, QPoint(400, 300)));
        ASSERT_TRUE(testgui::waitFor([&] { return s.done(); })) << "stuck at " << s.waiting();
    }
    ASSERT_TRUE(testgui::waitFor([&] { return main.shortcutList().size() == 1; }));
    main.grab().save(QStringLiteral("/tmp/crash-shortcut-made.png"));

    // A right click on a child window or on a shortcut is not the surface's.
    browsing::browser* b = rig.open();
    ASSERT_NE(b, nullptr) << rig.lastMessage();
    QTest::mouseClick(main.windowHandle(), Qt::RightButton, {},
                      surface->mapTo(&main, QPoint(600, 450)));
    QApplication::processEvents();
    EXPECT_EQ(testgui::menuItem(testgui::shownPopup(), QStringLiteral("Створити ярлик")), nullptr);
    Script::unwind();

    // After the browser closed: the right click again, then Shift+F10 and the menu key.
    b->close();
    ASSERT_TRUE(
        testgui::waitFor([&] { return rig.opener->current() == nullptr || !b->isVisible(); }));
    ASSERT_TRUE(testgui::waitFor([&] { return shownChildren(main).isEmpty(); }));
    {
        Script s(createSteps(QStringLiteral("Другий")));
        QTest::mouseClick(main.windowHandle(), Qt::RightButton, {},
                          surface->mapTo(&main, QPoint(600, 450)));
        ASSERT_TRUE(testgui::waitFor([&] { return s.done(); })) << "stuck at " << s.waiting();
    }
    {
        Script s(createSteps(QStringLiteral("Третій")));
        QTest::keyClick(main.windowHandle(), Qt::Key_F10, Qt::ShiftModifier);
        ASSERT_TRUE(testgui::waitFor([&] { return s.done(); })) << "stuck at " << s.waiting();
    }
    {
        Script s(createSteps(QStringLiteral("Четвертий")));
        QTest::keyClick(main.windowHandle(), Qt::Key_Menu);
        ASSERT_TRUE(testgui::waitFor([&] { return s.done(); })) << "stuck at " << s.waiting();
    }
    ASSERT_TRUE(testgui::waitFor([&] { return main.shortcutList().size() == 4; }));
    main.close();
    const QString table = rig.prog + QStringLiteral("/data/ShortCuts.dbf");
    ASSERT_TRUE(QFile::exists(table));
    EXPECT_EQ(shortcutRows(table), QStringList({QStringLiteral("SC_|%1|Перший").arg(id),
                                                QStringLiteral("SC_|%1|Другий").arg(id),
                                                QStringLiteral("SC_|%1|Третій").arg(id),
                                                QStringLiteral("SC_|%1|Четвертий").arg(id)}));
}
