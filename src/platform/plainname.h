#pragma once
// File names built from stored values (ids, codes, names) pass this one check before they
// are joined to a folder.

#include <QString>

#include "platform/result.h"

namespace platform {

// One plain name that stays in the folder it is joined to. Refused: an empty name, "." and
// "..", folder separators of either system, a drive colon, control characters, the
// characters no Windows share takes (* ? " < > |), a leading or trailing blank, and more
// than 255 bytes. The message names it.
Status checkPlainName(const QString& name);

}  // namespace platform
