/*
 * Builds the .docx templates in code and saves them under fixed names in one folder. Six have a
 * page header and nothing else, one adds a title and a table, and two are cards of labelled lines.
 * writeWizardTemplates makes the folder first, then builds and saves the documents one after
 * another. The first failed save ends the run and its status is returned, so documents saved
 * before it stay in the folder.
 */
#include "reports/templates.h"

#include <QDir>

#include "platform/docx.h"

namespace reports {

using platform::DocxDocument;
using platform::Status;

namespace {

void header(DocxDocument& doc) {
    doc.setHeader({{QStringLiteral("База даних: "), QStringLiteral("base")},
                   {QStringLiteral("        Дата: "), QStringLiteral("today")}});
}

// Labels and marks are paired by position, so the label at index 0 stands before "di" and the one
// at index 7 before "base". The list may be shorter than marks but not longer than its eight
// entries, since the loop runs over the labels.
DocxDocument card(const QString& title, const QStringList& labels) {
    static const char* const marks[] = {"di", "zca", "nameua", "dv", "kst", "az", "orr", "base"};
    auto doc = DocxDocument::blank();
    doc.addParagraph(title, true, 14);
    doc.addParagraph(QString());
    for (int i = 0; i < labels.size(); ++i)
        doc.addParagraph(QList<DocxDocument::Piece>{{labels[i], QString(), true},
                                                    {QString(), QString::fromLatin1(marks[i])}});
    return doc;
}

}  // namespace

Status writeWizardTemplates(const QString& folder) {
    // mkpath also makes missing parent folders and succeeds when the folder is already there.
    if (!QDir().mkpath(folder)) return Status::fail(QStringLiteral("Cannot make ") + folder);
    const QDir dir(folder);
    for (const char* name : {"zvit1_1.docx", "zvit1_2.docx", "zvit1_4.docx", "zvit1_5.docx",
                             "zvit1_7.docx", "zvit1_C.docx"}) {
        auto doc = DocxDocument::blank();
        header(doc);
        if (Status s = doc.save(dir.filePath(QString::fromLatin1(name))); !s) return s;
    }
    {
        auto doc = DocxDocument::blank();
        header(doc);
        doc.addParagraph(QStringLiteral("Кількісний аналіз наявних НД"), true, 14);
        doc.addParagraph(QString());
        DocxDocument::TableStyle style;
        style.headingRow = true;
        style.fontName = QStringLiteral("Times New Roman");
        style.pointSize = 12;
        // Centimetres become twentieths of a point, 1440 to the inch, with the fraction dropped:
        // 1.3 cm gives 737 and 2.5 cm gives 1417. The eight widths match the eight cells of each
        // row below.
        for (double cm : {1.3, 4.0, 2.5, 2.5, 2.5, 2.5, 2.5, 2.5})
            style.widths << int(cm / 2.54 * 1440);
        doc.addTable(
            {{QStringLiteral("№"), QStringLiteral("Префікс"), QStringLiteral("Всього"),
              QStringLiteral("Чинні"), QStringLiteral("Скасовані"), QStringLiteral("Замінені"),
              QStringLiteral("Не прийняті"), QStringLiteral("У фонді")},
             {QString(), QStringLiteral("Разом"), QString(), QString(), QString(), QString(),
              QString(), QString()}},
            style);
        if (Status s = doc.save(dir.filePath(QStringLiteral("zvit1_5_2.docx"))); !s) return s;
    }
    auto ukr = card(QStringLiteral("Бібліографічна картка"),
                    {QStringLiteral("Позначення: "), QStringLiteral("Класифікація: "),
                     QStringLiteral("Назва: "), QStringLiteral("Дата надання чинності: "),
                     QStringLiteral("Стан: "), QStringLiteral("Зміни: "),
                     QStringLiteral("Розробник: "), QStringLiteral("База даних: ")});
    if (Status s = ukr.save(dir.filePath(QStringLiteral("cart2Ukr.docx"))); !s) return s;
    // The labels keep the order of the Ukrainian card, so each mark stands for the same thing in
    // both languages.
    auto rus = card(QStringLiteral("Библиографическая карточка"),
                    {QStringLiteral("Обозначение: "), QStringLiteral("Классификация: "),
                     QStringLiteral("Наименование: "), QStringLiteral("Дата введения: "),
                     QStringLiteral("Состояние: "), QStringLiteral("Изменения: "),
                     QStringLiteral("Разработчик: "), QStringLiteral("База данных: ")});
    return rus.save(dir.filePath(QStringLiteral("cart2.docx")));
}

}  // namespace reports
