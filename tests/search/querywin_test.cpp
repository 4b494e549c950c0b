// The saved queries: the shipped tables, the condition strings and their texts, and the
// window's pages.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QUrl>

#include "catalogue/settings.h"
#include "platform/filerunner.h"
#include "platform/messages.h"
#include "search/pdflinks.h"
#include "search/querywin.h"
#include "testout.h"

namespace {

using namespace search;

TEST(SavedQueries, ConditionStringsAndTheirTexts) {
    const QueryCondition c = QueryCondition::parse(QStringLiteral("<2><1><3><ДСТУ 1>"));
    EXPECT_EQ(c.field, 2);
    EXPECT_TRUE(c.negated);
    EXPECT_EQ(c.comparison, 3);
    EXPECT_EQ(c.text, QStringLiteral("ДСТУ 1"));
    EXPECT_EQ(c.toString(), QStringLiteral("<2><1><3><ДСТУ 1>"));
    EXPECT_EQ(parscondition(QStringLiteral("<2><1><3><ДСТУ 1>")),
              QStringLiteral("Позначення не  співпадає з 'ДСТУ 1'"));
    EXPECT_EQ(parscondition(kNewCondition), QStringLiteral("Назва починається з ''"));
    // Positions out of the lists fall back to the first entry.
    EXPECT_EQ(QueryCondition::parse(QStringLiteral("<9><0><0><x>")).field, 1);
    EXPECT_TRUE(htmlforp3(QueryCondition::parse(QStringLiteral("<1><0><1><<b>>")))
                    .contains(QStringLiteral("&lt;b")));
}

TEST(SavedQueries, WindowListsShowsComposesAndDeletes) {
    QTemporaryDir dir;
    ASSERT_TRUE(writeShippedQueries(dir.path()));
    {
        SavedQueries q(dir.path());
        auto list = q.queries();
        ASSERT_TRUE(list);
        ASSERT_EQ(list->size(), 3u);
        EXPECT_EQ((*list)[0].caption, QStringLiteral("Стандарти на бетон"));
        EXPECT_EQ(q.conditions((*list)[0].id)->size(), 2);
    }
    platform::ScriptedMessages messages;
    querywin w(dir.path(), &messages);
    w.resize(700, 500);
    w.show();
    ASSERT_EQ(w.queryList->count(), 3);
    EXPECT_EQ(w.pane1->toPlainText(),
              QStringLiteral("Назва містить 'бетон'\nПозначення починається з 'ДСТУ'\n"));
    EXPECT_EQ(w.nameBox->text(), QStringLiteral("Стандарти на бетон"));
    EXPECT_EQ(w.condList->topLevelItemCount(), 2);
    testout::save(w.grab(), QStringLiteral("refbook-querywin.png"));

    w.queryList->setCurrentRow(2);
    EXPECT_EQ(w.condList->topLevelItem(0)->text(0),
              QStringLiteral("Позначення не  починається з 'ДБН'"));
    w.button(1, QStringLiteral("Редагувати"))->click();
    EXPECT_EQ(w.operation, 1);
    EXPECT_EQ(w.pages->currentIndex(), 1);
    w.condList->setCurrentItem(w.condList->topLevelItem(0));
    EXPECT_EQ(w.pane2->toPlainText(), QStringLiteral("<2><1><1><ДБН>"));
    w.button(2, QStringLiteral("Редагувати"))->click();
    EXPECT_EQ(w.pages->currentIndex(), 2);
    EXPECT_EQ(w.fieldChoice->currentIndex(), 1);
    EXPECT_TRUE(w.negation->isChecked());
    w.textBox->setText(QStringLiteral("ДБН В"));
    // The pane shows HTML: the blanks around the words collapse.
    EXPECT_EQ(w.pane3->toPlainText(), QStringLiteral("Позначення не починається з 'ДБН В'"));
    w.button(3, QStringLiteral("ОК"))->click();
    EXPECT_EQ(w.pages->currentIndex(), 1);
    EXPECT_EQ(w.condList->topLevelItemCount(), 3);
    w.button(2, QStringLiteral("Додати"))->click();
    EXPECT_EQ(w.fieldChoice->currentIndex(), 0);
    EXPECT_FALSE(w.negation->isChecked());
    w.button(3, QStringLiteral("Скасувати"))->click();
    w.button(2, QStringLiteral("ОК"))->click();
    EXPECT_EQ(w.pages->currentIndex(), 0);
    // Nothing of that was stored.
    EXPECT_EQ(SavedQueries(dir.path()).conditions(3)->size(), 2);

    // The deletion is: the query goes, its conditions stay.
    w.queryList->setCurrentRow(1);
    w.button(1, QStringLiteral("Видалити"))->click();
    EXPECT_EQ(w.queryList->count(), 2);
    EXPECT_EQ(SavedQueries(dir.path()).queries()->size(), 2u);
    EXPECT_EQ(SavedQueries(dir.path()).conditions(2)->size(), 1);
    EXPECT_TRUE(messages.asked().isEmpty());
}

// A desktop that associates PDF files with a viewer of the test's folder (or with nothing)
// and records what it starts.
class PdfDesktop : public platform::Launcher {
  public:
    QString viewer;  // the program the association names; "" for none
    QList<QStringList> started;
    QStringList mimeTypesOf(const QString&) override { return {QStringLiteral("application/pdf")}; }
    std::optional<QString> defaultApplication(const QString&) override {
        return viewer.isEmpty() ? QString() : QStringLiteral("viewer.desktop");
    }
    QList<platform::DesktopEntry> applicationsFor(const QStringList&) override {
        platform::DesktopEntry e;
        e.id = QStringLiteral("viewer.desktop");
        e.exec = viewer + QStringLiteral(" %f");
        e.application = true;
        return {e};
    }
    QString findExecutable(const QString& name) override { return name; }
    bool openWithDesktop(const QString&) override { return false; }
    bool start(const QString& program, const QStringList& arguments,
               const QString& folder) override {
        started << (QStringList{program, folder} + arguments);
        return true;
    }
};

TEST(SavedQueries, PdfLinkFilesStayInTheDocumentFolder) {
    const QString docs = QStringLiteral("/srv/docs");
    struct Case {
        const char* address;
        const char* file;  // "" for no file
    };
    const Case cases[] = {
        {"about:blankДСТУ 1.PDF", "/srv/docs/ДСТУ 1.pd"},
        {"b.pdf", "/srv/docs/b.pd"},
        {"a.Pdf.pdf", "/srv/docs/a.pd.pdf"},
        {"sub/c.pdf", "/srv/docs/sub/c.pd"},
        {"c.txt", ""},
        {"notes.pdf#", ""},
        {"../../etc/x.pdf", ""},
        {"/etc/x.pdf", ""},
        {"C:\\x.pdf", ""},
    };
    for (const Case& c : cases) {
        const auto f = pdfLinkFile(QString::fromUtf8(c.address), docs);
        EXPECT_EQ(f.value_or(QString()), QString::fromUtf8(c.file)) << c.address;
    }
    // The texts are escaped; their PDF names become links.
    const QString html = pdfLinkedHtml({QStringLiteral("Назва містить '<b>' і НД.pdf")});
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;")));
    EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"НД.pdf\">НД.pdf</a>")));
}

