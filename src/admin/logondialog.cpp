#include "admin/logondialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMoveEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "admin/admintables.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/runcontext.h"

namespace admin {

QString loginProposal(const QStringList& logins, const QString& typedBeforeCursor, int cursor) {
    if (cursor < 3) return QString();
    const QString prefix = typedBeforeCursor.trimmed();
    if (prefix.isEmpty()) return QString();
    for (const QString& login : logins)
        if (login.startsWith(prefix, Qt::CaseSensitive)) return login;
    return QString();
}

QStringList storedLogins(const QString& folder) {
    QStringList out;
    auto t = openShared(tableFile(folder, kPerson));
    if (!t) return out;
    xbase::Reader rd(**t);
    while (rd.next()) {
        auto v = rd.value(QStringLiteral("Login"));
        QString login = v ? v->asText() : QString();
        while (login.endsWith(u' ')) login.chop(1);
        out << login;
    }
    return out;
}

logon::logon(platform::RunContext& context, Check checkpass, QStringList logins,
             platform::Messages* messages, QWidget* parent)
    : logon(context, std::move(checkpass), Logins([l = std::move(logins)] { return l; }), messages,
            parent) {}

logon::logon(platform::RunContext& context, Check checkpass, Logins logins,
             platform::Messages* messages, QWidget* parent)
    : QDialog(parent),
      context_(context),
      checkpass_(std::move(checkpass)),
      logins_(std::move(logins)),
      messages_(messages) {
    setObjectName(QStringLiteral("logon"));
    setWindowTitle(QStringLiteral("Тарвеск Вессар"));
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                   Qt::CustomizeWindowHint);
    login_ = new QLineEdit(this);
    login_->setObjectName(QStringLiteral("login"));
    login_->setMaxLength(15);
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("password"));
    password_->setMaxLength(15);
    password_->setEchoMode(QLineEdit::Password);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Логін користувача:"), login_);
    form->addRow(QStringLiteral("Пароль:"), password_);
    auto* ok = new QPushButton(QStringLiteral("Згода"), this);
    ok->setObjectName(QStringLiteral("agree"));
    ok->setAutoDefault(false);
    auto* no = new QPushButton(QStringLiteral("Відміна"), this);
    no->setObjectName(QStringLiteral("cancel"));
    no->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(no);
    // The window's icon and its picture beside the boxes, from the program folder.
    if (auto icon =
            platform::resolveExisting(QStringLiteral("PICTURES\\TKST16.ICO"), context_.dirstart))
        setWindowIcon(QIcon(*icon));
    picture_ = new QLabel(this);
    picture_->setObjectName(QStringLiteral("picture"));
    if (auto logi = platform::resolveExisting(QStringLiteral("picts\\logi.jpg"), context_.dirstart))
        picture_->setPixmap(QPixmap(*logi));
    picture_->setVisible(!picture_->pixmap().isNull());
    auto* fields = new QVBoxLayout;
    fields->addLayout(form);
    fields->addStretch();
    fields->addLayout(buttons);
    auto* box = new QHBoxLayout(this);
    box->addWidget(picture_, 0, Qt::AlignTop);
    box->addLayout(fields, 1);
    connect(ok, &QPushButton::clicked, this, &logon::agree);
    connect(no, &QPushButton::clicked, this, &logon::cancel);
    login_->installEventFilter(this);
    password_->installEventFilter(this);
    highlight(login_, false);
    highlight(password_, false);
    setFixedSize(sizeHint().expandedTo(QSize(326, 136)));
}

void logon::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    const QRect area = parentWidget() ? parentWidget()->window()->frameGeometry()
                       : screen()     ? screen()->availableGeometry()
                                      : QRect();
    placed_.reset();
    if (area.isValid()) move(area.center() - rect().center());
    placed_ = pos();
}

void logon::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    // A drag of the title bar puts the window back where it was placed.
    if (placed_ && pos() != *placed_)
        QTimer::singleShot(0, this, [this] {
            if (placed_ && pos() != *placed_) move(*placed_);
        });
}

