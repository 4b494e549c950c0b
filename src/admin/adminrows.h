#pragma once
// Small readers of administration rows shared by the parts of the administration object.

#include <QString>
#include <cstdint>

#include "admin/admintables.h"
#include "admin/passwordhash.h"
#include "xbase/table.h"

namespace admin::rows {

using xbase::Reader;
using xbase::Table;
using xbase::Value;

inline QString textOf(const xbase::Reader& rd, const QString& field) {
    auto v = rd.value(field);
    return v ? v->asText().trimmed() : QString();
}

inline QString textOf(const xbase::Table& t, uint32_t recno, const QString& field) {
    auto v = t.value(recno, field);
    return v ? v->asText().trimmed() : QString();
}

inline double numberOf(const xbase::Reader& rd, const QString& field) {
    auto v = rd.value(field);
    return v ? v->asNumber() : 0.0;
}

// The values of the reader's row for the fields the target has, by name.
inline xbase::FieldValues rowValues(const xbase::Table& source, const xbase::Reader& rd,
                                    const xbase::Table& target) {
    xbase::FieldValues out;
    for (int i = 0; i < source.fieldCount(); ++i) {
        const QString& name = source.field(i).name;
        if (target.fieldIndex(name) < 0) continue;
        auto v = rd.value(i);
        if (v) out.emplace_back(name, *v);
    }
    return out;
}

// A users table whose password field is still the narrow one would cut hashes short.
inline bool passwordsFit(const xbase::Table& t) {
    const int i = t.fieldIndex(QStringLiteral("Password"));
    return i < 0 || t.field(i).length >= kPasswordFieldWidth;
}

inline QString withSlash(QString folder) {
    if (!folder.isEmpty() && !folder.endsWith(u'/')) folder += u'/';
    return folder;
}

inline constexpr int kMessageTimeoutMs = 15000;

}  // namespace admin::rows
