#include "model/propertytext.h"

#include <gtest/gtest.h>

using namespace model;

namespace {

struct ReadCase {
    const char* name;
    QString text;
    QString key;
    QString expected;
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class GetValString : public testing::TestWithParam<ReadCase> {};

TEST_P(GetValString, ReadsTheKey) {
    const ReadCase& c = GetParam();
    EXPECT_EQ(getvalstring(c.text, c.key), c.expected) << c.name;
}

const QString kTwoLines = QStringLiteral("RefTable =docs_az;\r\nKeyFieldName =iff;\r\n");

INSTANTIATE_TEST_SUITE_P(
    Cases, GetValString,
    testing::Values(
        ReadCase{"second line", kTwoLines, "KeyFieldName", "iff"},
        ReadCase{"small letters", kTwoLines, "keyfieldname", "iff"},
        ReadCase{"capitals", kTwoLines, "KEYFIELDNAME", "iff"},
        ReadCase{"first line", kTwoLines, "reftable", "docs_az"},
        ReadCase{"value keeps its case", "LinkTo =Docs_RX_RxId;", "linkto", "Docs_RX_RxId"},
        ReadCase{"doubled semicolon is literal", "DetailTemplate ={a};;{b};", "DetailTemplate",
                 "{a};{b}"},
        ReadCase{"three semicolons", "T =a;;;b =c;", "T", "a;"},
        ReadCase{"no blank before =", "Cryption=1;", "Cryption", ""},
        ReadCase{"two blanks before =", "Cryption  =1;", "Cryption", ""},
        ReadCase{"blank after = is trimmed", "Cryption = 1 ;", "Cryption", "1"},
        ReadCase{"last item without ;", "RefTable =a;KeyFieldName =iff", "KeyFieldName", ""},
        ReadCase{"empty text", "", "RefTable", ""}, ReadCase{"absent key", kTwoLines, "LinkTo", ""},
        ReadCase{"empty value", "LinkTo =;", "LinkTo", ""},
        ReadCase{"first occurrence counts", "A =1;A =2;", "A", "1"},
        // A plain text search: the key is also found at the end of a longer name and inside
        // an earlier value.
        ReadCase{"end of a longer name", "MyRefTable =x;RefTable =y;", "RefTable", "x"},
        ReadCase{"inside an earlier value", "DetailTemplate =see Ref =q;;z;Ref =r;", "Ref", "q;z"},
        ReadCase{"Cyrillic value", QString::fromUtf8("Назва =Ґрунт і їжа;"),
                 QString::fromUtf8("назва"), QString::fromUtf8("Ґрунт і їжа")},
        ReadCase{"text between items", "junk RefTable =t; more", "RefTable", "t"}));

TEST(PropertyText, ListsAreSplitAtCommasAndTrimmed) {
    const QString text = QStringLiteral("ShortFieldList = nzam, name ,,datep, ;\nGridFieldList =;");
    EXPECT_EQ(readList(text, "shortfieldlist"), (QStringList{"nzam", "name", "", "datep", ""}));
    EXPECT_TRUE(readList(text, "GridFieldList").isEmpty());
    EXPECT_TRUE(readList(text, "FullFieldList").isEmpty());
}

TEST(PropertyText, CipherMarkers) {
    struct Case {
        QString text;
        bool enciphered;  // the key reader
        bool marker;      // the card's looser test
    };
    const Case cases[] = {
        {"Cryption =1;", true, true},
        {"cryption =1;", true, true},
        {"Cryption=1;", false, true},
        {"Cryption = 1;", true, true},
        {"Cryption =0;", false, false},
        {"Cryption =1", false, true},
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isEnciphered(c.text), c.enciphered) << c.text.toStdString();
        EXPECT_EQ(hasCryptionMarker(c.text), c.marker) << c.text.toStdString();
    }
    EXPECT_TRUE(usesScrambler("ShortFieldList =a;\nTypeCrypt =1;"));
    EXPECT_FALSE(usesScrambler("TypeCrypt =0;"));
    EXPECT_FALSE(usesScrambler(""));
}

TEST(PropertyText, TextColl2DelimText) {
    EXPECT_EQ(TextColl2DelimText({}, ", "), "");
    EXPECT_EQ(TextColl2DelimText({"a ", " b"}, ", "), "a, b");
    EXPECT_EQ(TextColl2DelimText({"x", "y", "z"}, "| "), "x| y| z");
    // The result is trimmed too: a delimiter with blanks after an empty last item.
    EXPECT_EQ(TextColl2DelimText({"a", "  "}, ", "), "a,");
    EXPECT_EQ(trimBlanks(" \ta\t "), "\ta\t");
}

}  // namespace
