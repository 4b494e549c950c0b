#include "search/wordsplit.h"

#include <gtest/gtest.h>

#include "search/wordindexbuilder.h"

using namespace search;

namespace {

struct SplitCase {
    const char* name;
    QString text;
    QStringList words;
};

TEST(WordSplit, Cases) {
    const QString w35 = QStringLiteral("а").repeated(35);
    const SplitCase cases[] = {
        {"the example sentence",
         QStringLiteral("Зміна 3 до стандарту, пункт 12"),
         {"ЗМІНА", "3", "ДО", "СТАНДАРТУ,", "ПУНКТ", "12"}},
        {"punctuation stays",
         QStringLiteral("(ДСТУ-Н) «текст»... і т.д.;"),
         {"(ДСТУ-Н)", "«ТЕКСТ»...", "І", "Т.Д.;"}},
        {"Ukrainian letters",
         QStringLiteral("ґанок єдність іній їжак Ёж"),
         {"ҐАНОК", "ЄДНІСТЬ", "ІНІЙ", "ЇЖАК", "ЁЖ"}},
        {"apostrophes", QStringLiteral("м'ята п’ять"), {"М'ЯТА", "П’ЯТЬ"}},
        {"digits and codes",
         QStringLiteral("ГОСТ 2.105-95 ISO9001"),
         {"ГОСТ", "2.105-95", "ISO9001"}},
        {"short words kept", QStringLiteral("а б в"), {"А", "Б", "В"}},
        {"line ends and tabs",
         QStringLiteral("перший\r\nрядок\nдругий\tтретій\r"),
         {"ПЕРШИЙ", "РЯДОК", "ДРУГИЙ", "ТРЕТІЙ"}},
        {"runs of blanks", QStringLiteral("   два    слова  "), {"ДВА", "СЛОВА"}},
        {"latin", QStringLiteral("Quality management"), {"QUALITY", "MANAGEMENT"}},
        {"long word not cut by the splitter", w35, {QStringLiteral("А").repeated(35)}},
        {"empty", QString(), {}},
        {"blanks only", QStringLiteral(" \r\n\t "), {}},
    };
    for (const SplitCase& c : cases) EXPECT_EQ(splitWords(c.text), c.words) << c.name;
}

TEST(WordSplit, SearchWordKeyCutsToTheStoredWidth) {
    const struct {
        QString word;
        QString key;
    } cases[] = {
        {QStringLiteral("стандарт"), QStringLiteral("СТАНДАРТ")},
        {QStringLiteral(" ґрунт "), QStringLiteral("ҐРУНТ")},
        {QStringLiteral("ж").repeated(35), QStringLiteral("Ж").repeated(30)},
        {QStringLiteral("ж").repeated(30), QStringLiteral("Ж").repeated(30)},
    };
    for (const auto& c : cases) EXPECT_EQ(searchWordKey(c.word), c.key) << c.word.toStdString();
    EXPECT_EQ(searchWordKeys(QStringLiteral("один ") + QStringLiteral("я").repeated(31)),
              (QStringList{QStringLiteral("ОДИН"), QStringLiteral("Я").repeated(30)}));
}

TEST(WordSplit, FieldKeys) {
    EXPECT_EQ(contTableName(QStringLiteral("docs_nameua")), QStringLiteral("cont_docs_nameua"));
    const struct {
        const char* key;
        const char* table;
        const char* column;
    } cases[] = {
        {"docs_nameua", "docs", "nameua"},
        {"doc_links_note", "doc_links", "note"},  // the last underscore splits
        {"plain", "plain", ""},
    };
    for (const auto& c : cases) {
        auto [t, col] = splitFieldKey(QString::fromLatin1(c.key));
        EXPECT_EQ(t, QString::fromLatin1(c.table)) << c.key;
        EXPECT_EQ(col, QString::fromLatin1(c.column)) << c.key;
    }
}

TEST(BuildProgressRule, PercentOverFields) {
    const struct {
        int done;
        quint32 recno, rows;
        int fields;
        double percent;
    } cases[] = {
        {0, 5, 10, 1, 50},   {0, 10, 10, 2, 50}, {1, 0, 10, 2, 50},
        {1, 10, 10, 2, 100}, {1, 5, 10, 2, 75},  {0, 0, 0, 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(buildPercent(c.done, c.recno, c.rows, c.fields), c.percent)
            << c.done << " " << c.recno << "/" << c.rows << " of " << c.fields;
}

TEST(BuildProgressRule, TimeLeftOnlyOnceThePercentageShows) {
    EXPECT_EQ(secondsLeft(10, 0), std::nullopt);
    EXPECT_EQ(secondsLeft(10, 0.4), std::nullopt);  // shown as 0 %: nothing to go on
    EXPECT_EQ(secondsLeft(10, 25), 30);
    EXPECT_EQ(secondsLeft(30, 50), 30);
    EXPECT_EQ(secondsLeft(40, 100), 0);
    EXPECT_EQ(percentText(7.2), QStringLiteral("  7 %"));
    EXPECT_EQ(percentText(100), QStringLiteral("100 %"));
    EXPECT_EQ(secondsLeftText(12), QStringLiteral("  12 c."));
    EXPECT_EQ(secondsLeftText(std::nullopt), QString());
}

}  // namespace
