#pragma once
// The browser's print list and document order window: the marked rows that the browser put
// into Printcursor or ordercursor, shown by the ordering subsystem's windows.

#include "browser/orders.h"

namespace platform {
class Launcher;
class RunContext;
}  // namespace platform

namespace browsing {

class ListOrdersService : public OrdersService {
  public:
    ListOrdersService(platform::Messages* messages, platform::RunContext* context)
        : messages_(messages), context_(context) {}
    void printlist(browser& owner) override;
    void orderhtml(browser& owner) override;
    // Tests put a recording desktop in place of the real one.
    platform::Launcher* launcher = nullptr;

  private:
    platform::Messages* messages_;
    platform::RunContext* context_;
};

}  // namespace browsing
