#pragma once
// The field selection dialog "Вибірка": one row of boxes per field of SearchFieldList, the
// tests of the filled ones joined by "І" or "АБО", the found documents put into
// SearchResult, and the filter templates of the database folder behind "Шаблони".

#include <QDialog>
#include <functional>
#include <vector>

#include "platform/gui/baseform.h"
#include "search/fieldselection.h"
#include "kernel/commandwindow.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace platform {
class Messages;
}

namespace browsing {

class DocumentBase;

class dov_filt : public QDialog, public kernel::SelectionDialog {
    Q_OBJECT
  public:
    // dov_str: the caller's text, one line per test used is appended by a search.
    dov_filt(DocumentBase& base, platform::Messages* messages, QString& dov_str,
             QString computer, QWidget* parent = nullptr);
    ~dov_filt() override;

    // Reads the fields of the folder's definitions and builds the rows; maxHeight cuts the
    // dialog's height (0: no limit).
    bool Init(const QString& folder, int maxHeight = 0);
    // The search: true when it ran and refilled SearchResult (the dialog is then accepted).
    bool ok_1();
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
    // The picker of a reference field: the value for the box, "" when none was picked.
    std::function<QString(const search::SelectionField&)> pickValue;

    QPushButton *c1 = nullptr, *c2 = nullptr, *c3 = nullptr, *c5 = nullptr, *c6 = nullptr,
                *c7 = nullptr;
    QRadioButton *opAll = nullptr, *opAny = nullptr;
    QLabel* Image1 = nullptr;  // the progress picture, shown while the search runs

  private:
    struct Row {
        QLabel* l = nullptr;
        QLineEdit* b = nullptr;
        QLineEdit* d = nullptr;
        QToolButton* e = nullptr;
    };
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
