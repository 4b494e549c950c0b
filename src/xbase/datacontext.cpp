#include "xbase/datacontext.h"

#include <QFileInfo>

#include "platform/text.h"
#include "platform/uniquename.h"
#include "xbase/workarea.h"

namespace xbase {

DataContext::DataContext(TableOpener opener) : opener_(std::move(opener)) {
    if (!opener_)
        opener_ = [](const QString& path,
                     OpenMode mode) -> platform::Result<std::unique_ptr<RecordSet>> {
            auto table = Table::open(path, mode);
            if (!table) return table.status();
            return std::unique_ptr<RecordSet>(std::make_unique<WorkArea>(std::move(*table)));
        };
}

DataContext::~DataContext() { closeAll(); }

std::shared_ptr<DataContext> DataContext::ownOrShared(const std::shared_ptr<DataContext>& opener,
                                                      TableOpener tableOpener) {
    if (opener) return opener;
    return std::make_shared<DataContext>(std::move(tableOpener));
}

void DataContext::setSettings(const ExprSettings& settings) {
    settings_ = settings;
    for (Entry& e : sets_) e.set->setSettings(settings_);
}

int DataContext::indexOf(const QString& alias) const {
    for (size_t i = 0; i < sets_.size(); ++i)
        if (platform::equalsNoCase(sets_[i].alias, alias)) return int(i);
    return -1;
}

platform::Status DataContext::checkAlias(const QString& alias) const {
    if (!isIdentifier(alias))
        return platform::Status::fail(QStringLiteral("Неприпустимий псевдонім: %1").arg(alias));
    if (indexOf(alias) >= 0)
        return platform::Status::fail(QStringLiteral("Псевдонім %1 уже використано").arg(alias));
    return platform::Status::ok();
}

platform::Result<RecordSet*> DataContext::openTable(const QString& path, const QString& alias,
                                                    OpenMode mode) {
    const QString name = alias.isEmpty() ? QFileInfo(path).completeBaseName() : alias;
    platform::Status ok = checkAlias(name);
    if (!ok) return ok;
    auto set = opener_(path, mode);
    if (!set) return set.status();
    return add(name, std::move(*set));
}

platform::Result<RecordSet*> DataContext::add(const QString& alias,
                                              std::unique_ptr<RecordSet> set) {
    platform::Status ok = checkAlias(alias);
    if (!ok) return ok;
    if (!set) return platform::Status::fail(QStringLiteral("Немає набору для %1").arg(alias));
    set->setAlias(alias);
    set->setSettings(settings_);
    const bool isCur = dynamic_cast<Cursor*>(set.get()) != nullptr;
    sets_.push_back(Entry{alias, std::move(set), isCur});
    selected_ = alias;
    return sets_.back().set.get();
}

platform::Result<Cursor*> DataContext::createCursor(const QString& alias,
                                                    std::vector<ColumnDef> columns) {
    platform::Status ok = checkAlias(alias);
    if (!ok) return ok;
    auto c = Cursor::create(std::move(columns));
    if (!c) return c.status();
    Cursor* raw = c->get();
    auto added = add(alias, std::move(*c));
    if (!added) return added.status();
    return raw;
}

platform::Result<Cursor*> DataContext::putCursor(const QString& alias,
                                                 std::unique_ptr<Cursor> cursor) {
    const int i = indexOf(alias);
    if (i >= 0) {
        if (!sets_[size_t(i)].cursor)
            return platform::Status::fail(
                QStringLiteral("Псевдонім %1 належить таблиці").arg(alias));
        close(alias);
    }
    Cursor* raw = cursor.get();
    auto added = add(alias, std::move(cursor));
    if (!added) return added.status();
    return raw;
}

RecordSet* DataContext::find(const QString& alias) const {
    const int i = indexOf(alias);
    return i < 0 ? nullptr : sets_[size_t(i)].set.get();
}

Cursor* DataContext::cursor(const QString& alias) const {
    const int i = indexOf(alias);
    if (i < 0 || !sets_[size_t(i)].cursor) return nullptr;
    return static_cast<Cursor*>(sets_[size_t(i)].set.get());
}

bool DataContext::isCursor(const QString& alias) const { return cursor(alias) != nullptr; }

QStringList DataContext::aliases() const {
    QStringList out;
    for (const Entry& e : sets_) out << e.alias;
    return out;
}

QString DataContext::uniqueAlias() const {
    QString name;
    do {
        name = platform::uniqueName();
    } while (indexOf(name) >= 0);
    return name;
}

bool DataContext::select(const QString& alias) {
    const int i = indexOf(alias);
    if (i < 0) return false;
    selected_ = sets_[size_t(i)].alias;
    return true;
}

bool DataContext::close(const QString& alias) {
    const int i = indexOf(alias);
    if (i < 0) return false;
    if (platform::equalsNoCase(selected_, alias)) selected_.clear();
    sets_.erase(sets_.begin() + i);
    return true;
}

void DataContext::closeAll() {
    // Newest first, so that sets opened over others go before them.
    while (!sets_.empty()) sets_.pop_back();
    selected_.clear();
}

}  // namespace xbase
