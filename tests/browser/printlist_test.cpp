// The browser's print list and document order window over the generated sample database:
// marked documents shown as a list, its print options, a saved list; an order saved as a
// .zam, opened again, trimmed and handed to the mail program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include "../../tools/mkdata/mkdata.h"
#include "../shell/fakes.h"
#include "browser/browser.h"
#include "browser/browseropener.h"
#include "browser/configurationbase.h"
#include "browser/cwebbrowser.h"
#include "browser/infogrid.h"
#include "browser/listorders.h"
#include "browser/resultmodel.h"
#include "hostiledocs.h"
#include "kernel/administration.h"
#include "model/cription.h"
#include "ordering/listwindows.h"
#include "ordering/orderdata.h"
#include "ordering/orderhtml.h"
#include "platform/archiver.h"
#include "platform/clock.h"
#include "platform/filerunner.h"
#include "platform/gui/htmlview.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/runcontext.h"
#include "platform/text.h"
#include "sampledb/generator.h"
#include "samplerig.h"
#include "shell/mavazeru.h"
#include "shell/menutable.h"
#include "testout.h"
#include "waitfor.h"
#include "watchserver.h"
#include "xbase/database.h"
#include "xbase/expr.h"
#include "xbase/table.h"

using namespace browsing;

namespace {

// Stands in for the desktop's launcher so that mailing an order starts no real program: lookups
// answer with nothing except for xdg-email, and start() notes its command line and reports
// success.
class RecordingLauncher : public platform::Launcher {
  public:
    // The latest start() alone, program first and then its arguments; each call replaces the one
    // before.
    QStringList started;
    QStringList mimeTypesOf(const QString&) override { return {}; }
    std::optional<QString> defaultApplication(const QString&) override { return QString(); }
    QList<platform::DesktopEntry> applicationsFor(const QStringList&) override { return {}; }
    QString findExecutable(const QString& name) override {
        // A fixed path, whether or not the tool is installed, so the mail path does not depend on
        // the machine.
        return name == QLatin1String("xdg-email") ? QStringLiteral("/usr/bin/xdg-email")
                                                  : QString();
    }
    bool openWithDesktop(const QString&) override { return false; }
    bool start(const QString& p, const QStringList& args, const QString&) override {
        started = QStringList{p} + args;
        return true;
    }
};

// Saves a picture of the window, if an output folder is set; without one it returns before the
// pause, so ordinary runs do not pay for the wait that lets the page paint.
void shot(QWidget* w, const QString& name) {
    const QString dir = testout::folder();
    if (dir.isEmpty()) return;
    testgui::pause(600);
    w->grab().save(dir + u'/' + name);
}

// Runs fn on the first visible window of that class once it shows (inside its modal loop).
template <class W>
void whenShown(std::function<void(W*)> fn) {
    // Has to be called before the command that opens the window: that command returns only when
    // its modal loop ends, so the work on the window must already be waiting on a timer that the
    // loop itself serves. The windows are looked over every 30 ms.
    auto* timer = new QTimer;
    timer->setInterval(30);
    QObject::connect(timer, &QTimer::timeout, [timer, fn] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<W*>(w); d && d->isVisible()) {
                // Stopped before fn runs, because fn spins event loops of its own (waits, a second
                // dialog) and a live timer would call it again on the same window. deleteLater, as
                // the timer is still delivering its own timeout here.
                timer->stop();
                timer->deleteLater();
                fn(d);
                return;
            }
    });
    timer->start();
}

// Clicks an element through the page's script and gives back no result, so callers wait for the
// effect they expect. The selector is put unescaped into a double-quoted script string and must
// therefore hold no double quote.
void clickLink(ordering::ListWindow* w, const QString& selector) {
    w->view()->runScript(QStringLiteral("document.querySelector(\"%1\").click();").arg(selector));
}

// Clicks a dialog's button until the dialog closes: a click that the page takes before its
// handlers are wired up is lost, and the dialog's modal loop would wait for ever.
void clickUntilClosed(ordering::ListWindow* w, const QString& selector) {
    // Up to five clicks with a 5000 ms wait after each, so a dialog that never closes is given up
    // after about 25 s, inside the 30 s that throughOptions allows. The window is read again after
    // the click that closes it, so it has to exist still when hidden.
    for (int i = 0; i < 5 && w->isVisible(); ++i) {
        clickLink(w, selector);
        testgui::waitFor([w] { return !w->isVisible(); }, 5000);
    }
}

