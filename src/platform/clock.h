#pragma once
// The time source of every rule that depends on the clock, so that tests can set it.

#include <QDateTime>
#include <functional>

namespace platform {

class Clock {
  public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Milliseconds of a monotonic timer, for debounces and time-outs.
    virtual qint64 elapsedMs() const = 0;

    // The clock used where none is passed: the system clock unless a test set another.
    static Clock& system();
    static Clock& current();
    static void setCurrent(Clock* clock);  // nullptr restores the system clock
};

// A clock that moves only when told: for tests.
class ManualClock : public Clock {
  public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0)))
        : now_(std::move(start)) {}
    QDateTime now() const override { return now_; }
    qint64 elapsedMs() const override { return elapsed_; }
    void advanceMs(qint64 ms) {
        now_ = now_.addMSecs(ms);
        elapsed_ += ms;
    }
    void set(const QDateTime& t) { now_ = t; }

  private:
    QDateTime now_;
    qint64 elapsed_ = 0;
};

}  // namespace platform
