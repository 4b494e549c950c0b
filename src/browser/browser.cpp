/*
 * Runs one catalogue window: a left panel of five pages (class tree, index, search, favourites,
 * field selection), a result grid above and a document card below. Init opens the session and then
 * builds widgets, cursors, index lists and headers in an order where later steps use what earlier
 * ones made; Destroy lets go of the cursors and lists before it closes the session. A change of
 * row leads to loaddocument, at once from a grid and after a short pause from the keyed index, and
 * there the document base builds the HTML that the browser pane shows. The pages meet in the data
 * context's named cursors, and CurrentPage decides which of them is counted, navigated, printed or
 * ordered from. Commands from outside arrive by name through a method table filled in the
 * constructor.
 */
#include "browser/browser.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPageSetupDialog>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "browser/classtree.h"
#include "browser/conditioneditor.h"
#include "browser/configurationbase.h"
#include "browser/cwebbrowser.h"
#include "browser/docwin.h"
#include "browser/dovfilt.h"
#include "browser/indexmodel.h"
#include "browser/infogrid.h"
#include "browser/layoutmemory.h"
#include "browser/listorders.h"
#include "browser/myheader.h"
#include "browser/resultsets.h"
#include "browser/searchlogic.h"
#include "browser/searchpanel.h"
#include "kernel/administration.h"
#include "kernel/mainwindow.h"
#include "model/links.h"
#include "platform/errorlog.h"
#include "platform/filerunner.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/runcontext.h"
#include "platform/sound.h"
#include "search/referenses.h"
#include "search/searchconditionbox.h"
#include "xbase/database.h"
#include "xbase/workarea.h"

namespace browsing {

namespace {

// Tree node roles: the key and the tag.
constexpr int kKeyRole = search::kNodeKeyRole;
constexpr int kTagRole = search::kNodeTagRole;

}  // namespace

// The base class reads services.context before s_ takes the services over, so the move comes after
// that use. session_ is built from s_ and not from the moved parameter, which makes it depend on
// s_ being initialised first. No widget is made here: until Init has run, the panel pointers that
// other methods test are what tells them the window is not built.
browser::browser(BrowserServices services, QWidget* parent)
    : QWidget(parent, Qt::Window),
      saveset1(this, services.context ? services.context->dirstart : QString(),
               QStringLiteral("forms\\browser.scx"), QStringLiteral("browser")),
      s_(std::move(services)),
      session_(SessionServices{s_.context, s_.messages, s_.administration, s_.factory,
                               s_.databaseOpen}) {
    setObjectName(QStringLiteral("browser"));
    // Qt must not delete the window on close by itself: closeEvent runs Destroy first and then
    // chooses between closing the surrounding frame and deleteLater.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Without an orders service from the caller the window makes its own. listOrders_ owns it and
    // s_.orders is the plain pointer the methods use, so printselection and orderselection can
    // call through it without a test.
    if (!s_.orders) {
        listOrders_ = std::make_unique<ListOrdersService>(s_.messages, s_.context);
        s_.orders = listOrders_.get();
    }
    // Held as a replaceable function: its callers test it for being empty and look it up at the
    // moment of the sound. Without a run context there is no start folder to find the file in, so
    // nothing is played.
    bell = [this] {
        if (!s_.context) return;
        platform::DesktopLauncher desktop;
        platform::playSound(desktop, QStringLiteral("sounds\\start.wav"), s_.context->dirstart);
    };
    htmFolder_ = s_.context ? platform::resolvePath(QStringLiteral("htm"), s_.context->dirstart)
                            : QDir::currentPath() + QStringLiteral("/htm");
    // The folder is handed on to the browser pane and to document windows with its closing slash
    // in place.
    if (!htmFolder_.endsWith(u'/')) htmFolder_ += u'/';
    // Holding an arrow key in the index would otherwise build a card per row passed. eventFilter
    // starts this timer at a key press; it looks every 20 ms whether the pause has run out, then
    // stops itself and repeats the row change for the row that is current by then, which loads the
    // card.
    pauseTimer_.setInterval(20);
    connect(&pauseTimer_, &QTimer::timeout, this, [this] {
        if (!pause_.expired()) return;
        pauseTimer_.stop();
        if (indexList) indexRowChanged(indexList->currentIndex().row());
    });
    buildMethods();
}

// Covers a window deleted without a close event. An Init that returned false leaves opened_ unset,
// so there is nothing for Destroy to undo; after a normal close closed_ is set and the work is not
// done twice.
browser::~browser() {
    if (opened_ && !closed_) Destroy();
}

// The table maps the names that callMethod receives to the window's own methods. The names are the
// contract with the callers and have to stay as they are even when a method is renamed. recadd and
// recnew lead to the same method, register is known but does nothing, and release goes through
// close() so that closeEvent does the clearing up.
void browser::buildMethods() {
    methods_.addPlain(QStringLiteral("gotop"), [this] { navbuttons(1); });
    methods_.addPlain(QStringLiteral("goprev"), [this] { navbuttons(2); });
    methods_.addPlain(QStringLiteral("gonext"), [this] { navbuttons(3); });
    methods_.addPlain(QStringLiteral("gobottom"), [this] { navbuttons(4); });
    methods_.addPlain(QStringLiteral("printselection"), [this] { printselection(); });
    methods_.addPlain(QStringLiteral("orderselection"), [this] { orderselection(); });
    methods_.addPlain(QStringLiteral("printdoc"), [this] { printdoc(); });
    methods_.addPlain(QStringLiteral("printpreview"), [this] { printpreview(); });
    methods_.addPlain(QStringLiteral("pagesetup"), [this] { pagesetup(); });
    methods_.addPlain(QStringLiteral("register"), [] {});
    methods_.addPlain(QStringLiteral("release"), [this] { close(); });
    methods_.addPlain(QStringLiteral("resetlayout"), [this] { resetlayout(); });
    methods_.addPlain(QStringLiteral("addtof"), [this] { addtof(); });
    methods_.addPlain(QStringLiteral("searchwed"), [this] { searchwed(); });
    methods_.addPlain(QStringLiteral("zamdoc"), [this] { zamdoc(); });
    methods_.addPlain(QStringLiteral("bottom_akt"), [this] { bottom_akt(); });
    methods_.addPlain(QStringLiteral("bottom_qreport"), [this] { bottom_qreport(); });
    methods_.addPlain(QStringLiteral("recadd"), [this] { recadd(); });
    methods_.addPlain(QStringLiteral("recnew"), [this] { recadd(); });
    methods_.addPlain(QStringLiteral("recedit"), [this] { recedit(); });
    methods_.addPlain(QStringLiteral("bottom_edit"), [this] { bottom_edit(); });
    methods_.addPlain(QStringLiteral("bottom_add"), [this] { bottom_add(); });
    methods_.addPlain(QStringLiteral("bottom_dele"), [this] { bottom_dele(); });
    methods_.addPlain(QStringLiteral("bottom_editf"), [this] { bottom_editf(); });
    methods_.addPlain(QStringLiteral("bottom_minir"), [this] { bottom_minir(); });
    methods_.addPlain(QStringLiteral("bottom_minirep"), [this] { bottom_minirep(); });
    methods_.addPlain(QStringLiteral("bottom_comm"), [this] { bottom_comm(); });
    methods_.addPlain(QStringLiteral("bottom_import"), [this] { bottom_import(); });
    methods_.addPlain(QStringLiteral("bottom_lib"), [this] { bottom_lib(); });
    methods_.addPlain(QStringLiteral("bottom_reports"), [this] { bottom_reports(); });
    methods_.addPlain(QStringLiteral("bottom_flagupdate"), [this] { bottom_flagupdate(); });
    methods_.addPlain(QStringLiteral("actualtext"), [this] { actualtext(); });
}

// The tooltip is the key, so changing a button's tooltip text breaks the callers that pass it; F3
// in eventFilter is one. A disabled button counts as found and gives success without a click, and
// so does a window whose panel is not built. Failure means that no button on the page has this
// tooltip.
platform::Status browser::pressLeftPageButton(const QString& caption) {
    // A button of the favourites page, by its tooltip.
    if (!LeftPanel) return platform::Status::ok();
    // Tab widgets are counted from zero, so index 3 is the fourth page, the favourites.
    for (QToolButton* b : LeftPanel->widget(3)->findChildren<QToolButton*>())
        if (b->toolTip() == caption) {
            if (b->isEnabled()) b->click();
            return platform::Status::ok();
        }
    return platform::Status::fail(QStringLiteral("Немає такої кнопки: ") + caption);
}

void browser::afterActivation() {
    // The toolbars were just enabled by the tag; the navigation buttons follow the rows.
    if (opened_ && !closed_) setcommandstatus();
}

void browser::resetlayout() {
    // The next opening on this computer shows the default layout: this computer's layout row
    // goes, and this window does not write its own when it closes.
    notset = true;
    // Without a base or without the setusers table no stored layout can be removed, and the mark
    // set above is all that remains of the reset.
    DocumentBase* base = oConfig();
    if (!base || !base->database().hasTable(QStringLiteral("setusers"))) return;
    xbase::DataContext& ctx = base->context();
    const QString alias = QStringLiteral("setusers");
    // The table is opened on demand under its own name as alias. The close at the end runs even if
    // it was already open on entry.
    if (!ctx.isOpen(alias) && !openContainerTable(ctx, base->database(), alias, alias)) return;
    xbase::RecordSet* t = ctx.find(alias);
    const QString machine = platform::computerName().trimmed().toLower();
    // Both columns must exist before the loop reads them by name; a table without them is left
    // untouched.
    if (t && t->fieldIndex(QStringLiteral("muser")) >= 0 &&
        t->fieldIndex(QStringLiteral("machine")) >= 0) {
        // The scan goes through the whole table and does not stop at the first match, so duplicate
        // rows for this computer go as well. Both sides of the comparison are trimmed and lowered,
        // since stored character fields are padded and the case of a computer name may differ.
        for (t->goTop(); !t->eof(); t->skip()) {
            const bool mine =
                t->value(QStringLiteral("muser")).asText().trimmed().toLower() ==
                    QLatin1String("_browser_") &&
                t->value(QStringLiteral("machine")).asText().trimmed().toLower() == machine;
            // A row that cannot be deleted is reported and the scan goes on with the next one.
            if (mine)
                if (platform::Status s = t->deleteCurrent(); !s)
                    logError(QStringLiteral("resetlayout"), 1, s.message());
        }
    }
    ctx.close(alias);
}

platform::Status browser::callMethod(const QString& name) {
    return methods_.call(name, QStringLiteral("browser"));
}

// Pages are counted from 1 for the callers and from 0 in the tab widget: page 3 becomes index 2,
// whose currentChanged signal then calls activatePage(3). A page that is already current sends no
// signal, so nothing is loaded again.
platform::Status browser::showLeftPage(int page) {
    if (!LeftPanel || page < 1 || page > LeftPanel->count())
        return platform::Status::fail(QStringLiteral("Немає такої сторінки."));
    LeftPanel->setCurrentIndex(page - 1);
    return platform::Status::ok();
}

// Builds the window once the session has accepted the catalogue; false means it must not be shown.
// The order matters: buildWindow makes the grids, setgridtab gives them cursors, and setsearchtab
// puts headers on them and copies the state colours, which prepareSetusers has to have read by
// then. The parts built here take the document base from oConfig(), so none of them may run before
// session_.open has succeeded.
bool browser::Init(const QString& catalogueId, const QString& mainTable) {
    const auto refusal = session_.open(catalogueId, mainTable);
    if (refusal != BrowserSession::Refusal::None) return false;
    buildWindow();
    setgridtab();
    settreetab();
    setindextab();
    prepareSetusers();  // the state colours, before the grids are coloured
    setsearchtab();
    setWindowTitle(session_.caption);
    if (s_.main) {
        // The window is 50 pixels smaller than the main one each way, but at least 400 by 300. A
        // main window 1280 wide gives 1230; one 420 wide would give 370 and is raised to 400.
        resize(std::max(400, s_.main->widget()->width() - 50),
               std::max(300, s_.main->widget()->height() - 50));
        auto& children = s_.main->ChildForms();
        // Entries that have become null are dropped first, so that isEmpty tells of windows that
        // still exist.
        children.removeAll(nullptr);
        if (!children.isEmpty()) {
            if (s_.messages)
                s_.messages->tell(QStringLiteral("Одночасний доступ до кількох баз заблоковано."),
                                  platform::mb::IconInformation, QStringLiteral("Увага!"));
            // The session is closed by hand on this path: opened_ is still false, so the
            // destructor will not call Destroy.
            session_.close();
            return false;
        }
        children.append(this);
        // The window flag is passed again because setParent without flags would turn this into a
        // child widget embedded in the main window.
        setParent(s_.main->widget(), Qt::Window);  // kept above the main window, closed with it
    } else {
        resize(1000, 700);
    }
    // From here on Destroy has work to do, and the destructor will call it if no close event did.
    opened_ = true;
    setfilesextentions();
    if (layoutMemory_) reopenFavourites();
    // Adding the tabs does not activate the first page, since the signal is connected after all of
    // them are in place; the first page is therefore activated by hand.
    activatePage(1);
    notset = false;
    // The window is the active one from its opening on, whether or not the window system
    // tells it so (an offscreen run never does).
    if (s_.main) s_.main->setActivewindow(this);
    setcommandstatus();
    return true;
}

// Makes the widgets and their connections but puts no data into them. The order of the tabs is
// relied on elsewhere: activatePage, pageSource, pressLeftPageButton and searchwed use fixed page
// numbers, so a tab put in between would shift them all.
void browser::buildWindow() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    splitV_ = new QSplitter(Qt::Horizontal, this);
    splitV_->setObjectName(QStringLiteral("shpSplitterV"));
    outer->addWidget(splitV_, 1);

