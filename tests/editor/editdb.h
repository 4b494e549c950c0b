/*
 * Fills a testdb::TestDb with three linked tables and the definitions that describe them to the
 * editor, and gives tests two ways to examine the files afterwards. make() has to run before the
 * test writes and opens the database. The docs rows own docs_az rows through a shared iff, and
 * their vid column holds the id of a row in the vid table. After a save, digests() tells whether
 * the files differ at all, and rows() tells what a table now holds, read in a separate Python
 * process so that the program's own table code has no part in the check.
 */
#pragma once
// A small documents database for record editing: every kind of field in the edit list (an
// enciphered designation, text, memo, numbers, a date, a logical flag, a reference to a book
// and a child list), and a reader of its tables through python3-dbfread.

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>

#include "../model/testdb.h"
#include "platform/filerunner.h"

namespace editdb {

// A desktop that starts nothing and keeps what it was asked to start (the group picker's click).
class QuietLauncher : public platform::Launcher {
  public:
    // One entry per start() call, with the program and its arguments joined by single spaces; an
    // argument that itself contains a space can't be told from two arguments.
    QStringList started;
    QStringList mimeTypesOf(const QString&) override { return {}; }
    // An engaged optional around a null string, which is a different answer from std::nullopt.
    std::optional<QString> defaultApplication(const QString&) override { return QString(); }
    QList<platform::DesktopEntry> applicationsFor(const QStringList&) override { return {}; }
    QString findExecutable(const QString& name) override {
        return QStringLiteral("/usr/bin/") + name;
    }
    bool openWithDesktop(const QString&) override { return false; }
    bool start(const QString& p, const QStringList& args, const QString&) override {
        started << (QStringList{p} + args).join(u' ');
        return true;
    }
};

using testdb::D;
using testdb::L;
using testdb::N;
using testdb::T;

inline void make(testdb::TestDb& db) {
    db.run._typecrypt = true;  // the scrambler
    // The caption column is declared with Cryption =1, so its values go into the table already
    // scrambled. A test that compares the raw column must pass its expected text through move_cr
    // as well.
    auto enc = [](const QString& s) { return T(model::Cription::move_cr(s)); };
    // EditFieldList sets the rows of the record view and their order: caption is row 0, nameua row
    // 1, az row 8. Some tests press rows by these numbers, so a name added or moved here shifts
    // them.
    db.def("docs", "Документи", "", -1,
           "RefTable =docs;\r\nKeyFieldName =iff;\r\nTypeCrypt =1;\r\n"
           "ShortFieldList =caption,nameua;\r\n"
           "EditFieldList =caption,nameua,annot,pages,price,datepub,flag2,vid,az;");
    db.def("caption", "Позначення", "docs", 1, "Cryption =1;");
    db.def("nameua", "Назва", "docs", 2);
    db.def("annot", "Анотація", "docs", 2);
    db.def("pages", "Сторінок", "docs", 3);
    db.def("price", "Ціна", "docs", 3);
    db.def("datepub", "Дата видання", "docs", 4);
    db.def("flag2", "Чинність", "docs", 7);
    db.def("vid", "Вид документа", "docs", 6,
           "RefTable =vid;\r\nKeyFieldName =id;\r\nRefFields =name,id;\r\nEditFieldList =name;");
    db.def("az", "Зміни", "docs", 5,
           "RefTable =docs_az;\r\nKeyFieldName =iff;\r\nDetailTemplate ={az} від {data};\r\n"
           "EditFieldList =az,data;");
    db.def("az", "Зміна", "docs_az", 1);
    db.def("data", "Дата зміни", "docs_az", 4);
    db.def("vid", "Види документів", "", -2, "KeyFieldName =id;\r\nEditFieldList =id,name;");
    db.def("id", "Код", "vid", 1);
    db.def("name", "Назва виду", "vid", 1);

    std::vector<testdb::FieldDef> docs{{"id", xbase::FieldType::Numeric, 6},
                                       {"iff", xbase::FieldType::Character, 10},
                                       {"caption", xbase::FieldType::Character, 40},
                                       {"nameua", xbase::FieldType::Character, 100},
                                       {"annot", xbase::FieldType::Memo},
                                       {"pages", xbase::FieldType::Numeric, 5},
                                       {"price", xbase::FieldType::Numeric, 8, 2},
                                       {"datepub", xbase::FieldType::Date},
                                       {"flag2", xbase::FieldType::Logical},
                                       {"vid", xbase::FieldType::Character, 8}};
    // I1 has all its fields filled, with a line break and leading spaces in the memo. I2 has no
    // price and no date. I3 has an empty vid, so a reference picker opened on it starts without a
    // key.
    db.table({"docs",
              docs,
              {{N(1), T("I1"), enc("ДСТУ 3008:2015"), T("Документація <b>звіти</b>"),
                T("Про звіти\r\n  і звітність"), N(12), N(150.5), D(2015, 3, 5), L(true), T("ST")},
               {N(2), T("I2"), enc("ДСТУ Б В.2"), T("Будівлі"), T(""), N(5), testdb::Value(),
                testdb::Value(), L(false), T("GS")},
               {N(3), T("I3"), enc("ГОСТ 2.105"), T("Текстові документи"), T(""), N(6), N(10),
                D(2000, 1, 1), L(false), T("")}},
              {"Id=id", "Iff=iff"}});
    // The row of I2 stands between rows of I1, so a child list has to be gathered by iff: three
    // items for I1, one for I2, none for I3.
    db.table({"docs_az",
              {{"iff", xbase::FieldType::Character, 10},
               {"az", xbase::FieldType::Character, 40},
               {"data", xbase::FieldType::Date}},
              {{T("I1"), T("Зміна №1"), D(2016, 1, 10)},
               {T("I2"), T("Зміна до Б"), D(2019, 5, 6)},
               {T("I1"), T("Зміна №2"), D(2017, 2, 1)},
               {T("I1"), T("Зміна №3"), D(2018, 2, 1)}},
              {"Iff=iff"}});
    db.table({"vid",
              {{"id", xbase::FieldType::Character, 8}, {"name", xbase::FieldType::Character, 60}},
              {{T("ST"), T("Стандарт")},
               {T("GS"), T("Міждержавний стандарт")},
               {T("TU"), T("Технічні умови")}},
              {"Id=id"}});
}

// Every file of a folder (tables, memos, indexes, the container) by name with its digest.
inline QMap<QString, QByteArray> digests(const QString& folder) {
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        // An unreadable file is left out of the map, so a comparison notices it only if it could
        // be read the other time.
        if (!f.open(QIODevice::ReadOnly)) continue;
        out[path.mid(folder.size())] =
            QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex();
    }
    return out;
}

