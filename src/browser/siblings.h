#pragma once
// What the sibling programs take of the browser's documents.

#include <QString>

#include "platform/siblingprogram.h"

namespace browsing {

using platform::runSibling;
using platform::siblingProgram;

// The document id as the programs take it: trimmed, each blank the trade mark sign (153 of
// Windows-1251), so that the programs can tell it from their other arguments.
QString siblingDocumentId(const QString& id);

}  // namespace browsing
