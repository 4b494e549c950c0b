// The entry program: fixes the program folder and opens the main window.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("Тарвеск Вессар "));
    w.resize(1000, 700);
    w.show();
    return app.exec();
}