    LeftPanel = new QTabWidget(splitV_);
    LeftPanel->setObjectName(QStringLiteral("LeftPanel"));
    // Page 1: the tree.
    auto* p1 = new QWidget;
    auto* l1 = new QVBoxLayout(p1);
    tree = new QTreeWidget(p1);
    tree->setObjectName(QStringLiteral("tree"));
    tree->setHeaderHidden(true);
    auto* all = new QPushButton(QStringLiteral("Показати всі підрівні"), p1);
    all->setObjectName(QStringLiteral("cmdAllLevels"));
    l1->addWidget(tree, 1);
    l1->addWidget(all);
    connect(all, &QPushButton::clicked, this, &browser::showAllLevels);
    // Tied to the click and not to the change of the current item. NodeClick sets the current item
    // itself and would be entered again, and moving through the tree with the keys would rebuild
    // the list at each step.
    connect(tree, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item, int) { NodeClick(item, false); });
    LeftPanel->addTab(p1, QStringLiteral("Зміст"));
    // Page 2: the index.
    auto* p2 = new QWidget;
    p2->setObjectName(QStringLiteral("indextab"));
    auto* l2 = new QVBoxLayout(p2);
    auto* opts = new QHBoxLayout;
    optCaption = new QRadioButton(QStringLiteral("Позначення"), p2);
    optName = new QRadioButton(QStringLiteral("Назва"), p2);
    optCaption->setChecked(true);
    opts->addWidget(optCaption);
    opts->addWidget(optName);
    opts->addStretch();
    l2->addLayout(opts);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("починається з:"), p2));
    indexText = new QLineEdit(p2);
    indexText->setObjectName(QStringLiteral("indexText"));
    search::attachEditMenu(indexText);
    row->addWidget(indexText, 1);
    auto* show = new QToolButton(p2);
    show->setObjectName(QStringLiteral("cmdShow"));
    show->setToolTip(QStringLiteral("Показати"));
    show->setIcon(QIcon(platform::resolvePath(QStringLiteral("pictures/apply.bmp"),
                                              s_.context ? s_.context->dirstart : QString())));
    show->setText(QStringLiteral("✓"));
    row->addWidget(show);
    l2->addLayout(row);
    indexList = new QListView(p2);
    indexList->setObjectName(QStringLiteral("indexList"));
    // Lets the view take the height of one row for all of them, which matters for a list that can
    // hold the whole catalogue.
    indexList->setUniformItemSizes(true);
    // A long designation keeps its number in view: "ДСТУ ISO…2015" rather than "ДСТУ ISO…".
    indexList->setTextElideMode(Qt::ElideMiddle);
    indexList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    indexList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    indexModel_ = new IndexModel(this);
    indexList->setModel(indexModel_);
    indexList->installEventFilter(this);
    l2->addWidget(indexList, 1);
    // clicked comes from the user and not from setChecked, so setIndexOrder can set the buttons
    // itself without being called again.
    connect(optCaption, &QRadioButton::clicked, this, [this] { setIndexOrder(1); });
    connect(optName, &QRadioButton::clicked, this, [this] { setIndexOrder(2); });
    // textEdited reports typing alone. The text that indexRowChanged puts into the box, and the
    // clearing in setIndexOrder, therefore start no search.
    connect(indexText, &QLineEdit::textEdited, this, &browser::searchTextChanged);
    connect(indexText, &QLineEdit::returnPressed, this, &browser::setcurentid);
    connect(show, &QToolButton::clicked, this, &browser::setcurentid);
    // setModel gives the view a new selection model, so this connection has to follow it. An
    // invalid index, as when nothing is current, is passed on as row -1.
    connect(indexList->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& i) { indexRowChanged(i.isValid() ? i.row() : -1); });
    // The id comes from the list and not from the view, which holds the display text. A double
    // click opens a document window of its own and leaves the card in the pane alone.
    connect(indexList, &QListView::doubleClicked, this, [this](const QModelIndex& i) {
        if (IndexList* l = currentIndexList(); l && i.isValid()) opendoc(l->idAt(i.row()));
    });
    LeftPanel->addTab(p2, QStringLiteral("Покажчик"));
    // Page 3: the search panel, filled by setsearchtab once the grids have their columns.
    searchPage_ = new QWidget;
    // The layout attaches itself to the page; setsearchtab later fetches it through layout() to
    // add the panel.
    new QVBoxLayout(searchPage_);
    LeftPanel->addTab(searchPage_, QStringLiteral("Пошук"));
    // Page 4: favourites.
    auto* p4 = new QWidget;
    p4->setObjectName(QStringLiteral("favortab"));
    // This call has to leave favorGrid set: the loop near the end connects it together with the
    // two grids made here.
    buildFavorPage(p4);
    LeftPanel->addTab(p4, QStringLiteral("Вибране"));
    // Page 5: the last field selection.
    auto* p5 = new QWidget;
    auto* l5 = new QVBoxLayout(p5);
    l5->addWidget(new QLabel(QStringLiteral("Вибірка:"), p5));
    selectionText = new QPlainTextEdit(p5);
    selectionText->setReadOnly(true);
    selectionText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    selectionText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    l5->addWidget(selectionText, 1);
    LeftPanel->addTab(p5, QStringLiteral("Вибірка"));
    // Connected after the last addTab on purpose. Adding the first tab changes the current index
    // from -1 to 0, and activatePage would then run before the grids and the status labels exist.
    connect(LeftPanel, &QTabWidget::currentChanged, this, [this](int i) { activatePage(i + 1); });
    // The field selection's tab opens the selection even when it is the page shown.
    selectionPage_ = p5;
    // currentChanged is silent when the tab clicked is already the current one, so a repeated
    // selection needs this second signal. The dialog is started from the event loop, after the tab
    // bar has finished with the click, because searchwed does not return until the dialog is
    // closed.
    connect(LeftPanel->tabBar(), &QTabBar::tabBarClicked, this, [this](int i) {
        if (i == 4 && LeftPanel->currentIndex() == 4 && !inSelection_)
            QTimer::singleShot(0, this, [this] { searchwed(); });
    });

    splitH_ = new QSplitter(Qt::Vertical, splitV_);
    splitH_->setObjectName(QStringLiteral("shpSplitterH"));
    TopPanel = new QStackedWidget(splitH_);
    TopPanel->setObjectName(QStringLiteral("TopPanel"));
    groupGrid = new infogrid(QStringLiteral("GroupCursor"));
    searchGrid = new infogrid(QStringLiteral("SearchResult"));
    TopPanel->addWidget(groupGrid);
    TopPanel->addWidget(searchGrid);
    auto* bottom = new QWidget(splitH_);
    bottom->setObjectName(QStringLiteral("BottomPanel"));
    auto* lb = new QVBoxLayout(bottom);
    lb->setContentsMargins(0, 0, 0, 0);
    olecontrol1 = new cwebbrowser(htmFolder_, bottom);
    olecontrol1->setObjectName(QStringLiteral("olecontrol1"));
    olecontrol1->holderHandlesClose = true;
    lb->addWidget(olecontrol1);
    connect(olecontrol1, &cwebbrowser::beforeNavigate, this, &browser::BeforeNavigate2);
    // A resize of the window goes to the right and lower panes, so a bar stays where it was
    // put; neither bar comes nearer than kBarMargin to an edge of the window.
    splitV_->setStretchFactor(0, 0);
    splitV_->setStretchFactor(1, 1);
    splitH_->setStretchFactor(0, 0);
    splitH_->setStretchFactor(1, 1);
    // The larger of the two values is kept, so a pane that already asks for more than kBarMargin
    // does not lose its own minimum.
    for (QSplitter* s : {splitV_, splitH_}) {
        s->setChildrenCollapsible(false);
        for (int i = 0; i < s->count(); ++i) {
            QWidget* pane = s->widget(i);
            if (s == splitV_)
                pane->setMinimumWidth(std::max(pane->minimumWidth(), kBarMargin));
            else
                pane->setMinimumHeight(std::max(pane->minimumHeight(), kBarMargin));
        }
    }
    splitV_->setSizes({390, 810});
    LeftPanel->setUsesScrollButtons(false);  // all five captions stay readable
    splitH_->setSizes({300, 400});

    auto* bar = new QStatusBar(this);
    status1 = new QLabel(bar);
    status1->setObjectName(QStringLiteral("status1"));
    status2 = new QLabel(QStringLiteral("Виділено: 0"), bar);
    status2->setObjectName(QStringLiteral("status2"));
    bar->addWidget(status1, 1);
    bar->addPermanentWidget(status2);
    outer->addWidget(bar);

    // g is captured by value, because the loop variable is gone when the signals come. The search
    // grid loads its card before the navigation buttons are set, the other two after;
    // gridRowChange takes that order as a flag.
    for (infogrid* g : {groupGrid, searchGrid, favorGrid}) {
        const bool statusFirst = g != searchGrid;
        connect(g, &infogrid::itemchange, this,
                [this, g, statusFirst](const QString& id) { gridRowChange(g, id, statusFirst); });
        connect(g, &infogrid::itemdblclick, this, &browser::opendoc);
        connect(g, &infogrid::itemrightclick, this,
                [this, g](const QString&) { gridMenu(g)->popup(QCursor::pos()); });
        connect(g, &infogrid::itemcheck, this, [this, g](const QString&) {
            status2->setText(QStringLiteral("Виділено: %1").arg(g->selectedcount));
        });
    }
    olecontrol1->startBlank();
    // The keys the window sees before its controls (F3) come through the application.
    qApp->installEventFilter(this);
}

