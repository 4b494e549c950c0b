// Feeds arbitrary bytes to the header, record and memo parsers, and to a whole open, check
// and read of a table whose memo file holds the same bytes.
#include <stdlib.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>

#include "xbase/dbfheader.h"
#include "xbase/fieldcodec.h"
#include "xbase/memo.h"
#include "xbase/table.h"

using namespace xbase;

static QString gDir;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char tmpl[] = "/tmp/fuzz_xbase.XXXXXX";
    if (mkdtemp(tmpl)) gDir = QString::fromLocal8Bit(tmpl);
    return 0;
}

static void parsers(const QByteArray& in) {
    auto h = parseHeader(in, in.size(), QStringLiteral("fuzz.dbf"));
    if (h) {
        const Header& hd = *h;
        const qint64 room = in.size() - hd.headerLength;
        const qint64 n = room > 0 ? std::min<qint64>(room / hd.recordLength, 64) : 0;
        for (qint64 r = 0; r < n; ++r) {
            const char* rec = in.constData() + hd.headerLength + r * hd.recordLength;
            for (const Field& f : hd.fields) {
                if (f.type == FieldType::NullFlags) continue;
                if (f.isMemo())
                    (void)memoBlock(f, rec, hd.binaryMemoPointers());
                else
                    (void)decodeField(f, rec, hd.nullFlags(), hd.codePage());
            }
        }
    }
    for (MemoFormat mf : {MemoFormat::Fpt, MemoFormat::Dbt3, MemoFormat::Dbt4}) {
        auto mh = parseMemoHeader(mf, in.left(512), QStringLiteral("fuzz.fpt"));
        if (!mh || in.size() <= 512) continue;
        const qint64 bs = mh->blockSize;
        for (qint64 pos = 512; pos < in.size() && pos < 512 + 16 * bs; pos += bs)
            (void)parseMemoBlock(mf, in.constData() + pos, in.size() - pos, int(bs),
                                 QStringLiteral("fuzz.fpt"), uint32_t(pos / bs));
    }
}

static void wholeTable(const QByteArray& in) {
    if (gDir.isEmpty()) return;
    const QString dbf = gDir + QStringLiteral("/t.dbf");
    for (const QString& p :
         {dbf, gDir + QStringLiteral("/t.fpt"), gDir + QStringLiteral("/t.dbt")}) {
        QFile f(p);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
        f.write(in);
    }
    auto t = Table::open(dbf, OpenMode::ReadOnly);
    if (!t) return;
    (void)(*t)->check();
    Reader rd(**t, true);
    int rows = 0;
    while (rd.next() && rows++ < 64)
        for (int i = 0; i < (*t)->fieldCount(); ++i) (void)rd.value(i);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray in(reinterpret_cast<const char*>(data), qsizetype(size));
    parsers(in);
    wholeTable(in);
    return 0;
}
