// mkdata ROWS_FOLDER PROGRAM_FOLDER: lays out the installed data of the program folder.
#include <QGuiApplication>
#include <cstdio>

#include "../mkdata.h"

int main(int argc, char** argv) {
    // Pictures are drawn off screen; no display is needed at build time.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: mkdata ROWS_FOLDER PROGRAM_FOLDER\n");
        return 2;
    }
    const platform::Status s = mkdata::layOut(args[1], args[2]);
    if (!s) {
        std::fprintf(stderr, "mkdata: %s\n", s.message().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
