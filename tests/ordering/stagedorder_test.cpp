#include "ordering/stagedorder.h"

#include <QFile>
#include <QProcess>

#include "ordering/orderreports.h"
#include "platform/docx.h"
#include "platform/messages.h"
#include "rig.h"
#include "xbase/table.h"

using namespace ordering;
namespace answer = platform::answer;

namespace {

struct Counting : OrderRequisites {
    int calls = 0;
    QString nzam;
    int rows = 0;
    void frmzamov(const RequisitesCall& call) override {
        ++calls;
        nzam = call.nzam;
        rows = call.czamov ? int(call.czamov->size()) : -1;
    }
};

QList<MarkedDocument> markedOf(const OrdersRig& rig, int n, bool withKst) {
    QList<MarkedDocument> out;
    auto t = xbase::Table::open(rig.db + QStringLiteral("/docs.dbf"), xbase::OpenMode::ReadOnly);
    xbase::Reader r(**t);
    while (r.next() && out.size() < n) {
        MarkedDocument d;
        d.checked = true;
        d.id = r.value(QStringLiteral("iff"))->asText().trimmed();
        d.caption = r.value(QStringLiteral("caption"))->asText();
        d.nameua = r.value(QStringLiteral("nameua"))->asText();
        if (withKst) d.kst = r.value(QStringLiteral("kst"))->asText();
        out << d;
    }
    return out;
}

int stageIndex(const StagedOrder& s, int number) {
    for (int i = 0; i < s.stages().size(); ++i)
        if (s.stages()[i].number == number) return i;
    return -1;
}

}  // namespace

TEST(StagedOrder, AnOrderThroughEveryStage) {
    OrdersRig rig;
    auto book = std::move(*OrderBook::open(rig.db));
    platform::ScriptedMessages messages;
    Counting requisites;
    QList<MarkedDocument> marked = markedOf(rig, 4, false);
    marked[3].checked = false;
    StagedOrder s(*book, &messages, &requisites, marked, {});
    ASSERT_EQ(s.processCode(), QStringLiteral("P"));  // processes by id: P before Z
    s.chooseProcess(1);
    ASSERT_EQ(s.processCode(), QStringLiteral("Z"));
    EXPECT_EQ(s.page(), 1);
    EXPECT_FALSE(s.canExecute());

    // Stage 1.
    s.chooseStage(stageIndex(s, 1));
    EXPECT_TRUE(s.canExecute());
    EXPECT_FALSE(s.canPick());
    s.date = QDate(2026, 4, 1);
    s.note = QStringLiteral("нове");
    s.execute();
    const QString n = s.number();
    EXPECT_EQ(n, QStringLiteral("Z0000001"));
    EXPECT_FALSE(s.canExecute());

    // Stage 2: the three marked documents; No writes the date alone.
    s.chooseStage(stageIndex(s, 2));
    ASSERT_EQ(s.rows().size(), 3);
    EXPECT_FALSE(s.canExecute());
    ASSERT_TRUE(s.pickOrder(n));
    EXPECT_EQ(s.statusId(), QStringLiteral("1"));
    s.date = QDate(2026, 4, 2);
    s.setStatusId(QStringLiteral("2"));
    messages.queueAnswer(answer::No);
    s.execute();
    // The question names the three documents.
    QString question = QStringLiteral("Додати відмічені документи до замовлення?\n");
    for (const WorkRow& r : s.rows()) question += u'\n' + r.caption.trimmed();
    EXPECT_EQ(messages.last().text, question);
    EXPECT_TRUE(book->purchases(n).isEmpty());
    EXPECT_EQ(book->stageRow(n, 2)->datestep, QDate(2026, 4, 2));
    EXPECT_EQ(book->order(n)->statezam, QStringLiteral("2"));
    // Carried out again: Yes puts the three in, marked.
    s.chooseStage(stageIndex(s, 2));
    ASSERT_TRUE(s.pickOrder(n));
    EXPECT_EQ(s.date, QDate(2026, 4, 2));  // the stage's own date is offered
    s.rows()[1].txp = 3;
    s.rows()[1].mdoc = QStringLiteral("2");
    messages.queueAnswer(answer::Yes);
    s.execute();
    auto saved = book->purchases(n);
    ASSERT_EQ(saved.size(), 3);
    EXPECT_EQ(saved[1].txp, 3);
    EXPECT_EQ(saved[1].mdoc, QStringLiteral("2"));
    for (const Purchase& p : saved) EXPECT_EQ(*book->markOf(p.iff), n);

    // Stage 3 with status 2: the form is called, the unticked document leaves the order.
    s.chooseStage(stageIndex(s, 3));
    EXPECT_TRUE(s.rows().isEmpty());
    ASSERT_TRUE(s.pickOrder(n));
    EXPECT_EQ(s.statusId(), QStringLiteral("2"));
    ASSERT_EQ(s.rows().size(), 3);
    EXPECT_TRUE(s.rows()[0].sflag);
    s.rows()[0].checked = false;
    s.execute();
    EXPECT_EQ(requisites.calls, 1);
    EXPECT_EQ(requisites.nzam, QStringLiteral("z0000001"));
    EXPECT_EQ(requisites.rows, 3);
    EXPECT_EQ(book->purchases(n).size(), 2);
    EXPECT_EQ(*book->markOf(saved[0].iff), QString());

    // Stage 2 cannot be taken up again now that stage 3 has a date.
    s.chooseStage(stageIndex(s, 2));
    EXPECT_FALSE(s.pickOrder(n));
    EXPECT_EQ(messages.last().text,
              QStringLiteral("Дане замовлення в процесі виконання на старшому етапі!"));

    // The last stage closes the order: status 0, marks cleared.
    s.chooseStage(stageIndex(s, 4));
    ASSERT_TRUE(s.pickOrder(n));
    EXPECT_EQ(s.statusId(), QStringLiteral("0"));
    s.execute();
    EXPECT_EQ(book->order(n)->statezam, QStringLiteral("0"));
    for (const Purchase& p : book->purchases(n)) EXPECT_EQ(*book->markOf(p.iff), QString());
    EXPECT_EQ(requisites.calls, 1);
}

