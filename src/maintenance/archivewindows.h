#pragma once
// The archive window "Створення архіву БД" and the restore window "Відновлення архіву БД".
// Both are thin over makeArchive and restoreArchive.

#include <QDialog>
#include <QList>
#include <functional>
#include <memory>

#include "maintenance/archive.h"
#include "maintenance/restore.h"
#include "platform/longwork.h"

namespace platform {
class Messages;
}
namespace kernel {
class Administration;
}  // namespace kernel
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QToolButton;
class QTreeWidget;

namespace maintenance {

// The grid of t_arc with its "+" and "-": a tick, the table's name and its display name.
class ArcGrid : public QWidget {
    Q_OBJECT
  public:
    explicit ArcGrid(QWidget* parent = nullptr);
    void setRows(const QList<ArcRow>& rows);
    // The rows with their ticks as the user left them.
    QList<ArcRow> rows() const;
    QTableWidget* table() const { return table_; }
    void setAllMarks(bool mark);
    // Ctrl+PgUp, Ctrl+PgDn and a letter, as the windows pass them on.
    bool navigate(QKeyEvent* event);

  private:
    QTableWidget* table_ = nullptr;
    QToolButton* plus_ = nullptr;
    QToolButton* minus_ = nullptr;
    QList<ArcRow> rows_;
};

class createarchive : public QDialog {
    Q_OBJECT
  public:
    createarchive(const QString& programFolder, platform::Messages& messages,
                  QWidget* parent = nullptr);
    ~createarchive() override;

    QTreeWidget* databases() const { return databases_; }
    QComboBox* method() const { return method_; }
    ArcGrid* grid() const { return grid_; }
    QLabel* status() const { return status_; }
    QPushButton* archiveButton() const { return archive_; }

    void chooseDatabase(int row);
    void runArchive();  // in a worker: running() until it ended; "Відміна" stops it
    bool running() const;
    // Runs in the worker as table i (0-based) is started: tests hold the run there.
    void setBeforeTable(std::function<void(int i)> hook) { beforeTable_ = std::move(hook); }

    void reject() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void setTableControls(bool on);
    void finishArchive(const ArchiveOutcome& o);

    QString programFolder_;
    platform::Messages& messages_;
    std::unique_ptr<ArchiveSource> source_;
    QString name_;
    QTreeWidget* databases_ = nullptr;
    QComboBox* method_ = nullptr;
    ArcGrid* grid_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* archive_ = nullptr;
    // The worker's questions need the window's messages: the runner goes first.
    std::unique_ptr<platform::HomeThreadMessages> workMessages_;
    std::unique_ptr<platform::LongWork> work_;
    std::function<void(int)> beforeTable_;
};

class extractarchive : public QDialog {
    Q_OBJECT
  public:
    extractarchive(const QString& programFolder, platform::Messages& messages,
                   kernel::Administration* administration, QWidget* parent = nullptr);

    // The checks of the opening: false when the window is not to open (no archives).
    bool prepare();

    QTreeWidget* archives() const { return archives_; }
    ArcGrid* grid() const { return grid_; }
    QRadioButton* intoExisting() const { return existing_; }
    QRadioButton* intoNew() const { return fresh_; }
    QLabel* status() const { return status_; }
    QPushButton* restoreButton() const { return restore_; }

    void chooseArchive(int row);
    void runRestore();  // in a worker: running() until it ended; "Відміна" stops it
    bool running() const;
    // Runs in the worker at "start" and after each step of the restore (restore.h): tests
    // hold the run there.
    void setAtStep(std::function<void(const QString& step)> hook) { atStep_ = std::move(hook); }

    void reject() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void setTableControls(bool on);
    void finishRestore(const RestoreOutcome& o);

    QString programFolder_;
    platform::Messages& messages_;
    kernel::Administration* administration_;
    QString backup_;
    QList<ArchiveEntry> entries_;
    QString archive_;
    QTreeWidget* archives_ = nullptr;
    ArcGrid* grid_ = nullptr;
    QLabel* into_ = nullptr;
    QRadioButton* existing_ = nullptr;
    QRadioButton* fresh_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* restore_ = nullptr;
    std::unique_ptr<platform::HomeThreadMessages> workMessages_;
    std::unique_ptr<platform::LongWork> work_;
    std::function<void(const QString&)> atStep_;
};

}  // namespace maintenance
