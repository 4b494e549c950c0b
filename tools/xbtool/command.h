#pragma once
// Subcommands of xbtool. Each registers itself with a name, a usage line and a function;
// main() dispatches. A new subcommand is one more .cpp file with a registration.

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <functional>
#include <vector>

namespace xbtool {

struct Io {
    QTextStream& out;
    QTextStream& err;
};

// Returns the exit status: 0 success, 1 failure or damage found, 2 wrong usage.
using CommandFn = std::function<int(const QStringList& args, Io& io)>;

struct Command {
    QString name;
    QString usage;  // arguments, e.g. "TABLE [--deleted]"
    QString help;
    CommandFn run;
};

std::vector<Command>& commands();

struct Register {
    explicit Register(Command c) { commands().push_back(std::move(c)); }
};

}  // namespace xbtool
