#pragma once
// What the browser hands to the orders subsystem: the print list over Printcursor and the
// order window over ordercursor (ListOrdersService; tests put their own in its place).

#include "platform/messages.h"

namespace browsing {

class browser;

class OrdersService {
  public:
    virtual ~OrdersService() = default;
    // forms\printlist and forms\orderhtml with the browser as their argument.
    virtual void printlist(browser& owner) = 0;
    virtual void orderhtml(browser& owner) = 0;
};

}  // namespace browsing
