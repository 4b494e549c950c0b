#pragma once
// The extension dialog "Додати або змінити розширення": one viewer entry (an extension and
// a program), with the desktop's associated program as the automatic choice.

#include <QDialog>
#include <QString>
#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace platform {
class Messages;
}

namespace catalogue {

class Associations;

// The entry the dialog edits: filled exactly as typed when the user confirms.
struct ExtentionEntry {
    QString Extention;
    QString Program;
};

class FilesExtentions : public QDialog {
    Q_OBJECT
  public:
    // entry may be null: the dialog then starts empty.
    FilesExtentions(ExtentionEntry* entry, platform::Messages& messages, Associations& associations,
                    QWidget* parent = nullptr);

    // Runs modally; IsSaved: true when confirmed (and the entry filled).
    static bool run(ExtentionEntry* entry, platform::Messages& messages, Associations& associations,
                    QWidget* parent = nullptr);
    bool IsSaved() const { return saved_; }

    // "Огляд": replaceable by tests; returns the chosen program or "".
    void setBrowser(std::function<QString()> browse) { browse_ = std::move(browse); }

    QLineEdit* extentionBox() const { return ext_; }
    QLineEdit* programBox() const { return program_; }
    QCheckBox* autoBox() const { return auto_; }
    QPushButton* browseButton() const { return browse_button_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

  private:
    void autoChanged(bool ticked);
    void confirm();

    ExtentionEntry own_;
    ExtentionEntry* entry_;
    platform::Messages& messages_;
    Associations& associations_;
    bool saved_ = false;
    std::function<QString()> browse_;
    QLineEdit* ext_ = nullptr;
    QLineEdit* program_ = nullptr;
    QCheckBox* auto_ = nullptr;
    QPushButton* browse_button_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace catalogue
