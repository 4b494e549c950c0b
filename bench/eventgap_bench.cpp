// The longest gap in the window thread's event processing while the long operations run in
// their real windows (offscreen): a timer due every millisecond records the longest time
// between two of its ticks from the click that starts the operation to its end. The databases
// hold VESSAR_BENCH_DOCS documents (100 000 by default; 1 000 000 for the full figures); the
// searches run in the browser over the sample of samplebrowser.h (VESSAR_BENCH_SAMPLE keeps it).
//
//   eventgap_bench            every operation
//   eventgap_bench NAME...    those named: verification update download globalsearch selection
//                             report wordindex restore flags

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>

#include <QRadioButton>
#include <QTreeWidget>
#include "benchcommon.h"
#include "browser/dovfilt.h"
#include "browser/searchpanel.h"

#include "catalogue/catalogue.h"
#include "flags/flagprogram.h"
#include "flags/raschets.h"
#include "maintenance/archive.h"
#include "maintenance/archivewindows.h"
#include "maintenance/frmprogress.h"
#include "platform/archiver.h"
#include "platform/clock.h"
#include "platform/download.h"
#include "platform/gui/htmlview.h"
#include "platform/longwork.h"
#include "platform/messages.h"
#include "reports/reportset.h"
#include "reports/reportwizard.h"
#include "reports/templates.h"
#include "samplebrowser.h"
#include "sampledb/generator.h"
#include "search/indexdb.h"
#include "update/signature.h"
#include "update/updatewin.h"
#include "xbase/database.h"
#include "xbase/datacontext.h"
#include "xbase/table.h"
#include "xbase/tableindex.h"
#include "xbase/workarea.h"

namespace {

int docsWanted() {
    const int n = qEnvironmentVariableIntValue("VESSAR_BENCH_DOCS");
    return n > 0 ? n : 100000;
}

struct Gap {
    qint64 longestMs = 0;
    qint64 totalMs = 0;
};

// Starts the operation with `start`, runs the loop until `done` holds, and measures.
Gap measure(const std::function<void()>& start, const std::function<bool()>& done) {
    Gap g;
    QElapsedTimer total, sinceTick;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout,
                     [&] { g.longestMs = std::max(g.longestMs, sinceTick.restart()); });
    total.start();
    sinceTick.start();
    tick.start(1);
    start();
    // The click's own handler counts too.
    g.longestMs = std::max(g.longestMs, sinceTick.restart());
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    g.totalMs = total.elapsed();
    return g;
}

void report(const char* name, const Gap& g, int docs) {
    std::printf("%-14s docs %8d  longest gap %5lld ms  operation %7lld ms\n", name, docs,
                static_cast<long long>(g.longestMs), static_cast<long long>(g.totalMs));
    std::fflush(stdout);
}

bool makeSample(const QString& folder, const QString& catalogueFolder, int docs) {
    sampledb::Options o;
    o.outDir = folder;
    o.docs = docs;
    o.maxFiles = 0;
    o.catalogueFolder = catalogueFolder;
    auto made = sampledb::generate(o, platform::Clock::current());
    if (!made) std::fprintf(stderr, "sample: %s\n", made.message().toLocal8Bit().constData());
    return bool(made);
}

