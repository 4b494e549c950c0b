/*
 * Keeps the desktop shortcuts in a table under the program folder. Reading turns each record into
 * a row in table order, and writing replaces the whole table with the list it is given, so a
 * caller changes one shortcut by reading, editing the list and writing all of it back. A look-up
 * goes through the catalogue instead and does not touch the table.
 */
#include "catalogue/shortcutstore.h"

#include <QDir>
#include <QFile>

#include "catalogue/catalogue.h"
#include "catalogue/dbfutil.h"

namespace catalogue {

using platform::Result;
using platform::Status;

QString ShortcutTable::tablePath() const {
    return existingOr(QDir(folder_).filePath(QStringLiteral("data/ShortCuts.dbf")));
}

Result<std::optional<QList<ShortcutRow>>> ShortcutTable::read() {
    using Rows = std::optional<QList<ShortcutRow>>;
    // A missing table is a success without a list, which callers can tell from an empty list: a
    // table that has no rows.
    if (!QFile::exists(tablePath())) return Rows();
    auto t = openShared(tablePath());
    if (!t) return t.status();
    QList<ShortcutRow> rows;
    xbase::Reader r(**t);
    while (r.next())
        rows.append({textOf(r, QStringLiteral("id")), textOf(r, QStringLiteral("dbid")),
                     textOf(r, QStringLiteral("caption")), int(numberOf(r, QStringLiteral("left"))),
                     int(numberOf(r, QStringLiteral("top")))});
    // The loop ends both at the last record and on a read error, so the reader is asked
    // afterwards; otherwise a list cut short would pass for the whole one.
    if (r.problem().kind != xbase::ErrorKind::None) return r.problem().status();
    return Rows(rows);
}

Status ShortcutTable::write(const QList<ShortcutRow>& rows) {
    xbase::TableSpec spec;
    spec.format = xbase::TableFormat::VisualFoxPro;
    spec.fields = {{QStringLiteral("ID"), xbase::FieldType::Character, 12},
                   {QStringLiteral("DBID"), xbase::FieldType::Character, 240},
                   {QStringLiteral("CAPTION"), xbase::FieldType::Character, 240},
                   {QStringLiteral("LEFT"), xbase::FieldType::Integer, 4},
                   {QStringLiteral("TOP"), xbase::FieldType::Integer, 4}};
    return writeTableAnew(tablePath(), spec, [&](xbase::Table& t) {
        for (const ShortcutRow& row : rows) {
            auto rec = t.append({{QStringLiteral("ID"), xbase::Value::text(row.id)},
                                 {QStringLiteral("DBID"), xbase::Value::text(row.dbid)},
                                 {QStringLiteral("CAPTION"), xbase::Value::text(row.caption)},
                                 {QStringLiteral("LEFT"), xbase::Value::number(row.left)},
                                 {QStringLiteral("TOP"), xbase::Value::number(row.top)}});
            if (!rec) return rec.status();
        }
        return Status::ok();
    });
}

std::optional<ShortcutDatabase> ShortcutTable::lookup(const QString& id) {
    if (id.trimmed().isEmpty()) return std::nullopt;
    auto entry = Catalogue::inProgramFolder(folder_).find(id, true);
    // A failed search and an id the catalogue lacks both give no database.
    if (!entry || !*entry) return std::nullopt;
    const CatalogueEntry& e = **entry;
    QString folder = folderPart(e.dbpath);
    return ShortcutDatabase{e.name, folder, e.comment};
}

}  // namespace catalogue
