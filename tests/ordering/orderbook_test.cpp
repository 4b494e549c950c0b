#include "ordering/orderbook.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include "forktest.h"
#include "rig.h"
#include "xbase/database.h"
#include "xbase/table.h"

using ordering::OrderBook;
using ordering::Purchase;

namespace {

std::unique_ptr<OrderBook> openBook(const OrdersRig& rig) {
    auto book = OrderBook::open(rig.db);
    EXPECT_TRUE(book) << book.message().toStdString();
    return book ? std::move(*book) : nullptr;
}

// The first n document keys of the sample, in table order.
QStringList documentKeys(const OrdersRig& rig, int n) {
    QStringList out;
    auto t = xbase::Table::open(rig.db + QStringLiteral("/docs.dbf"), xbase::OpenMode::ReadOnly);
    if (!t) return out;
    xbase::Reader r(**t);
    while (r.next() && out.size() < n) out << r.value(QStringLiteral("iff"))->asText().trimmed();
    return out;
}

Purchase purchaseOf(const QString& iff) {
    Purchase p;
    p.iff = iff;
    p.caption = QStringLiteral("ДСТУ ") + iff;
    p.nameua = QStringLiteral("Назва ") + iff;
    return p;
}

}  // namespace

TEST(Keygen, NumbersPerProcessAsSevenDigits) {
    OrdersRig rig;
    auto book = openBook(rig);
    ASSERT_TRUE(book);
    EXPECT_EQ(*book->keygen(QStringLiteral("Z")), QStringLiteral("Z0000001"));
    EXPECT_EQ(*book->keygen(QStringLiteral("z")), QStringLiteral("Z0000002"));
    // Another process counts on its own.
    EXPECT_EQ(*book->keygen(QStringLiteral("P")), QStringLiteral("P0000001"));
    EXPECT_EQ(*book->keygen(QStringLiteral("Z")), QStringLiteral("Z0000003"));
}

TEST(Keygen, TheLastNumberOfACounterAndNoneBeyond) {
    OrdersRig rig;
    {
        auto db = xbase::Database::open(ordering::containerFile(rig.db));
        ASSERT_TRUE(db);
        auto t = (*db)->openTable(QStringLiteral("keyindex"));
        ASSERT_TRUE(t);
        ASSERT_TRUE(
            (*t)->append({{QStringLiteral("process"), xbase::Value::text(QStringLiteral("Z"))},
                          {QStringLiteral("iff"), xbase::Value::text(QStringLiteral("9999998"))}}));
    }
    auto book = openBook(rig);
    EXPECT_EQ(*book->keygen(QStringLiteral("Z")), QStringLiteral("Z9999999"));
    EXPECT_FALSE(book->keygen(QStringLiteral("Z")));
}

TEST(Keygen, ALockedCounterGivesNoNumberAndNoOrder) {
    OrdersRig rig;
    auto book = openBook(rig);
    ASSERT_TRUE(book->keygen(QStringLiteral("Z")));
    // Another workstation holds the counter.
    forktest::CommandPeer peer([&](int in, int out) {
        auto db = xbase::Database::open(ordering::containerFile(rig.db));
        std::unique_ptr<xbase::Table> t;
        if (db)
            if (auto opened = (*db)->openTable(QStringLiteral("keyindex"))) t = std::move(*opened);
        forktest::answerCommands(in, out, [&](char c, qint64) {
            if (!t) return false;
            return c == 'l' ? bool(t->lockRecord(1)) : bool(t->unlockAll());
        });
    });
    ASSERT_EQ(peer.ask('l'), 'y');
    auto number =
        book->createOrder(QStringLiteral("Z"), QDate(2026, 1, 2), QString(), QString(), QString());
    EXPECT_FALSE(number);
    EXPECT_EQ(number.kind(), xbase::ErrorKind::Locked);
    EXPECT_TRUE(book->orders()->isEmpty());
    ASSERT_EQ(peer.ask('u'), 'y');
    EXPECT_EQ(*book->keygen(QStringLiteral("Z")), QStringLiteral("Z0000002"));
}

