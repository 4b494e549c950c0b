#include "model/fielddefinitions.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "xbase/table.h"

using namespace model;
using xbase::FieldType;
using xbase::Value;

namespace {

TEST(FieldKey, TableRowsUseTheCaptionOthersTheTableAndCaption) {
    struct Case {
        int code;
        QString tblname;
        QString caption;
        QString key;
    };
    const Case cases[] = {
        {-1, "whatever", " docs ", "docs"},
        {-2, "docs", "knd", "knd"},
        {5, " docs ", " az ", "docs_az"},
        {1, "docs_az", "nzam", "docs_az_nzam"},
        {7, "docs", "flag1", "docs_flag1"},
        {99, "docs", "x", "docs_x"},
        {1, "", "", "_"},
    };
    for (const Case& c : cases) EXPECT_EQ(fieldKey(c.code, c.tblname, c.caption), c.key) << c.code;
}

class FieldDefinitionsTable : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath("db2settings.dbf");
    }

    // A table of field definitions as the databases have it, written by our engine.
    void write(const std::vector<std::vector<Value>>& rows, bool deleteSecond = false) {
        xbase::TableSpec spec;
        spec.fields = {
            {"id", FieldType::Character, 40},      {"caption", FieldType::Character, 30},
            {"nameua", FieldType::Character, 100}, {"tblname", FieldType::Character, 30},
            {"fieldtype", FieldType::Numeric, 3},  {"values", FieldType::Memo},
            {"grshowhead", FieldType::Logical},    {"grcolwidth", FieldType::Numeric, 5},
        };
        for (auto& f : spec.fields) f.nullable = true;
        auto t = xbase::Table::create(path_, spec);
        ASSERT_TRUE(t) << t.message().toStdString();
        for (const auto& row : rows) ASSERT_TRUE((*t)->appendValues(row));
        if (deleteSecond) {
            ASSERT_TRUE((*t)->deleteRecord(2));
        }
    }

    QTemporaryDir dir_;
    QString path_;
};

Value T(const char* s) { return Value::text(QString::fromUtf8(s)); }
Value N(double d) { return Value::number(d); }

// Rows of other tables given code -1 (an older order install appended them) never take the
// documents table's place, whether they stand before or after it.
TEST_F(FieldDefinitionsTable, TheMainRowIsTheDocumentsTablesAmongRowsOfCodeMinusOne) {
    write({
        {T("kproc"), T("kproc"), T(""), T("kproc"), N(-1), T(""), Value::logical(false), N(0)},
        {T("docs"), T("DOCS"), T("Документи"), T(""), N(-1), T("TypeCrypt =1;"),
         Value::logical(false), N(0)},
        {T("typezam"), T("typezam"), T(""), T("typezam"), N(-1), T(""), Value::logical(false),
         N(0)},
    });
    auto defs = FieldDefinitions::read(path_);
    ASSERT_TRUE(defs) << defs.message().toStdString();
    ASSERT_NE(defs->mainRow(), nullptr);
    EXPECT_EQ(defs->mainRow()->id, "docs");
    // Without a documents row the first row of code -1 stays the main one.
    path_ = dir_.filePath("second.dbf");
    write({{T("kproc"), T("kproc"), T(""), T("kproc"), N(-1), T(""), Value::logical(false), N(0)},
           {T("typezam"), T("typezam"), T(""), T("typezam"), N(-1), T(""), Value::logical(false),
            N(0)}});
    defs = FieldDefinitions::read(path_);
    ASSERT_TRUE(defs);
    ASSERT_NE(defs->mainRow(), nullptr);
    EXPECT_EQ(defs->mainRow()->id, "kproc");
}

