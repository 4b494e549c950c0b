#include "catalogue/openbddialog.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>

#include "catalogue/datetime.h"
#include "catalogue/dbinfo.h"
#include "catalogue/dbprop.h"
#include "catalogue/folderprop.h"
#include "catalogue/htmlloader.h"
#include "platform/clock.h"
#include "platform/gui/htmlview.h"
#include "platform/messages.h"
#include "testout.h"
#include "testutil.h"
#include "waitfor.h"
#include "watchserver.h"
#include "xbase/table.h"

using namespace catalogue;
using testgui::pause;
using testgui::waitFor;

namespace {

void keyClick(QWidget* w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

// A program folder with a small catalogue: one supplier's database with its information
// and update files, a database without a folder, and a nested own folder.
class OpenDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(Catalogue::create(dir.filePath("bases.dbf")));
        Catalogue cat = Catalogue::inProgramFolder(dir.path());
        dbFolder = dir.filePath("Bases/Standards");
        ASSERT_TRUE(cattest::makeInfo(dbFolder, "4417", "Нормативні документи України",
                                      "VS_4417_2017_05_20170522", "<i>Щотижневе оновлення</i>"));
        ASSERT_TRUE(cattest::writeFile(dbFolder + "/protupd_4417_2017_05_20170522.txt", "log"));
        insert(cat, "_DB0000001", kSupplierFolderId, "Нормативні документи", kDatabase, false,
               dbFolder + "/dbsettings.dbf");
        insert(cat, "_DB0000002", kSupplierFolderId, "Будівельні норми (немає)", kDatabase, false,
               dir.filePath("Missing/dbsettings.dbf"));
        insert(cat, "_FL0000001", kSupplierFolderId, "Архів", kFolder, false, QString());
        insert(cat, "_FL0000002", "_FL0000001", "Старі бази", kFolder, false, QString());
        insert(cat, "_DB0000003", "_FL0000002", "База 2009 року", kDatabase, true, QString());
        openbddialog::Hooks hooks;
        hooks.properties = [this](const CatalogueEntry& e) { propertiesFor << e.id; };
        hooks.openInBrowser = [this](const QString& f) { opened << f; };
        dialog = std::make_unique<openbddialog>(dir.path(), messages, QVariant(), hooks);
        dialog->show();
        dialog->activateWindow();
        ASSERT_TRUE(waitFor([this] { return dialog->isActiveWindow(); }));
    }
    static void insert(const Catalogue& cat, const QString& id, const QString& parent,
                       const QString& name, int type, bool users, const QString& path) {
        CatalogueEntry e;
        e.id = id;
        e.parent = parent;
        e.name = name;
        e.itemtype = type;
        e.users = users;
        e.dbpath = path;
        ASSERT_TRUE(cat.insert(e));
    }
    QStringList listed() const {
        QStringList out;
        for (int r = 0; r < dialog->entries()->rowCount(); ++r)
            out << dialog->entries()->item(r, 0)->text();
        return out;
    }
    int rowOf(const QString& name) const { return listed().indexOf(name); }
    QString paneText() {
        auto r = dialog->infoPane()->runScriptSync("document.body ? document.body.innerText : ''");
        return r ? r->toString() : QString();
    }
    bool paneShows(const QString& text) {
        return waitFor([&] { return dialog->infoPane()->isLoaded() && paneText().contains(text); });
    }
    // Types a name into the editor of the entry being edited and commits it.
    void typeName(const QString& name) {
        QAbstractItemView* view = dialog->currentView();
        QLineEdit* editor = nullptr;
        ASSERT_TRUE(waitFor([&] {
            editor = qobject_cast<QLineEdit*>(view->indexWidget(view->currentIndex()));
            return editor != nullptr;
        }));
        editor->setText(name);
        keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
    }

    QTemporaryDir dir;
    QString dbFolder;
    platform::ScriptedMessages messages;
    QStringList propertiesFor;
    QStringList opened;
    std::unique_ptr<openbddialog> dialog;
};

