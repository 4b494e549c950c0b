#pragma once
// The update wizard "Оновлення": page 1 chooses the source (the update server or a local
// folder of archives), page 2 shows the status list while the download and the update run
// in a worker after the click of "Далі >" ("Скасувати" ends the transfer or the script, and
// the database is put back), page 3 offers the report, the support page and the install
// of the program-update files. The work is UpdateRun's; the window lays out and forwards.

#include <QDialog>
#include <functional>
#include <memory>

#include "kernel/commandwindow.h"
#include "platform/longwork.h"
#include "update/statuslist.h"
#include "update/updaterun.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QToolButton;

namespace update {

struct UpdateWinServices {
    UpdateServices run;
    QString supportAddress;
    // Opens a file or an address in the desktop's program; false when nothing could.
    std::function<bool(const QString&)> open;
    // Called each time the window is activated: the main window makes it its activewindow.
    std::function<void(kernel::CommandWindow*)> activated;
};

class updatewin : public QDialog, public kernel::CommandWindow {
    Q_OBJECT
  public:
    explicit updatewin(UpdateWinServices services, QWidget* parent = nullptr);
    ~updatewin() override;

    // step: 1 fetch from the server, 2 apply, 3 finished.
    int step() const { return step_; }
    const QString& updatedir() const { return updatedir_; }
    bool Kr_UpdIntern() const { return krUpdIntern_; }
    bool YesNo_UpdIntern() const { return run_->YesNo_UpdIntern(); }
    const StatusList& ProcessStatus() const { return status_; }
    // The pauses after the update and after opening the support page (tests shorten them).
    void setPauseMs(int ms) { pauseMs_ = ms; }

    void next();  // "Далі >": starts the step; busy() until it ends
    bool busy() const { return busy_; }
    void cancelStep();  // "Скасувати" while a step runs
    void chooseSource(int index);
    void pickFolder();  // " . . ."
    void testFolder();
    void showReport();      // "Перегляд звіту"
    void showSupport();     // "On-line підтримка"
    void installProgram();  // "Оновлення ПЗ"
    void openSupportAddress();

    // CommandWindow: the tag the toolbars and the menu are enabled by; no commands of its own.
    QString windowTag() const override { return QStringLiteral("updatewin"); }
    bool hasMethod(const QString&) const override { return false; }
    platform::Status callMethod(const QString& name) override {
        return platform::Status::fail(
            QStringLiteral("Вікно оновлення не має методу %1.").arg(name));
    }

  protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    QWidget* buildSourcePage();
    QWidget* buildProgressPage();
    QWidget* buildEndPage();
    QWidget* supportNotes();
    void setBusy(bool busy);
    void refreshList();
    void pause(int ms);
    void finishDownload(bool cancelled);
    void finishUpdate(bool cancelled, bool applied);

    UpdateWinServices s_;
    // What the window shows: a copy of workStatus_, which the worker writes.
    StatusList status_;
    StatusList workStatus_;
    platform::LongWork work_;
    std::unique_ptr<platform::HomeThreadMessages> workMessages_;
    std::unique_ptr<UpdateRun> run_;
    QString updatedir_ = QStringLiteral("Updates");
    QLabel* done_ = nullptr;         // the end page's verdict
    QLabel* indexAdvice_ = nullptr;  // its advice to index what was updated
    int step_ = 1;
    bool krUpdIntern_ = false;
    bool busy_ = false;
    int pauseMs_ = 2000;

    QLabel* heading_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QComboBox* source_ = nullptr;
    QWidget* folderBox_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QToolButton* pick_ = nullptr;
    QTableWidget* list_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* next_ = nullptr;
};

}  // namespace update
