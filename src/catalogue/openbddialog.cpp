#include "catalogue/openbddialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWebEngineSettings>

#include "catalogue/dbinfo.h"
#include "catalogue/dbprop.h"
#include "catalogue/folderprop.h"
#include "catalogue/regext.h"
#include "model/htmlescape.h"
#include "platform/errorlog.h"
#include "platform/filerunner.h"
#include "platform/gui/htmlview.h"
#include "platform/messages.h"
#include "platform/paths.h"

namespace catalogue {

namespace mb = platform::mb;
using platform::Status;

namespace {

constexpr int KeyRole = Qt::UserRole;
constexpr int TypeRole = Qt::UserRole + 1;  // the entry's itemtype as text, its tag
constexpr int AvailableRole = Qt::UserRole + 2;

}  // namespace

QIcon entryIcon(int picture) {
    QStyle* style = QApplication::style();
    const bool folder = picture <= 2;
    const bool own = picture == 1 || picture == 3;
    const QIcon base = style->standardIcon(folder ? QStyle::SP_DirIcon : QStyle::SP_DriveHDIcon);
    QIcon icon;
    for (int size : {16, 32}) {
        QPixmap pm = base.pixmap(size, size);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // A corner mark tells the user's own entries (green) from the supplier's (blue).
        const int d = size / 3;
        p.setPen(Qt::NoPen);
        p.setBrush(own ? QColor(40, 160, 60) : QColor(30, 90, 200));
        p.drawEllipse(QRect(size - d, size - d, d, d));
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

openbddialog::openbddialog(const QString& programFolder, platform::Messages& messages,
                           const QVariant& mode, Hooks hooks, QWidget* parent)
    : QDialog(parent),
      program_(programFolder),
      catalogue_(Catalogue::inProgramFolder(programFolder)),
      messages_(messages),
      hooks_(std::move(hooks)) {
    bool isNumber = false;
    const int m = mode.toInt(&isNumber);
    fbutton_ = isNumber && (mode.typeId() != QMetaType::QString) ? m : 0;
    defaultHooks();
    setWindowTitle(QStringLiteral("Відкрити..."));
    setObjectName(QStringLiteral("openbddialog"));
    buildFolderList();
    buildBoxes();
    buildViews();
    pane_ = new platform::HtmlView;
    pane_->setObjectName(QStringLiteral("infopane"));
    pane_->setMinimumWidth(260);
    // The pane only shows; a page that finishes loading must not take the focus from a name
    // being edited in the list.
    pane_->setFocusPolicy(Qt::NoFocus);
    pane_->settings()->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    pane_->showBlank();

    buildButtons();
    layOut();
    view_ = View::Details;
    nextView();  // from the last view round to large icons
    Init();
}

// Properties and the browser, unless the caller gave its own.
void openbddialog::defaultHooks() {
    if (!hooks_.properties)
        hooks_.properties = [this](const CatalogueEntry& e) {
            if (e.isFolder()) {
                folderprop dialog(catalogue_, e, this);
                dialog.setMessages(&messages_);
                dialog.exec();
            } else {
                dbprop dialog(catalogue_, messages_, e, this);
                dialog.exec();
            }
        };
    if (!hooks_.openInBrowser)
        hooks_.openInBrowser = [this](const QString& file) {
            platform::DesktopLauncher launcher;
            const QString browser = Associations(launcher).browserProgram();
            platform::FileRunner(messages_, launcher)
                .run(file, browser.isEmpty() ? QVariant() : QVariant(browser));
        };
}

// The fixed folders on the left.
void openbddialog::buildFolderList() {
    folders_ = new QListWidget;
    folders_->setObjectName(QStringLiteral("folderlist"));
    folders_->setIconSize(QSize(32, 32));
    folders_->setViewMode(QListView::IconMode);
    folders_->setFlow(QListView::TopToBottom);
    folders_->setMovement(QListView::Static);
    folders_->setWordWrap(true);
    folders_->setGridSize(QSize(110, 70));
    folders_->setFixedWidth(124);
    const struct {
        QString text;
        int picture;
        QString folder;
    } fixed[] = {{QStringLiteral("Типи баз"), 1, kRootId},
                 {QStringLiteral("Бази \"Тарвеск\""), 2, kSupplierFolderId},
                 {QStringLiteral("Власні бази"), 1, kUserFolderId}};
    for (const auto& f : fixed) {
        auto* item = new QListWidgetItem(entryIcon(f.picture), f.text, folders_);
        item->setData(KeyRole, f.folder);
    }
    connect(folders_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { loaddata(item->data(KeyRole).toString()); });
}

// The folder, name and type boxes.
void openbddialog::buildBoxes() {
    folderBox_ = new QComboBox;
    folderBox_->setObjectName(QStringLiteral("folderbox"));
    folderBox_->setEnabled(true);
    dbBox_ = new QComboBox;
    dbBox_->setObjectName(QStringLiteral("dbbox"));
    typeBox_ = new QComboBox;
    typeBox_->setObjectName(QStringLiteral("typebox"));
    typeBox_->addItem(QStringLiteral("Всі"));
    typeBox_->addItem(QStringLiteral("Бази \"Тарвеск\""));
    typeBox_->addItem(QStringLiteral("Користувацькі бази"));
    connect(typeBox_, &QComboBox::activated, this, [this](int) { typeBox_->setCurrentIndex(0); });
    connect(dbBox_, &QComboBox::activated, this, [this](int i) {
        const QString key = dbBox_->itemData(i).toString();
        for (int r = 0; r < model_->rowCount(); ++r)
            if (model_->item(r)->data(KeyRole).toString() == key) selectRow(r);
    });
}

// The entries as icons or as a table, over one model and one selection.
void openbddialog::buildViews() {
    model_ = new QStandardItemModel(0, 3, this);
    model_->setHorizontalHeaderLabels(
        {QStringLiteral("Назва"), QStringLiteral("Шлях"), QStringLiteral("Примітка")});
    connect(model_, &QStandardItemModel::itemChanged, this, &openbddialog::renamed);
    list_ = new QListView;
    list_->setObjectName(QStringLiteral("entrylist"));
    list_->setModel(model_);
    list_->setMovement(QListView::Static);
    list_->setResizeMode(QListView::Adjust);
    list_->setWordWrap(true);
    details_ = new QTreeView;
    details_->setObjectName(QStringLiteral("entrydetails"));
    details_->setModel(model_);
    details_->setRootIsDecorated(false);
    details_->setSelectionModel(list_->selectionModel());
    details_->header()->resizeSection(0, 220);
    details_->header()->resizeSection(1, 220);
    for (QAbstractItemView* v :
         {static_cast<QAbstractItemView*>(list_), static_cast<QAbstractItemView*>(details_)}) {
        // Each view its own delegate: with a shared one, an edit committed in one view is
        // also offered to the other, which refuses it.
        v->setItemDelegate(new QStyledItemDelegate(v));
        v->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
        v->setSelectionMode(QAbstractItemView::SingleSelection);
        v->installEventFilter(this);
        v->viewport()->installEventFilter(this);
        connect(v, &QAbstractItemView::doubleClicked, this, &openbddialog::doubleClick);
        connect(v, &QAbstractItemView::clicked, this, &openbddialog::clickEntry);
    }
    connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (!filling_ && current.isValid()) clickEntry(current);
            });
    stack_ = new QStackedWidget;
    stack_->addWidget(list_);
    stack_->addWidget(details_);
}

void openbddialog::buildButtons() {
    auto tool = [this](QStyle::StandardPixmap icon, const QString& tip, const char* name) {
        auto* b = new QToolButton;
        b->setIcon(style()->standardIcon(icon));
        b->setToolTip(tip);
        b->setObjectName(QLatin1String(name));
        b->setAutoRaise(true);
        return b;
    };
    up_ = tool(QStyle::SP_FileDialogToParent, QStringLiteral("На один рівень вгору"), "up");
    newFolder_ = tool(QStyle::SP_FileDialogNewFolder, QStringLiteral("Нова папка"), "newfolder");
    newDb_ = tool(QStyle::SP_FileIcon, QStringLiteral("Нова база"), "newbase");
    delete_ = tool(QStyle::SP_TrashIcon, QStringLiteral("de"), "delete");
    viewButton_ = tool(QStyle::SP_FileDialogDetailedView, QStringLiteral("Вигляд"), "view");
    connect(up_, &QToolButton::clicked, this, &openbddialog::up);
    connect(newFolder_, &QToolButton::clicked, this, &openbddialog::newFolder);
    connect(newDb_, &QToolButton::clicked, this, &openbddialog::newDatabase);
    connect(delete_, &QToolButton::clicked, this, &openbddialog::deleteSelected);
    connect(viewButton_, &QToolButton::clicked, this, &openbddialog::nextView);

    open_ = new QPushButton(QStringLiteral("Відкрити"));
    open_->setObjectName(QStringLiteral("open"));
    open_->setDefault(true);
    exit_ = new QPushButton(QStringLiteral("Вихід"));
    exit_->setObjectName(QStringLiteral("exit"));
    props_ = new QPushButton(QStringLiteral("Властивості"));
    props_->setObjectName(QStringLiteral("properties"));
    protocol_ = new QPushButton(QStringLiteral("Протокол оновлення"));
    protocol_->setObjectName(QStringLiteral("protocol"));
    protocol_->setToolTip(QStringLiteral("Перелік змін згідно останнього оновлення"));
    changes_ = new QPushButton(QStringLiteral("Перелік змін в Базі"));
    changes_->setObjectName(QStringLiteral("changes"));
    changes_->setToolTip(
        QStringLiteral("Відмінності актувльного стану  Бази від попереднього стану"));
    connect(open_, &QPushButton::clicked, this, &openbddialog::openSelected);
    connect(exit_, &QPushButton::clicked, this, &QDialog::reject);
    connect(props_, &QPushButton::clicked, this, &openbddialog::showProperties);
    connect(protocol_, &QPushButton::clicked, this, &openbddialog::showProtocol);
    connect(changes_, &QPushButton::clicked, this, &openbddialog::showChangeList);
    if (fbutton_ == 1) open_->hide();
}

void openbddialog::layOut() {
    auto* top = new QGridLayout;
    top->addWidget(new QLabel(QStringLiteral("Папка:")), 0, 0);
    top->addWidget(folderBox_, 0, 1);
    auto* tools = new QHBoxLayout;
    for (QToolButton* b : {up_, newFolder_, newDb_, delete_, viewButton_}) tools->addWidget(b);
    tools->addStretch();
    top->addLayout(tools, 0, 2);
    top->addWidget(new QLabel(QStringLiteral("Назва бази")), 1, 0);
    top->addWidget(dbBox_, 1, 1, 1, 2);
    top->addWidget(new QLabel(QStringLiteral("Тип бази")), 2, 0);
    top->addWidget(typeBox_, 2, 1, 1, 2);
    top->setColumnStretch(1, 1);

    auto* splitter = new QSplitter;
    splitter->addWidget(stack_);
    splitter->addWidget(pane_);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);