// ---- result sets -----------------------------------------------------------------------

xbase::Cursor* browser::cursorOf(const QString& alias) const {
    // The session's context() is not const, while readers such as getrecordcount are. The cast
    // serves the lookup alone; the result is null when there is no context or no cursor of that
    // name.
    xbase::DataContext* ctx = const_cast<BrowserSession&>(session_).context();
    return ctx ? ctx->cursor(alias) : nullptr;
}

// Creates the cursors behind the three grids and binds them. GroupCursor and SearchResult carry a
// check column and then the fields of main; FavorCursor carries the print columns and the
// favourites' extra fields. Bindings are made after the cursors are in the context, as cursorOf
// finds them there by name.
void browser::setgridtab() {
    DocumentBase* base = oConfig();
    xbase::DataContext& ctx = base->context();
    QStringList fields = base->gridFieldList();
    for (QString& f : fields) f = f.trimmed();
    // The same separator, bar and space, is used to split the list again in NodeClick and
    // headclick; the three places must agree.
    gridfieldlist = fields.join(QStringLiteral("| "));
    xbase::RecordSet* main = ctx.find(QStringLiteral("main"));
    for (const char* alias : {"SearchResult", "GroupCursor"}) {
        std::vector<xbase::ColumnDef> cols{
            {QStringLiteral("Checked"), xbase::FieldType::Numeric, 1}};
        if (main)
            for (int i = 0; i < main->fieldCount(); ++i) {
                const xbase::Field& f = main->field(i);
                xbase::ColumnDef c{f.displayName(), f.type, f.length, f.decimals, f.isNullable()};
                // A memo has no fixed width of its own in a row, so the width taken from the table
                // is dropped.
                if (f.isMemo()) c.width = 0;
                // The cursor holds variable-length text as plain character fields of the same
                // width; the favourites' columns below are treated alike.
                if (c.type == xbase::FieldType::Varchar) c.type = xbase::FieldType::Character;
                cols.push_back(c);
            }
        auto made = xbase::Cursor::create(cols);
        // The context takes the cursor over by move, so from here on it is reached by name. A
        // failure is logged and the remaining cursors are still made.
        if (made)
            if (auto put = ctx.putCursor(QString::fromLatin1(alias), std::move(*made)); !put)
                logError(QStringLiteral("setgridtab"), 1, put.message());
    }
    // Without main the columns are derived from GroupCursor, which the loop above has just put
    // into the context.
    std::vector<xbase::ColumnDef> fav = printColumns(main ? *main : *cursorOf("GroupCursor"));
    // printColumns puts the check column last while a grid wants it first, so the list is turned
    // by one place: a, b, checked becomes checked, a, b. The list must not be empty, since end() -
    // 1 is used.
    std::rotate(fav.begin(), fav.end() - 1, fav.end());  // checked first
    // The FavorFieldList columns follow, typed as in the documents table.
    const QStringList favorFields = base->favorFieldList();
    for (const QString& name : favorFields) {
        const int i = main ? main->fieldIndex(name) : -1;
        // A configured field that the documents table lacks gets no column in the cursor, although
        // it keeps its place among the headers, which go by the position in favorFields.
        if (i < 0) continue;
        const xbase::Field& f = main->field(i);
        xbase::ColumnDef c{name.toLower(), f.type, f.length, f.decimals, f.isNullable()};
        if (f.isMemo()) c.width = 0;
        if (c.type == xbase::FieldType::Varchar) c.type = xbase::FieldType::Character;
        fav.push_back(c);
    }
    if (auto made = xbase::Cursor::create(fav))
        if (auto put = ctx.putCursor(QStringLiteral("FavorCursor"), std::move(*made)); !put)
            logError(QStringLiteral("setgridtab"), 2, put.message());
    QStringList headers;
    for (const QString& f : fields) headers << base->gridHeader(f);
    groupGrid->setCursor(cursorOf(QStringLiteral("GroupCursor")), fields, headers);
    searchGrid->setCursor(cursorOf(QStringLiteral("SearchResult")), fields, headers);
    // Favourites show the designation alone, under the page's own header.
    QStringList favorColumns{QStringLiteral("caption")};
    QStringList favorHeaders{QStringLiteral("Вибране")};
    // Column 0 of the favourites is the designation, so extra field i stands in column i + 1. The
    // picture function below takes the 1 off again.
    for (int i = 0; i < favorFields.size(); ++i) {
        favorColumns << favorFields[i];
        favorHeaders << base->favorHeader(i);
    }
    favorGrid->setCursor(cursorOf(QStringLiteral("FavorCursor")), favorColumns, favorHeaders);
    // The functions given to the models keep the pointer to the document base. Destroy unbinds the
    // cursors before it closes the session, so that no cell is asked for after the base has gone.
    for (infogrid* g : {groupGrid, searchGrid, favorGrid}) {
        if (g == favorGrid) {
            g->model()->setShown([base](const QString& field, const QString& text) {
                return base->isCrypted(field) ? base->decrypt(text) : text;
            });
            // The designation has no picture; for column 2 the base is asked about extra field 1.
            g->model()->setPicture([base](int column, const xbase::Value& stored) {
                return column == 0 ? std::nullopt : base->favorPicture(column - 1, stored);
            });
        } else {
            g->model()->setCell([base](int column, const xbase::Value& stored) {
                return base->gridCell(column, stored);
            });
            g->model()->setPicture([base](int column, const xbase::Value& stored) {
                return base->gridPicture(column, stored);
            });
        }
        std::vector<int> widths;
        // The loop's condition keeps the favourites out, so they get no widths from the
        // catalogue's settings. For the other grids a configured width under 20 is raised to 20,
        // which keeps a column with no width set visible.
        for (int i = 0; i < fields.size() && g != favorGrid; ++i)
            widths.push_back(std::max(20, base->gridColWidth(fields[i])));
        // With two extra fields the widths are 200, 22, 22: a wide designation and narrow columns
        // for the pictures. Without extra fields the list stays empty.
        if (g == favorGrid && !favorFields.isEmpty()) {
            widths.push_back(200);
            widths.insert(widths.end(), size_t(favorFields.size()), 22);
        }
        g->setFieldWidths(std::move(widths), g == favorGrid && !favorFields.isEmpty());
    }
}

