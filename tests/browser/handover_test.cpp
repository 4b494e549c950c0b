// The browser's recomputation of flags, its synchronisation of files with texts and its
// sibling-program commands over the generated sample database: the grid's flag pictures
// after a run, the stamp, the progress window, the files read back by python3-dbfread, and
// the argument vectors the sibling programs get (stub programs in Project record them).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include "browser/infogrid.h"
#include "browser/resultmodel.h"
#include "browser/siblings.h"
#include "flags/raschets.h"
#include "model/configuration.h"
#include "samplerig.h"
#include "shell/mavazeru.h"
#include "stubprogram.h"
#include "testout.h"
#include "xbase/cursor.h"
#include "xbase/database.h"
#include "xbase/workarea.h"

using namespace browsing;
using samplerig::SampleRig;
using stubprogram::argumentsOf;
using stubprogram::installStub;

namespace {

// Keeps the event loop turning for the given time, so that timers, repaints and posted events get
// their turn while the test waits.
void spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Reads a table through the Python script, so the result does not rest on the xbase code under
// test. The object has one entry per value of the key field, holding the asked fields; rows that
// share a key fall together. A failed run is reported by the EXPECTs and gives an empty object, so
// callers go on with missing values.
QJsonObject dump(const QString& table, const QString& key, const QStringList& fields) {
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             QStringList{QStringLiteral(VESSAR_SOURCE_DIR "/tests/flags/flagcheck.py"),
                         QStringLiteral("dump"), table, key} +
                 fields);
    EXPECT_TRUE(py.waitForFinished(60000));
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(py.readAllStandardOutput()).object();
}

samplerig::Options ofSize(int docs, int maxFiles = 20) {
    samplerig::Options o;
    o.docs = docs;
    o.maxFiles = maxFiles;
    return o;
}

QString sampleFolder(const SampleRig& rig) { return rig.prog + QStringLiteral("/bases/sample"); }

// Writes to record 1 of info.dbf. The ASSERTs leave only this helper: the calling test is marked
// as failed but runs on.
void setInfo(const SampleRig& rig, const QString& field, const QString& text) {
    auto t = xbase::Table::open(sampleFolder(rig) + QStringLiteral("/info.dbf"));
    ASSERT_TRUE(t);
    ASSERT_TRUE((*t)->replace(1, field, xbase::Value::text(text)));
}

QString screenshots() { return testout::folder(); }

// The documents of every class in the group grid.
browser* openAll(SampleRig& rig) {
    // Gives nullptr when the rig cannot open the browser, which callers check before going on.
    // Selecting the first top item and then showing all levels is what fills GroupCursor, on which
    // the tests below work.
    browser* b = rig.open();
    if (!b) return nullptr;
    b->show();
    b->tree->setCurrentItem(b->tree->topLevelItem(0));
    b->showAllLevels();
    return b;
}

// row counts from 0 and column is a place in gridfieldlist; the model has one more column in
// front, hence the + 1. A cell without a picture gives a null image, and two null images compare
// as equal.
QImage pictureAt(infogrid* g, int row, int column) {
    const QVariant v = g->model()->data(g->model()->index(row, column + 1), Qt::DecorationRole);
    return v.isValid() ? v.value<QPixmap>().toImage() : QImage();
}

}  // namespace

