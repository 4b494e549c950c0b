#pragma once
// The reference-book window: a read-only grid over one reference book of the database with
// moving, the search of the leftmost column, removing the filter, the export to a worksheet
// and the pick. The rules are InfoDovBook's; the window only shows them.

#include <QDialog>
#include <QString>
#include <functional>

#include "search/infodovbook.h"

class QComboBox;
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

class infodov : public QDialog {
    Q_OBJECT
  public:
    // pick: the caller's zn_<table> value, written only by a pick (Enter); Esc and "Вихід"
    // leave it. The window owns no messages of its own: they go to messages.
    infodov(platform::Messages* messages, QString* pick = nullptr, QWidget* parent = nullptr);
    ~infodov() override;

    // Opens the books of the folder and shows the first one.
    bool Init(const QString& cDBPATH);
    bool init_1(const QString& ldovname);
    void top_end();
    void jumpnext();
    void jump();
    void removeFilter();
    void pickRow();  // Enter
    // Writes the grid to a workbook at the path; an empty path asks where.
    bool exportExcel(QString path = QString());

    InfoDovBook& book() { return book_; }
    // The prompt of the search; a test puts a scripted one in its place.
    std::function<QString(const QString&)> prompt;
    // Where the export opens its workbook; nothing opens it when null.
    platform::Launcher* launcher = nullptr;

    QTableWidget* g1 = nullptr;
    QLabel* h1 = nullptr;
    QComboBox* Combo1 = nullptr;
    QToolButton *c_top = nullptr, *c_back = nullptr, *c_next = nullptr, *c_end = nullptr,
                *c_jump = nullptr, *c_jumpnext = nullptr, *c_locate = nullptr, *c_out = nullptr,
                *c_excel = nullptr, *c_exit = nullptr;

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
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
};

}  // namespace search
