// The global search and the field selection run in a worker: the window keeps working while
// they run, their other commands wait, and "Скасувати" pressed as a run starts, in its middle
// and near its end leaves every file of the database as it was (its bytes, and dbfread
// reading the documents), the result as it was, and the window saying it was cancelled.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <map>

#include "browser/dovfilt.h"
#include "browser/infogrid.h"
#include "browser/resultmodel.h"
#include "browser/searchpanel.h"
#include "folderbytes.h"
#include "peers.h"
#include "python3.h"
#include "samplerig.h"
#include "testout.h"
#include "waitfor.h"

using namespace browsing;
using samplerig::SampleRig;

namespace {

// Enough documents for several steps of 1024 rows.
samplerig::Options sampleOptions() {
    samplerig::Options o;
    o.docs = 6000;
    o.maxFiles = 0;
    return o;
}

using testgui::differing;
using testgui::folderBytes;

bool dbfreadThere() {
    return testgui::python3Lines(QStringLiteral("import dbfread\nprint('ok')"), {}) ==
           QStringList{QStringLiteral("ok")};
}

// The documents dbfread counts: every row, and those not deleted.
QStringList docsByDbfread(const QString& folder) {
    return testgui::python3Lines(
        QStringLiteral(
            "import sys\nfrom dbfread import DBF\n"
            "t = DBF(sys.argv[1] + '/docs.dbf', encoding='cp1251', char_decode_errors='replace')\n"
            "print(len(list(t)))\n"
            "print(len(list(t.deleted)))"),
        {folder});
}

// A worker held at its first step at or past a percentage until the test lets it go.
struct Hold {
    int at = 0;
    std::atomic<bool> held{false}, release{false};
    void step(int percent) {
        if (percent < at || held.exchange(true)) return;
        while (!release) QThread::msleep(1);
    }
};

// The window thread keeps running its timers while a worker is held.
bool windowTicks() {
    int ticks = 0;
    QTimer t;
    QObject::connect(&t, &QTimer::timeout, [&] { ++ticks; });
    t.start(5);
    return testgui::waitFor([&] { return ticks >= 3; }, 5000);
}

// Where the worker is held when "Скасувати" is pressed: -1 right after the start, before any
// step; otherwise its first step at or past that percentage (the global search ends its read
// at 100, the selection steps every 1024 of the 6000 rows).
struct Moment {
    const char* name;
    int global, selection;
};
const Moment kMoments[] = {{"at once", -1, -1}, {"middle", 50, 50}, {"near the end", 100, 80}};

}  // namespace

TEST(SearchCancel, GlobalSearchCancelledAtThreeMomentsChangesNothing) {
    VESSAR_NEED_PEER(dbfreadThere(), "python3-dbfread");
    SampleRig rig(sampleOptions());
    browser* b = rig.open();
    ASSERT_NE(b, nullptr) << rig.lastMessage();
    ASSERT_TRUE(b->showLeftPage(3));
    auto* panel = b->findChild<SearchPanel*>(QStringLiteral("searchPanel"));
    ASSERT_NE(panel, nullptr);
    const QString folder = rig.prog + QStringLiteral("/bases/sample");
    const QStringList read = docsByDbfread(folder);
    ASSERT_EQ(read.size(), 2) << read.join(' ').toStdString();

    // A search left alone fills the result and says how many it found.
    panel->globalText->setText(QStringLiteral("гост"));
    ASSERT_TRUE(panel->globalSearch());
    panel->waitForGlobalSearch();
    const int shown = b->searchGrid->model()->totalRows();
    ASSERT_GT(shown, 0);
    EXPECT_TRUE(b->status1->text().startsWith(QStringLiteral("Знайдено %1 запис").arg(shown)))
        << b->status1->text().toStdString();
    const QString firstId = b->searchGrid->model()->idAt(0);

    const auto before = folderBytes(folder);
    for (const Moment& m : kMoments) {
        SCOPED_TRACE(m.name);
        Hold hold;
        hold.at = m.global;
        panel->onGlobalStep = [&](int p) {
            if (m.global >= 0) hold.step(p);
        };
        panel->globalText->setText(QStringLiteral("дсту"));
        ASSERT_TRUE(panel->globalSearch());
        EXPECT_TRUE(panel->globalRunning());
        EXPECT_FALSE(panel->globalButton->isEnabled());
        EXPECT_FALSE(panel->searchButton->isEnabled());
        EXPECT_FALSE(panel->globalSearch()) << "a second one waits for the first";
        if (m.global >= 0) {
            ASSERT_TRUE(testgui::waitFor([&] { return hold.held.load(); }));
            EXPECT_TRUE(windowTicks());
            testout::save(b->window()->grab(),
                          QStringLiteral("globalsearch-running-%1.png").arg(m.global));
        }
        ASSERT_FALSE(panel->globalCancel->isHidden());
        ASSERT_TRUE(panel->globalCancel->isEnabled());
        panel->globalCancel->click();
        hold.release = true;
        ASSERT_TRUE(testgui::waitFor([&] { return !panel->globalRunning(); }, 60000));
        EXPECT_EQ(b->status1->text(), QStringLiteral("Пошук скасовано."));
        EXPECT_TRUE(panel->globalCancel->isHidden());
        EXPECT_TRUE(panel->globalButton->isEnabled());
        EXPECT_EQ(b->searchGrid->model()->totalRows(), shown);
        EXPECT_EQ(b->searchGrid->model()->idAt(0), firstId);
        EXPECT_EQ(differing(folderBytes(folder), before), QStringList());
        EXPECT_EQ(docsByDbfread(folder), read);
    }
    panel->onGlobalStep = {};
    panel->globalText->setText(QStringLiteral("дсту"));
    ASSERT_TRUE(panel->globalSearch());
    panel->waitForGlobalSearch();
    EXPECT_GT(b->searchGrid->model()->totalRows(), shown);
}