// Codes and pictures are noted, the pass runs under a clock set ahead, and both are compared
// afterwards. While callMethod is busy, a timer in this thread watches the progress window and a
// hook in the worker holds the pass, so the window is sure to be seen half-way.
TEST(FlagUpdate, RunFromTheBrowserChangesTheGridPictures) {
    SampleRig rig(ofSize(400));
    browser* b = openAll(rig);
    ASSERT_NE(b, nullptr);
    b->resize(1200, 700);
    xbase::Cursor* group = b->cursorOf(QStringLiteral("GroupCursor"));
    ASSERT_NE(group, nullptr);
    ASSERT_GT(group->recordCount(), 300u);
    const int flag1 = group->fieldIndex(QStringLiteral("flag1"));
    const QStringList columns = b->gridfieldlist.split(QStringLiteral("| "));
    const int shown = int(columns.indexOf(QStringLiteral("flag1")));
    ASSERT_GE(shown, 0);
    QStringList before;
    std::vector<QImage> picturesBefore;
    // Cursor records count from 1 and grid rows and the two lists from 0, so record r belongs to
    // row r - 1.
    for (uint32_t r = 1; r <= group->recordCount(); ++r) {
        before << group->valueAt(r, flag1).asText().trimmed();
        picturesBefore.push_back(pictureAt(b->groupGrid, int(r) - 1, shown));
    }
    // Seven months after the data were issued: many windows have moved on.
    platform::ManualClock clock(QDateTime(QDate(2026, 12, 27), QTime(14, 5, 9)));
    // The clock is a local object given by address, which is why the current clock is set back to
    // nullptr after the pass.
    platform::Clock::setCurrent(&clock);
    rig.messages.clear();
    // The answer has to be queued before the command, since the question comes up inside
    // callMethod.
    rig.messages.queueAnswer(platform::answer::Yes);
    // The progress window, caught while the pass runs.
    QStringList labels;
    bool shot = false;
    // Atomic because two threads share it: the timer sets it in the window's thread and
    // flagPassCheck reads it in the worker.
    std::atomic<bool> seen{false};
    QTimer watch;
    // An interval of 0 fires on every turn of the event loop, so the watch works only as long as
    // the command lets events through during the pass.
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Looked up anew each time, since the window exists only while the pass runs.
        auto* w = b->findChild<flags::raschets*>(QStringLiteral("raschets"));
        if (!w || !w->isVisible()) return;
        // A label is noted only when it differs from the one before, so the list shows the steps
        // and not the timer's ticks.
        if (labels.isEmpty() || labels.back() != w->label()) labels << w->label();
        // Strictly between the ends: a bar still at 0 or already at kBarUnits does not prove that
        // the window was seen during the work.
        if (w->bar() > 0 && w->bar() < flags::kBarUnits) seen = true;
        // The first visible moment with a title is enough; the window's checks and its picture are
        // done once.
        if (!shot && !w->windowTitle().isEmpty()) {
            shot = true;
            EXPECT_EQ(w->windowTitle(), QStringLiteral("Оновлення розрахункових даних"));
            // No box of the window system can close, hide or widen the pass.
            EXPECT_TRUE(w->windowFlags().testFlag(Qt::FramelessWindowHint));
            for (const Qt::WindowType box :
                 {Qt::WindowCloseButtonHint, Qt::WindowMinimizeButtonHint,
                  Qt::WindowMaximizeButtonHint, Qt::WindowTitleHint})
                EXPECT_FALSE(w->windowFlags().testFlag(box));
            const QImage image = w->grab().toImage();
            EXPECT_FALSE(image.isNull());
            // Without an output folder no picture is written, but the grab above is still checked.
            if (!screenshots().isEmpty()) {
                QDir().mkpath(screenshots());
                image.save(screenshots() + QStringLiteral("/raschets.png"));
            }
        }
    });
    watch.start();
    // The pass waits half-way (for at most 10 s) until the watch has seen the window there.
    std::atomic<int> rows{0};
    const int half = int(group->recordCount() / 2);
    b->flagPassCheck = [&] {
        // With 400 records the 200th call waits, in steps of 1 ms. Sleeping is possible here
        // because this is not the window's thread: there the timer could never run and seen would
        // stay false.
        if (++rows == half)
            for (int i = 0; i < 10000 && !seen; ++i) QThread::msleep(1);
        // False lets the pass go on to the next record.
        return false;
    };
    ASSERT_TRUE(b->callMethod(QStringLiteral("bottom_flagupdate")));
    // The hook refers to locals of this test, so it is emptied before they go out of scope.
    b->flagPassCheck = {};
    watch.stop();
    platform::Clock::setCurrent(nullptr);
    // At least the question and the closing message; the first and the last are looked at below,
    // whatever came between.
    ASSERT_GE(rig.messages.asked().size(), 2);
    EXPECT_EQ(rig.messages.asked()[0].text,
              QStringLiteral("Провести оновлення розрахункових даних? Останнє оновлення було "
                             "02.05.2026 09:30:00"));
    EXPECT_EQ(rig.messages.asked()[0].type, platform::mb::YesNo + platform::mb::IconQuestion);
    EXPECT_EQ(rig.messages.last().text, QStringLiteral("Оновлення завершено!"));
    EXPECT_TRUE(shot);
    EXPECT_TRUE(seen);
    // The pass runs in a worker: the window shows the latest of its steps.
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QString& l) {
        // A label such as "45%" loses its last character and reads as 45. Text that is no number
        // reads as 0 and does not count, so at least one real step between the ends must have been
        // shown.
        const int percent = l.trimmed().chopped(1).toInt();
        return percent > 0 && percent < 100;
    })) << labels.join(QLatin1Char(',')).toStdString();
    // The window must be gone with the pass, not merely hidden.
    EXPECT_EQ(b->findChild<flags::raschets*>(QStringLiteral("raschets")), nullptr);
    // The grid shows the documents' new codes, and their pictures.
    auto* main =
        dynamic_cast<xbase::WorkArea*>(b->session().context()->find(QStringLiteral("main")));
    ASSERT_NE(main, nullptr);
    int changed = 0, picturesChanged = 0;
    const int id = group->fieldIndex(QStringLiteral("id"));
    for (uint32_t r = 1; r <= group->recordCount(); ++r) {
        // The asterisk unwraps the result of seek, so this asserts that the record was found and
        // not just that the search ran. The work area then stands on it, which the value() call
        // below needs.
        ASSERT_TRUE(*main->seek(xbase::Value::text(group->valueAt(r, id).asText().trimmed())));
        const QString now = group->valueAt(r, flag1).asText().trimmed();
        // The cursor must agree with the table itself: new codes written to docs but not carried
        // into the open result set would fail here.
        EXPECT_EQ(now, main->value(QStringLiteral("flag1")).asText().trimmed());
        if (now != before[int(r) - 1]) ++changed;
        if (pictureAt(b->groupGrid, int(r) - 1, shown) != picturesBefore[r - 1]) ++picturesChanged;
    }
    // Both are counted, since a code could change while the grid went on showing the old picture.
    EXPECT_GT(changed, 10);
    EXPECT_GT(picturesChanged, 10);
    const QJsonObject info = dump(sampleFolder(rig) + QStringLiteral("/info.dbf"),
                                  QStringLiteral("id"), {QStringLiteral("flagupdate")});
    // The row is found by the base's id, 4417. The clock's 27 December 2026, 14:05:09, is stored
    // day first with slashes, whereas the question above showed the earlier stamp with dots.
    EXPECT_EQ(info.value(QStringLiteral("4417"))
                  .toObject()
                  .value(QStringLiteral("flagupdate"))
                  .toString(),
              QStringLiteral("27/12/2026 14:05:09"));
    // The opening's reminder reads the day of the run back from the stamp.
    EXPECT_EQ(model::flagUpdateDate(QStringLiteral("27/12/2026 14:05:09"), 2026),
              QDate(2026, 12, 27));
    if (!screenshots().isEmpty()) {
        // Gives the grid time to repaint before its picture is taken.
        spin(300);
        b->grab().save(screenshots() + QStringLiteral("/flag-grid.png"));
    }
}

