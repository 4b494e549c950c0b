#pragma once
// A small documents database made in a temporary program folder: the catalogue, the
// settings table, the database folder with info, the field definitions, the schema file and
// the container with its tables. Header-only so that the benchmark builds the same kind.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "model/configuration.h"
#include "model/cription.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/runcontext.h"
#include "xbase/database.h"
#include "xbase/table.h"
#include "xbase/tableindex.h"

namespace testdb {

using xbase::FieldDef;
using xbase::FieldType;
using xbase::Value;

inline Value T(const QString& s) { return Value::text(s); }
inline Value N(double d) { return Value::number(d); }
inline Value D(int y, int m, int d) { return Value::date(QDate(y, m, d)); }
inline Value L(bool b) { return Value::logical(b); }

struct TableData {
    QString name;
    std::vector<FieldDef> fields;
    std::vector<std::vector<Value>> rows;
    QStringList tags{};  // "Name=expression"
};

class TestDb {
  public:
    TestDb() : clock(QDateTime(QDate(2026, 3, 10), QTime(10, 0))) {
        program = dir.path() + QStringLiteral("/");
        folder = program + QStringLiteral("db/");
        QDir().mkpath(folder + QStringLiteral("UsersSettings"));
        QDir().mkpath(program + QStringLiteral("data"));
        auto rc = platform::RunContext::forProgramFolder(program);
        run = *rc;
        run.messages = &messages;
        cipher = std::make_unique<model::Cription>(run._typecrypt);
    }

    // A definition row: id, caption, nameua, tblname, fieldtype, values, grshowhead, width.
    void def(const QString& caption, const QString& nameua, const QString& tblname, int type,
             const QString& values = QString(), bool showHead = true, int width = 0) {
        const QString id =
            (type == -1 || type == -2) ? caption : tblname + QStringLiteral("_") + caption;
        defs.push_back(
            {T(id), T(caption), T(nameua), T(tblname), N(type), T(values), L(showHead), N(width)});
    }
    // Every column of a container table may hold NULL, as the databases' columns do.
    void table(TableData t) {
        for (auto& f : t.fields) f.nullable = true;
        tables.push_back(std::move(t));
    }

    static inline QString error;  // why write() failed
    static bool note(const QString& message) {
        error = message;
        return false;
    }
    static bool writeTable(const QString& path, const std::vector<FieldDef>& fields,
                           const std::vector<std::vector<Value>>& rows) {
        xbase::TableSpec spec;
        spec.fields = fields;
        auto t = xbase::Table::create(path, spec);
        if (!t) return note(path + ": " + t.message());
        for (const auto& r : rows)
            if (auto a = (*t)->appendValues(r); !a) return note(path + ": " + a.message());
        return true;
    }

