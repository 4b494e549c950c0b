/*
 * Creates on disk, from a description in memory, the small database a flag program is run against,
 * and reads the result back. A test fills a Spec, build turns it into tables and returns the
 * folder, and Opened opens that folder with the context a run needs. After the run, column opens a
 * table again by its path, so a check sees what the file holds and not what an open work area
 * holds. Creating, filling and opening the tables goes through need, so a broken set-up ends the
 * test program at once and is not taken for a wrong code.
 */
#pragma once
// A database folder for the flag programs: edb.dbc with docs (the fields a code's rules
// read), docs_rx and docs_ca, info.dbf with its code and stamp, and, when asked for,
// Reestr\minireestrall.DBF.

#include <QDate>
#include <QDir>
#include <QString>
#include <optional>
#include <vector>

#include "xbase/database.h"
#include "xbase/datacontext.h"
#include "xbase/table.h"
#include "xbase/workarea.h"

namespace flagtest {

using xbase::Value;

// Tests fill this by position, so the order of the fields matters; {iff} alone already gives a
// usable row. The seeds "x" and "y" in the flags show afterwards whether a run wrote a code or
// left the field as it was.
struct Doc {
    QString iff;
    Value kst = Value::text(QStringLiteral("чинний"));
    Value wd, dv;  // NULL unless set
    QString nameua, fullname;
    Value flag1 = Value::text(QStringLiteral("x")), flag2 = Value::text(QStringLiteral("y"));
    bool deleted = false;
};
// Filled by position as well: {iff, {}, {}, text} puts the text into the third memo, and a fifth
// value of true deletes the row.
struct Comment {
    QString miff, c1, c2, c3;
    bool deleted = false;
};
// but1 is NULL when it is not given, which is a different case from a text that holds no date.
struct Product {
    QString iff, ca;
    Value but1;
    bool deleted = false;
};

// With nothing set, this gives code 4417, both optional flag columns, no rows in the three
// document tables and no comment file.
struct Spec {
    QString code = QStringLiteral("4417");
    std::vector<Doc> docs;
    std::vector<QString> replaced;  // iff of docs_rx rows
    std::vector<Product> products;
    std::optional<std::vector<Comment>> comments;  // nothing: no Reestr\minireestrall.DBF
    // False leaves the column out of docs altogether, not just empty; this is how a structure that
    // a program refuses is made.
    bool withFlag1 = true, withFlag4 = true;
    QString stamp = QStringLiteral("01/01/2020 00:00:00");
};

// qFatal ends the process, so the code after a call may dereference the result it has just tested.
// It also works in functions that return a value, where an ASSERT of gtest does not compile.
inline void need(bool ok, const QString& what) {
    if (!ok) qFatal("flag database: %s", qPrintable(what));
}

inline xbase::FieldDef nullable(const char* name, xbase::FieldType t, int len = 0) {
    xbase::FieldDef f{QString::fromLatin1(name), t, len};
    f.nullable = true;
    return f;
}

// Writes the folder; its path is returned.
inline QString build(const QString& folder, const Spec& s) {
    using namespace xbase;
    QDir().mkpath(folder);
    // The container comes first, because docs, docs_rx and docs_ca are created through it.
    auto db = Database::create(folder + QStringLiteral("/edb.dbc"));
    need(bool(db), QStringLiteral("edb ") + db.message());
    {
        TableSpec spec;
        spec.fields = {{QStringLiteral("id"), FieldType::Character, 20},
                       {QStringLiteral("iff"), FieldType::Character, 20},
                       {QStringLiteral("nameua"), FieldType::Character, 60},
                       {QStringLiteral("fullname"), FieldType::Character, 80},
                       nullable("kst", FieldType::Character, 40),
                       nullable("wd", FieldType::Date),
                       nullable("dv", FieldType::Date)};
        if (s.withFlag1) spec.fields.push_back(nullable("flag1", FieldType::Character, 5));
        spec.fields.push_back(nullable("flag2", FieldType::Character, 5));
        // The rows below give flag4 no value, so only its presence is under the control of a Spec.
        if (s.withFlag4) spec.fields.push_back(nullable("flag4", FieldType::Character, 5));
        auto t = (*db)->createTable(QStringLiteral("docs"), spec);
        need(bool(t), QStringLiteral("docs ") + t.message());
        for (const Doc& d : s.docs) {
            // id and iff hold the same text, so a document has the same key in both columns.
            FieldValues row{{QStringLiteral("id"), Value::text(d.iff)},
                            {QStringLiteral("iff"), Value::text(d.iff)},
                            {QStringLiteral("nameua"), Value::text(d.nameua)},
                            {QStringLiteral("fullname"), Value::text(d.fullname)},
                            {QStringLiteral("kst"), d.kst},
                            {QStringLiteral("wd"), d.wd},
                            {QStringLiteral("dv"), d.dv},
                            {QStringLiteral("flag2"), d.flag2}};
            // Follows the same condition as the column above, so that a row does not name a field
            // the table lacks.
            if (s.withFlag1) row.emplace_back(QStringLiteral("flag1"), d.flag1);
            // On success r holds the record that deleteRecord takes, so a deleted document is
            // first appended and then marked. It stays in the file, where column still finds it.
            auto r = (*t)->append(row);
            need(bool(r), QStringLiteral("docs row ") + r.message());
            if (d.deleted) need(bool((*t)->deleteRecord(*r)), QStringLiteral("delete"));
        }
        need(bool((*t)->createTag({QStringLiteral("Id"), QStringLiteral("id")})),
             QStringLiteral("tag"));
    }
    {
        TableSpec spec;
        spec.fields = {{QStringLiteral("id"), FieldType::Character, 20},
                       {QStringLiteral("iff"), FieldType::Character, 20},
                       {QStringLiteral("rx"), FieldType::Character, 40}};
        auto t = (*db)->createTable(QStringLiteral("docs_rx"), spec);
        need(bool(t), QStringLiteral("docs_rx"));
        // The key gets two leading spaces, so D3 is stored as "  D3" and equals the iff of docs
        // only after trimming.
        for (const QString& iff : s.replaced)
            need(bool((*t)->append(
                     {{QStringLiteral("iff"), Value::text(QStringLiteral("  ") + iff)},
                      {QStringLiteral("rx"), Value::text(QStringLiteral("Н-") + iff)}})),
                 QStringLiteral("rx row"));
    }
    {
        TableSpec spec;
        spec.fields = {{QStringLiteral("iff"), FieldType::Character, 20},
                       {QStringLiteral("ca"), FieldType::Character, 20},
                       nullable("but1", FieldType::Character, 40)};
        auto t = (*db)->createTable(QStringLiteral("docs_ca"), spec);
        need(bool(t), QStringLiteral("docs_ca"));
        for (const Product& p : s.products) {
            auto r = (*t)->append({{QStringLiteral("iff"), Value::text(p.iff)},
                                   {QStringLiteral("ca"), Value::text(p.ca)},
                                   {QStringLiteral("but1"), p.but1}});
            need(bool(r), QStringLiteral("ca row"));
            if (p.deleted) need(bool((*t)->deleteRecord(*r)), QStringLiteral("delete"));
        }
    }
    {
        TableSpec spec;
        spec.fields = {{QStringLiteral("ID"), FieldType::Character, 10},
                       {QStringLiteral("FLAGUPDATE"), FieldType::Character, 200}};
        // Made by Table and not through db: info.dbf, like minireestrall.DBF below, is created
        // outside the container.
        auto t = Table::create(folder + QStringLiteral("/info.dbf"), spec);
        need(bool(t), QStringLiteral("info"));
        need(bool((*t)->append({{QStringLiteral("ID"), Value::text(s.code)},
                                {QStringLiteral("FLAGUPDATE"), Value::text(s.stamp)}})),
             QStringLiteral("info row"));
    }
    // An empty list is not the same as none: it still writes the file, with no rows in it.
    if (s.comments) {
        QDir().mkpath(folder + QStringLiteral("/Reestr"));
        TableSpec spec;
        // MIFF is 80 wide against 20 for iff in docs, so there is room for spaces around the key.
        spec.fields = {{QStringLiteral("MIFF"), FieldType::Character, 80},
                       {QStringLiteral("MCOMMENT"), FieldType::Memo},
                       {QStringLiteral("MCOMMENT2"), FieldType::Memo},
                       {QStringLiteral("MCOMMENT3"), FieldType::Memo},
                       nullable("MDATA", FieldType::Date)};
        auto t = Table::create(folder + QStringLiteral("/Reestr/minireestrall.DBF"), spec);
        need(bool(t), QStringLiteral("minireestrall ") + t.message());
        for (const Comment& c : *s.comments) {
            auto r = (*t)->append({{QStringLiteral("MIFF"), Value::text(c.miff)},
                                   {QStringLiteral("MCOMMENT"), Value::text(c.c1)},
                                   {QStringLiteral("MCOMMENT2"), Value::text(c.c2)},
                                   {QStringLiteral("MCOMMENT3"), Value::text(c.c3)}});
            need(bool(r), QStringLiteral("comment row"));
            if (c.deleted) need(bool((*t)->deleteRecord(*r)), QStringLiteral("delete"));
        }
    }
    return folder;
}

// The browser's side of a run: the container open shared, docs as `main`.
struct Opened {
    // Declared before context, so the context and its open table are destroyed first and the
    // database after them.
    std::unique_ptr<xbase::Database> db;
    xbase::DataContext context;
    explicit Opened(const QString& folder) {
        auto d = xbase::Database::open(folder + QStringLiteral("/edb.dbc"));
        need(bool(d), QStringLiteral("open edb"));
        db = std::move(*d);
        auto t = db->openTable(QStringLiteral("docs"));
        need(bool(t), QStringLiteral("open docs"));
        need(bool(context.add(QStringLiteral("main"),
                              std::make_unique<xbase::WorkArea>(std::move(*t)))),
             QStringLiteral("main"));
    }
};

// Values of one column of a table, by iff (deleted rows too), read through a fresh handle.
inline QHash<QString, Value> column(const QString& path, const QString& field) {
    QHash<QString, Value> out;
    auto t = xbase::Table::open(path, xbase::OpenMode::ReadOnly);
    need(bool(t), QStringLiteral("read ") + path);
    xbase::Reader rd(**t, true);
    // insert replaces an earlier value, so of several rows with one iff the last counts. The key
    // is trimmed because a character field is padded to its width: "D97" comes from a field of 20.
    while (rd.next())
        out.insert(rd.value(QStringLiteral("iff"))->asText().trimmed(), *rd.value(field));
    return out;
}

}  // namespace flagtest
