#pragma once
// The main window's copy of the settings table data\settings: one text per row, readable by
// name. It is a map of its own, so that a row can never overwrite a member of the window
// (progversion, pathupdater, updfile, kodbd, ...) and so redirect the program.

#include <QList>
#include <QMap>
#include <QString>
#include <utility>

#include "platform/result.h"

namespace kernel {

class SettingsRows {
  public:
    // Reads every live row of the table in table order; a later row of the same caption
    // (compared without regard to case) replaces an earlier one. A missing table gives no
    // rows and is no failure (the table is installed data the program does not make).
    platform::Status load(const QString& path);

    bool contains(const QString& caption) const;
    // The trimmed value, or an empty text when there is no such row.
    QString value(const QString& caption) const;
    // The value of the first row of the caption, as the readers of one key take it (the
    // window's properties take the last).
    QString firstValue(const QString& caption) const;
    // The captions as the rows wrote them, in order of first appearance.
    QList<QString> captions() const;
    int size() const { return int(order_.size()); }

  private:
    QMap<QString, std::pair<QString, QString>> rows_;  // folded caption: caption, value
    QMap<QString, QString> firsts_;                    // folded caption: the first value
    QList<QString> order_;
};

}  // namespace kernel
