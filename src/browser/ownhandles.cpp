#include "browser/ownhandles.h"

#include <QFileInfo>

namespace browsing {

namespace {

bool sameFile(const QString& a, const QString& b) {
    const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
    return !ca.isEmpty() && ca == cb;
}

}  // namespace

platform::Result<std::unique_ptr<xbase::WorkArea>> ownWorkArea(const xbase::Database& db,
                                                               xbase::RecordSet& set) {
    using R = platform::Result<std::unique_ptr<xbase::WorkArea>>;
    auto* area = dynamic_cast<xbase::WorkArea*>(&set);
    if (!area) return R::fail(QStringLiteral("Не таблиця"));
    const QString path = area->table().path();
    std::unique_ptr<xbase::Table> table;
    for (const xbase::DbcTable& t : db.tables()) {
        auto file = db.tableFile(t.name);
        if (!file || !sameFile(*file, path)) continue;
        auto opened = db.openTable(t.name);
        if (!opened) return R::fail(opened.message());
        table = std::move(*opened);
        break;
    }
    if (!table) {
        auto opened = xbase::Table::open(path);
        if (!opened) return R::fail(opened.message());
        table = std::move(*opened);
    }
    auto own = std::make_unique<xbase::WorkArea>(std::move(table));
    own->setSettings(area->settings());
    if (!area->order().isEmpty())
        if (auto s = own->setOrder(area->order(), area->orderDescending()); !s)
            return R::fail(s.message());
    return R(std::move(own));
}

platform::Result<std::unique_ptr<xbase::WorkArea>> ownTable(const xbase::Database& db,
                                                            const QString& name) {
    using R = platform::Result<std::unique_ptr<xbase::WorkArea>>;
    auto opened = db.openTable(name);
    if (!opened) return R::fail(opened.message());
    return R(std::make_unique<xbase::WorkArea>(std::move(*opened)));
}

}  // namespace browsing