// The id in info.dbf decides whether there is a program for the base. It is changed before the
// browser opens, and the refusal must come instead of the question and leave the stamp as it was.
TEST(FlagUpdate, ACodeWithoutAProgramIsRefused) {
    SampleRig rig(ofSize(50));
    setInfo(rig, QStringLiteral("id"), QStringLiteral("4418"));
    browser* b = openAll(rig);
    ASSERT_NE(b, nullptr);
    const QString stampBefore = QStringLiteral("02.05.2026 09:30:00");
    rig.messages.clear();
    // callMethod gives true for a refused command too, so the outcome has to be read from the
    // messages.
    EXPECT_TRUE(b->callMethod(QStringLiteral("bottom_flagupdate")));
    ASSERT_EQ(rig.messages.asked().size(), 1);
    EXPECT_EQ(rig.messages.last().text,
              QStringLiteral("Відсутня програма оновлення прапорців для даної бази!"));
    EXPECT_EQ(rig.messages.last().type, platform::mb::Ok + platform::mb::IconError);
    EXPECT_EQ(rig.messages.last().title, QStringLiteral("Повідомлення"));
    const QJsonObject info = dump(sampleFolder(rig) + QStringLiteral("/info.dbf"),
                                  QStringLiteral("id"), {QStringLiteral("flagupdate")});
    EXPECT_EQ(info.value(QStringLiteral("4418"))
                  .toObject()
                  .value(QStringLiteral("flagupdate"))
                  .toString(),
              stampBefore);
    // Answered No, the program does not run either.
    setInfo(rig, QStringLiteral("id"), QStringLiteral("4417"));
    rig.messages.clear();
    rig.messages.queueAnswer(platform::answer::No);
    EXPECT_TRUE(b->callMethod(QStringLiteral("bottom_flagupdate")));
    EXPECT_EQ(rig.messages.asked().size(), 1);
    // Only the question was asked, and no progress window was made for a pass that does not run.
    EXPECT_EQ(b->findChild<flags::raschets*>(), nullptr);
}

