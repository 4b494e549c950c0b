#pragma once
// What the browser hands to the orders subsystem: the print list over Printcursor and the
// order window over ordercursor. The orders code fills this in; until then both say plainly
// that they are not there yet.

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

class NoOrdersService : public OrdersService {
  public:
    explicit NoOrdersService(platform::Messages* messages) : messages_(messages) {}
    void printlist(browser&) override {
        platform::tellNotYet(messages_, QStringLiteral("Друк переліку документів ще не доступний."));
    }
    void orderhtml(browser&) override {
        platform::tellNotYet(messages_, QStringLiteral("Замовлення документів ще не доступне."));
    }

  private:
    platform::Messages* messages_;
};

}  // namespace browsing
