#pragma once
// The activity log as the viewer shows it: newest start time first, rows without one last,
// narrowed by a filter, with marks. Only the start times are read at opening; a row's cells
// are read when it is shown. Marks live in this object only: the shared log is never
// written by marking, so viewers on other workstations keep theirs.

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <memory>
#include <vector>

#include "platform/result.h"

namespace xbase {
class Table;
}

namespace adminui {

// The viewer's columns: captions and fields of logdostup.
struct LogColumn {
    const char* caption;
    const char* field;
    int width;   // print width
    bool right;  // right-aligned (the times)
};
const std::vector<LogColumn>& logColumns();

// A condition on the log: for each column, text its value must contain (letter case not
// minded; empty: any), and a range of start times.
struct LogFilter {
    QStringList contains;  // by column, up to 8
    QDateTime from, to;    // start time within [from, to]; invalid: open
    bool isEmpty() const;
    // The readable form: «Користувач містить "olena" і Початок конекту з 01.03.2026 00:00:00».
    QString text() const;
};

class LogView {
  public:
    LogView();
    ~LogView();
    // Opens the log shared and builds the order; fails when it cannot be opened.
    platform::Status open(const QString& path);
    bool isOpen() const { return table_ != nullptr; }
    xbase::Table* table() const { return table_.get(); }

    // Rows in view.
    int rowCount() const { return int(view_.size()); }
    uint32_t recno(int row) const { return view_[size_t(row)]; }
    int rowOf(uint32_t recno) const;
    QString cell(int row, int column) const;

    bool marked(int row) const { return marks_.contains(recno(row)); }
    void toggleMark(int row);
    void clearMarks() { marks_.clear(); }
    int markCount() const { return int(marks_.size()); }

    void setFilter(const LogFilter& f);
    void clearFilter();
    const LogFilter& filter() const { return filter_; }
    bool hasFilter() const { return !filter_.isEmpty(); }

    // What printing takes: the marked rows when any row is marked, else every row; either
    // way only those that pass the filter.
    std::vector<uint32_t> selection() const;
    // Deletes the rows that pass the filter (all rows without one); they leave the view.
    platform::Status clearLog();

  private:
    bool passes(uint32_t recno) const;
    void rebuildView();

    std::unique_ptr<xbase::Table> table_;
    std::vector<uint32_t> order_;  // every live row, newest first
    std::vector<uint32_t> view_;
    QSet<uint32_t> marks_;
    QSet<uint32_t> gone_;  // deleted by this viewer since it opened
    LogFilter filter_;
    mutable QHash<uint32_t, QStringList> cells_;
};

// The texts of a log row for the columns, times as the standard settings show them.
QStringList logRowTexts(const xbase::Table& t, uint32_t recno);

}  // namespace adminui
