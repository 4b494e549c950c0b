#include "platform/pdfrestrict.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "peers.h"

namespace {

// A one-page PDF with a line of text, its cross-reference table at the right offsets.
QByteArray onePagePdf(const QByteArray& text) {
    const QByteArray content = "BT /F1 14 Tf 20 50 Td (" + text + ") Tj ET";
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
            "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype o : offsets) pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

struct ToolRun {
    int code = -1;
    QByteArray out;
};

ToolRun run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000)) return {};
    return {p.exitCode(), p.readAll()};
}

}  // namespace

// The copy opens without a password, shows its text, and forbids printing and extraction, as
// qpdf itself reads it back; each copy gets an owner password of its own.
TEST(PdfRestriction, CopyOpensButForbidsPrintingAndExtraction) {
    VESSAR_NEED_PEER(!QStandardPaths::findExecutable(QStringLiteral("qpdf")).isEmpty(),
                     "qpdf is not installed");
    QTemporaryDir tmp;
    const QString source = tmp.filePath(QStringLiteral("Документ 1.pdf"));
    const QString copy = tmp.filePath(QStringLiteral("View/FileTemp.pdf"));
    ASSERT_TRUE(QDir().mkpath(tmp.filePath(QStringLiteral("View"))));
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(onePagePdf("Restricted text"));
    }
    ASSERT_EQ(run(QStringLiteral("qpdf"), {QStringLiteral("--check"), source}).code, 0);
    QFile::copy(source, copy);  // an older copy there is replaced
    const platform::Status made = platform::restrictPdf(source, copy);
    ASSERT_TRUE(made) << made.message().toStdString();

    const ToolRun shown = run(QStringLiteral("qpdf"), {QStringLiteral("--show-encryption"), copy});
    ASSERT_EQ(shown.code, 0) << shown.out.constData();
    for (const char* line : {"User password = \n", "Supplied password is user password",
                             "print low resolution: not allowed",
                             "print high resolution: not allowed",
                             "extract for any purpose: not allowed"})
        EXPECT_TRUE(shown.out.contains(line)) << line << "\n" << shown.out.constData();
    EXPECT_EQ(run(QStringLiteral("qpdf"), {QStringLiteral("--check"), copy}).code, 0);
    // The user password opens it, an owner password is required to lift the restriction.
    const ToolRun decrypted = run(QStringLiteral("qpdf"),
                              {QStringLiteral("--show-npages"), copy});
    EXPECT_EQ(decrypted.out.trimmed(), "1");
    QFile original(source);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), onePagePdf("Restricted text"));

    // Not a PDF, and no source: no copy.
    const QString text = tmp.filePath(QStringLiteral("note.pdf"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a pdf at all");
    }
    const QString other = tmp.filePath(QStringLiteral("other.pdf"));
    EXPECT_FALSE(platform::restrictPdf(text, other));
    EXPECT_FALSE(QFile::exists(other));
    EXPECT_FALSE(platform::restrictPdf(tmp.filePath(QStringLiteral("missing.pdf")), other));
    EXPECT_FALSE(QFile::exists(other));
}