// Opens a list window's options through its button, lets `fill` work in the dialog, confirms
// it and waits until it has closed.
template <class D>
bool throughOptions(ordering::ListWindow* w, std::function<void(D*)> fill) {
    bool done = false;
    // Armed before the option link is clicked, since the dialog appears while the wait below is
    // spinning the event loop.
    whenShown<D>([&done, fill](D* o) {
        fill(o);
        clickUntilClosed(o, QStringLiteral("button"));
        done = true;
    });
    clickLink(w, QStringLiteral("a.btnOption"));
    return testgui::waitFor(
        [&] {
            // done says that the handler has finished, which it also does when clickUntilClosed
            // gave up. The dialogs still on screen are therefore checked as well, and one left
            // open turns into a false result at the timeout.
            if (!done) return false;
            for (QWidget* t : QApplication::topLevelWidgets())
                if (qobject_cast<D*>(t) && t->isVisible()) return false;
            return true;
        },
        30000);
}

// The sample rig with the real list and order service behind the browser's print and order
// commands, and the recording launcher under that service.
struct ListRig : samplerig::SampleRig {
    RecordingLauncher launcher;

    ListRig() : SampleRig(options()) {
        // Set in the body because the base, which builds the service, is constructed before the
        // launcher member. The cast holds as long as the factory in options() makes a
        // ListOrdersService.
        static_cast<ListOrdersService*>(orders.get())->launcher = &launcher;
    }
    // Static, since it is called for the base's constructor argument, before this object has any
    // members.
    static samplerig::Options options() {
        samplerig::Options o;
        o.docs = 300;
        o.maxFiles = 0;
        o.encipher = true;
        o.allHtm = true;
        o.orders = [](platform::Messages* m, platform::RunContext* c) {
            return std::unique_ptr<OrdersService>(std::make_unique<ListOrdersService>(m, c));
        };
        return o;
    }

    // Opens the sample, shows the first class with all sub-levels and marks its first rows;
    // their designations.
    QStringList openAndMark(browser*& b, int rows) {
        main->openconf();
        b = opener->current();
        // EXPECT and an early empty list instead of ASSERT, which cannot be used in a function
        // that returns a value. The callers stop on the size of the list.
        EXPECT_NE(b, nullptr);
        if (!b) return {};
        QTreeWidgetItem* top = b->tree->topLevelItem(0);
        b->tree->setCurrentItem(top);
        b->NodeClick(top, true);
        ResultModel* m = b->groupGrid->model();
        xbase::Cursor* c = m->cursor();
        const int caption = c->fieldIndex(QStringLiteral("caption"));
        QStringList captions;
        // With fewer rows than asked for, the list comes back shorter, so a caller that compares
        // its size notices a sample that is too small.
        for (int r = 0; r < rows && r < m->totalRows(); ++r) {
            // toggleCurrent acts on the current row, so the row is made current first.
            b->groupGrid->setCurrentRow(r);
            b->groupGrid->toggleCurrent();
            // Grid rows count from 0 and the cursor's records from 1: row 0 is read from record 1,
            // row 2 from record 3. The sample is enciphered, so the stored caption is decrypted
            // before it can be compared with what the windows show.
            captions << b->oConfig()->decrypt(
                c->valueAt(uint32_t(r + 1), caption).asText().trimmed());
        }
        return captions;
    }
};

}  // namespace

