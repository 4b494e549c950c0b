#pragma once
// Event-loop waits for GUI tests: they poll and spin the loop, never sleep blind.
#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#ifdef QT_WIDGETS_LIB
#include <QWidget>
#endif
#include <functional>

namespace testgui {

// Spins the event loop until `pred` holds or `timeoutMs` passes; returns whether it holds.
inline bool waitFor(const std::function<bool()>& pred, int timeoutMs = 10000) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (pred()) loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start(10);
    if (!pred()) loop.exec();
    return pred();
}

// Delivers what the last step queued (posted events, deferred deletions), without waiting.
inline void settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

#ifdef QT_WIDGETS_LIB
// Until `w` is shown and the pages of its visible web views (of type View) are loaded.
template <typename View>
void waitPainted(QWidget* w) {
    waitFor([w] { return w->isVisible(); });
    for (View* view : w->findChildren<View*>())
        if (view->isVisible()) view->waitUntilReady();
    settle();
}
#endif

// Spins the event loop for `ms` milliseconds.
inline void pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace testgui
