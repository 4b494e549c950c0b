// The browser's print list and document order window over the generated sample database:
// marked documents shown as a list, its print options, a saved list; an order saved as a
// .zam, opened again, trimmed and handed to the mail program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include "../../tools/mkdata/mkdata.h"
#include "../shell/fakes.h"
#include "browser/browser.h"
#include "browser/browseropener.h"
#include "browser/configurationbase.h"
#include "browser/infogrid.h"
#include "browser/listorders.h"
#include "browser/resultmodel.h"
#include "model/cription.h"
#include "ordering/listwindows.h"
#include "platform/clock.h"
#include "platform/filerunner.h"
#include "platform/gui/htmlview.h"
#include "platform/messages.h"
#include "platform/runcontext.h"
#include "sampledb/generator.h"
#include "shell/administration.h"
#include "shell/mavazeru.h"
#include "shell/menutable.h"
#include "waitfor.h"
#include "xbase/expr.h"

using namespace browsing;

namespace {

class SampleDialog : public shell::OpenDialog {
  public:
    std::optional<QString> run() override { return QString::fromLatin1(sampledb::kCatalogueId); }
};

class RecordingLauncher : public platform::Launcher {
  public:
    QStringList started;
    QStringList mimeTypesOf(const QString&) override { return {}; }
    std::optional<QString> defaultApplication(const QString&) override { return QString(); }
    QList<platform::DesktopEntry> applicationsFor(const QStringList&) override { return {}; }
    QString findExecutable(const QString& name) override {
        return name == QLatin1String("xdg-email") ? QStringLiteral("/usr/bin/xdg-email") : QString();
    }
    bool openWithDesktop(const QString&) override { return false; }
    bool start(const QString& p, const QStringList& args, const QString&) override {
        started = QStringList{p} + args;
        return true;
    }
};

void shot(QWidget* w, const QString& name) {
    const QString dir = qEnvironmentVariable("VESSAR_SCREENSHOTS");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    testgui::pause(600);
    w->grab().save(dir + u'/' + name);
}

// Runs fn on the first visible window of that class once it shows (inside its modal loop).
template <class W>
void whenShown(std::function<void(W*)> fn) {
    auto* timer = new QTimer;
    timer->setInterval(30);
    QObject::connect(timer, &QTimer::timeout, [timer, fn] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<W*>(w); d && d->isVisible()) {
                timer->stop();
                timer->deleteLater();
                fn(d);
                return;
            }
    });
    timer->start();
}

void clickLink(ordering::ListWindow* w, const QString& selector) {
    w->view()->runScript(QStringLiteral("document.querySelector(\"%1\").click();").arg(selector));
}

struct ListRig {
    QTemporaryDir tmp;
    QString prog;
    platform::RunContext context;
    platform::ScriptedMessages messages;
    shell::GrantAllAdministration admin;
    SampleDialog dialog;
    std::unique_ptr<model::Cription> cipher;
    std::shared_ptr<const xbase::FunctionRegistry> previousFunctions;
    std::unique_ptr<shell::mavazeru> main;
    std::unique_ptr<BrowserOpener> opener;
    RecordingLauncher launcher;
    std::unique_ptr<ListOrdersService> orders;

