#include "platform/diskspace.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

// The free space agrees with df's for the same folder (other writers on the machine move it a
// little between the two readings) and is unknown for a folder that is not there.
TEST(DiskSpace, FreeBytesAgreeWithDfAndMissingFolderIsUnknown) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const qint64 ours = platform::freeBytes(tmp.path());
    QProcess df;
    df.start(QStringLiteral("df"), {"--output=avail", "-B1", tmp.path()});
    ASSERT_TRUE(df.waitForFinished(30000));
    ASSERT_EQ(df.exitCode(), 0) << df.readAllStandardError().constData();
    const QList<QByteArray> lines = df.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    bool ok = false;
    const qint64 theirs = lines[1].trimmed().toLongLong(&ok);
    ASSERT_TRUE(ok) << lines[1].constData();
    ASSERT_GT(ours, 0);
    EXPECT_LT(std::llabs(ours - theirs), std::max<qint64>(theirs / 100, 256LL << 20))
        << ours << " against " << theirs;
    EXPECT_EQ(platform::freeBytes(tmp.path() + QStringLiteral("/missing")), -1);
    EXPECT_EQ(platform::freeBytes(QString()), -1);
}
