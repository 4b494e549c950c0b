/*
 * Keeps the activity log as lists of record numbers and reads row texts from the open table on
 * demand. open() builds the newest-first order once; rebuildView() then picks from it the rows
 * that were not deleted here and pass the filter, and the viewer works on that view. A row number
 * is therefore good only until the next filter change or clearing, while a record number stays
 * with its row. Column numbers mean positions in logColumns().
 */
#include "adminui/logview.h"

#include <algorithm>

#include "admin/admintables.h"
#include "adminui/frmmonitor.h"
#include "xbase/table.h"

namespace adminui {

const std::vector<LogColumn>& logColumns() {
    // The position in this list is the column number that LogFilter::contains and cell() use, so
    // moving an entry changes what a filter text applies to.
    static const std::vector<LogColumn> c{
        {"Назва Компютера", "nmash", 10, false},  {"Користувач", "login", 10, false},
        {"IP адрес", "localip", 15, false},       {"Модуль", "prym", 20, false},
        {"Шлях до БД", "datapath", 100, false},   {"Початок конекту", "time_in", 20, true},
        {"Кінець конекту", "time_out", 20, true}, {"Виконана операція", "operation", 100, false},
    };
    return c;
}

bool LogFilter::isEmpty() const {
    // Blank text counts as no condition, while one valid end of the time range is enough to make a
    // filter.
    for (const QString& s : contains)
        if (!s.trimmed().isEmpty()) return false;
    return !from.isValid() && !to.isValid();
}

QString LogFilter::text() const {
    QStringList parts;
    const auto& cols = logColumns();
    for (int i = 0; i < contains.size() && i < int(cols.size()); ++i)
        if (!contains[i].trimmed().isEmpty())
            parts << QString::fromUtf8(cols[size_t(i)].caption) + QStringLiteral(" містить \"") +
                         contains[i].trimmed() + u'"';
    if (from.isValid()) parts << QStringLiteral("Початок конекту з ") + timeText(from);
    if (to.isValid()) parts << QStringLiteral("Початок конекту по ") + timeText(to);
    return parts.join(QStringLiteral(" і "));
}

QStringList logRowTexts(const xbase::Table& t, uint32_t recno) {
    QStringList out;
    for (const LogColumn& c : logColumns()) {
        // A value that cannot be read still adds an empty text, so the later columns do not shift.
        auto v = t.value(recno, QString::fromLatin1(c.field));
        if (!v) {
            out << QString();
            continue;
        }
        out << (c.right ? timeText(v->asDateTime()) : v->asText().trimmed());
    }
    return out;
}

// Defined here because the header only declares xbase::Table, and destroying the unique_ptr needs
// the full type.
LogView::LogView() = default;
LogView::~LogView() = default;

platform::Status LogView::open(const QString& path) {
    auto t = admin::openShared(path);
    if (!t) return platform::Status::fail(t.message());
    table_ = std::move(*t);
    const int f = table_->fieldIndex(QStringLiteral("time_in"));
    // The order by start time, read from the field's bytes: day number, then milliseconds.
    std::vector<std::pair<quint64, uint32_t>> keys;
    keys.reserve(table_->recordCount());
    {
        xbase::Reader rd(*table_);
        // The bytes are taken directly only when time_in is a DateTime field; otherwise every key
        // stays 0 and the rows keep their table order.
        const int offset = f >= 0 && table_->field(f).type == xbase::FieldType::DateTime
                               ? table_->field(f).offset
                               : -1;
        while (rd.next()) {
            quint64 key = 0;
            if (offset >= 0) {
                const auto* b = reinterpret_cast<const unsigned char*>(rd.raw() + offset);
                const quint32 jd =
                    quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
                const quint32 ms =
                    quint32(b[4]) | quint32(b[5]) << 8 | quint32(b[6]) << 16 | quint32(b[7]) << 24;
                // The day fills the upper 32 bits so that it outweighs the time: day 2 at 0 ms
                // sorts above day 1 at 86399999 ms. Key 0 marks a row without a start time.
                if (jd > 0) key = quint64(jd) << 32 | ms;
            }
            keys.emplace_back(key, rd.recno());
        }
    }
    // Newest first; rows without a start time last.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
        if ((a.first == 0) != (b.first == 0)) return b.first == 0;
        return a.first > b.first;
    });
    order_.clear();
    order_.reserve(keys.size());
    for (const auto& k : keys) order_.push_back(k.second);
    marks_.clear();
    gone_.clear();
    filter_ = LogFilter();
    rebuildView();
    return platform::Status::ok();
}

