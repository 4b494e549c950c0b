#include "platform/docx.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include "peers.h"

using platform::DocxDocument;

namespace {

// The document as LibreOffice reads it, converted to plain text.
QString readByLibreOffice(const QString& docx, const QString& work) {
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) return QString();
    QProcess p;
    p.start(soffice,
            {QStringLiteral("-env:UserInstallation=file://") + work + QStringLiteral("/lo"),
             QStringLiteral("--headless"), QStringLiteral("--convert-to"),
             QStringLiteral("txt:Text (encoded):UTF8"), QStringLiteral("--outdir"), work, docx});
    if (!p.waitForFinished(120000)) return QString();
    QFile f(QDir(work).filePath(QFileInfo(docx).completeBaseName() + QStringLiteral(".txt")));
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

}  // namespace

TEST(Docx, ATemplateFilledByRowsAndBookmarksReadsBackInLibreOffice) {
    VESSAR_NEED_PEER(!QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty(),
                     "LibreOffice is not installed");
    QTemporaryDir tmp;
    // A template: a heading, a period with two bookmarks, a table of a heading row and a model
    // row, and a table built from rows.
    auto t = DocxDocument::blank();
    t.addParagraph(QStringLiteral("Звіт про замовлення документів"), true, 14);
    t.addParagraph(
        QList<DocxDocument::Piece>{{QStringLiteral("Період: з "), QStringLiteral("datestart")},
                                   {QStringLiteral(" по "), QStringLiteral("dateend")}});
    t.addTable({{QStringLiteral("№"), QStringLiteral("Позначення"), QStringLiteral("Зміни")},
                {QString(), QString(), QString()}},
               true);
    t.addTable({{QStringLiteral("Ґудзик"), QStringLiteral("Їжак")}}, false);
    const QString templ = tmp.filePath(QStringLiteral("template.docx"));
    ASSERT_TRUE(t.save(templ));

    auto d = DocxDocument::open(templ);
    ASSERT_TRUE(d) << d.message().toStdString();
    EXPECT_EQ(d->tableCount(), 2);
    ASSERT_TRUE(d->fillTable(
        0, 1,
        {{QStringLiteral("1"), QStringLiteral("ДСТУ 308-95"), QStringLiteral("Зміна 1\rЗміна 2")},
         {QStringLiteral("2"), QStringLiteral("ISO 901:15"), QStringLiteral(" ")}}));
    ASSERT_TRUE(d->fillBookmark(QStringLiteral("datestart"), QStringLiteral("05.03.2024")));
    ASSERT_TRUE(d->fillBookmark(QStringLiteral("dateend"), QStringLiteral("06.03.2024")));
    EXPECT_FALSE(d->fillBookmark(QStringLiteral("nosuch"), QStringLiteral("x")));
    EXPECT_FALSE(d->fillTable(5, 1, {}));
    EXPECT_FALSE(d->fillTable(0, 7, {}));
    const QString out = tmp.filePath(QStringLiteral("filled.docx"));
    ASSERT_TRUE(d->save(out));

    const QString text = readByLibreOffice(out, tmp.path());
    ASSERT_FALSE(text.isEmpty());
    EXPECT_TRUE(text.contains(QStringLiteral("Звіт про замовлення документів")));
    EXPECT_TRUE(text.contains(QStringLiteral("Період: з 05.03.2024 по 06.03.2024")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("ДСТУ 308-95")));
    EXPECT_TRUE(text.contains(QStringLiteral("ISO 901:15")));
    EXPECT_TRUE(text.contains(QStringLiteral("Зміна 1\nЗміна 2"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Ґудзик")));
    EXPECT_TRUE(text.contains(QStringLiteral("Їжак")));
    // Rows come in order, after the heading; the model row is gone.
    EXPECT_LT(text.indexOf(QStringLiteral("Позначення")),
              text.indexOf(QStringLiteral("ДСТУ 308-95")));
    EXPECT_LT(text.indexOf(QStringLiteral("ДСТУ 308-95")),
              text.indexOf(QStringLiteral("ISO 901:15")));
    EXPECT_EQ(d->plainText().count(QStringLiteral("\t\t\t\n")), 0);
}

TEST(Docx, NotADocumentIsRefused) {
    QTemporaryDir tmp;
    QFile f(tmp.filePath(QStringLiteral("x.docx")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a zip");
    f.close();
    EXPECT_FALSE(DocxDocument::open(f.fileName()));
    EXPECT_FALSE(DocxDocument::open(tmp.filePath(QStringLiteral("missing.docx"))));
}

// A save given up at its first, third or a late megabyte of a long table leaves no file and
// no temporary file, and an old file of that name as it was; let go, the same document saves.
TEST(Docx, ASaveGivenUpLeavesNothing) {
    QTemporaryDir tmp;
    QList<QStringList> rows;
    for (int i = 0; i < 60000; ++i)
        rows << QStringList{QString::number(i), QStringLiteral("Рядок довгої таблиці %1").arg(i),
                            QStringLiteral("x").repeated(40)};
    DocxDocument doc = DocxDocument::blank();
    doc.addTable(rows, true);
    const QString path = tmp.filePath(QStringLiteral("long.docx"));
    for (int stopAt : {1, 3, 8}) {
        SCOPED_TRACE(stopAt);
        int asked = 0;
        EXPECT_FALSE(doc.save(path, [&] { return ++asked >= stopAt; }));
        EXPECT_GE(asked, stopAt);
        EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    EXPECT_FALSE(doc.save(path, [] { return true; }));
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"long.docx"});
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), QByteArray("old"));
    }
    int asked = 0;
    ASSERT_TRUE(doc.save(path, [&] { return ++asked < 0; }));
    EXPECT_GE(asked, 8);
    auto back = DocxDocument::open(path);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->plainText().contains(QStringLiteral("Рядок довгої таблиці 59999")));
}

