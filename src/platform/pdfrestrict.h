#pragma once
// Restricted copies of PDF files: readable in any viewer, not printable, text not extractable.

#include <QString>

#include "platform/result.h"

namespace platform {

// Writes `target` as a copy of `source` encrypted by qpdf (AES-256, an empty user password and
// a random owner password that is never kept) with printing and extraction forbidden. qpdf is
// started with an argument vector; the passwords reach it through a private argument file, not
// its command line. Fails when qpdf is missing, fails or leaves no file.
Status restrictPdf(const QString& source, const QString& target);

}  // namespace platform