// The whole check runs inside printselection(): the handler is armed first, works in the window
// while the command is blocked in its modal loop, and then closes it. What was saved is read after
// the command has returned.
TEST(PrintListWindow, MarkedDocumentsListedOptionsRebuildAndSave) {
    ListRig rig;
    browser* b = nullptr;
    const QStringList captions = rig.openAndMark(b, 3);
    ASSERT_EQ(captions.size(), 3);
    // Without an extension: the window is expected to add .htm to the name picked.
    const QString saved = rig.tmp.path() + QStringLiteral("/list");
    bool checked = false;
    whenShown<ordering::printlist>([&](ordering::printlist* w) {
        // An ASSERT leaves just the function it stands in. With the steps in this inner lambda, a
        // failed one still reaches the reject() after it, and without that the modal loop would
        // never end.
        [&] {
            EXPECT_EQ(w->windowTitle(), QStringLiteral("Друк"));
            const QString frame = w->frameHtml();
            for (const QString& c : captions)
                EXPECT_TRUE(frame.contains(c.toHtmlEscaped())) << c.toStdString();
            // The column has to be there to begin with, or the later wait for it to vanish would
            // succeed without the options having done anything.
            ASSERT_TRUE(frame.contains(QStringLiteral(">Стан<")));
            w->resize(1100, 700);
            shot(w, QStringLiteral("printlist.png"));

            ASSERT_TRUE(throughOptions<ordering::printoptions>(w, [](ordering::printoptions* o) {
                EXPECT_EQ(o->windowTitle(), QStringLiteral("Налаштування друку"));
                // The script's last expression is its result, so the answer tells both that the
                // script ran and that the box is now clear.
                auto unticked = o->view()->runScriptSync(
                    QStringLiteral("var c = document.querySelector('#docs_kst [name=chbox1]');"
                                   "c.checked = false; c.checked"));
                EXPECT_TRUE(unticked && !unticked->toBool());
                shot(o, QStringLiteral("printoptions.png"));
            }));
            // The list is rebuilt after the dialog has closed, so the change is waited for and not
            // read at once.
            ASSERT_TRUE(testgui::waitFor(
                [&] { return !w->frameHtml().contains(QStringLiteral(">Стан<")); }, 10000));
            const QString rebuilt = w->frameHtml();
            EXPECT_TRUE(rebuilt.contains(captions[0].toHtmlEscaped()));
            EXPECT_FALSE(QFile(rig.prog + "/htm/Print.xml").readAll().contains("docs_kst"));

            // Queued before the click, because the save takes its file name from this queue.
            rig.messages.queuePick(saved);
            clickLink(w, QStringLiteral("a.btnSave"));
            EXPECT_TRUE(testgui::waitFor([&] { return QFileInfo::exists(saved + ".htm"); }));
            // Reached only if no ASSERT above gave up; the test reads it once the command has
            // returned, which also catches a window that never appeared.
            checked = true;
        }();
        w->reject();
    });
    // The answer has to be queued beforehand, since the command gives control back only when the
    // window is closed.
    rig.messages.queueAnswer(platform::answer::Yes);
    b->printselection();
    EXPECT_TRUE(checked);
    QFile f(saved + QStringLiteral(".htm"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray html = f.readAll();
    // The saved page carries its styles inside itself and links to no style sheet file.
    EXPECT_TRUE(html.contains("<STYLE MEDIA=\"screen\">"));
    EXPECT_FALSE(html.contains("<LINK"));
}

// One order goes through the window's commands in turn: options, save, delete a row, save under
// another name, reopen the first file, mail. The two files are compared afterwards, so the first
// must keep the row that the second has lost.
TEST(OrderWindow, OrderSavedOpenedTrimmedAndMailed) {
    ListRig rig;
    browser* b = nullptr;
    const QStringList captions = rig.openAndMark(b, 3);
    ASSERT_EQ(captions.size(), 3);
    // One name without the extension and one with it: "first" must become first.zam, while
    // trimmed.zam is used as it stands.
    const QString zam = rig.tmp.path() + QStringLiteral("/first");
    const QString trimmed = rig.tmp.path() + QStringLiteral("/trimmed.zam");
    bool checked = false;
    whenShown<ordering::orderhtml>([&](ordering::orderhtml* w) {
        [&] {
            EXPECT_EQ(w->windowTitle(), QStringLiteral("Замовлення"));
            for (const QString& c : captions)
                EXPECT_TRUE(w->frameHtml().contains(c.toHtmlEscaped())) << c.toStdString();
            w->resize(1100, 700);
            shot(w, QStringLiteral("orderhtml.png"));

            // The options: the customer's name, then Ok; the header gets the database code.
            ASSERT_TRUE(throughOptions<ordering::orderdata>(w, [](ordering::orderdata* o) {
                // The closing "true" gives the script a result, so an answer means that it ran to
                // its end; with no field of that name it would stop at the assignment.
                EXPECT_TRUE(o->view()->runScriptSync(QStringLiteral(
                    "document.querySelector('[name=Name]').value = 'ТОВ «Ґрунт»'; true")));
                shot(o, QStringLiteral("orderdata.png"));
            }));

            rig.messages.queuePick(zam);
            w->savebutton();
            ASSERT_TRUE(QFileInfo::exists(zam + ".zam"));

            // One row selected and deleted on the page, saved again: it is gone there.
            ASSERT_TRUE(w->view()->runScriptSync(
                QStringLiteral("document.querySelectorAll('tr.item')[1].click(); true")));
            clickLink(w, QStringLiteral("a.btnDel"));
            // The save below must not start until the row has left the page. Row index 1 is the
            // second document, hence captions[1].
            ASSERT_TRUE(testgui::waitFor(
                [&] { return !w->frameHtml().contains(captions[1].toHtmlEscaped()); }));
            rig.messages.queuePick(trimmed);
            w->savebutton();

            // Opened again: the same documents, the caption names the file.
            rig.messages.queuePick(zam + ".zam");
            w->openbutton();
            EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("Замовлення - ")))
                << rig.messages.last().text.toStdString();
            // The window title is checked straight after opening, but the page is shown with a
            // delay, so its rows are waited for. The deleted caption is the one to wait for, as
            // the page before opening did not have it.
            ASSERT_TRUE(testgui::waitFor(
                [&] { return w->frameHtml().contains(captions[1].toHtmlEscaped()); }));
            for (const QString& c : captions)
                EXPECT_TRUE(w->frameHtml().contains(c.toHtmlEscaped()));
            shot(w, QStringLiteral("orderhtml-opened.png"));

            // Mailed: a new file in sent, handed to xdg-email by argument vector.
            EXPECT_TRUE(w->sendmail());
            EXPECT_EQ(rig.messages.last().text, QStringLiteral("Відправку пошти завершено."));
            checked = true;
        }();
        w->reject();
    });
    rig.messages.queueAnswer(platform::answer::Yes);
    b->orderselection();
    // ASSERT here, because everything below reads files that the handler was to write.
    ASSERT_TRUE(checked);

    // The files are read back with Python's own zip and XML modules, so the check does not lean on
    // the code that wrote them.
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {"-c",
             "import sys,zipfile,xml.dom.minidom\n"
             "for f in sys.argv[1:]:\n"
             "  z=zipfile.ZipFile(f)\n"
             "  h=z.read('Order.htm').decode('cp1251')\n"
             "  d=xml.dom.minidom.parseString(z.read('OrderData.xml'))\n"
             "  a1=d.getElementsByTagName('a1')[0].firstChild.data\n"
             "  print(sorted(z.namelist()), h.count('class=\"item'), a1)\n",
             zam + ".zam", trimmed});
    ASSERT_TRUE(p.waitForFinished(30000));
    // The first file was saved before the deletion and has three rows, the trimmed one has two.
    // Both hold exactly the page and its header, and the header carries the database's code.
    EXPECT_EQ(p.readAllStandardOutput(),
              "['Order.htm', 'OrderData.xml'] 3 4417\n['Order.htm', 'OrderData.xml'] 2 4417\n")
        << p.readAllStandardError().constData();
    const QStringList sent = QDir(rig.prog + QStringLiteral("/sent")).entryList(QDir::Files);
    ASSERT_EQ(sent.size(), 1);
    // Six entries are the program and five arguments: --subject and its value, --attach and its
    // value, and the recipient.
    ASSERT_EQ(rig.launcher.started.size(), 6);
    // The outer parentheses keep the commas of the braced list from being taken as further macro
    // arguments.
    EXPECT_EQ(rig.launcher.started.mid(0, 4),
              (QStringList{"/usr/bin/xdg-email", "--subject", "ORDER", "--attach"}));
    // Entry 4 follows --attach, so the file handed over is the single one found in the sent
    // folder.
    EXPECT_EQ(QFileInfo(rig.launcher.started[4]).fileName(), sent[0]);
    EXPECT_EQ(rig.launcher.started[5], QStringLiteral("order@vessar.example"));
}