// Known codes are planted in flag3, for documents with and without their file, before the browser
// opens. After the command the table is read back by Python and compared with a listing of the
// folder, so neither side of the comparison comes from the program.
TEST(ActualText, MarksTheDocumentsWhoseFilesAreThere) {
    SampleRig rig(ofSize(120, 30));
    const QString folder = sampleFolder(rig);
    // flag3 of a few documents as other programs left them, and one file kept as .PD only.
    QString renamed, marked82, marked81Gone, marked83Gone, markedOther;
    {
        // The block closes the table and its reader before the browser opens the same base.
        auto t = xbase::Table::open(folder + QStringLiteral("/docs.dbf"));
        ASSERT_TRUE(t);
        xbase::Reader rd(**t);
        // Record number and iff of the documents that name a file, split by whether it is on disk.
        // The number serves to write here; the iff finds the row again in the dump.
        std::vector<std::pair<uint32_t, QString>> present, absent;
        while (rd.next()) {
            const QString f = rd.value(QStringLiteral("fpdf"))->asText().trimmed();
            if (f.isEmpty()) continue;
            const QString iff = rd.value(QStringLiteral("iff"))->asText().trimmed();
            (QFileInfo::exists(folder + QStringLiteral("/files/") + f) ? present : absent)
                .push_back({rd.recno(), iff});
        }
        // Three present and three absent documents are used below by index, so a sample with too
        // few has to stop here.
        ASSERT_GE(present.size(), 4u);
        ASSERT_GE(absent.size(), 4u);
        // Its ASSERT returns from the lambda only; a failed write is reported but the set-up goes
        // on.
        auto set = [&](uint32_t recno, const xbase::Value& v) {
            ASSERT_TRUE((*t)->replace(recno, QStringLiteral("flag3"), v));
        };
        marked82 = present[0].second;
        set(present[0].first, xbase::Value::text(QStringLiteral("82")));
        set(present[1].first, xbase::Value());
        marked81Gone = absent[0].second;
        set(absent[0].first, xbase::Value::text(QStringLiteral("81")));
        marked83Gone = absent[1].second;
        set(absent[1].first, xbase::Value::text(QStringLiteral("83")));
        markedOther = absent[2].second;
        set(absent[2].first, xbase::Value::text(QStringLiteral("05")));
        const QString f = (*t)->value(present[2].first, QStringLiteral("fpdf"))->asText().trimmed();
        ASSERT_TRUE(f.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) << f.toStdString();
        renamed = present[2].second;
        // "doc7.pdf" becomes "DOC7.PD": the last letter goes and the whole name turns to capitals,
        // so the program must find the shorter extension and also disregard case.
        ASSERT_TRUE(QFile::rename(folder + QStringLiteral("/files/") + f,
                                  folder + QStringLiteral("/files/") + f.chopped(1).toUpper()));
    }
    browser* b = openAll(rig);
    ASSERT_NE(b, nullptr);
    rig.messages.clear();
    rig.messages.queueAnswer(platform::answer::Yes);
    ASSERT_TRUE(b->callMethod(QStringLiteral("actualtext")));
    // The question and the closing message, with nothing in between.
    ASSERT_EQ(rig.messages.asked().size(), 2);
    EXPECT_EQ(rig.messages.asked()[0].text,
              QStringLiteral("Виконати синхронізацію наявних файлів з текстами?"));
    EXPECT_EQ(rig.messages.asked()[0].title, QStringLiteral("Синхронізація"));
    EXPECT_EQ(rig.messages.last().text,
              QStringLiteral("Синхронізація наявних файлів з текстами завершена!"));
    // Read back by an independent reader, checked against the files on disk.
    const QJsonObject docs =
        dump(folder + QStringLiteral("/docs.dbf"), QStringLiteral("iff"),
             {QStringLiteral("fpdf"), QStringLiteral("txf"), QStringLiteral("flag3")});
    QDir files(folder + QStringLiteral("/files"));
    const QStringList onDisk = files.entryList(QDir::Files);
    int found = 0;
    for (auto it = docs.begin(); it != docs.end(); ++it) {
        const QJsonObject row = it.value().toObject();
        const QString fpdf = row.value(QStringLiteral("fpdf")).toString();
        if (fpdf.isEmpty()) continue;
        // The part before the last dot plus .PD, so "doc7.pdf" is also looked for as "doc7.PD".
        // This stands in only for .pdf names; other types must be there under their own name.
        const QString pd = fpdf.left(fpdf.lastIndexOf(u'.')) + QStringLiteral(".PD");
        const bool there = onDisk.contains(fpdf, Qt::CaseInsensitive) ||
                           (fpdf.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) &&
                            onDisk.contains(pd, Qt::CaseInsensitive));
        found += there;
        const QJsonValue txf = row.value(QStringLiteral("txf"));
        // txf is 1 for a document whose file is there and null, not 0, for one whose file is
        // missing.
        EXPECT_TRUE(there ? txf.toInt() == 1 : txf.isNull()) << it.key().toStdString();
        // A null turns into an empty string here, which is why the code 81 of a missing file is
        // checked by isNull below. Expected changes: 82 becomes 83 when the file is there, 83
        // becomes 82 and 81 becomes null when it is not, and 05 stays. With a file, an empty flag3
        // fails, so the record emptied above must have received a code.
        const QString flag3 = row.value(QStringLiteral("flag3")).toString();
        if (it.key() == marked82)
            EXPECT_EQ(flag3, QStringLiteral("83"));
        else if (it.key() == marked81Gone)
            EXPECT_TRUE(row.value(QStringLiteral("flag3")).isNull());
        else if (it.key() == marked83Gone)
            EXPECT_EQ(flag3, QStringLiteral("82"));
        else if (it.key() == markedOther)
            EXPECT_EQ(flag3, QStringLiteral("05"));
        else if (there)
            EXPECT_TRUE(flag3 == QLatin1String("00") || flag3 == QLatin1String("81"))
                << it.key().toStdString() << " " << flag3.toStdString();
        else
            EXPECT_EQ(flag3, QStringLiteral("00")) << it.key().toStdString();  // not ours: kept
    }
    EXPECT_GE(found, 4);
    // The renamed file counts as there, found through its .PD name.
    EXPECT_EQ(docs.value(renamed).toObject().value(QStringLiteral("txf")).toInt(), 1);
    // Answered No: nothing runs; without a folder of attached files: the message.
    rig.messages.clear();
    rig.messages.queueAnswer(platform::answer::No);
    EXPECT_TRUE(b->callMethod(QStringLiteral("actualtext")));
    EXPECT_EQ(rig.messages.asked().size(), 1);
    b->session().fpex = false;
    rig.messages.clear();
    rig.messages.queueAnswer(platform::answer::Yes);
    EXPECT_TRUE(b->callMethod(QStringLiteral("actualtext")));
    EXPECT_EQ(rig.messages.last().text, QStringLiteral("Невірний шлях до зовнішніх файлів!"));
}

// The right is asked for in multi-user mode, and a refusal comes before the question: one message
// in all, and ActText as the single right asked for.
TEST(ActualText, RefusedWithoutTheRight) {
    SampleRig rig(ofSize(20));
    browser* b = openAll(rig);
    ASSERT_NE(b, nullptr);
    rig.context.gmultiuser = true;
    rig.admin.refused << QStringLiteral("ActText");
    rig.admin.asked.clear();
    rig.messages.clear();
    EXPECT_TRUE(b->callMethod(QStringLiteral("actualtext")));
    // Switched off before the ASSERT, which may leave the test early.
    rig.context.gmultiuser = false;
    ASSERT_EQ(rig.messages.asked().size(), 1);
    EXPECT_EQ(rig.messages.last().text,
              QStringLiteral("Відсутні права на синхронізацію наявних файлів з текстами!"));
    EXPECT_EQ(rig.admin.asked, QStringList{QStringLiteral("ActText")});
}

namespace {

// Changes the first row whose caption matches without case, or adds a row if there is none.
// Setting LibPath twice therefore leaves one row with the second value.
void setSetting(const SampleRig& rig, const QString& caption, const QString& value) {
    auto t = xbase::Table::open(rig.prog + QStringLiteral("/data/settings.dbf"));
    ASSERT_TRUE(t);
    xbase::Reader rd(**t);
    while (rd.next())
        if (rd.value(QStringLiteral("caption"))
                ->asText()
                .trimmed()
                .compare(caption, Qt::CaseInsensitive) == 0) {
            ASSERT_TRUE(
                (*t)->replace(rd.recno(), QStringLiteral("value"), xbase::Value::text(value)));
            return;
        }
    ASSERT_TRUE((*t)->append({{QStringLiteral("caption"), xbase::Value::text(caption)},
                              {QStringLiteral("value"), xbase::Value::text(value)}}));
}

}  // namespace

