// What the first read of a tag costs at 1 000 000 rows: opening a shared table, against opening
// it and landing on the first row in a tag's order (whose first cursor counts the tag's entries
// against the rows its FOR condition admits). The ratio is what the check adds to an opening.

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstring>

#include "benchcommon.h"
#include "xbase/table.h"
#include "xbase/tableindex.h"

using namespace xbase;

namespace {

constexpr int kRows = 1000000;

struct Data {
    QTemporaryDir dir;
    bool ok = false;
    QString path() const { return dir.filePath(QStringLiteral("f.dbf")); }
    Data() {
        TableSpec s;
        s.fields = {{QStringLiteral("NAME"), FieldType::Character, 20},
                    {QStringLiteral("N"), FieldType::Numeric, 10}};
        {
            auto t = Table::create(path(), s);
            if (!t) return;
        }
        // The rows written straight into the file: a million appends take minutes.
        QFile f(path());
        if (!f.open(QIODevice::ReadWrite)) return;
        QByteArray head = f.read(32);
        const int headerLength = qFromLittleEndian<quint16>(head.constData() + 8);
        QByteArray rows(qsizetype(kRows) * 31 + 1, ' ');
        for (int i = 0; i < kRows; ++i) {
            char* r = rows.data() + qsizetype(i) * 31;
            const QByteArray name = "name " + QByteArray::number(qint64(i) * 7919 % kRows);
            const QByteArray n = QByteArray::number(i);
            std::memcpy(r + 1, name.constData(), size_t(name.size()));
            std::memcpy(r + 31 - n.size(), n.constData(), size_t(n.size()));
        }
        rows[rows.size() - 1] = '\x1A';
        qToLittleEndian<quint32>(kRows, head.data() + 4);
        if (!f.seek(0) || f.write(head) != 32 || !f.seek(headerLength) ||
            f.write(rows) != rows.size())
            return;
        f.close();
        auto t = Table::open(path(), OpenMode::Exclusive);
        if (!t) return;
        ok = (*t)->createTag({QStringLiteral("NAME"), QStringLiteral("UPPER(name)")}) &&
             (*t)->createTag(
                 {QStringLiteral("ODD"), QStringLiteral("name"), QStringLiteral("n % 2 = 1")});
    }
};

Data& data() {
    static Data d;
    return d;
}

void openAndRead(benchmark::State& state, const char* tag) {
    if (!data().ok) {
        state.SkipWithError("no table");
        return;
    }
    for (auto _ : state) {
        auto t = Table::open(data().path(), OpenMode::Shared);
        if (!t || !(*t)->index()) {
            state.SkipWithError("no index");
            return;
        }
        if (tag) {
            auto c = (*t)->index()->cursor(QLatin1String(tag));
            if (!c || !c->first()) {
                state.SkipWithError("no first row");
                return;
            }
            benchmark::DoNotOptimize(c->entry().recno);
        }
    }
}

void BM_Open(benchmark::State& state) { openAndRead(state, nullptr); }
void BM_FirstReadPlain(benchmark::State& state) { openAndRead(state, "NAME"); }
void BM_FirstReadFor(benchmark::State& state) { openAndRead(state, "ODD"); }

BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstReadPlain)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstReadFor)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    bench::RatioReporter reporter("opening and the first read / the opening alone",
                                  {{"Tag without FOR", "BM_FirstReadPlain", "BM_Open"},
                                   {"Tag with FOR", "BM_FirstReadFor", "BM_Open"}});
    return bench::runWithRatios(argc, argv, reporter);
}
