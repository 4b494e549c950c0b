// The sample made a database of each flag code: a run of its flag program reaches every
// code of its rules, drops the demo clients and marks the commented documents.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include "flags/flagprogram.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "sampledb/flagdata.h"
#include "sampledb/generator.h"
#include "xbase/database.h"
#include "xbase/datacontext.h"
#include "xbase/table.h"

// Each case gets a temporary folder of its own: the sample is generated, addFlagData adapts it to
// the code, the flag program runs over it, and docs.dbf is then read back from disk. addFlagData
// and the program's clock take the same day, 2026-05-15, so the dates laid out for the rules are
// judged against the day they were laid out for.
TEST(FlagData, EachCodesRunReachesEveryRule) {
    const QDate today(2026, 5, 15);
    // flag1 and flag2 are compared as whole sets, so a code too many fails just as a missing one
    // does. An empty flag2 leaves that column unchecked, as for 7719.
    const struct {
        const char* code;
        QSet<QString> flag1, flag2;
        int dropped;
    } cases[] = {
        {"4417",
         {"0", "01", "1021", "1022", "1023", "1031", "1032", "1033", "1041", "1042", "1043"},
         {"30", "<null>"},
         0},
        {"4452", {"0", "01"}, {"30", "<null>"}, 0},
        {"7719", {"0", "01", "1023", "1032", "1041"}, {}, 4},
    };
    for (const auto& c : cases) {
        QTemporaryDir tmp;
        sampledb::Options o;
        o.outDir = tmp.filePath(QStringLiteral("db"));
        o.docs = 500;
        o.maxFiles = 0;
        ASSERT_TRUE(sampledb::generate(o, platform::Clock::current()));
        ASSERT_TRUE(sampledb::addFlagData(o.outDir, QString::fromLatin1(c.code), today)) << c.code;
        {
            // The database, its context and the program end with this block, before docs.dbf is
            // opened again by path below.
            auto db = xbase::Database::open(o.outDir + QStringLiteral("/edb.dbc"));
            ASSERT_TRUE(db);
            xbase::DataContext ctx;
            platform::ScriptedMessages messages;
            platform::ManualClock clock(QDateTime(today, QTime(9, 0)));
            flags::FlagEnvironment env{&ctx, db->get(), &messages, nullptr, &clock};
            auto program = flags::flagProgram(QString::fromLatin1(c.code));
            ASSERT_TRUE(program);
            EXPECT_EQ(program->run(env, o.outDir).outcome, flags::FlagProgram::Outcome::Done)
                << messages.last().text.toStdString();
        }
        auto docs =
            xbase::Table::open(o.outDir + QStringLiteral("/docs.dbf"), xbase::OpenMode::ReadOnly);
        ASSERT_TRUE(docs);
        QSet<QString> flag1, flag2;
        int dropped = 0;
        // Deleted records have to be visited too, or dropped would stay 0. They are counted and
        // their flags left out of the sets.
        for (xbase::Reader rd(**docs, true); rd.next();) {
            if (rd.isDeleted()) {
                ++dropped;
                continue;
            }
            flag1 << rd.value(QStringLiteral("flag1"))->asText().trimmed();
            const xbase::Value f2 = *rd.value(QStringLiteral("flag2"));
            // Null gets a mark of its own because a blank text would otherwise look the same in
            // the set.
            flag2 << (f2.isNull() ? QStringLiteral("<null>") : f2.asText().trimmed());
        }
        EXPECT_EQ(flag1, c.flag1) << c.code;
        if (!c.flag2.isEmpty()) {
            EXPECT_EQ(flag2, c.flag2) << c.code;
        }
        EXPECT_EQ(dropped, c.dropped) << c.code;
        auto info =
            xbase::Table::open(o.outDir + QStringLiteral("/info.dbf"), xbase::OpenMode::ReadOnly);
        // A freshly generated sample carries 4417 here, so for the other codes this shows that
        // addFlagData rewrote the record.
        EXPECT_EQ((*info)->value(1, QStringLiteral("id"))->asText().trimmed(),
                  QString::fromLatin1(c.code));
    }
    EXPECT_FALSE(
        sampledb::addFlagData(QStringLiteral("/nonexistent"), QStringLiteral("7718"), today));
}

// The command line's --out is often relative to the working folder: the comments table goes
// into the database's own Reestr folder and the container finds it there.
TEST(FlagData, DatabaseFolderGivenRelativeToTheWorkingFolder) {
    QTemporaryDir tmp;
    // The working folder belongs to the whole process, so it is remembered here and put back
    // before the temporary folder goes.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(tmp.path()));
    sampledb::Options o;
    o.outDir = QStringLiteral("bases/db");
    o.docs = 50;
    o.maxFiles = 0;
    // Both results are kept and asserted only after the folder is restored: a failed ASSERT
    // returns at once and would leave later tests in the wrong folder.
    const bool generated = bool(sampledb::generate(o, platform::Clock::current()));
    const platform::Status added =
        sampledb::addFlagData(o.outDir, QStringLiteral("4452"), QDate(2026, 5, 15));
    QDir::setCurrent(before);
    ASSERT_TRUE(generated);
    ASSERT_TRUE(added) << added.message().toStdString();
    // The path is absolute now, so the table must be found from the container's place and not from
    // the folder it was made in.
    auto db = xbase::Database::open(tmp.filePath(QStringLiteral("bases/db/edb.dbc")));
    ASSERT_TRUE(db);
    EXPECT_TRUE((*db)->hasTable(QStringLiteral("minireestrall")));
    EXPECT_TRUE(QFile::exists(tmp.filePath(QStringLiteral("bases/db/Reestr/minireestrall.DBF"))));
    auto comments = (*db)->openTable(QStringLiteral("minireestrall"));
    ASSERT_TRUE(comments) << comments.message().toStdString();
    EXPECT_GT((*comments)->recordCount(), 0u);
}