TEST_F(FieldDefinitionsTable, ReadsRowsInOrderAndFindsTheFirstOfAKey) {
    write({
        {T("maindocs"), T("docs"), T("Документи"), T(""), N(-1),
         T("ShortFieldList =nzam,name;\r\nTypeCrypt =1;"), Value::logical(true), N(0)},
        {T("docs_az"), T("az"), T("Зміни"), T("docs"), N(5), T("RefTable =docs_az;"),
         Value::logical(false), N(30)},
        {T("docs_nzam"), T("nzam"), T("Позначення"), T("docs"), N(1), T("Cryption =1;"),
         Value::logical(true), N(25)},
        {T("docs_nzam2"), T("NZAM"), T("Друга"), T("DOCS"), N(1), T(""), Value(), Value()},
        {Value(), T("knd"), Value(), Value(), N(-2), Value(), Value(), Value()},
    });
    auto defs = FieldDefinitions::read(path_);
    ASSERT_TRUE(defs) << defs.message().toStdString();
    ASSERT_EQ(defs->rows().size(), 5u);

    const FieldDefinition* main = defs->mainRow();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->fldkey(), "docs");  // whatever its id
    EXPECT_EQ(main->id, "maindocs");
    EXPECT_EQ(main->nameua, QString::fromUtf8("Документи"));
    EXPECT_TRUE(main->values.contains("TypeCrypt =1;"));
    EXPECT_TRUE(main->grshowhead);

    EXPECT_EQ(defs->rows()[1].fldkey(), "docs_az");
    EXPECT_EQ(defs->rows()[1].grcolwidth, 30);

    // Keys compare without regard to case; the first row of a key counts.
    const FieldDefinition* nzam = defs->find("DOCS_NZAM");
    ASSERT_NE(nzam, nullptr);
    EXPECT_EQ(nzam->nameua, QString::fromUtf8("Позначення"));
    const auto distinct = defs->distinctRows();
    ASSERT_EQ(distinct.size(), 4u);
    EXPECT_EQ(distinct[2].id, "docs_nzam");
    EXPECT_EQ(distinct[3].fldkey(), "knd");

    // NULLs read as empty.
    const FieldDefinition* knd = defs->find("knd");
    ASSERT_NE(knd, nullptr);
    EXPECT_TRUE(knd->values.isEmpty());
    EXPECT_FALSE(knd->grshowhead);
    EXPECT_EQ(knd->grcolwidth, 0);
    EXPECT_EQ(defs->find("docs_none"), nullptr);
}

TEST_F(FieldDefinitionsTable, DeletedRowsAreNotRead) {
    write({{T("docs"), T("docs"), T(""), T(""), N(-1), T(""), Value(), Value()},
           {T("docs_a"), T("a"), T(""), T("docs"), N(1), T(""), Value(), Value()},
           {T("docs_b"), T("b"), T(""), T("docs"), N(1), T(""), Value(), Value()}},
          true);
    auto defs = FieldDefinitions::read(path_);
    ASSERT_TRUE(defs);
    ASSERT_EQ(defs->rows().size(), 2u);
    EXPECT_EQ(defs->find("docs_a"), nullptr);
    EXPECT_NE(defs->find("docs_b"), nullptr);
}

TEST_F(FieldDefinitionsTable, FoundWithoutRegardToCase) {
    write({{T("docs"), T("docs"), T(""), T(""), N(-1), T(""), Value(), Value()}});
    auto defs = FieldDefinitions::read(dir_.filePath("DB2SETTINGS.DBF"));
    ASSERT_TRUE(defs) << defs.message().toStdString();
    EXPECT_EQ(defs->rows().size(), 1u);
}

TEST_F(FieldDefinitionsTable, RefusesMissingFilesAndOtherTables) {
    EXPECT_FALSE(FieldDefinitions::read(dir_.filePath("none.dbf")));
    xbase::TableSpec spec;
    spec.fields = {{"caption", FieldType::Character, 10}};
    ASSERT_TRUE(xbase::Table::create(path_, spec));
    EXPECT_FALSE(FieldDefinitions::read(path_));
}

}  // namespace
