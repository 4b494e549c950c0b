#pragma once
// The window "Індексація бази": choose a database, tick the fields of its search list and
// build their word indexes, with the progress of the build. The build itself is
// WordIndexBuilder's, run in a worker with its own handles of the database; this window lays
// out the controls, shows what the build reports and cancels it on "Скасувати".

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "platform/result.h"
#include "search/indexfields.h"
#include "search/wordindexbuilder.h"

class QLabel;
class QListWidget;
class QMdiArea;
class QCloseEvent;
class QProgressBar;
class QPushButton;

namespace platform {
class Clock;
class LongWork;
class Messages;
}  // namespace platform

namespace model {
class Cription;
}

namespace search {

// The database the user chose: its name and its folder on this system.
struct ChosenDatabase {
    QString name;
    QString folder;
};

struct IndexDbServices {
    platform::Messages* messages = nullptr;
    bool* typecrypt = nullptr;  // the run's _typecrypt, which the cipher reads
    const model::Cription* cipher = nullptr;
    platform::Clock* clock = nullptr;  // none: the current clock
    // The catalogue's choice of a database; nothing when the user cancelled.
    std::function<std::optional<ChosenDatabase>()> chooseDatabase;
    IndexFieldSource fields = readIndexFields;
};

class indexdb : public QWidget {
    Q_OBJECT
  public:
    explicit indexdb(IndexDbServices services, QWidget* parent = nullptr);
    ~indexdb() override;

    // "  Вибрати базу".
    void choosebase();
    // "Почати індексацію": starts the build in the worker; building() until it ended.
    void startIndexing();
    // "Скасувати": the build stops and leaves the database's files as they were.
    void cancelIndexing();
    // "Відмітити всі".
    void markAll();

    const QString& databaseFolder() const { return folder_; }
    const QList<IndexField>& fields() const { return fields_; }
    QListWidget* fieldList() const { return list_; }
    bool building() const;
    // Runs the event loop until the build has ended and its outcome is shown.
    void waitForBuild();
    // The outcome of the last build; nothing before the first one ended.
    std::optional<WordIndexBuilder::Outcome> lastOutcome() const { return outcome_; }
    // Runs in the worker after each source row of a build (tests hold the build there).
    void setRowHook(std::function<void()> hook) { rowHook_ = std::move(hook); }

  protected:
    void closeEvent(QCloseEvent* e) override;

  private:
    void finished(WordIndexBuilder::Outcome outcome);

    IndexDbServices services_;
    QString folder_;
    QList<IndexField> fields_;
    std::function<void()> rowHook_;
    std::optional<WordIndexBuilder::Outcome> outcome_;
    std::unique_ptr<platform::LongWork> work_;
    bool closeWhenDone_ = false;

    QLabel* baseName_ = nullptr;
    QListWidget* list_ = nullptr;
    QPushButton* choose_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* markAll_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QLabel* fieldLine_ = nullptr;
    QLabel* percentLine_ = nullptr;
    QLabel* timeLine_ = nullptr;
    QProgressBar* picture_ = nullptr;
};

// "Сервіс" > "Індексація": one word-index window at a time, a centred child of the main
// window (its area, and addChild placing a child there), made active again when it is open
// already. It is no database window and stays out of the main
// window's ChildForms, so a database opens beside it (a build then finds the container in
// use and says so).
platform::Status showIndexWindow(QPointer<indexdb>& window, QMdiArea& area,
                                 const std::function<void(QWidget*)>& addChild,
                                 const std::function<IndexDbServices()>& services);

}  // namespace search
