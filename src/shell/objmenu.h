#pragma once
// The menu object: the rows of the menu table as a tree of items (sorted by parent and then
// index as text), the enabling of items by the active window's tag, and the running of an
// item's stored command through a fixed table of command kinds.

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "platform/result.h"
#include "shell/commands.h"
#include "shell/menutable.h"

namespace platform {
class Messages;
}

namespace shell {

struct MenuItem {
    QString id;
    QString caption;  // the row's prompt as stored
    QString picture;
    QString tooltip;
    QString command;
    QString showIn = QStringLiteral("Main");  // the class default stays on the root
    bool checkbox = false;
    bool checked = false;
    bool enabled = true;
    bool visible = true;
    bool inverted = false;
    bool mruitem = false;  // a hidden item
    int menulevelnum = 0;
    int index = 0;  // position among the parent's members, from 1
    MenuItem* parent = nullptr;
    std::vector<std::unique_ptr<MenuItem>> members;

    bool isSeparator() const { return caption == QLatin1String("\\-"); }
    // The caption as a menu shows it: "\<" before a letter makes it the access key.
    QString displayCaption() const;
    // The picture's stored path without the quotes it may be stored in.
    QString picturePath() const;
    MenuItem* find(const QString& id);
};

// The tree of the rows below the root id "m1". The root itself is the menu object; no row
// describes it.
std::unique_ptr<MenuItem> buildMenuTree(const std::vector<MenuRow>& rows,
                                        const QString& rootId = QStringLiteral("m1"));

// Loads the menu of a table name such as "data\mainmenu" (relative to the program folder).
// An empty name tells "Не вказано файл меню.", a missing table "Файлу меню <name>
// незнайдено."; both give nothing.
std::unique_ptr<MenuItem> loadMenu(const QString& menufile, const QString& programFolder,
                                   platform::Messages& messages);

// Enables the item and every item below it by the tag and their ShowIn lists.
void lockmenuitem(MenuItem& item, const QString& tag);

// What the command kinds reach beyond the command classes.
struct MenuCommandEnv {
    CommandEnv commands;
    CommandObject* container = nullptr;  // CommandsContainer
    std::function<platform::Status(const QString&)> toggleToolbar;
    std::function<platform::Status()> about;
};

// Runs a stored command. An empty text does nothing; a text of no known kind, a target
// without that member or a failure of the call fails with its text.
platform::Status runMenuCommand(const QString& command, const MenuCommandEnv& env);

// The program gridrest: mode 2 resets the open browser's layout; modes 12, 13 and 14 create,
// delete and apply (lwin: the template's key) a filter template of the browser's open field
// selection dialog; any other mode, or no dialog open, does nothing.
platform::Status gridrest(int mode, const CommandEnv& env, const QString& lwin = QString());

// The menu's report of a failed command.
QString wrongCommandText(const platform::Status& failure);

}  // namespace shell
