// The wizard window opened from the browser over the sample database: a report with a
// parameter page and one without, the pages' controls, the screenshots of the pages and of a
// finished document rendered by LibreOffice.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDateEdit>
#include <QDirIterator>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPdfDocument>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>

#include "../browser/samplerig.h"
#include "reports/reportwizard.h"
#include "rig.h"
#include "testout.h"

namespace {

// Runs `drive` on the wizard once the browser's command has it up, then closes it.
void whenWizardShows(const std::function<void(reports::ReportWizard&)>& drive) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, drive] {
        auto* w = qobject_cast<reports::ReportWizard*>(QApplication::activeModalWidget());
        if (!w) return;
        timer->stop();
        timer->deleteLater();
        drive(*w);
        w->reject();
    });
    timer->start();
}

TEST(ReportWizardGui, FromTheBrowserThroughTwoReports) {
    samplerig::Options o;
    o.docs = 400;
    o.maxFiles = 0;
    samplerig::SampleRig rig(o);
    browsing::browser* b = rig.open();
    ASSERT_NE(b, nullptr) << rig.lastMessage();
    QTemporaryDir out;
    b->reportsFolder = out.path();
    QStringList opened;
    b->openReport = [&](const QString& f) { opened << f; };

    bool driven = false;
    QStringList written;
    whenWizardShows([&](reports::ReportWizard& w) {
        driven = true;
        w.resize(600, 280);
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Майстер побудови звітів"));
        EXPECT_EQ(w.currentPage(), reports::Choice);
        EXPECT_EQ(w.reportList->count(), 6);
        EXPECT_EQ(w.reportList->currentText(), QStringLiteral("Набувають чинності у період"));
        EXPECT_FALSE(w.reportList->isEditable());
        testout::save(w.grab(), QStringLiteral("reports/page1.png"));

        // Report 1: the period page, then the list.
        w.Command1->click();
        EXPECT_EQ(w.currentPage(), reports::Period);
        EXPECT_EQ(w.step, 2);
        EXPECT_TRUE(w.ChVyb->isVisibleTo(&w));
        EXPECT_GT(w.classPeriod->count(), 5);  // the empty choice and the top classes
        w.Datetime1->setDate(QDate(2015, 1, 1));
        w.Datetime2->setDate(QDate(2014, 12, 31));
        w.Command1->click();
        EXPECT_EQ(rig.messages.last().text, QStringLiteral("Неправильно введені дати"));
        EXPECT_EQ(w.currentPage(), reports::Period);
        w.Datetime2->setDate(QDate(2025, 12, 31));
        testout::save(w.grab(), QStringLiteral("reports/page2.png"));
        w.Command1->click();
        EXPECT_EQ(w.step, 1);
        EXPECT_EQ(w.currentPage(), reports::Choice);
        ASSERT_EQ(w.written.size(), 1);
        EXPECT_TRUE(QFileInfo(w.written[0]).isFile());
        written << w.written;

        // Report 3 shows the issue page with this month and year.
        w.reportList->setCurrentIndex(2);
        w.Command1->click();
        EXPECT_EQ(w.currentPage(), reports::Issue);
        EXPECT_EQ(w.Spinner1->value(), QDate::currentDate().month());
        EXPECT_EQ(w.Spinner2->value(), QDate::currentDate().year());
        EXPECT_EQ(w.Text1->text(), QString::number(QDate::currentDate().month()));
        EXPECT_GE(w.Spinner2->maximum(), QDate::currentDate().year() + 1);
        w.Spinner1->setValue(3);
        EXPECT_EQ(w.Text1->text(), QStringLiteral("3"));
        testout::save(w.grab(), QStringLiteral("reports/page3.png"));
        w.Command3->click();
        EXPECT_EQ(w.currentPage(), reports::Choice);
        EXPECT_EQ(w.step, 1);

        // The register's page.
        w.reportList->setCurrentIndex(4);
        w.Command1->click();
        EXPECT_EQ(w.currentPage(), reports::ListOrCount);
        testout::save(w.grab(), QStringLiteral("reports/page4.png"));
        w.Command3->click();

        // Report 6 runs at once.
        w.reportList->setCurrentIndex(5);
        w.Command1->click();
        EXPECT_EQ(w.currentPage(), reports::Choice);
        ASSERT_EQ(w.written.size(), 1);
        written << w.written;
    });
    ASSERT_TRUE(b->callMethod(QStringLiteral("bottom_reports")));
    ASSERT_TRUE(driven);
    ASSERT_EQ(written.size(), 2);
    // Opened with the desktop's program, or told where it lies when there is none.
    for (const QString& f : written) {
        bool told = false;
        for (const auto& m : rig.messages.asked()) told = told || m.text.contains(f);
        EXPECT_TRUE(opened.contains(f) || told) << f.toStdString();
    }

    // A finished document rendered to a picture: LibreOffice lays it out as PDF, the PDF
    // module paints its first page.
    if (reportsrig::haveLibreOffice()) {
        const QString docx = out.filePath(QStringLiteral("list.docx"));
        ASSERT_TRUE(QFile::copy(written[0], docx));
        QProcess p;
        p.start(
            QStandardPaths::findExecutable(QStringLiteral("soffice")),
            {QStringLiteral("-env:UserInstallation=file://") + out.path() + QStringLiteral("/lo"),
             QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
             QStringLiteral("--outdir"), out.path(), docx});
        ASSERT_TRUE(p.waitForFinished(120000));
        QPdfDocument pdf;
        ASSERT_EQ(pdf.load(out.filePath(QStringLiteral("list.pdf"))), QPdfDocument::Error::None);
        ASSERT_GE(pdf.pageCount(), 1);
        const QSizeF page = pdf.pagePointSize(0);
        const QImage image = pdf.render(0, (page * 1.5).toSize());
        EXPECT_FALSE(image.isNull());
        EXPECT_TRUE(testout::save(image, QStringLiteral("reports/document.png")));
    }
}

