// The order list and the order picker in the reference-book window: the orders of the book
// with the search of the leftmost column, the picker's filter and choice, the list's stages
// and documents of the current order, its view and delete buttons.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include "../ordering/rig.h"
#include "ordering/orderbook.h"
#include "ordering/orderwindows.h"
#include "platform/filerunner.h"
#include "platform/messages.h"
#include "testout.h"

using namespace ordering;

namespace {

void press(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &e);
}

class OrderWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        auto b = OrderBook::open(rig.db);
        ASSERT_TRUE(b) << b.message().toStdString();
        book = std::move(*b);
        // Z0000001 and Z0000002 (the second one in work), P0000001.
        for (const char* code : {"Z", "Z", "P"})
            ASSERT_TRUE(book->createOrder(QString::fromLatin1(code), QDate(2026, 3, 5),
                                          QStringLiteral("Замовник ") + QString::fromLatin1(code),
                                          QStringLiteral("Постачальник"), QStringLiteral("нове")));
        ASSERT_TRUE(book->setStatus(QStringLiteral("Z0000002"), QStringLiteral("2")));
    }
    OrdersRig rig;
    std::unique_ptr<OrderBook> book;
    platform::ScriptedMessages messages;
};

TEST_F(OrderWindows, PickerSearchesFiltersAndChoosesTheOrderNumber) {
    infodov_nzam w(*book);
    w.show();
    QApplication::processEvents();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Перегляд довідників"));
    EXPECT_FALSE(w.Combo1->isVisible());
    EXPECT_FALSE(w.c_excel->isVisible());
    ASSERT_NE(w.c_ok, nullptr);
    EXPECT_EQ(w.c_ok->toolTip(), QStringLiteral("Вибрати налаштування"));
    EXPECT_TRUE(w.c_locate->isVisible() && w.c_out->isVisible() && w.c_jump->isVisible());
    ASSERT_EQ(w.g1->rowCount(), 3);
    // Sorted by the number: P first.
    EXPECT_EQ(w.g1->item(0, 0)->text(), QStringLiteral("P0000001"));
    EXPECT_EQ(w.h1->text(), QStringLiteral("Біжучий запис: 1 з 3"));
    // F2 searches the number column.
    w.prompt = [](const QString&) { return QStringLiteral("z0000002"); };
    press(w.g1, Qt::Key_F2);
    EXPECT_EQ(w.g1->currentRow(), 2);
    // The filter keeps the current order when it passes.
    w.filterPrompt = [] {
        return search::DovCondition{0, search::DovCondition::Compare::BeginsWith, false,
                                    QStringLiteral("z")};
    };
    press(w.g1, Qt::Key_F7);
    EXPECT_EQ(w.g1->rowCount(), 2);
    EXPECT_EQ(w.h1->text(), QStringLiteral("Біжучий запис: 2 з 2"));
    w.c_ok->click();
    EXPECT_EQ(w.chosen(), QStringLiteral("Z0000002"));
    EXPECT_FALSE(w.isVisible());

    // Esc chooses nothing; Enter chooses the current row.
    infodov_nzam left(*book);
    left.show();
    press(left.g1, Qt::Key_Escape);
    EXPECT_TRUE(left.chosen().isEmpty());
    infodov_nzam entered(*book);
    entered.show();
    press(entered.g1, Qt::Key_Return);
    EXPECT_EQ(entered.chosen(), QStringLiteral("P0000001"));
}