TEST_F(OpenDialogTest, ListsFoldersAndShowsInformation) {
    EXPECT_EQ(dialog->selecteddirid(), kRootId);
    EXPECT_EQ(listed(), QStringList({"Бази \"Тарвеск\"", "Власні бази"}));
    EXPECT_TRUE(dialog->openButton()->isEnabled());

    dialog->loaddata(kSupplierFolderId);
    EXPECT_EQ(listed(), QStringList({"Нормативні документи", "Будівельні норми (немає)", "Архів"}));
    EXPECT_EQ(dialog->databaseBox()->count(), 2);
    EXPECT_EQ(dialog->folderBox()->currentText(), QStringLiteral("Бази \"Тарвеск\""));
    // The first entry is clicked: its information and its protocol button (no change list).
    EXPECT_TRUE(paneShows(QStringLiteral("Нормативні документи України")));
    EXPECT_TRUE(paneText().contains(QStringLiteral("Щотижневе оновлення")));
    EXPECT_FALSE(dialog->protocolButton()->isHidden());
    EXPECT_TRUE(dialog->changeListButton()->isHidden());
    dialog->showProtocol();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].endsWith("protupd_4417_2017_05_20170522.txt"));
    dialog->showChangeList();
    EXPECT_TRUE(messages.last().text.startsWith(
        QStringLiteral("Відсутній файл з переліком змін в Базі:\n")));
    EXPECT_TRUE(messages.last().text.endsWith("VERVS_4417_2017_05.html"));

    // A database without its folder: the not-found block, dimmed, no update buttons.
    dialog->selectRow(rowOf("Будівельні норми (немає)"));
    EXPECT_TRUE(paneShows(QStringLiteral("За вказаним шляхом базу не знайдено!")));
    EXPECT_TRUE(dialog->protocolButton()->isHidden());
    EXPECT_EQ(dialog->databaseBox()->currentText(), QStringLiteral("Будівельні норми (немає)"));

    // Down by a double click, up by Backspace and by the button; up at the root does nothing.
    QAbstractItemView* view = dialog->currentView();
    const QModelIndex archive = dialog->entries()->index(rowOf("Архів"), 0);
    emit view->doubleClicked(archive);
    EXPECT_EQ(dialog->selecteddirid(), QStringLiteral("_FL0000001"));
    EXPECT_EQ(listed(), QStringList{"Старі бази"});
    EXPECT_TRUE(dialog->databaseBox()->count() == 0);
    keyClick(view, Qt::Key_Backspace);
    EXPECT_EQ(dialog->selecteddirid(), kSupplierFolderId);
    dialog->findChild<QToolButton*>("up")->click();
    EXPECT_EQ(dialog->selecteddirid(), kRootId);
    dialog->up();
    EXPECT_EQ(dialog->selecteddirid(), kRootId);

    // An empty folder: entry buttons off, update buttons hidden.
    dialog->loaddata("_FL0000002");
    dialog->loaddata("nothing-here");
    EXPECT_FALSE(dialog->openButton()->isEnabled());
    EXPECT_FALSE(dialog->propertiesButton()->isEnabled());
    EXPECT_FALSE(dialog->deleteButton()->isEnabled());
    EXPECT_TRUE(dialog->protocolButton()->isHidden() && dialog->changeListButton()->isHidden());
    EXPECT_TRUE(messages.asked().size() == 1);  // listing asks nothing
}

TEST_F(OpenDialogTest, FourViewsShareOneSelection) {
    dialog->loaddata(kSupplierFolderId);
    struct Step {
        openbddialog::View view;
        QListView::ViewMode mode;
        bool details;
    };
    const Step steps[] = {
        {openbddialog::View::SmallIcons, QListView::ListMode, false},
        {openbddialog::View::List, QListView::ListMode, false},
        {openbddialog::View::Details, QListView::ListMode, true},
        {openbddialog::View::LargeIcons, QListView::IconMode, false},
    };
    EXPECT_EQ(dialog->view(), openbddialog::View::LargeIcons);
    dialog->selectRow(1);
    for (const Step& s : steps) {
        dialog->findChild<QToolButton*>("view")->click();
        EXPECT_EQ(dialog->view(), s.view);
        EXPECT_EQ(dialog->currentView() == dialog->detailsView(), s.details);
        if (!s.details) {
            EXPECT_EQ(dialog->listView()->viewMode(), s.mode);
        }
        EXPECT_TRUE(dialog->currentView()->isVisible());
        EXPECT_EQ(dialog->currentView()->currentIndex().row(), 1);
    }
    EXPECT_EQ(dialog->listView()->flow(), QListView::LeftToRight);
}