// Names the cursor that counting, printing and ordering read for the current page. The default
// branch serves both the search page and page 5, because a field selection leaves its rows in the
// same SearchResult cursor.
QString browser::pageSource() const {
    switch (CurrentPage) {
        case 1:
            return QStringLiteral("GroupCursor");
        case 2:
            return QStringLiteral("IndexTab");
        case 4:
            return QStringLiteral("FavorCursor");
        default:
            return QStringLiteral("SearchResult");
    }
}

// Page 2 counts the entries of the index list, since its cursor IndexTab holds a single row. The
// count covers what the list has loaded so far, so indexCountText loads the rest before it calls
// this. The free function of the same name makes the text and needs its namespace in front, as the
// member hides it.
QString browser::getrecordcount() const {
    const QString source = CurrentPage == 2 ? QString() : pageSource();
    xbase::Cursor* c = cursorOf(source);
    if (CurrentPage == 2) {
        IndexList* l = currentIndexList();
        return browsing::getrecordcount(l ? l->count() : 0);
    }
    return browsing::getrecordcount(c ? c->recordCount() : 0);
}

// Prepares what the free makeselection cannot know, namely how a caption is deciphered and where a
// favourite's extra fields come from, then lets it copy the rows and brings the grids up to date.
// False is returned when a cursor is missing or when the copying did not take place.
bool browser::makeselection(const QString& source, const QString& target, const QString& prompt) {
    xbase::DataContext* ctx = session_.context();
    if (!ctx) return false;
    xbase::RecordSet* src = ctx->find(source);
    xbase::RecordSet* tgt = ctx->find(target);
    if (!src || !tgt) return false;
    // Painting is off while the cursors change, so that no grid draws a half-filled set; it is
    // turned on again on the single path below.
    setUpdatesEnabled(false);
    SelectionEnv env;
    env.messages = s_.messages;
    DocumentBase* base = oConfig();
    env.shownCaption = [base](const QString& c) {
        return base->isCrypted(QStringLiteral("caption")) ? base->decrypt(c) : c;
    };
    if (target == QLatin1String("FavorCursor")) {
        env.alsoCopy = base->favorFieldList();
        // A grid holds only its own columns: the favourites' others come from the document.
        if (auto* main = dynamic_cast<xbase::WorkArea*>(ctx->find(QStringLiteral("main"))))
            env.fillExtras = [main, fields = env.alsoCopy](xbase::RecordSet& t, const QString& id) {
                // The document is found in main by its id and its fields are copied into the new
                // row. The record main stood on is noted first and restored at the end, because
                // other methods read the current document from main's position. A document that is
                // not found leaves the extra fields as they were.
                const uint32_t remembered = main->currentRecno();
                auto found = main->seek(xbase::Value::text(id));
                if (found && *found && !main->eof())
                    for (const QString& f : fields)
                        if (t.fieldIndex(f) >= 0 && main->fieldIndex(f) >= 0)
                            platform::ignoreResult(t.replace(f, main->value(f)),
                                                   "the row keeps the value it was read with");
                main->goTo(remembered);
            };
    }
    const bool done = browsing::makeselection(*src, *tgt, prompt, env);
    setUpdatesEnabled(true);
    // Either cursor may be shown in a grid. The count of marks goes back to zero for the source
    // alone, since its marked rows have just been taken.
    for (infogrid* g : {groupGrid, searchGrid, favorGrid})
        if (g->model()->cursor() == src || g->model()->cursor() == tgt) {
            g->model()->refresh();
            if (done && g->model()->cursor() == src) g->selectedcount = 0;
        }
    if (done) status2->setText(QStringLiteral("Виділено: 0"));
    return done;
}

// The marked rows (or the current one) of the active page into a fresh cursor of the print
// columns, after the user confirmed them.
bool browser::selectInto(const QString& cursorName, const QString& prompt) {
    xbase::DataContext* ctx = session_.context();
    if (!ctx) return false;
    xbase::RecordSet* main = ctx->find(QStringLiteral("main"));
    if (!main) return false;
    // The target has to be in the context before makeselection is called, because that method
    // looks up both source and target by name.
    auto made = xbase::Cursor::create(printColumns(*main));
    if (!made) return false;
    if (auto put = ctx->putCursor(cursorName, std::move(*made)); !put) {
        logError(QStringLiteral("selectInto"), 1, put.message());
        return false;
    }
    return makeselection(pageSource(), cursorName, prompt);
}

void browser::printselection() {
    if (selectInto(QStringLiteral("Printcursor"), QStringLiteral("Друкувати ")))
        s_.orders->printlist(*this);
}

void browser::orderselection() {
    if (selectInto(QStringLiteral("ordercursor"), QStringLiteral("Замовити ")))
        s_.orders->orderhtml(*this);
}

// The navigation buttons belong to the main window and are found by object name. A null result is
// normal, for instance when this window runs without a main window, and the caller tests for it.
QToolButton* browser::navButton(const char* name) const {
    return s_.main ? s_.main->widget()->findChild<QToolButton*>(QString::fromLatin1(name))
                   : nullptr;
}

// Works out whether the current row is the first or the last of the page's list and enables the
// main window's four buttons to match. TopFile greys out the two backward buttons and EndFile the
// two forward ones.
void browser::setcommandstatus() {
    if (!s_.main || !s_.main->isBuilt()) return;
    TopFile = EndFile = false;
    if (CurrentPage == 2) {
        IndexList* l = currentIndexList();
        const int row = indexList ? indexList->currentIndex().row() : -1;
        const int n = l ? l->count() : 0;
        // With 50 entries, row 0 sets TopFile, row 49 sets EndFile and row 20 neither. Row -1,
        // when nothing is current, sets both.
        TopFile = row <= 0 || n == 0;
        EndFile = row < 0 || row >= n - 1;
    } else {
        infogrid* g = CurrentPage == 1 ? groupGrid : CurrentPage == 4 ? favorGrid : searchGrid;
        const int n = g ? g->model()->totalRows() : 0;
        const int row = g ? g->currentRow() : -1;
        if (xbase::Cursor* c = g ? g->model()->cursor() : nullptr) {
            // Grid rows count from 0 and cursor records from 1, so row 4 is record 5. The cursor
            // is put on the row before navStatus looks at it and again afterwards, so the grid and
            // its cursor agree whatever navStatus did to the position.
            if (row >= 0) c->goTo(uint32_t(row + 1));
            const NavStatus st = navStatus(*c);
            TopFile = st.topFile;
            EndFile = st.endFile;
            if (row >= 0) c->goTo(uint32_t(row + 1));
        } else {
            TopFile = EndFile = true;
        }
        // An empty list has nowhere to go, so all four buttons are greyed whatever navStatus said.
        if (n == 0) TopFile = EndFile = true;
    }
    if (QToolButton* b = navButton("cmdtop")) b->setEnabled(!TopFile);
    if (QToolButton* b = navButton("cmdprev")) b->setEnabled(!TopFile);
    if (QToolButton* b = navButton("cmdnext")) b->setEnabled(!EndFile);
    if (QToolButton* b = navButton("cmdend")) b->setEnabled(!EndFile);
}

// Moves by sending the list the key a user would press, so the view's own movement, scrolling and
// row-change signal do the rest. 1 is first, 2 previous, 3 next, and any other number is taken as
// last. On the index page the key also passes through eventFilter and starts the pause there.
void browser::navbuttons(int n) {
    QWidget* target = nullptr;
    if (CurrentPage == 2)
        target = indexList;
    else {
        infogrid* g = CurrentPage == 1 ? groupGrid : CurrentPage == 4 ? favorGrid : searchGrid;
        target = g ? g->grid() : nullptr;
    }
    if (!target) return;
    target->setFocus();
    const int key = n == 1   ? Qt::Key_Home
                    : n == 2 ? Qt::Key_Up
                    : n == 3 ? Qt::Key_Down
                             : Qt::Key_End;
    // Control is needed for the two ends: in a table Home and End alone move within the row, and
    // Control makes them go to the first and last row.
    const Qt::KeyboardModifiers mods = (n == 1 || n == 4) ? Qt::ControlModifier : Qt::NoModifier;
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(target, &release);
}

