#pragma once
// The reference value picker window: a tree page over the classification (when the
// reference book is a tree) and a list page over the reference table with a search box.
// "Вибрати" fills the caller's result object, "Скасувати" empties it, the close box leaves it.
// The list page is the reference-book window's grid, with its moving, search, filter and
// export; Enter chooses as "Вибрати" does.

#include <functional>
#include <memory>

#include "search/infodov.h"
#include "search/referencepicker.h"

class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace platform {
class Launcher;
}

namespace search {

// Adds the children of the node with that key to the tree, once: the browser's filltree.
using TreeFiller = std::function<void(const QString& key, QTreeWidget* tree)>;

// Item data of the tree nodes, the same in every classification tree: the browser's
// filltree finds the picker's nodes by them.
inline constexpr int kNodeKeyRole = Qt::UserRole + 1;
inline constexpr int kNodeTagRole = Qt::UserRole + 2;

class referenses : public infodov {
    Q_OBJECT
  public:
    // filltree empty: the nodes come from knd of the database.
    referenses(model::Configuration& oConfig, const model::fld& oSearched, RefResult& Res,
               TreeFiller filltree = {}, QWidget* parent = nullptr);
    ~referenses() override;

    ReferencePicker& picker() { return *picker_; }

    QTabWidget* Pageframe1 = nullptr;
    QTreeWidget* TreeView1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QTableWidget* Grid1 = nullptr;
    QLineEdit* Text1 = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;

    // The node click: fills, expands or collapses, shows the node's text and clicks
    // (sounds\start.wav of the program folder).
    void nodeClick(QTreeWidgetItem* node);
    // The desktop that plays the click; the real one unless a test puts another.
    void setLauncher(platform::Launcher* launcher) { launcher_ = launcher; }
    void choose();  // "Вибрати"
    void cancel();  // "Скасувати"

  protected:
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    void fillDefault(const QString& key, QTreeWidget* tree);
    void sizeColumns();
    void tell(const QString& text);

    model::Configuration& config_;
    RefResult& res_;
    TreeFiller filltree_;
    std::unique_ptr<ReferencePicker> picker_;
    std::unique_ptr<platform::Launcher> desktop_;
    platform::Launcher* launcher_ = nullptr;
    bool locating_ = false;
};

}  // namespace search
