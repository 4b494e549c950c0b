#pragma once
// The search condition editor as a control: the field chooser Combo1 and the page frame
// SearchBOX with one page per kind of field. The rules live in searchcondition; this class
// lays out the controls, keeps their states and copies their values into the rules.
// The dialog "Умова пошуку" (SearchCondition) holds one.

#include <QDialog>
#include <QWidget>
#include <memory>
#include <optional>

#include "search/referenses.h"
#include "search/searchcondition.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QMenu;
class QTabWidget;

namespace search {

// The edit menu of the search text boxes over a line edit (deleted when it closes), and
// the box given it as its shortcut menu.
QMenu* editMenu(QLineEdit* edit);
void attachEditMenu(QLineEdit* edit);

// A date picker with its check box: a cleared box leaves the picker without a value.
struct DatePicker {
    QCheckBox* check = nullptr;
    QDateEdit* date = nullptr;
    std::optional<QDate> value() const;
};

class searchconditionbox : public QWidget {
    Q_OBJECT
  public:
    searchconditionbox(model::Configuration& oConfig, TreeFiller filltree = {},
                       QWidget* parent = nullptr);
    ~searchconditionbox() override;

    searchcondition& logic() { return logic_; }
    void initialize();
    bool createsearchconditions();
    int activePage() const;

    // Opens the picker for the chosen field; nothing when the user picked nothing.
    std::optional<RefResult> pick();
    // The picker call of page 6, which the search page may replace.
    std::function<void()> page6Pick;

    QComboBox* Combo1 = nullptr;
    QStackedWidget* SearchBOX = nullptr;
    // Pages by position (1..10).
    QWidget* page(int position) const;

    // The values of the comment, file and library note pages (options numbered from 1).
    QString commentText() const;
    int commentOption() const;
    int fileChoice() const;  // 1 every file there, 2 missing, 3 by name
    int fileOption() const;
    QString fileText() const;
    int noteKind() const;  // 1 document, 2 electronic copy, 3 material carrier
    QString noteText() const;
    // 0 correction, 1 registration, 2 arrival, 3 departure; none when its box is cleared.
    std::optional<QDate> noteDate(int which) const;
    QString noteLanguage() const;
    bool noteOriginal() const;

  private:
    QWidget* textPage(int position);
    QWidget* numbersPage();
    QWidget* datesPage();
    QWidget* referencePage();
    QWidget* flagPage();
    QWidget* commentsPage();
    QWidget* filesPage();
    QWidget* notesPage();
    QGroupBox* options(const QString& name, const QStringList& captions, QButtonGroup** group);

    void fieldChosen(int row);
    void showPage(int position);
    void shareText(const QString& text, QObject* from);
    void collect();
    void numberMode();
    void dateMode();
    void filesMode();
    void notesMode();

    model::Configuration& config_;
    TreeFiller filltree_;
    searchcondition logic_;
    QList<QWidget*> pages_;

    QComboBox* combo2_[2] = {nullptr, nullptr};
    QButtonGroup* textOptions_[2] = {nullptr, nullptr};
    QButtonGroup* numberOptions_ = nullptr;
    QLabel* numLabel1_ = nullptr;
    QLabel* numLabel2_ = nullptr;
    QLineEdit* numEdit1_ = nullptr;
    QLineEdit* numEdit3_ = nullptr;
    QLineEdit* numEdit4_ = nullptr;
    QCheckBox* numCheck1_ = nullptr;
    QCheckBox* numCheck2_ = nullptr;
    QButtonGroup* dateOptions_ = nullptr;
    QLabel* dateLabel1_ = nullptr;
    QLabel* dateLabel2_ = nullptr;
    DatePicker date1_, date2_;
    QLineEdit* refEdit_ = nullptr;
    QCheckBox* refCheck_ = nullptr;
    QButtonGroup* flagOptions_ = nullptr;
    QLineEdit* commentsEdit_ = nullptr;
    QButtonGroup* commentOptions_ = nullptr;
    QLineEdit* filesEdit_ = nullptr;
    QButtonGroup* filesOptions1_ = nullptr;
    QButtonGroup* filesOptions2_ = nullptr;
    QGroupBox* filesMatch_ = nullptr;
    QTabWidget* pf1_ = nullptr;
    QButtonGroup* noteKind_ = nullptr;
    QLineEdit* noteEdit_ = nullptr;
    DatePicker noteDates_[4];
};

// The result of the dialog: every member empty until "OK" builds a condition.
struct SearchConditionResult {
    std::optional<model::SearchQuery> res;
    std::optional<QString> textres, umowares, tableres;
};

// The modal dialog "Умова пошуку".
class SearchCondition : public QDialog {
    Q_OBJECT
  public:
    SearchCondition(model::Configuration& oFormRef, SearchConditionResult& res,
                    TreeFiller filltree = {}, QWidget* parent = nullptr);

    searchconditionbox* searchcondition1 = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;

    void ok();

  private:
    SearchConditionResult& res_;
};

}  // namespace search
