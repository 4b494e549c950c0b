#pragma once
// Long work off the window thread. A LongWork runs one job at a time in a worker thread of its
// own: the job opens its own engine handles there, checks cancelled() every few milliseconds
// of work, and reports progress through post(), which runs a call on the thread that owns the
// LongWork (the window thread) in order. When the job returns, its result is applied there too,
// and the commands the window disabled for the run are enabled again.
//
// Progress that arrives faster than the window can draw is coalesced by Coalesced: the latest
// value wins and at most one call is queued at a time, so a tight loop cannot flood the event
// queue.

#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/messages.h"

class QThread;

namespace platform {

// The cancel flag a job checks. Shared by the job and whoever may cancel it.
class CancelFlag {
  public:
    void cancel() { flag_.store(true, std::memory_order_relaxed); }
    bool cancelled() const { return flag_.load(std::memory_order_relaxed); }
    void reset() { flag_.store(false, std::memory_order_relaxed); }

  private:
    std::atomic<bool> flag_{false};
};

// Runs `call` on the thread of `home`, after every call posted there before it; dropped when
// `home` is gone by then.
void postTo(QObject* home, std::function<void()> call);

// What a running job sees.
class WorkContext {
  public:
    WorkContext(const CancelFlag& cancel, QObject* home) : cancel_(cancel), home_(home) {}
    bool cancelled() const { return cancel_.cancelled(); }
    const CancelFlag& cancelFlag() const { return cancel_; }
    // Runs `call` on the window thread, after every call posted before it.
    void post(std::function<void()> call) const { postTo(home_, std::move(call)); }
    QObject* home() const { return home_; }

  private:
    const CancelFlag& cancel_;
    QObject* home_;
};

// The latest value of something the worker reports, delivered to the window thread at most
// one queued call at a time.
template <class T>
class Coalesced {
  public:
    Coalesced(QObject* home, std::function<void(const T&)> show)
        : state_(std::make_shared<State>()), home_(home) {
        state_->show = std::move(show);
    }
    void set(T value);

  private:
    struct State {
        std::mutex mutex;
        std::optional<T> latest;
        bool queued = false;
        std::function<void(const T&)> show;
    };
    std::shared_ptr<State> state_;
    QObject* home_;
};

class LongWork : public QObject {
    Q_OBJECT
  public:
    // The outcome applied on the window thread: cancelled says whether the job saw Cancel
    // (it is the job's own word whether it stopped early).
    using Job = std::function<void(WorkContext&)>;
    using Apply = std::function<void(bool cancelled)>;

    explicit LongWork(QObject* parent = nullptr);
    // Cancels a running job and waits for it; the apply step of that job is not run.
    ~LongWork() override;

    // Starts `job` in the worker; false while another job runs. `apply` runs on this object's
    // thread once the job has returned.
    bool start(Job job, Apply apply = {});
    bool running() const { return running_; }
    void cancel() { cancel_.cancel(); }
    bool cancelRequested() const { return cancel_.cancelled(); }
    // For the job's own services (a transfer, a script) to watch; cleared by each start().
    const CancelFlag& cancelFlag() const { return cancel_; }

    // Objects with an "enabled" property (actions, buttons, windows) that conflict with the
    // work: disabled while a job runs, enabled again after it unless they were disabled before.
    void disableWhileRunning(QObject* object);

    // Runs the event loop until the job has ended and its result was applied (for callers
    // that must have the result before they go on, and for tests).
    void waitForFinished();

  signals:
    void started();
    void finished(bool cancelled);

  private:
    void done();

    CancelFlag cancel_;
    QThread* thread_ = nullptr;
    Apply apply_;
    bool running_ = false;
    std::vector<QPointer<QObject>> conflicting_;
    std::vector<QPointer<QObject>> disabled_;
};

// Messages for a job: each question is asked by `target` on the thread of `home` (the
// window's), the job waiting for the answer; asked on that thread itself, it goes straight
// through.
class HomeThreadMessages : public Messages {
  public:
    HomeThreadMessages(Messages* target, QObject* home) : target_(target), home_(home) {}
    int ask(const QString& text, int type, const QString& title = QString(), int timeoutMs = 0,
            const QString& checkText = QString()) override;
    std::optional<QString> pickFile(const QString& title, const QString& startFolder,
                                    const QString& filters = QString(),
                                    bool forSave = false) override;
    std::optional<QString> pickFolder(const QString& title, const QString& startFolder,
                                      const QString& prompt = QString()) override;

  private:
    void onHome(const std::function<void()>& call);
    Messages* target_;
    QPointer<QObject> home_;
};

// Runs a program (an argument vector, never a shell) and waits for it with this thread's event
// loop running, so the window repaints and its timers run meanwhile; the user's input waits,
// as no command of the window may start beside the program. timeoutMs > 0 ends a program that
// runs longer. Its exit code, -1 when it crashed or was ended, -2 when it could not start.
int executeWithEventLoop(const QString& program, const QStringList& args, int timeoutMs = 0,
                         const QString& workingFolder = QString());

// Runs `job` in a worker and keeps this thread's event loop running until it returns (the
// user's input waits). For work that must finish before the caller goes on but must not
// freeze the window.
void runWithEventLoop(const std::function<void()>& job);
// The same on the application's (window) thread; anywhere else `job` runs right here.
void runOffWindowThread(const std::function<void()>& job);

template <class T>
void Coalesced<T>::set(T value) {
    bool queue = false;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->latest = std::move(value);
        if (!state_->queued) queue = state_->queued = true;
    }
    if (!queue) return;
    std::shared_ptr<State> state = state_;
    postTo(home_, [state] {
        std::optional<T> v;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            v.swap(state->latest);
            state->queued = false;
        }
        if (v && state->show) state->show(*v);
    });
}

}  // namespace platform
