#include "platform/gui/baseform.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QScreen>
#include <QToolButton>

#include "platform/paths.h"
#include "platform/runcontext.h"

namespace platform {

baseform::baseform(QWidget* parent, const QString& programFolder)
    : QDialog(parent),
      folder_(programFolder.isEmpty() ? RunContext::programFolder() : programFolder) {
    setWindowTitle(QStringLiteral("Form"));
    setModal(true);
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setWindowIcon(picture(QStringLiteral("picts\\48x48\\apps1.ico")));
    // Keys reach the window before the focused control.
    qApp->installEventFilter(this);
}

QIcon baseform::picture(const QString& stored) const {
    const auto file = resolveExisting(stored, folder_);
    return file ? QIcon(*file) : QIcon();
}

void baseform::unloadConfirmed() {
    queryUnload();
    accept();
}

bool baseform::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && isVisible()) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->window() == this) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
                escape();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void baseform::keyPressEvent(QKeyEvent* event) {
    // QDialog would reject on Esc without queryUnload; the filter has taken it already.
    if (event->key() == Qt::Key_Escape) {
        escape();
        return;
    }
    QDialog::keyPressEvent(event);
}

void baseform::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (centred_) return;
    centred_ = true;
    const QRect area = parentWidget() ? parentWidget()->window()->frameGeometry()
                       : screen()     ? screen()->availableGeometry()
                                      : QRect();
    if (area.isValid()) move(area.center() - rect().center());
}

ok_undo::ok_undo(baseform* window) : QWidget(window), window_(window) {
    setObjectName(QStringLiteral("ok_undo"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    ok_ = new QToolButton(this);
    ok_->setObjectName(QStringLiteral("cmd_ok"));
    ok_->setIcon(window->picture(QStringLiteral("picts\\24x24\\save.ico")));
    ok_->setIconSize(QSize(24, 24));
    ok_->setToolTip(QStringLiteral("Зберегти"));
    undo_ = new QToolButton(this);
    undo_->setObjectName(QStringLiteral("cmd_undo"));
    undo_->setIcon(window->picture(QStringLiteral("picts\\24x24\\undo.ico")));
    undo_->setIconSize(QSize(24, 24));
    undo_->setToolTip(QStringLiteral("Відміна"));
    row->addStretch();
    row->addWidget(ok_);
    row->addWidget(undo_);
    connect(ok_, &QToolButton::clicked, this, [this] {
        if (store_) store_();
        window_->unloadConfirmed();
    });
    connect(undo_, &QToolButton::clicked, window_, &QDialog::reject);
}

}  // namespace platform
