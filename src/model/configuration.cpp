#include "model/configuration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include "model/cription.h"
#include "model/htmlescape.h"
#include "model/propertytext.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/runcontext.h"
#include "platform/text.h"
#include "xbase/database.h"
#include "xbase/datacontext.h"
#include "xbase/table.h"
#include "xbase/workarea.h"

namespace model {

namespace {

const QString kTitleMessage = QStringLiteral("Повідомлення");

QString textOf(const xbase::Value& v) {
    if (v.isText()) return trimBlanks(v.asText());
    return QString();
}

// The rows of a small free table as values by column name (lower case).
using Row = QHash<QString, xbase::Value>;

platform::Result<std::vector<Row>> readRows(const QString& path) {
    const auto found = platform::resolveExisting(path);
    if (!found) return platform::Result<std::vector<Row>>::fail(found.message());
    auto table = xbase::Table::open(*found, xbase::OpenMode::Shared);
    if (!table) return platform::Result<std::vector<Row>>::fail(table.message());
    std::vector<Row> rows;
    xbase::Reader reader(**table);
    while (reader.next()) {
        Row row;
        for (int i = 0; i < (*table)->fieldCount(); ++i) {
            auto v = reader.value(i);
            if (!v) return platform::Result<std::vector<Row>>::fail(v.message());
            row.insert((*table)->field(i).name.toLower(), *v);
        }
        rows.push_back(std::move(row));
    }
    if (reader.problem().kind != xbase::ErrorKind::None)
        return platform::Result<std::vector<Row>>::fail(reader.problem().message);
    return rows;
}

bool fileExists(const QString& folder, const QString& name) {
    return platform::storedPathExists(name, folder);
}

QString folderPart(const QString& storedPath) {
    const QString local = platform::normalizeStoredPath(storedPath);
    const qsizetype slash = local.lastIndexOf(u'/');
    return slash < 0 ? QString() : local.left(slash + 1);
}

QString fileNamePart(const QString& storedPath) {
    const QString local = platform::normalizeStoredPath(storedPath);
    return local.mid(local.lastIndexOf(u'/') + 1);
}

QString dmy(const QDate& d) { return d.toString(QStringLiteral("dd.MM.yyyy")); }

std::optional<QDate> realDate(int year, int month, int day, int thisYear) {
    if (year > thisYear) return std::nullopt;
    const QDate d(year, month, day);
    if (!d.isValid()) return std::nullopt;
    return d;
}

// A date part of exactly `digits` digits: "+1", " 1" or a part cut short are none.
int number(const QString& text, qsizetype digits, bool* ok) {
    bool good = text.size() == digits;
    for (const QChar c : text)
        if (!c.isDigit()) good = false;
    *ok = good;
    return good ? text.toInt() : 0;
}

}  // namespace

// The update code is "VS_", the database code, "_", the year, "_", the issue, "_" and the
// date as yyyymmdd. Day and month must form a real date (31.02 does not), the year must not
// lie after the current one.
std::optional<QDate> updateCodeDate(const QString& crntupdate, const QString& code, int thisYear) {
    if (!crntupdate.startsWith(QStringLiteral("VS_") + code + u'_')) return std::nullopt;
    bool okY, okM, okD;
    const int y = number(crntupdate.mid(16, 4), 4, &okY);
    const int m = number(crntupdate.mid(20, 2), 2, &okM);
    const int d = number(crntupdate.mid(22, 2), 2, &okD);
    if (!okY || !okM || !okD) return std::nullopt;
    return realDate(y, m, d, thisYear);
}

std::optional<QDate> flagUpdateDate(const QString& flagupdate, int thisYear) {
    if (trimBlanks(flagupdate).isEmpty()) return std::nullopt;
    bool okY, okM, okD;
    const int d = number(flagupdate.mid(0, 2), 2, &okD);
    const int m = number(flagupdate.mid(3, 2), 2, &okM);
    const int y = number(flagupdate.mid(6, 4), 4, &okY);
    if (!okY || !okM || !okD) return std::nullopt;
    return realDate(y, m, d, thisYear);
}

int compareVersions(const QString& a, const QString& b) {
    const QStringList pa = trimBlanks(a).split(u'.');
    const QStringList pb = trimBlanks(b).split(u'.');
    for (qsizetype i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        const qlonglong x = i < pa.size() ? pa[i].trimmed().toLongLong() : 0;
        const qlonglong y = i < pb.size() ? pb[i].trimmed().toLongLong() : 0;
        if (x != y) return x > y ? 1 : -1;
    }
    return 0;
}

QString openingNotices(const NoticeInput& in) {
    const QChar cr(13);
    QString text;
    if (in.code == QStringLiteral("4417")) {
        QFile act(in.actbdFile);
        QString content;
        if (act.exists()) {
            if (act.open(QIODevice::ReadOnly)) content = QString::fromLatin1(act.readAll());
        } else {
            content = dmy(in.today.addDays(-1));
        }
        if (!content.contains(dmy(in.today))) {
            const int year = in.today.year();
            const auto updated = updateCodeDate(in.crntupdate, in.code, year);
            if (updated) {
                const QString issue = QStringLiteral("ІПС ") + in.crntupdate.mid(13, 2) + u'-' +
                                      in.crntupdate.mid(8, 4);
                if (updated->daysTo(in.today) >= 40 && in.messbase) {
                    text += QStringLiteral("Інформація в БД < ") + in.fullName +
                            QStringLiteral(" > - ЗАСТАРІЛА !") + cr;
                    text += QStringLiteral("Останнє оновлення проводилось відповідно до ") + issue +
                            u'.' + cr;
                    text +=
                        QStringLiteral("По питаннях отримання оновлення звертайтесь за тел. - ") +
                        in.contacts.updatePhone + u' ' + cr;
                    text += QStringLiteral("або на сайт:  ") + in.contacts.shopAddress + cr + cr;
                }
                const auto flagged = flagUpdateDate(in.flagupdate, year);
                if (!flagged || *flagged <= *updated) {
                    text +=
                        QStringLiteral("НЕОБХІДНО виконати перерахунок інформаційних прапорців. ") +
                        cr +
                        QStringLiteral(
                            "Зробіть це за допомогою Кнопки - < Оновити розрахункові дані > !");
                }
            }
        }
        // Written whole or not at all.
        QSaveFile out(in.actbdFile);
        if (out.open(QIODevice::WriteOnly)) {
            out.write(dmy(in.today).toLatin1());
            (void)out.commit();
        }
    }
    if (!in.programVersion.isEmpty() && !in.versionFile.isEmpty()) {
        QFile ver(in.versionFile);
        if (ver.open(QIODevice::ReadOnly)) {
            QString offered = platform::decode(ver.readAll());
            const qsizetype end = offered.indexOf(cr);
            if (end >= 0) offered = offered.left(end);
            offered = offered.trimmed();
            if (!offered.isEmpty() && compareVersions(offered, in.programVersion) > 0) {
                text.prepend(QStringLiteral("Версія, використовуваної Вами програми Вессар ") +
                             in.programVersion + QStringLiteral(" - НЕАКТУАЛЬНА.") + cr +
                             QStringLiteral("З детальною інформацією про актуальну версію можете "
                                            "ознайомитись на сайті:") +
                             cr + in.contacts.versionPage + cr + cr);
            }
        }
    }
    return text;
}

Configuration::Configuration(const Environment& env) : env_(env) {
    context_ = std::make_shared<xbase::DataContext>();
}

Configuration::~Configuration() {
    members_.clear();
    if (context_) context_->closeAll();
}

platform::Clock& Configuration::clock() const {
    return env_.clock ? *env_.clock : platform::Clock::current();
}

QString Configuration::programFolder() const { return env_.run ? env_.run->dirstart : QString(); }

platform::Result<std::unique_ptr<Configuration>> Configuration::create(const QString& id,
                                                                       const QString& mainTable,
                                                                       const Environment& env) {
    using R = platform::Result<std::unique_ptr<Configuration>>;
    (void)mainTable;  // the main table is the definition row of code -1
    if (!env.run || !env.cipher) return R::fail(QStringLiteral("no run context or cipher"));
    platform::Messages* messages = env.run->messages;
    auto refuse = [&](const QString& text, int type, const QString& title) -> R {
        if (messages) messages->tell(text, type, title);
        return R::fail(text);
    };
    const QString wantedId = trimBlanks(id);

    std::unique_ptr<Configuration> c(new Configuration(env));
    xbase::DataContext& ctx = *c->context_;
    platform::Status decr = registerDecr(ctx.functions(), *env.cipher);
    if (!decr) return R::fail(decr.message());

    // The catalogue entry.
    auto bases = readRows(env.run->dirstart + QStringLiteral("bases.dbf"));
    if (!bases) return R::fail(bases.message());
    const Row* entry = nullptr;
    for (const Row& row : *bases)
        if (textOf(row.value(QStringLiteral("id"))) == wantedId) {
            entry = &row;
            break;
        }
    if (!entry) return R::fail(QStringLiteral("no catalogue entry %1").arg(wantedId));
    c->caption = textOf(entry->value(QStringLiteral("name")));
    c->bdid = wantedId;
    c->crntupdate = textOf(entry->value(QStringLiteral("crntupdate")));
    c->psblupdate = textOf(entry->value(QStringLiteral("psblupdate")));
    c->lastupdate = textOf(entry->value(QStringLiteral("lastupdate")));
    c->typeupdate = textOf(entry->value(QStringLiteral("typeupdate")));
    c->folder_ = folderPart(textOf(entry->value(QStringLiteral("dbpath"))));
    const QString folder = c->folder_;
    const int mbExclamation = platform::mb::Ok + platform::mb::IconExclamation;
    const QString cannotLoad =
        QStringLiteral("Неможливо завантажити файл конфігурації!") + QChar(13) + wantedId;
    const QString cannotOpen = QStringLiteral("Неможливо відкрити базу!") + QChar(13) + wantedId;
    if (folder.isEmpty() || !fileExists(folder, QStringLiteral("info.dbf")) ||
        !fileExists(folder, QStringLiteral("db2settings.dbf")))
        return refuse(cannotLoad, mbExclamation, kTitleMessage);

    // The field definitions, shared, as `dbsettings`.
    const auto settingsFile = platform::resolveExisting(QStringLiteral("db2settings.dbf"), folder);
    auto opened = settingsFile ? ctx.openTable(*settingsFile, QStringLiteral("dbsettings"))
                               : platform::Result<xbase::RecordSet*>(settingsFile.status());
    if (!opened)
        return refuse(QStringLiteral("Не вдається відкрити настройки"),
                      platform::mb::Ok + platform::mb::IconError,
                      QStringLiteral("Багатокорстувацька версія програми."));

    // The display schema of the user.
    c->UserSettings = folder + QStringLiteral("UsersSettings/usersSettings.xml");
    const QString schemaFile = platform::resolvePath(c->UserSettings);
    if (env.schemas) {
        auto schema = env.schemas(schemaFile, env.user);
        if (!schema) return refuse(QStringLiteral("Файлу настройок не знайдено."), 0, QString());
        c->Schema = *schema;
    } else if (!QFileInfo(schemaFile).isFile()) {
        return refuse(QStringLiteral("Файлу настройок не знайдено."), 0, QString());
    }

    // The information table.
    auto info = readRows(folder + QStringLiteral("info.dbf"));
    if (!info || info->empty()) return refuse(cannotLoad, mbExclamation, kTitleMessage);
    const Row& first = info->front();
    c->crntupdate = textOf(first.value(QStringLiteral("crntupdate")));
    const QString flagupdate = textOf(first.value(QStringLiteral("flagupdate")));
    c->bdid = textOf(first.value(QStringLiteral("id")));
    c->fullName = textOf(first.value(QStringLiteral("name")));
    QString definitions = QStringLiteral("db2settings.dbf");
    if (info->size() > 1)
        definitions = fileNamePart(textOf((*info)[1].value(QStringLiteral("name"))));

    // The notices never stop the opening.
    NoticeInput notice;
    notice.code = c->bdid;
    notice.fullName = c->fullName;
    notice.crntupdate = c->crntupdate;
    notice.flagupdate = flagupdate;
    notice.today = c->clock().now().date();
    if (notice.code == QStringLiteral("4417")) {
        const auto messbase = Cription::settingsTableKey(
            env.run->drdata + QStringLiteral("settings.dbf"), QStringLiteral("Messbase"))();
        notice.messbase = messbase && messbase->startsWith(u'1');
    }
    notice.actbdFile = env.run->dirstart + QStringLiteral("ActBD_4417.txt");
    const auto ver = platform::resolveExisting(QStringLiteral("Updates/TempVes/VerVessar.txt"),
                                               env.run->dirstart);
    if (ver) notice.versionFile = *ver;
    notice.programVersion = env.run->progversion;
    notice.contacts = env.contacts;
    const QString notices = openingNotices(notice);
    if (!notices.isEmpty() && messages)
        messages->tell(notices, mbExclamation, QStringLiteral("Тарвеск-Вессар2"));

    c->dbpath = folder + definitions;

    // The container, `main` in the order of its tag Id, and the descriptors.
    auto edb = xbase::Database::open(folder + QStringLiteral("edb.dbc"), xbase::OpenMode::Shared);
    if (!edb)
        return refuse(cannotOpen + QLatin1Char('\n') + edb.message(), mbExclamation, kTitleMessage);
    c->edb_ = std::move(*edb);
    ctx.setCurrentDatabase(c->edb_->path());
    // What is wrong is told once, naming the file; a damaged index is offered a rebuild.
    const auto openDocs = [&](QString* why, bool* indexDamage) {
        std::unique_ptr<xbase::WorkArea> none;
        auto docs = c->edb_->openTable(QStringLiteral("docs"));
        if (!docs) {
            *why = docs.message();
            return none;
        }
        const QString indexProblem = (*docs)->indexProblem();
        auto area = std::make_unique<xbase::WorkArea>(std::move(*docs));
        const platform::Status ordered = area->setOrder(QStringLiteral("Id"));
        if (ordered) return area;
        *indexDamage = !indexProblem.isEmpty() || area->indexDamaged();
        *why = indexProblem.isEmpty() ? ordered.message() : indexProblem;
        return none;
    };
    QString why;
    bool indexDamage = false;
    auto area = openDocs(&why, &indexDamage);
    if (!area && indexDamage && messages &&
        messages->ask(
            cannotOpen + QLatin1Char('\n') + why + QStringLiteral("\n\nПеребудувати індекси бази?"),
            platform::mb::YesNo + platform::mb::IconExclamation,
            kTitleMessage) == platform::answer::Yes) {
        platform::Status rebuilt = platform::Status::ok();
        {
            auto alone = c->edb_->openTable(QStringLiteral("docs"), xbase::OpenMode::Exclusive);
            rebuilt = alone ? (*alone)->reindex() : platform::Status::fail(alone.message());
        }
        if (!rebuilt)
            return refuse(cannotOpen + QLatin1Char('\n') + rebuilt.message(), mbExclamation,
                          kTitleMessage);
        area = openDocs(&why, &indexDamage);
        if (!area)
            return refuse(cannotOpen + QLatin1Char('\n') + why, mbExclamation, kTitleMessage);
    } else if (!area) {
        if (indexDamage && messages) return R::fail(cannotOpen + QLatin1Char('\n') + why);
        return refuse(cannotOpen + QLatin1Char('\n') + why, mbExclamation, kTitleMessage);
    }
    area->goTop();
    if (!ctx.add(QStringLiteral("main"), std::move(area)))
        return refuse(cannotOpen, mbExclamation, kTitleMessage);
    if (!c->LoadConfig(c->dbpath)) return refuse(cannotOpen, mbExclamation, kTitleMessage);
    ctx.select(QStringLiteral("main"));
    return R(std::move(c));
}

bool Configuration::LoadConfig(const QString& fileName) {
    if (!fileName.isEmpty()) settingfilename = fileName;
    const auto found = platform::resolveExisting(settingfilename);
    // An empty name in info leaves the folder alone, which is no file.
    if (!found || !QFileInfo(*found).isFile()) {
        if (env_.run && env_.run->messages)
            env_.run->messages->tell(QStringLiteral("Файл конфігурації не знайдено!"),
                                     platform::mb::Ok + platform::mb::IconExclamation);
        return false;
    }
    auto defs = FieldDefinitions::read(*found);
    if (!defs) return false;
    for (const FieldDefinition& row : defs->rows()) {
        const QString key = platform::toUpper(row.fldkey());
        if (byKey_.contains(key)) continue;
        members_.push_back(std::make_unique<fld>(*this, row));
        byKey_.insert(key, members_.back().get());
    }
    return true;
}

void Configuration::setMainTbl(fld* f) {
    if (!maintbl || (!isDocumentsRow(maintbl->fldtype, maintbl->fldcaption) &&
                     isDocumentsRow(f->fldtype, f->fldcaption)))
        maintbl = f;
}

fld* Configuration::member(const QString& key) const {
    return byKey_.value(platform::toUpper(key), nullptr);
}

xbase::RecordSet* Configuration::current() const { return context_->find(context_->selected()); }

bool Configuration::Field_yes(const QString& column) const {
    const xbase::RecordSet* set = current();
    if (!set) return false;
    const QString wanted = trimBlanks(column).toLower();
    for (int i = 0; i < set->fieldCount(); ++i)
        if (trimBlanks(set->field(i).name).toLower() == wanted) return true;
    return false;
}

QString Configuration::decrypt(const QString& value) const { return env_.cipher->Decrypt(value); }

QString Configuration::Encrypt(const QString& value) const { return env_.cipher->Encrypt(value); }

xbase::Value Configuration::decrypt(const xbase::Value& value) const {
    return env_.cipher->Decrypt(value);
}

platform::Result<xbase::RecordSet*> Configuration::openShared(const QString& table) {
    if (xbase::RecordSet* set = context_->find(table)) return set;
    auto opened = edb_->openTable(table);
    if (!opened) return platform::Result<xbase::RecordSet*>::fail(opened.message());
    return context_->add(table, std::make_unique<xbase::WorkArea>(std::move(*opened)));
}

platform::Result<QString> Configuration::CreateHTMLTable(const QString& key,
                                                         const QString& keyColumn,
                                                         const QString& keyValue, int outStyle,
                                                         int listType) {
    if (platform::equalsNoCase(key, QStringLiteral("docs")))
        context_->select(QStringLiteral("main"));
    fld* f = member(key);
    if (!f) return platform::Result<QString>::fail(QStringLiteral("Немає реквізиту %1").arg(key));
    f->outstyle = outStyle;
    f->fldidname = keyColumn;
    f->fldidvalue = keyValue;
    f->sourcelisttype = listType;
    auto html = f->fldvalue();
    if (!html)
        return QStringLiteral("<Div style ='background-color:red' >Помилка: ") +
               htmlText(html.message()) + QStringLiteral(" </Div>");
    return *html;
}

platform::Result<GridColumns> Configuration::SetGridSetting(const QString& tag) {
    if (!maintbl) return GridColumns{tag, {}};
    return columnsOf(tag, maintbl->gridfieldlist, false);
}

platform::Result<GridColumns> Configuration::SetFavorSetting() {
    const QString tag = QStringLiteral("FavorCursor");
    if (!maintbl) return GridColumns{tag, {}};
    return columnsOf(tag, maintbl->favorfieldlist, true);
}

platform::Result<GridColumns> Configuration::columnsOf(const QString& tag, const QStringList& names,
                                                       bool favourites) {
    using R = platform::Result<GridColumns>;
    GridColumns grid;
    grid.recordSource = tag;
    for (const QString& name : names) {
        if (name.isEmpty()) continue;
        GridColumn column;
        column.field = name;
        column.oField = member(QStringLiteral("docs_") + name);
        if (!column.oField) return R::fail(QStringLiteral("Немає реквізиту docs_%1").arg(name));
        const fld& d = *column.oField;
        column.deciphered = (d.fldtype == fieldtype::Text || d.fldtype == fieldtype::LongText) &&
                            model::isEnciphered(d.fldprop());
        column.tooltip = d.fldname;
        column.header = d.grshowhead || favourites ? d.fldname : QString();
        column.width = favourites ? 22 : (d.gridcolwidth == 0 ? 20 : d.gridcolwidth);
        QString pictures = favourites ? d.getvalstring(QStringLiteral("RefPicture")) : QString();
        if (pictures.isEmpty()) pictures = d.getvalstring(QStringLiteral("RefName"));
        if (d.fldtype == fieldtype::Flag && !pictures.isEmpty()) {
            QString keyColumn = d.getvalstring(QStringLiteral("KeyFieldName"));
            if (keyColumn.isEmpty()) keyColumn = QStringLiteral("Id");
            const bool wasOpen = context_->isOpen(pictures);
            auto set = openShared(pictures);
            if (!set) return R::fail(set.message());
            const int cKey = (*set)->fieldIndex(keyColumn);
            const int cPicture = (*set)->fieldIndex(QStringLiteral("Picture"));
            if (cKey < 0 || cPicture < 0) {
                if (!wasOpen) context_->close(pictures);
                return R::fail(
                    QStringLiteral("%1: немає поля %2 або Picture").arg(pictures, keyColumn));
            }
            xbase::forEachRow(**set, [&] {
                const xbase::Value k = (*set)->value(cKey);
                QString text = k.isText()                     ? trimBlanks(k.asText())
                               : k.isNumber() && !k.isBlank() ? QString::number(k.asNumber())
                                                              : QString();
                column.pictures.push_back({text, (*set)->value(cPicture)});
                return true;
            });
            if (!wasOpen) context_->close(pictures);
        }
        grid.columns.push_back(std::move(column));
    }
    return grid;
}

}  // namespace model