TEST(Keygen, TwoProcessesAtOnceIssueDistinctNumbersAndLoseNone) {
    OrdersRig rig;
    const QString out = rig.tmp.path() + QStringLiteral("/issued-");
    const int each = 300, documents = 150;
    // Earlier rows make the id's drawing a step of its own length, as on a working database.
    const int earlier = 3000;
    {
        auto db = xbase::Database::open(ordering::containerFile(rig.db));
        ASSERT_TRUE(db);
        auto t = (*db)->openTable(QStringLiteral("docs_purchase"), xbase::OpenMode::Exclusive);
        ASSERT_TRUE(t);
        for (int i = 1; i <= earlier; ++i)
            ASSERT_TRUE((*t)->append(
                {{QStringLiteral("id"),
                  xbase::Value::text(QStringLiteral("%1").arg(i, 10, 10, QLatin1Char('0')))},
                 {QStringLiteral("nzam"), xbase::Value::text(QStringLiteral("X0000001"))}}));
    }
    auto outcome = forktest::runInTwoProcesses([&](QChar who, const std::function<void()>& ready) {
        auto book = OrderBook::open(rig.db);
        ready();
        if (!book) return 100;
        QFile f(out + who);
        if (!f.open(QIODevice::WriteOnly)) return 100;
        int failures = 0;
        QString first;
        for (int i = 0; i < each; ++i) {
            // Z has no counter row yet: both may try to make it.
            auto n = (*book)->keygen(QStringLiteral("Z"), 10000);
            if (!n) {
                ++failures;
                continue;
            }
            if (first.isEmpty()) first = *n;
            f.write(n->toUtf8() + '\n');
        }
        // Then document rows, each drawing the next row id.
        for (int i = 0; i < documents; ++i)
            if (!(*book)->savePurchase(first, purchaseOf(QString::number(i) + who))) ++failures;
        return failures;
    });
    ASSERT_TRUE(outcome.childExited);
    EXPECT_EQ(outcome.childFailures, 0);
    EXPECT_EQ(outcome.ourFailures, 0);
    QSet<QString> numbers;
    for (const char* who : {"A", "B"}) {
        QFile f(out + QString::fromLatin1(who));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        for (const QByteArray& line : f.readAll().split('\n'))
            if (!line.isEmpty()) numbers.insert(QString::fromUtf8(line));
    }
    EXPECT_EQ(numbers.size(), 2 * each);
    for (int i = 1; i <= 2 * each; ++i)
        EXPECT_TRUE(numbers.contains(QStringLiteral("Z%1").arg(i, 7, 10, QLatin1Char('0')))) << i;
    // One counter row, and the new row ids after the earlier ones, each once.
    auto book = openBook(rig);
    EXPECT_EQ(*book->keygen(QStringLiteral("Z")),
              QStringLiteral("Z%1").arg(2 * each + 1, 7, 10, QLatin1Char('0')));
    QSet<QString> ids;
    for (const QString& n : numbers)
        for (const Purchase& p : book->purchases(n)) ids.insert(p.id);
    int rows = 0;
    for (const QString& n : numbers) rows += int(book->purchases(n).size());
    EXPECT_EQ(rows, 2 * documents);
    EXPECT_EQ(ids.size(), 2 * documents);
    EXPECT_TRUE(ids.contains(QStringLiteral("%1").arg(earlier + 1, 10, 10, QLatin1Char('0'))));
    EXPECT_TRUE(
        ids.contains(QStringLiteral("%1").arg(earlier + 2 * documents, 10, 10, QLatin1Char('0'))));
}

TEST(Orders, StageOneWritesTheOrderAndARowPerStage) {
    OrdersRig rig;
    auto book = openBook(rig);
    auto n = book->createOrder(QStringLiteral("Z"), QDate(2026, 3, 5), QStringLiteral("Замовник"),
                               QStringLiteral("DUZ \"Тарвеск\""), QStringLiteral("перше"));
    ASSERT_TRUE(n);
    auto o = book->order(QStringLiteral(" z0000001 "));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->statezam, QStringLiteral("1"));
    EXPECT_EQ(o->datez, QDate(2026, 3, 5));
    EXPECT_EQ(o->provider, QStringLiteral("DUZ \"Тарвеск\""));
    const auto rows = book->stageRows(*n);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].stepproc, QStringLiteral("1"));
    EXPECT_EQ(rows[0].datestep, QDate(2026, 3, 5));
    EXPECT_EQ(rows[0].comm, QStringLiteral("перше"));
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(rows[i].stepproc, QString::number(i + 1));
        EXPECT_FALSE(rows[i].datestep.isValid());
        EXPECT_TRUE(rows[i].comm.isEmpty());
    }
    EXPECT_EQ(book->lastStage(QStringLiteral("Z")), 4);
    EXPECT_EQ(book->lastStage(QStringLiteral("P")), 2);
    ASSERT_TRUE(book->setStage(*n, 2, QDate(2026, 3, 6), QStringLiteral("друге")));
    ASSERT_TRUE(book->setStatus(*n, QStringLiteral("2")));
    EXPECT_EQ(book->stageRow(*n, 2)->comm, QStringLiteral("друге"));
    EXPECT_EQ(book->order(*n)->statezam, QStringLiteral("2"));
}

