// The browser's favourites page "Вибране": its buttons, search and filter, adding from the
// other pages, the favourites files and the autosave between runs.

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "browser/browser.h"
#include "browser/favourites.h"
#include "browser/infogrid.h"
#include "browser/resultmodel.h"
#include "browser/resultsets.h"
#include "platform/errorlog.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/runcontext.h"
#include "search/searchconditionbox.h"
#include "xbase/database.h"
#include "xbase/workarea.h"

namespace browsing {

// Builds the page and wires its controls, and the signals are connected last, so setting up the
// fields and the default mode triggers no search. The find-next button starts disabled, and in the
// code here only a successful sequential search in favorFound enables it. The numbers handed to
// favorFileCommand follow the object names: Command1 opens, Command2 saves, Command4 merges.
void browser::buildFavorPage(QWidget* page) {
    auto* l = new QVBoxLayout(page);
    auto* buttons = new QHBoxLayout;
    // Creates a tool button, adds it to the row and returns it, so the order of the calls below is
    // the order on screen.
    auto button = [&](const char* name, const QString& tip, const QString& text) {
        auto* b = new QToolButton(page);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(tip);
        b->setText(text);
        buttons->addWidget(b);
        return b;
    };
    QToolButton* open = button("Command1", QStringLiteral("Відкрити"), QStringLiteral("Відкрити"));
    QToolButton* save = button("Command2", QStringLiteral("Зберегти"), QStringLiteral("Зберегти"));
    QToolButton* merge =
        button("Command4", QStringLiteral("Доповнити"), QStringLiteral("Доповнити"));
    QToolButton* remove =
        button("Command5", QStringLiteral("Видалити"), QStringLiteral("Видалити"));
    buttons->addStretch();
    l->addLayout(buttons);
    auto* find = new QHBoxLayout;
    find->addWidget(new QLabel(QStringLiteral("Перейти до:"), page));
    favorText = new QLineEdit(page);
    favorText->setObjectName(QStringLiteral("Text1"));
    find->addWidget(favorText, 1);
    favorNext = new QToolButton(page);
    favorNext->setObjectName(QStringLiteral("Command3"));
    favorNext->setToolTip(QStringLiteral("Знайти далі (F3)"));
    favorNext->setText(QStringLiteral("»"));
    favorNext->setEnabled(false);
    find->addWidget(favorNext);
    l->addLayout(find);
    auto* mode = new QHBoxLayout;
    mode->addWidget(new QLabel(QStringLiteral("Тип пошуку: "), page));
    favorSequential = new QRadioButton(QStringLiteral("послідовний"), page);
    favorFilter = new QRadioButton(QStringLiteral("фільтр"), page);
    favorSequential->setChecked(true);
    auto* group = new QButtonGroup(page);
    group->addButton(favorSequential, 1);
    group->addButton(favorFilter, 2);
    mode->addWidget(favorSequential);
    mode->addWidget(favorFilter);
    mode->addStretch();
    l->addLayout(mode);
    favorGrid = new infogrid(QStringLiteral("FavorCursor"), page);
    l->addWidget(favorGrid, 1);

    connect(open, &QToolButton::clicked, this, [this] { favorFileCommand(1); });
    connect(save, &QToolButton::clicked, this, [this] { favorFileCommand(2); });
    connect(merge, &QToolButton::clicked, this, [this] { favorFileCommand(4); });
    connect(remove, &QToolButton::clicked, this, &browser::removeFavourites);
    connect(favorText, &QLineEdit::textChanged, this, [this] { favorTextChanged(); });
    // Replaces Qt's own edit menu with the one from editMenu; the signal gives the point in the
    // field's coordinates, hence mapToGlobal.
    favorText->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(favorText, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { editMenu(favorText)->popup(favorText->mapToGlobal(at)); });
    // Enter goes through click(), which does nothing while the button is disabled, so Enter cannot
    // search on after a failed search.
    connect(favorText, &QLineEdit::returnPressed, favorNext, &QToolButton::click);
    connect(favorNext, &QToolButton::clicked, this, &browser::favorFindNext);
    // idClicked comes from the user's click and not from setChecked, so a switch runs this once.
    // Find-next belongs to the sequential search and is hidden for the filter. The style is
    // cleared because the filter never resets the red a failed sequential search leaves behind.
    connect(group, &QButtonGroup::idClicked, this, [this](int) {
        favorNext->setVisible(favorSequential->isChecked());
        favorText->setStyleSheet(QString());
        favorTextChanged();
    });
}

QMenu* browser::editMenu(QLineEdit* edit) { return search::editMenu(edit); }

// The caption column may be stored encrypted, as the open database decides, so search and filter
// must compare this text and not the stored one. With no database open the caption comes back
// unchanged. The const_cast is there only because oConfig is not const.
QString browser::favorShown(const QString& caption) const {
    DocumentBase* base = const_cast<browser*>(this)->oConfig();
    return base && base->isCrypted(QStringLiteral("caption")) ? base->decrypt(caption) : caption;
}

// Selects a row, and only when the favourites page (4) is active passes its record on to
// gridRowChange. On another page the selection still moves, but what that page shows is left
// alone. A negative row keeps the current selection.
void browser::showFavorRow(int row) {
    if (row >= 0) favorGrid->setCurrentRow(row);
    if (CurrentPage == 4) {
        favorGrid->forgetShownRow();
        gridRowChange(favorGrid, favorGrid->currentrecid(), true);
    }
}

// To be called after the list's rows have changed: it rereads the model, recounts the marked rows
// and applies the filter again, since rows are hidden by position and positions may now hold other
// records. The two status labels serve the other pages too, so they are written only while page 4
// is active.
void browser::refreshFavourites() {
    favorGrid->model()->refresh();
    favorGrid->selectedcount = markedCount(*cursorOf(QStringLiteral("FavorCursor")));
    if (favorFilter && favorFilter->isChecked()) applyFavorFilter();
    if (CurrentPage == 4) {
        status1->setText(getrecordcount());
        status2->setText(QStringLiteral("Виділено: %1").arg(favorGrid->selectedcount));
    }
}

// Hides the rows whose readable caption lacks the typed text, ignoring case and outer spaces. An
// empty text or a list without a caption column hides nothing. Rows stay in the cursor, so their
// numbers do not change and the searches have to skip the hidden ones themselves.
void browser::applyFavorFilter() {
    xbase::Cursor* favor = cursorOf(QStringLiteral("FavorCursor"));
    if (!favor) return;
    const QString text =
        favorFilter->isChecked() ? favorText->text().trimmed().toUpper() : QString();
    favorGrid->model()->fetchUpTo(int(favor->recordCount()) - 1);
    const int caption = favor->fieldIndex(QStringLiteral("caption"));
    // Grid rows count from 0 and cursor records from 1, so row 0 is record 1 and the last row is
    // recordCount() - 1.
    for (int row = 0; row < int(favor->recordCount()); ++row) {
        bool hide = false;
        if (!text.isEmpty() && caption >= 0)
            hide = !favorShown(favor->valueAt(uint32_t(row + 1), caption).asText())
                        .toUpper()
                        .contains(text);
        favorGrid->grid()->setRowHidden(row, hide);
    }
}

// Runs at each change of the text and after a switch of mode. The filter hides rows and goes to
// the first one left visible; when none is left, the selection stays as it was. The sequential
// search starts from row 0 each time, so typing another letter can move back to an earlier row.
void browser::favorTextChanged() {
    xbase::Cursor* favor = cursorOf(QStringLiteral("FavorCursor"));
    if (!favor) return;
    auto hidden = [this](int row) { return favorGrid->grid()->isRowHidden(row); };
    auto shown = [this](const QString& c) { return favorShown(c); };
    if (favorFilter->isChecked()) {
        applyFavorFilter();
        for (int row = 0; row < int(favor->recordCount()); ++row)
            if (!hidden(row)) {
                showFavorRow(row);
                break;
            }
    } else {
        const int row = findFavor(*favor, favorText->text(), 0, shown, hidden);
        favorFound(row);
    }
    favorGrid->grid()->viewport()->update();
}

// Shows the outcome of a search from the top. A hit clears the red text and enables find-next; a
// miss does the reverse and leaves the selected row where it was.
void browser::favorFound(int row) {
    if (row >= 0) {
        status1->clear();
        favorText->setStyleSheet(QString());
        favorNext->setEnabled(true);
        showFavorRow(row);
    } else {
        favorText->setStyleSheet(QStringLiteral("color: red"));
        status1->setText(QStringLiteral("Не знайдено..."));
        favorNext->setEnabled(false);
    }
}

// Continues below the selected row and does not wrap round: with row 4 selected the search begins
// at 5, and with no selection (-1) at 0. When nothing more is found the button is disabled until
// the text or the mode is changed and a new search succeeds. The text is not turned red, because
// it did match earlier.
void browser::favorFindNext() {
    xbase::Cursor* favor = cursorOf(QStringLiteral("FavorCursor"));
    if (!favor || !favorNext->isEnabled()) return;
    auto hidden = [this](int row) { return favorGrid->grid()->isRowHidden(row); };
    const int row = findFavor(
        *favor, favorText->text(), favorGrid->currentRow() + 1,
        [this](const QString& c) { return favorShown(c); }, hidden);
    if (row >= 0) {
        status1->clear();
        showFavorRow(row);
    } else {
        status1->setText(QStringLiteral("Не знайдено..."));
        favorNext->setEnabled(false);
    }
}

// Adds from the active page to the list. On the favourites page itself the entry is already there,
// so the user is only told so. The grids are refreshed only when makeselection reports success.
void browser::addtof() {
    if (CurrentPage == 4) {
        if (s_.messages)
            s_.messages->tell(QStringLiteral("Даний запис вже є в списку вибраного."),
                              platform::mb::IconError, QStringLiteral("Увага"));
        return;
    }
    if (CurrentPage == 2) setcurentid();  // the index page's one row is its current entry
    if (makeselection(pageSource(), QStringLiteral("FavorCursor"),
                      QStringLiteral("Додати до вибраного ")))
        refreshFavourites();
}

// Removes the marked rows, or the current one when none is marked, and selects a neighbour.
void browser::removeFavourites() {
    xbase::Cursor* favor = cursorOf(QStringLiteral("FavorCursor"));
    if (!favor || favor->recordCount() == 0) return;
    // Read before the removal, because packing renumbers the rows and the grid's own idea of the
    // current row no longer fits.
    int row = favorGrid->currentRow();
    if (!removeFavorRows(*favor, row)) return;
    favorGrid->model()->refresh();
    refreshFavourites();
    // Keeps the position where it can. With 5 rows, row 4 current and one removed, 4 records
    // remain and min(4, 3) gives row 3. With no current row but others left, the max below turns
    // -1 into 0. An emptied list gives -1, which selects nothing, and the document view is then
    // loaded with an empty id.
    row = std::min(row, int(favor->recordCount()) - 1);
    favorGrid->grid()->setFocus();
    showFavorRow(std::max(row, favor->recordCount() > 0 ? 0 : -1));
    if (favor->recordCount() == 0) loaddocument(QString());
}

// Picks the file for button 1 (open), 2 (save) or 4 (merge). A cancelled dialog and an empty name
// end here alike. Only opening and merging need an existing file; a save may create one.
void browser::favorFileCommand(int button) {
    if (!s_.messages) return;
    const std::optional<QString> picked =
        button == 2 ? s_.messages->pickFile(QStringLiteral("Файл"), QString(),
                                            QStringLiteral("Вибрані (*.fvl)"), true)
                    : s_.messages->pickFile(QStringLiteral("Відкрити"), QString(),
                                            QStringLiteral("Вибрані (*.fvl)"));
    const QString file = picked.value_or(QString());
    if (file.isEmpty()) return;
    if (button == 2) {
        savefavorites(file);
        return;
    }
    if (!QFileInfo(file).isFile()) return;
    if (button == 1)
        openfavorites(file);
    else
        mergefavorites(file);
}

// Writes the list with a header carrying the catalogue id, which readFavorFile compares when the
// file is read back. A failure goes to the error log and into the result, without a message box.
bool browser::savefavorites(const QString& file) {
    xbase::Cursor* favor = cursorOf(QStringLiteral("FavorCursor"));
    if (!favor) return false;
    OrderDataHeader header{QStringLiteral("Вибране"), session_.fconfid,
                           QCoreApplication::applicationVersion(), QDateTime::currentDateTime()};
    if (platform::Status s = saveFavorFile(*favor, file, header); !s) {
        logError(QStringLiteral("savefavorites"), 1, s.message());
        return false;
    }
    return true;
}

// Shared path of opening and merging. A refusal is shown and ends the call before the grid is
// touched. After a good read the columns are brought up to date first, so that the model refresh
// and the selection of row 0 already show the current values.
void browser::readFavourites(const QString& file, bool replace) {
    xbase::Cursor* favor = cursorOf(QStringLiteral("FavorCursor"));
    DocumentBase* base = oConfig();
    if (!favor || !base) return;
    if (auto refused = readFavorFile(file, session_.fconfid, base->bdId(), *favor, replace)) {
        if (s_.messages) s_.messages->tell(refused->text, refused->icon, refused->title);
        return;
    }
    refreshFavorColumns(*favor);
    favorGrid->model()->refresh();
    refreshFavourites();
    if (favor->recordCount() > 0) showFavorRow(0);
}

// A file holds the values of the day it was saved, so the database's favourites fields are copied
// over them from the documents table, matched by id. A field missing on either side is passed
// over, and a row whose id is empty or not found keeps what the file had.
void browser::refreshFavorColumns(xbase::Cursor& favor) {
    DocumentBase* base = oConfig();
    const QStringList fields = base ? base->favorFieldList() : QStringList();
    auto* main = dynamic_cast<xbase::WorkArea*>(session_.context()->find(QStringLiteral("main")));
    const int id = favor.fieldIndex(QStringLiteral("id"));
    if (fields.isEmpty() || !main || id < 0) return;
    std::vector<std::pair<int, int>> pairs;  // favourites column, documents column
    for (const QString& f : fields)
        if (favor.fieldIndex(f) >= 0 && main->fieldIndex(f) >= 0)
            pairs.emplace_back(favor.fieldIndex(f), main->fieldIndex(f));
    if (pairs.empty()) return;
    // The seeks move the current record of "main", a work area found by alias in the session and
    // used elsewhere too, so its position is put back after the loop.
    const uint32_t remembered = main->currentRecno();
    for (uint32_t row = 1; row <= favor.recordCount(); ++row) {
        const QString key = favor.valueAt(row, id).asText().trimmed();
        if (key.isEmpty()) continue;
        auto found = main->seek(xbase::Value::text(key));
        if (!found || !*found || main->eof()) continue;  // not in the database: kept as read
        for (const auto& [to, from] : pairs)
            platform::ignoreResult(favor.setValueAt(row, to, main->value(from)),
                                   "a favourite keeps the values it was read with");
    }
    main->goTo(remembered);
    favor.goTop();
}

void browser::openfavorites(const QString& file) { readFavourites(file, true); }
void browser::mergefavorites(const QString& file) { readFavourites(file, false); }

// Looks up this computer's autosave setting. nullopt means the table could not be consulted; false
// means it was, but has no usable columns or no matching row, or the setting is off. Both callers
// here treat nullopt as off.
std::optional<bool> browser::favouritesAutosaveOn() {
    DocumentBase* base = oConfig();
    if (!base || !base->database().hasTable(QStringLiteral("setusers"))) return std::nullopt;
    auto t = base->database().openTable(QStringLiteral("setusers"));
    if (!t) return std::nullopt;
    const int muser = (*t)->fieldIndex(QStringLiteral("muser"));
    const int machine = (*t)->fieldIndex(QStringLiteral("machine"));
    const int tset = (*t)->fieldIndex(QStringLiteral("tset"));
    if (muser < 0 || machine < 0 || tset < 0) return false;
    const QString me = platform::computerName().trimmed().toLower();
    xbase::Reader rd(**t);
    while (rd.next()) {
        const auto marker = rd.value(muser);
        const auto name = rd.value(machine);
        // A setting is a row with this marker in muser and the computer's name in machine,
        // compared without case or outer spaces. The first such row decides: tset 1 is on, another
        // value off.
        if (!marker || !name || marker->asText().trimmed() != QLatin1String("_fvlsave_") ||
            name->asText().trimmed().toLower() != me)
            continue;
        const auto on = rd.value(tset);
        return on && on->asNumber() == 1;
    }
    return false;
}

// An empty result means no autosave is possible: no open database, no data folder, or codes that
// do not form a plain file name. Only the last case is reported to the user.
QString browser::favouritesAutosaveFile() {
    DocumentBase* base = oConfig();
    const QString folder = s_.context ? s_.context->drdata : QString();
    if (!base || folder.isEmpty()) return QString();
    auto path = autosavePath(folder, base->bdId(), session_.fconfid);
    if (path) return *path;
    if (s_.messages)
        s_.messages->tell(path.message(), platform::mb::Ok + platform::mb::IconExclamation,
                          QStringLiteral("Вибране"));
    return QString();
}

// The setting is tested first, so with autosave off no path is built and no message about it can
// appear. A missing file is normal, for instance when the list was last left empty.
void browser::reopenFavourites() {
    if (!favouritesAutosaveOn().value_or(false)) return;
    const QString file = favouritesAutosaveFile();
    if (file.isEmpty() || !QFileInfo(file).isFile()) return;
    openfavorites(file);
}

// Counterpart of reopenFavourites. An empty list deletes the file even with autosave off, because
// the first operand of the || already decides; otherwise an old list could come back in a later
// run. A list with rows is written only when the setting is on.
void browser::autosaveFavourites() {
    xbase::Cursor* favor = cursorOf(QStringLiteral("FavorCursor"));
    if (!favor) return;
    const bool empty = favor->count() == 0;
    // Without autosave nothing of the file is touched but an empty list's leftover.
    const QString file =
        empty || favouritesAutosaveOn().value_or(false) ? favouritesAutosaveFile() : QString();
    if (file.isEmpty()) return;
    if (empty) {
        QFile::remove(file);
        return;
    }
    // The data folder may not exist yet, and saving does not create it.
    QDir().mkpath(QFileInfo(file).absolutePath());
    savefavorites(file);
}

}  // namespace browsing
