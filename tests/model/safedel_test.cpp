#include "model/safedel.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <vector>

using namespace model;

namespace {

struct Pauses {
    std::vector<int> waited;
    Pause pause() {
        return [this](int ms) { waited.push_back(ms); };
    }
};

bool touch(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
}

TEST(SafeDel, DeletesAtTheFirstTryWithoutAPause) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(touch(dir.filePath("Work.idx")));
    Pauses p;
    SafeDel(dir.filePath("WORK.IDX"), p.pause());  // found without regard to case
    EXPECT_FALSE(QFile::exists(dir.filePath("Work.idx")));
    EXPECT_TRUE(p.waited.empty());
}

TEST(SafeDel, AMissingFileReturnsAtOnce) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Pauses p;
    SafeDel(dir.filePath("none.tmp"), p.pause());
    EXPECT_TRUE(p.waited.empty());
}

TEST(SafeDel, GivesUpAfterTenTriesASecondApart) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A folder with something in it cannot be deleted as a file: it stands for a file that
    // another program keeps.
    const QString stuck = dir.filePath("stuck");
    ASSERT_TRUE(QDir().mkpath(stuck));
    ASSERT_TRUE(touch(stuck + "/inner"));
    Pauses p;
    SafeDel(stuck, p.pause());
    EXPECT_EQ(p.waited, std::vector<int>(10, 1000));
    EXPECT_TRUE(QFile::exists(stuck + "/inner"));
}

TEST(SafeDel, StopsOnceAnotherProgramLetsGo) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString stuck = dir.filePath("busy");
    ASSERT_TRUE(QDir().mkpath(stuck));
    ASSERT_TRUE(touch(stuck + "/inner"));
    int pauses = 0;
    // After the third pause the holder has let go: a plain file stands there now, which the
    // next try deletes.
    SafeDel(stuck, [&](int) {
        if (++pauses == 3) {
            QDir(stuck).removeRecursively();
            ASSERT_TRUE(touch(stuck));
        }
    });
    EXPECT_EQ(pauses, 3);
    EXPECT_FALSE(QFile::exists(stuck));
}

}  // namespace
