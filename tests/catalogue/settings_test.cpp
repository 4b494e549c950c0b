#include "catalogue/settings.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "testutil.h"
#include "xbase/table.h"

using namespace catalogue;

namespace {

class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("data/settings.dbf"));
    }
    void make(const std::vector<QStringList>& rows) {
        ASSERT_TRUE(
            cattest::makeTable(path, {QStringLiteral("CAPTION"), QStringLiteral("VALUE")}, rows));
    }
    std::optional<QString> read(const QString& key, CaptionMatch m) {
        auto r = readSetting(path, key, m);
        EXPECT_TRUE(r) << r.message().toStdString();
        return r ? *r : std::nullopt;
    }
    QStringList captions() {
        QStringList out;
        auto rows = readSettingRows(path);
        EXPECT_TRUE(rows);
        if (rows)
            for (const auto& row : *rows) out << row.caption;
        return out;
    }
    QTemporaryDir dir;
    QString path;
};

TEST_F(SettingsTest, LookupsByMatchKind) {
    make({{QStringLiteral("  libpath "), QStringLiteral("  D:\\Lib\\  ")},
          {QStringLiteral("LibPath"), QStringLiteral("E:\\Second\\")},
          {QStringLiteral("FilePathOld"), QStringLiteral("F:\\Files\\")},
          {QStringLiteral("Povdani"), QStringLiteral("2")},
          {QStringLiteral("Povdani"), QStringLiteral("1")}});
    struct Case {
        const char* key;
        CaptionMatch match;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        // Exact: letter case counts, so the older lower-case row is passed over.
        {"LibPath", CaptionMatch::Exact, QStringLiteral("E:\\Second\\")},
        {"libpath", CaptionMatch::Exact, QStringLiteral("D:\\Lib\\")},
        {"LIBPATH", CaptionMatch::Exact, std::nullopt},
        // Case-blind: the first row wins, values trimmed.
        {"LIBPATH", CaptionMatch::NoCase, QStringLiteral("D:\\Lib\\")},
        {"filepath", CaptionMatch::NoCase, std::nullopt},
        // Prefix: a caption that only begins with the key counts.
        {"filepath", CaptionMatch::Prefix, QStringLiteral("F:\\Files\\")},
        // Two rows of one key: readers take the first.
        {"Povdani", CaptionMatch::Exact, QStringLiteral("2")},
        {"Missing", CaptionMatch::NoCase, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read(QString::fromUtf8(c.key), c.match), c.expected) << c.key;

    // The main window's properties take the last of two rows of one caption.
    auto props = settingProperties(path);
    ASSERT_TRUE(props);
    std::map<QString, QString> byName(props->begin(), props->end());
    EXPECT_EQ(byName[QStringLiteral("Povdani")], QStringLiteral("1"));
    EXPECT_EQ(byName.size(), 4u);  // libpath and LibPath are two properties
}

TEST_F(SettingsTest, AppendsMissingKeysInOrderAndKeepsOthers) {
    make({{QStringLiteral("libpath"), QStringLiteral("D:\\Lib\\")},
          {QStringLiteral("Unknown"), QStringLiteral("x")},
          {QStringLiteral("Comments"), QStringLiteral("User")}});
    auto appended = appendMissingSettings(path, false);
    ASSERT_TRUE(appended) << appended.message().toStdString();
    const QStringList expected = {"Messbase",   "Messprg",       "Findfiles", "BackupPath",
                                  "UpdatePath", "LibPath",       "LibCount",  "LibComm",
                                  "Povdani",    "OrderEmail",    "OrderSMTP", "OrderPort",
                                  "OrderLogin", "OrderPassword", "OrderSSL",  "OrderCAFile"};
    EXPECT_EQ(*appended, expected);
    EXPECT_EQ(captions(), QStringList({"libpath", "Unknown", "Comments"}) + expected);
    // The older lower-case row keeps serving the case-blind readers.
    EXPECT_EQ(read(QStringLiteral("LIBPATH"), CaptionMatch::NoCase), QStringLiteral("D:\\Lib\\"));
    EXPECT_EQ(read(QStringLiteral("Messbase"), CaptionMatch::Exact), QStringLiteral("1"));
    EXPECT_EQ(read(QStringLiteral("Comments"), CaptionMatch::Exact), QStringLiteral("User"));

    // A second run appends nothing; multi-user mode adds only ZhurnallPath.
    EXPECT_EQ(appendMissingSettings(path, false)->size(), 0);
    EXPECT_EQ(*appendMissingSettings(path, true), QStringList{"ZhurnallPath"});
}

TEST_F(SettingsTest, WriteReplacesTheFirstRowOnly) {
    make({{QStringLiteral("FilePath"), QStringLiteral("old1")},
          {QStringLiteral("FilePath"), QStringLiteral("old2")}});
    ASSERT_TRUE(writeSetting(path, QStringLiteral("filepath"), QStringLiteral("D:\\Base\\"),
                             CaptionMatch::Prefix));
    auto rows = readSettingRows(path);
    ASSERT_TRUE(rows);
    EXPECT_EQ((*rows)[0].value, QStringLiteral("D:\\Base\\"));
    EXPECT_EQ((*rows)[1].value, QStringLiteral("old2"));
    EXPECT_FALSE(writeSetting(path, QStringLiteral("Nothing"), QStringLiteral("x")));
}

TEST(SettingRules, SwitchesAndDefaults) {
    struct Case {
        const char* key;
        std::optional<QString> value;
        bool on;
    };
    const Case cases[] = {
        {"Messbase", QStringLiteral("1"), true},  {"Messbase", QStringLiteral("10"), true},
        {"Messbase", QStringLiteral("0"), false}, {"Messprg", QStringLiteral("1 yes"), true},
        {"Messprg", std::nullopt, false},         {"LibComm", QStringLiteral("1"), true},
        {"LibComm", QStringLiteral("10"), false}, {"LibComm", QStringLiteral(""), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(settingIsOn(QString::fromUtf8(c.key), c.value), c.on)
            << c.key << " " << c.value.value_or(QStringLiteral("<none>")).toStdString();

    EXPECT_EQ(choiceOrAll(std::nullopt), QStringLiteral("All"));
    EXPECT_EQ(choiceOrAll(QString()), QStringLiteral("All"));
    EXPECT_EQ(choiceOrAll(QStringLiteral("None")), QStringLiteral("None"));
    EXPECT_EQ(povdaniValue(std::nullopt), QStringLiteral("1"));
    EXPECT_EQ(povdaniValue(QStringLiteral("2")), QStringLiteral("2"));
    EXPECT_EQ(zhurnallFolder(std::nullopt, QStringLiteral("/p/data/")), QStringLiteral("/p/data/"));
    EXPECT_EQ(zhurnallFolder(QString(), QStringLiteral("/p/data/")), QString());
}

TEST_F(SettingsTest, DefaultTableHoldsTheShippedKeys) {
    make({{QStringLiteral("Old"), QStringLiteral("row")}});
    ASSERT_TRUE(writeDefaultSettingsTable(path));
    QStringList expected;
    for (const auto& k : settingKeys())
        if (!k.multiUserOnly) expected << k.caption;
    expected << QStringLiteral("FilePath");
    EXPECT_EQ(captions(), expected);
    EXPECT_EQ(read(QStringLiteral("Comments"), CaptionMatch::Exact), QStringLiteral("All"));
    EXPECT_EQ(read(QStringLiteral("BackupPath"), CaptionMatch::Exact), QString());
    // A full folder path fits.
    const QString longPath = QStringLiteral("D:\\") + QString(240, QLatin1Char('a'));
    ASSERT_TRUE(writeSetting(path, QStringLiteral("BackupPath"), longPath));
    EXPECT_EQ(read(QStringLiteral("BackupPath"), CaptionMatch::Exact), longPath);
    // The table is Windows-1251 and readable as a plain table.
    auto t = xbase::Table::open(path);
    ASSERT_TRUE(t);
    EXPECT_EQ((*t)->codePage(), platform::CodePage::Windows1251);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("data/~new_settings.dbf"))));
}

}  // namespace
