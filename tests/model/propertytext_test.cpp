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

namespace {

struct WriteCase {
    const char* name;
    QString text;
    QString key;
    QString value;
    QString expected;  // the whole text after writing
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class SetValString : public testing::TestWithParam<WriteCase> {};

// The writer replaces exactly what the reader reads, and the reader gives the value back.
TEST_P(SetValString, WritesWhatTheReaderReadsBack) {
    const WriteCase& c = GetParam();
    const QString written = setvalstring(c.text, c.key, c.value);
    EXPECT_EQ(written, c.expected) << c.name;
    EXPECT_EQ(getvalstring(written, c.key), c.value.trimmed()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetValString,
    testing::Values(
        WriteCase{"key in another case", "GridFieldList =a,b;\r\nX =1;", "gridfieldlist", "c",
                  "GridFieldList = c;\r\nX =1;"},
        WriteCase{"absent key appended", "X =1;", "FullFieldList", "a,b",
                  "X =1;\r\nFullFieldList = a,b;"},
        WriteCase{"empty text", "", "K", "v", "K = v;"},
        WriteCase{"value with the separator", "K =old;Y =2;", "K", "a;b", "K = a;;b;Y =2;"},
        WriteCase{"value ending in the separator", "K =old;", "K", "a;", "K = a;;;"},
        WriteCase{"old value with the separator", "K =x;;y;Y =2;", "K", "z", "K = z;Y =2;"},
        WriteCase{"other doubled separators kept", "A =p;;q;K =v;", "K", "w", "A =p;;q;K = w;"},
        WriteCase{"unclosed item gets its close", "A =1;K =v", "K", "w", "A =1;K = w;"},
        WriteCase{"empty value", "K =v;Y =2;", "K", "", "K = ;Y =2;"}));

TEST(SetValString, OtherKeysReadTheSameAfterWriting) {
    const QString text = QStringLiteral("A =p;;q;\r\nK =v;\r\nB =r;");
    const QString written = setvalstring(text, QStringLiteral("k"), QStringLiteral("x;;y"));
    EXPECT_EQ(getvalstring(written, "A"), "p;q");
    EXPECT_EQ(getvalstring(written, "B"), "r");
    EXPECT_EQ(getvalstring(written, "K"), "x;;y");
}

}  // namespace
