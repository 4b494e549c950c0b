#include "search/displayfunctions.h"

#include "model/cription.h"

namespace search {

bool DisplayFunctions::known(const QString& name) {
    const QString n = name.trimmed();
    return n.isEmpty() || n.compare(QLatin1String("decr"), Qt::CaseInsensitive) == 0;
}

std::optional<xbase::Value> DisplayFunctions::apply(const QString& name,
                                                    const xbase::Value& value) const {
    const QString n = name.trimmed();
    if (n.isEmpty()) return value;
    if (n.compare(QLatin1String("decr"), Qt::CaseInsensitive) == 0) {
        // Only text is enciphered; anything else is not the column the schema means.
        if (!value.isNull() && !value.isText()) return std::nullopt;
        return model::decr(cipher_, value);
    }
    return std::nullopt;
}

}  // namespace search
