// The fixed list of the database codes that have a report wizard.
#include "reports/reports4417.h"
#include "reports/reports7718.h"
#include "reports/reports7719.h"
#include "reports/reportset.h"

namespace reports {

bool hasWizard(const QString& code) {
    static const QStringList codes{QStringLiteral("4417"), QStringLiteral("4417wcr"),
                                   QStringLiteral("7718"), QStringLiteral("7719")};
    return codes.contains(code.trimmed());
}

std::unique_ptr<ReportSet> wizardFor(const QString& code, const ReportContext& context) {
    const QString c = code.trimmed();
    if (c == QLatin1String("4417"))
        return std::make_unique<Reports4417>(context, Reports4417::Variant::Base);
    if (c == QLatin1String("4417wcr"))
        return std::make_unique<Reports4417>(context, Reports4417::Variant::Wcr);
    if (c == QLatin1String("7718")) return std::make_unique<Reports7718>(context);
    if (c == QLatin1String("7719")) return std::make_unique<Reports7719>(context);
    return nullptr;
}

}  // namespace reports
