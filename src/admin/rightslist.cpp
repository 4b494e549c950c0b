#include "admin/rightslist.h"

#include <QStringList>

namespace admin {

double numericValue(const QString& text) {
    int i = 0;
    const int n = int(text.size());
    while (i < n && text[i] == u' ') ++i;
    const int start = i;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) ++i;
    const int digitsFrom = i;
    while (i < n && text[i].isDigit() && text[i].unicode() < 128) ++i;
    if (i < n && text[i] == u'.') {
        ++i;
        while (i < n && text[i].isDigit() && text[i].unicode() < 128) ++i;
    }
    if (i == digitsFrom) return 0.0;
    bool ok = false;
    const double v = text.mid(start, i - start).toDouble(&ok);
    return ok ? v : 0.0;
}

bool IsInDiap(const QString& lvalue, const QString& range) {
    const int dash = int(range.indexOf(u'-'));
    if (dash < 0) return false;
    const double low = numericValue(range.left(dash));
    const double high = numericValue(range.mid(dash + 1));
    const double v = numericValue(lvalue);
    return low <= v && v <= high;
}

bool IsInCondition(const QString& lvalue, const QString& list) {
    QStringList items;
    if (list.contains(u',')) {
        items = (list + u',').split(u',');
        items.removeLast();  // the text after the appended comma
    } else {
        items << list;
    }
    const bool numeric = !lvalue.isEmpty() && lvalue[0].isDigit() && lvalue[0].unicode() < 128;
    for (const QString& item : items) {
        if (item.contains(u'-')) {
            if (IsInDiap(lvalue, item)) return true;
        } else if (numeric) {
            if (numericValue(lvalue) == numericValue(item)) return true;
        } else if (lvalue.trimmed() == item.trimmed()) {
            return true;
        }
    }
    return false;
}

}  // namespace admin
