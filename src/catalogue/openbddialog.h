#pragma once
// The open dialog "Відкрити...": the catalogue folder by folder, the information of the
// selected database, its update protocol and change list, and the catalogue's upkeep (new
// folder, new database, renaming in place, deleting, the property dialogs). It returns the
// id of the chosen database entry, or nothing.

#include <QDialog>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

#include "catalogue/catalogue.h"

class QAbstractItemView;
class QComboBox;
class QListView;
class QListWidget;
class QModelIndex;
class QPushButton;
class QStackedWidget;
class QStandardItem;
class QStandardItemModel;
class QToolButton;
class QTreeView;
class QIcon;

namespace platform {
class HtmlView;
class Messages;
}  // namespace platform

namespace catalogue {

class openbddialog : public QDialog {
    Q_OBJECT
  public:
    enum class View { LargeIcons, SmallIcons, List, Details };

    // The property dialogs and the opening of update files, replaceable by tests. The
    // property hook gets the selected entry and runs dbprop or folderprop on it.
    struct Hooks {
        std::function<void(const CatalogueEntry&)> properties;
        std::function<void(const QString& file)> openInBrowser;
    };

    // programFolder holds bases.dbf, htm\ and Errors.log. mode: anything not a number is 0;
    // 1 hides "Відкрити" and makes double clicks do nothing.
    openbddialog(const QString& programFolder, platform::Messages& messages,
                 const QVariant& mode = QVariant(), Hooks hooks = Hooks(),
                 QWidget* parent = nullptr);
    ~openbddialog() override;

    // Runs modally; the chosen id or nothing.
    static std::optional<QString> choose(const QString& programFolder, platform::Messages& messages,
                                         const QVariant& mode = QVariant(),
                                         QWidget* parent = nullptr);

    const std::optional<QString>& Res() const { return res_; }
    const QString& selecteddirid() const { return selecteddirid_; }

    // Steps the user takes, also for tests.
    void loaddata(const QString& folderId);
    void up();
    void newFolder() { newEntry(kFolder); }
    void newDatabase() { newEntry(kDatabase); }
    void deleteSelected();
    void opendoc();
    void openSelected();  // "Відкрити": a database is opened, a folder listed
    void showProperties();
    void nextView();
    void showProtocol() { showUpdateFile(true); }
    void showChangeList() { showUpdateFile(false); }

    View view() const { return view_; }
    // The entry list's model: column 0 the name (key in Qt::UserRole), 1 DBPath, 2 Comment.
    QStandardItemModel* entries() const { return model_; }
    QListView* listView() const { return list_; }
    QTreeView* detailsView() const { return details_; }
    QAbstractItemView* currentView() const;
    platform::HtmlView* infoPane() const { return pane_; }
    std::optional<CatalogueEntry> selectedEntry() const;
    void selectRow(int row);  // selects and clicks an entry

    QPushButton* openButton() const { return open_; }
    QPushButton* propertiesButton() const { return props_; }
    QPushButton* exitButton() const { return exit_; }
    QPushButton* protocolButton() const { return protocol_; }
    QPushButton* changeListButton() const { return changes_; }
    QToolButton* deleteButton() const { return delete_; }
    QComboBox* databaseBox() const { return dbBox_; }
    QComboBox* folderBox() const { return folderBox_; }
    QComboBox* typeBox() const { return typeBox_; }
    QListWidget* folderList() const { return folders_; }

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void Init();
    void defaultHooks();
    void buildFolderList();
    void buildBoxes();
    void buildViews();
    void buildButtons();
    void layOut();
    bool editing() const;
    void newEntry(int itemtype);
    void clickEntry(const QModelIndex& index);
    void doubleClick(const QModelIndex& index);
    void renamed(QStandardItem* item);
    void showPage(const QString& fragment);
    bool dazaravinfo(const QString& folder);
    void showUpdateFile(bool protocol);
    void setEntryButtons(bool on);
    void setUpdateButtons(const QString& protocol, const QString& changes);
    QStandardItem* addRow(const CatalogueEntry& e);
    void contextMenuAt(const QPoint& pos, QAbstractItemView* view);
    void logError(const QString& operation, const QString& message);

    QString program_;
    Catalogue catalogue_;
    platform::Messages& messages_;
    Hooks hooks_;
    int fbutton_ = 0;
    QString selecteddirid_;
    std::optional<QString> res_;
    View view_ = View::LargeIcons;
    bool filling_ = false;

    QStandardItemModel* model_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QListView* list_ = nullptr;
    QTreeView* details_ = nullptr;
    QListWidget* folders_ = nullptr;
    QComboBox* folderBox_ = nullptr;
    QComboBox* dbBox_ = nullptr;
    QComboBox* typeBox_ = nullptr;
    platform::HtmlView* pane_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* exit_ = nullptr;
    QPushButton* props_ = nullptr;
    QPushButton* protocol_ = nullptr;
    QPushButton* changes_ = nullptr;
    QToolButton* up_ = nullptr;
    QToolButton* newFolder_ = nullptr;
    QToolButton* newDb_ = nullptr;
    QToolButton* delete_ = nullptr;
    QToolButton* viewButton_ = nullptr;
};

// The four entry pictures in one size (1..4 of the catalogue's picture table).
QIcon entryIcon(int picture);

}  // namespace catalogue
