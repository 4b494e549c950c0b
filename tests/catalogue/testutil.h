#pragma once
// Helpers of the catalogue tests: small tables made in a temporary folder.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <ostream>
#include <vector>

#include "xbase/table.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace cattest {

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A free table of character fields of one width (and a memo when a name ends with "*"), with
// rows.
inline bool makeTable(const QString& path, const QStringList& fields,
                      const std::vector<QStringList>& rows, int width = 60) {
    xbase::TableSpec spec;
    for (QString f : fields) {
        const bool memo = f.endsWith(QLatin1Char('*'));
        if (memo) f.chop(1);
        spec.fields.push_back(
            {f, memo ? xbase::FieldType::Memo : xbase::FieldType::Character, memo ? 0 : width});
    }
    QDir().mkpath(QFileInfo(path).path());
    auto t = xbase::Table::create(path, spec);
    if (!t) return false;
    for (const QStringList& row : rows) {
        xbase::FieldValues v;
        for (int i = 0; i < row.size() && i < int(spec.fields.size()); ++i)
            v.emplace_back(spec.fields[size_t(i)].name, xbase::Value::text(row[i]));
        if (!(*t)->append(v)) return false;
    }
    return true;
}

// info.dbf of a database folder.
inline bool makeInfo(const QString& folder, const QString& id, const QString& name,
                     const QString& crntupdate = QString(), const QString& comment = QString()) {
    return makeTable(QDir(folder).filePath(QStringLiteral("info.dbf")),
                     {QStringLiteral("ID"), QStringLiteral("NAME"), QStringLiteral("COMMENT*"),
                      QStringLiteral("CRNTUPDATE")},
                     {{id, name, comment, crntupdate}});
}

}  // namespace cattest
