#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/errorlog.h"
#include "platform/text.h"

using namespace platform;

namespace {
// Points the error log at a fresh folder for one test and back at nothing afterwards.
struct LogFolder {
    QTemporaryDir dir;
    LogFolder() { setErrorLogFolder(dir.path()); }
    ~LogFolder() { setErrorLogFolder(QString()); }
    QByteArray bytes() const {
        QFile f(dir.filePath(QStringLiteral("Errors.log")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};
}  // namespace

int dropScratchFile() {
    const int line = __LINE__ + 1;
    ignoreResult(Status::fail(QStringLiteral("Не вдалося видалити a.tmp")), "scratch file");
    return line;
}

TEST(ErrorLog, DroppedFailureIsLoggedWithReasonAndPlace) {
    LogFolder log;
    const int line = dropScratchFile();
    const QByteArray bytes = log.bytes();
    ASSERT_TRUE(bytes.endsWith("\n\r")) << bytes.constData();
    const QStringList fields = decode(bytes.chopped(2)).split(u'\t');
    ASSERT_EQ(fields.size(), 9) << bytes.constData();
    EXPECT_EQ(fields[0], QStringLiteral("dropScratchFile"));
    EXPECT_EQ(fields[1], QString::number(line));
    EXPECT_EQ(fields[2], QStringLiteral(".NULL."));
    EXPECT_EQ(fields[3], QStringLiteral("Не вдалося видалити a.tmp"));
    EXPECT_EQ(fields[4], QStringLiteral("scratch file"));
    EXPECT_EQ(fields[5], QStringLiteral("errorlog_test.cpp"));
    EXPECT_EQ(fields.mid(6), QStringList(3, QStringLiteral(".NULL.")));
}

TEST(ErrorLog, SuccessIsNotLoggedAndEachFailureIsOneLine) {
    LogFolder log;
    ignoreResult(Status::ok(), "nothing to log");
    ignoreResult(Result<int>(7), "nothing to log");
    EXPECT_FALSE(QFile::exists(log.dir.filePath(QStringLiteral("Errors.log"))));
    ignoreResult(Result<int>::fail(QStringLiteral("перше")), "first");
    ignoreResult(Status::fail(QStringLiteral("друге")), "second");
    const QList<QByteArray> lines = log.bytes().split('\r');
    ASSERT_EQ(lines.size(), 3);  // two lines and nothing after the last
    EXPECT_TRUE(decode(lines[0]).contains(QStringLiteral("\tперше\tfirst\t")));
    EXPECT_TRUE(decode(lines[1]).contains(QStringLiteral("\tдруге\tsecond\t")));
    EXPECT_TRUE(lines[2].isEmpty());
}