void logon::highlight(QLineEdit* box, bool on) {
    QFont f = box->font();
    f.setBold(on);
    f.setPointSize(on ? 10 : 9);
    box->setFont(f);
    QPalette p = box->palette();
    p.setColor(QPalette::Base, on ? QColor(255, 255, 210) : QColor(Qt::white));
    box->setPalette(p);
}

bool logon::eventFilter(QObject* watched, QEvent* event) {
    auto* box = qobject_cast<QLineEdit*>(watched);
    if (box && event->type() == QEvent::FocusIn) highlight(box, true);
    if (box && event->type() == QEvent::FocusOut) highlight(box, false);
    if (box == password_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            agree();
            return true;
        }
    }
    if (box == login_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut) ||
            key->matches(QKeySequence::Paste))
            return false;
        const QString text = key->text();
        if (text.isEmpty() || text.size() != 1 || !text[0].isPrint()) return false;
        // A login is typed from letters and digits only.
        if (!text[0].isLetterOrNumber()) return true;
        if (login_->hasSelectedText()) login_->del();
        login_->insert(text);
        const int cursor = login_->cursorPosition();
        const QString proposal =
            loginProposal(logins_ ? logins_() : QStringList(), login_->text().left(cursor), cursor);
        if (!proposal.isEmpty()) {
            login_->setText(proposal.left(login_->maxLength()));
            login_->setSelection(int(login_->text().size()), cursor - int(login_->text().size()));
        }
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void logon::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    QDialog::keyPressEvent(event);
}

void logon::agree() {
    const int left = all_sprob - n_sprob;
    auto failed = [&](const QString& first) {
        if (left > 0) {
            if (messages_)
                messages_->ask(
                    first + u'\n' + QStringLiteral("У Вас залишилось ") + QString::number(left) +
                        (left == 1 ? QStringLiteral(" спроба.") : QStringLiteral(" спроби.")) +
                        u'\n' + QStringLiteral("Зверніться до адміністратора."),
                    platform::mb::Ok + platform::mb::IconError, QStringLiteral("Попередження"),
                    15000);
            ++n_sprob;
            login_->setFocus();
        } else {
            context_.dostup = 0;
            reject();
        }
    };
    if (login_->text().trimmed().isEmpty()) {
        failed(QStringLiteral("Логін і пароль не може бути пустим!!!"));
        return;
    }
    if (checkpass_ && checkpass_(login_->text(), password_->text())) {
        context_.username = login_->text().trimmed();
        context_.dostup = 1;
        accept();
        return;
    }
    failed(QStringLiteral("Не вірний логін або пароль!!!"));
}

void logon::cancel() {
    context_.dostup = 0;
    reject();
}

}  // namespace admin

namespace admin {

zastavka::zastavka(std::function<void()> work, int waitMs, QWidget* parent)
    : QDialog(parent), work_(std::move(work)), waitMs_(waitMs) {
    setObjectName(QStringLiteral("zastavka"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    auto* box = new QVBoxLayout(this);
    auto* caption = new QLabel(QStringLiteral("Тарвеск"), this);
    QFont f = caption->font();
    f.setPointSize(18);
    f.setBold(true);
    caption->setFont(f);
    caption->setAlignment(Qt::AlignCenter);
    auto* text = new QLabel(QStringLiteral("Виконується перевірка бази ..."), this);
    text->setAlignment(Qt::AlignCenter);
    box->addWidget(caption);
    box->addWidget(text);
    setFixedSize(sizeHint().expandedTo(QSize(326, 136)));
}

int zastavka::exec() {
    show();
    QElapsedTimer t;
    t.start();
    waiting_ = true;
    while (waiting_ && t.elapsed() < waitMs_) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    waiting_ = false;
    if (work_) work_();
    close();
    return 0;
}

void zastavka::keyPressEvent(QKeyEvent* event) {
    waiting_ = false;
    QDialog::keyPressEvent(event);
}

}  // namespace admin
