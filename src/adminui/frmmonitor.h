#pragma once
// The connected-users window: the workstation's copy of the registry of connected users as
// it stands when the window opens. It only reads.

#include <QStringList>
#include <vector>

#include "platform/gui/baseform.h"

namespace platform {
class vcgrid;
}

namespace adminui {

// The rows of a registry table in stored order, six texts each (computer, login, database,
// activity, log-on time, last change; times as day.month.year hours:minutes:seconds).
std::vector<QStringList> registryRows(const QString& path);

// Date-times as the standard settings show them: 24.12.2026 09:05:07; "" when empty.
QString timeText(const QDateTime& t);

class frmmonitor : public platform::baseform {
    Q_OBJECT
  public:
    // adminFolder: the workstation's data/admin.
    explicit frmmonitor(const QString& adminFolder, QWidget* parent = nullptr,
                        const QString& programFolder = QString());
    platform::vcgrid* grid() const { return grid_; }

  private:
    std::vector<QStringList> rows_;
    platform::vcgrid* grid_ = nullptr;
};

}  // namespace adminui