TEST_F(OpenDialogTest, RenameInPlaceAndFixedFolders) {
    // Renaming a fixed folder is refused and the edit taken back.
    dialog->selectRow(0);
    dialog->currentView()->edit(dialog->currentView()->currentIndex());
    typeName(QStringLiteral("Інша назва"));
    ASSERT_FALSE(messages.asked().isEmpty());
    EXPECT_EQ(messages.last().text, QStringLiteral("Неможливо змінити назву папки"));
    EXPECT_EQ(listed()[0], QStringLiteral("Бази \"Тарвеск\""));
    Catalogue cat = Catalogue::inProgramFolder(dir.path());
    EXPECT_EQ((*cat.find(kSupplierFolderId))->name, QStringLiteral("Бази \"Тарвеск\""));

    // Any other entry is renamed at once, in the details view too.
    dialog->loaddata(kSupplierFolderId);
    dialog->findChild<QToolButton*>("view")->click();
    dialog->findChild<QToolButton*>("view")->click();
    dialog->findChild<QToolButton*>("view")->click();
    ASSERT_EQ(dialog->currentView(), dialog->detailsView());
    dialog->selectRow(rowOf("Архів"));
    dialog->currentView()->edit(dialog->currentView()->currentIndex());
    typeName(QStringLiteral("Архів баз"));
    EXPECT_EQ((*cat.find("_FL0000001"))->name, QStringLiteral("Архів баз"));
    EXPECT_EQ(listed()[2], QStringLiteral("Архів баз"));
}

TEST_F(OpenDialogTest, NewFolderAndDatabaseAreNamedInPlace) {
    dialog->loaddata(kUserFolderId);
    EXPECT_TRUE(listed().isEmpty());
    dialog->findChild<QToolButton*>("newfolder")->click();
    typeName(QStringLiteral("Мої папки"));
    dialog->findChild<QToolButton*>("newbase")->click();
    typeName(QStringLiteral("Моя база"));
    EXPECT_EQ(listed(), QStringList({"Мої папки", "Моя база"}));
    EXPECT_TRUE(dialog->openButton()->isEnabled());

    Catalogue cat = Catalogue::inProgramFolder(dir.path());
    auto rows = cat.children(kUserFolderId);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2);
    EXPECT_EQ(rows->at(0).itemtype, kFolder);
    EXPECT_EQ(rows->at(1).itemtype, kDatabase);
    EXPECT_EQ(rows->at(1).name, QStringLiteral("Моя база"));
    EXPECT_NE(rows->at(0).id, rows->at(1).id);
    EXPECT_TRUE(rows->at(1).available);
    // The new database has no path: the not-found block, and opening asks to correct it.
    EXPECT_TRUE(paneShows(QStringLiteral("За вказаним шляхом базу не знайдено!")));
    messages.queueAnswer(platform::answer::Yes);
    dialog->openButton()->click();
    EXPECT_EQ(messages.last().title, QStringLiteral("Файл не знайдено"));
    EXPECT_EQ(messages.last().type, platform::mb::YesNo + platform::mb::IconError);
    EXPECT_EQ(propertiesFor, QStringList{rows->at(1).id});  // Yes acts as "Властивості"
    EXPECT_FALSE(dialog->Res());
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(OpenDialogTest, DeleteAsksAndRemovesTheSubtree) {
    dialog->loaddata(kSupplierFolderId);
    dialog->selectRow(rowOf("Архів"));
    messages.queueAnswer(platform::answer::No);
    dialog->deleteButton()->click();
    EXPECT_EQ(messages.last().text, QStringLiteral("Ви справді бажаєте видалити\n\"Архів\""));
    EXPECT_EQ(messages.last().title, QStringLiteral("Увага"));
    EXPECT_EQ(listed().size(), 3);

    messages.queueAnswer(platform::answer::Yes);
    dialog->deleteButton()->click();
    EXPECT_EQ(listed(), QStringList({"Нормативні документи", "Будівельні норми (немає)"}));
    Catalogue cat = Catalogue::inProgramFolder(dir.path());
    EXPECT_FALSE(cat.find("_FL0000002")->has_value());
    EXPECT_FALSE(cat.find("_DB0000003")->has_value());
    EXPECT_EQ(dialog->currentView()->currentIndex().row(), 0);

    // The last entries go: buttons off.
    for (int i = 0; i < 2; ++i) {
        messages.queueAnswer(platform::answer::Yes);
        dialog->deleteSelected();
    }
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_FALSE(dialog->openButton()->isEnabled());
    EXPECT_EQ(dialog->databaseBox()->count(), 0);
}

