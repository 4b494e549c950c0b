#pragma once
// The message interface over real dialogs: questions in ChMessageBox, pickers through
// QFileDialog, and the "open with" chooser of the file runner.

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include "platform/filerunner.h"
#include "platform/messages.h"

class QListWidget;
class QPushButton;

namespace shell {

class GuiMessages : public platform::Messages, public platform::ProgramChooser {
  public:
    // outer: the application's outer window, parent of the dialogs and source of the
    // caption of a box opened without a title; may be set later.
    explicit GuiMessages(QWidget* outer = nullptr) : outer_(outer) {}
    void setOuterWindow(QWidget* outer) { outer_ = outer; }

    int ask(const QString& text, int type, const QString& title = QString(), int timeoutMs = 0,
            const QString& checkText = QString()) override;
    std::optional<QString> pickFile(const QString& title, const QString& startFolder,
                                    const QString& filters = QString(),
                                    bool forSave = false) override;
    std::optional<QString> pickFolder(const QString& title, const QString& startFolder,
                                      const QString& prompt = QString()) override;
    std::optional<platform::ProgramChoice> chooseProgram(
        const QString& file, const QList<platform::DesktopEntry>& apps) override;

    // The window that raised a box: an open modal dialog, else the active window, and inside
    // the main window its active child window.
    QWidget* raisingWindow() const;

  private:
    QPointer<QWidget> outer_;
};

// The chooser of a program for a file whose type has none: the desktop's applications that
// declare the type, and a button to browse for any program.
class ProgramChooserDialog : public QDialog {
    Q_OBJECT
  public:
    ProgramChooserDialog(const QString& file, const QList<platform::DesktopEntry>& apps,
                         QWidget* parent = nullptr);
    std::optional<platform::ProgramChoice> choice() const { return choice_; }
    QListWidget* list() const { return list_; }
    QPushButton* okButton() const { return ok_; }

    // Replaces the file dialog of "Огляд..." (tests).
    void setBrowser(std::function<QString()> browse) { browse_ = std::move(browse); }

  private:
    void accept() override;
    void browse();

    QListWidget* list_ = nullptr;
    QPushButton* ok_ = nullptr;
    std::optional<platform::ProgramChoice> choice_;
    std::function<QString()> browse_;
};

}  // namespace shell
