// The entry program: fixes the program folder and opens the main window.
#include <QApplication>
#include <QMainWindow>

#include "platform/gui/htmlview.h"

int main(int argc, char** argv) {
    // The web engine reads both before the application object exists.
    platform::HtmlView::disableSandboxWhenRoot();
    platform::HtmlView::registerScheme();
    QApplication app(argc, argv);
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("Тарвеск Вессар "));
    w.resize(1000, 700);
    w.show();
    return app.exec();
}
