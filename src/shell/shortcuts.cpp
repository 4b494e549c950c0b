#include "shell/shortcuts.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include "kernel/openbase.h"
#include "platform/paths.h"

namespace shell {

namespace {

QPixmap picture(const QString& stored, const QString& programFolder) {
    const auto file = platform::resolveExisting(stored, programFolder);
    return file ? QPixmap(*file) : QPixmap();
}

}  // namespace

QString shortcutTooltip(const ShortcutDatabase& db) {
    return db.comment.trimmed().isEmpty()
               ? db.folder
               : db.folder + QStringLiteral(" (") + db.comment.trimmed() + QLatin1Char(')');
}

QStringList editorArguments(const QString& edbPath, const QString& keyboardLayout) {
    return {edbPath, QStringLiteral("*"), QStringLiteral("edit"), QStringLiteral(".not.DELETED()"),
            keyboardLayout};
}

bool isOwnDatabase(const QString& infoId) {
    return infoId.trimmed().toUpper().contains(QStringLiteral("XXXX"));
}

shortcut::shortcut(const QString& id, const QString& programFolder, QWidget* parent)
    : QFrame(parent), programFolder_(programFolder) {
    setObjectName(id);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setFixedWidth(96);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(2);
    icon_ = new QLabel(this);
    icon_->setObjectName(QStringLiteral("icon"));
    icon_->setAlignment(Qt::AlignCenter);
    QPixmap pic = picture(QStringLiteral("pictures\\forimagelist\\tkst.ico"), programFolder);
    // Without the installed picture the style's database icon stands in, so it can be seen.
    icon_->setPixmap(pic.isNull() ? style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(32, 32)
                                  : pic.scaled(32, 32, Qt::KeepAspectRatio));
    icon_->setMinimumHeight(34);
    overlay_ = new QLabel(icon_);
    overlay_->setPixmap(picture(QStringLiteral("pictures\\shot.bmp"), programFolder));
    overlay_->move(30, 18);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("caption"));
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(icon_);
    column->addWidget(label_);
    paintCaption(false);
}

QString shortcut::caption() const { return label_->text(); }

void shortcut::setCaption(const QString& text) {
    label_->setText(text);
    adjustSize();
}

void shortcut::paintCaption(bool focused) {
    label_->setStyleSheet(focused ? QStringLiteral("color: white; background: navy;")
                                  : QStringLiteral("color: black; background: transparent;"));
}

void shortcut::focusInEvent(QFocusEvent* e) {
    paintCaption(true);
    QFrame::focusInEvent(e);
}

void shortcut::focusOutEvent(QFocusEvent* e) {
    paintCaption(false);
    QFrame::focusOutEvent(e);
}

void shortcut::click() { emit clicked(this); }

void shortcut::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) click();
}

void shortcut::mousePressEvent(QMouseEvent* e) {
    setFocus(Qt::MouseFocusReason);
    if (e->button() != Qt::LeftButton) return;
    // The icon, the overlay and the caption only take the focus; the background drags.
    QWidget* at = childAt(e->position().toPoint());
    if (at == icon_ || at == overlay_ || at == label_) return;
    offset_ = e->position().toPoint();
}

void shortcut::mouseMoveEvent(QMouseEvent* e) { QFrame::mouseMoveEvent(e); }

void shortcut::mouseReleaseEvent(QMouseEvent* e) {
    if (!offset_) return;
    const QPoint grabbed = *offset_;
    offset_.reset();
    QWidget* surface = parentWidget();
    if (!surface) return;
    const QPoint drop = mapTo(surface, e->position().toPoint());
    if (!surface->rect().contains(drop)) return;
    // Dropped on a child window, not on the free surface: it stays.
    for (QWidget* w = surface->childAt(drop); w; w = w->parentWidget())
        if (qobject_cast<QMdiSubWindow*>(w)) return;
    move(drop - grabbed);
}

void shortcut::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Delete && e->modifiers() == Qt::NoModifier) {
        emit removeRequested(this);
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) {
        click();
        return;
    }
    QFrame::keyPressEvent(e);
}

void shortcut::contextMenuEvent(QContextMenuEvent* e) {
    QMenu menu(this);
    QFont bold = menu.font();
    bold.setBold(true);
    QAction* open = menu.addAction(QStringLiteral("Відкрити"));
    open->setFont(bold);
    QAction* edit = menu.addAction(QStringLiteral("Редагувати"));
    edit->setFont(bold);
    edit->setEnabled(
        bool(platform::resolveExisting(QStringLiteral("project\\vessarv.exe"), programFolder_)));
    menu.addSeparator();
    QAction* props = menu.addAction(QStringLiteral("Властивості"));
    QAction* chosen = menu.exec(e->globalPos());
    if (chosen == open) emit openRequested(this, QStringLiteral("docs"));
    if (chosen == edit) emit editRequested(this);
    if (chosen == props) emit propertiesRequested(this);
}

