#pragma once
// The desktop shortcuts' table data\ShortCuts and their look-ups in the catalogue.

#include "shell/shortcuts.h"

namespace catalogue {

class ShortcutTable : public shell::ShortcutStore {
  public:
    explicit ShortcutTable(QString programFolder) : folder_(std::move(programFolder)) {}
    QString tablePath() const;

    platform::Result<std::optional<QList<shell::ShortcutRow>>> read() override;
    platform::Status write(const QList<shell::ShortcutRow>& rows) override;
    std::optional<shell::ShortcutDatabase> lookup(const QString& id) override;

  private:
    QString folder_;
};

}  // namespace catalogue
