#pragma once
// The windows the main window opens by name, over the run's services: one method per window,
// each building the window's services from the run and showing it as it is shown.

#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "catalogue/regext.h"
#include "kernel/openbase.h"
#include "ordering/details.h"
#include "platform/filerunner.h"
#include "platform/result.h"
#include "platform/secret.h"
#include "shell/mavazeru.h"

namespace browsing {
class BrowserOpener;
}
namespace catalogue {
class settings;
}
namespace kernel {
class Administration;
}
namespace maintenance {
class frmprogress;
}
namespace model {
class Cription;
}
namespace platform {
class CancelFlag;
class Messages;
class RunContext;
}  // namespace platform
namespace search {
class indexdb;
}

namespace app {

// "Відкрити...": the catalogue's open dialog over the program folder's catalogue.
class CatalogueOpenDialog : public kernel::OpenDialog {
  public:
    CatalogueOpenDialog(const platform::RunContext& ctx, platform::Messages& messages)
        : ctx_(ctx), messages_(messages) {}
    void setParent(QWidget* parent) { parent_ = parent; }
    std::optional<QString> run() override;

  private:
    const platform::RunContext& ctx_;
    platform::Messages& messages_;
    QWidget* parent_ = nullptr;
};

struct RunServices {
    platform::RunContext& ctx;
    platform::Messages& messages;
    kernel::Administration& administration;
    model::Cription& fieldCipher;
    shell::mavazeru& main;
    browsing::BrowserOpener& opener;
    CatalogueOpenDialog& openDialog;
};

class RunWindows {
  public:
    explicit RunWindows(RunServices s);
    ~RunWindows();

    // Gives the main window an opener for every window below.
    void wire();

    // "Сервіс" > "Індексація", deciphering with the run's field cipher.
    platform::Status indexdb();
    // "Настройки": modeless, one at a time, over the database open at that moment.
    platform::Status settings();
    // "Реанімація БД": one modeless verification window for the run.
    platform::Status frmprogress();
    platform::Status baseprop();
    // "Архівація Бази Даних" and "Відновлення з архіву Бази Даних", both modal.
    platform::Status createarchive();
    platform::Status extractarchive();
    // "Права користувачів": the administration window, modal and maximised.
    platform::Status frmpermiss();
    // "Монітор користувачів" and "Журнал доступу": modal and maximised, no right asked.
    platform::Status frmmonitor();
    platform::Status frmlog();
    // The groups editor, modeless; it writes nothing.
    platform::Status frmgroup();
    // "Оновити": the update wizard, modal, over the run's program folder.
    platform::Status updatewin();

    // The program update: offered at start, handed to the external updater on a click.
    std::optional<shell::mavazeru::ProgramUpdateOffer> checkProgramUpdate(
        const platform::CancelFlag& cancel) const;
    void launchProgramUpdate();

  private:
    // The administration object of a multi-user run, or none.
    kernel::Administration* multiUserAdministration() const;

    RunServices s_;
    platform::DesktopLauncher launcher_;
    catalogue::Associations associations_;
    platform::UserSecret userSecret_;
    ordering::DetailsFiles detailsFiles_;
    QPointer<search::indexdb> indexWindow_;
    QPointer<catalogue::settings> settingsWindow_;
    QPointer<maintenance::frmprogress> progressWindow_;
};

// Multi-user mode: the administration object with the log-on dialog over its check.
std::unique_ptr<kernel::Administration> multiUserAdministration(platform::RunContext& ctx,
                                                                platform::Messages& messages);

}  // namespace app