// The stubs stand in Project under the programs' names and record what they are started with.
// Comparing whole lists checks the number and order of the arguments as well as their text.
TEST(SiblingPrograms, CommentsAndFileModulesGetTheirArguments) {
    SampleRig rig(ofSize(40));
    for (const char* name : {"kolmar", "skelda"}) installStub(rig.prog, QString::fromLatin1(name));
    browser* b = openAll(rig);
    ASSERT_NE(b, nullptr);
    // fdatapath already ends with a separator, so the name is simply added.
    const QString container = b->session().fdatapath + QStringLiteral("edb.dbc");
    const QString layout = shell::mavazeru::getkeyboardln();
    const QString id = b->groupGrid->currentrecid().trimmed();
    // An empty id would mean no current document, and the comparisons below would say nothing.
    ASSERT_FALSE(id.isEmpty());
    rig.messages.clear();

    EXPECT_TRUE(b->callMethod(QStringLiteral("bottom_minir")));
    EXPECT_EQ(argumentsOf(rig.prog, QStringLiteral("kolmar")),
              QStringList({"mini", container, id, "All", layout}));
    // This call takes no document: the fixed words key and all stand where bottom_minir passes the
    // id and the scope.
    EXPECT_TRUE(b->callMethod(QStringLiteral("bottom_minirep")));
    EXPECT_EQ(argumentsOf(rig.prog, QStringLiteral("kolmar")),
              QStringList({"rept", container, "key", "all", layout}));
    // With both programs present the command goes to skelda; kolmar is only the second choice, as
    // shown further down.
    EXPECT_TRUE(b->callMethod(QStringLiteral("bottom_comm")));
    EXPECT_EQ(argumentsOf(rig.prog, QStringLiteral("skelda")),
              QStringList({"comm", container, id, b->session().filepath, layout}));
    EXPECT_TRUE(rig.messages.asked().isEmpty());

    // A document id with blanks and a shell's characters stays one argument.
    xbase::Cursor* group = b->cursorOf(QStringLiteral("GroupCursor"));
    // The grid counts rows from 0 and the cursor records from 1. Only the result set is changed,
    // which is enough because the commands take the id from the grid.
    const uint32_t row = uint32_t(b->groupGrid->currentRow() + 1);
    ASSERT_TRUE(group->setValueAt(row, group->fieldIndex(QStringLiteral("id")),
                                  xbase::Value::text(QStringLiteral(" a b \"$(x)"))));
    EXPECT_TRUE(b->callMethod(QStringLiteral("bottom_minir")));
    // Blanks at the ends are cut and inner ones become ™, so ` a b "$(x)` arrives as `a™b™"$(x)`.
    // The quote and the shell's characters pass unchanged, as no shell reads them.
    const QString odd = QStringLiteral("a™b™\"$(x)");
    EXPECT_EQ(argumentsOf(rig.prog, QStringLiteral("kolmar")),
              QStringList({"mini", container, odd, "All", layout}));
    EXPECT_EQ(siblingDocumentId(QStringLiteral(" a b ")), QStringLiteral("a™b"));

    // Without the file module the comments module takes its place; without both, a message.
    QFile::remove(rig.prog + QStringLiteral("/Project/skelda"));
    EXPECT_TRUE(b->callMethod(QStringLiteral("bottom_comm")));
    // kolmar gets the same arguments as skelda did, with comm as the first word telling it what to
    // do.
    EXPECT_EQ(argumentsOf(rig.prog, QStringLiteral("kolmar")),
              QStringList({"comm", container, odd, b->session().filepath, layout}));
    QFile::remove(rig.prog + QStringLiteral("/Project/kolmar"));
    rig.messages.clear();
    EXPECT_TRUE(b->callMethod(QStringLiteral("bottom_comm")));
    EXPECT_TRUE(b->callMethod(QStringLiteral("bottom_minir")));
    EXPECT_TRUE(b->callMethod(QStringLiteral("bottom_minirep")));
    // One message per command, in the order of the calls; only bottom_comm names both modules.
    ASSERT_EQ(rig.messages.asked().size(), 3);
    EXPECT_EQ(rig.messages.asked()[0].text, QStringLiteral("Відсутній модуль Comm, або Guard!"));
    EXPECT_EQ(rig.messages.asked()[1].text, QStringLiteral("Відсутній модуль Comm!"));
    EXPECT_EQ(rig.messages.asked()[2].text, QStringLiteral("Відсутній модуль Comm!"));
    EXPECT_EQ(rig.messages.last().type, platform::mb::Ok + platform::mb::IconInformation);
}

