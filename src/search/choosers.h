#pragma once
// Ways for the indexing window to learn which database to index.

#include <QString>
#include <functional>
#include <optional>

#include "search/indexdb.h"

namespace platform {
class Messages;
}
namespace kernel {
class OpenDialog;
}  // namespace kernel

namespace search {

// The catalogue's open dialog: its id gives the entry's name and database folder from
// programFolder/bases.dbf. Nothing when the dialog is cancelled or the entry has no folder.
std::function<std::optional<ChosenDatabase>()> catalogueChooser(kernel::OpenDialog& dialog,
                                                                const QString& programFolder);

// The name of a catalogue entry (bases.dbf, id matched trimmed and case-blind); empty when
// there is none.
QString catalogueName(const QString& programFolder, const QString& id);

// Until a catalogue dialog is at hand: the user picks the database's container file; the
// database is named after its folder.
std::function<std::optional<ChosenDatabase>()> containerFileChooser(platform::Messages& messages,
                                                                    const QString& startFolder);

}  // namespace search
