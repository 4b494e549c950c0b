#include "platform/runcontext.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace platform;

TEST(RunContext, FoldersOfAProgramFolder) {
    QTemporaryDir tmp;
    ASSERT_TRUE(QDir(tmp.path()).mkpath("Prog/DATA"));
    ASSERT_TRUE(QDir(tmp.path()).mkpath("Prog/Picts"));
    const QString prog = tmp.path() + "/Prog";
    // A stored spelling in another case reaches the same folder.
    auto ctx = RunContext::forProgramFolder(tmp.path() + "/prog/");
    ASSERT_TRUE(ctx) << ctx.message().toStdString();
    EXPECT_EQ(ctx->lcprogram, prog + "/");
    EXPECT_EQ(ctx->dirstart, ctx->lcprogram);
    EXPECT_EQ(ctx->drdata, prog + "/DATA/");
    EXPECT_EQ(ctx->drvessar, ctx->drdata);
    EXPECT_EQ(ctx->searchPath.defaultFolder(), ctx->dirstart);
    EXPECT_EQ(ctx->searchPath.folders().size(), 7);
    // The start values of the globals.
    EXPECT_EQ(ctx->dostup, 0);
    EXPECT_FALSE(ctx->gmultiuser);
    EXPECT_FALSE(ctx->_typecrypt);
    EXPECT_TRUE(ctx->username.isEmpty());
    EXPECT_TRUE(ctx->iduser.isEmpty());
    EXPECT_EQ(ctx->messages, nullptr);
}

TEST(RunContext, DataFolderNotYetMadeAndMissingProgramFolder) {
    QTemporaryDir tmp;
    auto ctx = RunContext::forProgramFolder(tmp.path());
    ASSERT_TRUE(ctx);
    EXPECT_EQ(ctx->drdata, QDir::cleanPath(tmp.path()) + "/data/");
    EXPECT_FALSE(RunContext::forProgramFolder(tmp.path() + "/missing"));
}

TEST(RunContext, ProgramFolderFromTheEnvironment) {
    const QByteArray saved = qgetenv("VESSAR_HOME");
    qputenv("VESSAR_HOME", "/opt/vessar");
    EXPECT_EQ(RunContext::programFolder(), "/opt/vessar");
    qunsetenv("VESSAR_HOME");
    EXPECT_EQ(RunContext::programFolder(), QCoreApplication::applicationDirPath());
    if (!saved.isEmpty()) qputenv("VESSAR_HOME", saved);
}

TEST(RunContext, LocalAddressIsEmptyOrAnIpv4Address) {
    const QString ip = localIpAddress();
    if (ip.isEmpty()) return;
    const QRegularExpression dotted(R"(^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$)");
    const auto m = dotted.match(ip);
    ASSERT_TRUE(m.hasMatch()) << ip.toStdString();
    EXPECT_NE(m.captured(1), "127");
}
