#pragma once
// Drives windows that open modal loops: steps run in order, each once its condition holds,
// polled from the event loop. A step's action starts from a timer of its own, so an action
// that opens a modal loop (a dialog's exec, a menu's exec) leaves the polling running inside
// it for the steps after it.
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

namespace testgui {

class Script {
  public:
    struct Step {
        const char* what;
        std::function<bool()> ready;
        std::function<void()> act;
    };
    // A run that does not finish within timeoutMs closes the popups and modal dialogs that
    // are up, so that the test fails instead of hanging.
    explicit Script(std::vector<Step> steps, int timeoutMs = 60000) : steps_(std::move(steps)) {
        QObject::connect(&poll_, &QTimer::timeout, [this] { tick(); });
        poll_.start(10);
        watchdog_.setSingleShot(true);
        QObject::connect(&watchdog_, &QTimer::timeout, [] { unwind(); });
        watchdog_.start(timeoutMs);
    }
    bool done() const { return next_ == steps_.size() && started_; }
    // The step waited for; "" when all ran.
    std::string waiting() const {
        return next_ == steps_.size() ? std::string() : steps_[next_].what;
    }
    static void unwind() {
        while (QWidget* w = QApplication::activePopupWidget()) w->close();
        while (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
    }

  private:
    void tick() {
        if (next_ == steps_.size() || !started_) return;
        if (!steps_[next_].ready()) return;
        auto act = steps_[next_].act;
        ++next_;
        started_ = false;
        QTimer::singleShot(0, [this, act] {
            started_ = true;
            act();
        });
    }
    std::vector<Step> steps_;
    size_t next_ = 0;
    bool started_ = true;
    QTimer poll_, watchdog_;
};

// The popup menu that is up and shown, or none.
inline QMenu* shownPopup() {
    auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return m && m->isVisible() ? m : nullptr;
}

inline QAction* menuItem(QMenu* menu, const QString& text) {
    if (!menu) return nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

// Types a text into a widget key by key, letters outside ASCII too (QTest::keyClicks knows
// only ASCII).
inline void typeText(QWidget* w, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

}  // namespace testgui
