#include "shell/chmessagebox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QWindow>

#include "platform/programlocale.h"
#include "shell/guimessages.h"
#include "testout.h"
#include "waitfor.h"

using shell::ChMessageBox;

namespace {

QStringList captions(const ChMessageBox& box) {
    QStringList out;
    for (QPushButton* b : box.buttons()) out << b->text();
    return out;
}

void pressEscape(QWidget* w) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

// The box after Esc or the close box: its code when it closed, nothing when it stayed open.
std::optional<int> afterEscape(int type) {
    ChMessageBox box("?", type, "T");
    box.open();
    pressEscape(&box);
    if (box.isVisible()) return std::nullopt;
    return box.resultCode();
}
std::optional<int> afterCloseBox(int type) {
    ChMessageBox box("?", type, "T");
    box.open();
    box.close();
    if (box.isVisible()) return std::nullopt;
    return box.resultCode();
}

}  // namespace

TEST(ChMessageBox, ButtonSetsAndTheirResults) {
    struct Case {
        int type;
        QStringList captions;
        QList<int> codes;
    };
    const Case cases[] = {
        {0, {"Ok"}, {1}},
        {1, {"OK", "Скасувати"}, {1, 2}},
        {2, {"Перервати", "Повторити", "Пропустити"}, {3, 4, 5}},
        {3, {"Так", "Ні", "Скасувати"}, {6, 7, 2}},
        {4, {"Так", "Ні"}, {6, 7}},
        {5, {"Повторити", "Скасувати"}, {4, 2}},
        {7, {"Ok"}, {1}},  // any set not listed
        {4 + 32 + 256, {"Так", "Ні"}, {6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        {
            ChMessageBox box("Питання", c.type, "T");
            EXPECT_EQ(captions(box), c.captions);
            EXPECT_EQ(box.buttonCodes(), c.codes);
        }
        for (qsizetype i = 0; i < c.codes.size(); ++i) {
            ChMessageBox box("Питання", c.type, "T");
            box.open();
            box.buttons()[i]->click();
            EXPECT_FALSE(box.isVisible());
            EXPECT_EQ(box.resultCode(), c.codes[i]);
            EXPECT_EQ(box.result(), c.codes[i]);
        }
    }
}

TEST(ChMessageBox, EscapeAndTheCloseBox) {
    struct Case {
        int type;
        std::optional<int> esc, closeBox;
        bool closeButtonShown;
    };
    const Case cases[] = {
        {0, std::nullopt, 1, true},
        {1, 2, 2, true},
        {2, std::nullopt, std::nullopt, false},
        {3 + 48, 2, 2, true},
        {4, std::nullopt, std::nullopt, false},
        {5, 2, 2, true},
        {8, std::nullopt, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(afterEscape(c.type), c.esc);
        EXPECT_EQ(afterCloseBox(c.type), c.closeBox);
        ChMessageBox box("?", c.type, "T");
        EXPECT_EQ(box.closeBoxEnabled(), c.closeButtonShown);
        EXPECT_EQ(bool(box.windowFlags() & Qt::WindowCloseButtonHint), c.closeButtonShown);
    }
}

TEST(ChMessageBox, DefaultButtonHoldsTheFocus) {
    struct Case {
        int type;
        QString focused;
    };
    const Case cases[] = {
        {3, "Так"},
        {3 + 256, "Ні"},
        {3 + 512, "Скасувати"},
        {3 + 768, "Так"},
        {4 + 512, "Так"},  // no third button: the first
        {2 + 512, "Пропустити"},
        {1 + 256, "Скасувати"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ChMessageBox box("?", c.type, "T");
        box.open();
        auto* focused = qobject_cast<QPushButton*>(box.focusWidget());
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(focused->text(), c.focused);
        EXPECT_TRUE(focused->isDefault());
        // Enter presses it.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(focused, &enter);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(focused, &release);
        EXPECT_FALSE(box.isVisible());
        EXPECT_EQ(box.resultCode(), box.buttonCodes()[box.buttons().indexOf(focused)]);
        box.done(0);
    }
}

TEST(ChMessageBox, TickedCheckBoxNegatesTheResult) {
    const QString check = "Завжди виконувати вибрану дію";
    struct Case {
        const char* name;
        int type;
        QString checkText;
        bool tick;
        int button;  // -1: the close box
        int expected;
    };
    const Case cases[] = {
        {"yes ticked", 3 + 48, check, true, 0, -6},
        {"yes clear", 3 + 48, check, false, 0, 6},
        {"no ticked", 3 + 48, check, true, 1, -7},
        {"cancel ticked", 3 + 48, check, true, 2, -2},
        {"close box ticked", 3 + 48, check, true, -1, -2},
        {"close box of set 0 ticked", 0, check, true, -1, -1},
        {"no check text: never negative", 3 + 48, "", true, 0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChMessageBox box("В таблиці є виділені записи. Додати їх до списку вибраного?", c.type,
                         "Перегляд", 0, c.checkText);
        box.open();
        EXPECT_EQ(box.checkBox()->isVisible(), !c.checkText.isEmpty());
        if (!c.checkText.isEmpty()) {
            EXPECT_EQ(box.checkBox()->text(), c.checkText);
        }
        if (c.tick) box.checkBox()->setChecked(true);
        if (c.button >= 0)
            box.buttons()[c.button]->click();
        else
            box.close();
        EXPECT_FALSE(box.isVisible());
        EXPECT_EQ(box.resultCode(), c.expected);
    }
}

TEST(ChMessageBox, TimeOutClosesTheBoxWithThePresetResult) {
    struct Case {
        int type;
        bool tick;
        int expected;
    };
    // Set 4 has no button with code 2, and yet the time-out gives 2.
    const Case cases[] = {{4, false, 2}, {0 + 64, false, 1}, {3 + 256, true, -2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ChMessageBox box("Закрийте перегляд бази", c.type, "Повідомлення...", 150, "Запам'ятати");
        box.checkBox()->setChecked(c.tick);
        QElapsedTimer t;
        t.start();
        // A guard that answers if the time-out failed, so the test cannot hang.
        QTimer::singleShot(5000, &box, [&box] { box.buttons().first()->click(); });
        EXPECT_EQ(box.run(), c.expected);
        EXPECT_GE(t.elapsed(), 140);
        EXPECT_LT(t.elapsed(), 4000);
    }
}

TEST(ChMessageBox, TitleMessageTextAndIcons) {
    QMainWindow outer;
    outer.setWindowTitle("Тарвеск Вессар ");
    outer.show();
    {
        ChMessageBox box(12345, 0, QString());
        EXPECT_EQ(box.windowTitle(), "Тарвеск Вессар ");
        EXPECT_EQ(box.lines(), QStringList{"12345"});
    }
    {
        ChMessageBox box(QVariant(2.5), 0, "");
        EXPECT_EQ(box.windowTitle(), "");
        EXPECT_EQ(box.lines(), QStringList{"2.5"});
        // The window system gets a blank caption, not an empty one it fills with the
        // program's name.
        box.show();
        ASSERT_NE(box.windowHandle(), nullptr);
        EXPECT_EQ(box.windowHandle()->title(), " ");
        box.hide();
    }
    const std::pair<int, int> icons[] = {{16, 32513}, {32, 32514}, {48, 32515},
                                         {64, 32516}, {0, 0},      {80, 0}};
    for (const auto& [type, id] : icons) {
        SCOPED_TRACE(type);
        ChMessageBox box("Текст", type, "T");
        EXPECT_EQ(box.nicon(), id);
        EXPECT_EQ(box.iconRect().isValid(), id != 0);
        EXPECT_EQ(box.labelrect().left(), id ? 65 : 17);
        EXPECT_EQ(box.labelrect().top(), 10);
    }
}

TEST(ChMessageBox, LayoutWrapsLongTextAndClipsNothing) {
    const QString longText =
        "Під час оновлення програму буде закрито, а всі відкриті бази даних буде збережено. "
        "Перед тим як продовжити, переконайтеся, що інші користувачі мережі завершили роботу "
        "з базою, інакше частина змін може бути втрачена. Продовжити оновлення?";
    struct Case {
        int type;
        QString text, check;
        int maxLine;
    };
    const Case cases[] = {
        {3 + 32, longText, "Завжди виконувати вибрану дію", 548},
        {3, longText, "", 596},
        {2 + 16, QString(300, u'Ж'), "", 548},  // one word too long for a line
        {0, "Так", "", 596},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ChMessageBox box(c.text, c.type, "Оновленя ПЗ!", 0, c.check);
        box.show();
        const QRect area = box.rect();
        EXPECT_LE(box.labelwidth(), 613);
        EXPECT_LE(box.labelrect().width(), c.maxLine);
        if (c.text.size() > 100) {
            EXPECT_GT(box.lines().size(), 1);
        }
        EXPECT_EQ(box.lines().join("").remove(' '), QString(c.text).remove(' '));
        EXPECT_GE(area.width(), std::max(box.labelwidth() + 17, 170));
        EXPECT_TRUE(area.contains(box.labelrect()));
        EXPECT_TRUE(box.iconRect().isNull() || area.contains(box.iconRect()));
        const auto buttons = box.buttons();
        EXPECT_EQ(buttons.first()->y(),
                  std::max(box.labelheight() + 20,
                           box.iconRect().isNull() ? 0 : box.iconRect().bottom() + 11));
        for (QPushButton* b : buttons) {
            EXPECT_TRUE(area.contains(b->geometry()));
            EXPECT_GE(b->width(), b->sizeHint().width());
            EXPECT_EQ(b->width(), buttons.first()->width());
            EXPECT_EQ(b->y(), buttons.first()->y());
        }
        // The row is centred.
        EXPECT_NEAR(buttons.first()->x(), area.width() - 1 - buttons.last()->geometry().right(), 1);
        if (!c.check.isEmpty()) {
            const QRect cb = box.checkBox()->geometry();
            EXPECT_TRUE(area.contains(cb));
            EXPECT_GE(cb.width(), box.checkBox()->sizeHint().width());
            EXPECT_EQ(cb.top(), buttons.first()->geometry().bottom() + 1 + 10);
            EXPECT_EQ(area.height(), cb.bottom() + 1 + 5);
        } else {
            EXPECT_EQ(area.height(), buttons.first()->geometry().bottom() + 1 + 15);
        }
    }
}

TEST(ChMessageBox, Screenshot) {
    ChMessageBox box(
        "Під час оновлення програму буде закрито, а всі відкриті бази даних буде збережено. "
        "Перед тим як продовжити, переконайтеся, що інші користувачі мережі завершили роботу "
        "з базою, інакше частина змін може бути втрачена. Продовжити оновлення?",
        3 + 48 + 256, "Оновленя ПЗ!", 0, "Завжди виконувати вибрану дію");
    box.show();
    box.checkBox()->setChecked(true);
    QApplication::processEvents();
    EXPECT_TRUE(testout::save(box.grab(), QStringLiteral("chmessagebox.png")));
}

TEST(GuiMessages, AsksThroughTheMessageBox) {
    QMainWindow outer;
    outer.setWindowTitle("Головне вікно");
    shell::GuiMessages ui(&outer);
    platform::Messages& m = ui;
    QString seenTitle;
    QTimer::singleShot(0, [&seenTitle] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<ChMessageBox*>(w); box && box->isVisible()) {
                seenTitle = box->windowTitle();
                box->checkBox()->setChecked(true);
                box->buttons()[1]->click();
            }
    });
    EXPECT_EQ(m.ask("Додати?", 3 + 48, QString(), 0, "Завжди"), -7);
    EXPECT_EQ(seenTitle, "Головне вікно");
    EXPECT_EQ(m.ask("Закрийте перегляд бази", 32, "Повідомлення...", 100), 1);
}

// A box belongs to the window that raised it: an open modal dialog, else the main window's
// active child window; its title stays the main window's caption.
TEST(GuiMessages, TheBoxBelongsToTheWindowThatRaisedIt) {
    QMainWindow outer;
    outer.setWindowTitle("Головне вікно");
    auto* mdi = new QMdiArea(&outer);
    outer.setCentralWidget(mdi);
    outer.show();
    auto* child = new QWidget;
    child->setWindowTitle("Перегляд");
    mdi->addSubWindow(child)->showMaximized();
    mdi->setActiveSubWindow(mdi->subWindowList().first());
    shell::GuiMessages ui(&outer);
    EXPECT_EQ(ui.raisingWindow(), child);
    QWidget* parent = nullptr;
    QString title;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<ChMessageBox*>(w); box && box->isVisible()) {
                parent = box->parentWidget();
                title = box->windowTitle();
                box->buttons()[0]->click();
            }
    });
    ui.tell("Повідомлення", 64);
    EXPECT_EQ(parent, child);
    EXPECT_EQ(title, "Головне вікно");

    QDialog dialog(&outer);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    EXPECT_EQ(ui.raisingWindow(), &dialog);
}

namespace {
// No Latin letter and at least one Cyrillic one: a text Qt's Ukrainian translations gave.
bool ukrainian(const QString& text) {
    bool cyrillic = false;
    for (const QChar c : text) {
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) return false;
        cyrillic = cyrillic || (c.script() == QChar::Script_Cyrillic);
    }
    return cyrillic;
}

QFileDialog* openFileDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

struct SeenDialog {
    QStringList labels, buttons;
};

SeenDialog readAndCancel(const QString& shot) {
    SeenDialog seen;
    if (!testgui::waitFor([] { return openFileDialog() != nullptr; })) return seen;
    QFileDialog* d = openFileDialog();
    for (QLabel* l : d->findChildren<QLabel*>())
        if (l->isVisible() && !l->text().isEmpty()) seen.labels << l->text();
    for (QPushButton* b : d->findChildren<QPushButton*>())
        if (b->isVisible() && !b->text().isEmpty()) seen.buttons << b->text().remove(u'&');
    const QString dir = qEnvironmentVariable("VESSAR_SCREENSHOTS");
    if (!dir.isEmpty()) d->grab().save(dir + u'/' + shot);
    d->reject();
    return seen;
}
}  // namespace

