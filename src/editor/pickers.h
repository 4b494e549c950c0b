#pragma once
// The pickers of the record windows, both on the reference-book window: getrefval lists the
// reference book of a reference member and gives the member the picked row (its text to show
// and its key to store); groupwin shows the classification tree, filled level by level as it
// is opened, and answers the key of the chosen group.

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "editor/edithtml.h"
#include "search/infodov.h"
#include "search/referencepicker.h"
#include "search/referenses.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace platform {
class Launcher;
}

namespace editor {

class classFld;

class getrefval : public search::infodov {
    Q_OBJECT
  public:
    // The member's descriptor names the book (RefTable), its shown columns (RefFields) and
    // its key column (KeyFieldName). "Додати" opens the record editor with these services.
    getrefval(classFld& member, EditorServices services, QWidget* parent = nullptr);
    ~getrefval() override;

    search::ReferencePicker& picker() { return *picker_; }
    // The choice; both empty until "Вибрати" found a row.
    QString StringVal;
    QString KeyVal;

    QTabWidget* Pageframe1 = nullptr;
    QLineEdit* Text1 = nullptr;
    QPushButton* Command1 = nullptr;  // "Вибрати"
    QPushButton* Command2 = nullptr;  // "Скасувати"
    QPushButton* Command3 = nullptr;  // "Додати"

    void choose();
    void addRow();

  protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

  private:
    void sizeColumns();

    classFld& member_;
    EditorServices s_;
    std::unique_ptr<search::ReferencePicker> picker_;
};

// Picks a reference value for the member through getrefval: true when it took a row.
bool pickReference(classFld& member, const EditorServices& services, QWidget* parent);

// The browser's filltree: fills the children of the node keyed so, once. It keys the nodes it
// adds by kGroupKeyRole.
using GroupFiller = std::function<void(const QString& key, QTreeWidget* tree)>;
inline constexpr int kGroupKeyRole = search::kNodeKeyRole;

class groupwin : public search::infodov {
    Q_OBJECT
  public:
    // key: the group to show (with its trailing "_"), or nothing for the root alone.
    groupwin(GroupFiller filltree, const std::optional<QString>& key, const QString& programFolder,
             QWidget* parent = nullptr);
    ~groupwin() override;

    // The chosen node's key, "0_" for the root; nothing when cancelled.
    std::optional<QString> result;

    QTreeWidget* oTree = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* Command1 = nullptr;  // "Вибрати"
    QPushButton* Command2 = nullptr;  // "Скасувати"
    void nodeClick(QTreeWidgetItem* node);
    QTreeWidgetItem* node(const QString& key) const;
    // The player of the click; the desktop's unless a test puts another.
    void setLauncher(platform::Launcher* launcher) { launcher_ = launcher; }

  private:
    GroupFiller filltree_;
    QString programFolder_;
    std::unique_ptr<platform::Launcher> desktop_;
    platform::Launcher* launcher_ = nullptr;
};

}  // namespace editor