    ListRig() {
        prog = tmp.path() + QStringLiteral("/prog");
        QDir().mkpath(prog);
        EXPECT_TRUE(mkdata::layOut(QStringLiteral(VESSAR_SOURCE_DIR "/data/rows"), prog));
        EXPECT_TRUE(shell::createmenu(prog + QStringLiteral("/data"), false));
        QDir().mkpath(prog + QStringLiteral("/htm"));
        QDirIterator it(QStringLiteral(VESSAR_SOURCE_DIR "/htm"), QDir::Files);
        while (it.hasNext()) {
            const QString f = it.next();
            QFile::copy(f, prog + QStringLiteral("/htm/") + QFileInfo(f).fileName());
            QFile::setPermissions(prog + QStringLiteral("/htm/") + QFileInfo(f).fileName(),
                                  QFile::ReadOwner | QFile::WriteOwner);
        }
        sampledb::Options o;
        o.outDir = prog + QStringLiteral("/bases/sample");
        o.docs = 300;
        o.maxFiles = 0;
        o.encipher = true;
        o.catalogueFolder = prog;
        auto made = sampledb::generate(o, platform::Clock::current());
        EXPECT_TRUE(made) << made.message().toStdString();

        context = *platform::RunContext::forProgramFolder(prog);
        context.messages = &messages;
        cipher = std::make_unique<model::Cription>(context._typecrypt);
        previousFunctions = xbase::indexFunctions();
        auto functions = std::make_shared<xbase::FunctionRegistry>();
        EXPECT_TRUE(model::registerDecr(*functions, *cipher));
        xbase::setIndexFunctions(functions);

        orders = std::make_unique<ListOrdersService>(&messages, &context);
        orders->launcher = &launcher;
        main = std::make_unique<shell::mavazeru>(context, admin);
        BrowserServices s;
        s.context = &context;
        s.messages = &messages;
        s.administration = &admin;
        s.environment.run = &context;
        s.environment.cipher = cipher.get();
        s.environment.schemas = catalogueSchemas;
        s.orders = orders.get();
        opener = std::make_unique<BrowserOpener>(s, true);
        opener->attach(*main);
        main->setOpenDialog(&dialog);
        main->start(false);
        main->activated();
    }
    ~ListRig() {
        if (browser* b = opener->current()) b->close();
        testgui::pause(20);
        main.reset();
        opener.reset();
        xbase::setIndexFunctions(previousFunctions);
    }

    // Opens the sample, shows the first class with all sub-levels and marks its first rows;
    // their designations.
    QStringList openAndMark(browser*& b, int rows) {
        main->openconf();
        b = opener->current();
        EXPECT_NE(b, nullptr);
        if (!b) return {};
        QTreeWidgetItem* top = b->tree->topLevelItem(0);
        b->tree->setCurrentItem(top);
        b->NodeClick(top, true);
        ResultModel* m = b->groupGrid->model();
        xbase::Cursor* c = m->cursor();
        const int caption = c->fieldIndex(QStringLiteral("caption"));
        QStringList captions;
        for (int r = 0; r < rows && r < m->totalRows(); ++r) {
            b->groupGrid->setCurrentRow(r);
            b->groupGrid->toggleCurrent();
            captions << b->oConfig()->decrypt(c->valueAt(uint32_t(r + 1), caption).asText().trimmed());
        }
        return captions;
    }
};

}  // namespace

