#pragma once
// The schema picker "Схеми відображення": a drop-down list of the default user's schemas
// and the user's own, under two headings that cannot be chosen. "Ok" gives the chosen
// schema's number (the standard schemas first, then the user's, from 1) as text, "Cancel"
// the empty text.

#include <QDialog>
#include <QList>
#include <QString>

#include "catalogue/userssettings.h"

class QComboBox;
class QPushButton;

namespace catalogue {

class selschema : public QDialog {
    Q_OBJECT
  public:
    explicit selschema(const QList<SchemaPickItem>& items, QWidget* parent = nullptr);
    selschema(const UsersSettings& settings, const QString& user, QWidget* parent = nullptr);

    // Runs modally and returns the number as text, or "" when cancelled.
    static QString choose(const UsersSettings& settings, const QString& user,
                          QWidget* parent = nullptr);

    // The answer once the window has closed; "" until "Ok".
    const QString& Res() const { return res_; }
    // The number of the item now selected; 0 when none (or a heading) is.
    int currentNumber() const;

    QComboBox* schemaList() const { return list_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

  private:
    void confirm();
    void currentChanged(int row);

    QComboBox* list_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QString res_;
    int lastChoosable_ = -1;
};

}  // namespace catalogue