// Conditions that keep a command from starting its program, and the rows logged around those that
// do. argumentsOf is false when no run was recorded, which tells a program that did not start from
// one started with wrong arguments.
TEST(SiblingPrograms, GatesAndTheActivityLog) {
    SampleRig rig(ofSize(40));
    installStub(rig.prog, QStringLiteral("kolmar"));
    browser* b = openAll(rig);
    ASSERT_NE(b, nullptr);
    rig.messages.clear();
    // The comments scope None: neither comment command starts, nothing is said.
    b->session().comments = QStringLiteral("None");
    EXPECT_TRUE(b->callMethod(QStringLiteral("bottom_minir")));
    EXPECT_TRUE(b->callMethod(QStringLiteral("bottom_minirep")));
    // Both commands were called by now, so one check covers the two.
    EXPECT_FALSE(argumentsOf(rig.prog, QStringLiteral("kolmar")));
    EXPECT_TRUE(rig.messages.asked().isEmpty());
    b->session().comments = QStringLiteral("Shared");
    // The file module needs the documents' files.
    b->session().fpex = false;
    EXPECT_TRUE(b->callMethod(QStringLiteral("bottom_comm")));
    EXPECT_EQ(rig.messages.last().text, QStringLiteral("Невірний шлях до зовнішніх файлів!"));
    EXPECT_FALSE(argumentsOf(rig.prog, QStringLiteral("kolmar")));
    b->session().fpex = true;
    // Multi-user mode: the module's start and end rows around the run.
    rig.context.gmultiuser = true;
    rig.admin.logged.clear();
    EXPECT_TRUE(b->callMethod(QStringLiteral("bottom_minir")));
    // The fourth argument is the session's comment scope, now Shared. Without a recorded run the
    // defaults give an empty string, so the check fails instead of reading past the end.
    EXPECT_EQ(argumentsOf(rig.prog, QStringLiteral("kolmar")).value_or(QStringList()).value(3),
              QStringLiteral("Shared"));
    EXPECT_TRUE(b->callMethod(QStringLiteral("bottom_minirep")));  // no log rows of its own
    EXPECT_TRUE(argumentsOf(rig.prog, QStringLiteral("kolmar")));
    // skelda is not installed in this test, so the command falls back to kolmar.
    EXPECT_TRUE(b->callMethod(QStringLiteral("bottom_comm")));
    EXPECT_TRUE(argumentsOf(rig.prog, QStringLiteral("kolmar")));
    rig.context.gmultiuser = false;
    // Two pairs for three runs: bottom_minir and bottom_comm each log a start and an end,
    // bottom_minirep logs nothing.
    EXPECT_EQ(rig.admin.logged, QStringList({"5|003|", "6||", "5|003|", "6||"}));
    // No current document: nothing starts.
    b->groupGrid->setCursor(nullptr, {}, {});
    EXPECT_TRUE(b->callMethod(QStringLiteral("bottom_minir")));
    // Rests on the earlier records being used up: argumentsOf was called after each of the three
    // runs above, so a result here could only come from a new start.
    EXPECT_FALSE(argumentsOf(rig.prog, QStringLiteral("kolmar")));
}

// The library command is refused without a usable folder, then started from the group grid, then
// from the favourites page, where it also writes a table for the library program. The steps build
// on one another: the folder set first serves to the end.
TEST(SiblingPrograms, LibraryModuleAndTheFavouritesHandOver) {
    SampleRig rig(ofSize(40));
    installStub(rig.prog, QStringLiteral("bivora"));
    browser* b = openAll(rig);
    ASSERT_NE(b, nullptr);
    const QString container = b->session().fdatapath + QStringLiteral("edb.dbc");
    const QString layout = shell::mavazeru::getkeyboardln();
    rig.messages.clear();
    EXPECT_TRUE(b->callMethod(QStringLiteral("bottom_lib")));
    EXPECT_EQ(rig.messages.last().text,
              QStringLiteral("Вкажіть в настройках шлях до бази користувачів бібліотеки!"));
    setSetting(rig, QStringLiteral("LibPath"), rig.prog + QStringLiteral("/nolib"));
    EXPECT_TRUE(b->callMethod(QStringLiteral("bottom_lib")));
    EXPECT_EQ(rig.messages.asked().size(), 2);  // a folder that is not there is no folder
    const QString lib = rig.tmp.path() + QStringLiteral("/lib");
    QDir().mkpath(lib);
    // The setting changes while the browser is open and the next command already uses it, so it is
    // read at each call and not kept from the opening.
    setSetting(rig, QStringLiteral("LibPath"), lib);
    const QString id = b->groupGrid->currentrecid().trimmed();
    EXPECT_TRUE(b->callMethod(QStringLiteral("bottom_lib")));
    // The folder was stored without a closing slash and is passed with one.
    EXPECT_EQ(argumentsOf(rig.prog, QStringLiteral("bivora"), 5000),
              QStringList({container, id, layout, lib + u'/'}));
    // Hyphens are left out of the computer's name in the file name: PC-01 gives favc_PC01.dbf.
    QString machine = platform::computerName();
    machine.remove(u'-');
    const QString handOver = lib + QStringLiteral("/favc_") + machine + QStringLiteral(".dbf");
    EXPECT_FALSE(QFileInfo::exists(handOver));  // only from the favourites page
    // The library buttons wait for the module.
    QToolButton* cmdlib = rig.nav("cmdlib");
    ASSERT_NE(cmdlib, nullptr);
    EXPECT_FALSE(cmdlib->isEnabled());
    // A key press ends the pause before its ten seconds.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    // sendEvent delivers the key at once; the short spin then lets the waiting code end and enable
    // the buttons again.
    QApplication::sendEvent(b, &key);
    spin(50);
    EXPECT_TRUE(cmdlib->isEnabled());

    // Two favourites, then the hand-over from their page.
    rig.messages.queueAnswer(platform::answer::Yes);
    xbase::Cursor* group = b->cursorOf(QStringLiteral("GroupCursor"));
    // Two rows are ticked in the result set, and addtof takes the ticked ones; the count of 2 in
    // FavorCursor below confirms it.
    ASSERT_TRUE(group->setValueAt(1, group->fieldIndex(QStringLiteral("checked")),
                                  xbase::Value::number(1)));
    ASSERT_TRUE(group->setValueAt(2, group->fieldIndex(QStringLiteral("checked")),
                                  xbase::Value::number(1)));
    b->addtof();
    EXPECT_TRUE(b->showLeftPage(4));
    b->favorGrid->setCurrentRow(1);
    ASSERT_EQ(b->cursorOf(QStringLiteral("FavorCursor"))->recordCount(), 2u);
    // A file of the right name that is no table lies in the way, so the hand-over has to replace
    // it and cannot add to it.
    QFile stale(handOver);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("not a table");
    stale.close();
    const QString favId = b->favorGrid->currentrecid().trimmed();
    EXPECT_TRUE(b->callMethod(QStringLiteral("bottom_lib")));
    // The prefix _f_ before the id marks a call from the favourites page; from the group grid the
    // id went without it.
    EXPECT_EQ(argumentsOf(rig.prog, QStringLiteral("bivora"), 5000),
              QStringList({container, QStringLiteral("_f_") + favId, layout, lib + u'/'}));
    const QJsonObject favc =
        dump(handOver, QStringLiteral("id"),
             {QStringLiteral("caption"), QStringLiteral("nameua"), QStringLiteral("flag1")});
    xbase::Cursor* favor = b->cursorOf(QStringLiteral("FavorCursor"));
    ASSERT_EQ(favc.size(), 2);
    // The sizes agree, so finding each favourite's id in the file shows that the two sets are the
    // same; the captions show that the rows were filled too.
    for (uint32_t r = 1; r <= favor->recordCount(); ++r) {
        const QString key =
            favor->valueAt(r, favor->fieldIndex(QStringLiteral("id"))).asText().trimmed();
        ASSERT_TRUE(favc.contains(key)) << key.toStdString();
        EXPECT_EQ(
            favc.value(key).toObject().value(QStringLiteral("caption")).toString(),
            favor->valueAt(r, favor->fieldIndex(QStringLiteral("caption"))).asText().trimmed());
    }
    // The main window's library users command finds the same program.
    rig.main->bottom_libusers();
    EXPECT_EQ(argumentsOf(rig.prog, QStringLiteral("bivora"), 5000),
              QStringList({"*", "*", layout, lib + u'/'}));
    // Without the module: the message.
    QFile::remove(rig.prog + QStringLiteral("/Project/bivora"));
    rig.messages.clear();
    EXPECT_TRUE(b->callMethod(QStringLiteral("bottom_lib")));
    EXPECT_EQ(rig.messages.last().text, QStringLiteral("Відсутній модуль Lib!"));
}

