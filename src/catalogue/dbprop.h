#pragma once
// The database property dialog "Властивості...": a database entry's name and folder.

#include <QDialog>

#include "catalogue/dbprop_logic.h"

class QLineEdit;
class QPushButton;

namespace catalogue {

class dbprop : public QDialog {
    Q_OBJECT
  public:
    dbprop(const Catalogue& catalogue, platform::Messages& messages, const CatalogueEntry& entry,
           QWidget* parent = nullptr);

    DbPropLogic& logic() { return logic_; }
    QLineEdit* nameBox() const { return name_; }
    QLineEdit* pathBox() const { return path_; }
    QPushButton* chooseButton() const { return choose_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* applyButton() const { return apply_; }
    QPushButton* cancelButton() const { return cancel_; }

  private:
    void toLogic();
    void fromLogic();
    bool save();

    DbPropLogic logic_;
    QLineEdit* name_ = nullptr;
    QLineEdit* path_ = nullptr;
    QPushButton* choose_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// The stub "Властивості" window with its fixed sample table.
class baseprop : public QDialog {
    Q_OBJECT
  public:
    explicit baseprop(QWidget* parent = nullptr);
};

// The toolbar's "Властивості бази даних": the window above, modal over `parent`.
void showBaseProperties(QWidget* parent);

}  // namespace catalogue