namespace {

// A key pressed in the page, delivered as the real key press is: to the view's own widget.
void pressKey(ordering::ListWindow* w, int code) {
    // A web view may pass its focus to an inner widget, and that is where a real key press
    // arrives; without such a proxy the view itself is the target.
    QWidget* target = w->view()->focusProxy() ? w->view()->focusProxy() : w->view();
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
    // sendEvent delivers at once and does not take the event over, so an event on the stack will
    // do.
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
}

QString pageTitle(ordering::ListWindow* w) {
    auto r = w->view()->runScriptSync(QStringLiteral("document.title"));
    // A script that gave no answer gets a text of its own, so it cannot be mistaken for a page
    // with an empty title.
    return r ? r->toString() : QStringLiteral("(no answer)");
}

// The order header of the program folder, given the open database's code so that the
// order files written with it open again.
void headerFor(ListRig& rig, browser* b) {
    // ASSERT leaves just this function; a caller goes on even if the header could not be written.
    ASSERT_TRUE(ordering::updatexml(rig.prog + QStringLiteral("/htm/OrderData.xml"),
                                    b->oConfig()->bdId(), QStringLiteral("1.0"),
                                    QDateTime::currentDateTime()));
}

// Opens an order file through the window's open command; whether it was taken.
testing::AssertionResult openOrder(ListRig& rig, ordering::orderhtml* w, const QString& zam) {
    // Judged by the title: it is plain "Замовлення" at first and gains " - " and the file's name
    // once an order is taken, so the window must not be showing an opened order already. On
    // refusal the last message becomes the failure text.
    rig.messages.queuePick(zam);
    w->openbutton();
    if (w->windowTitle().startsWith(QStringLiteral("Замовлення - ")))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << rig.messages.last().text.toStdString();
}

}  // namespace

