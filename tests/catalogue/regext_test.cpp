#include "catalogue/regext.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QTemporaryDir>

#include "platform/filerunner.h"
#include "testutil.h"
#include "xbase/table.h"

using namespace catalogue;

namespace {

// A desktop with a fixed set of types and default applications.
class FakeLauncher : public platform::Launcher {
  public:
    QMap<QString, QString> typeOfExt;  // lower-case extension -> MIME type
    QMap<QString, QString> defaults;   // MIME type -> desktop id
    QList<platform::DesktopEntry> entries;
    QMap<QString, QString> onPath;
    QStringList askedFor;

    QStringList mimeTypesOf(const QString& path) override {
        askedFor << path;
        const QString ext = QFileInfo(path).suffix();
        return {typeOfExt.value(ext, QStringLiteral("application/octet-stream"))};
    }
    std::optional<QString> defaultApplication(const QString& type) override {
        return defaults.value(type);
    }
    QList<platform::DesktopEntry> applicationsFor(const QStringList& types) override {
        QList<platform::DesktopEntry> out;
        for (const auto& e : entries)
            for (const auto& t : types)
                if (e.mimeTypes.contains(t)) out << e;
        return out;
    }
    QString findExecutable(const QString& name) override { return onPath.value(name); }
    bool openWithDesktop(const QString&) override { return false; }
    bool start(const QString&, const QStringList&, const QString&) override { return false; }
};

class AssociationsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        viewer = dir.filePath(QStringLiteral("Bin/PdfView"));
        ASSERT_TRUE(cattest::writeFile(viewer, "#!"));
        browser = dir.filePath(QStringLiteral("Bin/webbrowser"));
        ASSERT_TRUE(cattest::writeFile(browser, "#!"));
        fake.typeOfExt = {{"pdf", "application/pdf"},
                          {"htm", "text/html"},
                          {"html", "text/html"},
                          {"doc", "application/msword"},
                          {"chm", "application/vnd.ms-htmlhelp"}};
        fake.defaults = {{"application/pdf", "pdfview.desktop"},
                         {"text/html", "web.desktop"},
                         {"application/msword", "gone.desktop"}};
        platform::DesktopEntry pdf;
        pdf.id = "pdfview.desktop";
        pdf.exec = "\"" + viewer + "\" --page 1 %f";
        pdf.mimeTypes = {"application/pdf"};
        platform::DesktopEntry web;
        web.id = "web.desktop";
        web.exec = "webbrowser %u";
        web.mimeTypes = {"text/html"};
        platform::DesktopEntry gone;
        gone.id = "gone.desktop";
        gone.exec = dir.filePath("Bin/removed") + " %f";
        gone.mimeTypes = {"application/msword"};
        fake.entries = {pdf, web, gone};
        fake.onPath = {{"webbrowser", browser}};
    }
    QTemporaryDir dir;
    QString viewer, browser;
    FakeLauncher fake;
};

TEST_F(AssociationsTest, RegistryModes) {
    Associations a(fake);
    const QString missing = QStringLiteral("В реестрі відсутня інформація про розширення");
    struct Case {
        const char* ext;
        int mode;
        QString expected;
    };
    const Case cases[] = {
        // The program of the entry's Exec line, without its arguments and quotes; case kept.
        {"pdf", 1, viewer},
        {"PDF", 1, viewer},
        {"pdf", 2, QStringLiteral("Так")},
        {"pdf", 3, QStringLiteral("f")},
        {"pdf", 9, viewer + QStringLiteral("application/pdf")},
        // A program named without a folder is looked up on the PATH.
        {"htm", 1, browser},
        // Four letters and more are never looked up.
        {"html", 1, missing},
        {"html", 2, missing},
        // The program file has been removed.
        {"doc", 2, QStringLiteral("Ні")},
        // A type without a default application, and an unknown extension.
        {"chm", 1, missing},
        {"xyz", 1, missing},
        {"", 1, missing},
    };
    for (const Case& c : cases)
        EXPECT_EQ(a.registryx(QString::fromUtf8(c.ext), c.mode), c.expected)
            << c.ext << " mode " << c.mode;
    EXPECT_EQ(a.getAssociatedApp(QStringLiteral("pdf")), viewer);
    EXPECT_EQ(a.getAssociatedApp(QStringLiteral("html")), std::nullopt);
    EXPECT_EQ(a.browserProgram(), browser);
}