    auto* updates = new QHBoxLayout;
    updates->addWidget(protocol_);
    updates->addWidget(changes_);
    updates->addStretch();
    updates->addWidget(open_);
    updates->addWidget(props_);
    updates->addWidget(exit_);

    auto* right = new QVBoxLayout;
    right->addLayout(top);
    right->addWidget(splitter, 1);
    right->addLayout(updates);
    auto* outer = new QHBoxLayout(this);
    outer->addWidget(folders_);
    outer->addLayout(right, 1);
    resize(880, 520);
}

openbddialog::~openbddialog() = default;

std::optional<QString> openbddialog::choose(const QString& programFolder,
                                            platform::Messages& messages, const QVariant& mode,
                                            QWidget* parent) {
    openbddialog dialog(programFolder, messages, mode, Hooks(), parent);
    dialog.exec();
    return dialog.Res();
}

void openbddialog::Init() {
    Status s = catalogue_.resetAttributes();
    if (!s) logError(QStringLiteral("Init"), s.message());
    res_.reset();
    loaddata(kRootId);
}

void openbddialog::logError(const QString& operation, const QString& message) {
    platform::ignoreResult(
        appendErrorLog(program_, operation,
                       {QStringLiteral("1"), message, catalogue_.path(),
                        QStringLiteral("BasesList"), QString(), QString(), QString()}),
        "the error log itself cannot be written");
}