// The one path from a grid row to its card. c_enabled is true for the length of the load, because
// createhtml hands it on to the document base, and it is lowered again before returning.
// setcommandstatus runs once in either case, before or after the card.
void browser::gridRowChange(infogrid* grid, const QString& id, bool statusFirst) {
    Q_UNUSED(grid);
    c_enabled = true;
    if (statusFirst) setcommandstatus();
    loaddocument(id);
    if (!statusFirst) setcommandstatus();
    c_enabled = false;
}

// ---- pages -----------------------------------------------------------------------------

void browser::activatePage(int page) {
    // Asking for the page already active does nothing, so a card is not loaded twice. The panel is
    // missing before buildWindow has run.
    if (page == CurrentPage || !LeftPanel) return;
    if (page == 5) {
        // The field selection page opens its dialog on a click; the page is shown only when
        // a selection ran.
        if (!inSelection_) QTimer::singleShot(0, this, [this] { searchwed(); });
        return;
    }
    CurrentPage = page;
    // The tree and search pages have a result grid above the card. The index and the favourites
    // show their list in the left panel, so there the card gets the full height.
    TopPanel->setVisible(page == 1 || page == 3);
    switch (page) {
        case 1:
            TopPanel->setCurrentWidget(groupGrid);
            status1->setText(getrecordcount());
            // The pane and the navigation follow the page shown: the grid's row change.
            gridRowChange(groupGrid, groupGrid->currentrecid(), true);
            break;
        case 2:
            // The count of the index list, not the last tree click's.
            status1->setText(indexCountText());
            indexRowChanged(indexList->currentIndex().row());
            indexList->setFocus();
            break;
        case 3:
            TopPanel->setCurrentWidget(searchGrid);
            status1->setText(getrecordcount());
            gridRowChange(searchGrid, searchGrid->currentrecid(), false);
            break;
        case 4:
            status1->setText(getrecordcount());
            TopFile = EndFile = false;
            // The current favourite's card: the first one when none was current yet.
            if (favorGrid->currentRow() < 0 && favorGrid->model()->totalRows() > 0)
                favorGrid->setCurrentRow(0);
            favorGrid->forgetShownRow();
            loaddocument(favorGrid->currentrecid());
            break;
    }
}

// ---- tree ------------------------------------------------------------------------------

void browser::settreetab() {
    // The tree starts with its root alone; filltree adds the classes of a branch when its node is
    // first clicked.
    tree->clear();
    auto* root = new QTreeWidgetItem(tree, {kRootText});
    root->setData(0, kKeyRole, kRootKey);
    root->setData(0, kTagRole, QStringLiteral("top"));
    root->setIcon(0, style()->standardIcon(QStyle::SP_DriveHDIcon));
}

namespace {
// Searches depth first and tests the node itself before its children; null means that the key is
// nowhere below it.
QTreeWidgetItem* findNode(QTreeWidgetItem* item, const QString& key) {
    if (item->data(0, kKeyRole).toString() == key) return item;
    for (int i = 0; i < item->childCount(); ++i)
        if (QTreeWidgetItem* f = findNode(item->child(i), key)) return f;
    return nullptr;
}
}  // namespace

// Adds the direct children of one class and leaves deeper levels for later clicks. The tree is a
// parameter because the condition editor fills its own tree through the same method.
void browser::filltree(const QString& key, QTreeWidget* into) {
    QTreeWidgetItem* node = nullptr;
    for (int i = 0; i < into->topLevelItemCount() && !node; ++i)
        node = findNode(into->topLevelItem(i), key);
    // A node that has children was filled before, so filling it again would double them. A class
    // without subclasses has none to show for it and is looked up anew at each click.
    if (!node || node->childCount() > 0) return;
    xbase::DataContext* ctx = session_.context();
    xbase::RecordSet* knd = ctx ? ctx->find(QStringLiteral("knd")) : nullptr;
    if (!knd) return;
    for (const ClassNode& c : kndChildren(*knd, key)) {
        auto* child = new QTreeWidgetItem(node, {c.text});
        child->setData(0, kKeyRole, c.key);
        child->setData(0, kTagRole, QStringLiteral("0"));
        child->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
    }
}

// Lists the documents of one class, or of the whole branch when allLevels is true, by building a
// new GroupCursor and binding the grid to it. The timer starts before the tree is filled, so the
// time shown covers the whole answer to the click.
void browser::NodeClick(QTreeWidgetItem* node, bool allLevels) {
    QElapsedTimer started;
    started.start();
    status1->setText(QStringLiteral("Триває пошук..."));
    if (!node) return;
    tree->setCurrentItem(node);
    const QString key = node->data(0, kKeyRole).toString();
    filltree(key, tree);
    node->setExpanded(node->childCount() > 0);
    const QString code = classCodeOfKey(key);
    xbase::DataContext* ctx = session_.context();
    xbase::RecordSet* docsCa = ctx->find(QStringLiteral("docs_ca"));
    xbase::RecordSet* main = ctx->find(QStringLiteral("main"));
    if (!docsCa || !main) {
        logError(QStringLiteral("NodeClick"), 1, QStringLiteral("docs_ca"));
        return;
    }
    const QStringList fields = gridfieldlist.split(QStringLiteral("| "), Qt::SkipEmptyParts);
    // The grid lets go of its cursor before the new one is put under the same name, so it does not
    // draw from rows that are being replaced. If a later step fails, the grid stays empty and the
    // error is logged.
    groupGrid->setCursor(nullptr, fields, {});
    auto made = changedir(*docsCa, *main, code, allLevels, fields);
    if (!made) {
        logError(QStringLiteral("changedir"), 1, made.message());
        return;
    }
    if (auto put = ctx->putCursor(QStringLiteral("GroupCursor"), std::move(*made)); !put) {
        logError(QStringLiteral("changedir"), 2, put.message());
        return;
    }
    xbase::Cursor* group = cursorOf(QStringLiteral("GroupCursor"));
    // The time is turned from milliseconds into seconds with three decimals: 1234 ms reads 1.234.
    status1->setText(browsing::getrecordcount(group->recordCount()) + QStringLiteral(" за ") +
                     QString::number(started.elapsed() / 1000.0, 'f', 3) + QStringLiteral("с."));
    QStringList headers;
    for (const QString& f : fields) headers << oConfig()->gridHeader(f);
    groupGrid->setCursor(group, fields, headers);
    // Rows are coloured by state when the table has the kst field; stand and colord were prepared
    // by prepareSetusers during Init.
    if (group->fieldIndex(QStringLiteral("kst")) >= 0)
        colourStateRows(groupGrid, group, stand, colord);
    if (groupHeader_) groupHeader_->becomeSortable();
    groupGrid->selectedcount = 0;
    status2->setText(QStringLiteral("Виділено: 0"));
    if (group->recordCount() > 0) {
        int row = 0;
        // key_id names a document that the new list should open at. It serves once and is cleared
        // here, so that the next click starts at the first row again. rowOfId gives a record
        // counted from 1, or 0 when it is missing: 5 becomes row 4 and 0 becomes -1.
        if (!key_id.isEmpty()) {
            // The row whose id is the key; none current when no row has it.
            const uint32_t r = rowOfId(*group, key_id);
            row = r == 0 ? -1 : int(r) - 1;
            key_id.clear();
        }
        TopFile = EndFile = false;
        // Noted before the panel is switched: it decides below whether the card has to be loaded
        // by hand.
        const bool shown = TopPanel->currentWidget() == groupGrid && TopPanel->isVisible();
        TopPanel->setCurrentWidget(groupGrid);
        if (row >= 0) {
            // The pane follows at the grid's next row change; the new list only takes the row.
            QSignalBlocker block(groupGrid);
            groupGrid->setCurrentRow(row);
            groupGrid->forgetShownRow();
            group->goTo(uint32_t(row + 1));
        }
        // When another list or no list was in view, the card still belongs to that page and is
        // replaced at once. With the class grid already in view the old card stays until the row
        // changes.
        if (!shown) gridRowChange(groupGrid, groupGrid->currentrecid(), true);
    }
}

void browser::showAllLevels() {
    tree->setFocus();
    // On the root it lists the documents of every class.
    QTreeWidgetItem* node = tree->currentItem();
    if (!node) return;
    NodeClick(node, true);
}

// ---- index -----------------------------------------------------------------------------

