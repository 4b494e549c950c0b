#pragma once
// The workstation's key/value settings table data\settings (fields caption and value).
// Every reader trims both fields; how a caption is matched depends on the reader.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "platform/result.h"

namespace catalogue {

// A key the settings dialog appends when it is missing, with the value it appends.
struct SettingKey {
    QString caption;
    QString appendedValue;
    bool multiUserOnly = false;  // appended only in multi-user mode
};

// The known keys in the order in which missing ones are appended. FilePath is not among
// them: it is never appended.
const std::vector<SettingKey>& settingKeys();

enum class CaptionMatch {
    Exact,   // letter case included
    NoCase,  // without regard to letter case
    Prefix,  // without regard to case, a caption that begins with the key also counts
};

struct SettingRow {
    uint32_t recno = 0;
    QString caption;  // trimmed
    QString value;    // trimmed
};

// The settings table of a program folder: data/settings.dbf matched case-blind (the
// expected path when it does not exist).
QString settingsTablePath(const QString& programFolder);

// Every live row in table order.
platform::Result<std::vector<SettingRow>> readSettingRows(const QString& tablePath);

// The value of the first row whose caption matches the key; nothing when no row does.
platform::Result<std::optional<QString>> readSetting(const QString& tablePath, const QString& key,
                                                     CaptionMatch match = CaptionMatch::Exact);

// Replaces the value of the key's first row; fails when no row has the key.
platform::Status writeSetting(const QString& tablePath, const QString& key, const QString& value,
                              CaptionMatch match = CaptionMatch::Exact);

// Replaces the value of the key's first row (captions compared without regard to case), or
// appends a row for the key when none has it.
platform::Status storeSetting(const QString& tablePath, const QString& key, const QString& value);

// Appends each known key that has no row (captions compared exactly), with its appended
// value, ZhurnallPath only in multi-user mode. Returns the captions appended, in order.
platform::Result<QStringList> appendMissingSettings(const QString& tablePath, bool multiUser);

// The properties the main window takes: one per row, a later row of a caption overwriting
// an earlier one.
platform::Result<std::vector<std::pair<QString, QString>>> settingProperties(
    const QString& tablePath);

// Reader rules of single keys.
// Messbase and Messprg are on when the value begins with "1"; LibComm only when it is
// exactly "1"; any other switch when it is "1".
bool settingIsOn(const QString& key, const std::optional<QString>& value);
// Comments and Findfiles: a missing or empty value counts as "All".
QString choiceOrAll(const std::optional<QString>& value);
// Povdani: a missing row counts as "1".
QString povdaniValue(const std::optional<QString>& value);
// ZhurnallPath: a missing row means the data folder, an empty value the current folder ("").
QString zhurnallFolder(const std::optional<QString>& value, const QString& dataFolder);

// Writes the shipped settings table: every known single-user key with its appended value,
// and an empty FilePath row. Replaces an existing table only once the new one is complete.
platform::Status writeDefaultSettingsTable(const QString& tablePath);

}  // namespace catalogue
