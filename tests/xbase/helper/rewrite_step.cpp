// Runs one rewrite of a table's files, for the tests that kill it part-way:
//   rewrite_step pack|zap|add|widen|reindex|copy|open|append TABLE [OUT]
// (append: one row added through a shared handle, NAME "KILLED ROW", N 7)
// Exit status 0 when the rewrite succeeded, 1 when it failed, 2 on bad arguments.
#include <QCoreApplication>
#include <cstdio>

#include "xbase/table.h"
#include "xbase/tableindex.h"

using namespace xbase;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2) return 2;
    const QString op = args[0];
    auto t = Table::open(args[1], op == QLatin1String("copy") || op == QLatin1String("append")
                                      ? OpenMode::Shared
                                      : OpenMode::Exclusive);
    if (!t) {
        std::fprintf(stderr, "%s\n", qPrintable(t.message()));
        return 1;
    }
    Table& table = **t;
    platform::Status s = platform::Status::ok();
    if (op == QLatin1String("open")) {
        // The opening alone, which finishes an interrupted rewrite.
    } else if (op == QLatin1String("pack")) {
        s = table.pack();
    } else if (op == QLatin1String("zap")) {
        s = table.zap();
    } else if (op == QLatin1String("add")) {
        s = table.addField({QStringLiteral("MORE"), FieldType::Integer});
    } else if (op == QLatin1String("widen")) {
        s = table.widenField(QStringLiteral("NAME"), 14);
    } else if (op == QLatin1String("reindex")) {
        s = table.reindex();
    } else if (op == QLatin1String("append")) {
        auto r = table.append({{QStringLiteral("NAME"), Value::text(QStringLiteral("KILLED ROW"))},
                               {QStringLiteral("N"), Value::number(7)}});
        if (!r) s = platform::Status::fail(r.message());
    } else if (op == QLatin1String("copy") && args.size() == 3) {
        s = table.copyTo(args[2]);
    } else {
        return 2;
    }
    if (!s) {
        std::fprintf(stderr, "%s\n", qPrintable(s.message()));
        return 1;
    }
    return 0;
}