void browser::setindextab() {
    // Opens one index list by designation and one by name, and makes the one-row IndexTab cursor
    // that stands for the current index entry. A list that cannot be opened stays null, and the
    // methods using it test for that.
    xbase::DataContext& ctx = oConfig()->context();
    const QString mainPath = [&] {
        auto* wa = dynamic_cast<xbase::WorkArea*>(ctx.find(QStringLiteral("main")));
        return wa ? wa->table().path() : QString();
    }();
    auto openList = [&](const QString& tag, const QString& field) -> std::unique_ptr<IndexList> {
        if (mainPath.isEmpty()) return nullptr;
        // The table is opened again, in shared mode, for each list. Each then has its own order
        // and record position, and scrolling through the index does not move main, from which the
        // cards are read.
        auto t = xbase::Table::open(mainPath, xbase::OpenMode::Shared);
        if (!t) return nullptr;
        auto list = IndexList::open(std::make_unique<xbase::WorkArea>(std::move(*t)), tag, field);
        if (!list) {
            logError(QStringLiteral("setindextab"), 1, list.message());
            return nullptr;
        }
        DocumentBase* base = oConfig();
        const bool crypted = base->isCrypted(field);
        (*list)->setShown(
            [base, crypted](const QString& t) { return crypted ? base->decrypt(t) : t; });
        return std::move(*list);
    };
    c1_ = openList(QStringLiteral("CaptionInd"), QStringLiteral("caption"));
    c2_ = openList(QStringLiteral("NameUaInd"), QStringLiteral("nameua"));
    std::vector<xbase::ColumnDef> cols{
        {QStringLiteral("checked"), xbase::FieldType::Integer},
        {QStringLiteral("id"), xbase::FieldType::Character, 240},
        {QStringLiteral("Caption"), xbase::FieldType::Character, 240},
        {QStringLiteral("nameua"), xbase::FieldType::Character, 238},
        {QStringLiteral("txf"), xbase::FieldType::Integer},
        {QStringLiteral("flag1"), xbase::FieldType::Character, 5},
        {QStringLiteral("flag2"), xbase::FieldType::Character, 5},
        {QStringLiteral("flag3"), xbase::FieldType::Character, 5},
        {QStringLiteral("flag4"), xbase::FieldType::Character, 5}};
    if (auto made = xbase::Cursor::create(cols)) {
        // The single row is marked from the start with checked = 1. indexChange overwrites it with
        // each entry shown, so printing or ordering from the index page takes that one document
        // through the same makeselection as the grids.
        platform::ignoreResult((*made)->appendRow({xbase::Value::number(1)}),
                               "a row in memory always appends");
        if (auto put = ctx.putCursor(QStringLiteral("IndexTab"), std::move(*made)); !put)
            logError(QStringLiteral("setindextab"), 2, put.message());
    }
    setIndexOrder(1);
}

IndexList* browser::currentIndexList() const { return indexModel_ ? indexModel_->list() : nullptr; }

void browser::setIndexOrder(int option) {
    // Option 1 takes the designations and any other the names. The list left behind is noted
    // because the search box is cleared when the order really changes, not when the same order is
    // chosen again.
    IndexList* previous = currentIndexList();
    IndexList* list = option == 1 ? c1_.get() : c2_.get();
    // Designations come back at the entry that was current in their order, names start at
    // their first entry; taken before the list's reset moves anything.
    const int keep = list ? (option == 1 ? std::max(list->current(), 0) : 0) : -1;
    (option == 1 ? optCaption : optName)->setChecked(true);
    if (previous && previous != list) indexText->clear();
    // Binding the list and setting the row both report a change of row. While the flag is up,
    // indexRowChanged records the row and returns, so the box stays empty and no card is loaded.
    switchingOrder_ = true;
    indexModel_->setList(list);
    if (list && list->count() > 0) {
        // The list is read in portions, so the row to return to may not be loaded yet. With keep =
        // 250 the loop goes on until 251 entries are there or the table has no more.
        while (list->count() <= keep && list->fetchMore() > 0) {
        }
        indexModel_->grew();
        // The list may have become shorter than the remembered place; its last entry is taken
        // then.
        const int row = std::min(keep, list->count() - 1);
        // The view's own current row and highlight: the entry is shown and selected.
        const QModelIndex at = indexModel_->index(row, 0);
        indexList->setCurrentIndex(at);
        indexList->selectionModel()->select(at, QItemSelectionModel::ClearAndSelect);
        indexList->scrollTo(
            at, row == 0 ? QAbstractItemView::PositionAtTop : QAbstractItemView::PositionAtCenter);
        list->setCurrent(row);
    }
    switchingOrder_ = false;
    // Counting reads the whole list, so it is left out while another page is shown, as during
    // opening.
    if (CurrentPage == 2) status1->setText(indexCountText());
}

// Reads both lists anew and returns the shown one to the same row number. The place is kept by
// position and not by document, so entries added above it put another document under the
// highlight.
void browser::reloadIndexLists() {
    IndexList* shown = currentIndexList();
    const int keep = shown ? std::max(shown->current(), 0) : 0;
    for (IndexList* l : {c1_.get(), c2_.get()})
        if (l)
            if (platform::Status s = l->reload(); !s)
                logError(QStringLiteral("reloadIndexLists"), 1, s.message());
    if (!shown) return;
    while (shown->count() <= keep && shown->fetchMore() > 0) {
    }
    indexModel_->setList(shown);
    if (shown->count() == 0) return;
    const int row = std::min(keep, shown->count() - 1);
    // The row is set again without signals, so neither the search box nor the card changes. As
    // indexRowChanged is not called, the list is told its current row directly.
    QSignalBlocker block(indexList->selectionModel());
    indexList->setCurrentIndex(indexModel_->index(row, 0));
    shown->setCurrent(row);
}

QString browser::indexCountText() {
    // The count needs the whole list: it is read when the page first asks for it, not at
    // opening.
    if (IndexList* l = currentIndexList(); l && !l->complete()) {
        // grew() tells the model that the list has new entries, which the view would not learn
        // otherwise. Once the list is complete, later calls go straight to the count.
        l->fetchAll();
        indexModel_->grew();
    }
    return getrecordcount();
}

// Brings the first fitting entry to the top of the list as the user types. The card is not loaded
// here; that waits for Enter or the button, which call setcurentid.
void browser::searchTextChanged(const QString& text) {
    IndexList* list = currentIndexList();
    if (!list) return;
    setUpdatesEnabled(false);
    const int row = list->seekPrefix(text);
    // The search may have read further entries to reach its match, so the model has to announce
    // them before a row among them is made current.
    indexModel_->grew();
    if (row >= 0) {
        // Without the block indexRowChanged would write the entry's full text into the box and
        // overwrite what the user is still typing.
        QSignalBlocker block(indexList->selectionModel());
        indexList->setCurrentIndex(indexModel_->index(row, 0));
        indexList->scrollTo(indexModel_->index(row, 0), QAbstractItemView::PositionAtTop);
    }
    setUpdatesEnabled(true);
}

// Shows the list's current entry at once, past the pause that indexRowChanged observes. Without a
// list the id is empty and the pane is cleared.
void browser::setcurentid() {
    IndexList* list = currentIndexList();
    c_enabled = true;
    indexChange(list ? list->idAt(list->current()) : QString());
    c_enabled = false;
}

void browser::indexRowChanged(int row) {
    IndexList* list = currentIndexList();
    if (!list) return;
    // The list learns the new row even when the rest is skipped, since setcurentid and
    // setIndexOrder read it from there later.
    list->setCurrent(row);
    if (switchingOrder_) return;  // the box stays empty after a change of order
    {
        // The box follows the highlight. Its signals are held back so that this text is not taken
        // for input.
        QSignalBlocker block(indexText);
        indexText->setText(list->textAt(row));
    }
    // While keys are coming quickly the card is skipped; pauseTimer_ calls this method again for
    // the row where the movement stopped.
    if (pause_.needRefresh()) {
        c_enabled = true;
        indexChange(list->idAt(row));
        c_enabled = false;
    }
}

// Shows the card and then copies the document's fields into the one row of IndexTab, which
// printing and ordering read. The fields come from main's current record, so loaddocument has to
// run first: the building of the card leaves main at the document.
void browser::indexChange(const QString& id) {
    loaddocument(id);
    setcommandstatus();
    xbase::Cursor* tab = cursorOf(QStringLiteral("IndexTab"));
    xbase::RecordSet* main = session_.context()->find(QStringLiteral("main"));
    if (!tab || !main) return;
    tab->goTop();
    const char* const why = "the index tab's row is in memory and has these columns";
    platform::ignoreResult(tab->replace(QStringLiteral("checked"), xbase::Value::number(1)), why);
    platform::ignoreResult(tab->replace(QStringLiteral("id"), xbase::Value::text(id)), why);
    // With an empty id there is no document to copy from, so the mark and the id are rewritten and
    // the two texts are left alone.
    if (!id.isEmpty() && !main->eof()) {
        platform::ignoreResult(
            tab->replace(QStringLiteral("Caption"), main->value(QStringLiteral("caption"))), why);
        platform::ignoreResult(
            tab->replace(QStringLiteral("nameua"), main->value(QStringLiteral("nameua"))), why);
        // What the favourites take from this row beyond the designation.
        for (const QString& f : oConfig()->favorFieldList())
            if (tab->fieldIndex(f) >= 0 && main->fieldIndex(f) >= 0)
                platform::ignoreResult(tab->replace(f, main->value(f)), why);
    }
}

// ---- cards -----------------------------------------------------------------------------

QString browser::createhtml(const QString& id) {
    // Painting is off while the base works and is turned on again before the result is tested, so
    // an error message appears over a window that redraws. On failure the caller gets an empty
    // string and the pane goes blank.
    setUpdatesEnabled(false);
    auto card = oConfig()->CreateHTMLTable(QStringLiteral("docs"), QStringLiteral("iff"),
                                           id.trimmed(), 2, 1, c_enabled);
    setUpdatesEnabled(true);
    if (!card) {
        if (s_.messages)
            s_.messages->tell(card.message(), platform::mb::IconExclamation,
                              QStringLiteral("Помилка"));
        return QString();
    }
    return *card;
}