// A click on a PDF link of a pane: the missing folder, the missing viewer with the look-up
// declined, failing and succeeding (the viewer then kept in the settings), and the start.
TEST(SavedQueries, PaneLinksOpenThePdfViewer) {
    QTemporaryDir dir;
    ASSERT_TRUE(writeShippedQueries(dir.path()));
    const QString settings = dir.filePath(QStringLiteral("settings.dbf"));
    ASSERT_TRUE(catalogue::writeDefaultSettingsTable(settings));
    const QString viewer = dir.filePath(QStringLiteral("pdfview"));
    {
        QFile f(viewer);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    platform::ScriptedMessages messages;
    PdfDesktop desktop;
    querywin w(dir.path(), &messages);
    w.pdf.documentFolder = dir.filePath(QStringLiteral("nodocs"));
    w.pdf.pdfviewer = dir.filePath(QStringLiteral("missing"));
    w.pdf.settingsTable = settings;
    w.pdf.launcher = &desktop;
    auto click = [&](QTextBrowser* pane, const char* address) {
        emit pane->anchorClicked(QUrl(QString::fromUtf8(address)));
    };

    click(w.pane1, "ДСТУ.pdf");
    EXPECT_EQ(messages.last().text,
              QStringLiteral("Папки \"") + w.pdf.documentFolder + QStringLiteral("\" не існує"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("nodocs")));
    messages.clear();
    click(w.pane1, "readme.txt");  // not a PDF link
    click(w.pane3, "ДСТУ.pdf");    // page 3 acts on no link
    EXPECT_TRUE(messages.asked().isEmpty());

    messages.queueAnswer(platform::answer::No);
    click(w.pane1, "ДСТУ.pdf");
    EXPECT_EQ(messages.last().text,
              QStringLiteral("Файлу \"") + w.pdf.pdfviewer +
                  QStringLiteral("\" не існує. Цей файл програми необхідний для перегляду PDF.\n"
                                 "Визначити автоматично розташування цього файлу?"));
    EXPECT_EQ(messages.asked().size(), 1);
    messages.queueAnswer(platform::answer::Yes);
    click(w.pane2, "ДСТУ.pdf");
    EXPECT_EQ(messages.last().text,
              QStringLiteral("Програму для перегляду PDF файлів не знайдено.\n"
                             "Якщо програма встановлена, вкажіть її назву в настройках програми"));
    EXPECT_TRUE(desktop.started.isEmpty());

    desktop.viewer = viewer;
    messages.queueAnswer(platform::answer::Yes);
    click(w.pane2, "about:blankДСТУ 2.PDF");
    ASSERT_EQ(desktop.started.size(), 1);
    EXPECT_EQ(desktop.started[0],
              (QStringList{viewer, w.pdf.documentFolder,
                           QDir(w.pdf.documentFolder).filePath(QStringLiteral("ДСТУ 2.pd"))}));
    EXPECT_EQ(w.pdf.pdfviewer, viewer);
    EXPECT_EQ(catalogue::readSetting(settings, QStringLiteral("PDFViewer"),
                                     catalogue::CaptionMatch::NoCase)
                  ->value_or(QString()),
              viewer);
    // Found once, the viewer starts at once.
    messages.clear();
    click(w.pane1, "ДСТУ.pdf");
    EXPECT_EQ(desktop.started.size(), 2);
    EXPECT_TRUE(messages.asked().isEmpty());
}

}  // namespace
