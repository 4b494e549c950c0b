/*
 * Builds a complete set of tables on disk from plain structs, so that the code under test opens
 * real files. The builder writes the linked tables through one database handle and the
 * free-standing ones directly, stops the program at the first failed step and returns only paths.
 * The factory then opens a document base from the program folder among those paths, so the
 * building has to come first. Documents and classes are tied together by the id strings alone, and
 * nothing here checks that they match.
 */
#pragma once
// A small documents database for the browser's tests and benchmark: a program folder with
// bases.dbf and data/settings.dbf, and a database folder with edb.dbc holding docs (tags Id,
// CaptionInd, NameUaInd), knd and docs_ca, plus info.dbf.

#include <QDir>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "browser/documentbase.h"
#include "xbase/database.h"
#include "xbase/table.h"
#include "xbase/tableindex.h"

namespace browsertest {

// One document to be written. Its id goes into both id and iff of docs, and each entry of classes
// becomes a row of its own in docs_ca.
struct Doc {
    QString id, caption, nameua;
    QStringList classes;
    QString fpdf;
    int txf = 0;
};
// A node of the class tree, linked to its parent by id. In the sample the top classes have the
// parent "0", which is no row of its own.
struct Class {
    QString id, parent, caption;
};

// Three levels deep along 1, 1.1, 1.1.1. Class 1.10 lies under 1 although its id begins with
// "1.1", so code that finds descendants by comparing the beginning of ids would wrongly put it
// under 1.1.
inline std::vector<Class> sampleClasses() {
    return {{"1", "0", "Загальні стандарти"}, {"1.1", "1", "Термінологія"},
            {"1.10", "1", "Позначення"},      {"1.1.1", "1.1", "Словники"},
            {"2", "0", "Будівництво"},        {"2.1", "2", "Бетон і розчини"}};
}

// Every sample class has at least one document. Document 2 belongs to both 1.1.1 and 1.1, so the
// seven documents give eight rows in docs_ca, and a count over a whole branch must not take it
// twice.
inline std::vector<Doc> sampleDocs() {
    return {{"1", "ДСТУ 1000:2001", "Терміни та визначення", {"1.1"}},
            {"2", "ДСТУ 1001:2002", "Словник термінів", {"1.1.1", "1.1"}},
            {"3", "ДСТУ 2000:2005", "Умовні позначення", {"1.10"}},
            {"4", "ГОСТ 310.1-76", "Цементи. Методи випробувань", {"2.1"}},
            {"5", "ДБН В.2.6-98", "Бетонні конструкції", {"2.1"}},
            {"6", "ДСТУ Б В.2.7-1", "Будівельні матеріали", {"2"}},
            {"7", "ДСТУ 1002:2003", "Загальні вимоги", {"1"}}};
}

// Holds paths and no open handles, so the caller opens the files itself.
struct Built {
    QString programFolder;
    QString dbFolder;
    QString dbc;
};

// qFatal ends the program, so the lines after a check may use the result without testing it again.
// It also works outside a running test, as in a benchmark. The text in what is built even when ok
// is true.
inline void check(bool ok, const QString& what) {
    if (!ok) qFatal("test database: %s", qPrintable(what));
}

// Writes the program folder and the database under root. makeDocs, when given, produces the
// documents in place of the sample ones (the benchmark's 100 000).
inline Built buildDatabase(const QString& root, std::vector<Doc> docs = sampleDocs(),
                           std::vector<Class> classes = sampleClasses()) {
    using namespace xbase;
    Built b;
    b.programFolder = root + QStringLiteral("/prog");
    b.dbFolder = root + QStringLiteral("/db/norm");
    QDir().mkpath(b.programFolder + QStringLiteral("/data"));
    QDir().mkpath(b.programFolder + QStringLiteral("/htm"));
    QDir().mkpath(b.dbFolder);
    b.dbc = b.dbFolder + QStringLiteral("/edb.dbc");
    // Stays open until the function returns, since docs, knd and docs_ca are all created through
    // it.
    auto db = Database::create(b.dbc);
    check(bool(db), QStringLiteral("edb"));
    {
        TableSpec spec;
        spec.fields = {{"id", FieldType::Character, 20},
                       {"iff", FieldType::Character, 20},
                       {"caption", FieldType::Character, 60},
                       {"nameua", FieldType::Character, 120},
                       {"fpdf", FieldType::Character, 60},
                       {"txf", FieldType::Numeric, 1},
                       {"flag2", FieldType::Character, 5, 0, true},
                       {"nzam", FieldType::Character, 20}};
        auto t = (*db)->createTable(QStringLiteral("docs"), spec);
        check(bool(t), QStringLiteral("docs ") + t.message());
        // The row names its fields, so their order here is free. nzam is left out and gets no
        // value from this code.
        for (const Doc& d : docs)
            check(bool((*t)->append({{"id", Value::text(d.id)},
                                     {"iff", Value::text(d.id)},
                                     {"caption", Value::text(d.caption)},
                                     {"nameua", Value::text(d.nameua)},
                                     {"fpdf", Value::text(d.fpdf)},
                                     {"txf", Value::number(d.txf)},
                                     {"flag2", Value::text(QString())}})),
                  QStringLiteral("doc row"));
        check(bool((*t)->createTag({"Id", "id"})), QStringLiteral("tag Id"));
        // The key is the upper-case caption, so a search through this tag has to bring its text to
        // upper case first. The same holds for NameUaInd.
        check(bool((*t)->createTag({"CaptionInd", "UPPER(caption)"})), QStringLiteral("tag"));
        check(bool((*t)->createTag({"NameUaInd", "UPPER(nameua)"})), QStringLiteral("tag"));
    }
    {
        TableSpec spec;
        spec.fields = {{"id", FieldType::Character, 20},
                       {"parent", FieldType::Character, 20},
                       {"caption", FieldType::Character, 100}};
        auto t = (*db)->createTable(QStringLiteral("knd"), spec);
        check(bool(t), QStringLiteral("knd"));
        // Rows go in as the vector lists them, and a parent id that matches no class is written
        // without complaint.
        for (const Class& c : classes)
            check(bool((*t)->append({{"id", Value::text(c.id)},
                                     {"parent", Value::text(c.parent)},
                                     {"caption", Value::text(c.caption)}})),
                  QStringLiteral("a row"));
    }
    {
        TableSpec spec;
        spec.fields = {{"iff", FieldType::Character, 20}, {"ca", FieldType::Character, 20}};
        auto t = (*db)->createTable(QStringLiteral("docs_ca"), spec);
        check(bool(t), QStringLiteral("docs_ca"));
        // One row of two values is reused for all the links, which saves building a list of named
        // fields each time when there are very many documents.
        std::vector<Value> row(2);
        // A document with no classes adds nothing here and so stays out of every class, though it
        // is still in docs.
        for (const Doc& d : docs)
            for (const QString& c : d.classes) {
                // appendValues takes values by position, so index 0 must stay iff and index 1 ca,
                // as in spec.fields above.
                row[0] = Value::text(d.id);
                row[1] = Value::text(c);
                check(bool((*t)->appendValues(row)), QStringLiteral("a row"));
            }
    }
    {
        TableSpec spec;
        spec.format = TableFormat::FoxPro2;
        spec.fields = {{"id", FieldType::Character, 10}, {"comment", FieldType::Character, 200}};
        // Created directly and not through db, so info.dbf lies beside edb.dbc without being one
        // of its tables.
        auto t = Table::create(b.dbFolder + QStringLiteral("/info.dbf"), spec);
        check(bool(t), QStringLiteral("info ") + t.message());
        check(bool((*t)->append({{"id", Value::text(QStringLiteral("NORM"))},
                                 {"comment", Value::text(QString())}})),
              QStringLiteral("a row"));
    }
    {
        TableSpec spec;
        spec.format = TableFormat::FoxPro2;
        spec.fields = {{"id", FieldType::Character, 10},
                       {"caption", FieldType::Character, 100},
                       {"dbpath", FieldType::Character, 200}};
        auto t = Table::create(b.programFolder + QStringLiteral("/bases.dbf"), spec);
        check(bool(t), QStringLiteral("bases"));
        // This row leads from the program folder to the database. dbpath is 200 characters wide
        // and the part added to root, "/db/norm/edb.dbc", takes 16, which leaves 184 for root.
        check(bool((*t)->append({{"id", Value::text(QStringLiteral("7"))},
                                 {"caption", Value::text(QStringLiteral("Нормативні документи"))},
                                 {"dbpath", Value::text(b.dbc)}})),
              QStringLiteral("a row"));
    }
    {
        // Settings are pairs of a name and a value, one to a row, so another setting means another
        // row and not another field.
        TableSpec spec;
        spec.format = TableFormat::FoxPro2;
        spec.fields = {{"caption", FieldType::Character, 30}, {"value", FieldType::Character, 200}};
        auto t = Table::create(b.programFolder + QStringLiteral("/data/settings.dbf"), spec);
        check(bool(t), QStringLiteral("settings"));
        check(bool((*t)->append({{"caption", Value::text(QStringLiteral("Comments"))},
                                 {"value", Value::text(QStringLiteral("User"))}})),
              QStringLiteral("a row"));
        check(bool((*t)->append({{"caption", Value::text(QStringLiteral("FilePath"))},
                                 {"value", Value::text(QString())}})),
              QStringLiteral("a row"));
    }
    {
        // The field definitions; the opening only needs the file to be there.
        TableSpec spec;
        // No row is appended, so the table has its three fields and nothing in them.
        spec.fields = {{"id", FieldType::Character, 40},
                       {"fieldtype", FieldType::Numeric, 3},
                       {"caption", FieldType::Character, 60}};
        auto t = Table::create(b.dbFolder + QStringLiteral("/db2settings.dbf"), spec);
        check(bool(t), QStringLiteral("db2settings"));
    }
    return b;
}

// Opens the catalogue's databases without field definitions, as the small test databases
// have none.
inline browsing::DocumentBaseFactory simpleFactory(const QString& programFolder) {
    // The folder is captured by value, because the factory may be called long after the caller's
    // string is gone.
    return [programFolder](
               const QString& id,
               const QString& table) -> platform::Result<std::unique_ptr<browsing::DocumentBase>> {
        auto b = browsing::SimpleDocumentBase::openCatalogue(programFolder, id, table);
        // A failed opening hands its status on, so the caller sees the original reason.
        if (!b) return b.status();
        // Ownership moves out of b into a pointer to the base class, the type the factory
        // promises.
        return std::unique_ptr<browsing::DocumentBase>(std::move(*b));
    };
}

}  // namespace browsertest
