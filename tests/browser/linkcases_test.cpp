// What each kind of card link asks for, hostile file names among them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "browser/linkcases.h"

using namespace browsing;
using Kind = LinkCase::Kind;

TEST(LinkCases, EachKindOfLink) {
    struct Case {
        const char* key;
        const char* value;
        Kind kind;
        const char* file;  // the name taken or refused
    };
    const Case cases[] = {
        {"docs_rx_rxid", "12", Kind::Related, ""},
        {"DOCS_PI_PIID", "3008.2015", Kind::Related, ""},  // a period does not make it a file
        {"docs_fpdf", "00@dstu%201000.pdf", Kind::AttachedFile, "DSTU 1000.PDF"},
        {"fpdf", "01@a.b.txt", Kind::AttachedFile, "A.B.TXT"},
        {"docs_tk", "3008.2015", Kind::AttachedFile, "8.2015"},  // any value with a period
        {"docs_tk", "TK%2012", Kind::ReferenceValue, ""},
        {"docs_kst", "", Kind::ReferenceValue, ""},
        {"fpdf", "", Kind::EmptyFileName, ""},
        {"FPDF", "00@noextension", Kind::BadFileName, "00@NOEXTENSION"},
        // Hostile names: no folder, no climbing, no absolute path, no drive.
        {"fpdf", "00@../../etc/passwd.txt", Kind::BadFileName, "../../ETC/PASSWD.TXT"},
        {"fpdf", "00@..\\secret.pdf", Kind::BadFileName, "..\\SECRET.PDF"},
        {"fpdf", "00@/etc/hosts.txt", Kind::BadFileName, "/ETC/HOSTS.TXT"},
        {"fpdf", "00@c:\\windows\\win.ini", Kind::BadFileName, "C:\\WINDOWS\\WIN.INI"},
        {"fpdf", "00@sub/a.pdf", Kind::BadFileName, "SUB/A.PDF"},
        {"fpdf", "00@..pdf", Kind::BadFileName, "..PDF"},
    };
    for (const Case& c : cases) {
        const LinkCase got = linkCase(QString::fromUtf8(c.key), QString::fromUtf8(c.value));
        EXPECT_EQ(int(got.kind), int(c.kind)) << c.key << " " << c.value;
        EXPECT_EQ(got.fileName, QString::fromUtf8(c.file)) << c.key << " " << c.value;
    }
}

TEST(LinkCases, AttachedFileFoundCaseBlindAndAcrossPdfAndPd) {
    QTemporaryDir tmp;
    for (const char* name : {"Dstu 1.pdf", "gost.pd", "plain.txt"}) {
        QFile f(tmp.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    bool found = false;
    EXPECT_EQ(attachedFilePath(tmp.path(), "DSTU 1.PDF", &found), tmp.filePath("Dstu 1.pdf"));
    EXPECT_TRUE(found);
    EXPECT_EQ(attachedFilePath(tmp.path(), "GOST.PDF", &found), tmp.filePath("gost.pd"));
    EXPECT_TRUE(found);
    EXPECT_EQ(attachedFilePath(tmp.path(), "DSTU 1.PD", &found), tmp.filePath("Dstu 1.pdf"));
    EXPECT_TRUE(found);
    EXPECT_EQ(attachedFilePath(tmp.path(), "NONE.PDF", &found), tmp.filePath("NONE.PDF"));
    EXPECT_FALSE(found);
}
