#pragma once
// The document browser window over one open database: the left pages (tree, index, search,
// favourites, field selection), the result grids above the card pane, the status bar, and
// the main window's navigation buttons while it is open. It lives in a sub-window of the main
// window's MDI area, so the main window's menu and toolbars act on it.

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "browser/editing.h"
#include "browser/indexlist.h"
#include "browser/orders.h"
#include "browser/session.h"
#include "catalogue/regext.h"
#include "kernel/commandwindow.h"
#include "kernel/saveset.h"
#include "model/configuration.h"

class QLabel;
class QMenu;
class QLineEdit;
class QListView;
class QPrinter;
class QRadioButton;
class QSplitter;
class QStackedWidget;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QPushButton;
class QToolButton;
class QPlainTextEdit;

namespace kernel {
class MainWindow;
class Administration;
}  // namespace kernel

namespace flags {
class FlagProgram;
struct FlagEnvironment;
class raschets;
}  // namespace flags

namespace ordering {
class OrderBook;
}

namespace browsing {

class cwebbrowser;
class infogrid;
class MyHeader;
class SearchPanel;
class SearchConditionEditor;
class IndexModel;
class docwin;

struct BrowserServices {
    platform::RunContext* context = nullptr;
    platform::Messages* messages = nullptr;
    kernel::Administration* administration = nullptr;
    kernel::MainWindow* main = nullptr;  // may be none (tests of the window alone)
    // The database model's environment; with no factory given, the windows open their
    // database through it (it needs the run and the cipher).
    model::Configuration::Environment environment;
    DocumentBaseFactory factory;
    OrdersService* orders = nullptr;
    // The record editor; always given where the editing commands can run.
    RecordEditing* editing = nullptr;
    std::function<bool()> databaseOpen;
};

class dov_filt;

class browser : public QWidget, public kernel::CommandWindow {
    Q_OBJECT
  public:
    explicit browser(BrowserServices services, QWidget* parent = nullptr);
    ~browser() override;

    // Opening: false when refused (the reason has been told); the window is then to be
    // deleted without being shown.
    bool Init(const QString& catalogueId, const QString& mainTable);

    // CommandWindow.
    QString windowTag() const override { return QStringLiteral("Browser"); }
    bool hasMethod(const QString& name) const override { return methods_.has(name); }
    platform::Status callMethod(const QString& name) override;
    QString iddata() const override { return session_.iddata; }
    bool hasLeftPanel() const override { return LeftPanel != nullptr; }
    platform::Status showLeftPage(int page) override;
    platform::Status pressLeftPageButton(const QString& caption) override;
    void afterActivation() override;

    // Properties.
    BrowserSession& session() { return session_; }
    DocumentBase* oConfig() { return session_.oConfig(); }
    QString gridfieldlist;
    QString key_id;
    int CurrentPage = 0;
    bool c_enabled = false;
    // True: the layout is not saved when the window closes (the default layout was asked for).
    bool notset = false;
    bool TopFile = false, EndFile = false;

    // Cards.
    QString createhtml(const QString& id);
    void loaddocument(const QString& id);
    void opendoc(const QString& id);
    // The short card of a related document (by its id) in a card window.
    void showRelated(const QString& id);
    docwin* openhtml(const QString& html);
    void printdoc();
    void printpreview();
    void pagesetup();
    // The pane's link handler (headers "dw" for a card window's link).
    void BeforeNavigate2(const QString& url, const QString& headers);
    // A value link's key and value; headers "dw": shown as a table.
    void showdoc(const QString& key, const QString& value, const QString& headers);
    // Opens a file with the viewer of its extension.
    void openfile(const QString& file);
    void setfilesextentions();
    // A restricted viewing copy of a PDF; "" when the file is not there.
    QString encryptpdf(const QString& file);