TEST(PrintListWindow, MarkedDocumentsListedOptionsRebuildAndSave) {
    ListRig rig;
    browser* b = nullptr;
    const QStringList captions = rig.openAndMark(b, 3);
    ASSERT_EQ(captions.size(), 3);
    const QString saved = rig.tmp.path() + QStringLiteral("/list");
    bool checked = false;
    whenShown<ordering::printlist>([&](ordering::printlist* w) {
        [&] {
            EXPECT_EQ(w->windowTitle(), QStringLiteral("Друк"));
            const QString frame = w->frameHtml();
            for (const QString& c : captions) EXPECT_TRUE(frame.contains(c.toHtmlEscaped())) << c.toStdString();
            ASSERT_TRUE(frame.contains(QStringLiteral(">Стан<")));
            w->resize(1100, 700);
            shot(w, QStringLiteral("printlist.png"));

            bool optionsDone = false;
            whenShown<ordering::printoptions>([&](ordering::printoptions* o) {
                EXPECT_EQ(o->windowTitle(), QStringLiteral("Налаштування друку"));
                auto unticked = o->view()->runScriptSync(QStringLiteral(
                    "var c = document.querySelector('#docs_kst [name=chbox1]');"
                    "c.checked = false; c.checked"));
                EXPECT_TRUE(unticked && !unticked->toBool());
                shot(o, QStringLiteral("printoptions.png"));
                clickLink(o, QStringLiteral("button"));  // Ok
                optionsDone = true;
            });
            clickLink(w, QStringLiteral("a.btnOption"));
            ASSERT_TRUE(testgui::waitFor([&] {
                if (!optionsDone) return false;
                for (QWidget* t : QApplication::topLevelWidgets())
                    if (qobject_cast<ordering::printoptions*>(t) && t->isVisible()) return false;
                return true;
            }, 30000));
            ASSERT_TRUE(testgui::waitFor([&] { return !w->frameHtml().contains(QStringLiteral(">Стан<")); }, 10000));
            const QString rebuilt = w->frameHtml();
            EXPECT_TRUE(rebuilt.contains(captions[0].toHtmlEscaped()));
            EXPECT_FALSE(QFile(rig.prog + "/htm/Print.xml").readAll().contains("docs_kst"));

            rig.messages.queuePick(saved);
            clickLink(w, QStringLiteral("a.btnSave"));
            EXPECT_TRUE(testgui::waitFor([&] { return QFileInfo::exists(saved + ".htm"); }));
            checked = true;
        }();
        w->reject();
    });
    rig.messages.queueAnswer(platform::answer::Yes);
    b->printselection();
    EXPECT_TRUE(checked);
    QFile f(saved + QStringLiteral(".htm"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray html = f.readAll();
    EXPECT_TRUE(html.contains("<STYLE MEDIA=\"screen\">"));
    EXPECT_FALSE(html.contains("<LINK"));
}

TEST(OrderWindow, OrderSavedOpenedTrimmedAndMailed) {
    ListRig rig;
    browser* b = nullptr;
    const QStringList captions = rig.openAndMark(b, 3);
    ASSERT_EQ(captions.size(), 3);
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
            bool optionsDone = false;
            whenShown<ordering::orderdata>([&](ordering::orderdata* o) {
                EXPECT_TRUE(o->view()->runScriptSync(QStringLiteral(
                    "document.querySelector('[name=Name]').value = 'ТОВ «Ґрунт»'; true")));
                shot(o, QStringLiteral("orderdata.png"));
                clickLink(o, QStringLiteral("button"));
                optionsDone = true;
            });
            clickLink(w, QStringLiteral("a.btnOption"));
            ASSERT_TRUE(testgui::waitFor([&] {
                if (!optionsDone) return false;
                for (QWidget* t : QApplication::topLevelWidgets())
                    if (qobject_cast<ordering::orderdata*>(t) && t->isVisible()) return false;
                return true;
            }, 30000));

            rig.messages.queuePick(zam);
            w->savebutton();
            ASSERT_TRUE(QFileInfo::exists(zam + ".zam"));

            // One row selected and deleted on the page, saved again: it is gone there.
            ASSERT_TRUE(w->view()->runScriptSync(QStringLiteral(
                "document.querySelectorAll('tr.item')[1].click(); true")));
            clickLink(w, QStringLiteral("a.btnDel"));
            ASSERT_TRUE(testgui::waitFor([&] { return !w->frameHtml().contains(captions[1].toHtmlEscaped()); }));
            rig.messages.queuePick(trimmed);
            w->savebutton();

            // Opened again: the same documents, the caption names the file.
            rig.messages.queuePick(zam + ".zam");
            w->openbutton();
            EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("Замовлення - "))) << rig.messages.last().text.toStdString();
            ASSERT_TRUE(testgui::waitFor([&] { return w->frameHtml().contains(captions[1].toHtmlEscaped()); }));
            for (const QString& c : captions) EXPECT_TRUE(w->frameHtml().contains(c.toHtmlEscaped()));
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
    ASSERT_TRUE(checked);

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
    EXPECT_EQ(p.readAllStandardOutput(),
              "['Order.htm', 'OrderData.xml'] 3 4417\n['Order.htm', 'OrderData.xml'] 2 4417\n")
        << p.readAllStandardError().constData();
    const QStringList sent = QDir(rig.prog + QStringLiteral("/sent")).entryList(QDir::Files);
    ASSERT_EQ(sent.size(), 1);
    ASSERT_EQ(rig.launcher.started.size(), 6);
    EXPECT_EQ(rig.launcher.started.mid(0, 4),
              (QStringList{"/usr/bin/xdg-email", "--subject", "ORDER", "--attach"}));
    EXPECT_EQ(QFileInfo(rig.launcher.started[4]).fileName(), sent[0]);
    EXPECT_EQ(rig.launcher.started[5], QStringLiteral("order@vessar.example"));
}
