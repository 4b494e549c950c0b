#pragma once
// The verification window "Верифікація таблиць": the database folder, the progress of the run
// and vessar.log as it grows. The work is verifyDatabase's.

#include <QDialog>

namespace platform {
class Messages;
}
namespace shell {
class Administration;
}
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace maintenance {

class frmprogress : public QDialog {
    Q_OBJECT
  public:
    // logFolder: where vessar.log is written (the program folder). administration: the
    // activity log in multi-user mode, nullptr otherwise.
    frmprogress(const QString& logFolder, platform::Messages& messages,
                shell::Administration* administration, QWidget* parent = nullptr);

    QLineEdit* pathBox() const { return path_; }
    QLabel* tableLabel() const { return table_; }
    QLabel* percentLabel() const { return percent_; }
    QFrame* bar() const { return bar_; }
    QPlainTextEdit* logBox() const { return log_; }

    void pickFolder();
    void run();

  private:
    void showProgress(int i, int n);
    void flist();

    QString logPath_;
    platform::Messages& messages_;
    shell::Administration* administration_;
    QLineEdit* path_ = nullptr;
    QLabel* table_ = nullptr;
    QFrame* frame_ = nullptr;
    QFrame* bar_ = nullptr;
    QLabel* percent_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    QPushButton* runButton_ = nullptr;
};

}  // namespace maintenance
