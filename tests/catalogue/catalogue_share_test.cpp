// The catalogue written by several handles and processes at once.
#include <gtest/gtest.h>

#include <QSet>
#include <QTemporaryDir>
#include <functional>

#include "catalogue/catalogue.h"
#include "forktest.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "testutil.h"
#include "xbase/table.h"

using namespace catalogue;

namespace {

class CatalogueSharing : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(Catalogue::create(dir.filePath(QStringLiteral("bases.dbf"))));
        cat = std::make_unique<Catalogue>(Catalogue::inProgramFolder(dir.path()));
    }
    std::optional<CatalogueEntry> entry(const QString& id) {
        auto e = cat->find(id);
        return e ? *e : std::nullopt;
    }
    QTemporaryDir dir;
    std::unique_ptr<Catalogue> cat;
};

// Adds and names entries; both processes run the same clock, so they draw the same ids.
int addAndRename(const Catalogue& cat, QChar who, int count, const std::function<void()>& go) {
    platform::ManualClock clock;
    go();
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        auto e = cat.addEntry(kUserFolderId, i % 3 == 0 ? kFolder : kDatabase, clock);
        if (!e) {
            ++failures;
            continue;
        }
        if (!cat.rename(e->id, QStringLiteral("%1-%2").arg(who).arg(i))) ++failures;
        // Now and then a second write to the row, through the memo as well.
        if (i % 5 == 0 && !cat.setFolderProperties(e->id, QStringLiteral("%1-%2").arg(who).arg(i),
                                                   QStringLiteral("<p>%1</p>").arg(i)))
            ++failures;
    }
    return failures;
}

TEST_F(CatalogueSharing, TwoProcessesAddingAndRenamingLoseNothing) {
    constexpr int kEach = 80;
    const auto run =
        forktest::runInTwoProcesses([&](QChar who, const std::function<void()>& ready) {
            return addAndRename(*cat, who, kEach, ready);
        });
    ASSERT_TRUE(run.childExited);
    EXPECT_EQ(run.childFailures, 0) << "failures in the other process";
    EXPECT_EQ(run.ourFailures, 0);

    auto rows = cat->children(kUserFolderId);
    ASSERT_TRUE(rows);
    QSet<QString> ids, names;
    for (const CatalogueEntry& e : *rows) {
        EXPECT_FALSE(ids.contains(e.id)) << e.id.toStdString();
        ids.insert(e.id);
        EXPECT_EQ(e.id.size(), 10);
        names.insert(e.name);
        const int i = e.name.mid(2).toInt();
        EXPECT_EQ(e.isFolder(), i % 3 == 0) << e.name.toStdString();
        EXPECT_EQ(e.comment, i % 5 == 0 ? QStringLiteral("<p>%1</p>").arg(i) : QString())
            << e.name.toStdString();
    }
    QSet<QString> expected;
    for (int i = 0; i < kEach; ++i)
        for (const char* who : {"A", "B"}) expected.insert(QStringLiteral("%1-%2").arg(who).arg(i));
    EXPECT_EQ(names, expected);
    EXPECT_EQ(rows->size(), 2 * kEach);
    auto t = xbase::Table::open(cat->path(), xbase::OpenMode::Exclusive);
    ASSERT_TRUE(t);
    EXPECT_TRUE((*t)->check().empty());
}

// What another user holds while a write is tried.
enum class Hold { Row, Append, File, Exclusive };

struct LockCase {
    const char* label;
    Hold hold;
    std::function<platform::Status(const Catalogue&, const QString& id)> write;
};

TEST_F(CatalogueSharing, AWriteAnotherUserHoldsUpIsRefusedAndChangesNothing) {
    const std::vector<LockCase> cases = {
        {"rename", Hold::Row,
         [](const Catalogue& c, const QString& id) { return c.rename(id, "new"); }},
        {"folder properties", Hold::Row,
         [](const Catalogue& c, const QString& id) {
             return c.setFolderProperties(id, "new", "<b>new</b>");
         }},
        {"database properties", Hold::Row,
         [](const Catalogue& c, const QString& id) {
             return c.setDatabaseProperties(id, "_NEWID0001", "new", "C:\\new\\dbsettings.dbf");
         }},
        {"remove", Hold::Row,
         [](const Catalogue& c, const QString& id) { return c.remove(id).status(); }},
        {"add", Hold::Append,
         [](const Catalogue& c, const QString&) {
             return c.addEntry(kUserFolderId, kDatabase).status();
         }},
        {"rename under a file lock", Hold::File,
         [](const Catalogue& c, const QString& id) { return c.rename(id, "new"); }},
        {"add while open exclusive", Hold::Exclusive,
         [](const Catalogue& c, const QString&) {
             return c.addEntry(kUserFolderId, kDatabase).status();
         }},
        {"remove while open exclusive", Hold::Exclusive,
         [](const Catalogue& c, const QString& id) { return c.remove(id).status(); }},
    };
    auto folder = cat->addEntry(kUserFolderId, kFolder);
    ASSERT_TRUE(folder);
    ASSERT_TRUE(cat->setFolderProperties(folder->id, "old", "<p>old</p>"));
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.label);
        auto before = cat->all();
        ASSERT_TRUE(before);
        {
            auto other = xbase::Table::open(cat->path(), c.hold == Hold::Exclusive
                                                             ? xbase::OpenMode::Exclusive
                                                             : xbase::OpenMode::Shared);
            ASSERT_TRUE(other);
            auto& t = **other;
            switch (c.hold) {
                case Hold::Row:
                    ASSERT_TRUE(t.lockRecord(folder->recno));
                    break;
                case Hold::Append:
                    ASSERT_TRUE(t.lockHeader());
                    break;
                case Hold::File:
                    ASSERT_TRUE(t.lockFile());
                    break;
                case Hold::Exclusive:
                    break;
            }
            const platform::Status s = c.write(*cat, folder->id);
            EXPECT_FALSE(s);
            EXPECT_EQ(s.message(), kLockedMessage);
        }
        auto after = cat->all();
        ASSERT_TRUE(after);
        ASSERT_EQ(after->size(), before->size());
        for (int i = 0; i < after->size(); ++i) {
            EXPECT_EQ((*after)[i].id, (*before)[i].id);
            EXPECT_EQ((*after)[i].name, (*before)[i].name);
            EXPECT_EQ((*after)[i].comment, (*before)[i].comment);
        }
    }
    // Once the other user lets go, the same write goes through.
    EXPECT_TRUE(cat->rename(folder->id, "free again"));
    EXPECT_EQ(entry(folder->id)->name, QStringLiteral("free again"));
}

// The row found before its lock was taken may have changed meanwhile: the write goes by id.
TEST_F(CatalogueSharing, AWriteFollowsTheIdNotAStaleRow) {
    auto a = cat->addEntry(kUserFolderId, kDatabase);
    ASSERT_TRUE(a);
    ASSERT_TRUE(cat->setDatabaseProperties(a->id, "_MOVED0001", "moved", ""));
    EXPECT_FALSE(cat->rename(a->id, "stale"));
    EXPECT_EQ(entry("_MOVED0001")->name, QStringLiteral("moved"));
    // A removed entry cannot be renamed either.
    ASSERT_TRUE(cat->remove("_MOVED0001"));
    EXPECT_FALSE(cat->rename("_MOVED0001", "gone"));
    EXPECT_FALSE(cat->rename("XMOVED0001", "gone"));
}

}  // namespace