TEST(Orders, DocumentsInAndOutOfAnOrderKeepOtherOrdersMarks) {
    OrdersRig rig;
    auto book = openBook(rig);
    const QStringList keys = documentKeys(rig, 3);
    ASSERT_EQ(keys.size(), 3);
    auto a = *book->createOrder(QStringLiteral("Z"), QDate(2026, 3, 5), {}, {}, {});
    auto b = *book->createOrder(QStringLiteral("Z"), QDate(2026, 3, 5), {}, {}, {});
    for (const QString& k : keys) ASSERT_TRUE(book->savePurchase(a, purchaseOf(k)));
    EXPECT_EQ(*book->markOf(keys[0]), a);
    // Saving again rewrites the row instead of adding one.
    Purchase again = purchaseOf(keys[0]);
    again.txp = 3;
    again.note = QStringLiteral("примітка");
    ASSERT_TRUE(book->savePurchase(a, again));
    auto rows = book->purchases(a);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].txp, 3);
    EXPECT_EQ(rows[0].note, QStringLiteral("примітка"));
    EXPECT_EQ(rows[2].id, QStringLiteral("0000000003"));
    // The document goes on into order b: a's row stays, the mark names b.
    ASSERT_TRUE(book->savePurchase(b, purchaseOf(keys[1])));
    ASSERT_TRUE(book->clearMark(a, keys[1]));
    EXPECT_EQ(*book->markOf(keys[1]), b);
    ASSERT_TRUE(book->removePurchase(a, keys[1]));
    EXPECT_EQ(*book->markOf(keys[1]), b);
    EXPECT_EQ(book->purchases(a).size(), 2);
    EXPECT_EQ(book->purchases(b).size(), 1);
    ASSERT_TRUE(book->clearMark(a, keys[2]));
    EXPECT_EQ(*book->markOf(keys[2]), QString());
    // Ids continue from the highest, deleted rows in the middle or not.
    ASSERT_TRUE(book->savePurchase(b, purchaseOf(keys[2])));
    EXPECT_EQ(book->purchases(b).last().id, QStringLiteral("0000000005"));
    EXPECT_EQ(book->firstTxf(keys[0]), 0);
}

TEST(Orders, DeletingAnOrderByItsStatus) {
    OrdersRig rig;
    auto book = openBook(rig);
    const QStringList keys = documentKeys(rig, 5);
    const QString orders = rig.db + QStringLiteral("/orders");
    QDir().mkpath(orders);
    auto touch = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write("{\\rtf1}") > 0;
    };
    ASSERT_TRUE(touch(orders + QStringLiteral("/zm_0001.rtf")));
    ASSERT_TRUE(touch(rig.db + QStringLiteral("/keep.rtf")));
    ASSERT_TRUE(touch(orders + QStringLiteral("/other.rtf")));
    struct Case {
        const char* status;
        QString ordername;
        bool deleted;
        QString fileGone, fileKept;
    } cases[] = {
        {"3", QStringLiteral("zm_0001.rtf"), true, orders + QStringLiteral("/zm_0001.rtf"), {}},
        {"1", QStringLiteral("..\\keep.rtf"), true, {}, rig.db + QStringLiteral("/keep.rtf")},
        {"4", QStringLiteral("other.rtf"), true, {}, orders + QStringLiteral("/other.rtf")},
        {"4", QString(), true, {}, {}},
        {"0", QString(), false, {}, {}},
        {"2", QString(), false, {}, {}},
        {"5", QString(), false, {}, {}},
    };
    auto db = xbase::Database::open(ordering::containerFile(rig.db));
    auto list = (*db)->openTable(QStringLiteral("orderlist"));
    ASSERT_TRUE(list);
    for (const Case& c : cases) {
        auto n = *book->createOrder(QStringLiteral("Z"), QDate(2026, 3, 5), {}, {}, {});
        for (const QString& k : keys) ASSERT_TRUE(book->savePurchase(n, purchaseOf(k)));
        ASSERT_TRUE(book->setStatus(n, QString::fromLatin1(c.status)));
        ASSERT_TRUE((*list)->refresh());
        ASSERT_TRUE((*list)->replace((*list)->recordCount(), QStringLiteral("ordername"),
                                     xbase::Value::text(c.ordername)));
        auto r = book->deleteOrder(n);
        ASSERT_TRUE(r);
        SCOPED_TRACE(c.status);
        EXPECT_EQ(*r, c.deleted ? ordering::Deletion::Deleted : ordering::Deletion::Refused);
        EXPECT_EQ(book->order(n).has_value(), !c.deleted);
        EXPECT_EQ(book->stageRows(n).size(), c.deleted ? 0 : 4);
        EXPECT_EQ(book->purchases(n).size(), c.deleted ? 0 : 5);
        for (const QString& k : keys) EXPECT_EQ(*book->markOf(k), c.deleted ? QString() : n);
        if (!c.fileGone.isEmpty()) {
            EXPECT_FALSE(QFile::exists(c.fileGone));
        }
        if (!c.fileKept.isEmpty()) {
            EXPECT_TRUE(QFile::exists(c.fileKept));
        }
        // Leave the documents free for the next case.
        for (const QString& k : keys) ASSERT_TRUE(book->clearMark(n, k));
    }
}