QAbstractItemView* openbddialog::currentView() const {
    return view_ == View::Details ? static_cast<QAbstractItemView*>(details_)
                                  : static_cast<QAbstractItemView*>(list_);
}

QStandardItem* openbddialog::addRow(const CatalogueEntry& e) {
    auto* name = new QStandardItem(entryIcon(entryPicture(e.itemtype, e.users)), e.name);
    name->setData(e.id, KeyRole);
    name->setData(QString::number(e.itemtype), TypeRole);
    name->setData(e.available, AvailableRole);
    name->setEditable(true);
    if (!e.available) name->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
    auto* path = new QStandardItem(e.dbpath);
    auto* comment = new QStandardItem(e.comment);
    path->setEditable(false);
    comment->setEditable(false);
    filling_ = true;
    model_->appendRow({name, path, comment});
    filling_ = false;
    return name;
}

void openbddialog::loaddata(const QString& folderId) {
    selecteddirid_ = folderId.trimmed();
    folderBox_->clear();
    auto own = catalogue_.find(selecteddirid_);
    if (own && *own) {
        folderBox_->addItem(entryIcon(entryPicture((*own)->itemtype, (*own)->users)), (*own)->name,
                            (*own)->id);
        folderBox_->setCurrentIndex(0);
    }
    filling_ = true;
    model_->removeRows(0, model_->rowCount());
    filling_ = false;
    dbBox_->clear();
    auto rows = catalogue_.children(selecteddirid_);
    if (!rows) logError(QStringLiteral("loaddata"), rows.message());
    if (rows)
        for (const CatalogueEntry& e : *rows) {
            if (e.itemtype == kDatabase)
                dbBox_->addItem(entryIcon(entryPicture(e.itemtype, e.users)), e.name, e.id);
            addRow(e);
        }
    if (model_->rowCount() > 0) {
        setEntryButtons(true);
        selectRow(0);
    } else {
        setEntryButtons(false);
        setUpdateButtons(QString(), QString());
        showPage(QString());
    }
}

