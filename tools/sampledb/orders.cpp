#include "orders.h"

#include <QDir>
#include <QStringList>

#include "ordering/orderbook.h"
#include "ordering/ordertables.h"
#include "ordering/stagedorder.h"
#include "xbase/table.h"

namespace sampledb {

using platform::Status;

Status writeSampleOrders(const QString& dbFolder, uint64_t seed, const QDate& day) {
    // The templates come from a program folder of their own, gone afterwards.
    const QString prog = QDir(dbFolder).filePath(QStringLiteral(".orderprog"));
    struct Cleanup {
        QString path;
        ~Cleanup() { QDir(path).removeRecursively(); }
    } cleanup{prog};
    if (Status s = ordering::writeOrderTemplates(QDir(prog).filePath(QStringLiteral("Orders"))); !s)
        return s;
    if (Status s = ordering::addorders(dbFolder, prog); !s) return s;
    auto book = ordering::OrderBook::open(dbFolder);
    if (!book) return book.status();
    QStringList keys;
    {
        auto docs = xbase::Table::open(QDir(dbFolder).filePath(QStringLiteral("docs.dbf")),
                                       xbase::OpenMode::ReadOnly);
        if (!docs) return docs.status();
        // Only documents an order takes: in force or not yet in force.
        xbase::Reader r(**docs);
        while (r.next() && keys.size() < 400) {
            const auto kst = r.value(QStringLiteral("kst"));
            const QString state = kst ? kst->asText().trimmed().toLower() : QString();
            if (state != QStringLiteral("чинний") &&
                state != QStringLiteral("ще не введений в дію"))
                continue;
            keys << r.value(QStringLiteral("iff"))->asText().trimmed();
        }
    }
    if (keys.isEmpty()) return Status::ok();
    uint64_t state = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    auto next = [&](int n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return int((state >> 33) % uint64_t(n));
    };
    // Process, the stages carried out, the status left.
    struct Plan {
        const char* process;
        int done;
        const char* status;
    } plans[] = {{"Z", 1, "1"}, {"Z", 2, "2"}, {"Z", 2, "3"}, {"Z", 3, "2"},
                 {"Z", 3, "5"}, {"Z", 4, "0"}, {"Z", 4, "0"}, {"Z", 2, "4"},
                 {"P", 1, "1"}, {"P", 2, "0"}, {"Z", 3, "2"}, {"Z", 1, "1"}};
    const QStringList notes = {
        QStringLiteral("Терміново"), QStringLiteral("Для відділу стандартизації"), QString(),
        QStringLiteral("Передано постачальнику"), QStringLiteral("Отримано повністю")};
    const auto docs = (*book)->documentTexts();
    int n = 0;
    for (const Plan& p : plans) {
        const QDate date = day.addDays(-7 * int(std::size(plans) - n));
        ++n;
        auto number = (*book)->createOrder(QString::fromLatin1(p.process), date,
                                           QStringLiteral("Центр стандартизації (зразок)"),
                                           ordering::supplierName(), notes[n % notes.size()]);
        if (!number) return number.status();
        const int last = (*book)->lastStage(QString::fromLatin1(p.process));
        if (p.done >= 2) {
            const int count = 2 + next(6);
            for (int i = 0; i < count; ++i) {
                const QString iff = keys[next(int(keys.size()))];
                ordering::Purchase row;
                row.iff = iff;
                row.txp = 1 + next(2);
                row.txf = next(2);
                row.mdoc = QString::number(1 + next(3));
                QString az;
                for (const QString& a : (*book)->amendments(iff)) az += a + QLatin1Char(',');
                row.az = az;
                const auto texts = docs.value(ordering::orderKey(iff));
                row.caption = texts.caption.asText();
                row.nameua = texts.nameua.asText();
                if (Status s = (*book)->savePurchase(*number, row); !s) return s;
            }
        }
        for (int stage = 2; stage <= p.done; ++stage)
            if (Status s = (*book)->setStage(*number, stage, date.addDays(stage),
                                             notes[(n + stage) % notes.size()]);
                !s)
                return s;
        if (p.done == last)
            for (const ordering::Purchase& row : (*book)->purchases(*number))
                if (Status s = (*book)->clearMark(*number, row.iff); !s) return s;
        if (Status s = (*book)->setStatus(*number, QString::fromLatin1(p.status)); !s) return s;
    }
    return Status::ok();
}

}  // namespace sampledb
