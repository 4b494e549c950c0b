// A top-level window with the title given as the argument, for the window-list test. Prints
// "ready" and its X window id once the window is on screen and ends when its standard input closes.
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    QWidget w;
    w.setWindowTitle(QString::fromUtf8(argv[1]));
    w.resize(200, 100);
    w.show();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (w.windowHandle() && w.windowHandle()->isExposed()) {
            poll.stop();
            std::printf("ready %llu\n", static_cast<unsigned long long>(w.winId()));
            std::fflush(stdout);
        }
    });
    poll.start(20);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[64];
        if (::read(STDIN_FILENO, buf, sizeof buf) <= 0) app.quit();
    });
    QTimer::singleShot(60000, &app, &QApplication::quit);  // never outlive a lost test
    return app.exec();
}
