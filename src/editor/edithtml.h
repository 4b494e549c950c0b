#pragma once
#include <memory>
// The HTML record editor: one record value tree shown as a table of field rows in an HTML
// view, and above it a field editor panel that edits the current row with an editor chosen
// by the row's type (formatted text, a date picker, a list panel with its own toolbar, a
// button that opens the reference picker). List items are edited one at a time in a nested
// editor. The window works on the tree only; its closing buttons mark the tree and the
// caller decides whether to save it.

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QHash>
#include <QPointer>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTextEdit;
class QToolBar;
class QToolButton;
class QVBoxLayout;

namespace catalogue {
class datetime;
}
namespace platform {
class HtmlView;
class Messages;
}  // namespace platform

namespace editor {

class classFld;
class edithtml;

struct EditorServices {
    QString programFolder;  // htm\Docs.htm and pictures\ are found here
    platform::Messages* messages = nullptr;
    // The reference picker on a reference member: true when the member took a picked row.
    std::function<bool(classFld& member, QWidget* parent)> pickReference;
    // The system colour and font dialogs; tests put scripted ones in their place.
    std::function<std::optional<QColor>(QWidget* parent)> chooseColor;
    std::function<std::optional<QFont>(QWidget* parent)> chooseFont;
    // Called with each nested editor before it runs (tests drive it from here).
    std::function<void(edithtml& nested)> onNested;
};

class edithtml : public QDialog {
    Q_OBJECT
  public:
    edithtml(classFld& root, EditorServices services, QWidget* parent = nullptr);
    ~edithtml() override;

    classFld& oRecord() { return root_; }
    // The member of the current row; nullptr before the first row.
    classFld* editedfield = nullptr;
    // True once both pages are loaded and the record is shown.
    bool isReady() const { return ready_; }
    int currentRow() const { return row_; }
    int rowCount() const;
    int currentListItem() const { return listItem_; }
    // The record view hidden by the collapse toggle.
    bool isCollapsed() const { return collapsed_; }
    int activePage() const;  // 1..7

    // Handlers the pages' events reach.
    void rowchange(int row);
    void rowdblclick();
    void listitemchange(int n);
    void listitemdblclick();

    // A press on a row of the record view, or on an item of the list panel, through the page.
    void pressRow(int row);
    void pressListItem(int n);
    // Writes the value being edited back into its row and member (focus leaving the editor).
    void writeBack();

    // Commands.
    void prevField();
    void nextField();
    void toggleCollapse();
    void editItem();
    void newItem();
    void deleteItem();
    void chooseReference();
    void format(int button);  // the formatting toolbar, buttons 1..8
    void ok();
    void saveAsNew();

    // The HTML of a row's value cell as the record view holds it.
    QString cellHtml(int row) const;
    // Trimming of a value's HTML before it enters the text editor.
    static QString trimmedForEditor(const QString& html);

    // Parts, by their names.
    platform::HtmlView* browserCntr = nullptr;
    QWidget* FldEditor = nullptr;
    QLabel* caption = nullptr;
    QToolButton* prevButton = nullptr;
    QToolButton* nextButton = nullptr;
    QToolButton* collapseButton = nullptr;
    QStackedWidget* pages = nullptr;
    QTextEdit* Edit1 = nullptr;
    catalogue::datetime* datePicker = nullptr;
    platform::HtmlView* List1 = nullptr;
    platform::HtmlView* refView = nullptr;
    QPushButton* refButton = nullptr;
    QToolBar* ToolBar1 = nullptr;
    QToolBar* ToolBar5 = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* applyButton = nullptr;
    QPushButton* saveNewButton = nullptr;
    QPushButton* cancelButton = nullptr;

  signals:
    void recordShown();
    void rowChanged(int row);
    void listShown();

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    void build();
    void tryReady();
    void showPage(int page);
    void onRecordLink(const QString& link);
    void onListLink(const QString& link);
    classFld* item() const;
    classFld* rowMember(int row) const;
    void setCell(int row, const QString& html);
    void showList(classFld& list);
    void listChanged(classFld& list);
    bool anyModified() const;
    void openNested(classFld& node);
    void showToggle();

    // A script's answer can come while the pages go down with the window (the pages' own
    // destructors answer what is pending): then it is dropped.
    template <class F>
    auto whileAlive(F f) {
        return [life = std::weak_ptr<int>(life_), f = std::move(f)](const auto&... a) {
            if (!life.expired()) f(a...);
        };
    }
    std::shared_ptr<int> life_ = std::make_shared<int>(0);

    classFld& root_;
    EditorServices s_;
    bool ready_ = false;
    bool collapsed_ = false;
    bool formatted_ = false;  // the text editor's value carries formatting of its own
    bool recordLoaded_ = false, listLoaded_ = false;
    int row_ = -1;               // the current row of the record view
    int loadedRow_ = -1;         // the row the value editor was loaded from
    int listItem_ = 0;           // ListIndex of the list panel's current item
    QHash<int, QString> cells_;  // value cells that hold the text editor's formatting
    QVBoxLayout* layout_ = nullptr;
};

// The editor over a tree, modal: true when it closed with "Ok" or "Зберегти як новий..."
// (the tree's marks say what changed).
bool editRecord(classFld& root, const EditorServices& services, QWidget* parent);

}  // namespace editor
