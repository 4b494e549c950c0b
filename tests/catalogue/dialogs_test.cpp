#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "catalogue/datetime.h"
#include "catalogue/dbprop.h"
#include "catalogue/filesextentions.h"
#include "catalogue/folderprop.h"
#include "catalogue/htmlloader.h"
#include "catalogue/regext.h"
#include "platform/clock.h"
#include "platform/filerunner.h"
#include "platform/gui/htmlview.h"
#include "platform/messages.h"
#include "shell/chmessagebox.h"
#include "shell/guimessages.h"
#include "testutil.h"
#include "waitfor.h"

using namespace catalogue;
using testgui::waitFor;

namespace {

// A desktop where only PDF has a default application.
class PdfOnlyLauncher : public platform::Launcher {
  public:
    QString program;
    QStringList mimeTypesOf(const QString& path) override {
        return {path.endsWith(".pdf") ? QStringLiteral("application/pdf")
                                      : QStringLiteral("application/octet-stream")};
    }
    std::optional<QString> defaultApplication(const QString& t) override {
        return t == "application/pdf" ? QStringLiteral("v.desktop") : QString();
    }
    QList<platform::DesktopEntry> applicationsFor(const QStringList&) override {
        platform::DesktopEntry e;
        e.id = "v.desktop";
        e.exec = program + " %f";
        return {e};
    }
    QString findExecutable(const QString&) override { return {}; }
    bool openWithDesktop(const QString&) override { return false; }
    bool start(const QString&, const QStringList&, const QString&) override { return false; }
};

TEST(FilesExtentionsDialog, AutomaticChoiceAndChecks) {
    QTemporaryDir dir;
    PdfOnlyLauncher launcher;
    launcher.program = dir.filePath("pdfviewer");
    ASSERT_TRUE(cattest::writeFile(launcher.program, "#!"));
    Associations assoc(launcher);
    platform::ScriptedMessages messages;

    ExtentionEntry entry;
    FilesExtentions d(&entry, messages, assoc);
    d.show();
    // No extension yet: the check box refuses.
    d.autoBox()->click();
    EXPECT_EQ(messages.last().text, QStringLiteral("Вкажіть спочатку розширення файлу."));
    EXPECT_EQ(messages.last().title, QStringLiteral("Не вказано розширення"));
    EXPECT_FALSE(d.autoBox()->isChecked());
    // Lower case is looked up in upper case; the path fills the box, read-only.
    d.extentionBox()->setText("pdf");
    d.autoBox()->click();
    EXPECT_EQ(messages.asked().size(), 1);
    EXPECT_EQ(d.programBox()->text(), launcher.program);
    EXPECT_TRUE(d.programBox()->isReadOnly());
    EXPECT_FALSE(d.browseButton()->isEnabled());
    // Typing into the extension box clears the choice.
    d.extentionBox()->setFocus();
    emit d.extentionBox()->textEdited("html");
    d.extentionBox()->setText("html");
    EXPECT_FALSE(d.autoBox()->isChecked());
    EXPECT_FALSE(d.programBox()->isReadOnly());
    d.autoBox()->click();  // four letters: never found
    EXPECT_EQ(messages.last().text,
              QStringLiteral("Програму для перегляду файлів з розширенням html не знайдено.\n"
                             "Якщо програма встановлена, вкажіть її назву"));
    EXPECT_FALSE(d.autoBox()->isChecked());

    // "Ok" checks in order and stays open on each failure.
    struct Case {
        QString ext, program, message;
    };
    const Case cases[] = {
        {"", "x", "Не вказано розширення файлу"},
        {"djvu", "", "Не вказано назву програми"},
        {"djvu", "/no/such/viewer", "Файл /no/such/viewer не знайдено!"},
    };
    for (const Case& c : cases) {
        d.extentionBox()->setText(c.ext);
        d.programBox()->setText(c.program);
        d.okButton()->click();
        EXPECT_EQ(messages.last().text, c.message);
        EXPECT_TRUE(d.isVisible());
        EXPECT_FALSE(d.IsSaved());
    }
    d.extentionBox()->setText("djvu");
    d.programBox()->setText(launcher.program);
    d.okButton()->click();
    EXPECT_TRUE(d.IsSaved());
    EXPECT_EQ(entry.Extention, QStringLiteral("djvu"));  // as typed
    EXPECT_EQ(entry.Program, launcher.program);

    // An existing entry keeps its extension; cancelling saves nothing.
    ExtentionEntry existing{"PDF", "/old"};
    FilesExtentions e(&existing, messages, assoc);
    EXPECT_TRUE(e.extentionBox()->isReadOnly());
    e.show();
    e.cancelButton()->click();
    EXPECT_FALSE(e.IsSaved());
    EXPECT_EQ(existing.Program, QStringLiteral("/old"));
}

// The properties dialog stays on top: its messages must be its own children, or they open
// behind it.
TEST(DatabaseProperties, AValidationMessageOpensOverTheDialog) {
    QTemporaryDir dir;
    ASSERT_TRUE(Catalogue::create(dir.filePath("bases.dbf")));
    const Catalogue cat = Catalogue::inProgramFolder(dir.path());
    auto entry = cat.addEntry(kUserFolderId, kDatabase);
    ASSERT_TRUE(entry);
    QMainWindow outer;
    outer.show();
    shell::GuiMessages messages(&outer);
    dbprop dialog(cat, messages, *entry, &outer);
    dialog.pathBox()->setText(dir.filePath("nothing here") + "/db2settings.dbf");
    QWidget* parent = nullptr;
    QString text;
    QTimer::singleShot(0, &dialog, [&] {
        QTimer::singleShot(100, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<shell::ChMessageBox*>(w); box && box->isVisible()) {
                    parent = box->parentWidget();
                    text = box->messagetext();
                    if (auto* ok = box->findChild<QPushButton*>(QStringLiteral("button1")))
                        ok->click();
                }
        });
        dialog.okButton()->click();  // refused: the box comes and goes
        dialog.reject();
    });
    dialog.exec();
    EXPECT_EQ(text, QStringLiteral("Файл бази (EDB) не знайдено."));
    EXPECT_EQ(parent, &dialog);
}

