#include "shell/chmessagebox.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextOption>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "platform/messages.h"

namespace shell {
namespace {

// The text block's right edge, and its left edge with and without an icon.
constexpr int kTextRight = 613;
constexpr int kTextLeft = 17;
constexpr int kTextLeftIcon = 65;
constexpr int kTop = 10;
constexpr int kGap = 10;

struct ButtonSpec {
    const char16_t* caption;
    int code;
};

// The caption of the application's outer window, for a box opened without a title.
QString outerCaption(QWidget* parent) {
    if (parent) return parent->window()->windowTitle();
    QWidget* fallback = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!qobject_cast<QMainWindow*>(w)) continue;
        if (w->isVisible()) return w->windowTitle();
        if (!fallback) fallback = w;
    }
    if (fallback) return fallback->windowTitle();
    return QGuiApplication::applicationDisplayName();
}

}  // namespace

ChMessageBox::ChMessageBox(const QVariant& emessagetext, int ndialogboxtype,
                           const QString& ctitlebartext, int ntimeout, const QString& cchecktext,
                           QWidget* parent)
    : QDialog(parent),
      messagetext_(emessagetext.toString()),
      dialogtype_(ndialogboxtype),
      ctitlebartext_(ctitlebartext.isNull() ? outerCaption(parent) : ctitlebartext),
      ntimeout_(std::max(0, ntimeout)),
      cchecktext_(cchecktext) {
    setObjectName(QStringLiteral("ChMessageBox"));
    setModal(true);
    result_ = platform::answer::Cancel;
    applyType();
    check_ = new QCheckBox(cchecktext_, this);
    check_->setObjectName(QStringLiteral("check"));
    check_->setVisible(!cchecktext_.isEmpty());
    connect(check_, &QCheckBox::toggled, this, qOverload<>(&QWidget::update));
    measure();
    setWindowTitle(ctitlebartext_);
    if (ntimeout_ > 0) {
        timer_ = new QTimer(this);
        timer_->setSingleShot(true);
        timer_->setInterval(ntimeout_);
        // The time-out closes with the preset result; the default button is not pressed.
        connect(timer_, &QTimer::timeout, this, [this] { done(result_); });
    }
    placeControls();
}

ChMessageBox::~ChMessageBox() = default;

int ChMessageBox::ask(const QVariant& emessagetext, int ndialogboxtype,
                      const QString& ctitlebartext, int ntimeout, const QString& cchecktext,
                      QWidget* parent) {
    ChMessageBox box(emessagetext, ndialogboxtype, ctitlebartext, ntimeout, cchecktext, parent);
    return box.run();
}

int ChMessageBox::run() {
    exec();
    return result_;
}

void ChMessageBox::applyType() {
    static const QList<ButtonSpec> sets[] = {
        {{u"Ok", 1}},
        {{u"OK", 1}, {u"Скасувати", 2}},
        {{u"Перервати", 3}, {u"Повторити", 4}, {u"Пропустити", 5}},
        {{u"Так", 6}, {u"Ні", 7}, {u"Скасувати", 2}},
        {{u"Так", 6}, {u"Ні", 7}},
        {{u"Повторити", 4}, {u"Скасувати", 2}},
    };
    int set = platform::mb::buttonSet(dialogtype_);
    if (set > 5) set = 0;
    if (set == 0) result_ = platform::answer::Ok;
    // Esc presses the cancel button of the sets that have one; sets 2 and 4 cannot be
    // closed without an answer.
    closeBox_ = set != 2 && set != 4;
    for (const ButtonSpec& b : sets[set]) {
        auto* btn = new QPushButton(QString::fromUtf16(b.caption), this);
        btn->setObjectName(QStringLiteral("button%1").arg(buttons_.size() + 1));
        btn->setAutoDefault(true);
        const int code = b.code;
        connect(btn, &QPushButton::clicked, this, [this, code] { press(code); });
        buttons_ << btn;
        codes_ << code;
        if (code == platform::answer::Cancel && (set == 1 || set == 3 || set == 5)) cancel_ = btn;
    }

    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::MSWindowsFixedSizeDialogHint;
    if (closeBox_) flags |= Qt::WindowCloseButtonHint;
    setWindowFlags(flags);

    QStyle::StandardPixmap sp = QStyle::SP_CustomBase;
    switch (platform::mb::iconOf(dialogtype_)) {
        case 1:
            sp = QStyle::SP_MessageBoxCritical;
            nicon_ = 32513;
            break;
        case 2:
            sp = QStyle::SP_MessageBoxQuestion;
            nicon_ = 32514;
            break;
        case 3:
            sp = QStyle::SP_MessageBoxWarning;
            nicon_ = 32515;
            break;
        case 4:
            sp = QStyle::SP_MessageBoxInformation;
            nicon_ = 32516;
            break;
        default:
            nicon_ = 0;
    }
    if (nicon_) {
        const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        icon_ =
            style()->standardIcon(sp, nullptr, this).pixmap(QSize(size, size), devicePixelRatio());
    }

    const int def = platform::mb::defaultButtonOf(dialogtype_);
    const int index = def == 1 ? 1 : def == 2 ? 2 : 0;
    default_ = buttons_.value(index, buttons_.first());
    default_->setDefault(true);
}