// The registries open in the browser, and their wizards come up by their codes.
TEST(ReportWizardGui, TheRegistriesWizards) {
    for (const char* code : {"7718", "7719", "4417wcr"}) {
        samplerig::Options o;
        o.docs = 60;
        o.maxFiles = 0;
        o.code = QString::fromLatin1(code);
        samplerig::SampleRig rig(o);
        browsing::browser* b = rig.open();
        ASSERT_NE(b, nullptr) << code << ": " << rig.lastMessage();
        QTemporaryDir out;
        b->reportsFolder = out.path();
        b->openReport = [](const QString&) {};
        int titles = 0;
        QString told;
        whenWizardShows([&](reports::ReportWizard& w) {
            titles = w.reportList->count();
            if (titles == 1) {
                // The client cards run at once; nothing is marked.
                w.Command1->click();
                told = rig.messages.last().text;
                EXPECT_EQ(w.currentPage(), reports::Choice);
            } else if (titles == 11) {
                w.reportList->setCurrentIndex(6);
                w.Command1->click();
                told = rig.messages.last().text;
                EXPECT_EQ(w.currentPage(), reports::Choice);
                w.reportList->setCurrentIndex(4);
                w.Command1->click();
                EXPECT_EQ(w.Label4->text(), QStringLiteral("Період оплат"));
                testout::save(w.grab(), QStringLiteral("reports/page2_7718.png"));
            } else {
                EXPECT_FALSE(w.ChVyb->isVisibleTo(&w));
                EXPECT_FALSE(w.Text1->isVisibleTo(&w));
            }
        });
        ASSERT_TRUE(b->callMethod(QStringLiteral("bottom_reports")));
        if (QByteArray(code) == "7719") {
            EXPECT_EQ(titles, 1);
            EXPECT_EQ(told, QStringLiteral("Для друку карток не вибрано жодного документа"));
        } else if (QByteArray(code) == "7718") {
            EXPECT_EQ(titles, 11);
            EXPECT_EQ(told, QStringLiteral("Звіт в розробці"));
        } else {
            EXPECT_EQ(titles, 6);
        }
    }
}

// A document that cannot be written is told, not passed over.
TEST(ReportWizardGui, ADocumentThatCannotBeWrittenSaysSo) {
    reportsrig::Rig rig(QStringLiteral("7719"), 12);
    auto context = rig.context();
    context.marked = {{QStringLiteral("C000000002"), QString()}};
    platform::ScriptedMessages messages;
    reports::ReportWizard w(context, reports::wizardFor(QStringLiteral("7719"), context), &messages,
                            rig.tmp.filePath(QStringLiteral("no/such/folder")));
    QStringList opened;
    w.openDocument = [&](const QString& f) { opened << f; };
    w.Command1->click();
    ASSERT_FALSE(messages.asked().isEmpty());
    EXPECT_TRUE(
        messages.asked()[0].text.startsWith(QStringLiteral("Документ звіту не вдалося записати.")))
        << messages.asked()[0].text.toStdString();
    EXPECT_TRUE(w.written.isEmpty());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(w.currentPage(), reports::Choice);
}

