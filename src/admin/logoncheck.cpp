// The log-on check, with the first administrator of an empty users table.
#include "admin/admin.h"

#include "admin/adminrows.h"
#include "admin/admintables.h"
#include "admin/passwordhash.h"
#include "catalogue/settings.h"
#include "platform/clock.h"
#include "platform/errorlog.h"
#include "platform/runcontext.h"
#include "platform/uniquename.h"

namespace admin {

using namespace rows;

QString admin::initialAdminPassword() const {
    // The installation's initial administrator password is a setting, shipped as "907".
    auto v = catalogue::readSetting(catalogue::settingsTablePath(ctx_.dirstart),
                                    QStringLiteral("AdminPassword"));
    if (v && *v) return (**v).trimmed();
    return QStringLiteral("907");
}

bool admin::checkpass(const QString& luser, const QString& lpass) {
    const QString dir = workstationFolder();
    // Rows marked deleted count here until a leaving run packs the table.
    auto person = LockedTable::open(tableFile(dir, kPerson), false);
    if (!person) return false;
    if ((*person)->recordCount() == 0) {
        const QString iff = platform::uniqueName(clock_ ? *clock_ : platform::Clock::current());
        const QString hash = hashPassword(initialAdminPassword(), iterations_);
        if (hash.isEmpty()) return false;
        auto added = (*person)->append(
            {{QStringLiteral("iff"), Value::text(iff)},
             {QStringLiteral("PIB"), Value::text(QStringLiteral("Адміністратор"))},
             {QStringLiteral("Login"), Value::text(QStringLiteral("admin"))},
             {QStringLiteral("Password"), Value::text(hash)}});
        if (added) {
            if (auto connect = LockedTable::open(tableFile(dir, kConnect), false)) {
                for (const CatalogueBase& b : catalogueBases())
                    platform::ignoreResult(
                        (*connect)->append(
                            {{QStringLiteral("iff"), Value::text(platform::uniqueName())},
                             {QStringLiteral("DataModify"), Value::dateTime(now())},
                             {QStringLiteral("Iff_kor"), Value::text(iff)},
                             {QStringLiteral("Iff_base"), Value::text(b.key)},
                             {QStringLiteral("Iff_group"), Value::text(QStringLiteral(",1"))}}),
                        "the database is listed again on the next log-on");
            }
        }
    }
    const QString login = luser.trimmed();
    Reader rd(**person);
    while (rd.next()) {
        if (textOf(rd, QStringLiteral("Login")) != login) continue;
        auto stored = rd.value(QStringLiteral("Password"));
        const QString value = stored ? stored->asText() : QString();
        if (!passwordMatches(value, lpass)) continue;
        ctx_.iduser = textOf(rd, QStringLiteral("iff"));
        // A password an earlier installation kept in clear is stored hashed from now on.
        if (isLegacyClearPassword(value) && passwordsFit(**person)) {
            const QString hash = hashPassword(lpass, iterations_);
            if (!hash.isEmpty())
                platform::ignoreResult(
                    (*person)->replace(rd.recno(), QStringLiteral("Password"), Value::text(hash)),
                    "the clear password stays until the next log-on");
        }
        return true;
    }
    return false;
}

}  // namespace admin
