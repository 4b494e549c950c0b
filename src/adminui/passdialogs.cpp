/*
 * Builds two modal password dialogs that differ in how they may be left. frmpass hands back the
 * trimmed text, or nothing when it was cancelled, and judges nothing itself. frmcheckpass compares
 * the text and stays open until it matches or the attempts are used up: eventFilter() counts,
 * confirm() decides, and leaving_ lets the close go through. Both of its outcomes end in accept(),
 * so a caller must read cpass() and not the dialog's result code.
 */
#include "adminui/passdialogs.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/gui/controls.h"
#include "platform/messages.h"

namespace adminui {

frmpass::frmpass(QWidget* parent, const QString& programFolder) : baseform(parent, programFolder) {
    setObjectName(QStringLiteral("frmpass"));
    // No title bar, but the window list and the task bar name it as its sibling is named.
    setWindowTitle(QStringLiteral("Тарвеск"));
    setWindowFlag(Qt::FramelessWindowHint);
    auto* v = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Підтвердіть пароль"), this);
    v->addWidget(label);
    box_ = new platform::vctextb(this);
    box_->setObjectName(QStringLiteral("txtpass"));
    box_->setEchoMode(QLineEdit::Password);
    v->addWidget(box_);
    auto* row = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("Згода"), this);
    ok->setObjectName(QStringLiteral("cmdok"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Відміна"), this);
    cancel->setObjectName(QStringLiteral("cmdcancel"));
    row->addWidget(ok);
    row->addWidget(cancel);
    v->addLayout(row);
    // cpass_ is set before accept() because ask() reads it as soon as exec() returns. A blank
    // entry gives an empty text, which is not the same as no value.
    connect(ok, &QPushButton::clicked, this, [this] {
        cpass_ = box_->text().trimmed();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, [this] {
        cpass_.reset();
        reject();
    });
    box_->setFocus();
}

std::optional<QString> frmpass::ask(QWidget* parent, const QString& programFolder) {
    frmpass d(parent, programFolder);
    d.exec();
    return d.cpass();
}

frmcheckpass::frmcheckpass(const QString& expected, platform::Messages* messages, QWidget* parent)
    : QDialog(parent), expected_(expected), messages_(messages) {
    setObjectName(QStringLiteral("frmcheckpass"));
    setWindowTitle(QStringLiteral("Тарвеск"));
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowStaysOnTopHint);
    auto* v = new QVBoxLayout(this);
    label_ = new QLabel(QStringLiteral("Підтвердіть пароль"), this);
    label_->setObjectName(QStringLiteral("lblpass"));
    v->addWidget(label_);
    box_ = new platform::vctextb(this);
    box_->setObjectName(QStringLiteral("txtpass"));
    box_->setEchoMode(QLineEdit::Password);
    box_->installEventFilter(this);
    v->addWidget(box_);
    confirm_ = new QPushButton(QStringLiteral("Підтвердити"), this);
    confirm_->setObjectName(QStringLiteral("cmdok"));
    v->addWidget(confirm_);
    connect(confirm_, &QPushButton::clicked, this, &frmcheckpass::confirm);
    // The label blinks while the dialog waits.
    blink_ = new QTimer(this);
    blink_->setInterval(500);
    connect(blink_, &QTimer::timeout, this, [this] { label_->setVisible(!label_->isVisible()); });
    blink_->start();
    box_->setFocus();
}

bool frmcheckpass::eventFilter(QObject* watched, QEvent* event) {
    // An attempt is counted when the box loses the focus, not in confirm(), which only reads the
    // count.
    if (watched == box_ && event->type() == QEvent::FocusOut) ++nattempt_n;
    return QDialog::eventFilter(watched, event);
}

void frmcheckpass::closeEvent(QCloseEvent* e) {
    // Close requests are refused until confirm() has set leaving_; with the empty reject(), Esc
    // does not end the dialog either.
    if (!leaving_) e->ignore();
}

void frmcheckpass::confirm() {
    if (box_->text().trimmed() == expected_.trimmed()) {
        result_ = true;
        leaving_ = true;
        accept();
        return;
    }
    // With nattempt at 3, counts of 1 and 2 report 2 and 1 attempts left, and a count of 3 ends
    // the dialog with result_ false.
    if (nattempt_n >= nattempt) {
        result_ = false;
        leaving_ = true;
        accept();
        return;
    }
    if (messages_)
        messages_->ask(QStringLiteral("Неправильно!!!\nУ Вас залишилось ") +
                           QString::number(nattempt - nattempt_n) + QStringLiteral(" спроби!!!"),
                       platform::mb::Ok + platform::mb::IconError, QStringLiteral("Повідомлення"),
                       5000);
    box_->clear();
    // The focus has to return to the box, since only losing it again counts the next attempt.
    box_->setFocus();
}

}  // namespace adminui
