/*
 * Loads caption and value pairs into memory and answers lookups under a trimmed, lower-case key,
 * keeping both the first and the last value of a repeated caption.
 */
#include "kernel/settingsrows.h"

#include "platform/paths.h"
#include "platform/text.h"
#include "xbase/table.h"

namespace kernel {

platform::Status SettingsRows::load(const QString& path) {
    rows_.clear();
    firsts_.clear();
    order_.clear();
    if (!platform::storedPathExists(path)) return platform::Status::ok();
    auto t = xbase::Table::open(path, xbase::OpenMode::Shared);
    if (!t) return t.status();
    xbase::Reader rd(**t);
    while (rd.next()) {
        auto c = rd.value(QStringLiteral("caption"));
        auto v = rd.value(QStringLiteral("value"));
        // An unreadable caption ends the load and leaves the earlier rows in place; an unreadable
        // value merely becomes empty text.
        if (!c) return c.status();
        const QString caption = c->asText().trimmed();
        if (caption.isEmpty()) continue;
        const QString key = platform::toLower(caption);
        const QString value = v ? v->asText().trimmed() : QString();
        // With rows Theme = a and THEME = b, firstValue gives a, value gives b and captions lists
        // THEME once, at the first row's place.
        if (!rows_.contains(key)) {
            order_ << key;
            firsts_.insert(key, value);
        }
        rows_[key] = {caption, value};
    }
    return rd.problem().status();
}

bool SettingsRows::contains(const QString& caption) const {
    return rows_.contains(platform::toLower(caption.trimmed()));
}

QString SettingsRows::value(const QString& caption) const {
    auto it = rows_.constFind(platform::toLower(caption.trimmed()));
    return it == rows_.constEnd() ? QString() : it->second;
}

QString SettingsRows::firstValue(const QString& caption) const {
    return firsts_.value(platform::toLower(caption.trimmed()));
}

QList<QString> SettingsRows::captions() const {
    QList<QString> out;
    for (const QString& k : order_) out << rows_.value(k).first;
    return out;
}

}  // namespace kernel
