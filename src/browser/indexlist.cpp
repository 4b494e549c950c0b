#include "browser/indexlist.h"

namespace browsing {

platform::Result<std::unique_ptr<IndexList>> IndexList::open(std::unique_ptr<xbase::WorkArea> area,
                                                             const QString& tag,
                                                             const QString& field) {
    std::unique_ptr<IndexList> list(new IndexList);
    list->area_ = std::move(area);
    list->tag_ = tag;
    list->field_ = field;
    const platform::Status ordered = list->area_->setOrder(tag);
    if (!ordered) return ordered;
    list->fieldIndex_ = list->area_->fieldIndex(field);
    list->idIndex_ = list->area_->fieldIndex(QStringLiteral("id"));
    if (list->fieldIndex_ < 0)
        return platform::Result<std::unique_ptr<IndexList>>::fail(
            QStringLiteral("Поле не знайдено: %1").arg(field));
    const platform::Status read = list->reload();
    if (!read) return read;
    return list;
}

platform::Status IndexList::reload() {
    order_.clear();
    rowOf_.clear();
    complete_ = false;
    fetchMore();
    if (!area_->error()) return area_->error();
    current_ = order_.empty() ? -1 : 0;
    return platform::Status::ok();
}

int IndexList::fetchMore(int n) {
    if (complete_ || n <= 0) return 0;
    // One operation for the chunk, its records read one by one past the block cache: the
    // entries lie anywhere in the file, and a block per entry read most of a large table.
    const xbase::TableOperation chunk(area_->table(), false);
    // The walk goes on from the last entry read; the work area is moved by seeks in between.
    bool ok = order_.empty() ? area_->goTop() : area_->goTo(order_.back()) && area_->skip(1);
    int read = 0;
    for (; ok && !area_->eof() && read < n; ok = area_->skip(1)) {
        const uint32_t r = area_->currentRecno();
        rowOf_.emplace(r, int(order_.size()));
        order_.push_back(r);
        ++read;
    }
    if (!ok || area_->eof()) complete_ = true;
    return read;
}

void IndexList::fetchAll() {
    while (!complete_) fetchMore(4096);
}

int IndexList::rowOfRecno(uint32_t recno) const {
    auto it = rowOf_.find(recno);
    return it == rowOf_.end() ? -1 : it->second;
}

QString IndexList::textAt(int row) const {
    if (row < 0 || row >= count()) return QString();
    auto v = area_->table().value(order_[size_t(row)], fieldIndex_);
    // The stored text as it stands: a blank at the front of an enciphered value is one of
    // its ciphered characters.
    const QString t = v ? v->asText() : QString();
    return (shown_ ? shown_(t) : t).trimmed();
}

QString IndexList::idAt(int row) const {
    if (row < 0 || row >= count() || idIndex_ < 0) return QString();
    auto v = area_->table().value(order_[size_t(row)], idIndex_);
    return v ? v->asText().trimmed() : QString();
}

void IndexList::setCurrent(int row) { current_ = (row >= 0 && row < count()) ? row : -1; }

int IndexList::seekPrefix(const QString& text) {
    xbase::ExprSettings s = area_->settings();
    s.exact = false;
    area_->setSettings(s);
    area_->goTop();
    auto found = area_->seek(xbase::Value::text(text.trimmed().toUpper()));
    if (!found || !*found || area_->eof()) {
        current_ = -1;
        return -1;
    }
    const uint32_t recno = area_->currentRecno();
    while (rowOfRecno(recno) < 0 && !complete_) fetchMore(4096);
    current_ = rowOfRecno(recno);
    return current_;
}

void KeyPause::keyPressed() {
    needRefresh_ = false;
    running_ = true;
    lastKey_ = now();
}

bool KeyPause::expired() {
    if (!running_ || now() - lastKey_ < kPauseMs) return false;
    running_ = false;
    needRefresh_ = true;
    return true;
}

bool KeyPause::recentKey() const { return running_ && now() - lastKey_ < kPauseMs; }

qint64 KeyPause::now() const { return (clock_ ? *clock_ : platform::Clock::current()).elapsedMs(); }

}  // namespace browsing