TEST(SearchCancel, SelectionCancelledAtThreeMomentsChangesNothing) {
    VESSAR_NEED_PEER(dbfreadThere(), "python3-dbfread");
    SampleRig rig(sampleOptions());
    browser* b = rig.open();
    ASSERT_NE(b, nullptr) << rig.lastMessage();
    const QString folder = rig.prog + QStringLiteral("/bases/sample");
    const QStringList read = docsByDbfread(folder);
    ASSERT_EQ(read.size(), 2) << read.join(' ').toStdString();
    auto fill = [](dov_filt& dlg) {
        for (const auto& f : dlg.fields())
            if (f.name == QStringLiteral("kst")) dlg.b(f.n)->setText(QStringLiteral("чинн"));
    };
    // Left alone, the selection fills page five.
    b->onSelectionDialog = [&](dov_filt& dlg) {
        fill(dlg);
        dlg.c1->click();
    };
    EXPECT_TRUE(b->callMethod(QStringLiteral("searchwed")));
    xbase::Cursor* res = b->cursorOf(QStringLiteral("SearchResult"));
    ASSERT_NE(res, nullptr);
    const uint32_t found = res->recordCount();
    ASSERT_GT(found, 0u);
    EXPECT_EQ(b->CurrentPage, 5);

    const auto before = folderBytes(folder);
    for (const Moment& m : kMoments) {
        SCOPED_TRACE(m.name);
        Hold hold;
        hold.at = m.selection;
        QString said;
        bool stayed = false;
        b->onSelectionDialog = [&](dov_filt& dlg) {
            fill(dlg);
            dlg.onStep = [&](int p) {
                if (m.selection >= 0) hold.step(p);
            };
            dlg.show();
            dlg.c1->click();
            EXPECT_TRUE(dlg.running());
            EXPECT_FALSE(dlg.c1->isEnabled());
            if (m.selection >= 0) {
                EXPECT_TRUE(testgui::waitFor([&] { return hold.held.load(); }));
                EXPECT_TRUE(windowTicks());
                testout::save(dlg.grab(),
                              QStringLiteral("selection-running-%1.png").arg(m.selection));
            }
            EXPECT_TRUE(dlg.cancelRun->isVisible());
            dlg.cancelRun->click();
            hold.release = true;
            EXPECT_TRUE(testgui::waitFor([&] { return !dlg.running(); }, 60000));
            stayed = dlg.isVisible();
            said = dlg.state->text();
            testout::save(dlg.grab(), QStringLiteral("selection-cancelled.png"));
            EXPECT_TRUE(dlg.c1->isEnabled());
            dlg.c2->click();  // and then closed
        };
        EXPECT_TRUE(b->callMethod(QStringLiteral("searchwed")));
        EXPECT_TRUE(stayed);
        EXPECT_EQ(said, QStringLiteral("Вибірку скасовано."));
        EXPECT_EQ(res->recordCount(), found);
        EXPECT_EQ(differing(folderBytes(folder), before), QStringList());
        EXPECT_EQ(docsByDbfread(folder), read);
    }
}