    // Writes every file; the parts a test wants missing can be removed afterwards.
    bool write() {
        const std::vector<FieldDef> bases{
            {"id", FieldType::Character, 10},         {"parent", FieldType::Character, 10},
            {"name", FieldType::Character, 60},       {"itemtype", FieldType::Numeric, 1},
            {"DBPath", FieldType::Character, 254},    {"crntupdate", FieldType::Character, 40},
            {"psblupdate", FieldType::Character, 40}, {"lastupdate", FieldType::Character, 40},
            {"typeupdate", FieldType::Character, 40}};
        if (!writeTable(
                program + "bases.dbf", bases,
                {{T("tarv"), T("0_"), T("Постачальник"), N(2), T(""), T(""), T(""), T(""), T("")},
                 {T(id), T("tarv"), T(name), N(1), T(folder + "dbsettings.dbf"), T("c1"), T("p1"),
                  T("l1"), T("t1")}}))
            return false;
        if (!writeTable(
                program + "data/settings.dbf",
                {{"caption", FieldType::Character, 40}, {"value", FieldType::Character, 100}},
                settings))
            return false;
        std::vector<std::vector<Value>> info{{T(code), T(fullName), T(crntupdate), T(flagupdate)}};
        if (!definitionsName.isNull()) info.push_back({T(""), T(definitionsName), T(""), T("")});
        if (!writeTable(folder + "info.dbf",
                        {{"id", FieldType::Character, 10},
                         {"name", FieldType::Character, 100},
                         {"crntupdate", FieldType::Character, 40},
                         {"flagupdate", FieldType::Character, 200}},
                        info))
            return false;
        std::vector<FieldDef> defFields{
            {"id", FieldType::Character, 40},      {"caption", FieldType::Character, 30},
            {"nameua", FieldType::Character, 100}, {"tblname", FieldType::Character, 30},
            {"fieldtype", FieldType::Numeric, 3},  {"values", FieldType::Memo},
            {"grshowhead", FieldType::Logical},    {"grcolwidth", FieldType::Numeric, 5}};
        if (!writeTable(folder + "db2settings.dbf", defFields, defs)) return false;
        QFile schema(folder + "UsersSettings/usersSettings.xml");
        if (!schema.open(QIODevice::WriteOnly)) return false;
        schema.write("<?xml version=\"1.0\" encoding=\"windows-1251\"?><users/>");
        schema.close();

        auto db = xbase::Database::create(folder + "edb.dbc");
        if (!db) return note(db.message());
        for (const TableData& t : tables) {
            xbase::TableSpec spec;
            spec.fields = t.fields;
            auto made = (*db)->createTable(t.name, spec);
            if (!made) return note(t.name + ": " + made.message());
            for (const auto& r : t.rows)
                if (auto a = (*made)->appendValues(r); !a) return note(t.name + ": " + a.message());
            for (const QString& tag : t.tags) {
                xbase::IndexTagDef d;
                d.name = tag.section(u'=', 0, 0);
                d.keyExpression = tag.section(u'=', 1);
                if (auto c = (*made)->createTag(d); !c) return note(t.name + ": " + c.message());
            }
        }
        return true;
    }

    model::Configuration::Environment environment() {
        model::Configuration::Environment env;
        env.run = &run;
        env.cipher = cipher.get();
        env.clock = &clock;
        env.schemas =
            [](const QString& file,
               const QString& user) -> platform::Result<std::optional<model::DisplaySchema>> {
            if (!QFile::exists(file))
                return platform::Result<std::optional<model::DisplaySchema>>::fail("missing");
            model::DisplaySchema s;
            s.name = QStringLiteral("DefaultSchema");
            s.xml = user;
            return std::optional<model::DisplaySchema>(s);
        };
        return env;
    }

    platform::Result<std::unique_ptr<model::Configuration>> open() {
        return model::Configuration::create(id, QStringLiteral("Docs"), environment());
    }