// Here the deletion is made on a page that came out of a file, not on the freshly built list, and
// the window is closed by the page itself.
TEST(OrderWindow, ReopenedOrderTrimmedSavedAgainAndClosedByEsc) {
    ListRig rig;
    browser* b = nullptr;
    const QStringList captions = rig.openAndMark(b, 3);
    ASSERT_EQ(captions.size(), 3);
    const QString first = rig.tmp.path() + QStringLiteral("/first.zam");
    const QString again = rig.tmp.path() + QStringLiteral("/again.zam");
    // Declared outside the handler, as are the other locals it uses, because the handler runs
    // later, from within orderselection().
    QStringList links;
    bool checked = false;
    whenShown<ordering::orderhtml>([&](ordering::orderhtml* w) {
        [&] {
            // Saved before the options were ever opened: the header still gets the code.
            rig.messages.queuePick(first);
            w->savebutton();
            ASSERT_TRUE(QFileInfo::exists(first));

            ASSERT_TRUE(openOrder(rig, w, first));
            ASSERT_TRUE(testgui::waitFor(
                [&] { return w->frameHtml().contains(captions[2].toHtmlEscaped()); }));
            // Connected once the order is open, so what is collected are the commands of the
            // reopened page.
            QObject::connect(w->view(), &platform::HtmlView::vessarLinkClicked, w,
                             [&](const QString& link) { links << link; });

            // The second row clicked and deleted on the reopened page, then saved again.
            ASSERT_TRUE(w->view()->runScriptSync(
                QStringLiteral("document.querySelectorAll('tr.item')[1].click(); true")));
            clickLink(w, QStringLiteral("a.btnDel"));
            ASSERT_TRUE(testgui::waitFor(
                [&] { return !w->frameHtml().contains(captions[1].toHtmlEscaped()); }));
            EXPECT_TRUE(w->frameHtml().contains(captions[0].toHtmlEscaped()));
            EXPECT_TRUE(w->frameHtml().contains(captions[2].toHtmlEscaped()));
            rig.messages.queuePick(again);
            w->savebutton();
            ASSERT_TRUE(QFileInfo::exists(again));

            // Esc in the list closes the window, through the page's own close link.
            pressKey(w, Qt::Key_Escape);
            // Both conditions count: a window that vanished without the page sending its close
            // link would not pass. On a timeout the links that did arrive are printed.
            ASSERT_TRUE(testgui::waitFor([&] {
                return links.contains(QStringLiteral("vessar://close/")) && !w->isVisible();
            })) << links.join(u' ').toStdString();
            checked = true;
        }();
        // Esc has already closed the window when all went well; after a failed step it is still
        // open and must be rejected for the command to return.
        if (w->isVisible()) w->reject();
    });
    rig.messages.queueAnswer(platform::answer::Yes);
    b->orderselection();
    ASSERT_TRUE(checked);

    // Read back by Python: the item rows of Order.htm, the header's database code.
    QProcess p;
    // Rows are counted by a parser, as tr elements with "item" among their classes, so the count
    // does not depend on quoting or on further classes such as a mark for selection.
    p.start(QStringLiteral("/usr/bin/python3"),
            {"-c",
             "import sys,zipfile,xml.dom.minidom,html.parser\n"
             "class Rows(html.parser.HTMLParser):\n"
             "  n=0\n"
             "  def handle_starttag(self,tag,attrs):\n"
             "    if tag=='tr' and 'item' in (dict(attrs).get('class') or '').split(): self.n+=1\n"
             "for f in sys.argv[1:]:\n"
             "  z=zipfile.ZipFile(f)\n"
             "  r=Rows(); r.feed(z.read('Order.htm').decode('cp1251'))\n"
             "  d=xml.dom.minidom.parseString(z.read('OrderData.xml'))\n"
             "  a1=d.getElementsByTagName('a1')[0].firstChild.data\n"
             "  print(sorted(z.namelist()), r.n, a1)\n",
             first, again});
    ASSERT_TRUE(p.waitForFinished(30000));
    // Taken from the open database, not written out: the header must have received it although the
    // options were never opened.
    const QByteArray code = b->oConfig()->bdId().trimmed().toUtf8();
    EXPECT_EQ(p.readAllStandardOutput(), "['Order.htm', 'OrderData.xml'] 3 " + code +
                                             "\n['Order.htm', 'OrderData.xml'] 2 " + code + "\n")
        << p.readAllStandardError().constData();
    // The program's own reader has to accept the file as well, and the deleted document must be
    // missing from the page it returns.
    QTemporaryDir work;
    auto trimmed = ordering::readOrderFile(again, work.path());
    ASSERT_TRUE(trimmed);
    EXPECT_FALSE(platform::decode(trimmed->page).contains(captions[1].toHtmlEscaped()));
}

