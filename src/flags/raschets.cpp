#include "flags/raschets.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace flags {

namespace {
constexpr int kPixelsPerUnit = 1;
}

raschets::raschets(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint),
      owner_(owner) {
    // Without a frame of the window system: no close, minimise or maximise box can end or
    // hide the work. The caption stands in the window, on a raised panel.
    setObjectName(QStringLiteral("raschets"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("panel"));
    panel->setFrameShape(QFrame::WinPanel);
    panel->setFrameShadow(QFrame::Raised);
    outer->addWidget(panel);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(16, 12, 16, 12);
    caption_ = new QLabel(this);
    caption_->setObjectName(QStringLiteral("caption"));
    layout->addWidget(caption_);
    auto* row = new QHBoxLayout;
    auto* track = new QFrame(this);
    track->setObjectName(QStringLiteral("track"));
    track->setFrameShape(QFrame::Box);
    track->setFixedSize(kBarUnits * kPixelsPerUnit + 2, 20);
    Container4 = new QFrame(track);
    Container4->setObjectName(QStringLiteral("Container4"));
    Container4->setAutoFillBackground(true);
    QPalette p = Container4->palette();
    p.setColor(QPalette::Window, QColor(0x31, 0x6A, 0xC5));
    Container4->setPalette(p);
    Container4->setGeometry(1, 1, 0, 18);
    row->addWidget(track);
    Label1 = new QLabel(percentText(0), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setMinimumWidth(40);
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(Label1);
    layout->addLayout(row);
    setFixedSize(sizeHint());
}

void raschets::open() {
    units_ = 0;
    Container4->setFixedWidth(0);
    Label1->setText(percentText(0));
    caption_->clear();
    setWindowTitle(QString());
    adjustSize();
    const QRect area = owner_ ? owner_->window()->frameGeometry()
                              : (screen() ? screen()->availableGeometry() : QRect());
    if (area.isValid()) move(area.center() - rect().center());
    show();
    raise();
    redraw();
}

void raschets::setCaption(const QString& caption) {
    setWindowTitle(caption);
    caption_->setText(caption);
    redraw();
}

void raschets::setBar(int units) {
    units_ = std::clamp(units, 0, kBarUnits);
    Container4->setFixedWidth(units_ * kPixelsPerUnit);
    redraw();
}

void raschets::setLabel(const QString& text) {
    Label1->setText(text);
    redraw();
}

QString raschets::label() const { return Label1->text(); }

void raschets::close() { hide(); }

void raschets::redraw() {
    if (!isVisible()) return;
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace flags
