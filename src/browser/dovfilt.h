#pragma once
// The field selection dialog "Вибірка": one row of boxes per field of SearchFieldList, the
// tests of the filled ones joined by "І" or "АБО", the found documents put into
// SearchResult, and the filter templates of the database folder behind "Шаблони".

#include <QDialog>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "kernel/commandwindow.h"
#include "platform/gui/baseform.h"
#include "search/fieldselection.h"
#include "xbase/workarea.h"

class QComboBox;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace platform {
class LongWork;
class Messages;
}  // namespace platform

namespace browsing {

class DocumentBase;

class dov_filt : public QDialog, public kernel::SelectionDialog {
    Q_OBJECT
  public:
    // dov_str: the caller's text, one line per test used is appended by a search.
    dov_filt(DocumentBase& base, platform::Messages* messages, QString& dov_str, QString computer,
             QWidget* parent = nullptr);
    ~dov_filt() override;

    // Reads the fields of the folder's definitions and builds the rows; maxHeight cuts the
    // dialog's height (0: no limit).
    bool Init(const QString& folder, int maxHeight = 0);
    // The search, run in a worker: true when it started. When it ends SearchResult is refilled
    // and the dialog accepted; "Скасувати" (or "Відміна") stops it, leaving SearchResult as it
    // was, and the dialog says so.
    bool ok_1();
    bool running() const;
    // Runs the event loop until a running search has ended (for tests and benches).
    void waitForSearch();
    void reject() override;
    void clearBoxes();  // "Очистити"
    QMenu* showmenu(bool exec = true);
    void createfilter() override;
    void deletefilter() override;
    void setfilter(const QString& tkey) override;
    bool result() const { return result_; }

    const std::vector<search::SelectionField>& fields() const { return fields_; }
    QLineEdit* b(int n) const { return rows_.at(size_t(n - 1)).b; }
    QLineEdit* d(int n) const { return rows_.at(size_t(n - 1)).d; }
    QToolButton* e(int n) const { return rows_.at(size_t(n - 1)).e; }

    // The prompts newtemplate and deletetemplate; tests put scripted ones.
    std::function<QString()> newtemplate;
    std::function<QString(const QString& folder)> deletetemplate;
    // How the popup's items reach the template commands: the shell's gridrest with mode 12,
    // 13 or 14 (and the template's key). Alone, the dialog runs them itself.
    std::function<void(int mode, const QString& key)> gridrest;
    // Runs in the worker at each step of a search with its percentage: tests hold it there.
    std::function<void(int percent)> onStep;
    // The picker of a reference field: the value for the box, "" when none was picked.
    std::function<QString(const search::SelectionField&)> pickValue;

    QPushButton *c1 = nullptr, *c2 = nullptr, *c3 = nullptr, *c5 = nullptr, *c6 = nullptr,
                *c7 = nullptr;
    QRadioButton *opAll = nullptr, *opAny = nullptr;
    QLabel* Image1 = nullptr;          // the progress picture, shown while the search runs
    QPushButton* cancelRun = nullptr;  // "Скасувати", shown while the search runs
    QLabel* state = nullptr;           // says when a search was cancelled

  protected:
    void closeEvent(QCloseEvent* e) override;

  private:
    struct Row {
        QLabel* l = nullptr;
        QLineEdit* b = nullptr;
        QLineEdit* d = nullptr;
        QToolButton* e = nullptr;
    };
    // What the search's worker reads and gives back.
    struct SelectionJob {
        search::BuiltSelection sel;
        std::unique_ptr<xbase::WorkArea> main;
        std::map<QString, std::unique_ptr<xbase::WorkArea>> children;
        platform::Result<std::vector<uint32_t>> records = std::vector<uint32_t>{};
        std::vector<QString> ids;  // of the records, in their order
    };
    void showRunning(bool on);
    void applySelection(SelectionJob& job, bool cancelled);
    std::vector<search::SelectionBoxes> boxes() const;
    QString pickFromColumn(const search::SelectionField& f);
    void tell(const QString& text, const QString& title);

    DocumentBase& base_;
    platform::Messages* messages_;
    QString& dov_str_;
    QString computer_;
    QString folder_;
    std::vector<search::SelectionField> fields_;
    std::vector<Row> rows_;
    bool result_ = false;
    std::unique_ptr<platform::LongWork> work_;
};

// The prompts of the templates on the dialog base: the name of a new one, and the one to
// delete. templatename stays "" unless the confirm button stored the answer, so Esc and the
// cancel button give "".
class NewTemplatePrompt : public platform::baseform {
    Q_OBJECT
  public:
    explicit NewTemplatePrompt(QWidget* parent = nullptr);
    QLineEdit* tname = nullptr;
    platform::ok_undo* buttons = nullptr;
    QString templatename;
};

class DeleteTemplatePrompt : public platform::baseform {
    Q_OBJECT
  public:
    // The names of filtertemplate.dbf of the folder in table order; none when it is missing.
    DeleteTemplatePrompt(const QString& folder, QWidget* parent = nullptr);
    QComboBox* tname = nullptr;
    platform::ok_undo* buttons = nullptr;
    QString templatename;
};

QString newtemplate(QWidget* parent);
QString deletetemplate(const QString& folder, QWidget* parent);

}  // namespace browsing
