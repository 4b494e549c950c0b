/*
 * Builds a landscape card document for each chosen client from three tables: docs gives the
 * particulars, docs_ca the products received and knd the product names. The marked rows of the
 * context are first turned into a set of names, and the docs rows bearing those names become the
 * clients. Their documents and summary rows are gathered in one ReportRun, while errors and an
 * empty choice go back as messages. Nothing is saved to disk here.
 */
#include "reports/reports7719.h"

#include <QSet>

#include "reports/reportdata.h"
#include "xbase/database.h"

namespace reports {

Reports7719::Reports7719(ReportContext context) : context_(std::move(context)) {}

QStringList Reports7719::titles() const { return {QStringLiteral("Картка клієнта")}; }

Page Reports7719::page(int position) const {
    Q_UNUSED(position);
    return NoPage;
}

ReportRun Reports7719::run(int position, const Params& params) {
    Q_UNUSED(params);
    ReportRun run;
    if (position != 1) {
        run.messages << QStringLiteral("Помилка вибору");
        return run;
    }
    const xbase::Database& db = *context_.db;
    auto docs =
        readRows(db, QStringLiteral("docs"),
                 {QStringLiteral("iff"), QStringLiteral("nameua"), QStringLiteral("fullname"),
                  QStringLiteral("tel"), QStringLiteral("adressur"), QStringLiteral("krm")});
    if (!docs) {
        run.messages << docs.message();
        return run;
    }
    // The marked rows' names; a row whose result set carries no name is found by its key.
    QHash<QString, QString> nameByKey;
    for (const auto& r : docs->rows) nameByKey.insert(text(r[0]), text(r[1]));
    QSet<QString> names;
    for (const MarkedRow& m : context_.marked) {
        const QString name = m.nameua.trimmed();
        names.insert(name.isEmpty() ? nameByKey.value(m.id.trimmed()) : name);
    }
    // A nameless mark whose key is not in docs has put an empty string into the set; left there,
    // it would choose the docs rows with an empty name.
    names.remove(QString());
    // These point into docs->rows, so docs must stay alive and unchanged until the last card is
    // built. The match is by name: two rows with the same name both get a card, even if one was
    // marked.
    QList<const std::vector<xbase::Value>*> clients;
    for (const auto& r : docs->rows)
        if (names.contains(text(r[1]))) clients << &r;
    if (clients.isEmpty()) {
        run.messages << QStringLiteral("Для друку карток не вибрано жодного документа");
        return run;
    }
    // getvalfromdov over knd: a product's name by its code, the code itself without a node.
    QHash<QString, QString> productName;
    // If knd cannot be read the map stays empty and the cards show codes in place of names. Of
    // several rows with one id the first counts.
    if (auto knd =
            readRows(db, QStringLiteral("knd"), {QStringLiteral("id"), QStringLiteral("caption")}))
        for (const auto& r : knd->rows)
            if (!productName.contains(text(r[0]))) productName.insert(text(r[0]), text(r[1]));
    QHash<QString, QList<QStringList>> products;
    if (auto ca = readRows(db, QStringLiteral("docs_ca"),
                           {QStringLiteral("iff"), QStringLiteral("ca"), QStringLiteral("but1")}))
        for (const auto& r : ca->rows) {
            const QString code = text(r[1]);
            products[text(r[0])] << QStringList{code, productName.value(code, code), text(r[2])};
        }
    for (const auto* c : clients) {
        const auto& r = *c;
        const QString name = text(r[1]);
        auto doc = platform::DocxDocument::blank();  // landscape
        platform::DocxDocument::TableStyle first;
        first.widths = {twips(7.5), twips(11), twips(5)};
        first.pointSize = 16;
        first.boldCells = {{0, 0}};
        doc.addTable({{name, text(r[2]), text(r[3])},
                      {QString(), text(r[4]), QStringLiteral("К-ть роб.місць - ") + text(r[5])}},
                     first);
        doc.addParagraph(QString());
        doc.addParagraph(QString());
        platform::DocxDocument::TableStyle second;
        // The same total width as the first table: 5 + 12 + 6.5 and 7.5 + 11 + 5 both make 23.5.
        second.widths = {twips(5), twips(12), twips(6.5)};
        second.pointSize = 16;
        second.boldCells = {{0, 0}};
        second.italicCells = {{0, 0}};
        QList<QStringList> rows{
            {QStringLiteral("Код"), QStringLiteral("Назва"), QStringLiteral("Оновлення до")}};
        rows += products.value(text(r[0]));
        doc.addTable(rows, second);
        // The heading row is not counted: three products give 4 - 1 = 3, and a client without
        // products gives 0.
        run.rows << QStringList{name, QString::number(rows.size() - 1)};
        run.documents.push_back({QStringLiteral("Картка клієнта - ") + name, std::move(doc)});
    }
    return run;
}

}  // namespace reports
