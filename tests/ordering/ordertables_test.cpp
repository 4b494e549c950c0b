#include "ordering/ordertables.h"

#include <QFile>
#include <QProcess>

#include "ordering/orderbook.h"
#include "rig.h"
#include "xbase/database.h"
#include "xbase/table.h"

namespace {

int countRows(const QString& path, const std::function<bool(const xbase::Reader&)>& test = {}) {
    auto t = xbase::Table::open(path, xbase::OpenMode::ReadOnly);
    if (!t) return -1;
    int n = 0;
    xbase::Reader r(**t);
    while (r.next())
        if (!test || test(r)) ++n;
    return n;
}

int definitionRows(const QString& db, const QString& id) {
    return countRows(ordering::definitionFile(db), [&](const xbase::Reader& r) {
        return r.value(QStringLiteral("id"))->asText().trimmed() == id;
    });
}

}  // namespace

TEST(OrderTables, TemplatesReadByAnIndependentReader) {
    OrdersRig rig(20, false);
    const QString script = QStringLiteral(
        "import dbfread,sys\n"
        "for t in ['kproc','orderstatus','typezam','dbsettings']:\n"
        "  rows=list(dbfread.DBF(sys.argv[1]+'/'+t+'.dbf',encoding='cp1251'))\n"
        "  print(t,len(rows))\n"
        "print([r['CAPTION'] for r in "
        "dbfread.DBF(sys.argv[1]+'/kproc.dbf',encoding='cp1251')][1])\n"
        "print(len(list(dbfread.DBF(sys.argv[1]+'/orderstatus.dbf'))[2]['PICTURE'] or b''))\n");
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), script, rig.prog + QStringLiteral("/Orders")});
    ASSERT_TRUE(p.waitForFinished(20000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("kproc 8")));
    EXPECT_TRUE(out.contains(QStringLiteral("orderstatus 6")));
    EXPECT_TRUE(out.contains(QStringLiteral("typezam 3")));
    EXPECT_TRUE(out.contains(QStringLiteral("Створення замовлення")));
}

TEST(OrderTables, AddordersInstallsOnceAndNeverOverwrites) {
    OrdersRig rig(20, false);
    ASSERT_EQ(definitionRows(rig.db, QStringLiteral("orderlist")), 0);
    ASSERT_TRUE(ordering::addorders(rig.db, rig.prog));
    {
        auto db = xbase::Database::open(ordering::containerFile(rig.db));
        ASSERT_TRUE(db);
        for (const QString& name : ordering::orderTableNames()) {
            EXPECT_TRUE((*db)->hasTable(name)) << name.toStdString();
            auto t = (*db)->openTable(name);
            EXPECT_TRUE(t) << name.toStdString();
        }
    }
    EXPECT_EQ(definitionRows(rig.db, QStringLiteral("orderlist")), 1);
    EXPECT_EQ(definitionRows(rig.db, QStringLiteral("orderlist_nzam")), 1);
    EXPECT_EQ(definitionRows(rig.db, QStringLiteral("docs_nzam")), 1);
    const int defsBefore = countRows(ordering::definitionFile(rig.db));

    // Rows the database has since written stay; a second install adds nothing.
    {
        auto book = ordering::OrderBook::open(rig.db);
        ASSERT_TRUE(book) << book.message().toStdString();
        ASSERT_TRUE((*book)->createOrder(QStringLiteral("Z"), QDate(2026, 3, 5),
                                         QStringLiteral("ТОВ"), QStringLiteral("DUZ"), QString()));
    }
    ASSERT_TRUE(ordering::addorders(rig.db, rig.prog));
    EXPECT_EQ(countRows(ordering::definitionFile(rig.db)), defsBefore);
    EXPECT_EQ(countRows(rig.db + QStringLiteral("/orderlist.dbf")), 1);
    EXPECT_EQ(countRows(rig.db + QStringLiteral("/orderlist_step.dbf")), 4);
    auto db = xbase::Database::open(ordering::containerFile(rig.db));
    ASSERT_TRUE(db);
    int listed = 0;
    for (const auto& t : (*db)->tables())
        if (t.name.compare(QStringLiteral("orderlist"), Qt::CaseInsensitive) == 0) ++listed;
    EXPECT_EQ(listed, 1);
}

