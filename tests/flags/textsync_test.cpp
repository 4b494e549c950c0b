// The synchronisation of documents with their files: which files count as there, what txf
// and flag3 become, the progress steps, and a table without flag3.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "flags/progress.h"
#include "flags/textsync.h"
#include "touch.h"
#include "xbase/table.h"

using testfiles::touch;
using xbase::Value;

// One pass over a table in which each row pairs a file name with a starting flag3. The rows are
// checked by position afterwards, so the table must hold the cases first and in their order.
TEST(TextSync, FilesTxfAndFlag3) {
    QTemporaryDir tmp;
    const QString files = tmp.path() + QStringLiteral("/files");
    // The files differ from the names in the rows by case and by .PD against .PDF, so a plain
    // comparison of names would miss most of them.
    touch(files + QStringLiteral("/a.pdf"));
    touch(files + QStringLiteral("/B.PD"));
    touch(files + QStringLiteral("/Sub/C.Pdf"));
    touch(files + QStringLiteral("/d.PDF"));
    // A folder with a fitting name must not count as a file; its row expects txf NULL.
    QDir().mkpath(files + QStringLiteral("/folder.pdf"));
    // A row's input and what the pass should leave in it. Null pointers stand for NULL, which
    // keeps NULL apart from the empty text.
    struct Case {
        const char* fpdf;  // nullptr: NULL
        Value flag3;
        bool txf;           // txf 1 after the pass (else NULL)
        const char* after;  // flag3 after; nullptr: NULL
    };
    const Value null;
    // With the file there, an empty flag3 becomes 81 and 82 becomes 83; with the file gone, 81
    // becomes NULL and 83 goes back to 82. Other values such as 05 and 00 stay as they are.
    const std::vector<Case> cases = {
        {"a.pdf", null, true, "81"},
        {" A.PDF ", Value::text("82"), true, "83"},
        {"b.pdf", Value::text("05"), true, "05"},       // only as .PD
        {"d.pd", Value::text(""), true, "81"},          // only as .PDF
        {"sub\\c.pdf", Value::text("83"), true, "83"},  // a sub-folder, any case
        {"gone.pdf", Value::text("81"), false, nullptr},
        {"gone.pdf", Value::text("83"), false, "82"},
        {"gone.pdf", Value::text("00"), false, "00"},
        {"folder.pdf", null, false, nullptr},
        {"../files/a.pdf", null, true, "81"},
        {"", Value::text("82"), false, "82"},  // no file named: left alone
        {nullptr, Value::text("81"), false, "81"},
    };
    xbase::TableSpec spec;
    xbase::FieldDef fpdf{QStringLiteral("fpdf"), xbase::FieldType::Character, 40};
    // The three fields are nullable because the rows store NULL in fpdf and flag3 and expect NULL
    // in txf and flag3.
    fpdf.nullable = true;
    xbase::FieldDef txf{QStringLiteral("txf"), xbase::FieldType::Numeric, 3};
    txf.nullable = true;
    xbase::FieldDef flag3{QStringLiteral("flag3"), xbase::FieldType::Character, 5};
    flag3.nullable = true;
    spec.fields = {fpdf, txf, flag3};
    auto t = xbase::Table::create(tmp.path() + QStringLiteral("/docs.dbf"), spec);
    ASSERT_TRUE(t);
    // txf starts at 5, which the pass writes in no case, so a 5 afterwards shows that the row was
    // left alone.
    for (const Case& c : cases)
        ASSERT_TRUE((*t)->append(
            {{QStringLiteral("fpdf"), c.fpdf ? Value::text(QString::fromUtf8(c.fpdf)) : null},
             {QStringLiteral("txf"), Value::number(5)},
             {QStringLiteral("flag3"), c.flag3}}));
    // Filler rows for the progress: 25 rows in all.
    for (size_t i = cases.size(); i < 25; ++i)
        ASSERT_TRUE((*t)->append({{QStringLiteral("fpdf"), null}}));
    // With 25 rows the bar moves after 10 and 20 rows and once more at the end: 10 of 25 is 40%,
    // 20 of 25 is 80%, and the last 5 rows bring 250 and 100%.
    flags::RecordedProgress progress;
    auto r = flags::synchroniseTexts(**t, files, &progress);
    ASSERT_TRUE(r) << r.message().toStdString();
    // Rows without a file name count as visited too.
    EXPECT_EQ(r->visited, 25u);
    EXPECT_EQ(
        progress.events,
        QStringList({"open", "caption:Синхронізація наявних файлів з текстами", "bar:100",
                     "label: 40%", "bar:200", "label: 80%", "bar:250", "label:100%", "close"}));
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // Record numbers start at 1 and follow the order of appending, so case 0 is record 1.
        const uint32_t recno = uint32_t(i + 1);
        const Value tx = *(*t)->value(recno, QStringLiteral("txf"));
        const Value f3 = *(*t)->value(recno, QStringLiteral("flag3"));
        // Both NULL and the empty text mean that no file is named; such a row keeps its txf of 5.
        const bool named = c.fpdf && *c.fpdf;
        if (!named)
            EXPECT_EQ(tx.asNumber(), 5) << i;
        else if (c.txf)
            EXPECT_EQ(tx.asNumber(), 1) << i;
        else
            EXPECT_TRUE(tx.isNull()) << i;
        // flag3 is five characters wide, so the text is trimmed before a two-character code is
        // compared.
        if (c.after)
            EXPECT_EQ(f3.asText().trimmed(), QString::fromUtf8(c.after)) << i;
        else
            EXPECT_TRUE(f3.isNull()) << i;
    }
}

// Two smaller tables: without flag3 the pass still sets txf, and without txf it refuses to run.
TEST(TextSync, WithoutFlag3OnlyTxfAndWithoutTxfNothing) {
    QTemporaryDir tmp;
    touch(tmp.path() + QStringLiteral("/files/a.pdf"));
    xbase::TableSpec spec;
    // txf is not nullable here, so a missing file leaves it blank where the first test expects
    // NULL.
    spec.fields = {{QStringLiteral("fpdf"), xbase::FieldType::Character, 40},
                   {QStringLiteral("txf"), xbase::FieldType::Numeric, 3}};
    auto t = xbase::Table::create(tmp.path() + QStringLiteral("/docs.dbf"), spec);
    ASSERT_TRUE(t);
    ASSERT_TRUE((*t)->append({{QStringLiteral("fpdf"), Value::text(QStringLiteral("a.pdf"))}}));
    // The starting 2 makes the clearing visible; an unset txf would be blank without the pass
    // doing anything.
    ASSERT_TRUE((*t)->append({{QStringLiteral("fpdf"), Value::text(QStringLiteral("b.pdf"))},
                              {QStringLiteral("txf"), Value::number(2)}}));
    // The progress may be a null pointer.
    auto r = flags::synchroniseTexts(**t, tmp.path() + QStringLiteral("/files"), nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ((*t)->value(1, QStringLiteral("txf"))->asNumber(), 1);
    EXPECT_TRUE((*t)->value(2, QStringLiteral("txf"))->isBlank());
    xbase::TableSpec bare;
    bare.fields = {{QStringLiteral("fpdf"), xbase::FieldType::Character, 40}};
    auto u = xbase::Table::create(tmp.path() + QStringLiteral("/other.dbf"), bare);
    ASSERT_TRUE(u);
    // The missing field comes back as an error with a message for the user, not as a pass over
    // zero rows.
    auto refused = flags::synchroniseTexts(**u, tmp.path(), nullptr);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), QStringLiteral("Наявність текстів не передбачена!"));
}
