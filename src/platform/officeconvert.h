#pragma once
// Word documents and templates of other formats turned into .docx by LibreOffice headless.

#include <QString>

#include "platform/result.h"

namespace platform {

// Writes `target` (.docx) from `source` (a .dot, .doc, .rtf ...), bookmarks and all, with
// LibreOffice started by argument vector under a profile of its own; `target` is replaced only
// once the conversion succeeded. Fails when LibreOffice is missing or fails.
Status convertToDocx(const QString& source, const QString& target);

// A Word template `X.dot` of `folder` beside the built-in `X.docx` of the same name: converted
// into `X.docx` when it is newer than that (so once per change of the .dot), and `X.docx` is
// the template to use either way. `docxName` is "X.docx"; the .dot is matched case-blind.
// Gives the failure of a conversion, after which the built-in one is used.
Status takeCustomisedTemplate(const QString& folder, const QString& docxName);

}  // namespace platform
