#pragma once
// The enabling rule of toolbar buttons and menu items: a window's tag against an item's list
// of tags.

#include <QString>

#include "platform/text.h"

namespace shell {

// A ShowIn list as it is kept: every blank removed.
inline QString cleanShowIn(const QString& list) {
    QString out;
    out.reserve(list.size());
    for (QChar c : list)
        if (!c.isSpace()) out += c;
    return out;
}

// Enabled exactly when both the tag and the list are non-empty and the tag equals one item
// of the comma list, without regard to letter case. The list is taken as kept (cleaned).
inline bool showInAllows(const QString& tag, const QString& showIn) {
    if (tag.isEmpty() || showIn.isEmpty()) return false;
    return platform::containsNoCase(QLatin1Char(',') + showIn + QLatin1Char(','),
                                    QLatin1Char(',') + tag + QLatin1Char(','));
}

}  // namespace shell