// The shared table minireestrall is replaced by the imported one, while the rows for minireestr
// are added to those already there. Both start with old1 and old2, so the keys left at the end
// tell the two ways apart.
TEST(SiblingPrograms, CommentImportReplacesSharedAndAddsOwn) {
    SampleRig rig(ofSize(20));
    const QString folder = sampleFolder(rig);
    auto commentSpec = [] {
        xbase::TableSpec spec;
        spec.fields = {{QStringLiteral("MIFF"), xbase::FieldType::Character, 80},
                       {QStringLiteral("MCOMMENT"), xbase::FieldType::Memo},
                       {QStringLiteral("MCOMMENT2"), xbase::FieldType::Memo},
                       {QStringLiteral("MCOMMENT3"), xbase::FieldType::Memo},
                       {QStringLiteral("MDATA"), xbase::FieldType::Date, 8, 0, true}};
        return spec;
    };
    // The ASSERT leaves only the lambda, so a failed row does not stop the test here; the key
    // lists compared later would show it.
    auto fill = [](xbase::Table& t, const QStringList& keys) {
        for (const QString& k : keys)
            ASSERT_TRUE(t.append(
                {{QStringLiteral("MIFF"), xbase::Value::text(k)},
                 {QStringLiteral("MCOMMENT"), xbase::Value::text(QStringLiteral("про ") + k)}}));
    };
    {
        // Opened exclusively to add tables to the container, and closed with the block before the
        // browser opens the same base.
        auto db =
            xbase::Database::open(folder + QStringLiteral("/edb.dbc"), xbase::OpenMode::Exclusive);
        ASSERT_TRUE(db);
        for (const char* name : {"minireestrall", "minireestr"}) {
            auto t = (*db)->createTable(QString::fromLatin1(name), commentSpec());
            ASSERT_TRUE(t) << t.message().toStdString();
            fill(**t, {QStringLiteral("old1"), QStringLiteral("old2")});
        }
    }
    const QString import = rig.tmp.path() + QStringLiteral("/import");
    QDir().mkpath(import);
    // One file name is in capitals and the other is not, so the import has to find its tables
    // whatever the case of their names.
    for (const auto& [name, keys] :
         {std::pair{"MINIREESTRALL.DBF", QStringList{"new1", "new2", "new3"}},
          std::pair{"minireestr.dbf", QStringList{"own1"}}}) {
        auto t = xbase::Table::create(import + u'/' + QString::fromLatin1(name), commentSpec());
        ASSERT_TRUE(t);
        fill(**t, keys);
    }
    browser* b = openAll(rig);
    ASSERT_NE(b, nullptr);
    rig.context.gmultiuser = true;
    rig.admin.logged.clear();
    rig.messages.clear();
    // Answers the folder dialog, which also counts among the asked messages; that is why the size
    // below is 1 although no message box appears.
    rig.messages.queuePick(import);
    EXPECT_TRUE(b->callMethod(QStringLiteral("bottom_import")));
    rig.context.gmultiuser = false;
    EXPECT_TRUE(rig.messages.asked().size() == 1) << rig.lastMessage();
    EXPECT_EQ(rig.messages.asked()[0].kind, platform::ScriptedMessages::Kind::PickFolder);
    // Success is told in the status line and not in a message.
    EXPECT_EQ(b->status1->text(), QStringLiteral("Імпорт коментарів завершено."));
    EXPECT_EQ(rig.admin.logged, QStringList({"5|005|", "6||"}));
    // Goes through dump, so the keys are those on disk. A key that occurs twice appears once here,
    // which is why the last count below reads the table itself.
    auto keys = [&](const char* table) {
        QStringList out = dump(folder + u'/' + QString::fromLatin1(table) + QStringLiteral(".dbf"),
                               QStringLiteral("miff"), {QStringLiteral("mcomment")})
                              .keys();
        out.sort();
        return out;
    };
    EXPECT_EQ(keys("minireestrall"), QStringList({"new1", "new2", "new3"}));
    EXPECT_EQ(keys("minireestr"), QStringList({"old1", "old2", "own1"}));
    // The comment tables are open again in the browser's context.
    EXPECT_TRUE(b->session().context()->isOpen(QStringLiteral("minireestrall")));
    // A folder with the own table only: the shared one is reported missing, the own added.
    QFile::remove(import + QStringLiteral("/MINIREESTRALL.DBF"));
    // The memo file goes with its table, so nothing of the shared import is left in the folder.
    QFile::remove(import + QStringLiteral("/MINIREESTRALL.FPT"));
    rig.messages.clear();
    rig.messages.queuePick(import);
    EXPECT_TRUE(b->callMethod(QStringLiteral("bottom_import")));
    ASSERT_EQ(rig.messages.asked().size(), 2);
    EXPECT_EQ(rig.messages.last().text, QStringLiteral("Відсутня таблиця загальних коментарів!"));
    // A missing source does not empty the shared table: the three rows from the first import are
    // still there.
    EXPECT_EQ(keys("minireestrall"), QStringList({"new1", "new2", "new3"}));
    {
        auto own = xbase::Table::open(folder + QStringLiteral("/minireestr.dbf"),
                                      xbase::OpenMode::ReadOnly);
        ASSERT_TRUE(own);
        int rows = 0;
        for (xbase::Reader rd(**own); rd.next();) ++rows;
        // old1, old2 and own1 twice make 4: the import adds rows without looking for keys already
        // present.
        EXPECT_EQ(rows, 4);  // own1 added once more
    }
    // No folder chosen: no import.
    rig.messages.clear();
    // A cancelled dialog is the only thing asked; no message follows it.
    rig.messages.queueCancelledPick();
    EXPECT_TRUE(b->callMethod(QStringLiteral("bottom_import")));
    EXPECT_EQ(rig.messages.asked().size(), 1);
}