int LogView::rowOf(uint32_t recno) const {
    auto it = std::find(view_.begin(), view_.end(), recno);
    return it == view_.end() ? -1 : int(it - view_.begin());
}

QString LogView::cell(int row, int column) const {
    const uint32_t r = recno(row);
    auto it = cells_.find(r);
    if (it == cells_.end()) {
        // Rows are read as they are shown; what was shown last stays at hand.
        if (cells_.size() > 4000) cells_.clear();
        it = cells_.insert(r, logRowTexts(*table_, r));
    }
    return it->value(column);
}

void LogView::toggleMark(int row) {
    const uint32_t r = recno(row);
    // Marks hold record numbers, so they stay with their rows when setFilter() changes the view.
    if (!marks_.remove(r)) marks_.insert(r);
}

bool LogView::passes(uint32_t recno) const {
    if (filter_.isEmpty()) return true;
    const auto& cols = logColumns();
    for (int i = 0; i < filter_.contains.size() && i < int(cols.size()); ++i) {
        const QString want = filter_.contains[i].trimmed();
        if (want.isEmpty()) continue;
        auto v = table_->value(recno, QString::fromLatin1(cols[size_t(i)].field));
        const QString have =
            v ? (cols[size_t(i)].right ? timeText(v->asDateTime()) : v->asText()) : QString();
        if (!have.contains(want, Qt::CaseInsensitive)) return false;
    }
    if (filter_.from.isValid() || filter_.to.isValid()) {
        auto v = table_->value(recno, QStringLiteral("time_in"));
        const QDateTime t = v ? v->asDateTime() : QDateTime();
        // Once a time range is set, a row without a valid start time is left out; both ends belong
        // to the range.
        if (!t.isValid()) return false;
        if (filter_.from.isValid() && t < filter_.from) return false;
        if (filter_.to.isValid() && t > filter_.to) return false;
    }
    return true;
}

void LogView::rebuildView() {
    view_.clear();
    if (!table_) return;
    xbase::TableOperation op(*table_);
    view_.reserve(order_.size());
    const bool all = filter_.isEmpty();
    for (uint32_t r : order_)
        if (!gone_.contains(r) && (all || passes(r))) view_.push_back(r);
}

void LogView::setFilter(const LogFilter& f) {
    filter_ = f;
    rebuildView();
}

void LogView::clearFilter() {
    filter_ = LogFilter();
    marks_.clear();
    rebuildView();
}

std::vector<uint32_t> LogView::selection() const {
    if (marks_.isEmpty()) return view_;
    std::vector<uint32_t> out;
    for (uint32_t r : view_)
        if (marks_.contains(r)) out.push_back(r);
    return out;
}

platform::Status LogView::clearLog() {
    if (!table_) return platform::Status::ok();
    for (uint32_t r : view_) {
        // Stops at the first failure. Rows deleted before it are already in gone_, so the rebuild
        // drops just those: if the third of five fails, three stay in view.
        if (platform::Status s = table_->deleteRecord(r); !s) {
            rebuildView();
            return s;
        }
        gone_.insert(r);
    }
    cells_.clear();
    rebuildView();
    return platform::Status::ok();
}

}  // namespace adminui
