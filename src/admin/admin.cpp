// The administration object: its state, the machine name, the clock and the catalogue.
#include "admin/admin.h"

#include <QFileInfo>
#include <QSysInfo>

#include "admin/adminrows.h"
#include "admin/admintables.h"
#include "admin/passwordhash.h"
#include "catalogue/catalogue.h"
#include "platform/clock.h"
#include "platform/runcontext.h"

namespace admin {

using namespace rows;

namespace {

// Only these two exact sequences are removed; other tags, or the same ones in another order or
// case, stay in the text.
QString stripMarkup(QString s) {
    s.remove(QStringLiteral("<B><I>"));
    s.remove(QStringLiteral("</I></B>"));
    return s;
}

}  // namespace

// The context is held by reference and the clock by pointer, neither owned, so both must outlive
// this object.
admin::admin(platform::RunContext& context, AdminHooks hooks, const platform::Clock* clock)
    : ctx_(context),
      hooks_(std::move(hooks)),
      clock_(clock),
      iterations_(kDefaultPasswordIterations) {
    setMachineName(QSysInfo::machineHostName());
}

void admin::setMachineName(const QString& name) {
    const QString n = name.trimmed();
    // Keeps the end of a long name: one of 20 characters loses its first 5. The limit of 15 equals
    // the width of the Nmash field in fbdmonitor.
    mashname = n.size() > 15 ? n.right(15) : n;
}

QDateTime admin::now() const { return (clock_ ? *clock_ : platform::Clock::current()).now(); }

QString admin::workstationFolder() const { return adminFolder(ctx_.drvessar); }

platform::Status admin::create() { return create_table(ctx_.drvessar); }

platform::Status admin::create_table(const QString& folder) {
    return ::admin::create_table(folder);
}

void admin::logon(platform::RunContext& context) {
    if (hooks_.logonDialog)
        hooks_.logonDialog(context);
    else
        context.dostup = 0;
}

// --- The catalogue -------------------------------------------------------------------

QString admin::databaseKey(const QString& dbpath) const {
    if (dbpath.trimmed().isEmpty()) return QString();
    const QString local = platform::resolvePath(dbpath.trimmed(), ctx_.dirstart);
    if (!QFileInfo(local).isFile()) return QString();
    // A relative dbpath is resolved against dirstart before it is shortened. Cutting to kKeyWidth
    // here gives callers the key in the same form as it is stored.
    return platform::ShortPath(local).left(kKeyWidth);
}

std::vector<CatalogueBase> admin::catalogueBases() const {
    std::vector<CatalogueBase> out;
    auto rows = catalogue::Catalogue::inProgramFolder(ctx_.dirstart).all();
    // A catalogue that cannot be read gives an empty list, so callers see no error.
    if (!rows) return out;
    for (const catalogue::CatalogueEntry& e : *rows) {
        CatalogueBase b{e.id, e.name, e.comment, e.dbpath, databaseKey(e.dbpath), QString()};
        if (!b.key.isEmpty()) b.folder = withSlash(QFileInfo(b.key).absolutePath());
        out.push_back(std::move(b));
    }
    return out;
}

const std::vector<CatalogueBase>& admin::cachedCatalogue() const {
    // The rights test runs before every command: the catalogue is read again only when its
    // file changed.
    if (cataloguePath_.isEmpty() || !QFileInfo::exists(cataloguePath_))
        cataloguePath_ = catalogue::Catalogue::inProgramFolder(ctx_.dirstart).path();
    const QFileInfo fi(cataloguePath_);
    const QDateTime stamp = fi.lastModified();
    // The initial size of -1 forces the first read. A missing file is recorded as size 0, so it is
    // not read again on each call. The returned reference shows new contents after the next
    // reload.
    if (catalogueSize_ < 0 || stamp != catalogueStamp_ || fi.size() != catalogueSize_) {
        catalogue_ = catalogueBases();
        catalogueStamp_ = stamp;
        catalogueSize_ = fi.exists() ? fi.size() : 0;
    }
    return catalogue_;
}

QString admin::baseText(const QString& key, QString* dbpath) const {
    for (const CatalogueBase& b : cachedCatalogue()) {
        // Rows without a key are skipped first, so an empty key never matches a row whose database
        // file is missing.
        if (b.key.isEmpty() || b.key != key) continue;
        if (dbpath) *dbpath = b.dbpath;
        const QString comment = stripMarkup(b.comment).trimmed();
        // The catalogue name stands in when the comment is blank once its markup is gone.
        return (comment.isEmpty() ? b.name : comment).left(100);
    }
    if (dbpath) dbpath->clear();
    return QString();
}

}  // namespace admin
