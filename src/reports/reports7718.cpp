/*
 * Builds sales reports from the tables docs, docs_prod and docs_step: products sold, unpaid and
 * unshipped invoices, payment counts and intervals in days. run() checks the choice and the
 * period, readInvoices joins the tables into Invoice records in memory, byClient orders pointers
 * to them, and one function for the chosen position turns them into rows that buildList makes into
 * a document. The payment counts bypass that last step and fill the template themselves.
 * Cancellation through the context's hooks is tested after the reading and on both sides of
 * buildList.
 */
#include "reports/reports7718.h"

#include <QMap>
#include <algorithm>
#include <functional>

#include "platform/errorlog.h"
#include "reports/reportdata.h"
#include "xbase/database.h"

namespace reports {

// Sets everything of the list but its rows. productsPerClient adds those, so the order of the
// columns here and of the cells there must change together.
void layOutProductsPerClient(ListSpec& spec) {
    spec.caption = QStringLiteral("Розподіл продукції");
    spec.heading << QStringLiteral("Розподіл реалізованої продукції");
    // The rows of the lists carry no cell for the leading № column: seven columns here, six cells
    // in a row, the first of them under Код.
    spec.columns = {{QStringLiteral("№"), 1.3},       {QStringLiteral("Код"), 2.5},
                    {QStringLiteral("Назва"), 7.5},   {QStringLiteral("Кількість"), 2.5},
                    {QStringLiteral("Заявник"), 6.5}, {QStringLiteral("Сума"), 2.5},
                    {QStringLiteral("Дата"), 2.0}};
}

using xbase::Value;

namespace {

// Cells kept as text, ready to print. sumprod stays as the table gives it, so productTotals has to
// parse it and lateShipments trims it.
struct Product {
    QString prod, nameua, kps, sumprod;
};

// One row of docs_step, used for payments and for shipping notes alike; the list of the Invoice it
// sits in tells which it is.
struct Step {
    QString numdoc, sumdoc;
    QDate date;  // invalid while the step is not done
};

// An invoice with its rows from the other two tables. The date is held twice: indate for counting
// days, indateText for printing. caption, sum, payments and notes stay empty when the report reads
// no steps.
struct Invoice {
    QString caption, client, sum, indateText;
    QDate indate;
    QList<Product> products;
    QList<Step> payments, notes;
};

// What a report reads: the invoices of the period or all, their numbers, sums and steps or
// only their products.
struct Wanted {
    // Asked once for each docs row. A rejected invoice also loses its products and steps, so a
    // report whose period concerns other dates must accept every invoice here and filter later.
    std::function<bool(const QDate&)> keep;  // of the invoice dates
    bool steps = true;
};

// The share of the run spent reading each table.
constexpr int kDocsEnd = 15, kProductsEnd = 45, kStepsEnd = 70;

// The invoices the report keeps, in table order, with their products and steps. Rows of the
// other tables go to the last invoice of their iff, as the tables are read by iff.
platform::Result<QList<Invoice>> readInvoices(const ReportContext& context, const Wanted& wanted) {
    using R = platform::Result<QList<Invoice>>;
    const xbase::Database& db = *context.db;
    QList<Invoice> out;
    // Maps the raw key of an invoice to its index in out. insert() replaces an earlier entry: if a
    // kept row put 0 there and a later row of the same iff is rejected, the entry becomes -1, and
    // invoice 0 stays in the list without products or steps.
    QHash<QByteArray, int> at;  // -1: the last invoice of that iff is not kept
    {
        // The numbers given to key(), text() and value() are positions in this list of fields, so
        // indate is 3 and sumrah is 4. Reordering the list means renumbering the reads below.
        TableScan docs(db, QStringLiteral("docs"),
                       {QStringLiteral("iff"), QStringLiteral("caption"), QStringLiteral("nameua"),
                        QStringLiteral("indate"), QStringLiteral("sumrah")},
                       context.hooks, 0, kDocsEnd);
        while (docs.next()) {
            const QDate indate = docs.value(3).asDate();
            if (!wanted.keep(indate)) {
                at.insert(docs.key(0), -1);
                continue;
            }
            Invoice i;
            i.client = docs.text(2);
            i.indate = indate;
            i.indateText = dateText(indate);
            if (wanted.steps) {
                i.caption = docs.text(1);
                i.sum = numberText(docs.value(4), 2);
            }
            // Stored before the append, while size() is still the index that the new invoice will
            // get.
            at.insert(docs.key(0), int(out.size()));
            out << i;
        }
        // A stopped scan fails with an empty message. run() asks the hooks again to tell
        // cancellation from an error, which carries its text.
        if (docs.stopped()) return R::fail(QString());
        if (!docs.failure().isEmpty()) return R::fail(docs.failure());
    }
    // Returns null both for a rejected invoice and for an iff that docs does not have. The pointer
    // goes into out, which is safe to hold only because nothing is appended to out after the docs
    // scan.
    auto invoiceOf = [&](TableScan& scan) -> Invoice* {
        const int k = at.value(scan.key(0), -1);
        return k < 0 ? nullptr : &out[k];
    };
    {
        // Without steps to read, this scan takes over their share of the progress: it runs from 15
        // to 70 instead of from 15 to 45.
        TableScan prod(db, QStringLiteral("docs_prod"),
                       {QStringLiteral("iff"), QStringLiteral("prod"), QStringLiteral("nameua"),
                        QStringLiteral("kps"), QStringLiteral("sumprod")},
                       context.hooks, kDocsEnd, wanted.steps ? kProductsEnd : kStepsEnd);
        while (prod.next())
            if (Invoice* i = invoiceOf(prod))
                i->products << Product{prod.text(1), prod.text(2).left(200),
                                       numberText(prod.value(3)), prod.text(4)};
        if (prod.stopped()) return R::fail(QString());
        if (!prod.failure().isEmpty()) return R::fail(prod.failure());
    }
    // The reports of products alone end here, and docs_step is not opened for them.
    if (!wanted.steps) return out;
    TableScan steps(db, QStringLiteral("docs_step"),
                    {QStringLiteral("iff"), QStringLiteral("typedoc"), QStringLiteral("numdoc"),
                     QStringLiteral("datedoc"), QStringLiteral("sumdoc")},
                    context.hooks, kProductsEnd, kStepsEnd);
    while (steps.next()) {
        Invoice* i = invoiceOf(steps);
        if (!i) continue;
        const QString& type = steps.text(1);
        // A payment must match its type exactly, while a note needs only the beginning, so text
        // after that word is allowed. Rows of other types are dropped.
        const bool payment = type == QStringLiteral("Оплата");
        if (!payment && !type.startsWith(QStringLiteral("Розхідна"))) continue;
        // A null date becomes an invalid QDate, the mark of a step not done that the reports test
        // with isValid().
        const xbase::Value& date = steps.value(3);
        Step s{steps.text(2), numberText(steps.value(4), 2),
               date.isNull() ? QDate() : date.asDate()};
        (payment ? i->payments : i->notes) << s;
    }
    if (steps.stopped()) return R::fail(QString());
    if (!steps.failure().isEmpty()) return R::fail(steps.failure());
    return out;
}

// A run that ends with a message and no document; after is passed on to tell the caller where to
// go next.
ReportRun stop(const QString& message, After after) {
    ReportRun r;
    r.messages << message;
    r.after = after;
    return r;
}

// Counts calendar days with a sign: from the 3rd to the 10th of a month gives 7, the reverse gives
// -7. daysTo gives 0 for an invalid date, so callers make sure that both dates are valid.
QString days(const QDate& from, const QDate& to) { return QString::number(from.daysTo(to)); }

const QString kNoData = QStringLiteral("Немає даних для друку");

// Carries no message, unlike stop(); the cancelled flag alone tells the caller what happened.
ReportRun cancelledRun() {
    ReportRun r;
    r.cancelled = true;
    r.after = After::Parameters;
    return r;
}

// Ordered by client; rows of one client keep the table's order.
QList<const Invoice*> byClient(const QList<Invoice>& invoices) {
    // Holds pointers into invoices, so that list must outlive the result and must not change
    // meanwhile. The loop takes references, as the address of a copy would dangle.
    QList<const Invoice*> out;
    out.reserve(invoices.size());
    for (const Invoice& i : invoices) out << &i;
    // QString compares by character codes, not by the Ukrainian alphabet: a name starting with І
    // (U+0406) comes before one starting with А (U+0410).
    std::stable_sort(out.begin(), out.end(),
                     [](const Invoice* a, const Invoice* b) { return a->client < b->client; });
    return out;
}

// One row for each product of each invoice. The rows are counted first so that the list is
// allocated once.
void productsPerClient(ListSpec& spec, const QList<const Invoice*>& period) {
    layOutProductsPerClient(spec);
    qsizetype count = 0;
    for (const Invoice* i : period) count += i->products.size();
    spec.rows.reserve(count);
    for (const Invoice* i : period)
        for (const Product& pr : i->products)
            spec.rows << QStringList{pr.prod,   pr.nameua,  pr.kps,
                                     i->client, pr.sumprod, i->indateText};
}

// Adds up the products of all clients, so the order of period does not show in the result: the map
// yields the rows by code, then by name. The name is the one readInvoices cut to 200 characters,
// so longer names that differ only after that fall together.
void productTotals(ListSpec& spec, const QList<const Invoice*>& period) {
    spec.caption = QStringLiteral("Розподіл продукції");
    spec.heading << QStringLiteral("Розподіл реалізованої продукції");
    spec.columns = {{QStringLiteral("№"), 1.3},
                    {QStringLiteral("Код"), 2.5},
                    {QStringLiteral("Назва"), 9.5},
                    {QStringLiteral("Сума"), 3.5},
                    {QStringLiteral("Примітка"), 3.5}};
    // getsum: the total of the product rows of one code and name.
    QMap<std::pair<QString, QString>, double> sums;
    for (const Invoice* i : period)
        for (const Product& pr : i->products) sums[{pr.prod, pr.nameua}] += pr.sumprod.toDouble();
    for (auto it = sums.cbegin(); it != sums.cend(); ++it)
        spec.rows << QStringList{it.key().first, it.key().second,
                                 QString::number(it.value(), 'f', 2), QString()};
}

// One row for each payment step without a date, showing the number, date and sum of the invoice
// and not those of the step. Two such steps give two equal rows.
void unpaid(ListSpec& spec, const QList<const Invoice*>& period) {
    spec.heading << QStringLiteral("Не оплачена продукція");
    spec.columns = {{QStringLiteral("№"), 1.3},         {QStringLiteral("Заявник"), 8.5},
                    {QStringLiteral("№ рахунку"), 2.5}, {QStringLiteral("Дата"), 2.5},
                    {QStringLiteral("Сума"), 6.5},      {QStringLiteral("Примітка"), 5.5}};
    for (const Invoice* i : period)
        for (const Step& s : i->payments)
            if (!s.date.isValid())
                spec.rows << QStringList{i->client, i->caption, i->indateText, i->sum, QString()};
}

// Lists the payments of invoices that have at least one dated payment and at least one undated
// note.
void unshipped(ListSpec& spec, const QList<const Invoice*>& period) {
    spec.heading << QStringLiteral("Не відвантажена продукція");
    spec.columns = {{QStringLiteral("№"), 1.3},         {QStringLiteral("Заявник"), 8.5},
                    {QStringLiteral("№ рахунку"), 2.5}, {QStringLiteral("Дата"), 2.5},
                    {QStringLiteral("Сума"), 2.5},      {QStringLiteral("№ Оплати"), 2.5},
                    {QStringLiteral("Дата"), 2.5},      {QStringLiteral("Сума"), 2.5},
                    {QStringLiteral("Примітка"), 3.5}};
    for (const Invoice* i : period) {
        // any_of is false for an empty list, so an invoice without notes does not count as open,
        // nor one without payments as paid.
        const bool open = std::any_of(i->notes.begin(), i->notes.end(),
                                      [](const Step& s) { return !s.date.isValid(); });
        const bool paid = std::any_of(i->payments.begin(), i->payments.end(),
                                      [](const Step& s) { return s.date.isValid(); });
        if (!open || !paid) continue;
        // Once the invoice qualifies, all its payments are listed, those without a date too.
        for (const Step& s : i->payments)
            spec.rows << QStringList{i->client, i->caption,       i->indateText, i->sum,
                                     s.numdoc,  dateText(s.date), s.sumdoc,      QString()};
    }
}

void paymentSpeed(ListSpec& spec, const QList<const Invoice*>& period) {
    spec.heading << QStringLiteral("Звіт про швидкість оплати");
    spec.columns = {{QStringLiteral("№"), 1.3},
                    {QStringLiteral("Заявник"), 8.5},
                    {QStringLiteral("№ рахунку"), 2.5},
                    {QStringLiteral("Дата створення"), 3.5},
                    {QStringLiteral("Дата оплати"), 3.5},
                    {QStringLiteral("Сума оплати"), 3.5},
                    {QStringLiteral("Інтервал, дні"), 3.5}};
    // The period has filtered the invoice dates, so indate is valid here; with the test of the
    // step's date, days() gets two valid dates. A payment dated before its invoice shows a
    // negative interval.
    for (const Invoice* i : period)
        for (const Step& s : i->payments)
            if (s.date.isValid())
                spec.rows << QStringList{i->client,        i->caption, i->indateText,
                                         dateText(s.date), s.sumdoc,   days(i->indate, s.date)};
}

// Every invoice, whatever its date: the period is one of payment dates.
void lateShipments(ListSpec& spec, const QList<const Invoice*>& all,
                   const std::function<bool(const QDate&)>& inPeriod) {
    spec.heading << QStringLiteral("Звіт про швидкість оплати");
    spec.columns = {{QStringLiteral("№"), 1.3},
                    {QStringLiteral("Заявник"), 6.5},
                    {QStringLiteral("№ рахунку"), 2.5},
                    {QStringLiteral("Дата оплати"), 3.5},
                    {QStringLiteral("Продукція"), 3.5},
                    {QStringLiteral("Сума оплати"), 2.5},
                    {QStringLiteral("№ видаткової накл."), 2.5},
                    {QStringLiteral("Дата відвантаження"), 2.5},
                    {QStringLiteral("Інтервал, дні"), 2.5}};
    // Each invoice gives products × payments in the period × notes: 2 products, 1 such payment and
    // 3 notes make 6 rows.
    for (const Invoice* i : all) {
        QList<Product> products = i->products;
        // An empty placeholder keeps the loops below running once, so a paid invoice without
        // products or without notes still gets its row, with those cells blank. Payments have no
        // placeholder: without one in the period there is no row.
        if (products.isEmpty()) products << Product{};
        QList<Step> notes = i->notes;
        if (notes.isEmpty()) notes << Step{};
        for (const Product& pr : products)
            for (const Step& pay : i->payments) {
                // The predicate rejects invalid dates, so payments not made drop out here, and
                // days() below always starts from a valid date.
                if (!inPeriod(pay.date)) continue;
                for (const Step& note : notes)
                    spec.rows << QStringList{
                        i->client,
                        i->caption,
                        dateText(pay.date),
                        pr.prod,
                        pr.sumprod.trimmed(),
                        note.numdoc,
                        dateText(note.date),
                        note.date.isValid() ? days(pay.date, note.date) : QString()};
            }
    }
}

// The counts of invoices and payments, as paragraphs of the template.
ReportRun paymentSummary(const ReportContext& context, const Params& p,
                         const QList<const Invoice*>& period) {
    // Counts payment steps, with an invoice that has none counted once. Three invoices with no
    // step, one dated step, and one dated plus one undated step give all = 4 and paid = 2, so 2
    // unpaid and 50.00 %.
    int all = 0, paid = 0;
    for (const Invoice* i : period) {
        if (i->payments.isEmpty()) ++all;  // one row without a payment step: unpaid
        for (const Step& s : i->payments) {
            ++all;
            if (s.date.isValid()) ++paid;
        }
    }
    // Each invoice adds at least 1, so this happens only when the period has no invoices. It also
    // protects the division by all below.
    if (all == 0) return stop(kNoData, After::Choice);
    const QString templ = templatePath(context.programFolder, QStringLiteral("zvit1_C.docx"));
    if (templ.isEmpty()) return stop(QStringLiteral("Не знайдено шаблон звіту"), After::Waiting);
    auto doc = platform::DocxDocument::open(templ);
    if (!doc) return stop(doc.message(), After::Waiting);
    ReportRun run;
    run.heading << QStringLiteral("Інформація по оплаті рахунків за період з ") + dateText(p.from) +
                       QStringLiteral(" по ") + dateText(p.to)
                << QString()
                << QStringLiteral("Всього виставлено рахунків за період - ") + QString::number(all)
                << QStringLiteral("Оплачено - ") + QString::number(paid)
                << QStringLiteral("Неоплачено - ") + QString::number(all - paid)
                << QStringLiteral("% оплачених від загальної кількості виставлених - ") +
                       QString::number(paid * 100.0 / all, 'f', 2);
    // The same lines go to the caller in run.heading and into the document, so the two cannot
    // differ.
    for (const QString& line : run.heading) doc->addParagraph(line);
    platform::ignoreResult(doc->fillBookmark(QStringLiteral("base"), context.dbmem.trimmed()),
                           "a template without the bookmark leaves it out");
    platform::ignoreResult(doc->fillBookmark(QStringLiteral("today"), dateText(context.today)),
                           "a template without the bookmark leaves it out");
    // Moves the document out, so it has to follow the last use of doc.
    run.documents.push_back({QStringLiteral("Не оплачена продукція"), std::move(*doc)});
    return run;
}

}  // namespace

Reports7718::Reports7718(ReportContext context) : context_(std::move(context)) {}

// Positions count from 1 in this order: title 001 is position 1 in page(), refusal() and run().
// Inserting a title shifts the numbers tested there.
QStringList Reports7718::titles() const {
    return {QStringLiteral("001. Розподіл реалізованої продукції по замовникам за період"),
            QStringLiteral("002. Реалізована продукція за період"),
            QStringLiteral("003. Не оплачена продукція за період"),
            QStringLiteral("004. Не відвантажена продукція за період"),
            QStringLiteral("005. Інформація по оплаті рахунків"),
            QStringLiteral("006. Звіт про швидкість оплати оновлень"),
            QStringLiteral("007. Звіт про невідправлену продукцію"),
            QStringLiteral("008. Звіт про замовлення, відправлені пізніше певної кількості днів"),
            QStringLiteral("009. Звіт по відвантаженню виду продукції"),
            QStringLiteral("010. Звіт по замовленню виду продукції"),
            QStringLiteral("011. Звіт по неоплачених замовленнях за період")};
}

// Also the gate of run(), which turns away a position whose page is not Period. A new report needs
// its position here as well as a case in the switch.
Page Reports7718::page(int position) const {
    return (position >= 1 && position <= 6) || position == 8 ? Period : NoPage;
}

// Covers the listed positions that page() leaves without a page: 7 and 9 onwards.
QString Reports7718::refusal(int position) const {
    return position == 7 || position >= 9 ? QStringLiteral("Звіт в розробці") : QString();
}

QString Reports7718::noteFor(int position) const {
    if (position == 5) return QStringLiteral("Період оплат");
    if (position == 8) return QStringLiteral("Період оплати");
    return QString();
}

// The period includes both its ends, and from may equal to, which makes a period of one day.
ReportRun Reports7718::run(int position, const Params& p) {
    if (page(position) != Period) return stop(QStringLiteral("Помилка вибору"), After::Choice);
    if (p.to < p.from) return stop(QStringLiteral("Неправильно введені дати"), After::Parameters);
    // Refers to p instead of copying it. The copy in wanted.keep is used only within this call,
    // while p is alive.
    const std::function<bool(const QDate&)> inPeriod = [&](const QDate& d) {
        return d.isValid() && d >= p.from && d <= p.to;
    };
    Wanted wanted;
    // The period of position 8 is one of payment dates, so all invoices are read and lateShipments
    // applies inPeriod to the payments. The others filter by invoice date while reading.
    wanted.keep = position == 8 ? [](const QDate&) { return true; } : inPeriod;
    // The lists of positions 1 and 2 use neither payments nor notes, nor the number and sum of the
    // invoice.
    wanted.steps = position != 1 && position != 2;
    auto invoices = readInvoices(context_, wanted);
    if (!invoices)
        return context_.hooks.stop() ? cancelledRun() : stop(invoices.message(), After::Choice);
    // Points into *invoices, which therefore has to live until the rows are built.
    const QList<const Invoice*> chosen = byClient(*invoices);
    if (position == 5) return paymentSummary(context_, p, chosen);

    ListSpec spec;
    spec.templateFile = QStringLiteral("zvit1_C.docx");
    // The default caption; the reports of positions 1 and 2 replace it with their own.
    spec.caption = QStringLiteral("Не оплачена продукція");
    switch (position) {
        case 1:
            productsPerClient(spec, chosen);
            break;
        case 2:
            productTotals(spec, chosen);
            break;
        case 3:
            unpaid(spec, chosen);
            break;
        case 4:
            unshipped(spec, chosen);
            break;
        case 6:
            paymentSpeed(spec, chosen);
            break;
        case 8:
            lateShipments(spec, chosen, inPeriod);
            break;
        // Not reached: page() has let through only 1 to 6 and 8, and 5 has returned above.
        default:
            break;
    }
    // Tests the rows and not the invoices, as a period can have invoices of which none meets the
    // report's condition.
    if (spec.rows.isEmpty()) return stop(kNoData, After::Choice);
    if (context_.hooks.stop()) return cancelledRun();
    // Reading ended at 70, so this moves the progress to 75 before the document is built.
    context_.hooks.tell(kStepsEnd + 5);
    ReportRun built = buildList(context_, spec);
    // A stop during the building discards what was built, even if it is complete.
    if (context_.hooks.stop()) return cancelledRun();
    return built;
}

}  // namespace reports