QRect ChMessageBox::iconRect() const {
    if (icon_.isNull()) return {};
    return QRect(QPoint(10, 10), icon_.deviceIndependentSize().toSize());
}

void ChMessageBox::measure() {
    ensurePolished();
    const int left =
        icon_.isNull() ? kTextLeft : std::max(kTextLeftIcon, iconRect().right() + 1 + 23);
    const int maxWidth = kTextRight - left;
    QString text = messagetext_;
    text.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    text.replace(u'\r', QChar::LineSeparator);
    text.replace(u'\n', QChar::LineSeparator);

    // One layout both measures and draws, so the two cannot disagree.
    text_ = std::make_unique<QTextLayout>(text, font());
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text_->setTextOption(opt);
    text_->setCacheEnabled(true);
    text_->beginLayout();
    qreal height = 0, width = 0;
    for (;;) {
        QTextLine line = text_->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(maxWidth);
        width = std::max(width, line.naturalTextWidth());
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    text_->endLayout();
    const int blockWidth = int(std::ceil(width));
    // Each line centred within the block.
    for (int i = 0; i < text_->lineCount(); ++i) {
        QTextLine line = text_->lineAt(i);
        line.setPosition(QPointF((blockWidth - line.naturalTextWidth()) / 2, line.y()));
    }
    labelrect_ = QRect(left, kTop, blockWidth, int(std::ceil(height)));
}

void ChMessageBox::placeControls() {
    const int n = int(buttons_.size());
    int w = 0, h = 0;
    for (QPushButton* b : buttons_) {
        const QSize s = b->sizeHint();
        w = std::max({w, s.width(), 75});
        h = std::max(h, s.height());
    }
    const bool checkShown = !cchecktext_.isEmpty();
    const QSize cs = check_->sizeHint();

    int width = std::max({labelwidth() + 17, n * (w + kGap), 170});
    if (checkShown) width = std::max(width, kGap + cs.width() + kGap);
    // The buttons go below the text and, when it is taller, below the icon.
    int top = labelheight() + 20;
    if (!icon_.isNull()) top = std::max(top, iconRect().bottom() + 1 + kGap);
    const int height = top + h + (checkShown ? cs.height() : 0) + 15;

    int x = (width - (n * w + (n - 1) * kGap)) / 2;
    for (QPushButton* b : buttons_) {
        b->setGeometry(x, top, w, h);
        x += w + kGap;
    }
    if (checkShown) check_->setGeometry(kGap, height - cs.height() - 5, cs.width(), cs.height());
    setFixedSize(width, height);
}

QList<QPushButton*> ChMessageBox::buttons() const { return buttons_; }

QStringList ChMessageBox::lines() const {
    QStringList out;
    const QString t = text_->text();
    for (int i = 0; i < text_->lineCount(); ++i) {
        const QTextLine l = text_->lineAt(i);
        out << t.mid(l.textStart(), l.textLength()).trimmed();
    }
    return out;
}

void ChMessageBox::press(int code) {
    result_ = code;
    done(code);
}

void ChMessageBox::done(int r) {
    if (finished_) return;
    finished_ = true;
    if (timer_) timer_->stop();
    result_ = r;
    if (!cchecktext_.isEmpty() && check_->isChecked()) result_ = -result_;
    QDialog::done(result_);
}

void ChMessageBox::reject() {
    if (cancel_) cancel_->click();
}

void ChMessageBox::closeEvent(QCloseEvent* e) {
    if (!closeBox_) {
        e->ignore();
        return;
    }
    e->accept();
    done(result_);
}

void ChMessageBox::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        e->accept();
        reject();
        return;
    }
    QDialog::keyPressEvent(e);
}

void ChMessageBox::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // An empty caption would make the window system show the program's name instead: the
    // window itself gets a blank one.
    if (windowTitle().isEmpty() && windowHandle()) windowHandle()->setTitle(QStringLiteral(" "));
    if (shownOnce_) return;
    shownOnce_ = true;
    const QRect area = parentWidget() ? parentWidget()->window()->frameGeometry()
                       : screen()     ? screen()->availableGeometry()
                                      : QRect();
    if (area.isValid()) move(area.center() - rect().center());
    if (nicon_) QApplication::beep();
    default_->setFocus(Qt::OtherFocusReason);
    if (timer_) timer_->start();
}

void ChMessageBox::paintEvent(QPaintEvent* e) {
    QDialog::paintEvent(e);
    QPainter p(this);
    if (!icon_.isNull()) p.drawPixmap(iconRect().topLeft(), icon_);
    p.setPen(palette().color(QPalette::WindowText));
    text_->draw(&p, labelrect_.topLeft());
}

}  // namespace shell
