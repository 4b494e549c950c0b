#include "search/contsearch.h"

#include <QFileInfo>
#include <algorithm>
#include <vector>

#include "platform/paths.h"
#include "platform/text.h"
#include "search/wordsplit.h"
#include "xbase/cdx.h"
#include "xbase/table.h"

namespace search {

using platform::Result;
using R = Result<QSet<QString>>;

namespace {

QString rowIdOf(const char* record) { return platform::decode(record + 1, kRowIdWidth).trimmed(); }

}  // namespace

R findRowIds(const QString& contTablePath, const QStringList& words, WordMatch match) {
    std::vector<QByteArray> keys;
    for (const QString& w : words) {
        const QByteArray k = platform::encode(searchWordKey(w));
        if (!k.isEmpty()) keys.push_back(k);
    }
    if (keys.empty()) return QSet<QString>();
    auto table = xbase::Table::open(contTablePath, xbase::OpenMode::ReadOnly);
    if (!table) return R::fail(table.message());
    const xbase::Table& t = **table;
    if (t.fieldCount() < 2 || t.field(0).length != kRowIdWidth || t.field(1).length != kWordWidth)
        return R::fail(QStringLiteral("%1: не таблиця індексу слів").arg(contTablePath));

    std::vector<QSet<QString>> found(keys.size());
    if (match == WordMatch::BeginsWith) {
        const QFileInfo fi(contTablePath);
        auto cdxPath =
            platform::resolveExisting(fi.completeBaseName() + QStringLiteral(".cdx"), fi.path());
        if (!cdxPath) return R::fail(cdxPath.message());
        auto cdx = xbase::CdxFile::open(*cdxPath, xbase::CdxOpenMode::Exclusive);
        if (!cdx) return R::fail(cdx.message());
        for (size_t i = 0; i < keys.size(); ++i) {
            auto cursor = (*cdx)->cursor(QStringLiteral("word"));
            if (!cursor) return R::fail(cursor.message());
            cursor->seek(keys[i], xbase::CdxSeekMode::Prefix);
            for (; cursor->isValid() && cursor->entry().key.startsWith(keys[i]); cursor->next()) {
                auto rec = t.rawRecord(cursor->entry().recno);
                if (!rec) return R::fail(rec.message());
                if (rec->at(0) != '*') found[i].insert(rowIdOf(rec->constData()));
            }
            if (!cursor->error()) return R::fail(cursor->error().message());
        }
    } else {
        xbase::Reader reader(t);
        while (reader.next()) {
            const QByteArrayView word(reader.raw() + 1 + kRowIdWidth, kWordWidth);
            for (size_t i = 0; i < keys.size(); ++i)
                if (word.contains(keys[i])) found[i].insert(rowIdOf(reader.raw()));
        }
        if (reader.problem().kind != xbase::ErrorKind::None)
            return R::fail(reader.problem().message);
    }
    std::sort(found.begin(), found.end(),
              [](const QSet<QString>& a, const QSet<QString>& b) { return a.size() < b.size(); });
    QSet<QString> result = found.front();
    for (size_t i = 1; i < found.size() && !result.isEmpty(); ++i) result.intersect(found[i]);
    return result;
}

}  // namespace search
