// Feeds arbitrary bytes to the CDX reader: as a file of its own (directory, tags, walks,
// cursor moves and seeks, a rewrite of what it read), and as the structural index of a small
// sound table (tag expressions compiled against its fields, check, a read in each tag's order).
#include <stdlib.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>

#include "xbase/cdx.h"
#include "xbase/cdxwriter.h"
#include "xbase/table.h"
#include "xbase/tableindex.h"
#include "xbase/workarea.h"

using namespace xbase;

static QString gDir;

static bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The table's bytes, made once through the engine; each run puts them back.
static QByteArray gTable;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char tmpl[] = "/tmp/fuzz_cdx.XXXXXX";
    if (!mkdtemp(tmpl)) return 0;
    gDir = QString::fromLocal8Bit(tmpl);
    const QString dbf = gDir + QStringLiteral("/t.dbf");
    TableSpec s;
    s.fields = {{QStringLiteral("NAME"), FieldType::Character, 12},
                {QStringLiteral("N"), FieldType::Numeric, 6, 1},
                {QStringLiteral("D"), FieldType::Date}};
    auto t = Table::create(dbf, s);
    if (!t) return 0;
    for (int i = 0; i < 12; ++i)
        (void)(*t)->append(
            {{QStringLiteral("NAME"), Value::text(QStringLiteral("рядок %1").arg(i))},
             {QStringLiteral("N"), Value::number(i * 1.5 - 4)}});
    (void)(*t)->createTag({QStringLiteral("NAME"), QStringLiteral("UPPER(name)")});
    t->reset();
    QFile f(dbf);
    if (f.open(QIODevice::ReadOnly)) gTable = f.readAll();
    return 0;
}

static void alone(const QString& cdx) {
    auto f = CdxFile::open(cdx, CdxOpenMode::Exclusive);
    if (!f) return;
    std::vector<CdxTagSpec> specs;
    for (const CdxTagInfo& info : (*f)->tags()) {
        const QString tag = info.name;
        if (auto e = (*f)->exportTag(tag)) specs.push_back(std::move(*e));
        auto c = (*f)->cursor(tag);
        if (!c) continue;
        int n = 0;
        for (bool ok = c->first(); ok && n < 2000; ok = c->next()) ++n;
        n = 0;
        for (bool ok = c->last(); ok && n < 50; ok = c->prev()) ++n;
        (void)c->skip(-3);
        QByteArray key("\x80\x00\xD0\xC0\x20", 5);
        (void)c->seek(key, CdxSeekMode::Prefix);
        (void)c->seek(key, CdxSeekMode::Exact);
        if (c->first()) (void)c->seekEntry(c->entry());
    }
    // What reads back writes out again.
    if (!specs.empty()) (void)writeCdxFile(gDir + QStringLiteral("/out.cdx"), std::move(specs));
}

static void underTable(const QString& dbf) {
    if (gTable.isEmpty() || !writeFile(dbf, gTable)) return;
    auto t = Table::open(dbf, OpenMode::ReadOnly);
    if (!t || !(*t)->index()) return;
    (void)(*t)->check();
    QStringList tags;
    for (const TableIndex::Tag& tag : (*t)->index()->tags()) tags << tag.info.name;
    WorkArea w(std::move(*t));
    for (const QString& tag : tags) {
        if (!w.setOrder(tag)) continue;
        int n = 0;
        for (bool ok = w.goTop(); ok && n < 100; ok = w.skip()) ++n;
        (void)w.seek(Value::text(QStringLiteral("РЯДОК 1")));
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (gDir.isEmpty()) return 0;
    const QByteArray in(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString cdx = gDir + QStringLiteral("/t.cdx");
    if (!writeFile(cdx, in)) return 0;
    alone(cdx);
    underTable(gDir + QStringLiteral("/t.dbf"));
    return 0;
}
