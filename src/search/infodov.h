#pragma once
// The reference-book window: a read-only grid over one reference book of the database with
// moving, the search of the leftmost column, removing the filter, the export to a worksheet
// and the pick. The rules are InfoDovBook's; the window only shows them.

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

#include "platform/gui/baseform.h"
#include "search/infodovbook.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QLabel;
class QTableWidget;
class QToolButton;
class QHBoxLayout;

namespace platform {
class Messages;
class Launcher;
}  // namespace platform

namespace search {

// serv_2: "Введіть <name>:"; the typed text on "Так" or Enter, "" on "Відміна" or Esc.
QString serv_2(const QString& name, QWidget* parent = nullptr);

// The filter dialog of the reference-book window: one condition on one column of the book
// (the leftmost one first), built on the program's dialog base. The condition is there only
// when the confirm button closed it.
class dovfilter : public platform::baseform {
    Q_OBJECT
  public:
    dovfilter(const InfoDovBook& book, int firstColumn, QWidget* parent = nullptr);
    std::optional<DovCondition> result() const { return result_; }

    QComboBox* field = nullptr;
    QComboBox* compare = nullptr;
    QCheckBox* negate = nullptr;
    QLineEdit* text = nullptr;
    platform::ok_undo* buttons = nullptr;

  private:
    void offerComparisons();
    const InfoDovBook& book_;
    std::optional<DovCondition> result_;
};

class infodov : public QDialog {
    Q_OBJECT
  public:
    // pick: the caller's zn_<table> value, written only by a pick (Enter); Esc and "Вихід"
    // leave it. The window owns no messages of its own: they go to messages.
    infodov(platform::Messages* messages, QString* pick = nullptr, QWidget* parent = nullptr);
    ~infodov() override;

    // Opens the books of the folder and shows the first one.
    bool Init(const QString& cDBPATH);
    // Init's data alone: the books of the folder into Combo1, none shown yet.
    bool openBooks(const QString& cDBPATH);
    bool init_1(const QString& ldovname);
    // Shows a table by its name as InfoDovBook::showTable does.
    bool showTable(const QString& table, const QStringList& defaultFields = {}, DovShow how = {});
    // Shows the current book anew from its table, the current row kept by its first column.
    bool reshow();
    // Sets the navigation buttons and the counter; a subclass that fills g1 itself counts
    // its own rows.
    virtual void top_end();
    void jumpnext();
    void jump();
    void removeFilter();
    // The filter command: the dialog, then the rows under the filter counted, the current row
    // kept when it passes.
    void locate();
    // Sets the filter of a condition as locate() does after its dialog.
    bool applyFilter(const DovCondition& c);
    // The filter commands offered or not (hidden and disabled, so F6 and F7 do nothing).
    void offerFilter(bool offered);
    // The button a subclass adds, left of c_excel.
    QToolButton* addOk(const QString& tip, const QString& text);
    // Gives a button of the bar another action.
    void setAction(QToolButton* b, std::function<void()> act);
    void pickRow();  // Enter
    // Writes the grid to a workbook at the path; an empty path asks where.
    bool exportExcel(QString path = QString());

    InfoDovBook& book() { return book_; }
    // The prompt of the search; a test puts a scripted one in its place.
    std::function<QString(const QString&)> prompt;
    // The filter dialog; a test puts a scripted condition (nothing: cancelled).
    std::function<std::optional<DovCondition>()> filterPrompt;
    // Column headers left blank (the search and the export still name the columns).
    bool blankHeaders = false;
    // Where the export opens its workbook; nothing opens it when null.
    platform::Launcher* launcher = nullptr;

    QTableWidget* g1 = nullptr;
    QLabel* h1 = nullptr;
    QComboBox* Combo1 = nullptr;
    QToolButton *c_top = nullptr, *c_back = nullptr, *c_next = nullptr, *c_end = nullptr,
                *c_jump = nullptr, *c_jumpnext = nullptr, *c_locate = nullptr, *c_out = nullptr,
                *c_excel = nullptr, *c_exit = nullptr, *c_ok = nullptr;

  signals:
    // After every row change and every filter command, once the buttons are set.
    void rowChanged();

  protected:
    // Puts a widget holding g1 where g1 stood below the bar.
    void setCentral(QWidget* central);
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    bool shownBook(const platform::Status& st);
    void fillGrid();
    void showCurrent();
    int leftmostColumn() const;
    void searched(InfoDovBook::Search s);
    QToolButton* button(const QString& tip, const QString& text, std::function<void()> act);

    platform::Messages* messages_;
    QString* pick_;
    InfoDovBook book_;
    QHBoxLayout* bar_ = nullptr;
    int sortColumn_ = 0;
    bool sortAscending_ = true;
    bool filling_ = false;
    bool filterOffered_ = true;
};

}  // namespace search
