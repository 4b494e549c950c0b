#pragma once
// The saved queries window: the list of saved queries with their conditions (page 1), the
// conditions of one query (page 2) and one condition (page 3). It stores no change but a
// query's deletion, and runs no search.

#include <QWidget>
#include <vector>

#include "search/pdflinks.h"
#include "search/savedqueries.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTextBrowser;
class QTreeWidget;

namespace platform {
class Messages;
}

namespace search {

class querywin : public QWidget {
    Q_OBJECT
  public:
    querywin(const QString& dataFolder, platform::Messages* messages, QWidget* parent = nullptr);

    int operation = 0;  // 1 while a query is edited, 2 while a new one is composed
    QStackedWidget* pages = nullptr;
    QListWidget* queryList = nullptr;
    QTextBrowser* pane1 = nullptr;
    QLineEdit* nameBox = nullptr;
    QTreeWidget* condList = nullptr;
    QTextBrowser* pane2 = nullptr;
    QComboBox* fieldChoice = nullptr;
    QCheckBox* negation = nullptr;
    QComboBox* comparisonChoice = nullptr;
    QLineEdit* textBox = nullptr;
    QTextBrowser* pane3 = nullptr;
    // What the PDF links of the panes of pages 1 and 2 need: the browser's document folder,
    // its viewer and the desktop. Whoever opens the window fills it.
    PdfViewing pdf;
    // Page buttons by page and caption.
    QPushButton* button(int page, const QString& caption) const;

    void showQuery(int row);
    void setPage3(const QString& condition);
    void htmlforp3();

  private:
    QPushButton* addButton(int page, const QString& caption, QWidget* parent);
    void tell(const QString& text);

    SavedQueries queries_;
    platform::Messages* messages_;
    std::vector<SavedQuery> rows_;
    QStringList condCursor_;  // CondCursor: the current query's conditions
    std::vector<std::pair<int, QPushButton*>> buttons_;
};

}  // namespace search
