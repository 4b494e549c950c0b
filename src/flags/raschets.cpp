/*
 * Shows a long pass in a small frameless window, and can run that pass in a worker while the
 * calling thread keeps its event loop. Whether onCancel_ is set decides the way of drawing: with
 * it the event loop is free and redraw() only schedules a paint, without it the pass holds the
 * thread and redraw() paints at once. runPass sets it, starts the worker, waits and clears it; the
 * worker's progress comes back to the window through PostedProgress.
 */
#include "flags/raschets.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/longwork.h"
#include "xbase/database.h"

namespace flags {

namespace {
constexpr int kPixelsPerUnit = 1;
}

raschets::raschets(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint), owner_(owner) {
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
    // The box line takes one pixel on each side: 250 units give a track 252 wide, and the fill
    // starts at 1,1 with a height of 18 out of 20.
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
    cancel_ = new QPushButton(QStringLiteral("Скасувати"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->hide();
    layout->addWidget(cancel_, 0, Qt::AlignHCenter);
    // One click is enough: the button stays disabled until setCancel() enables it again.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (onCancel_) onCancel_();
        cancel_->setEnabled(false);
    });
    setFixedSize(sizeHint());
}

// Qt applies a new modality only when the window is next shown, so it is changed only while
// hidden: call this before open().
void raschets::setCancel(std::function<void()> cancel) {
    onCancel_ = std::move(cancel);
    // The window it belongs to takes no input meanwhile: its commands would meet the pass.
    if (!isVisible()) setWindowModality(onCancel_ ? Qt::WindowModal : Qt::NonModal);
    cancel_->setEnabled(true);
    cancel_->setVisible(bool(onCancel_));
    // The button came or went, so the fixed size is taken anew from the layout.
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
    // move() sets the top-left corner, so half the window's own size is taken off: an area centred
    // on (500, 400) and a window centre of (150, 50) give (350, 350).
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
    // Counts out of range stop at the ends: 260 gives 250 and -3 gives 0.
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
    if (onCancel_) {
        update();
        return;
    }
    // User input is left in the queue, so a click or a key cannot start another command in the
    // middle of the pass.
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

FlagProgram::Result runPass(FlagProgram& program, const FlagEnvironment& env,
                            const QString& pdatapath, raschets& window,
                            const std::function<void()>& started) {
    platform::LongWork work;
    window.setCancel([&work] { work.cancel(); });
    // Only the path crosses into the worker, which opens its own handles and leaves those of
    // env.database to this thread.
    const QString container = env.database ? env.database->path() : QString();
    FlagProgram::Result result;
    work.start([&](platform::WorkContext& c) {
        PostedProgress progress(&window, &window);
        FlagEnvironment worker = env;
        worker.context = nullptr;
        worker.messages = nullptr;
        worker.progress = &progress;
        // The window's Cancel, or the caller's own word.
        worker.cancelled = [&c, &env] {
            // Either source stops the pass. The caller's function is called from the worker, and
            // env stays valid because runPass waits for the end.
            return c.cancelled() || (env.cancelled && env.cancelled());
        };
        auto db = xbase::Database::open(container, xbase::OpenMode::Shared);
        if (!db) {
            result.outcome = FlagProgram::Outcome::Failed;
            result.message = db.message();
            return;
        }
        auto docs = (*db)->openTable(QStringLiteral("docs"), xbase::OpenMode::Shared);
        if (!docs) {
            result.outcome = FlagProgram::Outcome::Failed;
            result.message = docs.message();
            return;
        }
        result = program.pass(**docs, **db, pdatapath, worker);
    });
    if (started) started();
    work.waitForFinished();
    // A pass that did not reach its end may have left the window open; hiding it a second time
    // changes nothing.
    if (result.outcome != FlagProgram::Outcome::Done) window.close();
    // The stored function refers to the local `work`, so it must go before this function returns.
    window.setCancel({});
    return result;
}

}  // namespace flags