TEST(StagedOrder, MarkedDocumentsByStateAndTheLimit) {
    OrdersRig rig(1200);
    auto book = std::move(*OrderBook::open(rig.db));
    platform::ScriptedMessages messages;
    QList<MarkedDocument> marked = markedOf(rig, 1200, true);
    int valid = 0;
    for (const MarkedDocument& d : marked) {
        const QString k = d.kst->trimmed().toLower();
        if (k == QStringLiteral("чинний") || k == QStringLiteral("ще не введений в дію")) ++valid;
    }
    ASSERT_LT(valid, 1200);
    StagedOrder s(*book, &messages, nullptr, marked, {});
    s.chooseProcess(1);
    s.chooseStage(stageIndex(s, 2));
    EXPECT_EQ(s.rows().size(), std::min(valid, kOrderDocumentLimit));
    EXPECT_EQ(messages.asked().size(), valid > kOrderDocumentLimit ? 1 : 0);
    // Without a state column every marked document counts; the limit is told once.
    for (MarkedDocument& d : marked) d.kst.reset();
    messages.clear();
    StagedOrder all(*book, &messages, nullptr, marked, {});
    all.chooseProcess(1);
    all.chooseStage(stageIndex(all, 2));
    ASSERT_EQ(all.rows().size(), kOrderDocumentLimit);
    ASSERT_EQ(messages.asked().size(), 1);
    EXPECT_EQ(messages.last().text,
              QStringLiteral("Кількість документів в замовленні обмежено до 1000!"));
    // The first by id.
    EXPECT_EQ(all.rows().first().iff, marked.first().id);
}