void openbddialog::selectRow(int row) {
    const QModelIndex index = model_->index(row, 0);
    if (!index.isValid()) return;
    filling_ = true;
    list_->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    filling_ = false;
    clickEntry(index);
}

std::optional<CatalogueEntry> openbddialog::selectedEntry() const {
    const QModelIndex index = list_->selectionModel()->currentIndex();
    if (!index.isValid()) return std::nullopt;
    QStandardItem* item = model_->item(index.row(), 0);
    CatalogueEntry e;
    e.id = item->data(KeyRole).toString();
    e.name = item->text();
    e.itemtype = item->data(TypeRole).toString().toInt();
    e.dbpath = model_->item(index.row(), 1)->text();
    e.comment = model_->item(index.row(), 2)->text();
    e.parent = selecteddirid_;
    e.available = item->data(AvailableRole).toBool();
    return e;
}

void openbddialog::clickEntry(const QModelIndex& index) {
    if (!index.isValid()) return;
    QStandardItem* item = model_->item(index.row(), 0);
    const QString key = item->data(KeyRole).toString();
    if (item->data(TypeRole).toString() == QLatin1String("1")) {
        const bool found = dazaravinfo(folderPart(model_->item(index.row(), 1)->text()));
        const QSignalBlocker block(model_);
        item->setForeground(found ? palette().color(QPalette::Active, QPalette::Text)
                                  : palette().color(QPalette::Disabled, QPalette::Text));
    } else {
        showPage(model::sanitizeHtml(model_->item(index.row(), 2)->text()));
        setUpdateButtons(QString(), QString());
    }
    const int at = dbBox_->findData(key);
    if (at >= 0)
        dbBox_->setCurrentIndex(at);
    else if (dbBox_->count() > 0)
        dbBox_->setCurrentIndex(-1);
}

bool openbddialog::dazaravinfo(const QString& folder) {
    const DatabaseInfoView info = databaseInfo(folder);
    setUpdateButtons(info.protocol, info.changeList);
    showPage(info.fragment);
    return info.found;
}

void openbddialog::showPage(const QString& fragment) {
    const QString htm = platform::resolvePath(QStringLiteral("htm"), program_);
    Status s = pane_->showHtml(infoPage(fragment, htm), htm);
    if (!s) logError(QStringLiteral("createhtml"), s.message());
}

void openbddialog::setEntryButtons(bool on) {
    open_->setEnabled(on);
    props_->setEnabled(on);
    delete_->setEnabled(on);
}

void openbddialog::setUpdateButtons(const QString& protocol, const QString& changes) {
    protocol_->setVisible(!protocol.isEmpty());
    protocol_->setEnabled(!protocol.isEmpty());
    changes_->setVisible(!changes.isEmpty());
    changes_->setEnabled(!changes.isEmpty());
}

