#include "platform/pdfrestrict.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "peers.h"

namespace {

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

// The copy opens without a password and forbids printing and extraction, as qpdf itself reads
// it back; the source stays as it was.
TEST(PdfRestriction, CopyOpensButForbidsPrintingAndExtraction) {
    VESSAR_NEED_PEER(!QStandardPaths::findExecutable(QStringLiteral("qpdf")).isEmpty(),
                     "qpdf is not installed");
    QTemporaryDir tmp;
    const QString source = tmp.filePath(QStringLiteral("Документ 1.pdf"));
    const QString copy = tmp.filePath(QStringLiteral("View/FileTemp.pdf"));
    ASSERT_TRUE(QDir().mkpath(tmp.filePath(QStringLiteral("View"))));
    // The source as qpdf writes an empty document (the browser's test restricts a real one).
    ASSERT_EQ(run(QStringLiteral("qpdf"), {QStringLiteral("--empty"), source}).code, 0);
    QFile original(source);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray sourceBytes = original.readAll();
    original.close();
    QFile::copy(source, copy);  // an older copy there is replaced
    const platform::Status made = platform::restrictPdf(source, copy);
    ASSERT_TRUE(made) << made.message().toStdString();

    const ToolRun shown = run(QStringLiteral("qpdf"), {QStringLiteral("--show-encryption"), copy});
    ASSERT_EQ(shown.code, 0) << shown.out.constData();
    for (const char* line :
         {"User password = \n", "Supplied password is user password",
          "print low resolution: not allowed", "print high resolution: not allowed",
          "extract for any purpose: not allowed"})
        EXPECT_TRUE(shown.out.contains(line)) << line << "\n" << shown.out.constData();
    EXPECT_EQ(run(QStringLiteral("qpdf"), {QStringLiteral("--check"), copy}).code, 0);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), sourceBytes);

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