shortcuts::shortcuts(ShortcutStart* start, ShortcutStore& store, OpenDialog* dialog,
                     const QString& programFolder, QWidget* parent)
    : QDialog(parent), start_(start), store_(store), dialog_(dialog) {
    setObjectName(QStringLiteral("shortcuts"));
    setWindowTitle(QStringLiteral("Створення ярлика"));
    setModal(true);
    auto* all = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    auto* logo = new QLabel(this);
    logo->setPixmap(picture(QStringLiteral("pictures\\logo.png"), programFolder));
    body->addWidget(logo);
    pages_ = new QStackedWidget(this);
    body->addWidget(pages_, 1);
    all->addLayout(body, 1);

    auto* one = new QWidget(pages_);
    auto* oneLayout = new QVBoxLayout(one);
    oneLayout->addWidget(
        new QLabel(QStringLiteral("Виберіть базу даних, для якої створюється ярлик:"), one));
    auto* row = new QHBoxLayout;
    name_ = new QLineEdit(one);
    name_->setObjectName(QStringLiteral("dbname"));
    name_->setReadOnly(true);
    name_->installEventFilter(this);
    browse_ = new QPushButton(QStringLiteral("Огляд"), one);
    row->addWidget(name_, 1);
    row->addWidget(browse_);
    oneLayout->addLayout(row);
    oneLayout->addStretch();
    oneLayout->addWidget(
        new QLabel(QStringLiteral("Щоб продовжити, натисніть кнопку \"Далі\"."), one));
    pages_->addWidget(one);

    auto* two = new QWidget(pages_);
    auto* twoLayout = new QVBoxLayout(two);
    twoLayout->addWidget(new QLabel(QStringLiteral("Введіть ім'я ярлика:"), two));
    caption_ = new QLineEdit(two);
    caption_->setObjectName(QStringLiteral("caption"));
    twoLayout->addWidget(caption_);
    twoLayout->addStretch();
    twoLayout->addWidget(
        new QLabel(QStringLiteral("Щоб створити ярлик, натисніть кнопку \"Готово\"."), two));
    pages_->addWidget(two);

    auto* buttons = new QHBoxLayout;
    back_ = new QPushButton(QStringLiteral("< Назад"), this);
    next_ = new QPushButton(QStringLiteral("Далі >"), this);
    cancel_ = new QPushButton(QStringLiteral("Скасувати"), this);
    buttons->addStretch();
    buttons->addWidget(back_);
    buttons->addWidget(next_);
    buttons->addWidget(cancel_);
    all->addLayout(buttons);

    back_->setEnabled(false);
    next_->setEnabled(false);
    if (!start_->DbId.isEmpty())
        if (auto db = store_.lookup(start_->DbId)) {
            name_->setText(db->name.trimmed());
            id_ = start_->DbId;
            next_->setEnabled(true);
        }
    caption_->setText(start_->Caption);

    connect(browse_, &QPushButton::clicked, this, [this] {
        if (!dialog_) return;
        const auto id = dialog_->run();
        if (!id) return;
        const auto db = store_.lookup(*id);
        if (!db) return;
        name_->setText(db->name.trimmed());
        id_ = *id;
        next_->setEnabled(true);
        caption_->setText(db->name.trimmed());
        caption_->selectAll();
    });
    connect(back_, &QPushButton::clicked, this, [this] { showStep(1); });
    connect(next_, &QPushButton::clicked, this, [this] {
        if (step() == 1) {
            showStep(2);
            return;
        }
        start_->DbId = id_;
        start_->Caption = caption_->text();
        accept();
    });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    showStep(1);
}

int shortcuts::step() const { return pages_->currentIndex() + 1; }

void shortcuts::showStep(int step) {
    pages_->setCurrentIndex(step - 1);
    back_->setEnabled(step == 2);
    next_->setText(step == 1 ? QStringLiteral("Далі >") : QStringLiteral("Готово"));
    if (step == 2) next_->setEnabled(true);
}

bool shortcuts::eventFilter(QObject* o, QEvent* e) {
    if (o == name_ && e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
            name_->clear();
            id_.clear();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

bool shortcuts::run(ShortcutStart* start, ShortcutStore& store, OpenDialog* dialog,
                    const QString& programFolder, QWidget* parent) {
    shortcuts wizard(start, store, dialog, programFolder, parent);
    return wizard.exec() == QDialog::Accepted;
}

}  // namespace shell