TEST(OrderTables, AFileAlreadyInTheFolderIsAddedAsItIs) {
    OrdersRig rig(20, false);
    // A typezam of the user's own lies in the folder, outside the container.
    {
        auto t = xbase::Table::create(rig.db + QStringLiteral("/typezam.dbf"),
                                      ordering::orderTableSpec(QStringLiteral("typezam")));
        ASSERT_TRUE(t);
        ASSERT_TRUE((*t)->appendValues(
            {xbase::Value::text(QStringLiteral("7")), xbase::Value::text(QStringLiteral("Своє"))}));
    }
    ASSERT_TRUE(ordering::addorders(rig.db, rig.prog));
    auto book = ordering::OrderBook::open(rig.db);
    ASSERT_TRUE(book);
    auto types = (*book)->changeTypes();
    ASSERT_TRUE(types);
    ASSERT_EQ(types->size(), 1);
    EXPECT_EQ(types->first().name, QStringLiteral("Своє"));
}

TEST(OrderTables, AMissingTemplateLeavesTheOtherTablesInstalled) {
    OrdersRig rig(20, false);
    ASSERT_TRUE(QFile::remove(rig.prog + QStringLiteral("/Orders/kproc.dbf")));
    const platform::Status s = ordering::addorders(rig.db, rig.prog);
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.message().contains(QStringLiteral("kproc.dbf"))) << s.message().toStdString();
    auto db = xbase::Database::open(ordering::containerFile(rig.db));
    ASSERT_TRUE(db);
    for (const QString& name : ordering::orderTableNames())
        EXPECT_EQ((*db)->hasTable(name), name != QLatin1String("kproc")) << name.toStdString();
    EXPECT_EQ(definitionRows(rig.db, QStringLiteral("docs_nzam")), 1);
    EXPECT_EQ(definitionRows(rig.db, QStringLiteral("typezam")), 1);
}

// The order tables' own rows take code -2: -1 is the documents table's alone, also when an
// older template of the Orders folder gives its tables -1.
TEST(OrderTables, InstalledTableRowsNeverTakeTheMainTablesCode) {
    OrdersRig rig(20, false);
    {
        auto t = xbase::Table::open(rig.prog + QStringLiteral("/Orders/dbsettings.dbf"),
                                    xbase::OpenMode::Exclusive);
        ASSERT_TRUE(t);
        xbase::Reader r(**t);
        while (r.next()) {
            if (r.value(QStringLiteral("id"))->asText().trimmed() == QLatin1String("kproc")) {
                ASSERT_TRUE((*t)->replace(r.recno(), QStringLiteral("fieldtype"),
                                          xbase::Value::number(-1)));
            }
        }
    }
    ASSERT_TRUE(ordering::addorders(rig.db, rig.prog));
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {"-c",
             "import dbfread,sys\n"
             "for r in dbfread.DBF(sys.argv[1],encoding='cp1251'):\n"
             "  r={k.lower():v for k,v in r.items()}\n"
             "  if r['fieldtype'] in (-1,-2): print(r['id'].strip(), r['fieldtype'])\n",
             ordering::definitionFile(rig.db)});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QStringList rows =
        QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString& name : ordering::orderTableNames())
        EXPECT_TRUE(rows.contains(name + QStringLiteral(" -2"))) << name.toStdString();
    for (const QString& row : rows) {
        if (row.endsWith(QStringLiteral(" -1"))) {
            EXPECT_TRUE(row.startsWith(QStringLiteral("docs "))) << row.toStdString();
        }
    }
}
