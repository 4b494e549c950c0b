#include "reports/reports7718.h"

#include <QMap>
#include <algorithm>

#include "platform/errorlog.h"
#include "reports/reportdata.h"
#include "xbase/database.h"

namespace reports {

using xbase::Value;

namespace {

struct Product {
    QString prod, nameua, kps, sumprod;
};

struct Step {
    QString numdoc, sumdoc;
    QDate date;  // invalid while the step is not done
};

struct Invoice {
    QString iff, caption, client, sum;
    QDate indate;
    QList<Product> products;
    QList<Step> payments, notes;
};

// The invoices with their products and steps, in table order.
platform::Result<QList<Invoice>> readInvoices(const xbase::Database& db) {
    using R = platform::Result<QList<Invoice>>;
    auto docs =
        readRows(db, QStringLiteral("docs"),
                 {QStringLiteral("iff"), QStringLiteral("caption"), QStringLiteral("nameua"),
                  QStringLiteral("indate"), QStringLiteral("sumrah")});
    if (!docs) return R::fail(docs.message());
    QList<Invoice> out;
    QHash<QString, int> at;
    for (const auto& r : docs->rows) {
        Invoice i;
        i.iff = text(r[0]);
        i.caption = text(r[1]);
        i.client = text(r[2]);
        i.indate = r[3].asDate();
        i.sum = numberText(r[4], 2);
        at.insert(i.iff, int(out.size()));
        out << i;
    }
    auto prod = readRows(db, QStringLiteral("docs_prod"),
                         {QStringLiteral("iff"), QStringLiteral("prod"), QStringLiteral("nameua"),
                          QStringLiteral("kps"), QStringLiteral("sumprod")});
    if (!prod) return R::fail(prod.message());
    for (const auto& r : prod->rows) {
        auto it = at.constFind(text(r[0]));
        if (it == at.constEnd()) continue;
        out[*it].products << Product{text(r[1]), text(r[2]).left(200), numberText(r[3]),
                                     text(r[4])};
    }
    auto steps =
        readRows(db, QStringLiteral("docs_step"),
                 {QStringLiteral("iff"), QStringLiteral("typedoc"), QStringLiteral("numdoc"),
                  QStringLiteral("datedoc"), QStringLiteral("sumdoc")});
    if (!steps) return R::fail(steps.message());
    for (const auto& r : steps->rows) {
        auto it = at.constFind(text(r[0]));
        if (it == at.constEnd()) continue;
        const QString type = text(r[1]);
        Step s{text(r[2]), numberText(r[4], 2), r[3].isNull() ? QDate() : r[3].asDate()};
        if (type == QStringLiteral("Оплата"))
            out[*it].payments << s;
        else if (type.startsWith(QStringLiteral("Розхідна")))
            out[*it].notes << s;
    }
    return out;
}

ReportRun stop(const QString& message, After after) {
    ReportRun r;
    r.messages << message;
    r.after = after;
    return r;
}

QString days(const QDate& from, const QDate& to) { return QString::number(from.daysTo(to)); }

const QString kNoData = QStringLiteral("Немає даних для друку");

}  // namespace

Reports7718::Reports7718(ReportContext context) : context_(std::move(context)) {}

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

Page Reports7718::page(int position) const {
    return (position >= 1 && position <= 6) || position == 8 ? Period : NoPage;
}

QString Reports7718::refusal(int position) const {
    return position == 7 || position >= 9 ? QStringLiteral("Звіт в розробці") : QString();
}

QString Reports7718::noteFor(int position) const {
    if (position == 5) return QStringLiteral("Період оплат");
    if (position == 8) return QStringLiteral("Період оплати");
    return QString();
}

ReportRun Reports7718::run(int position, const Params& p) {
    if (page(position) != Period) return stop(QStringLiteral("Помилка вибору"), After::Choice);
    if (p.to < p.from) return stop(QStringLiteral("Неправильно введені дати"), After::Parameters);
    auto invoices = readInvoices(*context_.db);
    if (!invoices) return stop(invoices.message(), After::Choice);
    auto inPeriod = [&](const QDate& d) { return d.isValid() && d >= p.from && d <= p.to; };
    QList<const Invoice*> period;
    for (const Invoice& i : *invoices)
        if (inPeriod(i.indate)) period << &i;
    // Ordered by client; rows of one client keep the table's order.
    std::stable_sort(period.begin(), period.end(),
                     [](const Invoice* a, const Invoice* b) { return a->client < b->client; });

    ListSpec spec;
    spec.templateFile = QStringLiteral("zvit1_C.docx");
    spec.caption = QStringLiteral("Не оплачена продукція");
    switch (position) {
        case 1:
            spec.caption = QStringLiteral("Розподіл продукції");
            spec.heading << QStringLiteral("Розподіл реалізованої продукції");
            spec.columns = {{QStringLiteral("№"), 1.3},       {QStringLiteral("Код"), 2.5},
                            {QStringLiteral("Назва"), 7.5},   {QStringLiteral("Кількість"), 2.5},
                            {QStringLiteral("Заявник"), 6.5}, {QStringLiteral("Сума"), 2.5},
                            {QStringLiteral("Дата"), 2.0}};
            for (const Invoice* i : period)
                for (const Product& pr : i->products)
                    spec.rows << QStringList{pr.prod,   pr.nameua,  pr.kps,
                                             i->client, pr.sumprod, dateText(i->indate)};
            break;
        case 2: {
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
                for (const Product& pr : i->products)
                    sums[{pr.prod, pr.nameua}] += pr.sumprod.toDouble();
            for (auto it = sums.cbegin(); it != sums.cend(); ++it)
                spec.rows << QStringList{it.key().first, it.key().second,
                                         QString::number(it.value(), 'f', 2), QString()};
            break;
        }
        case 3:
            spec.heading << QStringLiteral("Не оплачена продукція");
            spec.columns = {{QStringLiteral("№"), 1.3},         {QStringLiteral("Заявник"), 8.5},
                            {QStringLiteral("№ рахунку"), 2.5}, {QStringLiteral("Дата"), 2.5},
                            {QStringLiteral("Сума"), 6.5},      {QStringLiteral("Примітка"), 5.5}};
            for (const Invoice* i : period)
                for (const Step& s : i->payments)
                    if (!s.date.isValid())
                        spec.rows << QStringList{i->client, i->caption, dateText(i->indate), i->sum,
                                                 QString()};
            break;
        case 4:
            spec.heading << QStringLiteral("Не відвантажена продукція");
            spec.columns = {{QStringLiteral("№"), 1.3},         {QStringLiteral("Заявник"), 8.5},
                            {QStringLiteral("№ рахунку"), 2.5}, {QStringLiteral("Дата"), 2.5},
                            {QStringLiteral("Сума"), 2.5},      {QStringLiteral("№ Оплати"), 2.5},
                            {QStringLiteral("Дата"), 2.5},      {QStringLiteral("Сума"), 2.5},
                            {QStringLiteral("Примітка"), 3.5}};
            for (const Invoice* i : period) {
                const bool unshipped = std::any_of(i->notes.begin(), i->notes.end(),
                                                   [](const Step& s) { return !s.date.isValid(); });
                const bool paid = std::any_of(i->payments.begin(), i->payments.end(),
                                              [](const Step& s) { return s.date.isValid(); });
                if (!unshipped || !paid) continue;
                for (const Step& s : i->payments)
                    spec.rows << QStringList{i->client, i->caption, dateText(i->indate),
                                             i->sum,    s.numdoc,   dateText(s.date),
                                             s.sumdoc,  QString()};
            }
            break;
        case 5: {
            int all = 0, paid = 0;
            for (const Invoice* i : period) {
                if (i->payments.isEmpty()) ++all;  // one row without a payment step: unpaid
                for (const Step& s : i->payments) {
                    ++all;
                    if (s.date.isValid()) ++paid;
                }
            }
            if (all == 0) return stop(kNoData, After::Choice);
            const QString templ = templatePath(context_.programFolder, spec.templateFile);
            if (templ.isEmpty())
                return stop(QStringLiteral("Не знайдено шаблон звіту"), After::Waiting);
            auto doc = platform::DocxDocument::open(templ);
            if (!doc) return stop(doc.message(), After::Waiting);
            ReportRun run;
            run.heading << QStringLiteral("Інформація по оплаті рахунків за період з ") +
                               dateText(p.from) + QStringLiteral(" по ") + dateText(p.to)
                        << QString()
                        << QStringLiteral("Всього виставлено рахунків за період - ") +
                               QString::number(all)
                        << QStringLiteral("Оплачено - ") + QString::number(paid)
                        << QStringLiteral("Неоплачено - ") + QString::number(all - paid)
                        << QStringLiteral("% оплачених від загальної кількості виставлених - ") +
                               QString::number(paid * 100.0 / all, 'f', 2);
            for (const QString& line : run.heading) doc->addParagraph(line);
            platform::ignoreResult(doc->fillBookmark(QStringLiteral("base"), context_.dbmem.trimmed()), "a template without the bookmark leaves it out");
            platform::ignoreResult(doc->fillBookmark(QStringLiteral("today"), dateText(context_.today)), "a template without the bookmark leaves it out");
            run.documents.push_back({spec.caption, std::move(*doc)});
            return run;
        }
        case 6:
            spec.heading << QStringLiteral("Звіт про швидкість оплати");
            spec.columns = {{QStringLiteral("№"), 1.3},
                            {QStringLiteral("Заявник"), 8.5},
                            {QStringLiteral("№ рахунку"), 2.5},
                            {QStringLiteral("Дата створення"), 3.5},
                            {QStringLiteral("Дата оплати"), 3.5},
                            {QStringLiteral("Сума оплати"), 3.5},
                            {QStringLiteral("Інтервал, дні"), 3.5}};
            for (const Invoice* i : period)
                for (const Step& s : i->payments)
                    if (s.date.isValid())
                        spec.rows << QStringList{
                            i->client,        i->caption, dateText(i->indate),
                            dateText(s.date), s.sumdoc,   days(i->indate, s.date)};
            break;
        case 8: {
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
            // Every invoice, whatever its date: the period is one of payment dates.
            QList<const Invoice*> all;
            for (const Invoice& i : *invoices) all << &i;
            std::stable_sort(all.begin(), all.end(), [](const Invoice* a, const Invoice* b) {
                return a->client < b->client;
            });
            for (const Invoice* i : all) {
                QList<Product> products = i->products;
                if (products.isEmpty()) products << Product{};
                QList<Step> notes = i->notes;
                if (notes.isEmpty()) notes << Step{};
                for (const Product& pr : products)
                    for (const Step& pay : i->payments) {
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
            break;
        }
        default:
            break;
    }
    if (spec.rows.isEmpty()) return stop(kNoData, After::Choice);
    return buildList(context_, spec);
}

}  // namespace reports
