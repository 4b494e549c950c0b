#pragma once
// The menu table data\mainmenu: written anew at every start from rows fixed here, in the
// multi-user or the single-user variant, and read back by the menu object.
//
// The stored command is our own written form: "kind:member" or a bare kind.
//   cmd:X      method X of CommandsContainer
//   tb:X       method X of the methods object of the toolbar oToolBar
//   main:X     method X of the main window
//   active:X   method X of the active window
//   page4      the active window's left panel to its favourites page
//   toggle:T   flip the visibility of the main window's toolbar T
//   about      the About window
//   gridrest:N the program gridrest with mode N
//   (empty)    nothing

#include <QString>
#include <vector>

#include "platform/result.h"

namespace shell {

struct MenuRow {
    QString id;
    QString parent;
    QString showin;
    QString prompt;
    int type = 0;
    QString picture;
    QString tooltip;
    QString command;
    bool checkbox = false;
    bool checked = false;
    bool enabled = true;
    bool visible = true;
    bool inverted = false;
    QString index;
};

// The fixed rows of one variant, in display order.
std::vector<MenuRow> menuRows(bool multiuser);

// Writes dataFolder/mainmenu.dbf (with its memo), after deleting every file named mainmenu
// with any extension there. The table is a free Visual FoxPro table in Windows-1251.
platform::Status createmenu(const QString& dataFolder, bool multiuser);

// Reads every live row of a menu table, trimmed, in table order.
platform::Result<std::vector<MenuRow>> readMenuTable(const QString& path);

}  // namespace shell