TEST(StagedOrder, AmendmentsTickedByWholeItems) {
    OrdersRig rig;
    auto book = std::move(*OrderBook::open(rig.db));
    // A document with amendments.
    QList<MarkedDocument> marked;
    for (const MarkedDocument& d : markedOf(rig, 60, false))
        if (book->amendments(d.id).size() >= 2) {
            marked << d;
            break;
        }
    ASSERT_EQ(marked.size(), 1);
    const QStringList az = book->amendments(marked[0].id);
    StagedOrder s(*book, nullptr, nullptr, marked, {});
    s.chooseProcess(1);
    s.chooseStage(stageIndex(s, 2));
    ASSERT_EQ(s.amendments().size(), az.size());
    for (const Amendment& a : s.amendments()) EXPECT_TRUE(a.checked);
    // Only the first kept; a name that is part of a longer one does not count.
    s.rows()[0].az = az[0] + QStringLiteral("x,") + az[1] + QLatin1Char(',');
    s.setCurrentRow(0);
    EXPECT_FALSE(s.amendments()[0].checked);
    EXPECT_TRUE(s.amendments()[1].checked);
    s.amendments()[0].checked = true;
    s.amendments()[1].checked = false;
    s.saveAmendments();
    EXPECT_EQ(s.rows()[0].az, az[0] + QLatin1Char(','));
}

TEST(OrderReports, DocumentNumbers) {
    const std::pair<const char*, qint64> cases[] = {{"ДСТУ 308-95", 308},
                                                    {"ISO 901:15", 901},
                                                    {"EN 12-3:05", 123},
                                                    {"ГОСТ 12 34", 1234},
                                                    {"СНиП", 0}};
    for (const auto& [designation, number] : cases)
        EXPECT_EQ(documentNumber(QString::fromUtf8(designation)), number) << designation;
}

namespace {
// A sample of 400 documents with orders in every stage (sampledb --orders).
sampledb::Options sampleWithOrders(const QTemporaryDir& tmp) {
    sampledb::Options o;
    o.outDir = tmp.filePath(QStringLiteral("db"));
    o.docs = 400;
    o.maxFiles = 0;
    o.orders = true;
    return o;
}
}  // namespace

TEST(OrderReports, TheQueriesAgainstAnIndependentCount) {
    QTemporaryDir tmp;
    const sampledb::Options o = sampleWithOrders(tmp);
    ASSERT_TRUE(sampledb::generate(o, platform::Clock::current()));
    auto book = std::move(*OrderBook::open(o.outDir));
    const QDate from(2026, 2, 20), to(2026, 4, 10);
    // The same join counted by another reader.
    const QString script = QStringLiteral(
        "import dbfread,sys,datetime\n"
        "d=sys.argv[1]\n"
        "T=lambda n:list(dbfread.DBF(d+'/'+n+'.dbf',encoding='cp1251'))\n"
        "f=datetime.date(2026,2,20);t=datetime.date(2026,4,10)\n"
        "orders={r['NZAM'].strip().lower():r for r in T('orderlist') if r['DATEZ'] and "
        "f<=r['DATEZ']<=t}\n"
        "docs={r['IFF'].strip().lower() for r in T('docs')}\n"
        "types={r['ID'].strip() for r in T('typezam')}\n"
        "st={r['ID'].strip() for r in T('orderstatus')}\n"
        "n=sum(1 for p in T('docs_purchase') if p['NZAM'].strip().lower() in orders and "
        "p['IFF'].strip().lower() in docs"
        " and str(int(p['MDOC'])) in types and "
        "orders[p['NZAM'].strip().lower()]['STATEZAM'].strip() in st)\n"
        "m=sum(1 for s in T('orderlist_step') if s['NZAM'].strip().lower() in orders)\n"
        "print(n,m,len(orders))\n");
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, o.outDir});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QStringList counts = QString::fromUtf8(p.readAllStandardOutput()).split(u' ');
    ASSERT_EQ(counts.size(), 3) << p.readAllStandardError().toStdString();
    OrderReports reports(*book, nullptr, false, false);
    const int f01 = reports.gather(ReportKind::F01, from, to);
    EXPECT_GT(f01, 0);
    EXPECT_EQ(f01, counts[0].toInt());
    const auto cells = reports.f01Cells(F01Order::Order);
    ASSERT_EQ(cells.size(), f01);
    for (int i = 1; i < cells.size(); ++i) EXPECT_LE(cells[i - 1][5], cells[i][5]);
    EXPECT_EQ(cells[0][0], QStringLiteral("1"));
    const int f02 = reports.gather(ReportKind::F02, from, to);
    EXPECT_EQ(f02, counts[1].toInt());
    const auto steps = reports.f02Cells();
    int firsts = 0;
    for (const QStringList& row : steps)
        if (row[0].trimmed().size()) ++firsts;
    EXPECT_EQ(firsts, counts[2].trimmed().toInt());
    // Orders in text order of their numbers, each stage row labelled with its stage's name.
    EXPECT_EQ(steps[0][4], QStringLiteral("P.1 - Створення заявки"));
    EXPECT_EQ(steps[0][1], QStringLiteral("Поповнення фонду"));
    EXPECT_TRUE(std::any_of(steps.begin(), steps.end(), [](const QStringList& r) {
        return r[4] == QStringLiteral("Z.1 - Створення замовлення");
    }));
    // A stage never carried out shows "-".
    EXPECT_TRUE(std::any_of(steps.begin(), steps.end(),
                            [](const QStringList& r) { return r[5] == QStringLiteral("-"); }));
    // Written into the shipped template, read back by LibreOffice.
    const QString reportsDir = tmp.filePath(QStringLiteral("Reports"));
    ASSERT_TRUE(writeReportTemplates(reportsDir));
    const QString out = tmp.filePath(QStringLiteral("f02.docx"));
    ASSERT_TRUE(
        reports.write(reportsDir + QStringLiteral("/Q2_report2.docx"), out, F01Order::Number));
    auto doc = platform::DocxDocument::open(out);
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->plainText().contains(QStringLiteral("Період: з 20.02.2026 по 10.04.2026")));
    EXPECT_TRUE(doc->plainText().contains(QStringLiteral("Z.2 - Формування переліку документів")));
}

