#pragma once
// The .docx templates of the report wizards, written into the program folder's Reports.

#include <QString>

#include "platform/result.h"

namespace reports {

// The list templates (an empty body, the bookmarks base and today in the page header), the
// count table of the fund register and the two bibliographic cards.
platform::Status writeWizardTemplates(const QString& reportsFolder);

}  // namespace reports