void openbddialog::doubleClick(const QModelIndex& index) {
    if (fbutton_ == 1 || !index.isValid()) return;
    QStandardItem* item = model_->item(index.row(), 0);
    if (item->data(TypeRole).toString() == QLatin1String("2")) {
        loaddata(item->data(KeyRole).toString());
        return;
    }
    const int at = dbBox_->findData(item->data(KeyRole));
    if (at >= 0) dbBox_->setCurrentIndex(at);
    opendoc();
}

void openbddialog::opendoc() {
    const auto e = selectedEntry();
    if (!e) return;
    if (hasInfo(folderPart(e->dbpath))) {
        res_ = e->id.trimmed();
        accept();
        return;
    }
    if (messages_.ask(
            QStringLiteral("Файлу бази даних за вказаним шляхом не знайдено. Уточнити шлях?"),
            mb::YesNo + mb::IconError, QStringLiteral("Файл не знайдено")) == platform::answer::Yes)
        showProperties();
}

void openbddialog::openSelected() {
    const auto e = selectedEntry();
    if (!e) return;
    if (e->isFolder())
        loaddata(e->id);
    else
        opendoc();
}

void openbddialog::showProperties() {
    const auto e = selectedEntry();
    if (!e) return;
    // The property dialogs work on the row itself: hand over what the catalogue holds.
    auto row = catalogue_.find(e->id);
    hooks_.properties(row && *row ? **row : *e);
    loaddata(selecteddirid_);
}

void openbddialog::up() {
    if (selecteddirid_ == kRootId) return;
    auto own = catalogue_.find(selecteddirid_);
    loaddata(own && *own && !(*own)->parent.isEmpty() ? (*own)->parent : kRootId);
}

void openbddialog::newEntry(int itemtype) {
    auto e = catalogue_.addEntry(selecteddirid_, itemtype);
    if (!e) {
        tellWriteFailure(messages_, e.status());
        return;
    }
    if (itemtype == kDatabase) dbBox_->addItem(entryIcon(4), QString(), e->id);
    QStandardItem* item = addRow(*e);
    setEntryButtons(true);
    selectRow(item->row());
    currentView()->setFocus();
    currentView()->edit(item->index());
}

void openbddialog::renamed(QStandardItem* item) {
    if (filling_ || item->column() != 0) return;
    const QString key = item->data(KeyRole).toString();
    auto row = catalogue_.find(key);
    if (!row || !*row) return;
    if (item->text() == (*row)->name) return;
    if (isFixedFolder(key)) {
        messages_.tell(QStringLiteral("Неможливо змінити назву папки"));
        const QSignalBlocker block(model_);
        item->setText((*row)->name);
        return;
    }
    Status s = catalogue_.rename(key, item->text());
    if (!s) {
        tellWriteFailure(messages_, s);
        const QSignalBlocker block(model_);
        item->setText((*row)->name);
        return;
    }
    const int at = dbBox_->findData(key);
    if (at >= 0) dbBox_->setItemText(at, item->text());
}

void openbddialog::deleteSelected() {
    const auto e = selectedEntry();
    if (!e) return;
    if (messages_.ask(QStringLiteral("Ви справді бажаєте видалити\n\"%1\"").arg(e->name),
                      mb::YesNo + mb::IconExclamation,
                      QStringLiteral("Увага")) != platform::answer::Yes)
        return;
    auto removed = catalogue_.remove(e->id);
    if (!removed) {
        tellWriteFailure(messages_, removed.status());
        return;
    }
    const int row = list_->selectionModel()->currentIndex().row();
    filling_ = true;
    model_->removeRow(row);
    filling_ = false;
    const int at = dbBox_->findData(e->id);
    if (at >= 0) dbBox_->removeItem(at);
    if (model_->rowCount() > 0) {
        setEntryButtons(true);
        selectRow(0);
    } else {
        setEntryButtons(false);
        (void)pane_->setBodyHtml(QString());
        showPage(QString());
    }
}