namespace {

// A part of a saved package, as Python's own zip reader gives it.
QByteArray partOf(const QString& docx, const QString& part) {
    QProcess p;
    p.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import sys, zipfile; "
                        "sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))"),
         docx, part});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return QByteArray();
    return p.readAllStandardOutput();
}

// Whether an independent parser takes the part as XML.
bool wellFormed(const QByteArray& xml) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral(
                 "import sys, xml.etree.ElementTree as t; t.fromstring(sys.stdin.buffer.read())")});
    p.write(xml);
    p.closeWriteChannel();
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Cells that the escaping must keep: markup characters, Cyrillic, control characters (which
// XML cannot hold), tabs, line breaks, empty and missing cells.
QList<QStringList> awkwardRows(int extra) {
    QList<QStringList> rows{
        {QStringLiteral("№"), QStringLiteral("Позначення"), QStringLiteral("Назва")},
        {QStringLiteral("<a & b>"), QStringLiteral("\"лапки\" 'й' ]]>"),
         QStringLiteral("Ґудзик їжак")},
        {QString::fromUtf8("ко\x01нт\x07ро\x1fль"), QStringLiteral("таб\tуляція"), QString()},
        {QStringLiteral("рядок 1\nрядок 2\r\nрядок 3\r"), QStringLiteral("\n"),
         QStringLiteral("  ")},
        {QStringLiteral("лише одна")},
        {QString(QChar(0xFFFE)) + QStringLiteral("&amp;") + QChar(0xFFFF), QStringLiteral("€ 😀"),
         QStringLiteral("x")}};
    for (int i = 0; i < extra; ++i)
        rows << QStringList{QString::number(i), QStringLiteral("ДСТУ %1 <&>").arg(i),
                            QStringLiteral("Назва документа номер %1").arg(i)};
    return rows;
}

}  // namespace

// A table built from rows is written as text straight into the package; the same table made
// of nodes (as after an edit) must give the very same main part.
TEST(Docx, ABuiltTableIsWrittenAsItsNodesWouldBe) {
    QTemporaryDir tmp;
    DocxDocument::TableStyle style;
    style.widths = {700, 3000};
    style.headingRow = true;
    style.doubleRule = true;
    style.fontName = QStringLiteral("Times New Roman");
    style.pointSize = 12;
    style.boldCells = {{2, 1}, {3, 0}};
    style.italicCells = {{2, 1}, {1, 2}};
    struct Case {
        const char* name;
        int extra;
        DocxDocument::TableStyle style;
    } cases[] = {{"plain", 0, {}}, {"styled", 0, style}, {"long", 20000, style}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto build = [&](bool asNodes) {
            auto d = DocxDocument::blank();
            d.addParagraph(QStringLiteral("Перелік"), true, 14);
            d.addTable(awkwardRows(c.extra), c.style);
            d.addParagraph(
                QList<DocxDocument::Piece>{{QStringLiteral("Дата: "), QStringLiteral("today")}});
            d.addTable({{QStringLiteral("ще"), QStringLiteral("одна")}}, true);
            // An edit that changes nothing turns the table into nodes.
            if (asNodes) {
                EXPECT_TRUE(d.fillRow(0, 0, {}));
            }
            EXPECT_TRUE(d.fillBookmark(QStringLiteral("today"), QStringLiteral("27.12.2026")));
            return d;
        };
        auto text = build(false), nodes = build(true);
        EXPECT_EQ(text.tableCount(), 2);
        EXPECT_EQ(text.rowCount(0), nodes.rowCount(0));
        EXPECT_EQ(text.plainText(), nodes.plainText());
        const QString a = tmp.filePath(QStringLiteral("text.docx")),
                      b = tmp.filePath(QStringLiteral("nodes.docx"));
        ASSERT_TRUE(text.save(a));
        ASSERT_TRUE(nodes.save(b));
        const QByteArray xa = partOf(a, QStringLiteral("word/document.xml")),
                         xb = partOf(b, QStringLiteral("word/document.xml"));
        ASSERT_FALSE(xa.isEmpty());
        EXPECT_TRUE(xa == xb);
        EXPECT_TRUE(wellFormed(xa));
        EXPECT_FALSE(xa.contains("vessar"));
        EXPECT_TRUE(xa.contains("&lt;a &amp; b&gt;"));
        EXPECT_TRUE(xa.contains("контроль"));
        // Read back, the table is the same again and can still be edited.
        auto back = DocxDocument::open(a);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->plainText(), nodes.plainText());
        EXPECT_EQ(back->rowCount(0), 6 + c.extra);
    }
}

TEST(Docx, AwkwardCellsOfABuiltTableReadBackInLibreOffice) {
    VESSAR_NEED_PEER(!QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty(),
                     "LibreOffice is not installed");
    QTemporaryDir tmp;
    auto d = DocxDocument::blank();
    d.addTable(awkwardRows(0), true);
    d.addParagraph(QString::fromUtf8("кінець\x02 <списку>"));
    const QString out = tmp.filePath(QStringLiteral("awkward.docx"));
    ASSERT_TRUE(d.save(out));
    const QString text = readByLibreOffice(out, tmp.path());
    ASSERT_FALSE(text.isEmpty());
    for (const char* s :
         {"<a & b>", "\"лапки\" 'й' ]]>", "Ґудзик їжак", "контроль", "таб\tуляція",
          "рядок 1\nрядок 2\nрядок 3", "&amp;", "€ 😀", "лише одна", "кінець <списку>"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s << "\n" << text.toStdString();
}
