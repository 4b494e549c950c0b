#pragma once
// The report wizard window "Майстер побудови звітів": the choice of report, the parameter
// pages and the waiting page, one at a time, moved on by "Далі". It is thin over a ReportSet:
// the pages hand their values to the report's run, which reads its own handle of the
// database and writes its documents in a worker while the waiting page shows its progress and
// "Скасувати" stops it; the window then tells the run's messages and hands the documents to
// the desktop.

#include <QDialog>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "reports/reportset.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;

namespace platform {
class LongWork;
class Messages;
}  // namespace platform

namespace reports {

// A top-level class of the classification tree, as the classification boxes list it.
struct ClassRow {
    QString id, caption;
};
// rep_knd: the rows of knd whose parent is "0", in table order, the caption cut to 150.
QList<ClassRow> topClasses(const xbase::Database& db);

class ReportWizard : public QDialog {
    Q_OBJECT
  public:
    // Documents are written into outputFolder (the temporary folder when empty).
    ReportWizard(const ReportContext& context, std::unique_ptr<ReportSet> set,
                 platform::Messages* messages, const QString& outputFolder = QString(),
                 QWidget* parent = nullptr);
    ~ReportWizard() override;

    ReportSet& reportSet() { return *set_; }
    int step = 1;
    int numtab = 1;
    QString dbmem;
    // The page shown.
    Page currentPage() const;

    // Pages and controls, by their names.
    QStackedWidget* Pageframe1 = nullptr;
    QComboBox* reportList = nullptr;  // Page1.Combo1
    QDateEdit *Datetime1 = nullptr, *Datetime2 = nullptr;
    QComboBox *classPeriod = nullptr, *classIssue = nullptr, *classCount = nullptr;
    QCheckBox* ChVyb = nullptr;
    QLabel* Label4 = nullptr;
    QSpinBox *Spinner1 = nullptr, *Spinner2 = nullptr;
    QLineEdit* Text1 = nullptr;
    QRadioButton *listOption = nullptr, *countOption = nullptr;
    QRadioButton *ukrCard = nullptr, *rusCard = nullptr;
    QPushButton *Command1 = nullptr, *Command2 = nullptr, *Command3 = nullptr;
    QProgressBar* progress = nullptr;  // on the waiting page

    // The files written by the last run.
    QStringList written;
    // Opens a written document; tests replace it.
    std::function<void(const QString&)> openDocument;
    // Called in the worker with each step of a run's progress (tests hold the run there).
    std::function<void(int percent)> duringRun;

    // "Далі": a report's run goes on in a worker; next() returns once its outcome is applied,
    // the window's events served meanwhile.
    void next();
    void back();  // "Назад"
    bool running() const;
    void reject() override;  // during a run: stops it

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    struct Outcome;
    QWidget* makePage(Page n);
    void makeChoicePages(const QList<ClassRow>& classes);
    void makeOptionPages(const QList<ClassRow>& classes);
    void showPage(Page page);
    void runReport(int position);
    void finishRun(Page page, Outcome& outcome);
    Params params(Page page) const;
    void tell(const QString& text);

    std::unique_ptr<ReportSet> set_;
    platform::Messages* messages_;
    ReportContext context_;
    std::unique_ptr<platform::LongWork> work_;
    QString output_;
    QList<QWidget*> pages_;  // by Page number
};

}  // namespace reports
