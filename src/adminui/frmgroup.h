#pragma once
// The groups and rights editor: the groups, and for the chosen one its rights split into
// those it holds and the rest. Every change stays in the window's lists; it writes no table.

#include <QDialog>
#include <QMap>
#include <QStringList>

class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;
class QToolButton;

namespace platform {
class Messages;
}

namespace adminui {

class frmgroup : public QDialog {
    Q_OBJECT
  public:
    frmgroup(const QString& adminFolder, platform::Messages* messages, QWidget* parent = nullptr,
             const QString& programFolder = QString());

    QTreeWidget* groupsList() const { return groups_; }
    QTreeWidget* heldList() const { return held_; }
    QTreeWidget* otherList() const { return other_; }
    QToolButton* button(const QString& name) const;
    QLineEdit* groupName() const { return gName_; }
    QLineEdit* groupNumber() const { return gNumber_; }
    QLineEdit* rightName() const { return aName_; }
    QLineEdit* rightNumber() const { return aNumber_; }
    bool add_g = false, edit_g = false, add_a = false, edit_a = false;

    // Moves: the selected right, or all of them, between the two rights lists.
    void moveSelected(QTreeWidget* from, QTreeWidget* to);
    void moveAll(QTreeWidget* from, QTreeWidget* to);

  private:
    struct Group {
        QString name, right;
    };
    void chooseGroup();
    void connectGroupButtons();
    void connectRightButtons();
    void fillRights(const QString& list);
    void setGroupState(bool editing);
    void setRightState(bool editing);
    static QTreeWidgetItem* entry(int number, const QString& name);

    platform::Messages* messages_;
    QMap<int, Group> agroup_;
    QMap<int, QString> rights_;
    QTreeWidget *groups_ = nullptr, *held_ = nullptr, *other_ = nullptr;
    QLineEdit *gName_ = nullptr, *gNumber_ = nullptr, *aName_ = nullptr, *aNumber_ = nullptr;
    QMap<QString, QToolButton*> buttons_;
};

}  // namespace adminui
