#pragma once
// The browser's rows in the database's setusers table: this computer's window layout
// (_browser_), the catalogue id the database was first opened under (_baseid_), and the
// table's own set-up. A table that is there but cannot be opened shared is left alone: the
// browser then goes without layout memory.

#include <QList>
#include <QString>
#include <optional>

#include "platform/result.h"
#include "xbase/database.h"
#include "xbase/table.h"

namespace browsing {

// The nearest a splitter bar of the browser comes to an edge of the window, in pixels.
inline constexpr int kBarMargin = 100;

struct ColumnLayout {
    int position = 0;  // display position, 1-based
    int width = 0;
    bool enabled = true;
};

struct BrowserLayout {
    int splitLeft = 0;  // NFORM: the left of the vertical bar
    int splitTop = 0;   // NGRID: the top of the horizontal bar
    int left = 0, top = 0, width = 0, height = 0;
    int wstate = 2;
    int tset = 0;  // 0 geometry and columns, 1 geometry only, 2 position and columns
    QList<ColumnLayout> columns;
};

xbase::TableSpec setusersSpec();

// Makes sure the container holds a readable setusers: created when the container does not
// list it or its file is gone. False when it is listed and there but cannot be opened
// shared; it is then neither deleted nor made anew.
platform::Result<bool> ensureSetusers(xbase::Database& db);

// COLORD, COLWIDTH and ENA of the columns, and back; characters that are missing or not
// numbers leave a column out.
void columnTexts(const QList<ColumnLayout>& columns, QString* colord, QString* colwidth,
                 QString* ena);
QList<ColumnLayout> parseColumns(const QString& colord, const QString& colwidth,
                                 const QString& ena);

// This computer's _browser_ row (names compared trimmed, case ignored); the first one counts.
std::optional<BrowserLayout> readBrowserLayout(const xbase::Table& t, const QString& computer);
// Rewrites it, appended with TSET 0 when missing; WSTATE is always 2.
platform::Status writeBrowserLayout(xbase::Table& t, const QString& computer,
                                    const BrowserLayout& layout);
// Deletes every _browser_ row of the computer.
platform::Status deleteBrowserLayout(xbase::Table& t, const QString& computer);
// stand and colord from this computer's _color_ row (NFORM the states, NGRID the colours,
// "backcolor" standing for the grid's colour); both empty without the row.
struct StateColours {
    QString stand, colord;
};
StateColours stateColours(const QString& nform, const QString& ngrid, int gridColour);
StateColours readStateColours(const xbase::Table& t, const QString& computer, int gridColour);

// Appends the _baseid_ row with the catalogue id when the table has none.
platform::Status ensureBaseId(xbase::Table& t, const QString& fconfid);

}  // namespace browsing