TEST_F(OrderWindows, ListShowsTheCurrentOrderSearchesAndDeletes) {
    infodov_list w(*book, &messages, nullptr);
    w.show();
    QApplication::processEvents();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Перелік замовлень"));
    ASSERT_EQ(w.g1->rowCount(), 3);
    // No filter in the order list: its buttons are hidden and F7 does nothing.
    EXPECT_FALSE(w.c_locate->isVisible() || w.c_out->isVisible());
    w.filterPrompt = [] {
        return search::DovCondition{0, search::DovCondition::Compare::BeginsWith, false,
                                    QStringLiteral("z")};
    };
    press(w.g1, Qt::Key_F7);
    EXPECT_EQ(w.g1->rowCount(), 3);
    EXPECT_EQ(w.c_excel->toolTip(), QStringLiteral("Перегляд замовлення"));
    ASSERT_NE(w.c_ok, nullptr);
    EXPECT_EQ(w.c_ok->toolTip(), QStringLiteral("Видалення замовлення"));
    // The dates read year-month-day.
    EXPECT_EQ(w.g1->item(0, 1)->text(), QStringLiteral("2026-03-05"));
    // The P process has its own stages; the search moves to a Z order and the stages follow.
    const int pStages = w.cgrid1->rowCount();
    EXPECT_GT(pStages, 0);
    EXPECT_EQ(w.cgrid1->item(0, 2)->text(), QStringLiteral("нове"));
    w.prompt = [](const QString& header) {
        EXPECT_EQ(header, QStringLiteral("Номер замовлення"));
        return QStringLiteral("0000002");
    };
    w.c_jump->click();
    EXPECT_EQ(w.g1->currentRow(), 2);
    EXPECT_EQ(w.h1->text(), QStringLiteral("Біжучий запис: 3 з 3"));
    EXPECT_EQ(w.cgrid1->rowCount(), int(book->stageRows(QStringLiteral("Z0000002")).size()));
    // No document yet to view.
    w.c_excel->click();
    EXPECT_EQ(messages.last().text, QStringLiteral("Замовлення ще не сформовано!"));
    // An order in work stays; a new one goes, and the list shows the rest.
    w.c_ok->click();
    EXPECT_EQ(
        messages.last().text,
        QStringLiteral("Не можна видалити замовлення, яке знаходиться в роботі, або виконане!"));
    EXPECT_EQ(w.g1->rowCount(), 3);
    EXPECT_EQ(w.g1->currentRow(), 2);
    w.c_back->click();
    EXPECT_EQ(w.g1->item(w.g1->currentRow(), 0)->text(), QStringLiteral("Z0000001"));
    w.c_ok->click();
    ASSERT_EQ(w.g1->rowCount(), 2);
    EXPECT_EQ(w.h1->text(), QStringLiteral("Біжучий запис: 1 з 2"));
    EXPECT_FALSE(book->order(QStringLiteral("Z0000001")));
    testout::save(w.grab(), QStringLiteral("orders-infodov_list.png"));
}

// "Перегляд" of an order whose document no desktop program opens (no .rtf association)
// offers the open-with choice, as every file the program opens does.
TEST_F(OrderWindows, ViewWithoutAProgramForRtfOffersTheChoice) {
    QDir(rig.db).mkpath(QStringLiteral("orders"));
    const QString doc = rig.db + QStringLiteral("/orders/zm_0123456789.rtf");
    {
        QFile f(doc);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\\rtf1 x}");
    }
    ASSERT_TRUE(
        book->setOrderName(QStringLiteral("Z0000001"), QStringLiteral("zm_0123456789.rtf")));
    // A desktop that knows the file types but no program for any of them.
    QTemporaryDir desktop;
    ASSERT_TRUE(
        QFile::link(QStringLiteral("/usr/share/mime"), desktop.filePath(QStringLiteral("mime"))));
    const QByteArray keep[] = {qgetenv("XDG_DATA_HOME"), qgetenv("XDG_DATA_DIRS"),
                               qgetenv("XDG_CONFIG_HOME"), qgetenv("XDG_CONFIG_DIRS")};
    for (const char* v : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
        qputenv(v, desktop.path().toLocal8Bit());
    struct Chooser : platform::ProgramChooser {
        QStringList files;
        std::optional<platform::ProgramChoice> chooseProgram(
            const QString& file, const QList<platform::DesktopEntry>&) override {
            files << file;
            return std::nullopt;
        }
    } chooser;
    {
        infodov_list w(*book, &messages, nullptr, nullptr, &chooser);
        w.show();
        QApplication::processEvents();
        ASSERT_EQ(w.g1->item(0, 0)->text(), QStringLiteral("P0000001"));
        w.g1->setCurrentCell(1, 0);
        QApplication::processEvents();
        EXPECT_EQ(w.h1->text(), QStringLiteral("Біжучий запис: 2 з 3"));
        w.c_excel->click();
    }
    int i = 0;
    for (const char* v : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) {
        if (keep[i].isNull())
            qunsetenv(v);
        else
            qputenv(v, keep[i]);
        ++i;
    }
    EXPECT_EQ(chooser.files, QStringList{doc});
    EXPECT_TRUE(messages.asked().isEmpty()) << messages.last().text.toStdString();
}

}  // namespace
