#pragma once
// The filter templates of a database folder: the free tables filtertemplate.dbf (one row per
// template) and filterid.dbf (one row per field of the template's dialog). Opened shared for
// each operation and closed again; created on the first template saved.

#include <QString>
#include <vector>

#include "platform/result.h"

namespace search {

struct FilterTemplate {
    QString tkey, tname, tuser;
};

struct FilterValue {
    QString tfieldname;  // lower case
    QString tvalue1, tvalue2;
    QString label;  // the field's display name, for the refusal of a value that does not fit
};

class FilterTemplates {
  public:
    explicit FilterTemplates(QString folder) : folder_(std::move(folder)) {}

    // The templates in table order; none when the table does not exist.
    platform::Result<std::vector<FilterTemplate>> list() const;
    // Stores a template. Refuses a name already present ("Шаблон з такою назвою вже
    // існує!") and any text longer than its column, naming the field, so nothing is cut.
    platform::Status create(const QString& name, const QString& computer,
                            const std::vector<FilterValue>& values) const;
    // Marks the template's rows deleted; fails when there is no such template.
    platform::Status remove(const QString& name) const;
    // The rows of a template key.
    platform::Result<std::vector<FilterValue>> values(const QString& tkey) const;

    static constexpr int kNameWidth = 50, kFieldWidth = 20, kValueWidth = 50;
    static const QString kDuplicate;

  private:
    QString folder_;
};

}  // namespace search