// With the program's translations Qt's own file and folder dialogs speak Ukrainian, and the
// folder dialog shows the prompt it was given.
TEST(GuiMessages, FileAndFolderDialogsInUkrainian) {
    ASSERT_TRUE(platform::useProgramTranslations())
        << "Qt's Ukrainian translations (qt6-translations-l10n) are not installed";
    EXPECT_TRUE(platform::useProgramTranslations());  // once is enough
    QMainWindow outer;
    outer.show();
    shell::GuiMessages ui(&outer);
    QTemporaryDir tmp;
    SeenDialog folder, save;
    QTimer::singleShot(0, [&] { folder = readAndCancel("folder-dialog.png"); });
    EXPECT_EQ(ui.pickFolder("Каталог з файлами коментарів", tmp.path(),
                            "Виберіть каталог з файлами коментарів:"),
              std::nullopt);
    EXPECT_TRUE(folder.labels.contains("Виберіть каталог з файлами коментарів:"))
        << folder.labels.join('|').toStdString();
    QTimer::singleShot(0, [&] { save = readAndCancel("save-dialog.png"); });
    EXPECT_EQ(ui.pickFile("Файл", tmp.path(), "Вибрані (*.fvl)", true), std::nullopt);
    for (const SeenDialog* d : {&folder, &save}) {
        ASSERT_GE(d->buttons.size(), 2) << d->buttons.join('|').toStdString();
        for (const QString& b : d->buttons) EXPECT_TRUE(ukrainian(b)) << b.toStdString();
    }
    // "Look in" and "File name" of the save dialog, without the file types' English names.
    int translated = 0;
    for (const QString& l : save.labels) translated += ukrainian(l) ? 1 : 0;
    EXPECT_GE(translated, 2) << save.labels.join('|').toStdString();
    delete qApp->findChild<QTranslator*>(QStringLiteral("qtbase_uk"));  // the others run in English
}
