// The window position memory: rows in data\ScatterDB's FormProps that another reader reads,
// put back on a window, the normal geometry kept through a maximised save.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>

#include "kernel/saveset.h"
#include "xbase/database.h"

namespace {

// The rows of FormProps as python3-dbfread reads them, in field order from FormName on (the
// container keeps the long name of WINDOWSTATE).
QStringList readBack(const QString& folder) {
    const QString script = QStringLiteral(
        "import sys, dbfread\n"
        "for r in dbfread.DBF(sys.argv[1], encoding='cp1251', char_decode_errors='strict'):\n"
        "    v = list(r.values())\n"
        "    print(v[1], *v[3:9])\n");
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), script, folder + QStringLiteral("/DATA/FormProps.dbf")});
    p.waitForFinished(20000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

}  // namespace

TEST(Saveset, StoresAndPutsBackAWindowsPlace) {
    QTemporaryDir tmp;
    QWidget w;
    w.setGeometry(40, 60, 300, 200);
    QPalette pal = w.palette();
    pal.setColor(QPalette::Window, QColor(1, 2, 3));
    w.setPalette(pal);
    kernel::saveset mem(&w, tmp.path(), QStringLiteral("forms\\browser.scx"),
                        QStringLiteral("browser"));
    // The first loadset makes the container, the table and the window's row.
    ASSERT_TRUE(mem.loadset());
    {
        auto db = xbase::Database::open(tmp.path() + QStringLiteral("/DATA/ScatterDB.dbc"));
        ASSERT_TRUE(db);
        EXPECT_TRUE((*db)
                        ->fieldNames(QStringLiteral("FormProps"))
                        .contains(QStringLiteral("WINDOWSTATE"), Qt::CaseInsensitive));
    }
    w.move(70, 80);
    w.resize(320, 210);
    ASSERT_TRUE(mem.save());
    const int back = 1 + 256 * 2 + 65536 * 3;
    EXPECT_EQ(readBack(tmp.path()),
              QStringList{QStringLiteral("browser 210 320 80 70 0 %1").arg(back)});

    // A maximised window keeps the stored normal place.
    w.setWindowState(Qt::WindowMaximized);
    ASSERT_TRUE(mem.save());
    EXPECT_EQ(readBack(tmp.path()),
              QStringList{QStringLiteral("browser 210 320 80 70 2 %1").arg(back)});

    // Another window of the same name takes the place; a negative edge becomes 0, a size
    // larger than the screen is cut to it.
    QWidget other;
    other.resize(100, 100);
    kernel::saveset again(&other, tmp.path(), QStringLiteral("forms\\browser.scx"),
                          QStringLiteral("browser"));
    kernel::saveset::Values v;
    v.top = -5;
    v.left = 12;
    v.width = 100000;
    v.height = 150;
    again.apply(v);
    EXPECT_EQ(other.pos(), QPoint(12, 0));
    EXPECT_LE(other.width(), other.screen()->availableGeometry().width());
    ASSERT_TRUE(again.loadset());
    EXPECT_EQ(other.size(), QSize(320, 210));
    EXPECT_TRUE(other.isMaximized());
    EXPECT_EQ(other.palette().color(QPalette::Window), QColor(1, 2, 3));
    // A second window name gets a row of its own.
    QWidget third;
    kernel::saveset its(&third, tmp.path(), QStringLiteral("forms\\other.scx"),
                        QStringLiteral("other"));
    ASSERT_TRUE(its.save());
    EXPECT_EQ(readBack(tmp.path()).size(), 2);
}
