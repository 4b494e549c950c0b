#include "platform/docx.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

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
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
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
