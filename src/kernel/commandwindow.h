#pragma once
// What menu rows and toolbar commands may address: windows and command objects whose
// methods are named in fixed tables, so that a name read from a table selects one of them
// and never runs as code.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

#include "platform/result.h"
#include "platform/text.h"

namespace kernel {

// A fixed table of methods by name; names compare without regard to letter case, as the
// stored tables write them in any case.
class MethodTable {
  public:
    using Method = std::function<platform::Status()>;

    void add(const QString& name, Method m) { methods_.append({name, std::move(m)}); }
    // A method that cannot fail.
    void addPlain(const QString& name, std::function<void()> m) {
        add(name, [m = std::move(m)] {
            m();
            return platform::Status::ok();
        });
    }
    bool has(const QString& name) const { return find(name) != nullptr; }
    // Fails when there is no such method.
    platform::Status call(const QString& name, const QString& owner) const {
        const Method* m = find(name);
        if (!m)
            return platform::Status::fail(owner + QStringLiteral(" не має методу ") + name +
                                          QStringLiteral("."));
        return (*m)();
    }
    QStringList names() const {
        QStringList out;
        for (const auto& m : methods_) out << m.first;
        return out;
    }

  private:
    const Method* find(const QString& name) const {
        for (const auto& m : methods_)
            if (platform::equalsNoCase(m.first, name.trimmed())) return &m.second;
        return nullptr;
    }
    QList<std::pair<QString, Method>> methods_;
};

// The field selection dialog while it is open (the global dov_filt): its template commands,
// which gridrest modes 12 to 14 reach.
class SelectionDialog {
  public:
    virtual ~SelectionDialog() = default;
    virtual void createfilter() = 0;
    virtual void deletefilter() = 0;
    virtual void setfilter(const QString& tkey) = 0;
};

// A window that commands address: the main window, the document browser, the update
// wizard. Its tag ("Main", "Browser" or empty) enables the menu and the toolbars.
class CommandWindow {
  public:
    virtual ~CommandWindow() = default;
    virtual QString windowTag() const = 0;
    virtual bool hasMethod(const QString& name) const = 0;
    // Fails when the window has no method of that name, or when the method fails.
    virtual platform::Status callMethod(const QString& name) = 0;
    // Runs after the window's tag has been applied on its activation (the browser sets its
    // navigation buttons from its rows).
    virtual void afterActivation() {}
    // The catalogue id of the database the window shows (the browser's iddata).
    virtual QString iddata() const { return QString(); }
    // The field selection dialog the window holds open, or none.
    virtual SelectionDialog* selectionDialog() { return nullptr; }
    // The browser's left page frame. A window without one refuses.
    virtual bool hasLeftPanel() const { return false; }
    virtual platform::Status showLeftPage(int page) {
        Q_UNUSED(page);
        return platform::Status::fail(QStringLiteral("Вікно не має лівої панелі."));
    }
    // Presses a button of the left panel's current page, by its caption.
    virtual platform::Status pressLeftPageButton(const QString& caption) {
        Q_UNUSED(caption);
        return platform::Status::fail(QStringLiteral("Вікно не має лівої панелі."));
    }
};

// The program gridrest on a browser (none: nothing happens): mode 2 resets its layout; modes
// 12, 13 and 14 create, delete and apply (lwin: the template's key) a filter template of its
// open field selection dialog; any other mode, or no dialog open, does nothing.
platform::Status gridrest(int mode, CommandWindow* browser, const QString& lwin = QString());

}  // namespace kernel
