#include "flags/progress.h"

namespace flags {

QString percentText(int percent) { return QStringLiteral("%1%").arg(percent, 3); }

void ProgressTicker::step() {
    ++n_;
    if (!progress_ || n_ % 10 != 0 || total_ == 0) return;
    progress_->setBar(int(uint64_t(n_) * kBarUnits / total_));
    progress_->setLabel(percentText(int(uint64_t(n_) * 100 / total_)));
}

void ProgressTicker::finish() {
    if (!progress_) return;
    progress_->setBar(kBarUnits);
    progress_->setLabel(QStringLiteral("100%"));
    progress_->close();
}

}  // namespace flags
