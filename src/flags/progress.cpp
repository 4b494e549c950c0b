/*
 * Shows how far a pass has come: ProgressTicker turns counted rows into bar and percent updates,
 * and PostedProgress passes such calls on to a target by way of `home`, so that a pass can run
 * outside the window thread. PostedProgress remembers the last bar and label to drop repeats. The
 * posted calls hold the bare target pointer, so the target must outlive them.
 */
#include "flags/progress.h"

#include <QPointer>

#include "platform/longwork.h"

namespace flags {

QString percentText(int percent) { return QStringLiteral("%1%").arg(percent, 3); }

void ProgressTicker::step() {
    ++n_;
    // Updates at every tenth row; a total of 0 would divide by zero. Row 20 of 250 gives 20 * 100
    // / 250 = 8 percent.
    if (!progress_ || n_ % 10 != 0 || total_ == 0) return;
    progress_->setBar(int(uint64_t(n_) * kBarUnits / total_));
    progress_->setLabel(percentText(int(uint64_t(n_) * 100 / total_)));
}

// With 95 rows the last update comes at row 90, at 94 percent, so the full bar is set here.
void ProgressTicker::finish() {
    if (!progress_) return;
    progress_->setBar(kBarUnits);
    progress_->setLabel(QStringLiteral("100%"));
    progress_->close();
}

struct PostedProgress::State {
    QObject* home;
    Progress* target;
    platform::Coalesced<int> bar;
    platform::Coalesced<QString> label;
    int lastBar = -1;
    QString lastLabel;
    State(Progress* t, QObject* h)
        : home(h),
          target(t),
          bar(h, [t](const int& u) { t->setBar(u); }),
          label(h, [t](const QString& l) { t->setLabel(l); }) {}
};

PostedProgress::PostedProgress(Progress* target, QObject* home)
    : state_(std::make_unique<State>(target, home)) {}
PostedProgress::~PostedProgress() = default;

void PostedProgress::open() {
    Progress* t = state_->target;
    platform::postTo(state_->home, [t] { t->open(); });
}

void PostedProgress::setCaption(const QString& caption) {
    Progress* t = state_->target;
    platform::postTo(state_->home, [t, caption] { t->setCaption(caption); });
}

void PostedProgress::setBar(int units) {
    if (units == state_->lastBar) return;
    state_->bar.set(state_->lastBar = units);
}

void PostedProgress::setLabel(const QString& text) {
    if (text == state_->lastLabel) return;
    state_->label.set(state_->lastLabel = text);
}

void PostedProgress::close() {
    Progress* t = state_->target;
    platform::postTo(state_->home, [t] { t->close(); });
}

}  // namespace flags