TEST(DatePicker, DateParts) {
    platform::ManualClock clock(QDateTime(QDate(2024, 2, 29), QTime(9, 0)));
    platform::Clock::setCurrent(&clock);
    datetime d;
    platform::Clock::setCurrent(nullptr);
    EXPECT_EQ(d.dateValue(), QDate(2024, 2, 29));  // nobody set it: today
    d.setDateValue(QDate(2028, 2, 29));
    EXPECT_EQ(d.dateValue(), QDate(2028, 2, 29));
    EXPECT_EQ(d.year(), 2028);
    EXPECT_EQ(d.property("day").toInt(), 29);
    d.setYear(2027);  // no 29 February: the last day of the month
    EXPECT_EQ(d.dateValue(), QDate(2027, 2, 28));
    d.setValue(QVariant());
    EXPECT_TRUE(d.isEmpty());
    EXPECT_TRUE(d.value().isNull());
    d.setMonth(3);
    EXPECT_FALSE(d.isEmpty());
    EXPECT_EQ(d.value().toDate(), QDate(2027, 3, 28));
}

TEST(DelayedLoader, WritesOnceTheDocumentExistsAndRaisesOnLoad) {
    platform::HtmlView view;
    view.show();
    htmlloader loader;
    int loads = 0;
    QObject::connect(&loader, &htmlloader::OnLoad, [&] { ++loads; });
    loader.setRelatedbrowser(&view);
    loader.setInnerhtml(QStringLiteral("<p id=\"x\">Текст</p>"));
    ASSERT_TRUE(view.showHtml(QStringLiteral("<html><body>old</body></html>")));
    ASSERT_TRUE(waitFor([&] { return loads == 1; }));
    EXPECT_TRUE(loader.loaded());
    EXPECT_FALSE(loader.isActive());
    EXPECT_EQ(*view.bodyHtmlSync(), QStringLiteral("<p id=\"x\">Текст</p>"));
    // Assigning again arms it anew; it writes once more and raises once more.
    loader.setInnerhtml(QString());
    EXPECT_FALSE(loader.loaded());
    ASSERT_TRUE(waitFor([&] { return loads == 2; }));
    EXPECT_EQ(*view.bodyHtmlSync(), QString());
}

TEST(FolderProperties, CommentEditedAndSaved) {
    QTemporaryDir dir;
    ASSERT_TRUE(Catalogue::create(dir.filePath("bases.dbf")));
    Catalogue cat = Catalogue::inProgramFolder(dir.path());
    ASSERT_TRUE(cat.setFolderProperties(kUserFolderId, "Власні бази", "<b>Старий</b>"));
    folderprop d(cat, **cat.find(kUserFolderId));
    d.show();
    ASSERT_TRUE(waitFor([&] { return d.isEditable() && d.loader()->loaded(); }));
    auto mode = d.commentView()->runScriptSync("document.designMode");
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->toString(), QStringLiteral("on"));
    ASSERT_TRUE(d.commentView()->setBodyHtmlSync("<i>Новий коментар</i>"));
    d.nameBox()->setText("Мої");  // the fixed folders may be renamed here
    d.applyButton()->click();
    auto e = cat.find(kUserFolderId);
    EXPECT_EQ((*e)->name, QStringLiteral("Мої"));
    EXPECT_EQ((*e)->comment, QStringLiteral("<i>Новий коментар</i>"));
    d.cancelButton()->click();  // keeps what Apply saved
    EXPECT_EQ((*cat.find(kUserFolderId))->name, QStringLiteral("Мої"));
}

}  // namespace