void browser::loaddocument(const QString& id) {
    // Fills the pane for one document and then checks that the document's file is there. An empty
    // id clears the pane and ends the call, with no check of the file.
    if (!olecontrol1) return;
    if (id.isEmpty()) {
        olecontrol1->write(QString());
        return;
    }
    olecontrol1->write(createhtml(id));
    olecontrol1->runScript(QStringLiteral("window.scrollTo(0,0);"));
    // The missing-file notice.
    xbase::RecordSet* main = session_.context()->find(QStringLiteral("main"));
    // The check needs both session settings and a table with the fpdf field; a catalogue without
    // them shows its cards without notices.
    if (!session_.feldoc || !session_.fpex || !main || main->fieldIndex(QStringLiteral("fpdf")) < 0)
        return;
    const xbase::Value fpdf = main->value(QStringLiteral("fpdf"));
    const QString name = fpdf.asText().trimmed();
    // Either sign is enough: txf equal to 1 or a file name in fpdf. When both are missing the user
    // is told that the document has no file, and no path is looked for.
    const bool hasFile = main->value(QStringLiteral("txf")).asNumber() == 1 || !name.isEmpty();
    if (!hasFile) {
        if (s_.messages)
            s_.messages->tell(QStringLiteral("Відсутній файл документа!"), platform::mb::Ok,
                              QStringLiteral("Увага!"));
        return;
    }
    QString path = session_.filepath;
    if (!path.endsWith(u'/') && !path.endsWith(u'\\')) path += u'/';
    path += name;
    if (!QFileInfo::exists(path)) {
        // A file may be stored under the shortened ending, so the other form is tried when the
        // first is missing: a.pdf becomes a.pd, and a.pd becomes a.pdf. Other endings are left as
        // they are.
        const QString ext = QFileInfo(path).suffix();
        if (ext.compare(QStringLiteral("pdf"), Qt::CaseInsensitive) == 0)
            path.chop(1);
        else if (ext.compare(QStringLiteral("pd"), Qt::CaseInsensitive) == 0)
            path += u'f';
    }
    // The search uses filepath, while the message shows longfilepath and the name as stored, so
    // the user does not see the ending changed above.
    if (!platform::resolveExisting(path) && s_.messages) {
        QString folder = session_.longfilepath;
        if (!folder.endsWith(u'\\')) folder += u'\\';
        s_.messages->tell(QStringLiteral("За шляхом \"%1\"\r\n відсутній файл документа \"%2\" !")
                              .arg(folder, name),
                          platform::mb::Ok, QStringLiteral("Увага!"));
    }
}

// Builds the card again for a window of its own and leaves the one in the pane alone. It passes
// false where createhtml passes c_enabled.
void browser::opendoc(const QString& id) {
    if (id.isEmpty()) return;
    setUpdatesEnabled(false);
    auto card = oConfig()->CreateHTMLTable(QStringLiteral("docs"), QStringLiteral("iff"),
                                           id.trimmed(), 2, 2, false);
    setUpdatesEnabled(true);
    if (!card) {
        if (s_.messages)
            s_.messages->tell(card.message(), platform::mb::IconExclamation,
                              QStringLiteral("Помилка"));
        return;
    }
    openhtml(*card);
}

docwin* browser::openhtml(const QString& html) {
    return new docwin(this, html, htmFolder_, s_.messages);
}

void browser::showRelated(const QString& id) {
    if (id.isEmpty() || !session_.context()) return;
    xbase::RecordSet* main = session_.context()->find(QStringLiteral("main"));
    // Building a card moves main, while the pane behind still shows the earlier document. The
    // record is noted and restored before the result is tested, so a failure leaves main in its
    // old place too.
    const uint32_t remembered = main ? main->currentRecno() : 0;
    setUpdatesEnabled(false);
    auto card =
        oConfig()->CreateHTMLTable(QStringLiteral("DOCS"), QStringLiteral("iff"), id, 2, 1, false);
    setUpdatesEnabled(true);
    if (main) main->goTo(remembered);
    if (!card) {
        if (s_.messages)
            s_.messages->tell(card.message(), platform::mb::IconExclamation,
                              QStringLiteral("Помилка"));
        return;
    }
    openhtml(*card);
}

void browser::printdoc() {
    if (!olecontrol1) return;
    // The printer is made at the first need and then kept for the life of the window. Printing,
    // preview and page setup share it, so paper and margins chosen in one hold for the others.
    if (!printer_) printer_ = std::make_unique<QPrinter>();
    QPrintDialog dialog(printer_.get(), this);
    if (dialog.exec() == QDialog::Accepted) olecontrol1->printOn(printer_.get());
}

void browser::printpreview() {
    if (!olecontrol1) return;
    if (!printer_) printer_ = std::make_unique<QPrinter>();
    QPrintPreviewDialog dialog(printer_.get(), this);
    // The preview asks for its pages again whenever its settings change, so the card is drawn anew
    // on the printer it passes and not once beforehand.
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this,
            [this](QPrinter* p) { olecontrol1->printOn(p); });
    dialog.exec();
}

void browser::pagesetup() {
    if (!printer_) printer_ = std::make_unique<QPrinter>();
    QPageSetupDialog dialog(printer_.get(), this);
    dialog.exec();
}

// ---- window ----------------------------------------------------------------------------

void browser::logError(const QString& method, int line, const QString& text) {
    // The number is not a source line: callers pass 1, 2 and so on to tell apart the places within
    // one method. The same entry is shown to the user and appended to the log, and the log needs
    // the start folder from the context.
    const QString entry = errorLogLine(method, line, {QStringLiteral("0"), text});
    if (s_.messages) s_.messages->tell(entry, platform::mb::IconError, QStringLiteral("Помилка"));
    if (s_.context)
        platform::ignoreResult(appendErrorLog(s_.context->dirstart, entry),
                               "the error log itself cannot be written");
}

bool browser::eventFilter(QObject* o, QEvent* e) {
    // The window sees F3 before its controls: on the favourites page it is "find next".
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_F3) {
        auto* w = qobject_cast<QWidget*>(o);
        // The filter sits on the whole application, so F3 pressed in a dialog or another window
        // also comes by; isAncestorOf accepts widgets of this window alone.
        if (w && (w == this || isAncestorOf(w))) {
            if (CurrentPage == 4)
                platform::ignoreResult(pressLeftPageButton(QStringLiteral("Знайти далі (F3)")),
                                       "F3 does nothing without its button");
            // True stops the key here. On the other pages it goes on to the control that has the
            // focus.
            return CurrentPage == 4;
        }
    }
    if (o == indexList && e->type() == QEvent::KeyPress) {
        // Starts the pause, or starts it anew, with each key in the index list; the card follows
        // when the timer finds that it has run out.
        pause_.keyPressed();
        pauseTimer_.start();
    }
    if (o == indexList && e->type() == QEvent::MouseButtonPress && !pause_.recentKey()) {
        // A click shows its card at once.
    }
    // A click anywhere on the field selection's page opens the selection again.
    if (e->type() == QEvent::MouseButtonRelease && selectionPage_ &&
        LeftPanel->currentWidget() == selectionPage_ && !inSelection_) {
        // A release elsewhere while this page is shown does not count, so the widget is tested.
        // The dialog is started from the event loop so that the release is dealt with first.
        auto* w = qobject_cast<QWidget*>(o);
        if (w && (w == selectionPage_ || selectionPage_->isAncestorOf(w)))
            QTimer::singleShot(0, this, [this] { searchwed(); });
    }
    return QWidget::eventFilter(o, e);
}

// Destroy runs while the widgets still exist, since it saves the layout and the favourites.
// Deletion is put off with deleteLater because the window is still handling its own event.
void browser::closeEvent(QCloseEvent* e) {
    Destroy();
    e->accept();
    // Inside the main window the frame goes, and takes the window with it.
    if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget()))
        frame->close();
    else
        deleteLater();
}

void browser::Destroy() {
    // Both closing and the destructor may come here; the first call does the work.
    if (closed_) return;
    closed_ = true;
    // The saving calls come first, while the session is open and the grids still have their rows.
    getset();
    autosaveFavourites();
    pauseTimer_.stop();
    qApp->removeEventFilter(this);
    if (s_.main) {
        s_.main->ChildForms().removeAll(this);
        // Windows that have gone in the meantime leave null entries, which are cleared on the same
        // occasion.
        s_.main->ChildForms().removeAll(nullptr);
        // The main window is the active one again, as the window system would make it.
        if (s_.main->activewindow() == this) s_.main->setActivewindow(s_.main);
    }
    // The model and the grids hold plain pointers to lists and cursors. They are set to nothing
    // first, then the lists are freed, and the session with its context is closed last; another
    // order would leave a view pointing at freed data.
    if (indexModel_) indexModel_->setList(nullptr);
    for (infogrid* g : {groupGrid, searchGrid, favorGrid})
        if (g) g->setCursor(nullptr, {}, {});
    c1_.reset();
    c2_.reset();
    session_.close();
}

