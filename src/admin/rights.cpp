// The rights test over the user's effective rights.
#include "admin/admin.h"

#include "admin/adminrows.h"
#include "admin/admintables.h"
#include "admin/rightslist.h"
#include "platform/messages.h"
#include "platform/runcontext.h"
#include "platform/text.h"

namespace admin {

using namespace rows;

void admin::create_rigth() {
    rights_.clear();
    anyBase_.clear();
    onBase_.clear();
    const QString dir = workstationFolder();
    struct Group {
        int iff;
        QString right;
    };
    std::vector<Group> groups;
    std::vector<std::pair<int, QString>> access;
    if (auto t = openShared(tableFile(dir, kGroup))) {
        Reader rd(**t);
        while (rd.next())
            groups.push_back(
                {int(numberOf(rd, QStringLiteral("Iff"))), textOf(rd, QStringLiteral("Right"))});
    }
    if (auto t = openShared(tableFile(dir, kAccess))) {
        Reader rd(**t);
        while (rd.next())
            access.emplace_back(int(numberOf(rd, QStringLiteral("iff"))),
                                textOf(rd, QStringLiteral("namePr")));
    }
    auto connect = openShared(tableFile(dir, kConnect));
    if (!connect) return;
    const QString user = ctx_.iduser.trimmed();
    QSet<QString> entered;
    Reader rd(**connect);
    while (rd.next()) {
        if (textOf(rd, QStringLiteral("Iff_kor")) != user) continue;
        const QString base = textOf(rd, QStringLiteral("Iff_base"));
        const QString groupList = textOf(rd, QStringLiteral("Iff_group"));
        const QString own = textOf(rd, QStringLiteral("Iff_right"));
        std::vector<const Group*> mine;
        for (const Group& g : groups)
            if (IsInCondition(QString::number(g.iff), groupList)) mine.push_back(&g);
        for (const auto& [iff, namePr] : access) {
            const QString number = QString::number(iff);
            bool held = IsInCondition(number, own);
            for (size_t i = 0; !held && i < mine.size(); ++i)
                held = IsInCondition(number, mine[i]->right);
            if (!held) continue;
            const QString once = base + u'\n' + number;
            if (entered.contains(once)) continue;
            entered.insert(once);
            rights_.push_back({base, iff, namePr});
            const QString lower = namePr.toLower();
            anyBase_.insert(lower);
            onBase_.insert(lower + u'\n' + base);
        }
    }
}

bool admin::holdsRight(const QString& key, const QString& dbKey) const {
    const QString lower = key.trimmed().toLower();
    if (dbKey.isEmpty()) return anyBase_.contains(lower);
    return onBase_.contains(lower + u'\n' + dbKey.trimmed());
}

bool admin::verefy_user(const QString& cprog, const QString& ciddata) {
    if (!ctx_.gmultiuser) return true;
    const int dot = int(cprog.lastIndexOf(u'.'));
    const QString key = dot >= 0 ? cprog.mid(dot + 1) : cprog;
    QString db;
    if (!ciddata.isEmpty()) {
        db = ciddata.trimmed();
        for (const CatalogueBase& b : cachedCatalogue())
            if (b.id == ciddata.trimmed()) {
                db = b.key;
                break;
            }
    }
    if (ctx_.username == QLatin1String("admin") || holdsRight(key, db)) {
        reestr_data(key, db);
        return true;
    }
    // A print refused to a user who may view the texts ends without a word: the viewer
    // shows them restricted instead.
    if (key.compare(QLatin1String("PrintDoc"), Qt::CaseInsensitive) == 0 &&
        holdsRight(QStringLiteral("PreviewDoc"), db))
        return false;
    if (ctx_.messages)
        ctx_.messages->ask(QStringLiteral("У Вас відсутні права для виконнання даної операції..."),
                           platform::mb::Ok + platform::mb::IconInformation,
                           QStringLiteral("Повідомлення..."), kMessageTimeoutMs);
    return false;
}

}  // namespace admin
