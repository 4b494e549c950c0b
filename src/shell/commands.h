#pragma once
// The command classes behind the menu and the toolbar buttons: the command object
// `CommandsContainer` (class `commands`) and the toolbar method classes. Each class holds a
// fixed table of its methods; a toolbar table names a class and its buttons name methods,
// which are looked up here and never run as code.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "kernel/commandwindow.h"
#include "platform/result.h"

namespace platform {
class RunContext;
}

namespace kernel {
class Administration;
}

namespace shell {

using kernel::Administration;
using kernel::CommandWindow;
using kernel::MethodTable;
using kernel::SelectionDialog;
class CommandObject;

// What the commands reach: the run, the rights test and the windows.
struct CommandEnv {
    platform::RunContext* context = nullptr;
    Administration* administration = nullptr;
    CommandWindow* mainWindow = nullptr;
    // The window that is active now, or none.
    std::function<CommandWindow*()> activeWindow;
    // The open document browser, or none.
    std::function<CommandWindow*()> browser;
    // The methods object of the toolbar oToolBar, or none.
    std::function<CommandObject*()> mainToolbarMethods;
    // Opens a window of another subsystem by its name (frmprogress, frmpermiss, ...).
    std::function<platform::Status(const QString&)> openWindow;
    // Opens an address with the desktop's handler.
    std::function<void(const QString&)> openAddress;
};

// The supplier's web site that the toolbar's home command opens.
inline constexpr const char* kSupplierSite = "https://www.tarvesk.com.ua/";

// One command object: methods without arguments, looked up by name without regard to case.
class CommandObject {
  public:
    CommandObject(QString className, MethodTable methods)
        : className_(std::move(className)), methods_(std::move(methods)) {}
    const QString& className() const { return className_; }
    bool hasMethod(const QString& name) const { return methods_.has(name); }
    // Fails for a name the class does not have, or when the command's target fails.
    platform::Status call(const QString& name) const {
        return methods_.call(name, QStringLiteral("Клас ") + className_);
    }
    QStringList methodNames() const { return methods_.names(); }

  private:
    QString className_;
    MethodTable methods_;
};

// The registry of command classes: `commands`, `Tb1Methods`, `NavBarMethods`,
// `EditBarMethods`, `ReestrBarMethods`, `LibBarMethods`, `ReportsBarMethods`,
// `ProcBarMethods` (names compared without regard to case). Nothing for an unknown class.
std::unique_ptr<CommandObject> createCommandObject(const QString& className, CommandEnv env);
QStringList commandClassNames();

}  // namespace shell