void openbddialog::showUpdateFile(bool protocol) {
    QPushButton* button = protocol ? protocol_ : changes_;
    const auto e = selectedEntry();
    if (!e) return;
    const QString folder = folderPart(e->dbpath);
    const QString base = localFolder(folder).value_or(folder);
    if (!hasInfo(folder)) {
        messages_.tell(QStringLiteral("Відсутня таблиця з інформацією про оновлення:\n") +
                           QDir(base).filePath(QStringLiteral("info.dbf")),
                       mb::IconError, QStringLiteral("Тарвеск-Вессар"));
        button->setEnabled(false);
        return;
    }
    auto info = readInfo(folder);
    if (!info || info->crntupdate.isEmpty()) {
        messages_.tell(QStringLiteral("Відсутня інформація про оновлення."), mb::IconExclamation,
                       QStringLiteral("Тарвеск-Вессар"));
        return;
    }
    const QString name =
        protocol ? protocolFileName(info->crntupdate) : changeListFileName(info->crntupdate);
    if (auto file = fileIn(folder, name)) {
        hooks_.openInBrowser(*file);
        return;
    }
    messages_.tell((protocol ? QStringLiteral("Відсутній протокол оновлення:\n")
                             : QStringLiteral("Відсутній файл з переліком змін в Базі:\n")) +
                       QDir(base).filePath(name),
                   mb::IconInformation, QStringLiteral("Тарвеск-Вессар"));
}

void openbddialog::nextView() {
    switch (view_) {
        case View::LargeIcons:
            view_ = View::SmallIcons;
            break;
        case View::SmallIcons:
            view_ = View::List;
            break;
        case View::List:
            view_ = View::Details;
            break;
        case View::Details:
            view_ = View::LargeIcons;
            break;
    }
    switch (view_) {
        case View::LargeIcons:
            list_->setViewMode(QListView::IconMode);
            list_->setIconSize(QSize(32, 32));
            list_->setGridSize(QSize(120, 72));
            list_->setFlow(QListView::LeftToRight);
            list_->setWrapping(true);
            break;
        case View::SmallIcons:
            list_->setViewMode(QListView::ListMode);
            list_->setIconSize(QSize(16, 16));
            list_->setGridSize(QSize(180, 22));
            list_->setFlow(QListView::LeftToRight);
            list_->setWrapping(true);
            break;
        case View::List:
            list_->setViewMode(QListView::ListMode);
            list_->setIconSize(QSize(16, 16));
            list_->setGridSize(QSize());
            list_->setFlow(QListView::TopToBottom);
            list_->setWrapping(true);
            break;
        case View::Details:
            break;
    }
    list_->setMovement(QListView::Static);
    stack_->setCurrentWidget(view_ == View::Details ? static_cast<QWidget*>(details_)
                                                    : static_cast<QWidget*>(list_));
}

void openbddialog::contextMenuAt(const QPoint& pos, QAbstractItemView* view) {
    const QModelIndex index = view->indexAt(pos);
    if (!index.isValid()) return;
    selectRow(index.row());
    QMenu menu(this);
    QAction* open = menu.addAction(QStringLiteral("Відкрити/Замовити"));
    QFont bold = open->font();
    bold.setBold(true);
    open->setFont(bold);
    menu.addSeparator();
    QAction* props = menu.addAction(QStringLiteral("Властивості"));
    QAction* chosen = menu.exec(view->viewport()->mapToGlobal(pos));
    if (chosen == open) openSelected();
    if (chosen == props) showProperties();
}

bool openbddialog::eventFilter(QObject* watched, QEvent* e) {
    for (QAbstractItemView* v :
         {static_cast<QAbstractItemView*>(list_), static_cast<QAbstractItemView*>(details_)}) {
        // Keys that the name editor passes on (Enter ends an edit) are not for the list.
        if (watched == v && e->type() == QEvent::KeyPress && !editing()) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() == Qt::Key_Backspace) {
                up();
                return true;
            }
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                doubleClick(v->currentIndex());
                return true;
            }
        }
        if (watched == v->viewport() && e->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) {
            contextMenuAt(static_cast<QMouseEvent*>(e)->position().toPoint(), v);
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

bool openbddialog::editing() const {
    const QModelIndex index = list_->selectionModel()->currentIndex();
    return index.isValid() && (list_->indexWidget(index) || details_->indexWidget(index));
}

void openbddialog::keyPressEvent(QKeyEvent* e) {
    // Enter in the list opens; elsewhere it must not close the dialog without a result.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        if (editing()) return;
        if (open_->isVisible() && open_->isEnabled()) openSelected();
        return;
    }
    QDialog::keyPressEvent(e);
}

}  // namespace catalogue
