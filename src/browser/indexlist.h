#pragma once
// The index page's lists: the documents table in the order of one of its tags, as rows a
// list can show, with the prefix lookup of the box "починається з:", and the pause after key
// presses in the list that holds the card back until the keys stop.

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/clock.h"
#include "platform/result.h"
#include "xbase/workarea.h"

namespace browsing {

class IndexList {
  public:
    // Over a work area of the documents table of its own; the tag orders it and the field is
    // what each entry shows. Fails when the table has no such tag.
    static platform::Result<std::unique_ptr<IndexList>> open(std::unique_ptr<xbase::WorkArea> area,
                                                             const QString& tag,
                                                             const QString& field);

    const QString& tag() const { return tag_; }
    const QString& field() const { return field_; }
    xbase::WorkArea& area() { return *area_; }
    // Entries read so far, in tag order (rows that are not deleted). The list reads the work
    // area in its tag order as far as it is asked to, so opening costs one chunk.
    static constexpr int kChunk = 256;
    int count() const { return int(order_.size()); }
    bool complete() const { return complete_; }
    // Reads up to n more entries; the number read.
    int fetchMore(int n = kChunk);
    // Reads to the end: count() is then every entry.
    void fetchAll();
    uint32_t recnoAt(int row) const { return order_[size_t(row)]; }
    // The row of a record, -1 when it is not in the list (as far as it has been read).
    int rowOfRecno(uint32_t recno) const;
    // Shown text of a row, and the id of a row ("" out of range).
    QString textAt(int row) const;
    QString idAt(int row) const;
    // Starts reading again from the first entry (after other handles changed the table).
    platform::Status reload();

    // The current row (-1: standing after the last entry) and moving it.
    int current() const { return current_; }
    void setCurrent(int row);
    // The first entry whose key begins with the text, trimmed and in upper case; the list
    // stands after its last entry (current -1) when none does. The found row or -1; the list
    // is read up to that entry.
    int seekPrefix(const QString& text);

    // Shown texts go through this (deciphering when the field is enciphered).
    void setShown(std::function<QString(const QString&)> shown) { shown_ = std::move(shown); }

  private:
    IndexList() = default;
    std::unique_ptr<xbase::WorkArea> area_;
    QString tag_;
    QString field_;
    int fieldIndex_ = -1;
    int idIndex_ = -1;
    std::vector<uint32_t> order_;
    std::unordered_map<uint32_t, int> rowOf_;  // by recno, for the entries read
    bool complete_ = false;
    int current_ = 0;
    std::function<QString(const QString&)> shown_;
};

// The pause after key presses in the index list: a key press holds the card back
// (NeedRefresh false) and restarts the count; once 300 ms have passed since the last key,
// expired() says so once and NeedRefresh is true again.
class KeyPause {
  public:
    static constexpr qint64 kPauseMs = 300;
    explicit KeyPause(const platform::Clock* clock = nullptr) : clock_(clock) {}
    void keyPressed();
    bool needRefresh() const { return needRefresh_; }
    bool running() const { return running_; }
    // True once when the pause has run out (then NeedRefresh is true and the pause stops).
    bool expired();
    // A key was pressed less than the pause ago.
    bool recentKey() const;

  private:
    qint64 now() const;
    const platform::Clock* clock_;
    bool needRefresh_ = true;
    bool running_ = false;
    qint64 lastKey_ = 0;
};

}  // namespace browsing
