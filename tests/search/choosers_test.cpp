#include "search/choosers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "kernel/openbase.h"
#include "platform/messages.h"
#include "xbase/table.h"

using namespace search;

namespace {

class FixedDialog : public kernel::OpenDialog {
  public:
    std::optional<QString> answer;
    std::optional<QString> run() override { return answer; }
};

TEST(Choosers, CatalogueEntryGivesNameAndFolder) {
    QTemporaryDir prog;
    ASSERT_TRUE(QDir(prog.path()).mkpath(QStringLiteral("Bases/Norm")));
    xbase::TableSpec spec;
    spec.fields = {{QStringLiteral("id"), xbase::FieldType::Character, 10},
                   {QStringLiteral("name"), xbase::FieldType::Character, 60},
                   {QStringLiteral("dbpath"), xbase::FieldType::Character, 200}};
    auto t = xbase::Table::create(QDir(prog.path()).filePath(QStringLiteral("bases.dbf")), spec);
    ASSERT_TRUE(t);
    ASSERT_TRUE(
        (*t)->append({{QStringLiteral("id"), xbase::Value::text(QStringLiteral("7_"))},
                      {QStringLiteral("name"), xbase::Value::text(QStringLiteral("Нормативи"))},
                      {QStringLiteral("dbpath"),
                       xbase::Value::text(QStringLiteral("BASES\\norm\\dbsettings.dbf"))}}));
    t->reset();

    FixedDialog dialog;
    auto choose = catalogueChooser(dialog, prog.path());
    EXPECT_EQ(choose(), std::nullopt);  // cancelled
    dialog.answer = QStringLiteral("7_");
    auto chosen = choose();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->name, QStringLiteral("Нормативи"));
    EXPECT_EQ(QDir(chosen->folder).canonicalPath(),
              QDir(QDir(prog.path()).filePath(QStringLiteral("Bases/Norm"))).canonicalPath());
    dialog.answer = QStringLiteral("8_");
    EXPECT_EQ(choose(), std::nullopt);  // no such entry
}

TEST(Choosers, ContainerFileNamesTheDatabaseAfterItsFolder) {
    platform::ScriptedMessages messages;
    auto choose = containerFileChooser(messages, QStringLiteral("/start"));
    messages.queueCancelledPick();
    EXPECT_EQ(choose(), std::nullopt);
    messages.queuePick(QStringLiteral("/data/Norm/edb.dbc"));
    auto chosen = choose();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->name, QStringLiteral("Norm"));
    EXPECT_EQ(chosen->folder, QStringLiteral("/data/Norm"));
}

}  // namespace