// Every file under a folder with a digest of its bytes.
QMap<QString, QByteArray> digests(const QString& folder) {
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            out.insert(f.fileName(),
                       QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256));
    }
    return out;
}

// "Скасувати" pressed while a report runs in its worker, at its start, in the middle of its
// reading and once its document is written: the database's files and the output folder stay
// as they were, the window says the run was cancelled and stands on the report's page again;
// while the run goes on, only "Скасувати" can be pressed.
TEST(ReportWizardGui, CancelLeavesEveryFileAsItWas) {
    struct Case {
        const char* code;
        int report;     // position in the list
        int atPercent;  // the first progress step at or above it holds the run for Cancel
    };
    const Case cases[] = {
        {"7718", 1, 0}, {"7718", 1, 20}, {"7718", 1, 100}, {"4417", 5, 0}, {"4417", 5, 100}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.code) + " report " + std::to_string(k.report) + " at " +
                     std::to_string(k.atPercent) + "%");
        reportsrig::Rig rig(QString::fromLatin1(k.code), 3000);
        auto context = rig.context();
        QTemporaryDir out;
        const auto before = digests(rig.folder);
        platform::ScriptedMessages messages;
        reports::ReportWizard w(context, reports::wizardFor(QString::fromLatin1(k.code), context),
                                &messages, out.path());
        w.openDocument = [](const QString&) {};
        w.show();
        w.reportList->setCurrentIndex(k.report - 1);
        w.Command1->click();
        ASSERT_EQ(w.step, 2);
        const reports::Page page = w.currentPage();
        w.Datetime1->setDate(QDate(2000, 1, 1));
        w.Datetime2->setDate(QDate(2030, 1, 1));
        QSemaphore pressed;
        bool held = false, onlyCancel = false, waiting = false;
        w.duringRun = [&](int percent) {
            if (held || percent < k.atPercent) return;
            held = true;
            QMetaObject::invokeMethod(
                &w,
                [&] {
                    onlyCancel = !w.Command1->isEnabled() && !w.Command3->isEnabled() &&
                                 w.Command2->isEnabled() && !w.reportList->isEnabled();
                    waiting = w.currentPage() == reports::Waiting;
                    if (k.atPercent == 20)
                        testout::save(w.grab(), QStringLiteral("reports/running.png"));
                    w.Command2->click();
                    pressed.release();
                },
                Qt::QueuedConnection);
            pressed.acquire();
        };
        w.Command1->click();
        EXPECT_TRUE(held);
        EXPECT_TRUE(onlyCancel);
        EXPECT_TRUE(waiting);
        EXPECT_FALSE(w.running());
        ASSERT_FALSE(messages.asked().isEmpty());
        EXPECT_EQ(messages.asked().last().text, QStringLiteral("Побудову звіту скасовано."));
        EXPECT_TRUE(w.written.isEmpty());
        EXPECT_EQ(w.currentPage(), page);
        EXPECT_TRUE(w.isVisible());
        EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        EXPECT_EQ(digests(rig.folder), before);

        // Let go, the same run writes its document.
        w.duringRun = {};
        messages.clear();
        w.Command1->click();
        ASSERT_EQ(w.written.size(), 1);
        EXPECT_TRUE(QFileInfo(w.written[0]).isFile());
        EXPECT_EQ(w.progress->value(), 100);
    }
}

TEST(ReportWizardGui, ACodeWithoutAWizard) {
    samplerig::Options o;
    o.docs = 50;
    o.maxFiles = 0;
    samplerig::SampleRig rig(o);
    {
        auto info = xbase::Table::open(rig.prog + QStringLiteral("/bases/sample/info.dbf"),
                                       xbase::OpenMode::Shared);
        ASSERT_TRUE(info);
        ASSERT_TRUE(
            (*info)->replace(1, QStringLiteral("id"), xbase::Value::text(QStringLiteral("4452"))));
    }
    browsing::browser* b = rig.open();
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(b->callMethod(QStringLiteral("bottom_reports")));
    EXPECT_EQ(rig.messages.last().text, QStringLiteral("Відсутня форма звітів для даної бази."));
    EXPECT_EQ(rig.messages.last().title, QStringLiteral("Повідомлення"));
    EXPECT_EQ(platform::mb::iconOf(rig.messages.last().type),
              platform::mb::iconOf(platform::mb::IconError));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
