#pragma once
// The fixed table of display functions that the schemas name for their fields: each turns a
// stored value into the text that is shown, printed or split into words.

#include <QString>
#include <optional>

#include "xbase/value.h"

namespace model {
class Cription;
}

namespace search {

class DisplayFunctions {
  public:
    // The cipher must outlive the table; it deciphers for decr().
    explicit DisplayFunctions(const model::Cription& cipher) : cipher_(cipher) {}

    // Whether the name is in the table (an empty name means no function and counts as known).
    static bool known(const QString& name);
    // The value through the named function; nothing when the function fails (a name that
    // is not in the table fails for every value).
    std::optional<xbase::Value> apply(const QString& name, const xbase::Value& value) const;

  private:
    const model::Cription& cipher_;
};

}  // namespace search