// The decimals come from the column's definition and not from the value: 12.5 in a column with two
// decimals is copied as 12.50, and 7 in one without decimals as 7.
TEST(CopyLine, NumbersKeepTheirDecimals) {
    SampleRig rig(ofSize(10));
    browser* b = openAll(rig);
    ASSERT_NE(b, nullptr);
    // A result set with a priced column, as another database's grid may have.
    auto made =
        xbase::Cursor::create({{QStringLiteral("checked"), xbase::FieldType::Numeric, 1},
                               {QStringLiteral("id"), xbase::FieldType::Character, 10},
                               {QStringLiteral("caption"), xbase::FieldType::Character, 20},
                               {QStringLiteral("price"), xbase::FieldType::Numeric, 8, 2},
                               {QStringLiteral("kps"), xbase::FieldType::Numeric, 4},
                               {QStringLiteral("nameua"), xbase::FieldType::Character, 20}});
    ASSERT_TRUE(made);
    ASSERT_TRUE((*made)->appendRow(
        {xbase::Value::number(0), xbase::Value::text(QStringLiteral("1")),
         xbase::Value::text(QStringLiteral("ДСТУ 1")), xbase::Value::number(12.5),
         xbase::Value::number(7), xbase::Value::text(QString())}));
    auto put = b->session().context()->putCursor(QStringLiteral("GroupCursor"), std::move(*made));
    ASSERT_TRUE(put);
    // Points the grid at the new result set before a row is chosen. Only caption is a grid column,
    // yet price and kps are expected in the copied line, so it is made from the cursor's fields.
    b->groupGrid->setCursor(*put, {QStringLiteral("caption")}, {QStringLiteral("Позначення")});
    b->groupGrid->setCurrentRow(0);
    b->copyline(b->groupGrid);
    // checked and id are left out, and the empty nameua adds neither text nor a blank at the end.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("ДСТУ 1 12.50 7"));
}

// One template is removed before the browser opens. The command that needs it must report the
// failure through the common error handling, in a message and in Errors.log, and still return to
// the caller.
TEST(OrderTables, AMissingTemplateGoesToTheWindowsErrorHandling) {
    SampleRig rig(ofSize(10));
    ASSERT_TRUE(QFile::remove(rig.prog + QStringLiteral("/Orders/kproc.dbf")));
    browser* b = openAll(rig);
    ASSERT_NE(b, nullptr);
    rig.messages.clear();
    EXPECT_TRUE(b->callMethod(QStringLiteral("bottom_akt")));
    ASSERT_FALSE(rig.messages.asked().isEmpty());
    // The message starts with the failing method's name and two numbers, parted by tabs; the
    // file's name is looked for separately because the text around it is not fixed here.
    EXPECT_TRUE(rig.messages.asked()[0].text.startsWith(QStringLiteral("addorders\t1\t0\t")))
        << rig.lastMessage();
    EXPECT_TRUE(rig.messages.asked()[0].text.contains(QStringLiteral("kproc.dbf")));
    QFile log(rig.prog + QStringLiteral("/Errors.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("kproc.dbf"));
    // The other order tables are in the container.
    auto db = xbase::Database::open(sampleFolder(rig) + QStringLiteral("/edb.dbc"));
    ASSERT_TRUE(db);
    // The failure concerns one table alone: typezam was still added, and kproc left no entry
    // behind.
    EXPECT_TRUE((*db)->hasTable(QStringLiteral("typezam")));
    EXPECT_FALSE((*db)->hasTable(QStringLiteral("kproc")));
}
