/*
 * Builds the two dialogs that make a database archive and restore one, and runs each job in a
 * worker while the window goes on painting. A choice in the upper list fills the tick grid; the
 * button's handler gathers ticks and settings on the window thread, starts the worker with them,
 * and a finish method shows the outcome. Status texts come back through a coalesced channel, the
 * worker's questions through messages tied to the window's thread. While a run lasts the choices
 * are disabled, and cancelling or closing only asks it to stop. The archive window also owns the
 * opened source, which the worker borrows for the run.
 */
#include "maintenance/archivewindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSysInfo>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "catalogue/catalogue.h"
#include "kernel/administration.h"
#include "maintenance/maintenancefiles.h"
#include "platform/messages.h"

namespace maintenance {

namespace {

const QString kTitle = QStringLiteral("Повідомлення");
const QString kWait = QStringLiteral("Зачекайте...");

// An empty text shows no box, so the finish methods can pass on an outcome's message without
// testing it.
void tellInfo(platform::Messages& m, const QString& text) {
    if (!text.isEmpty()) m.tell(text, platform::mb::Ok + platform::mb::IconInformation, kTitle);
}

// Lets the window repaint before work that is done on its own thread. User input stays queued
// meanwhile, so a second click cannot enter a handler that is still running.
void pump() { QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

// The header is hidden, and callers go by column position. The parent owns the list.
QTreeWidget* listOfTwo(QWidget* parent, const QString& name) {
    auto* t = new QTreeWidget(parent);
    t->setObjectName(name);
    t->setColumnCount(2);
    t->setHeaderHidden(true);
    t->setRootIsDecorated(false);
    return t;
}

}  // namespace

// --- the grid ------------------------------------------------------------------------------

ArcGrid::ArcGrid(QWidget* parent) : QWidget(parent) {
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    // Column 0 is the tick, 1 the table's name, 2 its display name; rows(), setAllMarks() and
    // navigate() rely on these positions.
    table_ = new QTableWidget(0, 3, this);
    table_->setObjectName(QStringLiteral("grid"));
    table_->horizontalHeader()->hide();
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // This blocks the editing of texts only: a check box still answers to clicks, as it needs no
    // editor.
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setColumnWidth(0, 28);
    table_->setColumnWidth(1, 160);
    h->addWidget(table_, 1);
    auto* side = new QVBoxLayout;
    plus_ = new QToolButton(this);
    plus_->setObjectName(QStringLiteral("plus"));
    plus_->setText(QStringLiteral("+"));
    plus_->setToolTip(QStringLiteral("Відмітити все"));
    minus_ = new QToolButton(this);
    minus_->setObjectName(QStringLiteral("minus"));
    minus_->setText(QStringLiteral("-"));
    minus_->setToolTip(QStringLiteral("Зняти всі відмітки"));
    side->addWidget(plus_);
    side->addWidget(minus_);
    side->addStretch();
    h->addLayout(side);
    connect(plus_, &QToolButton::clicked, this, [this] { setAllMarks(true); });
    connect(minus_, &QToolButton::clicked, this, [this] { setAllMarks(false); });
}

// Keeps a copy of the rows and builds the cells from it, so that table row i stands for rows_[i].
// rows() depends on that pairing, so the table must not be sorted on its own. The table deletes
// the items that are replaced here.
void ArcGrid::setRows(const QList<ArcRow>& rows) {
    rows_ = rows;
    table_->setRowCount(int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        auto* tick = new QTableWidgetItem;
        tick->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        tick->setCheckState(rows[i].mark ? Qt::Checked : Qt::Unchecked);
        table_->setItem(i, 0, tick);
        table_->setItem(i, 1, new QTableWidgetItem(rows[i].name));
        table_->setItem(i, 2, new QTableWidgetItem(rows[i].comment));
    }
    if (!rows.isEmpty()) table_->setCurrentCell(0, 0);
}

// Starts from the stored rows because the size has no column and would be lost if rows were
// rebuilt from the cells. Only the mark is read back: with a and b given as ticked and b then
// unticked by the user, both rows return, b with mark false.
QList<ArcRow> ArcGrid::rows() const {
    QList<ArcRow> out = rows_;
    for (int i = 0; i < out.size(); ++i)
        out[i].mark = table_->item(i, 0) && table_->item(i, 0)->checkState() == Qt::Checked;
    return out;
}

// Changes the check states only; rows_ keeps the marks it was given, and rows() reads the new ones
// from the cells. Every row has its tick item, since setRows fills them all.
void ArcGrid::setAllMarks(bool mark) {
    for (int i = 0; i < table_->rowCount(); ++i)
        table_->item(i, 0)->setCheckState(mark ? Qt::Checked : Qt::Unchecked);
    if (table_->rowCount()) table_->setCurrentCell(0, 0);
    // The click on "+" or "-" may have taken the focus; the keyboard goes back to the table.
    table_->setFocus();
}

// True means the key was used up; the windows hand a key on to QDialog only when this returns
// false.
bool ArcGrid::navigate(QKeyEvent* e) {
    const int n = table_->rowCount();
    if (!n) return false;
    // Ctrl with another key is given back at once, so a shortcut is never taken for a letter
    // search.
    if (e->modifiers() & Qt::ControlModifier) {
        if (e->key() == Qt::Key_PageUp) return table_->setCurrentCell(0, 0), true;
        if (e->key() == Qt::Key_PageDown) return table_->setCurrentCell(n - 1, 0), true;
        return false;
    }
    const QString t = e->text();
    // Codes up to 32 are control characters and the space: Enter (13) and Esc (27) have to reach
    // QDialog, which acts on them. Arrow keys carry no text and stop here too.
    if (t.size() != 1 || t[0].unicode() <= 32) return false;
    // The search begins at the top each time: with adr, art and bas, the letter "a" leads to adr
    // however often it is typed.
    for (int i = 0; i < n; ++i)
        if (table_->item(i, 1)->text().startsWith(t[0])) return table_->setCurrentCell(i, 0), true;
    return false;
}

// --- the archive window --------------------------------------------------------------------

createarchive::createarchive(const QString& programFolder, platform::Messages& messages,
                             QWidget* parent)
    : QDialog(parent), programFolder_(programFolder), messages_(messages) {
    setObjectName(QStringLiteral("createarchive"));
    setWindowTitle(QStringLiteral("Створення архіву БД"));
    resize(640, 520);
    auto* v = new QVBoxLayout(this);
    v->addWidget(new QLabel(QStringLiteral("Виберіть базу данних:"), this));
    databases_ = listOfTwo(this, QStringLiteral("databases"));
    databases_->setMaximumHeight(140);
    v->addWidget(databases_);
    auto* m = new QHBoxLayout;
    m->addWidget(new QLabel(QStringLiteral("Метод стиснення:"), this));
    method_ = new QComboBox(this);
    method_->setObjectName(QStringLiteral("method"));
    method_->addItems({QStringLiteral("Найшвидший"), QStringLiteral("Швидкий"),
                       QStringLiteral("Нормальний"), QStringLiteral("Хороший"),
                       QStringLiteral("Максимальний")});
    // Index 2 becomes method 3 in runArchive, the same value ArchiveRequest has by default.
    method_->setCurrentIndex(2);
    m->addWidget(method_);
    m->addStretch();
    v->addLayout(m);
    grid_ = new ArcGrid(this);
    v->addWidget(grid_, 1);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setFrameShape(QFrame::StyledPanel);
    v->addWidget(status_);
    auto* b = new QHBoxLayout;
    archive_ = new QPushButton(QStringLiteral("Архівувати"), this);
    archive_->setObjectName(QStringLiteral("archive"));
    auto* cancel = new QPushButton(QStringLiteral("Відміна"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    b->addStretch();
    b->addWidget(archive_);
    b->addWidget(cancel);
    v->addLayout(b);
    connect(cancel, &QPushButton::clicked, this, &createarchive::reject);
    connect(archive_, &QPushButton::clicked, this, &createarchive::runArchive);
    work_ = std::make_unique<platform::LongWork>();
    workMessages_ = std::make_unique<platform::HomeThreadMessages>(&messages_, this);
    // Without a current item the index is -1; chooseDatabase then finds no item and returns,
    // leaving everything as it is.
    connect(databases_, &QTreeWidget::currentItemChanged, this,
            [this] { chooseDatabase(databases_->indexOfTopLevelItem(databases_->currentItem())); });
    setTableControls(false);

    // When the catalogue cannot be read the list simply stays empty. Folders, unavailable entries
    // and entries without a path are left out, as there is nothing to open for them.
    auto entries = catalogue::Catalogue::inProgramFolder(programFolder_).all();
    QList<catalogue::CatalogueEntry> offered;
    if (entries)
        for (const auto& e : *entries)
            if (!e.isFolder() && e.available && !e.dbpath.isEmpty()) offered << e;
    // Entries of the same name keep their order in the catalogue.
    std::stable_sort(offered.begin(), offered.end(),
                     [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const auto& e : offered) {
        // The cells are data as well as display: chooseDatabase opens the folder in column 1 and
        // takes the name for the request from column 0. A change to how they are shown changes
        // what is opened and recorded.
        auto* item = new QTreeWidgetItem({e.name.left(100), catalogue::folderPart(e.dbpath)});
        databases_->addTopLevelItem(item);
    }
    databases_->resizeColumnToContents(0);
}

createarchive::~createarchive() = default;

// Covers the controls that make sense only with an opened source; the list of databases is
// switched separately, as it must work without one.
void createarchive::setTableControls(bool on) {
    grid_->setEnabled(on);
    method_->setEnabled(on);
    archive_->setEnabled(on);
}

// The database is opened on being chosen, not when the archive button is pressed, because its
// table list fills the grid. The controls come on last, once source_, name_ and the grid all
// belong to the same database.
void createarchive::chooseDatabase(int row) {
    QTreeWidgetItem* item = databases_->topLevelItem(row);
    if (!item) return;
    const auto folder = catalogue::localFolder(item->text(1));
    if (!folder || !catalogue::fileIn(*folder, QStringLiteral("edb.dbc"))) {
        setTableControls(false);
        grid_->setRows({});
        status_->clear();
        return;
    }
    status_->setText(withSlash(*folder));
    // The database held before stays held until the window closes, as the window found it.
    auto source = ArchiveSource::open(*folder);
    if (!source) {
        tellInfo(messages_,
                 QStringLiteral("Неможливо відкрити базу! Можливо база вже використовується!"));
        // source_, name_ and the grid may still belong to the database chosen earlier; the button
        // goes off so that it is not packed while the status line names another folder.
        setTableControls(false);
        return;
    }
    // The assignment destroys the earlier source, and so gives up its hold, only after the new one
    // has been opened.
    source_ = std::move(*source);
    name_ = item->text(0).trimmed();
    grid_->setRows(source_->rows());
    setTableControls(true);
}

// Collects on the window thread all that the worker needs, then starts it. Without an opened
// source, or during a run, the call does nothing.
void createarchive::runArchive() {
    if (!source_ || work_->running()) return;
    // makeArchive gets no list of its own: it has the ticks from the source's rows, so the grid's
    // state must be copied there first.
    source_->rows() = grid_->rows();
    status_->setText(kWait);
    setTableControls(false);
    // A new choice during the run would replace source_ and destroy the object that the worker
    // uses through a plain pointer.
    databases_->setEnabled(false);
    ArchiveRequest request;
    request.programFolder = programFolder_;
    // Read anew for each run, so a changed setting counts without opening the window again.
    request.backupFolder = backupFolderSetting(programFolder_);
    request.catalogueName = name_;
    request.method = method_->currentIndex() + 1;
    // Keeps what stands before the first "#": "PC7#2" gives "PC7", and a name without "#" stays
    // whole.
    request.machine = QSysInfo::machineHostName().section(QLatin1Char('#'), 0, 0).trimmed();
    auto line = std::make_shared<platform::Coalesced<QString>>(
        work_.get(), [this](const QString& text) { status_->setText(text); });
    // The worker fills it and the finish callback reads it after the run; both outlive this
    // method, hence the shared ownership.
    auto outcome = std::make_shared<ArchiveOutcome>();
    ArchiveSource* source = source_.get();
    platform::Messages* asker = workMessages_.get();
    const auto before = beforeTable_;
    // The source's engine handles pass to the worker for the run; the window does not touch
    // them until the run has ended.
    work_->start(
        [=](platform::WorkContext& c) {
            // The hooks may capture the worker's locals by reference, because makeArchive is
            // called and returns inside this lambda.
            ArchiveHooks hooks;
            hooks.progress = [&](const QString& text) { line->set(text); };
            hooks.tableStarted = [&](int i) {
                if (before) before(i);
            };
            // Called on the worker, which waits for the answer; anything but Yes declines.
            hooks.goOnWithoutFreeSpace = [asker] {
                return asker->ask(QStringLiteral("Не вдалося визначити вільне місце на диску. "
                                                 "Продовжити архівацію?"),
                                  platform::mb::YesNo + platform::mb::IconQuestion,
                                  kTitle) == platform::answer::Yes;
            };
            hooks.cancelled = [&c] { return c.cancelled(); };
            *outcome = makeArchive(*source, request, hooks);
        },
        [this, outcome](bool) { finishArchive(*outcome); });
}

// Runs after the worker has ended, so the source belongs to the window again. How the controls
// come back depends on the outcome's kind.
void createarchive::finishArchive(const ArchiveOutcome& o) {
    databases_->setEnabled(true);
    tellInfo(messages_, o.message);
    if (o.kind == ArchiveOutcome::Cancelled) {
        // The files under the source were put back: it is read again from them.
        const QList<ArcRow> ticks = grid_->rows();
        // Opening needs the container exclusively, so the old hold has to go before chooseDatabase
        // tries again.
        source_.reset();
        chooseDatabase(databases_->indexOfTopLevelItem(databases_->currentItem()));
        // chooseDatabase has just filled the grid with every table ticked; the user's ticks are
        // laid over that. If the reopening failed, source_ is null and the controls stay off.
        if (source_) grid_->setRows(ticks);
        return;
    }
    if (o.kind == ArchiveOutcome::NoRecord) {  // stays refused until chosen again
        // Only the archive button stays off; chooseDatabase turns it on again after a successful
        // opening.
        grid_->setEnabled(true);
        method_->setEnabled(true);
        return;
    }
    setTableControls(true);
    status_->setText(source_->folder());
    // rows() merges the ticks in first, so each tick moves with its table when the rows are sorted
    // by name. The next run takes the rows in this order.
    QList<ArcRow> rows = grid_->rows();
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ArcRow& a, const ArcRow& b) { return a.name < b.name; });
    grid_->setRows(rows);
}

bool createarchive::running() const { return work_->running(); }

void createarchive::reject() {
    // During a run "Відміна" (and Esc) stops it; the window stays until it has ended.
    if (work_->running()) {
        work_->cancel();
        return;
    }
    QDialog::reject();
}

// The event has to be ignored during a run: a window that closed could be destroyed while the
// worker still needs its messages and source. The user closes again once the run has ended.
void createarchive::closeEvent(QCloseEvent* event) {
    if (work_->running()) {
        work_->cancel();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Gets the keys that the focused control left unused.
void createarchive::keyPressEvent(QKeyEvent* event) {
    if (!grid_->navigate(event)) QDialog::keyPressEvent(event);
}

// --- the restore window --------------------------------------------------------------------

extractarchive::extractarchive(const QString& programFolder, platform::Messages& messages,
                               kernel::Administration* administration, QWidget* parent)
    : QDialog(parent),
      programFolder_(programFolder),
      messages_(messages),
      administration_(administration) {
    setObjectName(QStringLiteral("extractarchive"));
    setWindowTitle(QStringLiteral("Відновлення архіву БД"));
    resize(640, 520);
    auto* v = new QVBoxLayout(this);
    v->addWidget(new QLabel(QStringLiteral("Виберіть архів:"), this));
    archives_ = listOfTwo(this, QStringLiteral("archives"));
    archives_->setMaximumHeight(140);
    v->addWidget(archives_);
    grid_ = new ArcGrid(this);
    v->addWidget(grid_, 1);
    auto* o = new QHBoxLayout;
    into_ = new QLabel(QStringLiteral("Відновлення БД в:"), this);
    existing_ = new QRadioButton(QStringLiteral("існуючу базу"), this);
    existing_->setObjectName(QStringLiteral("existing"));
    existing_->setChecked(true);
    fresh_ = new QRadioButton(QStringLiteral("нову"), this);
    fresh_->setObjectName(QStringLiteral("new"));
    o->addWidget(into_);
    o->addWidget(existing_);
    o->addWidget(fresh_);
    o->addStretch();
    v->addLayout(o);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setFrameShape(QFrame::StyledPanel);
    v->addWidget(status_);
    auto* b = new QHBoxLayout;
    restore_ = new QPushButton(QStringLiteral("Відновити"), this);
    restore_->setObjectName(QStringLiteral("restore"));
    auto* cancel = new QPushButton(QStringLiteral("Відміна"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    b->addStretch();
    b->addWidget(restore_);
    b->addWidget(cancel);
    v->addLayout(b);
    connect(cancel, &QPushButton::clicked, this, &extractarchive::reject);
    connect(restore_, &QPushButton::clicked, this, &extractarchive::runRestore);
    work_ = std::make_unique<platform::LongWork>();
    workMessages_ = std::make_unique<platform::HomeThreadMessages>(&messages_, this);
    // The restore button is not in this list: runRestore turns it off and finishRestore turns it
    // on again.
    for (QWidget* w : {static_cast<QWidget*>(archives_), static_cast<QWidget*>(grid_),
                       static_cast<QWidget*>(existing_), static_cast<QWidget*>(fresh_)})
        work_->disableWhileRunning(w);
    connect(archives_, &QTreeWidget::currentItemChanged, this,
            [this] { chooseArchive(archives_->indexOfTopLevelItem(archives_->currentItem())); });
    setTableControls(false);
    // The choice of target means nothing before an archive has been read; chooseArchive shows it
    // after the first success, and it stays visible from then on.
    for (QWidget* w : {static_cast<QWidget*>(into_), static_cast<QWidget*>(existing_),
                       static_cast<QWidget*>(fresh_)})
        w->hide();
}

// To be called before the window is shown. A backup folder that is unset or cannot be reached is
// reported, yet gives true, so the window opens with an empty list; only a readable folder without
// archives gives false.
bool extractarchive::prepare() {
    const QString stored = backupFolderSetting(programFolder_);
    const auto folder = stored.isEmpty() ? std::nullopt : catalogue::localFolder(stored);
    if (!folder) {
        tellInfo(messages_,
                 QStringLiteral("Невірний шлях до збережених архівів, або недоступний!"));
        return true;
    }
    backup_ = withSlash(*folder);
    entries_ = listArchives(backup_, programFolder_);
    if (entries_.isEmpty()) {
        tellInfo(messages_, QStringLiteral("Відсутні архіви на вказаному шляху!"));
        return false;
    }
    // List row i stands for entries_[i], which chooseArchive relies on: the list must keep this
    // order.
    for (const ArchiveEntry& e : entries_)
        archives_->addTopLevelItem(new QTreeWidgetItem({e.fileName, e.databaseName}));
    archives_->resizeColumnToContents(0);
    return true;
}

void extractarchive::setTableControls(bool on) {
    grid_->setEnabled(on);
    restore_->setEnabled(on);
}

// Reads the archive's table list on the window thread, which is why the waiting text is painted
// first through pump(). An index outside the entries, such as -1 for no current item, is ignored.
void extractarchive::chooseArchive(int row) {
    if (row < 0 || row >= entries_.size()) return;
    status_->setText(kWait);
    pump();
    archive_ = backup_ + entries_[row].fileName;
    // A missing file is turned into a failed result without trying to read it, so both failures
    // share one branch and differ only in the message.
    auto tables = QFileInfo::exists(archive_) ? archiveTables(archive_)
                                              : platform::Result<QList<ArcRow>>::fail(archive_);
    if (!tables) {
        tellInfo(messages_, QFileInfo::exists(archive_)
                                ? QStringLiteral("Неможливо прочитати список файлів в архіві!")
                                : QStringLiteral("Не знайдено файл архіву, або архіватор!"));
        status_->clear();
        setTableControls(false);
        return;
    }
    grid_->setRows(*tables);
    for (QWidget* w : {static_cast<QWidget*>(into_), static_cast<QWidget*>(existing_),
                       static_cast<QWidget*>(fresh_)})
        w->show();
    const QString folder = entries_[row].databaseFolder;
    // This text is more than display: runRestore gives it to the folder picker as the starting
    // place for an existing database.
    status_->setText(folder.isEmpty() ? QString() : folder);
    setTableControls(true);
}

// The target folder is asked for before anything is disabled, so giving up at the picker leaves
// the window ready for another try.
void extractarchive::runRestore() {
    if (archive_.isEmpty() || work_->running()) return;
    const bool fresh = fresh_->isChecked();
    const auto chosen =
        fresh ? messages_.pickFolder(
                    QStringLiteral("Вкажіть шлях для розміщення нової бази даних:"), QString())
              : messages_.pickFolder(QStringLiteral("Вкажіть розміщення існуючої бази даних:"),
                                     status_->text());
    // Covers a declined picker, an empty answer and a path that is not a folder alike.
    if (!chosen || chosen->isEmpty() || !QFileInfo(*chosen).isDir()) {
        status_->clear();
        return;
    }
    restore_->setEnabled(false);
    auto line = std::make_shared<platform::Coalesced<QString>>(
        work_.get(), [this](const QString& text) { status_->setText(text); });
    auto outcome = std::make_shared<RestoreOutcome>();
    const QString archive = archive_;
    // The worker gets copies of the archive path, ticks and target, so it never reads the window's
    // fields or widgets.
    const QList<ArcRow> rows = grid_->rows();
    const QString target = *chosen;
    platform::Messages* asker = workMessages_.get();
    kernel::Administration* administration = administration_;
    const auto atStep = atStep_;
    work_->start(
        [=](platform::WorkContext& c) {
            RestoreHooks hooks;
            hooks.progress = [line](const QString& text) { line->set(text); };
            hooks.restoreAnyway = [asker] {
                return asker->ask(QStringLiteral("Архів не від поточної БД! Все одно відновити?"),
                                  platform::mb::YesNo + platform::mb::IconError,
                                  QStringLiteral("Попередження!")) == platform::answer::Yes;
            };
            // The log is the window thread's: each line is written there, the run waiting.
            if (administration)
                hooks.log = [administration, home = c.home()](int kind) {
                    // The blocking call is what lets the inner lambda take kind by reference: the
                    // worker's frame stays in place until the line is written. It must come from
                    // the worker, as a blocking call to one's own thread would never return.
                    QMetaObject::invokeMethod(
                        home,
                        [&] {
                            administration->createlog(kind, QString::number(kRestoreLogCode),
                                                      QString());
                        },
                        Qt::BlockingQueuedConnection);
                };
            hooks.stepDone = atStep;
            hooks.cancelled = [&c] { return c.cancelled(); };
            // Comes before restoreArchive is entered, so a hook can hold the run before its first
            // step.
            if (atStep) atStep(QStringLiteral("start"));
            *outcome = restoreArchive(archive, rows, target,
                                      fresh ? RestoreInto::New : RestoreInto::Existing, hooks);
        },
        [this, outcome](bool) { finishRestore(*outcome); });
}

// The grid and its ticks are left alone, so the same archive can be restored again at once.
void extractarchive::finishRestore(const RestoreOutcome& o) {
    tellInfo(messages_, o.message);
    status_->clear();
    restore_->setEnabled(true);
}

bool extractarchive::running() const { return work_->running(); }

void extractarchive::reject() {
    // During a run "Відміна" (and Esc) stops it; the window stays until it has ended.
    if (work_->running()) {
        work_->cancel();
        return;
    }
    QDialog::reject();
}

// As in the archive window, closing during a run becomes a request to stop, and the window stays
// open.
void extractarchive::closeEvent(QCloseEvent* event) {
    if (work_->running()) {
        work_->cancel();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void extractarchive::keyPressEvent(QKeyEvent* event) {
    if (!grid_->navigate(event)) QDialog::keyPressEvent(event);
}

}  // namespace maintenance
