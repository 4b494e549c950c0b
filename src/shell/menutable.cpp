#include "shell/menutable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/paths.h"
#include "xbase/table.h"

namespace shell {
namespace {

using platform::Status;

struct Fixed {
    const char* id;
    const char* parent;
    const char* index;
    const char* prompt;
    const char* showin;
    const char* multi;   // command of the multi-user variant; nullptr: no such row there
    const char* single;  // command of the single-user variant; nullptr: no such row there
    const char* picture = "";
    bool checkbox = false;
};

const char* const kBM = "Browser,Main";

// The rows in display order. The ids of the pad "Вибране" begin with the Cyrillic Es.
const Fixed kRows[] = {
    {"m1", "0_", "", "Головне меню", kBM, "", ""},
    {"A", "m1", "1", "Бази Даних", kBM, "", ""},
    {"A2", "A", "2", "Відкрити...", "Main", "cmd:Vessar_OpenDB", "main:openconf",
     "\"picts\\16x16\\Open.ico\""},
    {"A3", "A", "3", "Оновити", "Main", "cmd:Vessar_UpdateBD", "main:updatebd"},
    {"A4", "A", "4", "Закрити", kBM, "active:Release", "active:Release"},
    {"A5", "A", "5", "\\-", kBM, "", ""},
    {"A8", "A", "83", "Друк", kBM, "cmd:Printselection", "active:printselection",
     "\"picts\\16x16\\print.ico\""},
    {"A9", "A", "9", "\\-", kBM, "", ""},
    {"A14", "A", "95", "Вихід", kBM, "main:Release", "main:Release"},
    {"С", "m1", "3", "Вибране", kBM, "", ""},
    {"С1", "С", "1", "Додати...", "Browser", "active:addtof", "active:addtof"},
    {"С2", "С", "2", "Переглянути...", "Browser", "page4", "page4"},
    {"С3", "С", "3", "Видалити з вибраного", "Browser", "tb:DeleteFromSelection",
     "tb:DeleteFromSelection"},
    {"С4", "С", "4", "Відкрити вибране", "Browser", "tb:FindSelection", "tb:FindSelection"},
    {"С5", "С", "5", "Зберегти вибране", "Browser", "tb:SaveSelection", "tb:SaveSelection"},
    {"С6", "С", "6", "\\-", "Browser", "", ""},
    {"С7", "С", "7", "Формування замовлення", "Browser", "cmd:Orderselection", "tb:orderselection"},
    {"С8", "С", "8", "Перелік замовлень", "Browser", "cmd:Orderselection_2", "active:bottom_akt"},
    {"С9", "С", "9", "Звіти про замовлення", "Browser", "cmd:Orderselection_3",
     "active:bottom_qreport"},
    {"D", "m1", "4", "Сервіс", kBM, "", ""},
    {"D1", "D", "1", "Настройки", kBM, "cmd:Vessar_settings", "tb:settings"},
    {"D2", "D", "2", "\\-", kBM, "", ""},
    {"D3", "D", "3", "Індексація", kBM, "cmd:Vessar_IndexDB", "main:indexdb"},
    {"D4", "D", "4", "Синхронізація наявних файлів з текстами", "Browser", "active:actualtext",
     "active:actualtext"},
    {"D5", "D", "5", "\\-", kBM, "", ""},
    {"D6", "D", "6", "Робота з архівами БД", "Main", "", ""},
    {"D61", "D6", "1", "Архівація Бази Даних", "Main", "tb:createarchive", "tb:createarchive"},
    {"D62", "D6", "2", "Відновлення з архіву Бази Даних", "Main", "tb:extractarchive",
     "tb:extractarchive"},
    {"D63", "D6", "3", "Реанімація БД", "Main", "cmd:RestoreDB", "cmd:RestoreDB"},
    {"D7", "D", "7", "Адміністрування", kBM, "", nullptr},
    {"D71", "D7", "1", "Права користувачів", kBM, "cmd:Vessar_ADMIN", nullptr},
    {"D72", "D7", "2", "Монітор користувачів", kBM, "cmd:Vessar_Monitor", nullptr},
    {"D74", "D7", "4", "Журнал доступу", kBM, "cmd:Vessar_zgurnal", nullptr},
    {"D8", "D", "8", "Відновлення позиції по-замовчуванню", "Browser", "gridrest:2", "gridrest:2"},
    {"E", "m1", "5", "Вигляд", kBM, "", ""},
    {"E1", "E", "1", "Панелі", kBM, "", ""},
    {"E11", "E1", "1", "Стандартна", kBM, "toggle:oToolBar", "toggle:oToolBar", "", true},
    {"E12", "E1", "2", "Навігація", kBM, "toggle:NavBar", "toggle:NavBar", "", true},
    {"E2", "E", "2", "\\<Мова", kBM, "", ""},
    {"E21", "E2", "1", "\\<Українська", kBM, "", ""},
    {"J", "m1", "8", "Довідка", kBM, "", ""},
    {"J1", "J", "1", "Допомога", kBM, "main:showpdfhelp", "main:showpdfhelp"},
    {"J4", "J", "2", "Сайт Тарвеск", kBM, "tb:gohome", "tb:gohome"},
    {"J2", "J", "3", "\\-", kBM, "", ""},
    {"J3", "J", "4", "Про програму", kBM, "about", "about"},
};

std::vector<xbase::FieldDef> menuFields() {
    using xbase::FieldType;
    return {
        {QStringLiteral("id"), FieldType::Character, 15},
        {QStringLiteral("parent"), FieldType::Character, 10},
        {QStringLiteral("showin"), FieldType::Memo},
        {QStringLiteral("prompt"), FieldType::Character, 254},
        {QStringLiteral("type"), FieldType::Integer},
        {QStringLiteral("picture"), FieldType::Character, 254},
        {QStringLiteral("tooltip"), FieldType::Character, 254},
        {QStringLiteral("command"), FieldType::Character, 254},
        {QStringLiteral("checkbox"), FieldType::Logical},
        {QStringLiteral("checked"), FieldType::Logical},
        {QStringLiteral("enabled"), FieldType::Logical},
        {QStringLiteral("visible"), FieldType::Logical},
        {QStringLiteral("inverted"), FieldType::Logical},
        {QStringLiteral("index"), FieldType::Character, 10},
    };
}

Status removeMenuFiles(const QString& folder) {
    QDir dir(folder);
    for (const QFileInfo& fi : dir.entryInfoList(QDir::Files | QDir::Hidden)) {
        if (fi.completeBaseName().compare(QLatin1String("mainmenu"), Qt::CaseInsensitive) != 0)
            continue;
        if (!QFile::remove(fi.absoluteFilePath()))
            return Status::fail(QStringLiteral("Не вдалося видалити ") + fi.absoluteFilePath());
    }
    return Status::ok();
}

}  // namespace

std::vector<MenuRow> menuRows(bool multiuser) {
    std::vector<MenuRow> rows;
    for (const Fixed& f : kRows) {
        const char* command = multiuser ? f.multi : f.single;
        if (!command) continue;
        MenuRow r;
        r.id = QString::fromUtf8(f.id);
        r.parent = QString::fromUtf8(f.parent);
        r.index = QString::fromUtf8(f.index);
        r.prompt = QString::fromUtf8(f.prompt);
        r.showin = QString::fromUtf8(f.showin);
        r.command = QString::fromUtf8(command);
        r.picture = QString::fromUtf8(f.picture);
        r.checkbox = f.checkbox;
        r.checked = f.checkbox;
        rows.push_back(r);
    }
    return rows;
}

Status createmenu(const QString& dataFolder, bool multiuser) {
    const auto folder = platform::resolveExisting(dataFolder);
    if (!folder || !QFileInfo(*folder).isDir())
        return Status::fail(QStringLiteral("Немає папки даних: ") + dataFolder);
    // Filled under a work name first, so a failure leaves no half-written menu.
    const QString work = QDir(*folder).filePath(QStringLiteral("_mainmenu_new.dbf"));
    QString workMemo;
    {
        xbase::TableSpec spec;
        spec.fields = menuFields();
        auto t = xbase::Table::create(work, spec);
        if (!t) return t.status();
        workMemo = (*t)->memoPath();
        for (const MenuRow& r : menuRows(multiuser)) {
            using xbase::Value;
            auto n = (*t)->append({
                {QStringLiteral("id"), Value::text(r.id)},
                {QStringLiteral("parent"), Value::text(r.parent)},
                {QStringLiteral("showin"), Value::text(r.showin)},
                {QStringLiteral("prompt"), Value::text(r.prompt)},
                {QStringLiteral("type"), Value::number(r.type)},
                {QStringLiteral("picture"), Value::text(r.picture)},
                {QStringLiteral("tooltip"), Value::text(r.tooltip)},
                {QStringLiteral("command"), Value::text(r.command)},
                {QStringLiteral("checkbox"), Value::logical(r.checkbox)},
                {QStringLiteral("checked"), Value::logical(r.checked)},
                {QStringLiteral("enabled"), Value::logical(r.enabled)},
                {QStringLiteral("visible"), Value::logical(r.visible)},
                {QStringLiteral("inverted"), Value::logical(r.inverted)},
                {QStringLiteral("index"), Value::text(r.index)},
            });
            if (!n) {
                t->reset();
                QFile::remove(work);
                QFile::remove(workMemo);
                return n.status();
            }
        }
    }
    if (Status s = removeMenuFiles(*folder); !s) {
        QFile::remove(work);
        QFile::remove(workMemo);
        return s;
    }
    const QString table = QDir(*folder).filePath(QStringLiteral("mainmenu.dbf"));
    const QString memo = QDir(*folder).filePath(QStringLiteral("mainmenu.fpt"));
    if (!QFile::rename(workMemo, memo) || !QFile::rename(work, table))
        return Status::fail(QStringLiteral("Не вдалося записати ") + table);
    return Status::ok();
}

platform::Result<std::vector<MenuRow>> readMenuTable(const QString& path) {
    auto t = xbase::Table::open(path, xbase::OpenMode::Shared);
    if (!t) return platform::Result<std::vector<MenuRow>>::fail(t.message());
    const xbase::Table& table = **t;
    std::vector<MenuRow> rows;
    xbase::Reader rd(table);
    auto text = [&](const char* name) {
        auto v = rd.value(QString::fromLatin1(name));
        return v ? v->asText().trimmed() : QString();
    };
    auto logical = [&](const char* name, bool fallback) {
        auto v = rd.value(QString::fromLatin1(name));
        return v && v->isLogical() && !v->isBlank() ? v->asLogical() : fallback;
    };
    while (rd.next()) {
        MenuRow r;
        r.id = text("id");
        r.parent = text("parent");
        r.showin = text("showin");
        r.prompt = text("prompt");
        r.picture = text("picture");
        r.tooltip = text("tooltip");
        r.command = text("command");
        r.index = text("index");
        r.checkbox = logical("checkbox", false);
        r.checked = logical("checked", false);
        r.enabled = logical("enabled", true);
        r.visible = logical("visible", true);
        r.inverted = logical("inverted", false);
        rows.push_back(r);
    }
    if (rd.problem().kind != xbase::ErrorKind::None)
        return platform::Result<std::vector<MenuRow>>::fail(rd.problem().message);
    return rows;
}

}  // namespace shell
