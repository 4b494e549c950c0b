/*
 * Keeps the progress lines and the heading, and after changing either calls the callback if one is
 * set.
 */
#include "update/statuslist.h"

namespace update {

void StatusList::updatereport(const QString& cText, bool lResult, bool IsUpdate) {
    const StatusLine line{lResult, cText.left(240)};
    // An empty list has no last line to rewrite, so the text is appended.
    if (IsUpdate && !lines_.isEmpty())
        lines_.last() = line;
    else
        lines_.append(line);
    if (changed_) changed_();
}

void StatusList::setHeading(const QString& text) {
    heading_ = text;
    if (changed_) changed_();
}

}  // namespace update