TEST_F(AssociationsTest, WregistrKRSetsOnlyItsValue) {
    Associations a(fake);
    auto pdf = a.wregistrKR(QStringLiteral("PDF"));
    EXPECT_EQ(pdf.ww_kat, viewer);
    EXPECT_EQ(pdf.iw_kat, QStringLiteral(" "));
    // A later run starts from blanks again.
    auto htm = a.wregistrKR(QStringLiteral("HTM"));
    EXPECT_EQ(htm.ww_kat, QStringLiteral(" "));
    EXPECT_EQ(htm.iw_kat, browser);
    // Lower case sets nothing; a failed look-up leaves all four blank.
    auto lower = a.wregistrKR(QStringLiteral("htm"));
    for (const QString& v : {lower.ww_kat, lower.iw_kat, lower.wms_kat, lower.ww_chm})
        EXPECT_EQ(v, QStringLiteral(" "));
    auto chm = a.wregistrKR(QStringLiteral("CHM"));
    EXPECT_EQ(chm.ww_chm, QStringLiteral(" "));
}

TEST(RegExtTable, WriteReadAndChoose) {
    QTemporaryDir dir;
    const QString prog = dir.filePath(QStringLiteral("viewers/Reader"));
    ASSERT_TRUE(cattest::writeFile(prog, "#!"));
    const QString path = regExtTablePath(dir.path());
    ASSERT_TRUE(writeRegExt(path, {{QStringLiteral(" pdf"), QStringLiteral(" ") + prog + " "},
                                   {QStringLiteral("djvux"), QStringLiteral("/no/such/viewer")},
                                   {QStringLiteral("tiffile"), prog}}));
    // On disk: upper case, padded to 5, cut to 5, useit false.
    auto t = xbase::Table::open(path);
    ASSERT_TRUE(t);
    EXPECT_EQ((*t)->value(1, QStringLiteral("ext"))->asText(), QStringLiteral("PDF  "));
    EXPECT_EQ((*t)->value(3, QStringLiteral("ext"))->asText(), QStringLiteral("TIFFI"));
    EXPECT_EQ((*t)->value(1, QStringLiteral("useit"))->asLogical(), false);
    EXPECT_EQ((*t)->field((*t)->fieldIndex(QStringLiteral("progname"))).length, 254);
    t->reset();

    auto rows = readRegExt(path);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 3);
    EXPECT_EQ(viewerFor(*rows, QStringLiteral("pdf")), prog);
    EXPECT_EQ(viewerFor(*rows, QStringLiteral("doc")), std::nullopt);
    EXPECT_FALSE(writeRegExt(path, {{"pdf", prog}, {"PDF", prog}}));
    EXPECT_EQ(readRegExt(path)->size(), 3);  // a refused write keeps the table

    struct Case {
        const char* file;
        QString program;
        QString notice;
    };
    const QList<RegExtRow> atOpen = {{QStringLiteral("DJVUX"), prog}};
    const Case cases[] = {
        {"doc.PDF", prog, QString()},
        {"scan.djvux", prog,
         QStringLiteral("В налаштуваннях невірно вказаний переглядач для зовнішніх файлів DJVUX!")},
        {"plain.txt", QString(), QString()},
    };
    for (const Case& c : cases) {
        const ViewerChoice v = chooseViewer(*rows, atOpen, QString::fromUtf8(c.file));
        EXPECT_EQ(v.program, c.program) << c.file;
        EXPECT_EQ(v.notice, c.notice) << c.file;
    }
    EXPECT_TRUE(readRegExt(dir.filePath(QStringLiteral("none.dbf")))->isEmpty());
}

}  // namespace
