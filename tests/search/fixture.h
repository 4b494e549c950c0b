#pragma once
// A small documents database in a temporary folder: the container edb with docs, the field
// definitions dbsettings.dbf and the display schemas.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <utility>
#include <vector>

#include "platform/text.h"
#include "xbase/database.h"
#include "xbase/table.h"

namespace testsearch {

struct Doc {
    double id;
    QString nameua;
    QString annot;  // a memo; empty means NULL-free blank
    QString secret;
};

inline bool makeDatabase(const QString& folder, const std::vector<Doc>& docs,
                         bool typeCrypt = false) {
    auto db = xbase::Database::create(QDir(folder).filePath(QStringLiteral("edb.dbc")));
    if (!db) return false;
    xbase::TableSpec spec;
    spec.fields = {{QStringLiteral("id"), xbase::FieldType::Numeric, 10},
                   {QStringLiteral("nameua"), xbase::FieldType::Character, 120},
                   {QStringLiteral("annot"), xbase::FieldType::Memo},
                   {QStringLiteral("secret"), xbase::FieldType::Character, 60}};
    auto t = (*db)->createTable(QStringLiteral("docs"), spec);
    if (!t) return false;
    for (const Doc& d : docs)
        if (!(*t)->append({{QStringLiteral("id"), xbase::Value::number(d.id)},
                           {QStringLiteral("nameua"), xbase::Value::text(d.nameua)},
                           {QStringLiteral("annot"), xbase::Value::text(d.annot)},
                           {QStringLiteral("secret"), xbase::Value::text(d.secret)}}))
            return false;

    xbase::TableSpec defs;
    defs.fields = {{QStringLiteral("id"), xbase::FieldType::Character, 20},
                   {QStringLiteral("caption"), xbase::FieldType::Character, 30},
                   {QStringLiteral("tblname"), xbase::FieldType::Character, 20},
                   {QStringLiteral("fieldtype"), xbase::FieldType::Numeric, 3},
                   {QStringLiteral("values"), xbase::FieldType::Memo}};
    auto s = xbase::Table::create(QDir(folder).filePath(QStringLiteral("dbsettings.dbf")), defs);
    if (!s) return false;
    const QString values =
        typeCrypt ? QStringLiteral("TypeCrypt =1;") : QStringLiteral("TypeCrypt =0;");
    if (!(*s)->append({{QStringLiteral("id"), xbase::Value::text(QStringLiteral("docs"))},
                       {QStringLiteral("caption"), xbase::Value::text(QStringLiteral("docs"))},
                       {QStringLiteral("fieldtype"), xbase::Value::number(-1)},
                       {QStringLiteral("values"), xbase::Value::text(values)}}))
        return false;
    return true;
}

// The schema file with a search list of the given field elements.
inline bool writeSchema(const QString& folder, const QString& fields) {
    QDir(folder).mkpath(QStringLiteral("UsersSettings"));
    QFile f(QDir(folder).filePath(QStringLiteral("UsersSettings/usersSettings.xml")));
    if (!f.open(QIODevice::WriteOnly)) return false;
    const QString xml = QStringLiteral(
                            "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<users>\n"
                            "<User Id=\"Other\"><CurrentSchema name=\"DefaultSchema\"/>"
                            "<schema name=\"DefaultSchema\"><VisualSettings><ScreenSettings>"
                            "<SearchList><fld name=\"docs\"><f id=\"docs_wrong\" Caption=\"Чуже\" "
                            "IndexLen=\"5\"/></fld></SearchList></ScreenSettings></VisualSettings>"
                            "</schema></User>\n"
                            "<User Id=\"DefaultUser\"><CurrentSchema name=\"DefaultSchema\"/>\n"
                            "<schema name=\"DefaultSchema\"><VisualSettings><ScreenSettings>\n"
                            "<SearchList><fld name=\"docs\">\n") +
                        fields +
                        QStringLiteral(
                            "</fld></SearchList></ScreenSettings><PrintList><fld name=\"docs\"/>"
                            "</PrintList></VisualSettings></schema></User>\n</users>\n");
    return f.write(platform::encode(xml, platform::CodePage::Windows1251)) > 0;
}

// The rows of a table as (rowid, word) without their padding.
inline std::vector<std::pair<QString, QString>> contRows(const QString& path) {
    std::vector<std::pair<QString, QString>> rows;
    auto t = xbase::Table::open(path, xbase::OpenMode::ReadOnly);
    if (!t) return rows;
    xbase::Reader r(**t);
    while (r.next())
        rows.push_back({r.value(0)->asText().trimmed(), r.value(1)->asText().trimmed()});
    return rows;
}

}  // namespace testsearch