// The live rows of a table as python3-dbfread reads them: column (lower case) -> text, a date
// as yyyy-mm-dd, None as "null".
inline QList<QMap<QString, QString>> rows(const QString& dbf) {
    QProcess py;
    // Strict cp1251 decoding makes a wrongly encoded byte raise an exception instead of passing as
    // a replacement character. json.dumps escapes non-ASCII letters, so the output doesn't depend
    // on the locale of the Python process.
    py.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral(
             "import sys,json,dbfread\n"
             "out=[]\n"
             "for r in dbfread.DBF(sys.argv[1],encoding='cp1251',char_decode_errors='strict'):\n"
             "  out.append({k.lower():('null' if v is None else str(v).rstrip()) for k,v in "
             "r.items()})\n"
             "print(json.dumps(out))"),
         dbf});
    py.waitForFinished(30000);
    QList<QMap<QString, QString>> out;
    const auto doc = QJsonDocument::fromJson(py.readAllStandardOutput());
    // A Python exception or a timeout leaves no JSON array on the output. The test is then marked
    // as failed and gets an empty list, so callers needn't check for errors themselves.
    if (!doc.isArray()) {
        ADD_FAILURE() << "dbfread: " << py.readAllStandardError().toStdString();
        return out;
    }
    for (const auto& r : doc.array()) {
        QMap<QString, QString> m;
        const QJsonObject o = r.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) m[it.key()] = it.value().toString();
        out.push_back(m);
    }
    return out;
}

}  // namespace editdb
