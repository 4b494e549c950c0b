#pragma once
// The toolbar tables data\toolbar and data\External: toolbar rows (parent "0_") and the
// button and separator rows of each toolbar, in table order.

#include <QString>
#include <vector>

#include "platform/result.h"

namespace shell {

struct ToolbarItem {
    QString id;
    QString picture;  // picture file of a button, a stored path; empty: none
    QString method;   // method of the toolbar's methods object; empty: runs nothing
    QString tooltip;
    bool separator = false;  // type other than 0
    QString showIn;          // blanks removed
};

struct ToolbarDef {
    QString id;
    QString module;        // module of the methods class (the table's picture column)
    QString methodsClass;  // the table's method column
    QString caption;       // the table's tooltip column
    std::vector<ToolbarItem> items;
};

// The columns of a toolbar table, for those who write one.
struct ToolbarRow {
    QString id;
    QString parent;
    QString picture;
    QString method;
    QString tooltip;
    int type = 0;
    QString showin;
};

// Reads the toolbars of one table. Fails when the table cannot be read.
platform::Result<std::vector<ToolbarDef>> readToolbarTable(const QString& path);

// Writes a toolbar table (a free table in Windows-1251), replacing one that is there.
platform::Status writeToolbarTable(const QString& path, const std::vector<ToolbarRow>& rows);

}  // namespace shell
