/*
 * Edits the departments table in place and lets a caller pick one code from it. load() copies the
 * table into rows_ sorted by code and fills the grid, so that grid row i shows rows_[i], and
 * current() turns the grid's position into that index. add() or edit() begins an edit, cellLeft()
 * writes a changed cell to the table at once, and save() or undo() ends it. As the cells are
 * stored before save() runs, undo() writes back copy_, taken when the edit began. filling_ marks
 * changes the code makes itself, so they are not taken for typing.
 */
#include "adminui/frmotdel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/errorlog.h"
#include "platform/gui/controls.h"
#include "platform/messages.h"
#include "xbase/table.h"

namespace adminui {

using xbase::Value;

// Nothing is cut off: "7" becomes "0007", an empty text becomes "0000", and "12345" stays as it
// is.
QString departmentCode(const QString& typed) { return typed.trimmed().rightJustified(4, u'0'); }

frmotdel::frmotdel(const QString& path, const QString& current, platform::Messages* messages,
                   QWidget* parent, const QString& programFolder)
    : baseform(parent, programFolder), messages_(messages) {
    setObjectName(QStringLiteral("frmotdel"));
    setWindowTitle(QStringLiteral("Довідник підрозділів"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    // When the open fails, table_ stays null and the window still appears, with no rows. The
    // editing methods test table_ first and return.
    if (auto t = xbase::Table::open(path, xbase::OpenMode::Shared)) table_ = std::move(*t);
    auto* v = new QVBoxLayout(this);
    auto* buttons = new QHBoxLayout;
    auto button = [&](const char* name, const char* picture, const QString& tip) {
        // this-> is needed because the constructor's parameter of the same name hides the method;
        // current() below is called in the same way for the same reason.
        auto* b = new platform::vcbutton(this, name, this->programFolder(), picture, tip);
        buttons->addWidget(b);
        return b;
    };
    add_ = button("cmdAdd", "picts\\new.ico", QStringLiteral("Додати запис (F5)"));
    edit_ = button("cmdEdit", "picts\\edit.ico", QStringLiteral("Редагувати  запис (F4)"));
    del_ = button("cmdDel", "picts\\file_del.ico", QStringLiteral("Видалити  запис (F8)"));
    save_ = button("cmdSave", "picts\\save.ico", QStringLiteral("Зберегти"));
    undo_ = button("cmdUndo", "picts\\undo.ico", QStringLiteral("Відміна (Esc)"));
    buttons->addStretch();
    out_ = button("cmdOut", "picts\\checkmark.ico", QStringLiteral("Вибрати значення"));
    exit_ = button("cmdExit", "shutdown.ico", QStringLiteral("Вихід"));
    grid_ = new QTableWidget(this);
    grid_->setObjectName(QStringLiteral("grdOtdel"));
    grid_->setColumnCount(2);
    grid_->setHorizontalHeaderLabels({QStringLiteral("Код"), QStringLiteral("Назва підрозділу")});
    grid_->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->verticalHeader()->hide();
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    v->addLayout(buttons);
    v->addWidget(grid_);
    connect(add_, &QToolButton::clicked, this, &frmotdel::add);
    connect(edit_, &QToolButton::clicked, this, &frmotdel::edit);
    connect(del_, &QToolButton::clicked, this, &frmotdel::remove);
    connect(save_, &QToolButton::clicked, this, &frmotdel::save);
    connect(undo_, &QToolButton::clicked, this, &frmotdel::undo);
    // cno_ is set here and nowhere else, so closing by the exit button leaves it empty. With no
    // current row the window closes as accepted but still without a code.
    connect(out_, &QToolButton::clicked, this, [this] {
        const int r = this->current();
        if (r >= 0) cno_ = rows_[size_t(r)].no;
        accept();
    });
    connect(exit_, &QToolButton::clicked, this, &QDialog::reject);
    // itemChanged is also raised when the code sets an item or its text, and filling_ keeps those
    // changes from being written to the table.
    connect(grid_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* it) {
        if (!filling_) cellLeft(it->row(), it->column());
    });
    load(current);
    setState(false);
    resize(520, 380);
}

frmotdel::~frmotdel() = default;

// The result of exec() is not needed: an empty cno() already says that nothing was chosen. The
// code is copied into the return value before the dialog goes away.
std::optional<QString> frmotdel::choose(const QString& path, const QString& current,
                                        platform::Messages* messages, QWidget* parent,
                                        const QString& programFolder) {
    frmotdel d(path, current, messages, parent, programFolder);
    d.exec();
    return d.cno();
}

// A record number other than 0 decides alone which row becomes current; the code is compared only
// when the number is 0. When nothing matches, the first row is taken, and an empty table gets no
// current row.
void frmotdel::load(const QString& currentCode, uint32_t currentRecno) {
    rows_.clear();
    if (table_) {
        platform::ignoreResult(table_->refresh(), "the rows last read stand");
        xbase::Reader rd(*table_);
        while (rd.next()) {
            auto no = rd.value(QStringLiteral("no"));
            auto name = rd.value(QStringLiteral("name"));
            rows_.push_back({rd.recno(), no ? no->asText().trimmed() : QString(),
                             name ? name->asText().trimmed() : QString()});
        }
    }
    // Codes compare as text, which agrees with their numeric order because they are padded: "0009"
    // comes before "0010". The stable sort keeps rows with equal codes in stored order.
    std::stable_sort(rows_.begin(), rows_.end(),
                     [](const Row& a, const Row& b) { return a.no < b.no; });
    filling_ = true;
    grid_->setRowCount(int(rows_.size()));
    int at = rows_.empty() ? -1 : 0;
    for (size_t i = 0; i < rows_.size(); ++i) {
        grid_->setItem(int(i), 0, new QTableWidgetItem(rows_[i].no));
        grid_->setItem(int(i), 1, new QTableWidgetItem(rows_[i].name));
        if ((currentRecno && rows_[i].recno == currentRecno) ||
            (!currentRecno && !currentCode.isEmpty() && rows_[i].no == currentCode && at == 0))
            at = int(i);
    }
    filling_ = false;
    if (at >= 0) grid_->setCurrentCell(at, 0);
}

// Gives -1 when the grid has no current row or one beyond rows_, so callers test for a negative
// value before indexing.
int frmotdel::current() const {
    const int r = grid_->currentRow();
    return r >= 0 && r < int(rows_.size()) ? r : -1;
}

void frmotdel::setState(bool editing) {
    editing_ = editing;
    // Outside an edit the grid accepts no typing at all, so a cell can be opened only after add()
    // or edit() has run.
    grid_->setEditTriggers(editing ? QAbstractItemView::AllEditTriggers
                                   : QAbstractItemView::NoEditTriggers);
    edit_->setVisible(!editing);
    del_->setVisible(!editing);
    save_->setVisible(editing);
    undo_->setVisible(editing);
    add_->setEnabled(!editing);
    out_->setEnabled(!editing);
    exit_->setEnabled(!editing);
    grid_->setFocus();
}

// Brings the typed text to its stored form and puts the same value in the cell, in rows_ and in
// the table. In column 0 "12" becomes "0012"; in the name column " sales " becomes "SALES", but
// only while an edit is open.
void frmotdel::cellLeft(int row, int column) {
    if (row < 0 || row >= int(rows_.size()) || !table_) return;
    Row& r = rows_[size_t(row)];
    QTableWidgetItem* it = grid_->item(row, column);
    if (!it) return;
    QString value = it->text();
    if (column == 0)
        value = departmentCode(value);
    else if (editing_)
        value = value.trimmed().toUpper();
    // Setting the text raises itemChanged again; without the flag this method would call itself.
    filling_ = true;
    it->setText(value);
    filling_ = false;
    (column == 0 ? r.no : r.name) = value;
    // The write goes out now, one field at a time, and does not wait for save(). The record number
    // is used because the grid's order is not the table's order.
    const platform::Status s = table_->replace(
        r.recno, column == 0 ? QStringLiteral("no") : QStringLiteral("name"), Value::text(value));
    if (!s && messages_)
        messages_->ask(s.message(), platform::mb::Ok + platform::mb::IconError,
                       QStringLiteral("Помилка"));
}

// Appends a blank record straight away, so it exists in the table before anything is typed. Its
// row goes at the bottom of the grid and moves to its sorted place at the next load().
void frmotdel::add() {
    if (editing_ || !table_) return;
    auto added = table_->append({});
    if (!added) {
        if (messages_)
            messages_->ask(added.message(), platform::mb::Ok + platform::mb::IconError,
                           QStringLiteral("Помилка"));
        return;
    }
    filling_ = true;
    const int row = int(rows_.size());
    rows_.push_back({*added, QString(), QString()});
    grid_->setRowCount(row + 1);
    grid_->setItem(row, 0, new QTableWidgetItem(QString()));
    grid_->setItem(row, 1, new QTableWidgetItem(QString()));
    filling_ = false;
    grid_->setCurrentCell(row, 0);
    // copy_ carries the new record's number with empty texts, and dodane_ tells undo() to delete
    // that record after restoring it.
    copy_ = rows_.back();
    dodane_ = true;
    setState(true);
}

void frmotdel::edit() {
    const int r = current();
    if (editing_ || r < 0 || !table_) return;
    // The lock comes before the edit state: if another user holds the record, the window stays as
    // it was and nothing has to be taken back.
    if (platform::Status s = table_->lockRecord(rows_[size_t(r)].recno); !s) {
        if (messages_)
            messages_->ask(QStringLiteral("Запис використовується іншим користувачем"),
                           platform::mb::Ok, QStringLiteral("Повідомлення"), 5000);
        return;
    }
    copy_ = rows_[size_t(r)];
    dodane_ = false;
    setState(true);
}

void frmotdel::save() {
    if (!editing_) return;
    // A cell still open goes into the table first.
    if (QWidget* editor = grid_->focusWidget(); editor && editor != grid_) grid_->setFocus();
    grid_->setCurrentItem(grid_->currentItem());
    const int r = current();
    // The edit state ends only after the open cell has been committed above, since cellLeft()
    // trims and capitalizes a name only while editing_ is set.
    setState(false);
    if (r >= 0 && table_)
        platform::ignoreResult(table_->unlockRecord(rows_[size_t(r)].recno),
                               "the lock goes when the table closes");
}

void frmotdel::undo() {
    if (!editing_ || !table_) return;
    const int r = current();
    if (r >= 0) {
        // Both fields go back in one call, whichever of them was changed, because cellLeft() may
        // already have stored either.
        platform::ignoreResult(
            table_->replace(copy_.recno, {{QStringLiteral("no"), Value::text(copy_.no)},
                                          {QStringLiteral("name"), Value::text(copy_.name)}}),
            "undoing an edit");
        platform::ignoreResult(table_->unlockRecord(copy_.recno),
                               "the lock goes when the table closes");
        if (dodane_) platform::ignoreResult(table_->deleteRecord(copy_.recno), "undoing an edit");
    }
    editing_ = false;
    // After a cancelled addition the row above becomes current: a new row at index 5 gives the
    // record at index 4. A cancelled edit returns to its own record.
    const uint32_t back = dodane_ && r > 0 ? rows_[size_t(r - 1)].recno : copy_.recno;
    dodane_ = false;
    load(QString(), back);
    setState(false);
}

void frmotdel::remove() {
    const int r = current();
    if (editing_ || r < 0 || !table_) return;
    const int answer = messages_
                           ? messages_->ask(QStringLiteral("Ви справді хочете видалити цей запис"),
                                            platform::mb::YesNo + platform::mb::IconQuestion +
                                                platform::mb::DefButton2,
                                            QStringLiteral("Застереження"))
                           : platform::answer::No;
    // Starts as a failure so that any answer other than Yes counts as not deleted in the steps
    // below. Without a messages object the answer is No.
    platform::Status gone = platform::Status::fail(QString());
    if (answer == platform::answer::Yes) gone = table_->deleteRecord(rows_[size_t(r)].recno);
    if (answer == platform::answer::Yes && !gone && messages_)
        messages_->tell(gone.message(), platform::mb::Ok + platform::mb::IconError,
                        QStringLiteral("Помилка"));
    // Whatever the answer, the next row becomes current (the previous one at the end).
    const bool deleted = bool(gone);
    // With five rows and row 2 current, deleting leaves four and next stays 2, which is the old
    // row 3; refusing gives next 3, the same row. Deleting row 4 gives next 4, which is brought
    // back to 3.
    int next = deleted ? r : r + 1;
    std::vector<uint32_t> after;
    for (size_t i = 0; i < rows_.size(); ++i)
        if (!(deleted && int(i) == r)) after.push_back(rows_[i].recno);
    if (next >= int(after.size())) next = int(after.size()) - 1;
    load(QString(), next >= 0 ? after[size_t(next)] : 0);
}

bool frmotdel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && isVisible()) {
        auto* w = qobject_cast<QWidget*>(watched);
        // Keys are taken only when the widget belongs to this window, so keys pressed in a message
        // box opened from here pass through.
        if (w && w->window() == this) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (!editing_) {
                // The comma runs the command and then returns true, which stops the key from
                // reaching the grid as well.
                if (key == Qt::Key_F5) return add(), true;
                if (key == Qt::Key_F4) return edit(), true;
                if (key == Qt::Key_F8) return remove(), true;
            } else if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp ||
                       key == Qt::Key_PageDown) {
                // Moving to another row ends the edit first, so the record being left is stored
                // and unlocked before the current row changes.
                save();
                return false;  // and the grid moves as usual
            } else if (key == Qt::Key_F4 || key == Qt::Key_F5 || key == Qt::Key_F8) {
                // During an edit these keys are swallowed, so they can neither start a second
                // command nor reach the open cell.
                return true;
            }
        }
    }
    return baseform::eventFilter(watched, event);
}

}  // namespace adminui
