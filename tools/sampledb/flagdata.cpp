#include "flagdata.h"

#include <QDir>
#include <QFileInfo>

#include "xbase/database.h"
#include "xbase/table.h"

namespace sampledb {

using platform::Status;
using xbase::Value;

namespace {

// Days from today on both sides of each window's bounds (a month, the quarter, a year).
const int kOffsets[] = {-400, -1, 0,  1,   20,  29,  30,  31,  32,
                        45,   46, 60, 120, 200, 364, 365, 366, 800};

const char* const kStates4417[] = {"чинний",
                                   "Чинний",
                                   "чинний в Україні",
                                   "ще не введений в дію",
                                   "ще не введений в дію з 2027",
                                   "скасований",
                                   ""};
const char* const kStates4452[] = {"1", "12", " 1", "2", "", "3 діє"};

Status writeComments(const QString& folder, const std::vector<QString>& iffs) {
    QDir().mkpath(folder + QStringLiteral("/Reestr"));
    xbase::TableSpec spec;
    spec.format = xbase::TableFormat::VisualFoxPro;
    xbase::FieldDef date{QStringLiteral("MDATA"), xbase::FieldType::Date};
    date.nullable = true;
    spec.fields = {{QStringLiteral("MIFF"), xbase::FieldType::Character, 80},
                   {QStringLiteral("MCOMMENT"), xbase::FieldType::Memo},
                   {QStringLiteral("MCOMMENT2"), xbase::FieldType::Memo},
                   {QStringLiteral("MCOMMENT3"), xbase::FieldType::Memo},
                   date};
    auto t = xbase::Table::create(folder + QStringLiteral("/Reestr/minireestrall.DBF"), spec);
    if (!t) return t.status();
    for (size_t i = 0; i < iffs.size(); ++i) {
        // A comment, blank comments only, a comment in the third text, a deleted comment.
        const int kind = int(i % 4);
        const QString text =
            kind == 1 ? QStringLiteral("   ") : QStringLiteral("Примітка до документа");
        auto r =
            (*t)->append({{QStringLiteral("MIFF"), Value::text(iffs[i])},
                          {kind == 2 ? QStringLiteral("MCOMMENT3") : QStringLiteral("MCOMMENT"),
                           Value::text(text)}});
        if (!r) return r.status();
        if (kind == 3)
            if (Status s = (*t)->deleteRecord(*r); !s) return s;
    }
    return Status::ok();
}

}  // namespace

bool isFlagCode(const QString& code) {
    return code == QLatin1String("4417") || code == QLatin1String("4452") ||
           code == QLatin1String("7719");
}

Status addFlagData(const QString& databaseFolder, const QString& code, const QDate& today) {
    if (!isFlagCode(code)) return Status::fail(QStringLiteral("Невідомий код бази ") + code);
    // The container resolves the paths it is given from its own folder: they go absolute.
    const QString folder = QFileInfo(databaseFolder).absoluteFilePath();
    {
        auto info =
            xbase::Table::open(folder + QStringLiteral("/info.dbf"), xbase::OpenMode::Exclusive);
        if (!info) return info.status();
        if (Status s = (*info)->replace(1, QStringLiteral("id"), Value::text(code)); !s) return s;
    }
    auto db =
        xbase::Database::open(folder + QStringLiteral("/edb.dbc"), xbase::OpenMode::Exclusive);
    if (!db) return db.status();
    auto docs = (*db)->openTable(QStringLiteral("docs"), xbase::OpenMode::Exclusive);
    if (!docs) return docs.status();
    xbase::Table& t = **docs;
    const bool registry = code == QLatin1String("7719");
    if (registry && t.fieldIndex(QStringLiteral("fullname")) < 0)
        if (Status s = t.addField({QStringLiteral("fullname"), xbase::FieldType::Character, 120});
            !s)
            return s;
    std::vector<QString> iffs;
    for (xbase::Reader rd(t); rd.next();)
        iffs.push_back(rd.value(QStringLiteral("iff"))->asText().trimmed());
    const size_t offsets = std::size(kOffsets);
    std::vector<QString> commented, replaced;
    auto ca = (*db)->openTable(QStringLiteral("docs_ca"), xbase::OpenMode::Exclusive);
    if (!ca) return ca.status();
    if (registry && (*ca)->fieldIndex(QStringLiteral("but1")) < 0)
        if (Status s = (*ca)->addField({QStringLiteral("but1"), xbase::FieldType::Character, 40});
            !s)
            return s;
    for (size_t i = 0; i < iffs.size() && i < 400; ++i) {
        const uint32_t recno = uint32_t(i + 1);
        const QDate day = today.addDays(kOffsets[i % offsets]);
        xbase::FieldValues row;
        if (code == QLatin1String("4417")) {
            const QString state =
                QString::fromUtf8(kStates4417[(i / offsets) % std::size(kStates4417)]);
            row = {{QStringLiteral("kst"), Value::text(state)},
                   {QStringLiteral("wd"), i % 9 == 8 ? Value() : Value::date(day)},
                   {QStringLiteral("dv"), Value::date(today.addDays(kOffsets[(i + 3) % offsets]))}};
            if (i % 3 == 0) replaced.push_back(iffs[i]);
        } else if (code == QLatin1String("4452")) {
            row = {{QStringLiteral("kst"),
                    Value::text(QString::fromUtf8(kStates4452[i % std::size(kStates4452)]))}};
        } else {
            static const char* const demo[] = {"ТОВ Демо-версія", "Семінар у Львові",
                                               "Test Client"};
            if (i < 3) row = {{QStringLiteral("nameua"), Value::text(QString::fromUtf8(demo[i]))}};
            if (i == 3)
                row = {{QStringLiteral("fullname"), Value::text(QStringLiteral("Demo Users Ltd"))}};
            if (i == 4)
                row = {{QStringLiteral("nameua"), Value::text(QStringLiteral("ТОВ Demo Україна"))}};
            // Most clients hold the product, a few do not; its end date around the windows.
            if (i % 11 != 10) {
                const QString end = i % 23 == 22 ? QStringLiteral("без дати")
                                                 : QStringLiteral("Оновлення до ") +
                                                       day.toString(QStringLiteral("yyyy/MM/dd"));
                if (auto r =
                        (*ca)->append({{QStringLiteral("iff"), Value::text(iffs[i])},
                                       {QStringLiteral("ca"), Value::text(QStringLiteral("4460"))},
                                       {QStringLiteral("but1"), Value::text(end)}});
                    !r)
                    return r.status();
            }
        }
        if (i % 5 == 0) commented.push_back(iffs[i]);
        if (!row.empty())
            if (Status s = t.replace(recno, row); !s) return s;
    }
    if (!replaced.empty()) {
        auto rx = (*db)->openTable(QStringLiteral("docs_rx"), xbase::OpenMode::Exclusive);
        if (!rx) return rx.status();
        int n = 0;
        for (const QString& iff : replaced)
            if (auto r = (*rx)->append(
                    {{QStringLiteral("id"),
                      Value::text(QStringLiteral("F%1").arg(++n, 9, 10, QLatin1Char('0')))},
                     {QStringLiteral("iff"), Value::text(iff)},
                     {QStringLiteral("rx"), Value::text(QStringLiteral("ДСТУ 9999:2027"))}});
                !r)
                return r.status();
    }
    if (registry) return Status::ok();
    if (Status s = writeComments(folder, commented); !s) return s;
    // A table of the container, as the browser opens it.
    return (*db)->addTable(folder + QStringLiteral("/Reestr/minireestrall.DBF"),
                           QStringLiteral("minireestrall"));
}

}  // namespace sampledb
