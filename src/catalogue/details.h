#pragma once
// The customer's and the supplier's details (htm/UserData.xml, htm/TarveskData.xml): the
// form the order options stylesheet makes of a file, and the form's entries written back.

#include <QString>

#include "ordering/orderdata.h"
#include "platform/result.h"

namespace catalogue {

struct DetailsPage {
    QString html;  // the form, or the failure text
    bool loaded = false;
};

// The form of a details file (relative to the program folder); on any failure the text
// "Не вдалось завантажити файл " with the file's full path.
DetailsPage loadxml(const QString& programFolder, const QString& file);
// The form's entries written into the file (replaced only when completely written).
platform::Status scanxmlnodes(const QString& programFolder, const QString& file,
                              const ordering::HeaderEntries& entries);

}  // namespace catalogue
