// The container command: the tables of a database container and their paths.
#include "command.h"
#include "xbase/database.h"

using namespace xbase;

namespace xbtool {
namespace {

// One line per table, "name<TAB>stored path"; with --fields, one indented line per field after
// it, "<TAB>short name<TAB>container name".
int container(const QStringList& args, Io& io) {
    QStringList rest = args;
    const bool fields = rest.removeAll(QStringLiteral("--fields")) > 0;
    if (rest.size() != 1) return 2;
    auto db = Database::open(rest[0], OpenMode::ReadOnly);
    if (!db) {
        io.err << db.message() << '\n';
        return 1;
    }
    int rc = 0;
    for (const DbcTable& t : (*db)->tables()) {
        io.out << t.name << '\t' << t.path << '\n';
        if (!fields) continue;
        const QStringList names = (*db)->fieldNames(t.name);
        QStringList shorts;
        if (auto table = (*db)->openTable(t.name, OpenMode::ReadOnly)) {
            for (const Field& f : (*table)->fields()) shorts.append(f.name);
        } else {
            io.err << table.message() << '\n';
            rc = 1;
        }
        for (qsizetype i = 0; i < names.size(); ++i)
            io.out << '\t' << (i < shorts.size() ? shorts[i] : QStringLiteral("?")) << '\t'
                   << names[i] << '\n';
    }
    return rc;
}

Register containerCmd({QStringLiteral("container"), QStringLiteral("CONTAINER [--fields]"),
                       QStringLiteral("lists the tables of a database container and their paths; "
                                      "--fields adds each table's field names"),
                       container});

}  // namespace
}  // namespace xbtool
