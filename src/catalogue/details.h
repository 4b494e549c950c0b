#pragma once
// The customer's and the supplier's details (htm/UserData.xml, htm/TarveskData.xml) as the
// settings dialog shows them: the form the order options stylesheet makes of a file, and the
// form's entries written back. The forms are the order options' (ordering/details.h).

#include <QString>

#include "platform/result.h"

namespace catalogue {

struct DetailsPage {
    QString html;  // the form, or the failure text
    bool loaded = false;
};

class DetailsForms {
  public:
    virtual ~DetailsForms() = default;
    // The form of a details file (relative to the program folder); on any failure the text
    // "Не вдалось завантажити файл " with the file's full path.
    virtual DetailsPage loadxml(const QString& programFolder, const QString& file) = 0;
    // The script that reads the entries of a shown form, as JSON.
    virtual QString entriesScript() = 0;
    // The entries (that JSON) written into the file (replaced only when completely written).
    virtual platform::Status scanxmlnodes(const QString& programFolder, const QString& file,
                                          const QString& entriesJson) = 0;
};

}  // namespace catalogue