// Verification of a generated database whose documents table has one record too many in its
// header (so that the run repairs its count and rebuilds its index).
void verification(int docs) {
    QTemporaryDir tmp;
    const QString prog = tmp.path() + QStringLiteral("/prog/");
    const QString db = prog + QStringLiteral("bases/sample");
    QDir().mkpath(prog);
    if (!makeSample(db, prog, docs)) return;
    {
        QFile f(db + QStringLiteral("/docs.dbf"));
        if (f.open(QIODevice::ReadWrite)) {
            const QByteArray head = f.read(8);
            quint32 n = quint8(head[4]) | quint8(head[5]) << 8 | quint8(head[6]) << 16 |
                        quint32(quint8(head[7])) << 24;
            ++n;
            const char b[4] = {char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
            f.seek(4);
            f.write(b, 4);
        }
    }
    platform::ScriptedMessages messages;
    maintenance::frmprogress w(tmp.path(), messages, nullptr);
    w.show();
    w.pathBox()->setText(db + QLatin1Char('/'));
    auto* run = w.findChild<QPushButton*>(QStringLiteral("run"));
    report("verification", measure([&] { run->click(); }, [&] { return !w.running(); }), docs);
}

// The restore window putting an archive of a generated database into a new folder.
void restore(int docs) {
    QTemporaryDir tmp;
    const QString prog = tmp.path() + QStringLiteral("/prog/");
    const QString db = prog + QStringLiteral("bases/sample");
    const QString backup = tmp.path() + QStringLiteral("/backup/");
    const QString fresh = tmp.path() + QStringLiteral("/fresh");
    for (const QString& d : {prog + QStringLiteral("data"), backup, fresh}) QDir().mkpath(d);
    if (!makeSample(db, prog, docs)) return;
    {
        xbase::TableSpec spec;
        spec.format = xbase::TableFormat::FoxPro2;
        spec.fields = {{QStringLiteral("caption"), xbase::FieldType::Character, 30},
                       {QStringLiteral("value"), xbase::FieldType::Character, 200}};
        auto t = xbase::Table::create(prog + QStringLiteral("data/settings.dbf"), spec);
        if (!t) return;
        (void)(*t)->append(
            {{QStringLiteral("caption"), xbase::Value::text(QStringLiteral("BackupPath"))},
             {QStringLiteral("value"), xbase::Value::text(backup)}});
        auto src = maintenance::ArchiveSource::open(db);
        if (!src) return;
        maintenance::ArchiveRequest r;
        r.programFolder = prog;
        r.backupFolder = backup;
        if (maintenance::makeArchive(**src, r).kind != maintenance::ArchiveOutcome::Created) {
            std::fprintf(stderr, "restore: no archive\n");
            return;
        }
    }
    platform::ScriptedMessages messages;
    maintenance::extractarchive w(prog, messages, nullptr);
    if (!w.prepare()) return;
    w.show();
    w.archives()->setCurrentItem(w.archives()->topLevelItem(0));
    w.intoNew()->setChecked(true);
    messages.queuePick(fresh);
    report("restore", measure([&] { w.restoreButton()->click(); }, [&] { return !w.running(); }),
           docs);
}

// The flag program of the sample (4417) under its progress window, its pass in the worker,
// on a clock seven months after the data so that many codes change.
void flagPass(int docs) {
    QTemporaryDir tmp;
    const QString db = tmp.path() + QStringLiteral("/db");
    if (!makeSample(db, QString(), docs)) return;
    auto opened = xbase::Database::open(db + QStringLiteral("/edb.dbc"));
    if (!opened) return;
    xbase::DataContext context;
    platform::ManualClock clock(QDateTime(QDate(2026, 12, 27), QTime(12, 0)));
    QWidget owner;
    owner.resize(800, 600);
    owner.show();
    flags::raschets window(&owner);
    flags::FlagEnvironment env{&context, opened->get(), nullptr, &window, &clock};
    auto program = flags::flagProgram(QStringLiteral("4417"));
    if (program->begin(env).outcome != flags::FlagProgram::Outcome::Done) return;
    bool done = false;
    report("flags",
           measure(
               [&] {
                   (void)flags::runPass(*program, env, db + QLatin1Char('/'), window);
                   done = true;
               },
               [&] { return done; }),
           docs);
}

// The update wizard over a local folder: a signed archive whose script appends `docs`
// documents to an indexed table and rebuilds its indexes.
void updateStep(int docs) {
    QTemporaryDir tmp;
    const QString program = tmp.path() + QStringLiteral("/prog/");
    const QString db = tmp.path() + QStringLiteral("/db/");
    const QString arch = tmp.path() + QStringLiteral("/arch/");
    for (const QString& d : {program + QStringLiteral("data"), db, arch}) QDir().mkpath(d);
    bench::mustWork(update::generateKeyPair(tmp.path() + QStringLiteral("/private.pem"),
                                            program + QStringLiteral("data/updatekey.pem")));
    xbase::TableSpec docsSpec;
    docsSpec.fields = {{QStringLiteral("NAME"), xbase::FieldType::Character, 80},
                       {QStringLiteral("NUM"), xbase::FieldType::Character, 20}};
    auto row = [](int i) {
        return xbase::FieldValues{
            {QStringLiteral("NAME"),
             xbase::Value::text(QStringLiteral("Документ %1").arg(i * 7919 % 1000003))},
            {QStringLiteral("NUM"), xbase::Value::text(QStringLiteral("ДСТУ %1").arg(i))}};
    };
    {
        xbase::TableSpec info;
        info.fields = {{QStringLiteral("ID"), xbase::FieldType::Character, 4},
                       {QStringLiteral("CRNTUPDATE"), xbase::FieldType::Character, 40}};
        auto t = xbase::Table::create(db + QStringLiteral("info.dbf"), info);
        if (!t) return;
        (void)(*t)->append({{QStringLiteral("ID"), xbase::Value::text(QStringLiteral("4417"))},
                            {QStringLiteral("CRNTUPDATE"),
                             xbase::Value::text(QStringLiteral("VS_4417_2019_01_20190120"))}});
        auto d = xbase::Table::create(db + QStringLiteral("docs.dbf"), docsSpec);
        if (!d) return;
        for (int i = 0; i < 1000; ++i) (void)(*d)->append(row(i));
        (void)(*d)->createTag({QStringLiteral("NAME"), QStringLiteral("UPPER(NAME)")});
        (void)(*d)->createTag({QStringLiteral("NUM"), QStringLiteral("NUM")});
    }
    const QString code = QStringLiteral("VS_4417_2019_02_20190220");
    QTemporaryDir staging;
    {
        auto s = xbase::Table::create(staging.filePath(QStringLiteral("newdocs.dbf")), docsSpec);
        if (!s) return;
        for (int i = 0; i < docs; ++i) (void)(*s)->append(row(1000 + i));
    }
    QFile script(staging.filePath(QStringLiteral("Content.txt")));
    script.open(QIODevice::WriteOnly);
    script.write(QStringLiteral("var t = vessar.open('docs.dbf');\nt.appendFrom('newdocs.dbf');\n"
                                "t.reindex();\nt.close();\nvessar.setCurrentUpdate('%1');\n")
                     .arg(code)
                     .toUtf8());
    script.close();
    QFile info(staging.filePath(QStringLiteral("Info.txt")));
    info.open(QIODevice::WriteOnly);
    info.write("bench");
    info.close();
    const QString zip = arch + code + QStringLiteral(".zip");
    if (!platform::Archiver::add(zip, {staging.filePath(QStringLiteral("newdocs.dbf")),
                                       script.fileName(), info.fileName()}) ||
        !update::signArchive(zip, tmp.path() + QStringLiteral("/private.pem")))
        return;
    bench::mustWork(catalogue::Catalogue::create(program + QStringLiteral("bases.dbf")));
    catalogue::CatalogueEntry e;
    e.id = QStringLiteral("bench");
    e.parent = catalogue::kSupplierFolderId;
    e.name = QStringLiteral("bench");
    e.itemtype = catalogue::kDatabase;
    e.dbpath = db + QStringLiteral("dbsettings.dbf");
    (void)catalogue::Catalogue::inProgramFolder(program).insert(e);

    platform::ScriptedMessages messages;
    update::UpdateWinServices s;
    s.run.programFolder = program;
    s.run.messages = &messages;
    update::updatewin w(s);
    w.setPauseMs(0);
    w.show();
    w.chooseSource(1);
    w.findChild<QLineEdit*>(QStringLiteral("folder"))->setText(arch);
    w.testFolder();
    auto* next = w.findChild<QPushButton*>(QStringLiteral("next"));
    report("update", measure([&] { next->click(); }, [&] { return !w.busy(); }), docs);
}

// A download of a 512 MB file from a loopback server, through the runner as the wizard does.
void download() {
    QTemporaryDir tmp;
    {
        QFile big(tmp.filePath(QStringLiteral("site/big.bin")));
        QDir().mkpath(tmp.filePath(QStringLiteral("site")));
        big.open(QIODevice::WriteOnly);
        big.resize(qint64(512) << 20);
    }
    QProcess server;
    server.setProgram(QStringLiteral("/usr/bin/python3"));
    server.setArguments({QStringLiteral("-m"), QStringLiteral("http.server"), QStringLiteral("0"),
                         QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                         QStringLiteral("--directory"), tmp.filePath(QStringLiteral("site"))});
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start();
    int port = 0;
    while (port == 0 && server.waitForReadyRead(10000)) {
        const QString line = QString::fromUtf8(server.readLine());
        const int at = line.indexOf(QStringLiteral("port "));
        if (at >= 0) port = line.mid(at + 5).section(QLatin1Char(' '), 0, 0).toInt();
    }
    if (port == 0) {
        std::fprintf(stderr, "download: no server\n");
        return;
    }
    platform::LongWork work;
    const QString url = QStringLiteral("http://127.0.0.1:%1/big.bin").arg(port);
    const QString target = tmp.filePath(QStringLiteral("got/big.bin"));
    report("download",
           measure(
               [&] {
                   work.start([&](platform::WorkContext& c) {
                       platform::DownloadOptions o;
                       o.cancel = &c.cancelFlag();
                       (void)platform::downloadFile(url, target, o);
                   });
               },
               [&] { return !work.running(); }),
           512);
    server.kill();
    server.waitForFinished(5000);
}

// The global search "дсту" from the browser's search page, to its result shown.
void globalSearch(bench::SampleBrowser& s) {
    auto w = s.open();
    if (!w) return;
    bench::mustWork(w->showLeftPage(3));
    w->searchPanel->globalText->setText(QStringLiteral("дсту"));
    report("globalsearch",
           measure([&] { w->searchPanel->globalButton->click(); },
                   [&] { return !w->searchPanel->globalRunning(); }),
           bench::sampleDocs());
}

// "Вибірка" with Назва "бетон" АБО Стан "скасов", from the dialog's "Так" to page five shown.
void selection(bench::SampleBrowser& s) {
    auto w = s.open();
    if (!w) return;
    w->onSelectionDialog = [](browsing::dov_filt& d) {
        for (const auto& f : d.fields()) {
            if (f.name == QStringLiteral("nameua")) d.b(f.n)->setText(QStringLiteral("бетон"));
            if (f.name == QStringLiteral("kst")) d.b(f.n)->setText(QStringLiteral("скасов"));
        }
        d.opAny->setChecked(true);
        d.c1->click();
    };
    bool done = false;
    report("selection",
           measure(
               [&] {
                   (void)w->callMethod(QStringLiteral("searchwed"));
                   done = true;
               },
               [&] { return done; }),
           bench::sampleDocs());
}

// Report 001 of a sales database of `docs` invoices (every product row of the period, about
// two a invoice) through the wizard: the period page's "Далі" until the document is written.
void reportRun(int docs) {
    QTemporaryDir tmp;
    const QString prog = tmp.path() + QStringLiteral("/prog");
    if (!reports::writeWizardTemplates(prog + QStringLiteral("/Reports"))) return;
    sampledb::Options o;
    o.outDir = qEnvironmentVariable("VESSAR_BENCH_SALES_DB");
    if (o.outDir.isEmpty()) {
        o.outDir = tmp.path() + QStringLiteral("/sales");
        o.docs = docs;
        o.maxFiles = 0;
        o.code = QStringLiteral("7718");
        if (!sampledb::generate(o, platform::Clock::current())) return;
    }
    auto db = xbase::Database::open(o.outDir + QStringLiteral("/edb.dbc"));
    if (!db) return;
    reports::ReportContext c;
    c.db = db->get();
    c.programFolder = prog;
    c.dbmem = QStringLiteral("bench");
    c.today = QDate::currentDate();
    platform::ScriptedMessages messages;
    reports::ReportWizard w(c, reports::wizardFor(QStringLiteral("7718"), c), &messages,
                            tmp.path());
    w.openDocument = [](const QString&) {};
    w.show();
    w.Command1->click();
    w.Datetime1->setDate(QDate(2000, 1, 1));
    w.Datetime2->setDate(QDate(2030, 1, 1));
    bool over = false;
    report("report 001",
           measure(
               [&] {
                   w.Command1->click();
                   over = true;
               },
               [&] { return over && !w.running(); }),
           docs);
}

// "Індексація" of a generated database: every field of its search list.
void wordIndex(int docs) {
    QTemporaryDir tmp;
    const QString prog = tmp.path() + QStringLiteral("/prog/");
    const QString db = prog + QStringLiteral("bases/sample");
    QDir().mkpath(prog);
    if (!makeSample(db, prog, docs)) return;
    platform::ScriptedMessages messages;
    search::IndexDbServices s;
    s.messages = &messages;
    s.chooseDatabase = [db]() -> std::optional<search::ChosenDatabase> {
        return search::ChosenDatabase{QStringLiteral("sample"), db};
    };
    search::indexdb w(std::move(s));
    w.show();
    w.choosebase();
    w.markAll();
    auto* start = w.findChild<QPushButton*>(QStringLiteral("start"));
    report("wordindex", measure([&] { start->click(); }, [&] { return !w.building(); }), docs);
    if (w.lastOutcome() != search::WordIndexBuilder::Outcome::Done)
        std::fprintf(stderr, "wordindex: the build did not finish\n");
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The browser's card view, for the searches.
    platform::HtmlView::disableSandboxWhenRoot();
    platform::HtmlView::registerScheme();
    QApplication app(argc, argv);
    QStringList wanted;
    for (int i = 1; i < argc; ++i) wanted << QString::fromLocal8Bit(argv[i]);
    auto run = [&](const char* name) {
        return wanted.isEmpty() || wanted.contains(QLatin1String(name));
    };
    const int docs = docsWanted();
    if (run("verification")) verification(docs);
    if (run("update")) updateStep(docs);
    if (run("download")) download();
    if (run("globalsearch") || run("selection")) {
        bench::SampleBrowser sample;
        if (!sample.ok) return 1;
        if (run("globalsearch")) globalSearch(sample);
        if (run("selection")) selection(sample);
    }
    if (run("report")) reportRun(docs);
    if (run("wordindex")) wordIndex(docs);
    if (run("restore")) restore(docs);
    if (run("flags")) flagPass(docs);
    return 0;
}
