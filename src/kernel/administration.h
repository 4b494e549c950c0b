#pragma once
// The administration object of multi-user mode as the shell sees it: created at start-up,
// it logs the user on, keeps the registry of connected users and answers the rights test.
// The administration subsystem implements it; single-user mode uses GrantAllAdministration.

#include <QString>

#include "platform/result.h"

namespace platform {
class RunContext;
}

namespace kernel {

class Administration {
  public:
    virtual ~Administration() = default;
    // Makes the missing administration tables. The caller writes the menu table.
    virtual platform::Status create() = 0;
    // The modal log-on dialog: sets dostup, username and iduser of the run context.
    virtual void logon(platform::RunContext& context) = 0;
    // Takes over (3) or hands out (2) the administration tables.
    virtual void verify_data(int mode) = 0;
    // The splash after the log-on: the administration tables taken over from the newest
    // database while it shows.
    virtual void zastavka() { verify_data(3); }
    // Enters the run into the registry of connected users, and takes it out again.
    virtual void reestr_user() = 0;
    virtual void unreestr_user() = 0;
    // Writes the current activity and database into this run's registry row.
    virtual void reestr_data(const QString& right, const QString& dbPath) = 0;
    // Whether the user holds the right (only the text after its last '.' counts), on the
    // database of that catalogue id or on any. A refusal has been told when false returns.
    virtual bool verefy_user(const QString& right, const QString& dbId = QString()) = 0;
    // Takes over the administration tables of one database (its folder), and hands them to it.
    virtual void verify_in(const QString&) {}
    virtual void verify_out(const QString&) {}
    // Writes one event into the activity log: 2 entering a database, 4 leaving it, 5 and 6
    // a module's start and end, 7 and 8 an action's; kodd is the three-digit log code.
    virtual void createlog(int, const QString& = QString(), const QString& = QString()) {}
};

// Single-user mode: every right is granted, nothing is logged or registered.
class GrantAllAdministration : public Administration {
  public:
    platform::Status create() override { return platform::Status::ok(); }
    void logon(platform::RunContext& context) override;
    void verify_data(int) override {}
    void reestr_user() override {}
    void unreestr_user() override {}
    void reestr_data(const QString&, const QString&) override {}
    bool verefy_user(const QString&, const QString& = QString()) override { return true; }
};

}  // namespace kernel