// A .zam is built by hand from a page full of script and a valid header, then opened in the
// window. Three things are watched: the page's title, the commands it sends, and the markup that
// is left.
TEST(OrderWindow, ScriptOfAnOrderFileNeverRuns) {
    ListRig rig;
    browser* b = nullptr;
    ASSERT_EQ(rig.openAndMark(b, 1).size(), 1);
    // Every way a page could run script: head and body scripts, load and error handlers, a
    // row handler, svg, a frame, a javascript: link, a refresh; each would change the title
    // or send a command.
    const QString hostile = QStringLiteral(
        "<HTML><HEAD><SCRIPT>document.title='head';</SCRIPT>"
        "<META http-equiv=\"refresh\" content=\"0;url=vessar://SendButton/\"></HEAD>"
        "<BODY onload=\"document.title='onload'\">"
        "<SCRIPT>document.title='body'; location.href='vessar://SendButton/';</SCRIPT>"
        "<table class=\"list\" id=\"List\"><tr class=\"item\" "
        "onclick=\"document.title='row'\"><td class=\"num\">1</td><td class=\"TbData\">Перший"
        "<img src=\"none.png\" onerror=\"document.title='img'\"></td></tr>"
        "<tr class=\"item\"><td class=\"num\">2</td><td class=\"TbData\">Другий"
        "<svg onload=\"document.title='svg'\"></svg>"
        "<a id=\"js\" href=\"javascript:document.title='link'\">посилання</a></td></tr></table>"
        "<iframe srcdoc=\"&lt;script&gt;parent.document.title='frame'&lt;/script&gt;\"></iframe>"
        "</BODY></HTML>");
    const QString zam = rig.tmp.path() + QStringLiteral("/hostile.zam");
    QStringList links;
    bool checked = false;
    whenShown<ordering::orderhtml>([&](ordering::orderhtml* w) {
        [&] {
            // Written first, since the copy packed below has to carry this database's code;
            // otherwise the order could be refused for its header before its page is ever shown.
            headerFor(rig, b);
            QTemporaryDir parts;
            QFile page(parts.filePath(QStringLiteral("Order.htm")));
            ASSERT_TRUE(page.open(QIODevice::WriteOnly));
            page.write(platform::encode(hostile));
            // Closed before packing, so that the bytes still in the buffer reach the file.
            page.close();
            const QString header = parts.filePath(QStringLiteral("OrderData.xml"));
            ASSERT_TRUE(QFile::copy(rig.prog + QStringLiteral("/htm/OrderData.xml"), header));
            ASSERT_TRUE(platform::Archiver::add(zam, {page.fileName(), header}));

            // Taken before the file is opened; later titles are compared with it.
            const QString title = pageTitle(w);
            // Connected before opening, so that a command sent while the page loads is caught too.
            QObject::connect(w->view(), &platform::HtmlView::vessarLinkClicked, w,
                             [&](const QString& link) { links << link; });
            ASSERT_TRUE(openOrder(rig, w, zam));
            ASSERT_TRUE(testgui::waitFor(
                [&] { return w->frameHtml().contains(QStringLiteral("Другий")); }));
            // Handlers for loading, a failed image or a refresh may act a little after the rows
            // appear; comparing the title at once could miss them.
            testgui::pause(800);
            EXPECT_EQ(pageTitle(w).toStdString(), title.toStdString());

            // The rows still select and delete through the program's own script; the row's
            // handler from the file does not run.
            ASSERT_TRUE(w->view()->runScriptSync(
                QStringLiteral("document.querySelectorAll('tr.item')[0].click(); true")));
            clickLink(w, QStringLiteral("a.btnDel"));
            ASSERT_TRUE(testgui::waitFor(
                [&] { return !w->frameHtml().contains(QStringLiteral("Перший")); }));
            EXPECT_EQ(pageTitle(w).toStdString(), title.toStdString());
            EXPECT_EQ(links, QStringList{QStringLiteral("vessar://DelButton")});
            const QString frame = w->frameHtml();
            // The markup itself must be gone, not merely idle. Case is ignored because the page
            // writes some of its tags in capitals.
            for (const char* left : {"<script", "onload", "onerror", "onclick",
                                     "javascript:", "<iframe", "<svg", "<img"})
                EXPECT_FALSE(frame.contains(QLatin1String(left), Qt::CaseInsensitive)) << left;
            // The link loses its javascript: address but keeps its text.
            EXPECT_TRUE(frame.contains(QStringLiteral("посилання")));
            checked = true;
        }();
        w->reject();
    });
    rig.messages.queueAnswer(platform::answer::Yes);
    b->orderselection();
    ASSERT_TRUE(checked);
    // No folder for sent orders exists, so nothing was mailed on the page's behalf.
    EXPECT_FALSE(QDir(rig.prog + QStringLiteral("/sent")).exists());
}

