#pragma once
// The desktop shortcuts' table data\ShortCuts and their look-ups in the catalogue.

#include "catalogue/shortcutrows.h"

namespace catalogue {

class ShortcutTable : public ShortcutStore {
  public:
    explicit ShortcutTable(QString programFolder) : folder_(std::move(programFolder)) {}
    QString tablePath() const;

    platform::Result<std::optional<QList<ShortcutRow>>> read() override;
    platform::Status write(const QList<ShortcutRow>& rows) override;
    std::optional<ShortcutDatabase> lookup(const QString& id) override;

  private:
    QString folder_;
};

}  // namespace catalogue
