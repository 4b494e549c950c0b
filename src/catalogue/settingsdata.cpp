/*
 * Loads and saves what the settings dialog edits, spread over several stores: the workstation's
 * settings table, the main row of db2settings.dbf, the print fields in the users' settings file
 * and the setusers rows of the edb.dbc container. Each function opens its store anew and keeps
 * nothing between calls, so a read and a later save agree only through the values the caller
 * passes back. loadSettingValues has to run before saveSettingValues, because it appends the rows
 * the save expects to find. The two switch rows of setusers are appended on demand, by reading as
 * well as by saving.
 */
#include "catalogue/settingsdata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <tuple>
#include "catalogue/dbfutil.h"
#include "catalogue/settings.h"
#include "model/fielddefinitions.h"
#include "model/propertytext.h"
#include "platform/paths.h"
#include "platform/secret.h"
#include "xbase/database.h"

namespace catalogue {

using platform::Result;
using platform::Status;

namespace {

// A missing value counts as empty, and whatever is not in the list falls to its last word. Letter
// case matters: with kComments "User" stays "User", while "user" reads as "None".
QString oneOf(const std::optional<QString>& value, const QStringList& words) {
    const QString v = value.value_or(QString());
    return words.contains(v) ? v : words.last();
}

// The last word of each list is the fallback of oneOf, so "None" has to stay at the end. The
// dialog keeps lists of the same words to turn them into button positions; the two sets must
// agree.
const QStringList kComments = {"All", "User", "Shared", "None"};
const QStringList kFindfiles = {"All", "Main", "Change", "None"};
const QStringList kLibCount = {"All", "El", "Mat", "None"};

QString onOff(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

QString db2settingsPath(const QString& databaseFolder) {
    return existingOr(QDir(databaseFolder).filePath(QStringLiteral("db2settings.dbf")));
}

// The record of the main row: the first of fieldtype -1 whose caption is "docs", else the
// first of fieldtype -1; 0 when there is none.
uint32_t mainRow(xbase::Table& t) {
    xbase::Reader r(t);
    uint32_t first = 0;
    while (r.next()) {
        const int type = int(numberOf(r, QStringLiteral("fieldtype")));
        if (model::isDocumentsRow(type, textOf(r, QStringLiteral("caption")))) return r.recno();
        // Only the first row of type -1 is remembered, and the search goes on because a docs row
        // may still follow. Record numbers start at 1, which leaves 0 free to mean not found.
        if (type == -1 && !first) first = r.recno();
    }
    return first;
}

}  // namespace

// The number is cut to a whole one before the choice: "1.7" gives "1", "0.4" gives "0", and both
// "5" and "-1" give "2".
QString orderSSLChoice(const QString& stored) {
    bool number = false;
    const int n = int(stored.trimmed().toDouble(&number));
    if (!number || n == 0) return QStringLiteral("0");
    return n == 1 ? QStringLiteral("1") : QStringLiteral("2");
}

Result<SettingsValues> loadSettingValues(const QString& tablePath, bool multiUser,
                                         platform::UserSecret& secret) {
    // The missing keys go in before the rows are read, so the rows below already include them.
    // saveSettingValues relies on this too, since writeSetting fails for a key that has no row.
    if (auto appended = appendMissingSettings(tablePath, multiUser); !appended)
        return appended.status();
    auto rows = readSettingRows(tablePath);
    if (!rows) return rows.status();
    // Looks the key up in the rows read once above, letter case included. With a repeated caption
    // the first row wins, which is also the row writeSetting replaces on saving.
    auto get = [&](const char* key) -> std::optional<QString> {
        for (const SettingRow& row : *rows)
            if (row.caption == QLatin1String(key)) return row.value;
        return std::nullopt;
    };
    SettingsValues v;
    v.messbase = settingIsOn(QStringLiteral("Messbase"), get("Messbase"));
    v.messprg = settingIsOn(QStringLiteral("Messprg"), get("Messprg"));
    v.comments = oneOf(get("Comments"), kComments);
    v.findfiles = oneOf(get("Findfiles"), kFindfiles);
    v.backupPath = get("BackupPath").value_or(QString());
    v.updatePath = get("UpdatePath").value_or(QString());
    v.libPath = get("LibPath").value_or(QString());
    v.libCount = oneOf(get("LibCount"), kLibCount);
    v.libComm = settingIsOn(QStringLiteral("LibComm"), get("LibComm"));
    // Povdani is compared as a number, so "2" and "2.0" both give "2"; a missing, empty or
    // different value gives "1".
    v.povdani = get("Povdani").value_or(QString()).toDouble() == 2 ? QStringLiteral("2")
                                                                   : QStringLiteral("1");
    // saveSettingValues writes this key under the same flag, and its row is appended only in
    // multi-user mode, so loading and saving must be given the same multiUser.
    if (multiUser) v.zhurnallPath = get("ZhurnallPath").value_or(QString());
    v.orderEmail = get("OrderEmail").value_or(QString());
    v.orderSMTP = get("OrderSMTP").value_or(QString());
    v.orderPort = get("OrderPort").value_or(QString());
    v.orderLogin = get("OrderLogin").value_or(QString());
    // A value that does not verify (another user's key) shows as empty and is marked.
    const QString storedPassword = get("OrderPassword").value_or(QString());
    // Nothing comes back when the value cannot be opened. The field is then empty, and the mark
    // below is set only if the stored text has the protected form; it keeps saveSettingValues from
    // replacing that password with the empty field.
    const std::optional<QString> clear = secret.unprotect(storedPassword);
    v.orderPassword = clear.value_or(QString());
    v.orderPasswordOfAnother = !clear && platform::UserSecret::isProtected(storedPassword);
    v.orderSSL = orderSSLChoice(get("OrderSSL").value_or(QString()));
    v.orderCAFile = get("OrderCAFile").value_or(QString());
    return v;
}

Status saveSettingValues(const QString& tablePath, const SettingsValues& v, bool multiUser,
                         platform::UserSecret& secret) {
    // Another person's password that this one left empty stays as it is stored.
    const bool keepStored = v.orderPasswordOfAnother && v.orderPassword.isEmpty();
    // The password is protected before the first write, so a failure here leaves the table
    // untouched. With keepStored the empty string only fills the variable: OrderPassword is then
    // not among the keys written.
    auto password = keepStored ? Result<QString>(QString()) : secret.protect(v.orderPassword);
    if (!password) return password.status();
    std::vector<std::pair<QString, QString>> keys = {
        {"Messbase", onOff(v.messbase)},
        {"Messprg", onOff(v.messprg)},
        {"Comments", v.comments},
        {"Findfiles", v.findfiles},
        {"BackupPath", v.backupPath.trimmed()},
        {"UpdatePath", v.updatePath.trimmed()},
        {"LibPath", v.libPath.trimmed()},
        {"LibCount", v.libCount},
        {"LibComm", onOff(v.libComm)},
        {"Povdani", v.povdani == QLatin1String("2") ? QStringLiteral("2") : QStringLiteral("1")},
        {"OrderEmail", v.orderEmail.trimmed()},
        {"OrderSMTP", v.orderSMTP.trimmed()},
        {"OrderPort", v.orderPort.trimmed()},
        {"OrderLogin", v.orderLogin.trimmed()},
        {"OrderSSL", orderSSLChoice(v.orderSSL)},
        {"OrderCAFile", v.orderCAFile.trimmed()},
    };
    if (!keepStored) keys.emplace_back(QStringLiteral("OrderPassword"), *password);
    if (multiUser) keys.emplace_back(QStringLiteral("ZhurnallPath"), v.zhurnallPath.trimmed());
    // Rows are replaced one at a time and the first failure ends the loop; keys written before it
    // keep their new values.
    for (const auto& [key, value] : keys)
        if (Status s = writeSetting(tablePath, key, value); !s) return s;
    if (keepStored) return Status::ok();
    // A column too narrow for the protected form would keep a password that never opens.
    auto stored = readSetting(tablePath, QStringLiteral("OrderPassword"));
    if (!stored) return stored.status();
    // The stored value is opened again and compared with the password typed. An empty optional
    // never equals a string, so a value that no longer opens is reported just like one that opens
    // to something else.
    if (secret.unprotect(stored->value_or(QString())) != v.orderPassword)
        return Status::fail(QStringLiteral("Пароль не вміщується в таблицю налаштувань"));
    return Status::ok();
}

Result<QString> readFieldList(const QString& databaseFolder, const QString& listKey) {
    auto t = openShared(db2settingsPath(databaseFolder));
    if (!t) return t.status();
    const uint32_t rec = mainRow(**t);
    // Without a main row the list reads as empty, whereas savetodb fails because it has nowhere to
    // write.
    if (!rec) return QString();
    return model::getvalstring(textOf(**t, rec, QStringLiteral("values")), listKey).trimmed();
}

Status savetodb(const QString& databaseFolder, const QString& listKey, const QString& list) {
    auto t = openShared(db2settingsPath(databaseFolder));
    if (!t) return t.status();
    const uint32_t rec = mainRow(**t);
    if (!rec) return Status::fail(QStringLiteral("У визначеннях полів немає головного рядка"));
    // The field is replaced as a whole, so the new text has to be built from the one just read and
    // not from the list alone.
    const QString values = textOf(**t, rec, QStringLiteral("values"));
    return (*t)->replace(rec, QStringLiteral("values"),
                         xbase::Value::text(model::setvalstring(values, listKey, list.trimmed())));
}

Result<QList<PrintField>> readPrintFields(const QString& databaseFolder, const QString& user) {
    const QString path = UsersSettings::pathIn(databaseFolder);
    // A database without this file simply has no print fields to show. The dialog then gets an
    // empty list and skips savePrintFields.
    if (!QFile::exists(path)) return QList<PrintField>();
    auto s = UsersSettings::load(path);
    if (!s) return s.status();
    return s->printFields(user);
}

Result<bool> savePrintFields(const QString& databaseFolder, const QString& user,
                             const QList<PrintField>& read, const QList<PrintField>& ticked) {
    // Ticks are compared by position, so both lists must be in the same order. A difference in
    // length counts as a change at once, and since the loop runs only while changed is false, it
    // never indexes past the shorter list.
    bool changed = read.size() != ticked.size();
    for (qsizetype i = 0; !changed && i < read.size(); ++i)
        changed = read[i].visible != ticked[i].visible;
    if (!changed) return false;
    const QString path = UsersSettings::pathIn(databaseFolder);
    // The file is loaded afresh instead of being rebuilt from the dialog's lists; the marks below
    // carry only field names and ticks.
    auto s = UsersSettings::load(path);
    if (!s) return s.status();
    QList<std::pair<QString, bool>> marks;
    for (const PrintField& f : ticked) marks.append({f.name, f.visible});
    if (Status st = s->setPrintFieldsVisible(user, marks); !st) return st;
    // The file as it was stays beside the new one.
    const QString backup =
        QDir(QFileInfo(path).path()).filePath(QStringLiteral("usersSettings.xxx"));
    // QFile::copy does not overwrite, so an earlier backup has to go first. The copy must also
    // come before save, or it would hold the new content.
    QFile::remove(backup);
    if (!QFile::copy(path, backup))
        return Result<bool>::fail(QStringLiteral("Не вдалося зберегти копію %1").arg(path));
    if (Status st = s->save(path); !st) return st;
    return true;
}

namespace {

platform::Result<std::unique_ptr<xbase::Table>> containerTable(const QString& databaseFolder,
                                                               const QString& name) {
    using R = platform::Result<std::unique_ptr<xbase::Table>>;
    auto db =
        xbase::Database::open(existingOr(QDir(databaseFolder).filePath(QStringLiteral("edb.dbc"))));
    if (!db) return R::fail(db.status().message());
    if (!(*db)->hasTable(name)) return R::fail(QStringLiteral("У базі немає таблиці %1").arg(name));
    auto t = (*db)->openTable(name);
    if (!t) return R::fail(t.status().message());
    return std::move(*t);
}

// The record of the first row of a marker (and of this computer unless anyMachine).
uint32_t markerRow(xbase::Table& t, const QString& marker, const QString& computer,
                   bool anyMachine) {
    // The marker must match exactly, the computer name without regard to case. The first match
    // wins, and callers must test for 0 before using the result as a record number.
    xbase::Reader r(t);
    while (r.next())
        if (textOf(r, QStringLiteral("muser")) == marker &&
            (anyMachine || textOf(r, QStringLiteral("machine"))
                                   .compare(computer.trimmed(), Qt::CaseInsensitive) == 0))
            return r.recno();
    return 0;
}

platform::Result<uint32_t> markerRowOrNew(xbase::Table& t, const QString& marker,
                                          const QString& computer, bool anyMachine) {
    if (uint32_t rec = markerRow(t, marker, computer, anyMachine)) return rec;
    // The new row names this computer even when anyMachine is set. Lookups with anyMachine ignore
    // the name, so a "_meseldoc_" row appended on one computer is found from the others too.
    auto rec = t.append({{QStringLiteral("muser"), xbase::Value::text(marker)},
                         {QStringLiteral("machine"), xbase::Value::text(computer)},
                         {QStringLiteral("tset"), xbase::Value::number(0)}});
    if (!rec) return rec.status();
    return *rec;
}

const QString kMeseldoc = QStringLiteral("_meseldoc_");
const QString kFvlsave = QStringLiteral("_fvlsave_");
const QString kColor = QStringLiteral("_color_");

// The text begins and ends with a comma, so splitting leaves an empty piece at each end, and these
// are dropped: ",new,old," becomes "new" and "old". Empty pieces in the middle stay, which keeps
// colours and states aligned by position. Empty text gives an empty list.
QStringList commaItems(const QString& text) {
    QStringList items = text.split(QLatin1Char(','));
    if (!items.isEmpty()) items.removeFirst();
    if (!items.isEmpty()) items.removeLast();
    return items;
}

}  // namespace

Result<DatabasePreferences> readDatabasePreferences(const QString& databaseFolder,
                                                    const QString& computer) {
    auto t = containerTable(databaseFolder, QStringLiteral("setusers"));
    if (!t) return t.status();
    DatabasePreferences p;
    auto meseldoc = markerRowOrNew(**t, kMeseldoc, computer, true);
    if (!meseldoc) return meseldoc.status();
    // Only the number 1 means on; the 0 of a row just appended reads as off.
    p.meseldoc = numberOf(**t, *meseldoc, QStringLiteral("tset")) == 1;
    auto fvlsave = markerRowOrNew(**t, kFvlsave, computer, false);
    if (!fvlsave) return fvlsave.status();
    p.fvlsave = numberOf(**t, *fvlsave, QStringLiteral("tset")) == 1;
    return p;
}

Status saveDatabasePreferences(const QString& databaseFolder, const QString& computer,
                               const DatabasePreferences& prefs) {
    auto t = containerTable(databaseFolder, QStringLiteral("setusers"));
    if (!t) return t.status();
    // The flag beside each marker has to be the one readDatabasePreferences uses, or the save
    // would change another row than the one read.
    for (const auto& [marker, any, on] : {std::tuple{kMeseldoc, true, prefs.meseldoc},
                                          std::tuple{kFvlsave, false, prefs.fvlsave}}) {
        auto rec = markerRowOrNew(**t, marker, computer, any);
        if (!rec) return rec.status();
        if (Status s =
                (*t)->replace(*rec, QStringLiteral("tset"), xbase::Value::number(on ? 1 : 0));
            !s)
            return s;
    }
    return Status::ok();
}

Result<std::optional<StateColours>> readStateColours(const QString& databaseFolder,
                                                     const QString& computer, quint32 background) {
    using R = std::optional<StateColours>;
    auto db =
        xbase::Database::open(existingOr(QDir(databaseFolder).filePath(QStringLiteral("edb.dbc"))));
    if (!db) return db.status();
    // An empty optional is not a failure: it tells the dialog that there are no states to colour,
    // and the dialog hides its table.
    if (!(*db)->hasTable(QStringLiteral("kst"))) return R();
    auto kst = (*db)->openTable(QStringLiteral("kst"));
    if (!kst) return kst.status();
    StateColours c;
    xbase::Reader r(**kst);
    while (r.next()) c.states << textOf(r, QStringLiteral("kst"));
    QStringList stored;
    QStringList storedStates;
    // The stored row is optional. Without setusers, or without a row of this computer, both lists
    // stay empty and each state gets the background colour. Unlike the two switches, reading the
    // colours appends no row.
    if (auto t = containerTable(databaseFolder, QStringLiteral("setusers")))
        if (uint32_t rec = markerRow(**t, kColor, computer, false)) {
            stored = commaItems(textOf(**t, rec, QStringLiteral("ngrid")));
            storedStates = commaItems(textOf(**t, rec, QStringLiteral("nform")));
        }
    // A colour belongs to its state by position in the stored row, matched by the state's
    // text without blanks at the ends and in lower case.
    for (const QString& state : c.states) {
        // Each state adds exactly one colour, so both lists stay equally long. With states "New"
        // and "Old" and stored lists ",old," and ",255,", New gets the background and Old gets
        // 255. The word "backcolor" fails the conversion to a number and so leaves the background
        // in place.
        quint32 colour = background;
        for (qsizetype i = 0; i < storedStates.size() && i < stored.size(); ++i)
            if (storedStates[i].trimmed().toLower() == state.trimmed().toLower()) {
                bool ok = false;
                const quint32 v = stored[i].trimmed().toUInt(&ok);
                if (ok) colour = v;
                break;
            }
        c.colours << colour;
    }
    return R(c);
}

// Keeps the order of c.states, which colordText follows as well; commaItems takes such a text
// apart again. Without states the result is a single ",".
QString standText(const StateColours& c) {
    QString out = QStringLiteral(",");
    for (const QString& s : c.states) out += s.trimmed() + QLatin1Char(',');
    return out;
}

// With asBackcolor 16777215 the colours 255 and 16777215 become ",255,backcolor,"; without it both
// are written as numbers. The stored word lets a state follow whatever background is in use when
// the row is next read.
QString colordText(const StateColours& c, std::optional<quint32> asBackcolor) {
    QString out = QStringLiteral(",");
    for (quint32 colour : c.colours)
        out += (asBackcolor && colour == *asBackcolor ? QStringLiteral("backcolor")
                                                      : QString::number(colour)) +
               QLatin1Char(',');
    return out;
}

Status saveStateColours(const QString& databaseFolder, const QString& computer,
                        const StateColours& colours, quint32 background) {
    auto t = containerTable(databaseFolder, QStringLiteral("setusers"));
    if (!t) return t.status();
    uint32_t rec = markerRow(**t, kColor, computer, false);
    if (!rec) {
        auto added = (*t)->append({{QStringLiteral("muser"), xbase::Value::text(kColor)},
                                   {QStringLiteral("machine"), xbase::Value::text(computer)}});
        if (!added) return added.status();
        rec = *added;
    }
    // Both lists go in with one call, because a colour finds its state only by position and a new
    // list beside an old one could pair them wrongly.
    return (*t)->replace(
        rec, {{QStringLiteral("nform"), xbase::Value::text(standText(colours))},
              {QStringLiteral("ngrid"), xbase::Value::text(colordText(colours, background))}});
}

}  // namespace catalogue
