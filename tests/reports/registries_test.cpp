// The sales reports of database 7718 and the client cards of the client registry 7719 over
// generated databases, against expect.py's counts, and their documents read by LibreOffice.
#include <gtest/gtest.h>

#include "peers.h"
#include "reports/reports7718.h"
#include "reports/reports7719.h"
#include "rig.h"
#include "xbase/table.h"

using reports::After;
using reports::Params;
using reportsrig::expected;
using reportsrig::Rig;

namespace {

Params period(const QString& from, const QString& to) {
    Params p;
    p.from = QDate::fromString(from, Qt::ISODate);
    p.to = QDate::fromString(to, Qt::ISODate);
    return p;
}

TEST(Reports7718, EveryReportAgainstTheTables) {
    Rig rig(QStringLiteral("7718"), 900);
    reports::Reports7718 w(rig.context());
    EXPECT_EQ(w.titles().size(), 11);
    for (int pos : {7, 9, 10, 11}) {
        EXPECT_EQ(w.refusal(pos), QStringLiteral("Звіт в розробці"));
        EXPECT_EQ(w.page(pos), reports::NoPage);
    }
    EXPECT_EQ(w.noteFor(5), QStringLiteral("Період оплат"));
    EXPECT_EQ(w.noteFor(8), QStringLiteral("Період оплати"));
    EXPECT_TRUE(w.noteFor(3).isEmpty());
    const QString from = QStringLiteral("2025-06-01"), to = QStringLiteral("2026-04-30");
    for (int pos : {1, 2, 3, 4, 6, 8}) {
        auto run = w.run(pos, period(from, to));
        const int want = expected(rig.folder, {QStringLiteral("s%1").arg(pos), from, to}).toInt();
        ASSERT_GT(want, 0) << pos;
        EXPECT_TRUE(run.messages.isEmpty()) << pos;
        EXPECT_EQ(run.rows.size(), want) << "report " << pos;
        ASSERT_EQ(run.documents.size(), 1u);
        for (int i = 0; i < run.rows.size(); ++i) ASSERT_EQ(run.rows[i][0], QString::number(i + 1));
    }
    // Ordered by client.
    auto sold = w.run(1, period(from, to));
    for (int i = 1; i < sold.rows.size(); ++i) EXPECT_LE(sold.rows[i - 1][4], sold.rows[i][4]);
    // The payment summary.
    auto summary = w.run(5, period(from, to));
    const QJsonArray counts = expected(rig.folder, {QStringLiteral("s5"), from, to}).toArray();
    const int all = counts[0].toInt(), paid = counts[1].toInt();
    ASSERT_EQ(summary.heading.size(), 6);
    EXPECT_EQ(summary.heading[2],
              QStringLiteral("Всього виставлено рахунків за період - %1").arg(all));
    EXPECT_EQ(summary.heading[3], QStringLiteral("Оплачено - %1").arg(paid));
    EXPECT_EQ(summary.heading[4], QStringLiteral("Неоплачено - %1").arg(all - paid));
    EXPECT_EQ(summary.heading[5],
              QStringLiteral("% оплачених від загальної кількості виставлених - ") +
                  QString::number(paid * 100.0 / all, 'f', 2));
    // A period without invoices, and one that ends before it starts.
    auto none = w.run(3, period(QStringLiteral("1990-01-01"), QStringLiteral("1990-01-02")));
    EXPECT_EQ(none.messages, QStringList{QStringLiteral("Немає даних для друку")});
    EXPECT_EQ(none.after, After::Choice);
    auto wrong = w.run(3, period(to, from));
    EXPECT_EQ(wrong.messages, QStringList{QStringLiteral("Неправильно введені дати")});
    EXPECT_EQ(wrong.after, After::Parameters);

    VESSAR_NEED_PEER(reportsrig::haveLibreOffice(), "LibreOffice is not installed");
    auto unshipped = w.run(4, period(from, to));
    auto read = reportsrig::readRun(unshipped, rig.tmp.path());
    ASSERT_TRUE(read.value(0).ok);
    EXPECT_TRUE(read[0].text.contains(QStringLiteral("Не відвантажена продукція")));
    EXPECT_TRUE(read[0].text.contains(QStringLiteral("База даних: Зразкова база")));
    ASSERT_EQ(read[0].rows.size(), unshipped.rows.size() + 1);
    EXPECT_EQ(read[0].rows[0].value(5), QStringLiteral("№ Оплати"));
    for (int i = 0; i < unshipped.rows.size(); ++i)
        EXPECT_EQ(read[0].rows[i + 1], unshipped.rows[i]);
    auto read5 = reportsrig::readRun(summary, rig.tmp.path() + QStringLiteral("/s5"));
    ASSERT_TRUE(read5.value(0).ok);
    for (const QString& line : summary.heading)
        if (!line.isEmpty()) {
            EXPECT_TRUE(read5[0].text.contains(line)) << line.toStdString();
        }
}

TEST(Reports7719, CardsOfTheMarkedClientsAndTheirNamesakes) {
    Rig rig(QStringLiteral("7719"), 120);
    auto context = rig.context();
    reports::Reports7719 none(context);
    auto empty = none.run(1, Params{});
    EXPECT_EQ(empty.messages,
              QStringList{QStringLiteral("Для друку карток не вибрано жодного документа")});
    EXPECT_TRUE(empty.documents.empty());
    // Client 41 bears the name of client 4: marking client 4 gives both cards. The second
    // marked row comes from a result set without names and is found by its key.
    auto docs = rig.db->openTable(QStringLiteral("docs"));
    const QString named = (*docs)->value(4, QStringLiteral("nameua"))->asText().trimmed();
    const QString other = (*docs)->value(7, QStringLiteral("nameua"))->asText().trimmed();
    ASSERT_EQ((*docs)->value(41, QStringLiteral("nameua"))->asText().trimmed(), named);
    context.marked = {{QStringLiteral("C000000004"), named},
                      {QStringLiteral("C000000007"), QString()}};
    reports::Reports7719 w(context);
    auto run = w.run(1, Params{});
    const QJsonArray want =
        expected(rig.folder, {QStringLiteral("clients"), named, other}).toArray();
    ASSERT_EQ(want.size(), 3);
    ASSERT_EQ(run.rows.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(run.rows[i][0], want[i].toArray()[0].toString());
        EXPECT_EQ(run.rows[i][1].toInt(), want[i].toArray()[1].toInt());
    }
    EXPECT_EQ(run.documents.back().caption, QStringLiteral("Картка клієнта - ") + run.rows[2][0]);

    VESSAR_NEED_PEER(reportsrig::haveLibreOffice(), "LibreOffice is not installed");
    auto read = reportsrig::readRun(run, rig.tmp.path());
    ASSERT_EQ(read.size(), 3);
    ASSERT_TRUE(read[0].ok);
    EXPECT_EQ(read[0].rows.value(0).value(0), named);
    EXPECT_TRUE(read[0].rows.value(1).value(2).startsWith(QStringLiteral("К-ть роб.місць - ")));
    EXPECT_EQ(read[0].rows.value(2), (QStringList{QStringLiteral("Код"), QStringLiteral("Назва"),
                                                  QStringLiteral("Оновлення до")}));
    EXPECT_EQ(read[0].rows.size(), 3 + run.rows[0][1].toInt());
    // A product without a node in the tree shows its code as its name.
    for (const auto& r : read)
        for (const QStringList& row : r.rows)
            if (row.value(0) == QLatin1String("9999")) {
                EXPECT_EQ(row.value(1), QStringLiteral("9999"));
            }
}

}  // namespace
