#pragma once
// The details files of the settings dialog (htm/UserData.xml, htm/TarveskData.xml) over the
// order options' XML forms.

#include <QString>

#include "catalogue/details.h"
#include "ordering/orderdata.h"
#include "platform/result.h"

namespace ordering {

// The form of a details file (relative to the program folder); on any failure the text
// "Не вдалось завантажити файл " with the file's full path.
catalogue::DetailsPage loadxml(const QString& programFolder, const QString& file);
// The form's entries written into the file (replaced only when completely written).
platform::Status scanxmlnodes(const QString& programFolder, const QString& file,
                              const HeaderEntries& entries);

class DetailsFiles : public catalogue::DetailsForms {
  public:
    catalogue::DetailsPage loadxml(const QString& programFolder, const QString& file) override {
        return ordering::loadxml(programFolder, file);
    }
    QString entriesScript() override { return formEntriesScript(QString()); }
    platform::Status scanxmlnodes(const QString& programFolder, const QString& file,
                                  const QString& entriesJson) override {
        return ordering::scanxmlnodes(programFolder, file, formEntriesFromJson(entriesJson));
    }
};

}  // namespace ordering
