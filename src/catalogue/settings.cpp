#include "catalogue/settings.h"

#include <QDir>

#include "catalogue/dbfutil.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace catalogue {

using platform::Result;
using platform::Status;

namespace {

bool captionMatches(const QString& caption, const QString& key, CaptionMatch match) {
    switch (match) {
        case CaptionMatch::Exact:
            return caption == key;
        case CaptionMatch::NoCase:
            return platform::equalsNoCase(caption, key);
        case CaptionMatch::Prefix:
            return platform::startsWithNoCase(caption, key);
    }
    return false;
}

xbase::TableSpec settingsSpec() {
    xbase::TableSpec spec;
    spec.format = xbase::TableFormat::VisualFoxPro;
    // The value holds a full folder path or the protected form of a password.
    spec.fields = {{QStringLiteral("CAPTION"), xbase::FieldType::Character, 40},
                   {QStringLiteral("VALUE"), xbase::FieldType::Character, 254}};
    return spec;
}

}  // namespace

const std::vector<SettingKey>& settingKeys() {
    static const std::vector<SettingKey> keys = {
        {QStringLiteral("Messbase"), QStringLiteral("1")},
        {QStringLiteral("Messprg"), QStringLiteral("1")},
        {QStringLiteral("Comments"), QStringLiteral("All")},
        {QStringLiteral("Findfiles"), QStringLiteral("All")},
        {QStringLiteral("BackupPath"), QString()},
        {QStringLiteral("UpdatePath"), QString()},
        {QStringLiteral("LibPath"), QString()},
        {QStringLiteral("LibCount"), QStringLiteral("All")},
        {QStringLiteral("LibComm"), QStringLiteral("1")},
        {QStringLiteral("Povdani"), QStringLiteral("1")},
        {QStringLiteral("ZhurnallPath"), QString(), true},
        {QStringLiteral("OrderEmail"), QString()},
        {QStringLiteral("OrderSMTP"), QString()},
        {QStringLiteral("OrderPort"), QString()},
        {QStringLiteral("OrderLogin"), QString()},
        {QStringLiteral("OrderPassword"), QString()},
        {QStringLiteral("OrderSSL"), QString()},
        {QStringLiteral("OrderCAFile"), QString()},
    };
    return keys;
}

QString settingsTablePath(const QString& programFolder) {
    return existingOr(QDir(programFolder).filePath(QStringLiteral("data/settings.dbf")));
}

Result<std::vector<SettingRow>> readSettingRows(const QString& tablePath) {
    auto t = openShared(tablePath);
    if (!t) return t.status();
    std::vector<SettingRow> rows;
    xbase::Reader r(**t);
    while (r.next())
        rows.push_back(
            {r.recno(), textOf(r, QStringLiteral("caption")), textOf(r, QStringLiteral("value"))});
    if (r.problem().kind != xbase::ErrorKind::None) return r.problem().status();
    return rows;
}

Result<std::optional<QString>> readSetting(const QString& tablePath, const QString& key,
                                           CaptionMatch match) {
    auto rows = readSettingRows(tablePath);
    if (!rows) return rows.status();
    for (const SettingRow& row : *rows)
        if (captionMatches(row.caption, key, match)) return std::optional<QString>(row.value);
    return std::optional<QString>();
}

Status writeSetting(const QString& tablePath, const QString& key, const QString& value,
                    CaptionMatch match) {
    auto rows = readSettingRows(tablePath);
    if (!rows) return rows.status();
    for (const SettingRow& row : *rows) {
        if (!captionMatches(row.caption, key, match)) continue;
        auto t = openShared(tablePath);
        if (!t) return t.status();
        return (*t)->replace(row.recno, QStringLiteral("value"), xbase::Value::text(value));
    }
    return Status::fail(QStringLiteral("У таблиці налаштувань немає ключа %1").arg(key));
}

Status storeSetting(const QString& tablePath, const QString& key, const QString& value) {
    auto rows = readSettingRows(tablePath);
    if (!rows) return rows.status();
    for (const SettingRow& row : *rows)
        if (captionMatches(row.caption, key, CaptionMatch::NoCase))
            return writeSetting(tablePath, key, value, CaptionMatch::NoCase);
    auto t = openShared(tablePath);
    if (!t) return t.status();
    auto rec = (*t)->append({{QStringLiteral("caption"), xbase::Value::text(key)},
                             {QStringLiteral("value"), xbase::Value::text(value)}});
    return rec ? Status::ok() : rec.status();
}

Result<QStringList> appendMissingSettings(const QString& tablePath, bool multiUser) {
    auto rows = readSettingRows(tablePath);
    if (!rows) return rows.status();
    auto t = openShared(tablePath);
    if (!t) return t.status();
    QStringList appended;
    for (const SettingKey& key : settingKeys()) {
        if (key.multiUserOnly && !multiUser) continue;
        bool found = false;
        for (const SettingRow& row : *rows) found = found || row.caption == key.caption;
        if (found) continue;
        auto rec = (*t)->append({{QStringLiteral("caption"), xbase::Value::text(key.caption)},
                                 {QStringLiteral("value"), xbase::Value::text(key.appendedValue)}});
        if (!rec) return rec.status();
        appended << key.caption;
    }
    return appended;
}

Result<std::vector<std::pair<QString, QString>>> settingProperties(const QString& tablePath) {
    auto rows = readSettingRows(tablePath);
    if (!rows) return rows.status();
    std::vector<std::pair<QString, QString>> props;
    for (const SettingRow& row : *rows) {
        bool replaced = false;
        for (auto& p : props)
            if (p.first == row.caption) {
                p.second = row.value;
                replaced = true;
            }
        if (!replaced) props.emplace_back(row.caption, row.value);
    }
    return props;
}

bool settingIsOn(const QString& key, const std::optional<QString>& value) {
    if (!value) return false;
    if (key == QLatin1String("Messbase") || key == QLatin1String("Messprg"))
        return value->startsWith(QLatin1Char('1'));
    return *value == QLatin1String("1");
}

QString choiceOrAll(const std::optional<QString>& value) {
    return value && !value->isEmpty() ? *value : QStringLiteral("All");
}

QString povdaniValue(const std::optional<QString>& value) {
    return value ? *value : QStringLiteral("1");
}

QString zhurnallFolder(const std::optional<QString>& value, const QString& dataFolder) {
    return value ? *value : dataFolder;
}

Status writeDefaultSettingsTable(const QString& tablePath) {
    std::vector<std::pair<QString, QString>> rows;
    for (const SettingKey& key : settingKeys())
        if (!key.multiUserOnly) rows.emplace_back(key.caption, key.appendedValue);
    rows.emplace_back(QStringLiteral("FilePath"), QString());
    return writeTableAnew(tablePath, settingsSpec(), [&](xbase::Table& t) {
        for (const auto& [caption, value] : rows) {
            auto rec = t.append({{QStringLiteral("caption"), xbase::Value::text(caption)},
                                 {QStringLiteral("value"), xbase::Value::text(value)}});
            if (!rec) return rec.status();
        }
        return Status::ok();
    });
}

}  // namespace catalogue
