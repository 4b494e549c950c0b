#pragma once
// The browser's search page: the condition search through the condition editor with its
// additional condition ("і" / "або"), within and append, the comment, file and library
// searches of the editor's pseudo-fields, and the global search over every field that the
// field definitions list. Every search ends in SearchResult, shown in the search grid with
// its count in the status bar.

#include <QElapsedTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "browser/searchlogic.h"
#include "model/fld.h"
#include "xbase/workarea.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace platform {
class LongWork;
class Messages;
}  // namespace platform
namespace kernel {
class Administration;
}  // namespace kernel

namespace browsing {

class DocumentBase;
class infogrid;

// A condition composed in the dialog "Умова пошуку": its query, sentence, filter form and
// the child tables it names.
struct ComposedCondition {
    model::SearchQuery res;
    QString textres, umowares, tableres;
};

// What the panel needs of the condition editor placed on the page and of its dialog.
class SearchConditionEditor {
  public:
    virtual ~SearchConditionEditor() = default;
    virtual QWidget* widget() = 0;
    // 1..7 condition pages, 8 comments, 9 files, 10 library notes.
    virtual int activePage() const = 0;
    virtual bool createsearchconditions() = 0;
    // The query of the last condition (none for the pages that build none).
    virtual std::optional<model::SearchQuery> sqlcondition() const = 0;
    virtual QString fxpumova() const = 0;
    virtual QString xxxtable() const = 0;
    // The inputs of pages 8 to 10 (the setting and computer are the panel's).
    virtual CommentSearch commentPage() const = 0;
    virtual FileSearch filePage() const = 0;
    virtual LibrarySearch libraryPage() const = 0;
    // The modal dialog "Умова пошуку"; none when cancelled.
    virtual std::optional<ComposedCondition> askCondition() = 0;
    // Tells shown the number of every page the editor shows from now on.
    virtual void whenPageShown(std::function<void(int)> shown) { (void)shown; }
};

// Paints the rows of a result grid in the colours of their document states (the set's kst
// against the lists stand and colord); nothing when stand is empty.
void colourStateRows(infogrid* grid, xbase::Cursor* set, const QString& stand,
                     const QString& colord);

struct SearchPanelEnv {
    DocumentBase* base = nullptr;
    platform::Messages* messages = nullptr;
    kernel::Administration* administration = nullptr;
    bool multiuser = false;
    QString dbId;              // the catalogue id the rights are asked on
    infogrid* grid = nullptr;  // the search grid
    QStringList fields, headers;
    QLabel* status = nullptr;  // first panel of the status bar
    QString comments = QStringLiteral("All"), findfiles = QStringLiteral("All");
    QString stand, colord;
    QString computer;
    bool enciphered = false;  // _isen
    // The right panel shows "Результати пошуку" and the grid its current card.
    std::function<void()> showResults;
    std::function<void()> playSound;
    // Sortable headers for the search grid after a search that found rows.
    std::function<void()> replaceHeaders;
};

class SearchPanel : public QWidget {
    Q_OBJECT
  public:
    explicit SearchPanel(SearchPanelEnv env, QWidget* parent = nullptr);
    // Cancels a running global search and waits for its worker.
    ~SearchPanel() override;

    // The condition editor; the panel lays it out under its heading.
    void setEditor(SearchConditionEditor* editor);

    // Filter forms handed to the record editor command.
    QString sqlumowa, sqlumowad, xxxtable;
    // "або" counts only while it can be chosen (the editor's pages 1 to 7).
    int combination() const;

    // The searches; false when nothing was searched (refused, cancelled, failed).
    bool cmdSearch();
    // The global search runs in a worker: true when it started; the result is applied (and
    // globalSearchDone emitted) on the window thread when it ends, unless "Скасувати" stopped
    // it, which leaves the result as it was.
    bool globalSearch();
    bool globalRunning() const;
    // Runs the event loop until a running global search has ended (for tests and benches).
    void waitForGlobalSearch();
    // Runs in the worker at each step of the global search with its percentage: tests hold
    // the search there.
    std::function<void(int percent)> onGlobalStep;
    // The add and clear buttons.
    void addCondition();
    void clearCondition();
    // Adds a child table name to xxxtable unless some part of it holds the name already.
    static void addTable(QString& list, const QString& name);

    QLineEdit* globalText = nullptr;
    QPushButton* globalButton = nullptr;
    QPushButton* searchButton = nullptr;
    QPushButton* addButton = nullptr;
    QPushButton* clearButton = nullptr;
    QRadioButton* optAnd = nullptr;
    QRadioButton* optOr = nullptr;
    QCheckBox* within = nullptr;
    QCheckBox* append = nullptr;
    QLabel* conditionText = nullptr;
    QLabel* fieldLabel = nullptr;
    QPushButton* globalCancel = nullptr;

  signals:
    void globalSearchDone();

  private:
    // What the global search's worker reads and gives back.
    struct GlobalJob {
        std::unique_ptr<xbase::WorkArea> main;
        std::map<QString, std::unique_ptr<xbase::WorkArea>> children;
        std::vector<GlobalField> fields;
        platform::Result<std::vector<uint32_t>> records = std::vector<uint32_t>{};
        std::vector<QString> ids;  // of the records, in their order
    };
    void applyGlobal(GlobalJob& job, bool cancelled);
    bool allowed();
    xbase::Cursor* result() const;
    void setStatus(const QString& text);
    QString seconds() const;
    bool applyAdditionalTo(xbase::Cursor& set);
    bool conditionBranch();
    bool pseudoBranch(int page);
    void finish(bool announceCount);
    void colourStates();

    SearchPanelEnv env_;
    SearchConditionEditor* editor_ = nullptr;
    QVBoxLayout* editorBox_ = nullptr;
    std::optional<ComposedCondition> additional_;
    QElapsedTimer timer_;
    std::unique_ptr<platform::LongWork> globalWork_;
};

}  // namespace browsing
