#pragma once
// The base of the program's small modal dialogs and their pair of confirm and cancel
// buttons. A dialog gives its result back when it closes; the result stays at its initial
// value unless the confirm button stored something first.

#include <QDialog>
#include <QString>
#include <QWidget>
#include <functional>

class QToolButton;

namespace platform {

// Shows tooltips, centres itself over its parent, sees every key before the focused control
// (Esc runs queryUnload and closes) and carries the program's dialog icon.
class baseform : public QDialog {
    Q_OBJECT
  public:
    // programFolder locates picts\48x48\apps1.ico; empty means the run's program folder.
    explicit baseform(QWidget* parent = nullptr, const QString& programFolder = QString());

    // What the dialog does before it is released by Esc or by the confirm button; nothing
    // here.
    virtual void queryUnload() {}

    // Releases the window after queryUnload (Esc and the confirm button).
    void unloadConfirmed();

    // What Esc does: releases the window after queryUnload. A window whose Esc must first
    // settle an edit takes it over.
    virtual void escape() { unloadConfirmed(); }

    QString programFolder() const { return folder_; }
    // A picture of the program folder (a stored backslash path); a null icon when missing.
    QIcon picture(const QString& stored) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QString folder_;
    bool centred_ = false;
};

// The pair of picture buttons without captions: cmd_ok ("Зберегти") runs the window's
// queryUnload and releases it; cmd_undo ("Відміна") releases it without.
class ok_undo : public QWidget {
    Q_OBJECT
  public:
    explicit ok_undo(baseform* window);

    QToolButton* cmd_ok() const { return ok_; }
    QToolButton* cmd_undo() const { return undo_; }

    // A dialog that stores its result on confirming sets it here; it runs before the
    // class's own click.
    void setOnConfirm(std::function<void()> store) { store_ = std::move(store); }

  private:
    baseform* window_;
    QToolButton* ok_ = nullptr;
    QToolButton* undo_ = nullptr;
    std::function<void()> store_;
};

}  // namespace platform
