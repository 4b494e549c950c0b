#include "platform/clock.h"

#include <QElapsedTimer>

namespace platform {
namespace {

class SystemClock : public Clock {
  public:
    SystemClock() { timer_.start(); }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 elapsedMs() const override { return timer_.elapsed(); }

  private:
    QElapsedTimer timer_;
};

Clock* g_current = nullptr;

}  // namespace

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

Clock& Clock::current() { return g_current ? *g_current : system(); }

void Clock::setCurrent(Clock* clock) { g_current = clock; }

}  // namespace platform