// Sorts a grid's own cursor by the field under the header clicked. Column 0 is the check column,
// so column 1 is the first field and numbers outside the field list are ignored.
void browser::headclick(infogrid* grid, int column) {
    DocumentBase* base = oConfig();
    const QStringList fields = gridfieldlist.split(QStringLiteral("| "), Qt::SkipEmptyParts);
    if (!base || !grid || column < 1 || column > fields.size()) return;
    const QString field = fields[column - 1].trimmed();
    // The direction is read before it is flipped for the next click: -1 sorts ascending now, any
    // other value descending. The flip happens even when the list turns out to be empty.
    const bool descending = base->sortType(field) != -1;
    base->flipSortType(field);
    xbase::Cursor* set = grid->model()->cursor();
    if (!set || set->recordCount() == 0 || set->fieldIndex(field) < 0) return;
    // The key is the first 20 characters of the value as text, in clear for an enciphered
    // field.
    const xbase::FunctionRegistry& functions = base->context().functions();
    const bool clear = base->isCrypted(field) && functions.find(QStringLiteral("decr"));
    // Deciphering inside the key is possible when the decr function is registered; otherwise the
    // stored text is used. With 20 characters as the key, two values that differ from the 21st on
    // count as equal.
    const QString expression = clear ? QStringLiteral("LEFT(decr(%1),20)").arg(field)
                                     : QStringLiteral("LEFT(TRANSFORM(%1),20)").arg(field);
    const int row = grid->currentRow();
    // The cursor is put on the highlighted row so that sortKeepingId knows which document to
    // follow. It answers with that document's record after sorting, counted from 1: record 8 is
    // row 7.
    if (row >= 0) set->goTo(uint32_t(row + 1));
    auto kept = sortKeepingId(*set, expression, descending, &functions);
    if (!kept) {
        logError(QStringLiteral("headclick"), 1, kept.message());
        return;
    }
    grid->model()->refresh();
    grid->setCurrentRow(int(*kept) - 1);
}

// Gives the two result grids headers that sort and choose, then builds the search panel from an
// environment of copied settings and functions. stand and colord are copied here, so they must be
// ready by now.
void browser::setsearchtab() {
    DocumentBase* base = oConfig();
    QStringList fields = base->gridFieldList();
    for (QString& f : fields) f = f.trimmed();
    QStringList headers;
    for (const QString& f : fields) headers << base->gridHeader(f);
    for (infogrid* g : {groupGrid, searchGrid}) {
        auto* h = new MyHeader(g, fields, g->grid());
        h->isCrypted = [base](const QString& f) { return base->isCrypted(f); };
        h->functions = &base->context().functions();
        h->tell = [this](const QString& text) {
            s_.messages->ask(text, platform::mb::IconExclamation, QString(), 1500);
        };
        h->chooserGrid = groupGrid;
        h->headclick = [this, g](int column) { headclick(g, column); };
        (g == groupGrid ? groupHeader_ : searchHeader_) = h;
        h->setObjectName(g == groupGrid ? QStringLiteral("groupHeader")
                                        : QStringLiteral("searchHeader"));
        // The view replaces its header and drops the old one with its column settings. That is why
        // the resize mode, the check column's width and the field widths are set after this line,
        // although setgridtab has given widths before.
        g->grid()->setHorizontalHeader(h);
        g->grid()->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
        g->grid()->setColumnWidth(0, 24);
        std::vector<int> widths;
        for (int i = 0; i < fields.size(); ++i)
            widths.push_back(std::max(20, base->gridColWidth(fields[i])));
        g->setFieldWidths(std::move(widths));
    }
    SearchPanelEnv env;
    env.base = base;
    env.messages = s_.messages;
    env.administration = s_.administration;
    env.multiuser = s_.context && s_.context->gmultiuser;
    env.dbId = session_.iddata;
    env.grid = searchGrid;
    env.fields = fields;
    env.headers = headers;
    env.status = status1;
    // An empty setting does not replace the value that the environment starts with.
    if (!session_.comments.isEmpty()) env.comments = session_.comments;
    if (!session_.findfiles.isEmpty()) env.findfiles = session_.findfiles;
    env.stand = stand;
    env.colord = colord;
    env.enciphered = session_._isen;
    env.computer = platform::computerName();
    // bell is called through this window and not copied, so a replacement set later is used as
    // well.
    env.playSound = [this] {
        if (bell) bell();
    };
    // A search that found rows gives the grid its sortable headers.
    env.replaceHeaders = [this] {
        if (searchHeader_ && searchGrid->model()->totalRows() > 0) searchHeader_->becomeSortable();
    };
    // Called by the panel when a result is ready: it brings the search grid to the front and loads
    // its current document through the same path as a change of row.
    env.showResults = [this] {
        status2->setText(QStringLiteral("Виділено: %1").arg(searchGrid->selectedcount));
        TopPanel->setCurrentWidget(searchGrid);
        searchGrid->forgetShownRow();
        const QString id = searchGrid->currentrecid();
        gridRowChange(searchGrid, id, false);
    };
    searchPanel = new SearchPanel(std::move(env), searchPage_);
    searchPanel->setObjectName(QStringLiteral("searchPanel"));
    searchPage_->layout()->addWidget(searchPanel);
    // The condition editor needs a configuration, so a base of another kind leaves the panel
    // without one. The window keeps the editor alive through conditionEditor_, as the panel is
    // given a plain pointer.
    if (auto* configured = dynamic_cast<ConfigurationBase*>(base)) {
        conditionEditor_ = std::make_shared<ConditionEditor>(
            configured->configuration(),
            [this](const QString& key, QTreeWidget* t) { filltree(key, t); }, searchPanel);
        searchPanel->setEditor(conditionEditor_.get());
    }
}

}  // namespace browsing

namespace browsing {

// Gives the dialog while searchwed holds it open and null at other times. kernel::gridrest
// receives this window as its argument and reaches the dialog this way.
kernel::SelectionDialog* browser::selectionDialog() { return dov_filt_; }

// Runs the field selection dialog and shows its rows on page 5. inSelection_ is up for the whole
// of it: it refuses a second dialog, and it keeps the changes of tab made below from scheduling
// one. Both ways out have to lower it.
void browser::searchwed() {
    DocumentBase* base = oConfig();
    if (!base || inSelection_) return;
    inSelection_ = true;
    // Emptied before it is handed to the dialog; after the run it holds the text of the selection
    // for the page.
    dov_str.clear();
    if (selectionText) selectionText->clear();
    const QString folder = QFileInfo(base->dbpath()).absolutePath() + u'/';
    bool ran = false;
    {
        // The dialog lives in this block alone, and dov_filt_ is set back to null before it is
        // destroyed, so selectionDialog does not give out a dead pointer.
        dov_filt dlg(*base, s_.messages, dov_str, platform::computerName(), this);
        // The popup's template commands go through the program's gridrest, which finds the
        // dialog held here.
        dlg.gridrest = [this](int mode, const QString& key) {
            if (auto st = kernel::gridrest(mode, this, key); !st && s_.messages)
                s_.messages->tell(st.message(), platform::mb::IconError, QStringLiteral("Помилка"));
        };
        dov_filt_ = &dlg;
        if (dlg.Init(folder, height() - 80)) {
            bool done = false;
            // onSelectionDialog may drive the dialog and finish it at once. exec would then open
            // it a second time, so the signal is watched and exec is skipped.
            connect(&dlg, &QDialog::finished, this, [&done] { done = true; });
            if (onSelectionDialog) onSelectionDialog(dlg);
            if (!done) dlg.exec();
            ran = dlg.result();
        }
        dov_filt_ = nullptr;
    }
    if (!ran) {
        // A cancelled dialog goes back to the tree, whose page is activated by the tab's signal.
        // The flag is lowered after the switch.
        LeftPanel->setCurrentIndex(0);
        inSelection_ = false;
        return;
    }
    if (selectionText) selectionText->setPlainText(dov_str.trimmed());
    LeftPanel->setCurrentIndex(4);
    // Set by hand, because activatePage returns for page 5 before it stores the number. The grid
    // panel is shown explicitly, since the index and the favourites hide it.
    CurrentPage = 5;
    TopPanel->setVisible(true);
    TopPanel->setCurrentWidget(searchGrid);
    xbase::Cursor* res = cursorOf(QStringLiteral("SearchResult"));
    const qint64 n = res ? res->recordCount() : 0;
    status1->setText(QStringLiteral("Знайдено записів: ") + QString::number(n));
    if (bell) bell();
    // The rows are put in ascending order of the first 20 characters of the id; the false stands
    // for not descending. A failure is logged and the rows are shown unsorted.
    if (res && n > 0)
        if (auto sorted = sortKeepingId(*res, QStringLiteral("LEFT(id,20)"), false); !sorted)
            logError(QStringLiteral("searchwed"), 1, sorted.message());
    if (res) res->goTop();
    QStringList fields = base->gridFieldList();
    for (QString& f : fields) f = f.trimmed();
    QStringList headers;
    for (const QString& f : fields) headers << base->gridHeader(f);
    // The cursor was filled and sorted behind the grid's back, so it is bound again. The first row
    // is then made current and its card loaded directly, without waiting for a signal.
    searchGrid->setCursor(res, fields, headers);
    searchGrid->setCurrentRow(0);
    searchGrid->forgetShownRow();
    gridRowChange(searchGrid, searchGrid->currentrecid(), false);
    if (n == 0 && s_.messages)
        s_.messages->ask(QStringLiteral("Нічого не знайдено! Уточніть критерій пошуку!"),
                         platform::mb::IconExclamation, QStringLiteral("Увага!"), 3000);
    else if (searchHeader_)
        searchHeader_->becomeSortable();
    searchGrid->grid()->setFocus();
    // Lowered last, after the tab, the grid and any message are done with.
    inSelection_ = false;
}

}  // namespace browsing
