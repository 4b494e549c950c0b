#include "search/frmdov.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/errorlog.h"
#include "platform/messages.h"

namespace search {

namespace {

QString textAt(const xbase::Table& t, uint32_t recno, const QString& field) {
    auto v = t.value(recno, field);
    return v ? v->asText().trimmed() : QString();
}

}  // namespace

frmdov::frmdov(const QString& title, std::shared_ptr<xbase::Table> table, const QString& codeField,
               const QString& nameField, platform::Messages& messages, QWidget* parent,
               const QString& programFolder)
    : baseform(parent, programFolder),
      table_(std::move(table)),
      code_(codeField),
      name_(nameField),
      messages_(messages) {
    setObjectName(QStringLiteral("frmdov"));
    setWindowTitle(title);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    const struct {
        const char* name;
        const char* picture;
        const char* tip;
    } buttons[] = {
        {"cmdAdd", "picts\\new.ico", "Новий запис (Shift+F5)"},
        {"cmdEdit", "picts\\edit.ico", "Редагування (F4)"},
        {"cmdDel", "picts\\file_del.ico", "Знищення запису (F8)"},
        {"cmdSave", "picts\\save.ico", "Записати запис"},
        {"cmdUndo", "picts\\undo.ico", "Вихід без змін"},
        {"cmdExit", "picts\\delete.ico", "Вихід (Esc)"},
        {"cmdout", "picts\\Checkmark.ico", "Вибрати значення (Enter)"},
    };
    for (const auto& b : buttons) {
        auto* tb = new QToolButton(this);
        tb->setObjectName(QString::fromLatin1(b.name));
        tb->setText(QString::fromLatin1(b.name));
        tb->setIcon(picture(QString::fromLatin1(b.picture)));
        tb->setToolTip(QString::fromUtf8(b.tip));
        bar->addWidget(tb);
    }
    bar->addStretch();
    layout->addLayout(bar);
    grid_ = new QTableWidget(this);
    grid_->setObjectName(QStringLiteral("Grid1"));
    grid_->setColumnCount(2);
    grid_->setHorizontalHeaderLabels({QStringLiteral("Код"), QStringLiteral("Назва")});
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(grid_);
    connect(button("cmdAdd"), &QToolButton::clicked, this, &frmdov::cmdAdd);
    connect(button("cmdEdit"), &QToolButton::clicked, this, &frmdov::cmdEdit);
    connect(button("cmdDel"), &QToolButton::clicked, this, &frmdov::cmdDel);
    connect(button("cmdSave"), &QToolButton::clicked, this, &frmdov::cmdSave);
    connect(button("cmdUndo"), &QToolButton::clicked, this, &frmdov::cmdUndo);
    connect(button("cmdExit"), &QToolButton::clicked, this, [this] {
        result_.clear();
        reject();
    });
    connect(button("cmdout"), &QToolButton::clicked, this, [this] {
        if (const uint32_t rec = currentRecno()) result_ = textAt(*table_, rec, code_);
        accept();
    });
    reload(0);
    buttonon();
    resize(480, 360);
}

QToolButton* frmdov::button(const QString& name) const { return findChild<QToolButton*>(name); }

uint32_t frmdov::currentRecno() const {
    const int row = grid_->currentRow();
    return row >= 0 && row < recnos_.size() ? recnos_[row] : 0;
}

void frmdov::reload(int currentRow) {
    recnos_.clear();
    xbase::Reader r(*table_);
    while (r.next()) recnos_ << r.recno();
    grid_->setRowCount(int(recnos_.size()));
    for (int i = 0; i < recnos_.size(); ++i) {
        grid_->setItem(i, 0, new QTableWidgetItem(textAt(*table_, recnos_[i], code_)));
        grid_->setItem(i, 1, new QTableWidgetItem(textAt(*table_, recnos_[i], name_)));
    }
    if (!recnos_.isEmpty())
        grid_->setCurrentCell(std::clamp(currentRow, 0, int(recnos_.size()) - 1), 0);
}

void frmdov::buttonon() {
    editing_ = false;
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (const char* n : {"cmdSave", "cmdUndo"}) {
        button(QString::fromLatin1(n))->setVisible(false);
        button(QString::fromLatin1(n))->setEnabled(false);
    }
    for (const char* n : {"cmdDel", "cmdEdit", "cmdAdd", "cmdExit", "cmdout"}) {
        button(QString::fromLatin1(n))->setVisible(true);
        button(QString::fromLatin1(n))->setEnabled(true);
    }
}

void frmdov::buttonoff() {
    editing_ = true;
    grid_->setEditTriggers(QAbstractItemView::AllEditTriggers);
    for (const char* n : {"cmdSave", "cmdUndo"}) {
        button(QString::fromLatin1(n))->setVisible(true);
        button(QString::fromLatin1(n))->setEnabled(true);
    }
    for (const char* n : {"cmdDel", "cmdEdit"}) {
        button(QString::fromLatin1(n))->setVisible(false);
        button(QString::fromLatin1(n))->setEnabled(false);
    }
    for (const char* n : {"cmdAdd", "cmdExit", "cmdout"})
        button(QString::fromLatin1(n))->setEnabled(false);
}

void frmdov::cmdAdd() {
    auto rec = table_->append({});
    if (!rec) {
        messages_.tell(rec.message(), platform::mb::IconError, QStringLiteral("Повідомлення"));
        return;
    }
    reload(int(recnos_.size()));
    grid_->setCurrentCell(int(recnos_.indexOf(*rec)), 0);
    added_ = true;
    locked_ = *rec;
    platform::ignoreResult(table_->lockRecord(*rec), "the new row is edited without its lock");
    buttonoff();
}

void frmdov::cmdEdit() {
    const uint32_t rec = currentRecno();
    if (!rec) return;
    if (!table_->lockRecord(rec)) {
        messages_.ask(QStringLiteral("Запис використовується іншим користувачем"),
                      platform::mb::Ok + platform::mb::IconInformation,
                      QStringLiteral("Повідомлення"), 5000);
        return;
    }
    locked_ = rec;
    added_ = false;
    buttonoff();
}

void frmdov::cmdDel() {
    const uint32_t rec = currentRecno();
    if (!rec) return;
    if (messages_.ask(
            QStringLiteral("Ви справді хочете видалити цей запис?"),
            platform::mb::YesNo + platform::mb::IconExclamation + platform::mb::DefButton2,
            QStringLiteral("Застереження")) != platform::answer::Yes)
        return;
    const int row = grid_->currentRow();
    if (const platform::Status s = table_->deleteRecord(rec); !s)
        messages_.tell(s.message(), platform::mb::IconError, QStringLiteral("Повідомлення"));
    // The next row becomes current, or the previous one after the last.
    reload(row);
}

void frmdov::cmdSave() {
    const uint32_t rec = locked_;
    const int row = int(recnos_.indexOf(rec));
    if (rec && row >= 0) {
        // A failure to write leaves the row as it was and is told; the window goes on.
        const platform::Status s =
            table_->replace(rec, {{code_, xbase::Value::text(grid_->item(row, 0)->text())},
                                  {name_, xbase::Value::text(grid_->item(row, 1)->text())}});
        if (!s)
            messages_.tell(s.message(), platform::mb::IconError, QStringLiteral("Повідомлення"));
        platform::ignoreResult(table_->unlockRecord(rec), "the lock goes when the table closes");
    }
    locked_ = 0;
    added_ = false;
    reload(row);
    buttonon();
}

void frmdov::cmdUndo() {
    int row = int(recnos_.indexOf(locked_));
    if (locked_)
        platform::ignoreResult(table_->unlockRecord(locked_),
                               "the lock goes when the table closes");
    if (added_ && locked_) {
        platform::ignoreResult(table_->deleteRecord(locked_), "undoing a row just added");
        --row;
    }
    locked_ = 0;
    added_ = false;
    reload(row);
    buttonon();
}

bool frmdov::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched == grid_) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (!editing_ && (key == Qt::Key_F4 || key == Qt::Key_F5)) {
            cmdEdit();
            return true;
        }
        if (!editing_ && key == Qt::Key_F8) {
            cmdDel();
            return true;
        }
        if (editing_ && (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp ||
                         key == Qt::Key_PageDown)) {
            const int row = grid_->currentRow();
            cmdSave();
            grid_->setCurrentCell(row, 0);
        }
    }
    return baseform::eventFilter(watched, event);
}

QString frmdov::choose(const QString& title, std::shared_ptr<xbase::Table> table,
                       const QString& codeField, const QString& nameField,
                       platform::Messages& messages, QWidget* parent) {
    frmdov window(title, std::move(table), codeField, nameField, messages, parent);
    window.exec();
    return window.result();
}

}  // namespace search
