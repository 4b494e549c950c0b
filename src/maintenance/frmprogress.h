#pragma once
// The verification window "Верифікація таблиць": the database folder, the progress of the run
// and vessar.log as it grows. The work is verifyDatabase's, run in a worker; "Відміна" during
// a run stops it and puts back what it repaired.

#include <QDialog>
#include <functional>
#include <memory>

namespace platform {
class LongWork;
class Messages;
}  // namespace platform
namespace kernel {
class Administration;
}  // namespace kernel
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QCloseEvent;

namespace maintenance {

class frmprogress : public QDialog {
    Q_OBJECT
  public:
    // logFolder: where vessar.log is written (the program folder). administration: the
    // activity log in multi-user mode, nullptr otherwise.
    frmprogress(const QString& logFolder, platform::Messages& messages,
                kernel::Administration* administration, QWidget* parent = nullptr);
    ~frmprogress() override;

    QLineEdit* pathBox() const { return path_; }
    QLabel* tableLabel() const { return table_; }
    QLabel* percentLabel() const { return percent_; }
    QFrame* bar() const { return bar_; }
    QPlainTextEdit* logBox() const { return log_; }

    void pickFolder();
    void run();  // starts the run; running() until it ended
    bool running() const;
    void cancel();  // "Відміна": stops a run, closes the window otherwise
    // Runs in the worker before table i (1-based) is looked at: tests hold the run there.
    void setBeforeTable(std::function<void(int i)> hook) { beforeTable_ = std::move(hook); }

  protected:
    void closeEvent(QCloseEvent* e) override;

  private:
    void showProgress(int i, int n);
    void flist();

    QString logPath_;
    platform::Messages& messages_;
    kernel::Administration* administration_;
    QLineEdit* path_ = nullptr;
    QLabel* table_ = nullptr;
    QFrame* frame_ = nullptr;
    QFrame* bar_ = nullptr;
    QLabel* percent_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    QPushButton* runButton_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* pick_ = nullptr;
    std::unique_ptr<platform::LongWork> work_;
    std::function<void(int)> beforeTable_;
};

}  // namespace maintenance