TEST_F(OpenDialogTest, OpenReturnsTheIdAndExitReturnsNothing) {
    dialog->loaddata(kSupplierFolderId);
    // "Відкрити" on a folder lists it.
    dialog->selectRow(rowOf("Архів"));
    dialog->openButton()->click();
    EXPECT_EQ(dialog->selecteddirid(), QStringLiteral("_FL0000001"));
    dialog->loaddata(kSupplierFolderId);
    // Choosing in the database box selects the entry; opening it returns its id.
    dialog->databaseBox()->setCurrentIndex(0);
    emit dialog->databaseBox()->activated(0);
    dialog->openButton()->click();
    ASSERT_TRUE(dialog->Res());
    EXPECT_EQ(*dialog->Res(), QStringLiteral("_DB0000001"));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(messages.asked().isEmpty());

    openbddialog second(dir.path(), messages);
    second.show();
    second.loaddata(kSupplierFolderId);
    second.exitButton()->click();
    EXPECT_FALSE(second.Res());
    EXPECT_FALSE(second.isVisible());
    openbddialog third(dir.path(), messages, QStringLiteral("1"));  // text: mode 0
    third.show();
    third.close();  // the close box
    EXPECT_FALSE(third.Res());
    EXPECT_FALSE(third.openButton()->isHidden());
    openbddialog fourth(dir.path(), messages, 1);
    EXPECT_TRUE(fourth.openButton()->isHidden());
}

// A database whose info holds script in every field, and a folder whose comment does: the
// pane shows the id, name and code as text and the comment without its script. The same
// payload put in raw does run, so the probe would see it.
TEST_F(OpenDialogTest, HostileInformationRunsNoScript) {
    testgui::WatchServer server;
    ASSERT_TRUE(server.up());
    const QStringList bad = testgui::hostilePayloads(server.base());
    const QString hostile = dir.filePath("Bases/Hostile");
    ASSERT_TRUE(cattest::makeTable(hostile + "/info.dbf", {"ID", "NAME", "COMMENT*", "CRNTUPDATE"},
                                   {{bad[0], bad[1], bad.join(' '), bad[2]}}, 254));
    Catalogue cat = Catalogue::inProgramFolder(dir.path());
    insert(cat, "_DB0000009", kSupplierFolderId, "Чужа база", kDatabase, false,
           hostile + "/dbsettings.dbf");
    CatalogueEntry folder;
    folder.id = "_FL0000009";
    folder.parent = kSupplierFolderId;
    folder.name = "Чужа тека";
    folder.itemtype = kFolder;
    folder.comment = bad.join(' ');
    ASSERT_TRUE(cat.insert(folder));
    dialog->loaddata(kSupplierFolderId);
    const QString title = dialog->windowTitle();
    auto settled = [&] {
        return waitFor([&] {
            auto r = dialog->infoPane()->runScriptSync(
                "document.readyState == 'complete' && Array.from(document.images)"
                ".every(function (i) { return i.complete; })");
            return r && r->toBool();
        });
    };
    auto ran = [&] {
        auto r = dialog->infoPane()->runScriptSync(
            "String(window.hostileRan) + '|' + document.title + '|' + "
            "document.querySelectorAll('script, svg, iframe, [onerror], [onload]').length");
        return r ? r->toString() : QString("no answer");
    };

    dialog->selectRow(rowOf("Чужа база"));
    ASSERT_TRUE(paneShows(QStringLiteral("Повна назва:")));
    ASSERT_TRUE(settled());
    EXPECT_TRUE(paneText().contains(bad[0])) << paneText().toStdString();
    EXPECT_TRUE(paneText().contains(bad[1]));
    EXPECT_TRUE(paneText().contains(bad[2]));
    EXPECT_EQ(ran(), "undefined||0");

    dialog->selectRow(rowOf("Чужа тека"));
    ASSERT_TRUE(waitFor([&] { return !paneText().contains(QStringLiteral("Повна назва:")); }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(ran(), "undefined||0");
    EXPECT_EQ(dialog->windowTitle(), title);
    EXPECT_EQ(server.requests(), QStringList());

    // The probe itself: the same comment unsanitised runs at once.
    ASSERT_TRUE(dialog->infoPane()->showHtml(infoPage(bad[0], dir.path()), dir.path()));
    EXPECT_TRUE(waitFor([&] { return ran().startsWith(QLatin1String("1|pwned")); }));
}

TEST_F(OpenDialogTest, Screenshot) {
    dialog->loaddata(kSupplierFolderId);
    ASSERT_TRUE(paneShows(QStringLiteral("Нормативні документи України")));
    pause(300);
    ASSERT_TRUE(testout::save(dialog->grab(), QStringLiteral("openbddialog.png")));
    dialog->findChild<QToolButton*>("view")->click();
    dialog->findChild<QToolButton*>("view")->click();
    dialog->findChild<QToolButton*>("view")->click();
    pause(100);
    ASSERT_TRUE(testout::save(dialog->grab(), QStringLiteral("openbddialog-details.png")));
}

}  // namespace