    QTemporaryDir dir;
    QString program, folder;
    QString id = QStringLiteral("_A12345678");
    QString name = QStringLiteral("Стандарти");
    QString code = QStringLiteral("1001");
    QString fullName = QStringLiteral("Фонд нормативних документів");
    QString crntupdate, flagupdate;
    QString definitionsName;  // not null: a second record of info names the definitions
    std::vector<std::vector<Value>> settings;
    std::vector<std::vector<Value>> defs;
    std::vector<TableData> tables;
    platform::RunContext run;
    platform::ScriptedMessages messages;
    platform::ManualClock clock;
    std::unique_ptr<model::Cription> cipher;
};

// The database most tests share: four documents with every kind of field, two lists, a
// reference book that is a tree, flag pictures, word indexes and the browser's tables.
inline void standard(TestDb& db) {
    db.run._typecrypt = true;  // the scrambler
    auto enc = [](const QString& s) { return T(model::Cription::move_cr(s)); };
    db.def(
        "docs", "Документи", "", -1,
        "RefTable =docs;\r\nKeyFieldName =iff;\r\n"
        "ShortFieldList =caption,nameua,fpdf,pages,price,datepub,flag1,flag2,flag3,knd,az,rx;\r\n"
        "FullFieldList =caption,nameua,kst;\r\nGridFieldList =caption,nameua,flag3;\r\n"
        "SearchFieldList =nameua,caption;\r\nTypeCrypt =1;");
    db.def("caption", "Позначення", "docs", 1, "Cryption =1;", true, 25);
    db.def("nameua", "Назва", "docs", 2, "LinkTo =docs_rx_id;", false, 0);
    db.def("fpdf", "Файл", "docs", 1, "LinkTo =docs_fpdf;");
    db.def("pages", "Сторінок", "docs", 3);
    db.def("price", "Ціна", "docs", 3);
    db.def("datepub", "Дата видання", "docs", 4);
    db.def("flag1", "Ознака", "docs", 7);
    db.def("flag2", "Чинність", "docs", 7, "True =picts/ok.png;\r\nFalse =picts/no.png;");
    db.def("flag3", "Стан", "docs", 7, "RefName =flagpic;\r\nRefPicture =flagpic;", true, 6);
    db.def("kst", "Стан тексту", "docs", 1);
    db.def("knd", "Класифікатор", "docs", 6,
           "RefTable =knd;\r\nKeyFieldName =code;\r\nDetailTemplate ={name} ({code});");
    db.def("az", "Зміни", "docs", 5,
           "RefTable =docs_az;\r\nKeyFieldName =iff;\r\nDetailTemplate ={az};\r\n"
           "TemplateDelimiter =<br>;\r\nShortFieldList =az,data,fpdf;\r\nFullFieldList =az,data;");
    db.def("az", "Зміна", "docs_az", 1);
    db.def("data", "Дата зміни", "docs_az", 4);
    db.def("fpdf", "Файл зміни", "docs_az", 1, "LinkTo =docs_az_fpdf;");
    db.def("rx", "Пов'язані документи", "docs", 5,
           "RefTable =docs_rx;\r\nKeyFieldName =iff;\r\nDetailTemplate ={rxid};\r\n"
           "TemplateDelimiter =, ;\r\nShortFieldList =rxid;");
    db.def("rxid", "Документ", "docs_rx", 1, "LinkTo =DOCS_RX_RXID;");
    db.def("knd", "Класифікатор", "", -2, "TreeType =1;");
    db.def("code", "Код", "knd", 1);
    db.def("name", "Назва рубрики", "knd", 1);
    db.def("empty", "Порожній список", "docs", 5);
    db.def("noref", "Без довідника", "docs", 6);
    db.def("bad", "Зламаний список", "docs", 5, "RefTable =nosuch;\r\nKeyFieldName =iff;");
    db.def("caption", "Дубль", "docs", 3);  // a second row of a key: ignored

    std::vector<FieldDef> docs{
        {"id", FieldType::Numeric, 6},         {"iff", FieldType::Character, 10},
        {"caption", FieldType::Character, 40}, {"nameua", FieldType::Character, 200},
        {"fpdf", FieldType::Character, 60},    {"flag3", FieldType::Character, 2},
        {"kst", FieldType::Character, 20},     {"pages", FieldType::Numeric, 5},
        {"price", FieldType::Numeric, 8, 2},   {"datepub", FieldType::Date},
        {"flag1", FieldType::Numeric, 4},      {"flag2", FieldType::Logical},
        {"knd", FieldType::Character, 10}};
    for (auto& f : docs) f.nullable = true;
    db.table({"docs",
              docs,
              {{N(1), T("I1"), enc("ДСТУ 3008:2015"), T("Документація. Звіти <script>x</script>"),
                T("dstu 3008.pdf"), T(""), T("чинний"), N(12), N(150.5), D(2015, 3, 5), N(1),
                L(true), T("01.02")},
               {N(2), T("I2"), enc("ДСТУ Б В.2"), T("Будівлі"), T(""), T("ЧН"), T("чинний"), N(5),
                Value(), Value(), N(1021), L(false), T("01")},
               {N(3), T("I3"), enc("ГОСТ 2.105"), T("Текстові документи"), T("g.pdf"), T("СК"),
                T("скасований"), N(6), N(10), D(2000, 1, 1), N(0), Value(), T("02")},
               {N(4), T("I4"), enc("ДСТУ 9999"), Value(), Value(), Value(), Value(), N(10), N(0),
                Value(), Value(), Value(), T("99")}},
              {"Id=id", "Iff=iff"}});
    db.table({"docs_az",
              {{"iff", FieldType::Character, 10},
               {"az", FieldType::Character, 40},
               {"data", FieldType::Date},
               {"fpdf", FieldType::Character, 60}},
              {{T("I1"), T("Зміна №1"), D(2016, 1, 10), T("zm1.pdf")},
               {T("I1"), T(""), Value(), T("")},
               {T("I1"), T("Зміна №3"), D(2018, 2, 1), T("zm3.pdf")},
               {T("I2"), T("Зміна до Б"), D(2019, 5, 6), T("")}},
              {"Iff=iff"}});
    db.table({"docs_az_fl",
              {{"iff", FieldType::Character, 10},
               {"az", FieldType::Character, 40},
               {"fl", FieldType::Character, 2, 0, true}},
              {{T("I1"), T("Зміна №1"), T("ЗМ")}, {T("I1"), T("Зміна №3"), Value()}}});
    db.table({"docs_rx",
              {{"iff", FieldType::Character, 10}, {"rxid", FieldType::Character, 10}},
              {{T("I1"), T("2")}, {T("I1"), T("3")}, {T("I3"), T("1")}}});
    db.table({"knd",
              {{"code", FieldType::Character, 10}, {"name", FieldType::Character, 100}},
              {{T("01"), T("Будівництво")},
               {T("01.02"), T("Житлові будинки")},
               {T("02"), T("Машинобудування")},
               {T("010"), T("Інше")}}});
    db.table({"flagpic",
              {{"id", FieldType::Character, 2},
               {"name", FieldType::Character, 40},
               {"picture", FieldType::Character, 60}},
              {{T("ЧН"), T("Чинний"), T("picts/ok.png")},
               {T("СК"), T("Скасований"), T("picts/no.png")}}});
    db.table({"cont_docs_nameua",
              {{"rowid", FieldType::Numeric, 6}, {"word", FieldType::Character, 60}},
              {{N(1), T("ДОКУМЕНТАЦІЯ")},
               {N(1), T("ЗВІТИ")},
               {N(2), T("БУДІВЛІ")},
               {N(3), T("ТЕКСТОВІ")},
               {N(3), T("ДОКУМЕНТИ")},
               {N(3), T("ТЕКСТОВІ ДОКУМЕНТИ")},
               {N(9), T("ДОКУМЕНТИ")}}});
    db.table({"cont_docs_caption",
              {{"rowid", FieldType::Numeric, 6}, {"word", FieldType::Character, 60}},
              {{N(1), T("ДСТУ")},
               {N(1), T("3008:2015")},
               {N(2), T("ДСТУ")},
               {N(2), T("Б")},
               {N(2), T("В.2")},
               {N(3), T("ГОСТ")},
               {N(4), T("ДСТУ")}}});
    db.table({"libr",
              {{"iff", FieldType::Character, 10},
               {"kilel", FieldType::Numeric, 5},
               {"kilmn", FieldType::Numeric, 5},
               {"commkor", FieldType::Character, 100}},
              {{T("I1"), N(2), N(0), T("На полиці <3>")}}});
    db.table({"minireestrall",
              {{"miff", FieldType::Character, 10},
               {"mcomment", FieldType::Memo},
               {"mcomment2", FieldType::Memo},
               {"mcomment3", FieldType::Memo},
               {"mdata", FieldType::Date}},
              {{T("I1"), T("Спільний <b>коментар</b><script>alert(1)</script>\rрядок 2"), T(""),
                T("Третій"), D(2024, 5, 20)}}});
    db.table({"minireestr",
              {{"miff", FieldType::Character, 10},
               {"machine", FieldType::Character, 40},
               {"mcomment", FieldType::Memo},
               {"mdata", FieldType::Date}},
              {{T("I1"), T("wsother"), T("Чужий"), Value()},
               {T("I1"), T("ws01"), T("Мій <i onclick=\"x()\">коментар</i>"), Value()}}});
}

}  // namespace testdb