TEST(StagedOrder, TheCustomerIsTheNameOfTheFirstRecord) {
    QTemporaryDir tmp;
    QDir().mkpath(tmp.filePath(QStringLiteral("htm")));
    EXPECT_EQ(customerName(tmp.path()), QString());
    QFile f(tmp.filePath(QStringLiteral("htm/UserData.xml")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><data>"
        "<a><phone>1</phone><name>  ТОВ «Ґрунт»  </name></a>"
        "<b><town>Київ</town><name>не це</name></b></data>");
    f.close();
    EXPECT_EQ(customerName(tmp.path()), QStringLiteral("ТОВ «Ґрунт»"));
}

// The sample's orders (sampledb --orders) are what the order window would have made: their
// documents are in force or not yet in force, and the field definitions keep code -1 for the
// documents table alone. Read by dbfread.
TEST(SampleOrders, HoldOnlyAdmittedDocumentsAndKeepTheMainTableRow) {
    QTemporaryDir tmp;
    const sampledb::Options o = sampleWithOrders(tmp);
    ASSERT_TRUE(sampledb::generate(o, platform::Clock::current()));
    QProcess p;
    p.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral(
             "import dbfread,sys\n"
             "d=sys.argv[1]\n"
             "T=lambda n:list(dbfread.DBF(d+'/'+n+'.dbf',encoding='cp1251'))\n"
             "kst={r['IFF'].strip():r['KST'].strip().lower() for r in T('docs')}\n"
             "bought=[kst.get(r['IFF'].strip()) for r in T('docs_purchase')]\n"
             "print(len(bought), sorted(set(bought)))\n"
             "print(sorted(r['ID'].strip() for r in T('db2settings') if r['FIELDTYPE']==-1))\n"),
         o.outDir});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QStringList out =
        QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(out.size(), 2) << p.readAllStandardError().toStdString();
    EXPECT_FALSE(out[0].startsWith(u"0 ")) << out[0].toStdString();
    const QString states = out[0].section(u' ', 1);
    EXPECT_TRUE(states == QStringLiteral("['чинний']") ||
                states == QStringLiteral("['чинний', 'ще не введений в дію']"))
        << out[0].toStdString();
    EXPECT_EQ(out[1], QStringLiteral("['docs']"));
}
