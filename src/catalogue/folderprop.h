#pragma once
// The folder property dialog: a folder entry's name and its HTML comment, edited in the
// HTML view's design mode.

#include <QDialog>

#include "catalogue/catalogue.h"

class QLineEdit;
class QPushButton;

namespace platform {
class HtmlView;
class Messages;
}  // namespace platform

namespace catalogue {

class htmlloader;

class folderprop : public QDialog {
    Q_OBJECT
  public:
    folderprop(const Catalogue& catalogue, const CatalogueEntry& entry, QWidget* parent = nullptr);

    // Where "Ok" and "Apply" report a write that failed; without it they fail silently.
    void setMessages(platform::Messages* messages) { messages_ = messages; }
    // "Ok" and "Apply": the row gets the name box and the body of the edited comment.
    platform::Status save();
    // True once the comment stands in the view's editable document.
    bool isEditable() const { return designMode_; }

    QLineEdit* nameBox() const { return name_; }
    platform::HtmlView* commentView() const { return view_; }
    htmlloader* loader() const { return loader_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* applyButton() const { return apply_; }
    QPushButton* cancelButton() const { return cancel_; }

  private:
    void loaded();

    Catalogue catalogue_;
    CatalogueEntry oItem_;
    platform::Messages* messages_ = nullptr;
    QLineEdit* name_ = nullptr;
    platform::HtmlView* view_ = nullptr;
    htmlloader* loader_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool designMode_ = false;
    bool switching_ = false;
};

}  // namespace catalogue
