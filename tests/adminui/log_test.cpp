/*
 * Exercises the access log viewer, its printouts, the load monitor and the group rights form
 * against real tables in a temporary site. Most tests write rows through a small log fixture, open
 * them in a view, and pass the view's selection with the ticked columns to the printing code,
 * whose files are then read back. The column table on disk links these parts: grid, column chooser
 * and printout share it, so an earlier step changes what a later one prints. Dialog answers, file
 * picks and printer hooks are set up before the action that uses them.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QHeaderView>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>

#include "../../tools/mkdata/mkdata.h"
#include "adminui/frmgroup.h"
#include "adminui/frmlog.h"
#include "adminui/frmmonitor.h"
#include "adminui/frmprint.h"
#include "adminui/logview.h"
#include "adminui/printout.h"
#include "peers.h"
#include "platform/gui/controls.h"
#include "platform/text.h"
#include "testout.h"
#include "uidrive.h"
#include "uifixture.h"
#include "waitfor.h"

using namespace admintest;
using namespace adminui;
using xbase::Value;

namespace {

// The seconds are fixed at 7, so each formatted time below ends in ":07", and even a filter bound
// given as at(3, 0) reads "03.03.2026 00:00:07".
QDateTime at(int day, int hour, int minute = 0) {
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute, 7));
}

// A log in the data folder (where the writer puts it without a setting).
struct Log {
    // Declared before path because the constructor builds the path from this site's data folder.
    AdminSite s{1};
    QString path;
    // Creates an empty table from the application's own field specification. A constructor cannot
    // use the ASSERT macros, since they return from the function, so a failed create is only
    // recorded here and shows up again in the first add.
    Log() {
        path = s.p.ctx.drdata + QStringLiteral("logdostup.dbf");
        EXPECT_TRUE(xbase::Table::create(path, admin::tableSpec(admin::kLog)));
    }
    // Appends one row straight to the table, in call order, so the n-th add gets record number n;
    // the tests below rely on that. The login and times vary, while the address and data path stay
    // fixed.
    void add(const QString& nmash, const QString& login, const QDateTime& in, const QDateTime& out,
             const QString& operation = QString(),
             const QString& prym = QStringLiteral("Тарвеск Вессар")) {
        xbase::FieldValues v{
            {QStringLiteral("iff"), Value::text(QStringLiteral("_L"))},
            {QStringLiteral("nmash"), Value::text(nmash)},
            {QStringLiteral("login"), Value::text(login)},
            {QStringLiteral("Localip"), Value::text(QStringLiteral("10.0.0.5"))},
            {QStringLiteral("prym"), Value::text(prym)},
            {QStringLiteral("datapath"), Value::text(QStringLiteral("C:\\БАЗИ\\4417\\"))},
            {QStringLiteral("operation"), Value::text(operation)}};
        // An invalid time is left out of the row altogether, which leaves the field blank. This is
        // how the tests make a session with no recorded start or end.
        if (in.isValid()) v.emplace_back(QStringLiteral("time_in"), Value::dateTime(in));
        if (out.isValid()) v.emplace_back(QStringLiteral("time_out"), Value::dateTime(out));
        EXPECT_TRUE(appendRow(path, v));
    }
    // The viewer's eight columns in the column table, in grid order.
    void columns(const QStringList& unticked = {}) {
        // Writes all the columns ticked and numbered from 1, then unticks the named ones. Each
        // call rewrites the table, so ticks left by an earlier call do not carry over. An ASSERT
        // failing here leaves only this helper, not the calling test.
        std::vector<PrintColumn> cols;
        int n = 1;
        for (const LogColumn& c : logColumns())
            cols.push_back(
                {QString::fromLatin1(c.field), QString::fromUtf8(c.caption),
                 QString::number(c.width) + (c.right ? QStringLiteral(",R") : QStringLiteral(",L")),
                 true, n++});
        ASSERT_TRUE(writeColumnTable(columnTablePath(s.p.root), cols));
        for (const QString& f : unticked)
            ASSERT_TRUE(setColumnTicked(columnTablePath(s.p.root), f, false));
    }
};

}  // namespace

// Follows four records through one view: ordering, marking, filtering and clearing. Start times
// are 2 March, none, 5 March and 3 March for records 1 to 4, so newest first gives 3, 4, 1, 2. Row
// indexes passed to the view are positions in that order, not record numbers.
TEST(LogView, NewestFirstFilterMarksInMemoryAndClearing) {
    Log l;
    l.add(QStringLiteral("WS1"), QStringLiteral("olena"), at(2, 9), at(2, 10));
    l.add(QStringLiteral("WS2"), QStringLiteral("petro"), QDateTime(), QDateTime());
    l.add(QStringLiteral("WS1"), QStringLiteral("admin"), at(5, 8), QDateTime(),
          QStringLiteral("Пошук - ДСТУ"));
    l.add(QStringLiteral("WS2"), QStringLiteral("olena"), at(3, 12), at(3, 13));
    // Keeps the file's bytes as they are before the view opens it, so the later comparison catches
    // any write, even one that leaves the field values alike.
    const QByteArray before = [&] {
        QFile f(l.path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    LogView v;
    ASSERT_TRUE(v.open(l.path));
    ASSERT_EQ(v.rowCount(), 4);
    EXPECT_EQ(v.recno(0), 3u);
    EXPECT_EQ(v.recno(1), 4u);
    EXPECT_EQ(v.recno(2), 1u);
    EXPECT_EQ(v.recno(3), 2u);  // no start time: last
    EXPECT_EQ(v.cell(0, 5), QStringLiteral("05.03.2026 08:00:07"));
    EXPECT_EQ(v.cell(0, 6), QString());
    EXPECT_EQ(v.cell(0, 7), QStringLiteral("Пошук - ДСТУ"));
    // Without marks or filter every row prints.
    EXPECT_EQ(v.selection().size(), 4u);
    // Rows 1 and 3 are records 4 and 2. Once a mark exists the selection shrinks from all rows to
    // the marked ones, listed in view order.
    v.toggleMark(1);
    v.toggleMark(3);
    EXPECT_EQ(v.selection(), (std::vector<uint32_t>{4, 2}));
    // Marks never reach the shared log.
    QFile f(l.path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    f.close();
    // A filter: marked rows outside it are not printed.
    LogFilter filter;
    // Entries match columns by position: the empty first one sets no condition on the computer
    // name, the second applies to the login. Case is ignored, so "OLE" finds both olena rows,
    // records 4 and 1.
    filter.contains = {QString(), QStringLiteral("OLE")};
    v.setFilter(filter);
    EXPECT_EQ(v.rowCount(), 2);
    EXPECT_EQ(v.selection(), (std::vector<uint32_t>{4}));
    EXPECT_EQ(filter.text(), QStringLiteral("Користувач містить \"OLE\""));
    v.toggleMark(0);  // unmarks 4: the marked row left (2) lies outside, nothing prints
    EXPECT_TRUE(v.selection().empty());
    LogFilter range;
    // Only records 3 and 4 start within these bounds. Record 2 has no start time and drops out, so
    // a range on the start also excludes rows without one.
    range.from = at(3, 0);
    range.to = at(6, 0);
    v.setFilter(range);
    EXPECT_EQ(v.rowCount(), 2);
    EXPECT_EQ(
        range.text(),
        QStringLiteral(
            "Початок конекту з 03.03.2026 00:00:07 і Початок конекту по 06.03.2026 00:00:07"));
    // Clearing with a filter deletes the rows that pass it, marked or not.
    ASSERT_TRUE(v.clearLog());
    // Records 3 and 4 are deleted, which empties the filtered view; records 1 and 2 come back when
    // the filter goes. Record 2 was marked earlier and survives, yet no mark is left by then.
    EXPECT_EQ(v.rowCount(), 0);
    v.clearFilter();
    EXPECT_EQ(v.rowCount(), 2);
    EXPECT_EQ(v.markCount(), 0);
    EXPECT_EQ(rows(l.path).size(), 2u);
    ASSERT_TRUE(v.clearLog());
    EXPECT_TRUE(rows(l.path).empty());
}

// Checks the plain text layout first with no log rows: a line built from an empty list of values
// has just borders and padding, so its length is the full printed width. Rows are added only for
// the ordering part at the end.
TEST(Printout, LinesHeadersLayoutsAndOrder) {
    Log l;
    l.columns();
    auto all = readColumnTable(columnTablePath(l.s.p.root));
    ASSERT_EQ(all.size(), 8u);
    const auto cols = printedColumns(all);
    const QString line = printedLine(cols, QStringList());
    EXPECT_EQ(line.size(), 304);
    EXPECT_EQ(layoutOf(line), 2);
    const Headers h = headerTexts(cols);
    EXPECT_EQ(h.cShapka1, QString(161, u'-'));
    EXPECT_TRUE(h.cShapka2.startsWith(QStringLiteral("|  Назва   |Користувач|      IP       |")));
    EXPECT_TRUE(h.cShapka3.startsWith(QStringLiteral("|Компютера |          |     адрес     |")));
    const QString path = l.s.p.root + QStringLiteral("clogd1.dbf");
    ASSERT_TRUE(writeLineTable(path, {line}));
    auto stored = xbase::Table::open(path, xbase::OpenMode::Shared);
    ASSERT_TRUE(stored);
    // A line of 304 characters does not fit one 250-character field, so it is stored in two. The
    // second field starts at character 161, the width of the header rule, not at 250: 304 - 161
    // leaves the 143 characters checked below.
    EXPECT_EQ((*stored)->value(1, QStringLiteral("assa"))->asText().size(), 250);
    EXPECT_EQ((*stored)->value(1, QStringLiteral("assa"))->asText().left(161), line.left(161));
    EXPECT_EQ((*stored)->value(1, QStringLiteral("assa1"))->asText().trimmed(),
              line.mid(161).trimmed());
    EXPECT_EQ(line.mid(161).size(), 143);
    // Computer, login, address and start time: 60 characters, the narrow layout; the end
    // time makes 81, the wide one.
    l.columns({QStringLiteral("prym"), QStringLiteral("datapath"), QStringLiteral("time_out"),
               QStringLiteral("operation")});
    auto four = printedColumns(readColumnTable(columnTablePath(l.s.p.root)));
    // Each column takes its width plus one border, and the line has one more border at the start:
    // 10 + 10 + 15 + 20 is 55, and five borders make 60. The end time adds 20 + 1, giving 81.
    EXPECT_EQ(printedLine(four, QStringList()).size(), 60);
    EXPECT_EQ(layoutOf(printedLine(four, QStringList())), 1);
    ASSERT_TRUE(setColumnTicked(columnTablePath(l.s.p.root), QStringLiteral("time_out"), true));
    auto five = printedColumns(readColumnTable(columnTablePath(l.s.p.root)));
    EXPECT_EQ(layoutOf(printedLine(five, QStringList())), 2);

    // Unticking the computer name still orders by it; newest start first within one login.
    l.add(QStringLiteral("WS2"), QStringLiteral("anna"), at(1, 9), QDateTime());
    l.add(QStringLiteral("WS1"), QStringLiteral("olena"), at(2, 9), QDateTime());
    l.add(QStringLiteral("WS1"), QStringLiteral("olena"), at(4, 9), QDateTime());
    l.add(QStringLiteral("WS1"), QStringLiteral("користувачдовгийлогі"), at(3, 9), QDateTime());
    // The computer name now sits outside the printed cells, so index 0 is the login and index 2
    // the start time. Sorting by the printed columns alone would put anna first; she comes last
    // because her computer is WS2.
    ASSERT_TRUE(setColumnTicked(columnTablePath(l.s.p.root), QStringLiteral("nmash"), false));
    auto cols2 = printedColumns(readColumnTable(columnTablePath(l.s.p.root)));
    LogView v;
    ASSERT_TRUE(v.open(l.path));
    auto printed = printRows(*v.table(), v.selection(), cols2);
    ASSERT_EQ(printed.size(), 4u);
    EXPECT_EQ(printed[0][0], QStringLiteral("olena"));
    EXPECT_EQ(printed[0][2], QStringLiteral("04.03.2026 09:00:07"));
    EXPECT_EQ(printed[1][2], QStringLiteral("02.03.2026 09:00:07"));
    EXPECT_EQ(printed[2][0], QStringLiteral("користувачдовгийлогі"));
    EXPECT_EQ(printed[3][0], QStringLiteral("anna"));
    // A long login is cut in the printout.
    EXPECT_TRUE(printedLine(cols2, printed[2]).startsWith(QStringLiteral("|користувач|10.0.0.5")));
    // An empty end time keeps the line's widths.
    EXPECT_EQ(printedLine(cols2, printed[0]).size(), printedLine(cols2, QStringList()).size());
}

// Reads both output formats back with code other than the writer: the text file through a code
// page decoder, the worksheet through openpyxl in Python. Record 1 has the long Cyrillic login and
// record 2 is olena, each with its own operation text to tell them apart.
TEST(Printout, TextFileAndWorksheetReadBackByOtherReaders) {
    VESSAR_NEED_PEER(havePython("openpyxl"), "python3-openpyxl missing");
    Log l;
    l.columns();
    l.add(QStringLiteral("WS1"), QStringLiteral("користувачдовгийлогі"), at(3, 9), at(3, 10),
          QStringLiteral("Вхід до програми"));
    l.add(QStringLiteral("WS1"), QStringLiteral("olena"), at(2, 9), at(2, 11),
          QStringLiteral("Пошук - «ДСТУ» і ЇЄҐ"));
    LogView v;
    ASSERT_TRUE(v.open(l.path));
    platform::ScriptedMessages m;
    bool opened = false;
    PrintHooks hooks;
    hooks.printerReady = [] { return false; };  // no printer: the files are still written
    // Notes the call and reports success instead of starting a program. The flag is captured by
    // reference and shared by the forms below.
    hooks.openFile = [&](const QString&) { return opened = true; };
    {
        // The form lives in its own block, so it is destroyed before the file it wrote is opened
        // for reading.
        frmprint w(l.s.p.root, *v.table(), v.selection(), &m, hooks);
        w.choose(frmprint::Text);
        EXPECT_TRUE(w.textName()->isEnabled());
        EXPECT_FALSE(w.excelName()->isEnabled());
        w.druk();
        EXPECT_EQ(w.written(), l.s.p.root + QStringLiteral("TEXT/replog.txt"));
    }
    QFile txt(l.s.p.root + QStringLiteral("TEXT/replog.txt"));
    ASSERT_TRUE(txt.open(QIODevice::ReadOnly));
    // The file is in Windows-1251. That code page has the Ukrainian letters and the angle quotes
    // used in the operation text, so they must come back unchanged.
    const QString text = platform::decode(txt.readAll(), platform::CodePage::Windows1251);
    txt.close();
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    EXPECT_EQ(lines[0], QString(161, u'-'));
    // The rule, the two header lines and the rule; then one line per log row, whole however
    // wide (olena sorts before the Cyrillic login).
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines[3], lines[0]);
    EXPECT_TRUE(lines[4].startsWith(
        QStringLiteral("|WS1       |olena     |10.0.0.5       |Тарвеск Вессар      |")));
    EXPECT_TRUE(lines[4].contains(QStringLiteral("Пошук - «ДСТУ» і ЇЄҐ")));
    EXPECT_TRUE(lines[5].startsWith(
        QStringLiteral("|WS1       |користувач|10.0.0.5       |Тарвеск Вессар      |")));
    EXPECT_TRUE(lines[5].contains(QStringLiteral("Вхід до програми")));
    // The row runs past the 161-character header rule, which shows that the text file does not
    // split a line in two as the stored line table does.
    EXPECT_GT(lines[5].size(), 165);
    EXPECT_TRUE(text.contains(QStringLiteral("Пошук - «ДСТУ» і ЇЄҐ")));
    EXPECT_TRUE(m.asked().isEmpty());
    // A second print replaces the file.
    {
        // Row 1 of the view is olena, the older start, so the other row's operation text may no
        // longer appear. Finding it would mean the file was appended to.
        frmprint w(l.s.p.root, *v.table(), {v.recno(1)}, &m, hooks);
        w.choose(frmprint::Text);
        w.druk();
    }
    ASSERT_TRUE(txt.open(QIODevice::ReadOnly));
    EXPECT_FALSE(platform::decode(txt.readAll(), platform::CodePage::Windows1251)
                     .contains(QStringLiteral("Вхід до програми")));
    txt.close();
    // The worksheet goes where a chosen file lies.
    const QString chosen = l.s.p.root + QStringLiteral("out/");
    QDir().mkpath(chosen);
    // The pick is queued before pickFile asks for it. The name box then shows only "звіт", while
    // the form keeps the folder and extension for the written path.
    m.queuePick(chosen + QStringLiteral("звіт.xlsx"));
    {
        frmprint w(l.s.p.root, *v.table(), v.selection(), &m, hooks);
        w.choose(frmprint::Excel);
        w.pickFile(true);
        EXPECT_EQ(w.excelName()->text(), QStringLiteral("звіт"));
        w.druk();
        EXPECT_EQ(w.written(), chosen + QStringLiteral("звіт.xlsx"));
    }
    EXPECT_TRUE(opened);
    // Sheet row 2 holds the headings and rows 3 and 4 the data, so the script prints three lines
    // plus the sheet title. Blank cells become empty strings to keep the number of separators
    // constant.
    const QByteArray out = python(R"(
import openpyxl, sys
ws = openpyxl.load_workbook(sys.argv[1]).active
for row in ws.iter_rows(min_row=2, max_row=4, values_only=True):
    print("|".join("" if c is None else str(c) for c in row))
print(ws.title)
)",
                                  {chosen + QStringLiteral("звіт.xlsx")});
    const QStringList read = QString::fromUtf8(out).trimmed().split(u'\n');
    ASSERT_EQ(read.size(), 4);
    EXPECT_EQ(read[3], QStringLiteral("звіт"));  // the sheet takes the output's name
    EXPECT_EQ(read[0], QStringLiteral("Назва Компютера|Користувач|IP адрес|Модуль|Шлях до "
                                      "БД|Початок конекту|Кінець конекту|Виконана операція"));
    // The login is whole here, unlike in the text printout. Times come back in day.month.year form
    // because the cells hold text; a real date cell would be printed by Python as year-month-day.
    EXPECT_EQ(read[2],
              QStringLiteral(
                  "WS1|користувачдовгийлогі|10.0.0.5|Тарвеск Вессар|C:\\БАЗИ\\4417\\|03.03.2026 "
                  "09:00:07|03.03.2026 10:00:07|Вхід до програми"));
    EXPECT_EQ(read[1].section(u'|', 7), QStringLiteral("Пошук - «ДСТУ» і ЇЄҐ"));
    // The printer alone needs a printer.
    {
        frmprint w(l.s.p.root, *v.table(), v.selection(), &m, hooks);
        // The hooks still report no printer. The same answer did not stop the text and worksheet
        // outputs, but here it ends the print with a message.
        w.choose(frmprint::Printer);
        bool dialog = false;
        PrintHooks h = hooks;
        w.druk();
        EXPECT_EQ(m.last().text, QStringLiteral("Прiнтер не пiдготовлений"));
        EXPECT_FALSE(dialog);
    }
}

// Drives the viewer as a user would, by keys, clicks and dialogs, from filtering to a PDF and then
// clearing. The steps build on each other: the filter decides which rows can be marked, and the
// dragged column decides the printed order.
TEST(Frmlog, ViewerFiltersMarksAndPrintsToPdf) {
    Log l;
    ASSERT_TRUE(mkdata::layOut(QStringLiteral(VESSAR_SOURCE_DIR "/data/rows"), l.s.p.root));
    // The day follows i % 20 and the hour i % 24, so the newest of the 30 rows is i = 19, on 20
    // March at 19:00:07. The computer name cycles through WS0, WS1 and WS2, and odd rows belong to
    // olena.
    for (int i = 0; i < 30; ++i)
        l.add(QStringLiteral("WS%1").arg(i % 3),
              i % 2 ? QStringLiteral("olena") : QStringLiteral("petro"), at(1 + i % 20, i % 24),
              at(1 + i % 20, (i % 24) + 0), QStringLiteral("Операція %1").arg(i));
    const QString pdf = l.s.p.root + QStringLiteral("log.pdf");
    PrintHooks hooks;
    hooks.printerReady = [] { return true; };
    // Stands in for the print dialog: it turns the printer into a PDF writer and returns true, as
    // if the user had accepted.
    hooks.printDialog = [&](QPrinter& p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(pdf);
        return true;
    };
    l.s.p.ctx.username = QStringLiteral("admin2");  // not the administrator
    frmlog w(l.s.p.ctx, l.path, hooks);
    ASSERT_TRUE(w.load());
    w.resize(1200, 600);
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Журнал доступу до задачі"));
    EXPECT_FALSE(w.clearButton()->isVisible());
    EXPECT_EQ(w.grid()->model()->rowCount(), 30);
    EXPECT_EQ(w.grid()->model()->index(0, 5).data().toString(),
              QStringLiteral("20.03.2026 19:00:07"));
    uidrive::key(w.grid(), Qt::Key_F8);  // nothing for one who is not the administrator
    EXPECT_TRUE(l.s.p.messages.asked().isEmpty());
    // The filter through its dialog.
    uidrive::whenDialog(QStringLiteral("frmlogfilter"), [](QDialog* d) {
        auto* f = static_cast<frmlogfilter*>(d);
        uidrive::type(f->box(1), QStringLiteral("olena"));
        uidrive::type(f->box(0), QStringLiteral("WS1"));
        f->findChild<QPushButton*>(QStringLiteral("cmdok"))->click();
    });
    uidrive::key(w.grid(), Qt::Key_F7);
    // Both conditions must hold: WS1 needs i % 3 = 1 and olena an odd i, which leaves 1, 7, 13, 19
    // and 25.
    EXPECT_EQ(w.grid()->model()->rowCount(), 5);
    // Marks: Ctrl+Down and a right click.
    w.grid()->setCurrentRow(0);
    uidrive::key(w.grid(), Qt::Key_Down, Qt::ControlModifier);
    uidrive::clickCell(w.grid(), 2, 1, Qt::RightButton);
    EXPECT_EQ(w.view().markCount(), 2);
    EXPECT_EQ(w.grid()->model()->index(2, 0).data(Qt::BackgroundRole).value<QColor>(),
              QColor(153, 227, 153));
    QApplication::processEvents();
    testout::save(w.grab(), QStringLiteral("adminui_frmlog.png"));
    // A column dragged elsewhere keeps its place in the printout.
    w.grid()->horizontalHeader()->moveSection(7, 0);
    uidrive::key(w.grid(), Qt::Key_F9);
    ASSERT_TRUE(w.printout());
    frmprint* p = w.printout();
    auto cols = printedColumns(readColumnTable(columnTablePath(l.s.p.root)));
    ASSERT_EQ(cols.size(), 8u);
    EXPECT_EQ(cols[0].nfield, QStringLiteral("operation"));
    testout::save(p->grab(), QStringLiteral("adminui_frmprint.png"));
    {
        // The chooser works on the same column table while the printout is already open. Unticking
        // one row takes the printed columns from 8 to 7, read back from disk once the chooser is
        // gone.
        frmprintset chooser(columnTablePath(l.s.p.root), nullptr, l.s.p.root);
        chooser.show();
        EXPECT_EQ(chooser.grid()->model()->rowCount(), 8);
        chooser.grid()->model()->setData(chooser.grid()->model()->index(4, 0), Qt::Unchecked,
                                         Qt::CheckStateRole);
        testout::save(chooser.grab(), QStringLiteral("adminui_frmprintset.png"));
    }
    EXPECT_EQ(printedColumns(readColumnTable(columnTablePath(l.s.p.root))).size(), 7u);
    p->choose(frmprint::Printer);
    p->findChild<QPushButton*>(QStringLiteral("cmdPrint"))->click();
    // The printout closes and goes.
    EXPECT_FALSE(p->isVisible());
    // A deferred delete waits for the event loop, which is not running in the test. Sending those
    // events by hand destroys the closed form, so that the viewer no longer reports a printout.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(w.printout());
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_GT(bytes.size(), 1000);
    // Removing the filter removes the marks too; the clear question names the filter.
    w.removeFilter();
    EXPECT_EQ(w.grid()->model()->rowCount(), 30);
    EXPECT_EQ(w.view().markCount(), 0);
    l.s.p.ctx.username = QStringLiteral("admin");
    LogFilter only;
    // A shorter list is enough; columns past its end get no condition. WS2 has the 10 rows with i
    // % 3 = 2, so a confirmed clear leaves 20 of 30.
    only.contains = {QStringLiteral("WS2")};
    w.view().setFilter(only);
    w.clearLog();  // unanswered: nothing deleted
    EXPECT_EQ(l.s.p.messages.last().text,
              QStringLiteral("Видалити все \nпо умові Назва Компютера містить \"WS2\" !!!"));
    EXPECT_EQ(l.s.p.messages.last().timeoutMs, 15000);
    EXPECT_EQ(rows(l.path).size(), 30u);
    // The answer has to be queued before the question is asked; the call above had none and
    // deleted nothing.
    l.s.p.messages.queueAnswer(platform::answer::Yes);
    w.clearLog();
    EXPECT_EQ(rows(l.path).size(), 20u);
}

// Printing from an empty view stops at a message and opens no printout form. A path with no table
// behind it is a different case: there load itself returns false.
TEST(Frmlog, AnEmptyLogPrintsNothing) {
    Log l;
    frmlog w(l.s.p.ctx, l.path);
    ASSERT_TRUE(w.load());
    EXPECT_EQ(w.grid()->model()->rowCount(), 0);
    w.print();
    EXPECT_EQ(l.s.p.messages.last().text, QStringLiteral("Немає інформації"));
    EXPECT_FALSE(w.printout());
    frmlog missing(l.s.p.ctx, l.s.p.root + QStringLiteral("nolog/logdostup.dbf"));
    EXPECT_FALSE(missing.load());
}

// Adds two entries and deletes the second, so the grid must skip records marked as deleted and
// show one row. A field the remaining row leaves unset shows as empty text.
TEST(Frmmonitor, ShowsTheRegistryAsItStands) {
    AdminSite s(0);
    const QString path = s.p.ws() + QStringLiteral("fbdmonitor.dbf");
    ASSERT_TRUE(appendRow(
        path, {{QStringLiteral("iff"), Value::text(QStringLiteral("_RUN1"))},
               {QStringLiteral("Nmash"), Value::text(QStringLiteral("WS1"))},
               {QStringLiteral("login"), Value::text(QStringLiteral("olena"))},
               {QStringLiteral("datep"), Value::dateTime(at(4, 8, 30))},
               {QStringLiteral("datmodify"), Value::dateTime(at(4, 9, 15))},
               {QStringLiteral("n_work"), Value::text(QStringLiteral("Перегляд бази"))}}));
    ASSERT_TRUE(appendRow(path, {{QStringLiteral("iff"), Value::text(QStringLiteral("_RUN2"))},
                                 {QStringLiteral("Nmash"), Value::text(QStringLiteral("WS2"))},
                                 {QStringLiteral("login"), Value::text(QStringLiteral("gone"))}}));
    {
        // The block closes this handle before the form opens the same table.
        auto t = xbase::Table::open(path, xbase::OpenMode::Shared);
        ASSERT_TRUE((*t)->deleteRecord(2));
    }
    frmmonitor w(s.p.ws(), nullptr, s.p.root);
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Монітор завантаження"));
    ASSERT_EQ(w.grid()->model()->rowCount(), 1);
    EXPECT_EQ(w.grid()->model()->headerData(3, Qt::Horizontal).toString(),
              QStringLiteral("Зайнятість"));
    EXPECT_EQ(w.grid()->model()->index(0, 2).data().toString(), QString());
    EXPECT_EQ(w.grid()->model()->index(0, 4).data().toString(),
              QStringLiteral("04.03.2026 08:30:07"));
    EXPECT_EQ(w.grid()->model()->index(0, 5).data().toString(),
              QStringLiteral("04.03.2026 09:15:07"));
    testout::save(w.grab(), QStringLiteral("adminui_frmmonitor.png"));
    uidrive::key(w.grid(), Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
}

// Edits, renames and deletes a group in the form, then compares both tables with the copies taken
// at the start. The form's changes live in its lists only, so the stored rows must be equal at the
// end.
TEST(Frmgroup, RightsMoveBetweenListsAndNothingIsWritten) {
    AdminSite s(0);
    ASSERT_TRUE(mkdata::layOut(QStringLiteral(VESSAR_SOURCE_DIR "/data/rows"), s.p.root));
    const auto groups = rows(s.p.ws() + QStringLiteral("fbdtgroup.dbf"));
    const auto rights = rows(s.p.ws() + QStringLiteral("fbdacces.dbf"));
    frmgroup w(s.p.ws(), &s.p.messages, nullptr, s.p.root);
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Управління правами"));
    EXPECT_EQ(w.groupsList()->topLevelItemCount(), 7);
    EXPECT_EQ(w.heldList()->topLevelItemCount(), 22);  // group 1: all
    // The last group holds 2 of the 22 rights and the other list shows the remaining 20; each
    // right is in one of the two lists.
    w.groupsList()->setCurrentItem(w.groupsList()->topLevelItem(6));
    ASSERT_EQ(w.heldList()->topLevelItemCount(), 2);
    EXPECT_EQ(w.heldList()->topLevelItem(0)->text(0), QStringLiteral("16"));
    EXPECT_EQ(w.heldList()->topLevelItem(1)->text(1), QStringLiteral("Перегляд бази"));
    EXPECT_EQ(w.otherList()->topLevelItemCount(), 20);
    // Numbers are padded to two characters, so " 1" sorts before "16" even as text. The same order
    // puts it at the top of the held list once it is moved there.
    EXPECT_EQ(w.otherList()->topLevelItem(0)->text(0), QStringLiteral(" 1"));
    // Moves show only while the group side edits.
    EXPECT_FALSE(w.button(QStringLiteral("cmdIn"))->isVisible());
    w.button(QStringLiteral("cmdEditG"))->click();
    EXPECT_TRUE(w.button(QStringLiteral("cmdIn"))->isVisible());
    EXPECT_EQ(w.groupName()->text(), QStringLiteral("Гості"));
    w.otherList()->setCurrentItem(w.otherList()->topLevelItem(0));
    w.button(QStringLiteral("cmdIn"))->click();
    EXPECT_EQ(w.heldList()->topLevelItemCount(), 3);
    EXPECT_EQ(w.heldList()->topLevelItem(0)->text(0), QStringLiteral(" 1"));
    w.button(QStringLiteral("cmdAllIn"))->click();
    EXPECT_EQ(w.heldList()->topLevelItemCount(), 22);
    testout::save(w.grab(), QStringLiteral("adminui_frmgroup.png"));
    // Undo after Edit brings the stored list back.
    w.button(QStringLiteral("cmdUndoG"))->click();
    EXPECT_EQ(w.heldList()->topLevelItemCount(), 2);
    w.button(QStringLiteral("cmdEditG"))->click();
    w.groupName()->setText(QStringLiteral("Нова назва"));
    w.button(QStringLiteral("cmdSaveG"))->click();
    EXPECT_EQ(w.groupsList()->currentItem()->text(1), QStringLiteral("Нова назва"));
    // Confirms the deletion in advance. The question quotes the new name, so it uses the saved
    // edit in the list, not the stored row, and the list goes from 7 groups to 6.
    s.p.messages.queueAnswer(platform::answer::Yes);
    w.button(QStringLiteral("cmdDelG"))->click();
    EXPECT_EQ(s.p.messages.last().text,
              QStringLiteral("Ви справді хочете видалити групу \"Нова назва\""));
    EXPECT_EQ(s.p.messages.last().title, QStringLiteral("Попередження!!!"));
    EXPECT_EQ(w.groupsList()->topLevelItemCount(), 6);
    w.close();
    EXPECT_EQ(rows(s.p.ws() + QStringLiteral("fbdtgroup.dbf")), groups);
    EXPECT_EQ(rows(s.p.ws() + QStringLiteral("fbdacces.dbf")), rights);
}