// The order list's style sheet comes with the database: one that names other files is
// refused, naming itself, and one whose output carries script shows its list with none of
// that script running; the probe server hears nothing either way.
TEST(OrderWindow, StyleSheetOfTheDatabaseLoadsNothingAndRunsNoScript) {
    // Its address goes into the altered sheets below, so anything they manage to load would show
    // up in its list of requests.
    testgui::WatchServer server;
    ASSERT_TRUE(server.up());
    ListRig rig;
    browser* b = nullptr;
    const QStringList captions = rig.openAndMark(b, 2);
    ASSERT_EQ(captions.size(), 2);
    auto xsl = platform::resolveExisting(QStringLiteral("UsersSettings/ShowOrders.xsl"),
                                         rig.prog + QStringLiteral("/bases/sample"));
    ASSERT_TRUE(xsl);
    QFile original(*xsl);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // Kept unchanged in memory; each altered sheet starts from this text and overwrites the file,
    // so the cases do not pile up.
    const QString shipped = platform::decode(original.readAll());
    original.close();
    auto writeSheet = [&](const QString& text) {
        QFile f(*xsl);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(platform::encode(text));
    };
    // The end of the sheet's opening tag. What is inserted right after it becomes the first
    // top-level element, which is where XSLT requires xsl:import to stand.
    const QString open = QStringLiteral("xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">");
    // replace() does nothing when its text is missing, and the cases would then run with the sheet
    // as shipped.
    ASSERT_TRUE(shipped.contains(open) && shipped.contains(QStringLiteral("<html><body>")));

    for (const QString& top : {QStringLiteral("<xsl:include href=\"%1/inc.xsl\"/>"),
                               QStringLiteral("<xsl:import href=\"%1/imp.xsl\"/>")}) {
        QString text = shipped;
        writeSheet(text.replace(open, open + top.arg(server.base())));
        rig.messages.queueAnswer(platform::answer::Yes);
        // No handler is armed this time: a refused sheet opens no window, so the command comes
        // back by itself and the message can be read.
        b->orderselection();
        EXPECT_TRUE(rig.messages.last().text.contains(QStringLiteral("ShowOrders.xsl")))
            << rig.lastMessage();
    }

    // Still well-formed XML, as a sheet has to be, hence the closed img. One arg() call fills all
    // three %1 with the server's address. Beside the title, the scripts set window.hostileRan, a
    // mark that a later change of title cannot hide.
    QString scripted = shipped;
    scripted.replace(
        QStringLiteral("<html><body>"),
        QStringLiteral("<html><head><script>window.hostileRan=1;document.title='head';</script>"
                       "</head><body onload=\"document.title='onload'\">"
                       "<script>window.hostileRan=1;fetch('%1/script')</script>"
                       "<img src=\"x\" onerror=\"window.hostileRan=1;document.title='img'\"/>"
                       "<a id=\"js\" href=\"javascript:fetch('%1/js')\">посилання</a>"
                       "<iframe src=\"%1/frame\"></iframe>")
            .arg(server.base()));
    writeSheet(scripted);
    bool checked = false;
    whenShown<ordering::orderhtml>([&](ordering::orderhtml* w) {
        [&] {
            ASSERT_TRUE(testgui::waitFor(
                [&] { return w->frameHtml().contains(captions[1].toHtmlEscaped()); }));
            const QString title = pageTitle(w);
            // String() turns a variable that was never set into the text "undefined", so "nothing
            // ran" differs from a script that gave no answer.
            auto ran = w->view()->runScriptSync(QStringLiteral("String(window.hostileRan)"));
            ASSERT_TRUE(ran);
            EXPECT_EQ(ran->toString(), QStringLiteral("undefined"));
            EXPECT_NE(title, QStringLiteral("head"));
            const QString frame = w->frameHtml();
            for (const char* left :
                 {"<script", "onload", "onerror", "onclick", "javascript:", "<iframe", "<img"})
                EXPECT_FALSE(frame.contains(QLatin1String(left), Qt::CaseInsensitive)) << left;
            // The rows still select through the program's own script.
            ASSERT_TRUE(w->view()->runScriptSync(
                QStringLiteral("document.querySelectorAll('tr.item')[0].click(); true")));
            clickLink(w, QStringLiteral("a.btnDel"));
            ASSERT_TRUE(testgui::waitFor(
                [&] { return !w->frameHtml().contains(captions[0].toHtmlEscaped()); }));
            // Compared again after selecting and deleting, so the clicks have set nothing off
            // either.
            EXPECT_EQ(pageTitle(w), title);
            checked = true;
        }();
        w->reject();
    });
    rig.messages.queueAnswer(platform::answer::Yes);
    b->orderselection();
    EXPECT_TRUE(checked);
    // Covers all three sheets: the two refused ones and the one whose list was shown.
    EXPECT_EQ(server.requests(), QStringList());
}

namespace {

// The list rig over a plain sample, for documents full of script (hostiledocs.h).
struct HostileRig : samplerig::SampleRig {
    RecordingLauncher launcher;
    // Repeats ListRig's set-up instead of deriving from it, because ListRig's constructor always
    // takes its own options().
    HostileRig() : SampleRig(options()) {
        static_cast<ListOrdersService*>(orders.get())->launcher = &launcher;
    }
    static samplerig::Options options() {
        // Starts from ListRig's options, so the factory that the cast in the constructor relies on
        // comes along; just the enciphering is turned off.
        samplerig::Options o = ListRig::options();
        o.encipher = false;
        return o;
    }
};

// Opens a list window by its command and reads it: whether it showed the documents with
// none of their script run.
template <class W>
bool listRunsNoScript(HostileRig& rig, const std::function<void()>& open) {
    bool clean = false;
    whenShown<W>([&](W* w) {
        // The traces are read only after a document's text is in the page, as an empty page would
        // show no traces either. If the window never opens, the result stays false.
        clean = testgui::waitFor([&] { return w->frameHtml().contains(QStringLiteral("ДСТУ")); }) &&
                hostiledocs::traces(w->view()) == QLatin1String("undefined|false|0");
        w->reject();
    });
    rig.messages.queueAnswer(platform::answer::Yes);
    // Blocks until the handler above has rejected the window, so the result is settled when it
    // returns.
    open();
    return clean;
}

}  // namespace

// Card, print list and order window over documents full of script: the values show as
// text and nothing of them runs.
TEST(HostileDatabase, CardPrintListAndOrderWindowRunNoScript) {
    HostileRig rig;
    // Before the database is opened, so that the browser reads the altered documents from the
    // start.
    ASSERT_TRUE(hostiledocs::spoilDocuments(rig.prog + QStringLiteral("/bases/sample")));
    browser* b = rig.open();
    ASSERT_NE(b, nullptr) << rig.lastMessage();
    QTreeWidgetItem* top = b->tree->topLevelItem(0);
    b->tree->setCurrentItem(top);
    b->NodeClick(top, true);
    ResultModel* m = b->groupGrid->model();
    // Two rows are marked below, so there must be at least two.
    ASSERT_GT(m->totalRows(), 1);
    for (int r = 0; r < 2; ++r) {
        b->groupGrid->setCurrentRow(r);
        b->groupGrid->toggleCurrent();
    }
    // Marking left row 1 current; ending on row 0 brings up the card that the wait below looks
    // for.
    b->groupGrid->setCurrentRow(1);
    b->groupGrid->setCurrentRow(0);
    ASSERT_TRUE(testgui::waitFor([&] {
        // The value is escaped first and then cut to 20 characters, so the page must contain the
        // beginning of its escaped form, that is, show it as text.
        return b->olecontrol1->isLoaded() &&
               b->olecontrol1->pageHtml().contains(
                   hostiledocs::kPayloads[0].toHtmlEscaped().left(20));
    })) << b->olecontrol1->pageHtml().left(600).toStdString();
    // The traces are read when the page reports itself ready, not as soon as its text can be
    // found.
    ASSERT_TRUE(b->olecontrol1->waitUntilReady());
    EXPECT_EQ(hostiledocs::traces(b->olecontrol1), QStringLiteral("undefined|false|0"));

    // The two rows marked above are what both commands list.
    EXPECT_TRUE(listRunsNoScript<ordering::printlist>(rig, [b] { b->printselection(); }));
    EXPECT_TRUE(listRunsNoScript<ordering::orderhtml>(rig, [b] { b->orderselection(); }));
}
