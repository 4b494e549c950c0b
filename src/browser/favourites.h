#pragma once
// Favourites files (.fvl): a zip of Favor.dbf (the list's rows as a free table) and the
// OrderData.xml header naming the database; older files are a plain table. Reading takes
// only the two members into a private temporary folder, after checking their names and
// sizes, and changes the list only once the file is known to be good. Writing goes to a
// temporary file first, renamed over the old one only when complete.

#include <QString>
#include <functional>
#include <optional>

#include "browser/orderdataheader.h"
#include "platform/result.h"
#include "xbase/cursor.h"

namespace browsing {

// A file refused: the box's text, title and icon.
struct FavorRefusal {
    QString text, title;
    int icon = 0;
};

struct FavorLimits {
    qint64 table = qint64(256) << 20;
    qint64 memo = qint64(256) << 20;
    qint64 header = qint64(64) << 10;
};

// The name given with its extension made fvl.
QString fvlName(const QString& path);
// <database code><catalogue id>.fvl in the program's data folder.
// A database code or catalogue id that would make more than a plain file name is refused.
platform::Result<QString> autosavePath(const QString& dataFolder, const QString& bdId,
                                       const QString& fconfid);

// savefavorites: the rows not deleted and the header, into the archive named by path with
// the extension fvl.
platform::Status saveFavorFile(const xbase::Cursor& favor, const QString& path,
                               const OrderDataHeader& header);

// openfavorites (replace) and mergefavorites: the file's rows, matched by column name, replace
// or follow the rows of `into`. The header's a1 must be the catalogue id or the database code
// (case ignored). nullopt when read.
std::optional<FavorRefusal> readFavorFile(const QString& path, const QString& catalogueId,
                                          const QString& dbCode, xbase::Cursor& into, bool replace,
                                          const FavorLimits& limits = {});

// The search on the page: the first row from `from` (0-based, rows not hidden) whose shown
// designation contains the text (trimmed, upper case); -1 when none or the text is empty.
int findFavor(const xbase::Cursor& favor, const QString& text, int from,
              const std::function<QString(const QString&)>& shown,
              const std::function<bool(int)>& hidden = {});

// Removing: the checked rows, or the row `current` (0-based) when none is checked. The rows go
// for good; false when nothing was removed.
bool removeFavorRows(xbase::Cursor& favor, int current);

}  // namespace browsing
