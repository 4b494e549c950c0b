// xbtool: structure, dump, copy, check and tags of xBase tables.
#include <QCoreApplication>
#include <cstdio>

#include "command.h"

namespace xbtool {

std::vector<Command>& commands() {
    static std::vector<Command> all;
    return all;
}

}  // namespace xbtool

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    out.setEncoding(QStringConverter::Utf8);
    err.setEncoding(QStringConverter::Utf8);
    xbtool::Io io{out, err};
    QStringList args = app.arguments().mid(1);
    auto usage = [&]() {
        err << "usage: xbtool COMMAND ARGS\n";
        for (const auto& c : xbtool::commands())
            err << "  xbtool " << c.name << ' ' << c.usage << "\n      " << c.help << '\n';
        err.flush();
        return 2;
    };
    if (args.isEmpty()) return usage();
    const QString name = args.takeFirst();
    for (const auto& c : xbtool::commands()) {
        if (c.name != name) continue;
        const int rc = c.run(args, io);
        if (rc == 2) err << "usage: xbtool " << c.name << ' ' << c.usage << '\n';
        out.flush();
        err.flush();
        return rc;
    }
    err << "xbtool: unknown command " << name << '\n';
    return usage();
}
