#include "catalogue/htmlloader.h"

namespace catalogue {

htmlloader::htmlloader(QObject* parent) : QTimer(parent) {
    connect(this, &QTimer::timeout, this, &htmlloader::tick);
    start(1000);
}

void htmlloader::setInnerhtml(const QString& html) {
    innerhtml_ = html;
    loaded_ = false;
    writing_ = false;
    ++generation_;
    start(100);
}

void htmlloader::tick() {
    if (loaded_ || writing_ || !view_ || !view_->isLoaded()) return;
    writing_ = true;
    const int generation = generation_;
    QPointer<htmlloader> self(this);
    view_->setBodyHtml(innerhtml_, [self, generation](bool ok) {
        if (!self || generation != self->generation_) return;
        self->writing_ = false;
        if (!ok) return;  // no body yet: the next tick tries again
        self->loaded_ = true;
        self->stop();
        emit self->OnLoad();
    });
}

}  // namespace catalogue