    // Result sets.
    xbase::Cursor* cursorOf(const QString& alias) const;
    bool makeselection(const QString& source, const QString& target, const QString& prompt);
    QString getrecordcount() const;
    void printselection();
    void orderselection();
    // The staged order window, the order list and the order reports (orderseams.cpp).
    void zamdoc();
    void bottom_akt();
    void bottom_qreport();
    // The report wizard of the open database's code (reportseams.cpp).
    void bottom_reports();
    // Where the wizard writes its documents (the temporary folder when empty), and what
    // opens them; tests set both.
    QString reportsFolder;
    std::function<void(const QString&)> openReport;
    // The editing commands (editingcommands.cpp): the record editor on a new document, on the
    // confirmed rows of the active list (through editcursor), on the current document, over
    // the whole table, and the deletion of the current document.
    void recadd();
    void recedit();
    void bottom_edit();
    void bottom_add();
    void bottom_editf();
    void bottom_dele();
    // The iff of the document with that id (the id itself when main has no such row).
    QString documentIff(const QString& id);
    // The status flags of the open database by its code's flag program, and the
    // synchronisation of the documents with their files (flagcommands.cpp).
    void bottom_flagupdate();
    void actualtext();
    // Asked by the flag pass in its worker at every row, true stopping it as Cancel does
    // (tests hold the pass there).
    std::function<bool()> flagPassCheck;
    // After a command that may change what the lists show: the computed columns of the
    // result sets read again, the active page's grid focused and its row change run.
    void refreshActivePage();
    // The sibling programs on the open database and the current document (siblings.cpp).
    void bottom_minir();
    void bottom_minirep();
    void bottom_comm();
    void bottom_lib();
    void bottom_import();
    void setcommandstatus();
    // The default layout for the next opening on this computer.
    void resetlayout();
    // Layout memory: applies this computer's stored layout once the window is shown, and
    // stores it when the window closes.
    void setset();
    void getset();
    // The shortcut menu of a result grid at its current row (the caller shows it).
    QMenu* gridMenu(infogrid* grid);
    // The edit menu of a search text box.
    QMenu* editMenu(QLineEdit* edit);
    // The current row's values to the clipboard.
    void copyline(infogrid* grid);
    bool hasLayoutMemory() const { return layoutMemory_; }
    // This computer's state colours: the states and their colours, comma-wrapped lists.
    QString stand, colord;
    void navbuttons(int n);
    // The result set of the active left page and its grid.
    QString pageSource() const;

    // The field selection: the dialog, its lines on page 5 and its result in the search grid.
    void searchwed();
    QString dov_str;
    QPlainTextEdit* selectionText = nullptr;
    // Called with the open dialog before it runs (tests drive it from here).
    std::function<void(dov_filt&)> onSelectionDialog;
    // The dialog while searchwed holds it open (the global dov_filt), for gridrest.
    kernel::SelectionDialog* selectionDialog() override;
    // The bell of a finished search: sounds\start.wav of the program folder, once.
    std::function<void()> bell;
    // Favourites.
    void addtof();
    bool savefavorites(const QString& file);
    void openfavorites(const QString& file);
    void mergefavorites(const QString& file);
    void removeFavourites();
    void favorFindNext();
    QLineEdit* favorText = nullptr;
    QToolButton* favorNext = nullptr;
    QRadioButton* favorSequential = nullptr;
    QRadioButton* favorFilter = nullptr;

    // Tree.
    void settreetab();
    void filltree(const QString& key, QTreeWidget* tree);
    void NodeClick(QTreeWidgetItem* node, bool allLevels);
    void showAllLevels();
    // Index.
    void setindextab();
    void setIndexOrder(int option);
    void searchTextChanged(const QString& text);
    void setcurentid();
    // Search page: the sortable headers of the upper grids and the search panel.
    void setsearchtab();
    SearchPanel* searchPanel = nullptr;
    // The set-up header's sort of a grid by a data column (1-based), by the field's sort state.
    void headclick(infogrid* grid, int column);

    // Parts, by their names.
    QTabWidget* LeftPanel = nullptr;
    QTreeWidget* tree = nullptr;
    QStackedWidget* TopPanel = nullptr;
    infogrid* groupGrid = nullptr;
    infogrid* searchGrid = nullptr;
    infogrid* favorGrid = nullptr;
    cwebbrowser* olecontrol1 = nullptr;
    QLabel* status1 = nullptr;
    QLabel* status2 = nullptr;
    QListView* indexList = nullptr;
    QLineEdit* indexText = nullptr;
    QRadioButton* optCaption = nullptr;
    QRadioButton* optName = nullptr;
    IndexList* currentIndexList() const;
    // The index page's list in the order of CaptionInd (the designation picker reads it).
    IndexList* C1() const { return c1_.get(); }
    KeyPause& keyPause() { return pause_; }
    // The window position memory the window carries; nothing calls it (the layout memory
    // keeps the browser's layout).
    kernel::saveset saveset1;

  protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    bool switchingOrder_ = false;
    QWidget* selectionPage_ =
        nullptr;  // page 5, "Вибірка"  // the index list is being shown in the other order
    // The database code allows the change (leading "X"; with all, "XXXX"), else it says not.
    bool editableBase(bool addOrDelete);
    bool selectInto(const QString& cursorName, const QString& prompt);
    void buildWindow();
    void buildMethods();
    void setgridtab();
    void activatePage(int page);
    void bindGroupGrid();
    void gridRowChange(infogrid* grid, const QString& id, bool statusFirst);
    void indexRowChanged(int row);
    void indexChange(const QString& id);
    QString indexCountText();
    // Both index lists read again (after documents were deleted), the shown one near its row.
    void reloadIndexLists();
    void logError(const QString& method, int line, const QString& text);
    void refreshComputedColumns();
    // The id of the active page's current document; "" when there is none.
    QString currentDocumentId() const;
    // The container as the sibling programs take it: the short database folder and edb.dbc.
    QString containerArgument() const;
    // The sibling program of that name in Project of the program folder; "" when missing.
    QString siblingPath(const QString& name) const;
    // Multi-user mode: the sibling-program commands write their module rows.
    bool logsActivity() const;
    // Starts a sibling program between the activity log's module rows (multi-user mode).
    bool runLogged(const QString& program, const QStringList& arguments, bool wait,
                   const QString& logCode);
    // The record editor program's arguments: container, document ("*" for none), mode,
    // condition, keyboard layout.
    QStringList editorArguments(const QString& id, const QString& mode,
                                const QString& condition) const;
    // The search page's last condition with its additional one and the child tables it uses.
    QString searchCondition() const;
    void tellEditorMissing();
    // The record editor program between the module rows, or the message that it is missing.
    void runEditor(const QStringList& arguments);
    // The comment tables of the container, opened again so that their changes show.
    void reopenCommentTables();
    // The favourites set as favc_ and the computer name in the library folder.
    platform::Status writeFavouritesHandOver(const QString& libraryFolder);
    QToolButton* navButton(const char* name) const;
    void Destroy();
    void buildFavorPage(QWidget* page);
    void openAttached(const QString& name);
    void prepareSetusers();
    QString favorShown(const QString& caption) const;
    void showFavorRow(int row);
    void refreshFavourites();
    void applyFavorFilter();
    void favorTextChanged();
    void favorFound(int row);
    void favorFileCommand(int button);
    // After a file was read: the FavorFieldList columns from the documents' current rows.
    void refreshFavorColumns(xbase::Cursor& favor);
    void readFavourites(const QString& file, bool replace);
    // This computer's autosave row; nothing when setusers cannot be read.
    std::optional<bool> favouritesAutosaveOn();
    QString favouritesAutosaveFile();
    void reopenFavourites();
    void autosaveFavourites();

    BrowserServices s_;
    BrowserSession session_;
    kernel::MethodTable methods_;
    // Installs the order tables and opens them; nothing when that failed (told).
    std::unique_ptr<ordering::OrderBook> installOrders();
    // The search page's condition editor (none over a base without field definitions).
    std::shared_ptr<SearchConditionEditor> conditionEditor_;
    QString htmFolder_;
    std::unique_ptr<IndexList> c1_, c2_;
    IndexModel* indexModel_ = nullptr;
    KeyPause pause_;
    QTimer pauseTimer_;
    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<OrdersService> listOrders_;
    QList<catalogue::RegExtRow> extentions_;
    QSplitter* splitV_ = nullptr;
    QSplitter* splitH_ = nullptr;
    bool opened_ = false;
    bool layoutMemory_ = false;
    bool closed_ = false;
    bool inSelection_ = false;
    dov_filt* dov_filt_ = nullptr;
    QWidget* searchPage_ = nullptr;
    MyHeader* groupHeader_ = nullptr;
    MyHeader* searchHeader_ = nullptr;
    // The flag pass of bottom_flagupdate in a worker, with the progress window's Cancel.
    void runFlagPass(flags::FlagProgram& program, const flags::FlagEnvironment& env,
                     flags::raschets& window);
};

}  // namespace browsing
