#pragma once
// The main window as the subsystems below it see it: the MDI area their windows join, the
// list of child windows, the active command window, and the hooks a document browser
// fills in when it is attached.

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "kernel/commandwindow.h"

class QMdiSubWindow;

namespace kernel {

class BrowserOpener;

class MainWindow : public CommandWindow {
  public:
    // The window itself, for its size and the children found by name.
    virtual QWidget* widget() = 0;
    // Places a child in the MDI area, maximised or at its own size, and activates it.
    virtual QMdiSubWindow* addChildWindow(QWidget* child, bool maximised) = 0;
    virtual QList<QPointer<QWidget>>& ChildForms() = 0;
    // Whether the first-activation build has run.
    virtual bool isBuilt() const = 0;
    virtual CommandWindow* activewindow() const = 0;
    virtual void setActivewindow(CommandWindow* window) = 0;
    // What the document browser fills in when it is attached.
    virtual void setBrowserOpener(BrowserOpener* opener) = 0;
    virtual void setBrowserAccess(std::function<CommandWindow*()> browser) = 0;
};

}  // namespace kernel
