#pragma once
// The wizard's status list ProcessStatus: one line per step, a tick for a step that
// succeeded. The download and the update write their progress through updatereport; the
// window shows the lines and repaints after each.

#include <QList>
#include <QString>
#include <functional>

namespace update {

struct StatusLine {
    bool lStatus = false;
    QString cCaption;  // at most 240 characters
};

class StatusList {
  public:
    // A new line at the end, or (isUpdate) the last line rewritten.
    void updatereport(const QString& cText, bool lResult, bool IsUpdate = false);
    void setHeading(const QString& text);
    void clear() { lines_.clear(); }

    const QList<StatusLine>& lines() const { return lines_; }
    const QString& heading() const { return heading_; }
    // Told after every change, so that the window repaints while the work goes on.
    void setChanged(std::function<void()> changed) { changed_ = std::move(changed); }

  private:
    QList<StatusLine> lines_;
    QString heading_;
    std::function<void()> changed_;
};

}  // namespace update
