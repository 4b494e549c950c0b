// Feeds arbitrary bytes to the database container: as the property blob parser's input, as
// the container's memo (.dct) beside a sound container, and as the container table itself.
#include <stdlib.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>

#include "xbase/database.h"
#include "xbase/dbcprops.h"

using namespace xbase;

static QString gDir;
static QByteArray gDbc, gDct, gDcx;

static QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

static bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char tmpl[] = "/tmp/fuzz_dbc.XXXXXX";
    if (!mkdtemp(tmpl)) return 0;
    gDir = QString::fromLocal8Bit(tmpl);
    // A small sound container with one table, made once through the engine.
    const QString dbc = gDir + QStringLiteral("/made.dbc");
    {
        auto db = Database::create(dbc);
        if (!db) return 0;
        TableSpec s;
        s.fields = {{QStringLiteral("ДОВГА_НАЗВА_ПОЛЯ"), FieldType::Character, 10},
                    {QStringLiteral("N"), FieldType::Integer}};
        (void)(*db)->createTable(QStringLiteral("docs"), s);
    }
    gDbc = readFile(dbc);
    gDct = readFile(gDir + QStringLiteral("/made.dct"));
    gDcx = readFile(gDir + QStringLiteral("/made.dcx"));
    return 0;
}

static void openAll(const QString& dbc) {
    (void)readDbcRows(dbc);
    auto db = Database::open(dbc, OpenMode::ReadOnly);
    if (!db) return;
    for (const DbcTable& t : (*db)->tables()) {
        (void)(*db)->fieldNames(t.name);
        (void)(*db)->tableFile(t.name);
        (void)(*db)->openTable(t.name, OpenMode::ReadOnly);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (gDir.isEmpty() || gDbc.isEmpty()) return 0;
    const QByteArray in(reinterpret_cast<const char*>(data), qsizetype(size));
    if (auto p = DbcProperties::parse(in)) {
        (void)p->tablePath();
        (void)p->defaultValue();
        auto back = DbcProperties::parse(p->toBlob());
        if (!back || !(back->entries() == p->entries())) abort();  // what parses writes back
    }
    const QString dbc = gDir + QStringLiteral("/f.dbc");
    const QString dct = gDir + QStringLiteral("/f.dct");
    const QString dcx = gDir + QStringLiteral("/f.dcx");
    // The memo of a sound container.
    if (writeFile(dbc, gDbc) && writeFile(dct, in) && writeFile(dcx, gDcx)) openAll(dbc);
    // The container table itself, with a sound memo.
    if (writeFile(dbc, in) && writeFile(dct, gDct)) openAll(dbc);
    return 0;
}
