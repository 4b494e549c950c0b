#include "platform/longwork.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QVariant>

namespace platform {

void postTo(QObject* home, std::function<void()> call) {
    if (!home) return;
    QMetaObject::invokeMethod(home, std::move(call), Qt::QueuedConnection);
}

LongWork::LongWork(QObject* parent) : QObject(parent) {}

LongWork::~LongWork() {
    if (!thread_) return;
    cancel_.cancel();
    thread_->wait();
    delete thread_;
}

bool LongWork::start(Job job, Apply apply) {
    if (running_) return false;
    cancel_.reset();
    apply_ = std::move(apply);
    running_ = true;
    disabled_.clear();
    for (const QPointer<QObject>& o : conflicting_) {
        if (!o || !o->property("enabled").toBool()) continue;
        o->setProperty("enabled", false);
        disabled_.push_back(o);
    }
    QPointer<LongWork> self(this);
    thread_ = QThread::create([this, self, job = std::move(job)] {
        WorkContext context(cancel_, this);
        job(context);
        // Queued behind every progress call the job posted.
        postTo(this, [self] {
            if (self) self->done();
        });
    });
    thread_->setObjectName(QStringLiteral("longwork"));
    thread_->start();
    emit started();
    return true;
}

void LongWork::done() {
    if (!thread_) return;
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    running_ = false;
    for (const QPointer<QObject>& o : disabled_)
        if (o) o->setProperty("enabled", true);
    disabled_.clear();
    const bool cancelled = cancel_.cancelled();
    Apply apply = std::move(apply_);
    apply_ = {};
    if (apply) apply(cancelled);
    emit finished(cancelled);
}

void LongWork::disableWhileRunning(QObject* object) {
    if (!object) return;
    conflicting_.push_back(object);
    if (running_ && object->property("enabled").toBool()) {
        object->setProperty("enabled", false);
        disabled_.push_back(object);
    }
}

void LongWork::waitForFinished() {
    if (!running_) return;
    QEventLoop loop;
    connect(this, &LongWork::finished, &loop, &QEventLoop::quit);
    loop.exec();
}

void HomeThreadMessages::onHome(const std::function<void()>& call) {
    if (!home_ || QThread::currentThread() == home_->thread()) {
        call();
        return;
    }
    QMetaObject::invokeMethod(home_, call, Qt::BlockingQueuedConnection);
}

int HomeThreadMessages::ask(const QString& text, int type, const QString& title, int timeoutMs,
                            const QString& checkText) {
    int answer = 0;
    if (target_) onHome([&] { answer = target_->ask(text, type, title, timeoutMs, checkText); });
    return answer;
}

std::optional<QString> HomeThreadMessages::pickFile(const QString& title,
                                                    const QString& startFolder,
                                                    const QString& filters, bool forSave) {
    std::optional<QString> answer;
    if (target_) onHome([&] { answer = target_->pickFile(title, startFolder, filters, forSave); });
    return answer;
}

std::optional<QString> HomeThreadMessages::pickFolder(const QString& title,
                                                      const QString& startFolder,
                                                      const QString& prompt) {
    std::optional<QString> answer;
    if (target_) onHome([&] { answer = target_->pickFolder(title, startFolder, prompt); });
    return answer;
}

int executeWithEventLoop(const QString& program, const QStringList& args, int timeoutMs,
                         const QString& workingFolder) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    if (!workingFolder.isEmpty()) process.setWorkingDirectory(workingFolder);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &process, &QProcess::kill);
    process.start();
    if (timeoutMs > 0) limit.start(timeoutMs);
    // The end (or a failed start) arrives through the loop, never before it runs.
    if (process.state() != QProcess::NotRunning) loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (process.error() == QProcess::FailedToStart) return -2;
    if (process.exitStatus() == QProcess::CrashExit) return -1;
    return process.exitCode();
}

void runOffWindowThread(const std::function<void()>& job) {
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        runWithEventLoop(job);
    else
        job();
}

void runWithEventLoop(const std::function<void()>& job) {
    QEventLoop loop;
    QThread* thread = QThread::create(job);
    QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread->start();
    // Repaints and timers go on; the user's input waits, as the caller's step is not over.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    thread->wait();
    delete thread;
}

}  // namespace platform
