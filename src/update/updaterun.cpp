/*
 * Carries out an update in two steps and reports progress to a StatusList. The first step
 * downloads a list table, compares its codes with the installed databases and fetches the archives
 * that sort after what each database has. The second takes a folder of archives, unpacks support
 * and program packages into one shared folder, then hands each due database archive to
 * runUpdateScript, verifying it first. The steps meet on disk: archives fetched into Updates are
 * there for the second step to be pointed at. A separate function puts back what a killed run left
 * half done, and it has to run before the databases are opened.
 */
#include "update/updaterun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "catalogue/settings.h"
#include "platform/archiver.h"
#include "platform/errorlog.h"
#include "platform/longwork.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "update/programupdate.h"
#include "update/signature.h"
#include "update/updatescript.h"
#include "xbase/table.h"

namespace update {

namespace {
// Update archives carry tables as database archives do: the same room.
const platform::ExpandLimits kUpdateExpandLimits{qint64(64) << 30, 200, qint64(256) << 20};
}  // namespace

using platform::Status;
namespace mb = platform::mb;

namespace {

// Closes a line that begins with update codes; baseupdate uses it both when nothing is due and for
// the codes left over after its loop.
const QString kNotActual = QStringLiteral(
    " або ВІДСУТНІ, або не АКТУАЛЬНІ. Це повідомлення не фіксується в Протоколі оновлень.");
const QString kAllFailed =
    QStringLiteral("Завантажити ВСІ файли з переліку оновлень з Internet НЕ ВДАЛОСЯ");
const QString kListFailed = QStringLiteral("Завантажити перелік оновлень не вдалося.");

// The file of a folder with this name, letter case ignored; empty when there is none.
QString fileInFolder(const QString& folder, const QString& name) {
    // The folder is listed and compared name by name because a path lookup on Linux respects
    // letter case. The result carries the spelling found on disk, so it can be opened or removed
    // as it is.
    const QDir dir(folder);
    for (const QString& n : dir.entryList(QDir::Files))
        if (platform::equalsNoCase(n, name)) return dir.filePath(n);
    return QString();
}

// Gives full paths in name order. QDir name filters ignore letter case unless QDir::CaseSensitive
// is set, so the pattern *.ZIP also takes a.zip.
QStringList filesMatching(const QString& folder, const QString& pattern) {
    QDir dir(folder);
    dir.setNameFilters({pattern});
    dir.setFilter(QDir::Files);
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    QStringList out;
    for (const QString& n : dir.entryList()) out << dir.filePath(n);
    return out;
}

// A script is kept in UTF-8 or, as older archives have it, in Windows-1251.
QString scriptText(const QByteArray& bytes) {
    // fromUtf8 puts U+FFFD in place of bytes that are not UTF-8, and one such character sends the
    // whole text to Windows-1251. Plain ASCII reads the same either way.
    const QString utf8 = QString::fromUtf8(bytes);
    if (!utf8.contains(QChar::ReplacementCharacter)) return utf8;
    return platform::decode(bytes, platform::CodePage::Windows1251);
}

// A setting that can't be read, has no value or is blank gives the fallback alike; otherwise the
// text comes back without its outer spaces.
QString settingOr(const QString& programFolder, const QString& key, const QString& fallback) {
    auto v = catalogue::readSetting(catalogue::settingsTablePath(programFolder), key);
    if (v && v->has_value() && !(**v).trimmed().isEmpty()) return (**v).trimmed();
    return fallback;
}

}  // namespace

QString updateServer(const QString& programFolder) {
    // No built-in address: until the setting names the server, nothing is asked of the network.
    return settingOr(programFolder, QStringLiteral("UpdateServer"), QString());
}

QString supportPage(const QString& programFolder) {
    return settingOr(programFolder, QStringLiteral("SupportPage"), QString());
}

// Each kept folder is tried on its own, so one failure doesn't stop the rest, and the user may get
// both messages: one for the restored codes, one for the failed. Without a Messages object the
// copies are put back silently.
int restoreKeptUpdates(const QString& programFolder, platform::Messages* messages) {
    const QString temp = platform::resolvePath(QStringLiteral("Updates/TEMP"), programFolder);
    int restored = 0;
    QStringList done, failed;
    for (const QString& folder : keptUpdates(temp)) {
        // completeBaseName cuts only the last suffix: the folder VS_12.kept gives the code VS_12.
        const QString code = QFileInfo(folder).completeBaseName();
        if (Status s = restoreKeptUpdate(folder); s) {
            ++restored;
            done << code;
        } else {
            // restoreKeptUpdate leaves the folder in place when it fails, so the next start finds
            // this update again.
            failed << code + QStringLiteral(": ") + s.message();
        }
    }
    if (messages && !done.isEmpty())
        messages->tell(QStringLiteral("Оновлення %1 не було завершене. Бази даних повернуто до "
                                      "стану перед оновленням.")
                           .arg(done.join(QStringLiteral(", "))),
                       mb::Ok + mb::IconExclamation, QStringLiteral("Оновлення"));
    if (messages && !failed.isEmpty())
        messages->tell(QStringLiteral("Оновлення не було завершене, і повернути базу даних до "
                                      "стану перед ним не вдалося. Перевірте базу даних "
                                      "(Верифікація таблиць).\n") +
                           failed.join(QLatin1Char('\n')),
                       mb::Ok + mb::IconError, QStringLiteral("Оновлення"));
    return restored;
}

// The body works on s_, because services has been moved from by then. The status list is held by
// reference and must outlive the run.
UpdateRun::UpdateRun(UpdateServices services, StatusList& status)
    : s_(std::move(services)), status_(status) {
    if (s_.publicKey.isEmpty()) s_.publicKey = publicKeyFile(s_.programFolder);
}

QString UpdateRun::updatesFolder() const {
    return platform::resolvePath(QStringLiteral("Updates"), s_.programFolder);
}

QString UpdateRun::tempVesFolder() const {
    return platform::resolvePath(QStringLiteral("Updates/TempVes"), s_.programFolder);
}

// Without a cancel flag the run can't be cancelled; the null test comes first for that reason.
bool UpdateRun::cancelled() const { return s_.cancel && s_.cancel->cancelled(); }

namespace {
const QString kCancelled = QStringLiteral("Операцію СКАСОВАНО користувачем.");
}

// The path must not be empty: QDir takes an empty path for the current directory. A folder that
// doesn't exist is no error, which applyArchive relies on.
void UpdateRun::removedir(const QString& cDirName) { QDir(cDirName).removeRecursively(); }

Status UpdateRun::verify(const QString& archive) const {
    return verifyArchive(archive, s_.publicKey);
}

// Fetches the list, reads its rows, matches them with the installed databases and downloads what
// is due. The verdict is kept in yesNo_ as well as returned, so YesNo_UpdIntern can be asked
// later.
bool UpdateRun::downloadfilenew() {
    status_.setHeading(QStringLiteral("Завантаження файлів з Internet"));
    status_.updatereport(QStringLiteral("Завантаження переліку оновлень..."), false);
    const QString updates = updatesFolder();
    QDir().mkpath(updates);
    // The former list goes first. Otherwise a stale updates.dbf would pass the lookup after
    // extraction and be read as the new list.
    for (const QString& n : {QStringLiteral("updates.ZIP"), QStringLiteral("updates.dbf")})
        if (const QString f = fileInFolder(updates, n); !f.isEmpty()) QFile::remove(f);

    const QString listZip = updates + QStringLiteral("/updates.ZIP");
    // One trailing slash is dropped, since the path appended below begins with its own.
    const QString base =
        s_.serverBase.endsWith(QLatin1Char('/')) ? s_.serverBase.chopped(1) : s_.serverBase;
    // Common exit for a failure before the list is read. It returns false so that a caller can
    // report and leave in one statement. A cancelled transfer also ends up here, and then gets the
    // cancel line alone, without the connection error box.
    auto listFailed = [&](const QString& line) {
        yesNo_ = false;
        if (cancelled()) {
            status_.updatereport(kCancelled, false, true);
            return false;
        }
        status_.updatereport(line, false, true);
        if (s_.messages) s_.messages->tell(QStringLiteral("Помилка з'єднання"), mb::Ok, QString());
        status_.updatereport(kListFailed, false, true);
        yesNo_ = false;
        status_.updatereport(kAllFailed, false, true);
        return false;
    };
    // An unset server is caught before the network is touched.
    if (base.isEmpty())
        return listFailed(QStringLiteral("Адресу сервера оновлень (UpdateServer) не задано."));
    if (!platform::downloadFile(base + QStringLiteral("/UPDATE/VESSAR/updates.ZIP"), listZip,
                                s_.download))
        return listFailed(kListFailed);
    if (!QFileInfo(listZip).isFile())
        return listFailed(QStringLiteral("Файл updates.ZIP не знайдено."));
    // Only the table is taken out of the list archive, under its bare name.
    platform::ignoreResult(
        platform::Archiver::extract(listZip,
                                    {QStringLiteral("updates.dbf"), QStringLiteral("updates.fpt")},
                                    updates, {qint64(64) << 20, 0, 0}),
        "a table not extracted is looked for next");
    const QString listTable = fileInFolder(updates, QStringLiteral("updates.dbf"));
    if (listTable.isEmpty()) return listFailed(QStringLiteral("Файл updates.DBF не знайдено."));

    struct Row {
        QString code, path, dbcode;
    };
    QList<Row> rows;
    {
        // The enclosing block closes the table before its file is removed at the end of the
        // method; the rows are copied out for the later loops.
        auto t = xbase::Table::open(listTable, xbase::OpenMode::ReadOnly);
        if (!t) return listFailed(QStringLiteral("Файл updates.DBF не знайдено."));
        xbase::Reader r(**t);
        while (r.next()) {
            auto c = r.value(QStringLiteral("code"));
            auto p = r.value(QStringLiteral("path"));
            // A row whose code or path can't be read is passed over without failing the list.
            if (!c || !p) continue;
            const QString code = c->asText().trimmed();
            rows.append({code, p->asText().trimmed(), listDatabaseCode(code)});
        }
    }
    // Due (database code, code) pairs in the order of database code, then code; a code due
    // for two databases of one code is fetched once.
    QList<std::pair<QString, QString>> due;
    // A code becomes part of a file name in Updates further down, so one that isListCode refuses
    // never gets into due. It is noted once, however many rows carry it.
    QStringList refused;
    const QList<InstalledDatabase> dbs = installedDatabases(s_.programFolder);
    for (const Row& row : rows) {
        if (!isListCode(row.code)) {
            if (!refused.contains(row.code)) refused << row.code;
            continue;
        }
        for (const InstalledDatabase& db : dbs) {
            // A database lacking its code or its current update gives nothing to compare with and
            // gets no downloads.
            if (db.code.isEmpty() || db.crntupdate.isEmpty()) continue;
            if (row.dbcode.trimmed() != db.code.trimmed()) continue;
            // A code equal to the installed one or before it is not fetched. The row is entered
            // once for each database it suits.
            if (sortsAfter(row.code, db.crntupdate)) due.append({db.code, row.code});
        }
    }
    // Pairs compare by their first member, then the second. Since the download loop stops at its
    // first failure, what has been fetched by then is the beginning of this order.
    std::stable_sort(due.begin(), due.end());

    status_.updatereport(QStringLiteral("Завантаження переліку оновлень ВИКОНАНО"), true, true);
    // Former archives are cleared only once the new list has been read, so a failed list leaves
    // them alone. From here on a ZIP in Updates comes from this run, which the duplicate test
    // below depends on.
    for (const QString& f : filesMatching(updates, QStringLiteral("*.ZIP"))) QFile::remove(f);
    yesNo_ = true;
    // Refused codes are reported but leave yesNo_ true: the step can still succeed with the
    // others. The text is cut to 60 characters to keep the line short.
    for (const QString& code : refused)
        status_.updatereport(
            QStringLiteral("Код «%1» переліку оновлень недопустимий, файл не завантажується.")
                .arg(code.left(60)),
            false);

    bool fetchedDatabaseArchive = false;
    for (const auto& [dbcode, code] : due) {
        Q_UNUSED(dbcode);
        // The code is looked for inside the literal, letter case ignored, and not the other way
        // round.
        if (QStringLiteral("Vessar_Orvik_Update").contains(code, Qt::CaseInsensitive)) continue;
        // This is what fetches a code once: when the same code is due for a second database, the
        // file from the first pass is already there.
        if (!fileInFolder(updates, code + QStringLiteral(".zip")).isEmpty()) continue;
        const QString line = QStringLiteral("Завантаження файлу ") + code + QStringLiteral("...");
        status_.updatereport(line, false);
        QString path;
        // due holds codes without paths, so the path is looked up again; the first row with the
        // code wins.
        for (const Row& row : rows)
            if (platform::equalsNoCase(row.code, code)) {
                path = row.path;
                break;
            }
        // The options are copied for each file, so the progress callback set here doesn't stay in
        // s_.download. The caller's own callback is captured as outer and still gets each call,
        // and its answer is passed on.
        platform::DownloadOptions options = s_.download;
        int shown = -1;
        options.progress = [&, outer = s_.download.progress](qint64 got, qint64 total) {
            // Whole percent, rounded down: 350 of 1000 bytes gives 35. An unknown total gives -1
            // and no line. The status line is rewritten only when the number changes, not for each
            // block received.
            const int pct = total > 0 ? int(got * 100 / total) : -1;
            if (pct >= 0 && pct != shown) {
                shown = pct;
                status_.updatereport(line + QStringLiteral(" %1%").arg(pct), false, true);
            }
            return outer ? outer(got, total) : true;
        };
        const Status got = platform::downloadFile(
            path, updates + QLatin1Char('/') + code + QStringLiteral(".ZIP"), options);
        if (got) {
            status_.updatereport(
                QStringLiteral("Завантаження файлу ") + code + QStringLiteral(" ВИКОНАНО"), true,
                true);
            // The flag affects only the closing message, which tells the user when no database
            // archive was needed.
            if (platform::containsNoCase(code, QStringLiteral("VS_")))
                fetchedDatabaseArchive = true;
        } else {
            // Never ticked: the tick marks a step that succeeded.
            status_.updatereport(cancelled() ? kCancelled
                                             : QStringLiteral("Завантажити файл ") + code +
                                                   QStringLiteral(" НЕ ВДАЛОСЯ."),
                                 false, true);
            // The first failure or a cancel ends the loop and the whole step fails, though files
            // fetched before it stay in Updates.
            yesNo_ = false;
            break;
        }
    }
    // The list table and its memo have served their purpose once the loop is over; they go on
    // success and on failure.
    QFile::remove(listTable);
    if (const QString memo = fileInFolder(updates, QStringLiteral("updates.fpt")); !memo.isEmpty())
        QFile::remove(memo);

    if (yesNo_) {
        status_.updatereport(QStringLiteral("Завантаження файлів з Internet ВИКОНАНО"), true);
        if (!fetchedDatabaseArchive)
            status_.updatereport(
                QStringLiteral("Бази Даних вже актуалізовані, тому файли оновлень для них не "
                               "ЗАВАНТАЖУВАЛИСЬ. Це повідомлення не фіксується в Протоколі "
                               "оновлень."),
                true, true);
    } else {
        status_.updatereport(kAllFailed, false, true);
    }
    return yesNo_;
}

// Handles both kinds of package the same way: pattern, name check, verification, extraction into
// TempVes. A package that fails at one of these is passed over and the next is tried, so one bad
// file doesn't hold up the others.
void UpdateRun::unpackPackages(const QString& updatedir, int* programPackages) {
    const QString tempVes = tempVesFolder();
    QDir().mkpath(tempVes);
    auto unpack = [&](const QString& pattern, bool (*named)(const QString&), int* count) {
        for (const QString& f : filesMatching(updatedir, pattern)) {
            const QString name = QFileInfo(f).fileName();
            // The wildcard is only a rough choice; the predicate decides on the full name, and a
            // name it refuses is skipped without a report.
            if (!named(name)) continue;
            if (Status v = verify(f); !v) {
                status_.updatereport(
                    QStringLiteral("Файл %1 відхилено: %2.").arg(name, v.message()), false);
                continue;
            }
            if (Status x = platform::Archiver::extract(f, {}, tempVes, kUpdateExpandLimits); !x) {
                status_.updatereport(
                    QStringLiteral("Файл ") + name + QStringLiteral(" пошкоджений."), false);
                continue;
            }
            // Counts packages actually extracted. Support packages pass a null counter, because
            // only program packages make baseupdate install program files.
            if (count) ++*count;
        }
    };
    unpack(QStringLiteral("ON-*.zip"), &isSupportPackageName, nullptr);
    unpack(QStringLiteral("Vessar2_*.zip"), &isProgramPackageName, programPackages);
}

// Holds the screen so the user can read the status list; with no Messages object the run goes
// straight on.
void UpdateRun::pause() {
    if (s_.messages)
        s_.messages->tell(QStringLiteral("Надається ПАУЗА для ознайомлення з екранним протоколом "
                                         "оновлення.\nOK - продовжити виконання програми."),
                          mb::Ok + mb::IconExclamation, QStringLiteral("Тарвеск-Вессар2"));
}

namespace {
// Which database an update line is about: its code and its folder.
QString databaseOf(const DuePair& pair) {
    // The folder is given beside the code because two databases may share one code. cleanPath
    // drops a trailing slash.
    return QStringLiteral(" (БД ") + pair.database.code + QStringLiteral(", ") +
           QDir::toNativeSeparators(QDir::cleanPath(pair.database.folder)) + u')';
}
}  // namespace

// Packages come first, then the database archives. The result is true when at least one archive
// was applied, and also when the run was cancelled, whatever was applied by then.
bool UpdateRun::baseupdate(const QString& updatedir, bool fromServer) {
    QDir().mkpath(updatesFolder());
    int programPackages = 0;
    unpackPackages(updatedir, &programPackages);
    if (programPackages > 0)
        installProgramFiles(tempVesFolder(), s_.executableFolder, s_.runningVersion, s_.executable,
                            s_.messages, true);
    // Packages fetched from the server are removed from Updates once they have been unpacked, even
    // if no database turns out to be due. With another source nothing is deleted.
    if (fromServer)
        for (const QString& pattern : {QStringLiteral("On*.*"), QStringLiteral("Vessar2*.*")})
            for (const QString& f : filesMatching(updatesFolder(), pattern)) QFile::remove(f);

    status_.setHeading(QStringLiteral("Оновлення баз даних."));
    const QList<UpdateArchive> archives = archiveList(updatedir);
    // Starts with the codes that have archives. The loop cuts out each code it reaches together
    // with its comma, so X1,X2, without X1, leaves X2, and the rest is reported as not current.
    QString codes = codesWithArchives(archives);
    const QList<DuePair> due = dueList(installedDatabases(s_.programFolder), archives);
    if (due.isEmpty()) {
        status_.updatereport(QStringLiteral("Файли ОНОВЛЕНЬ для БД: ") + codes + kNotActual, false);
        pause();
        return false;
    }
    // A database whose update failed takes none of its later ones: they build on it.
    QSet<QString> held;
    int applied = 0;
    for (int i = 0; i < due.size(); ++i) {
        // Cancel is looked at between archives, so an archive not yet started is left untouched.
        if (cancelled()) {
            status_.updatereport(kCancelled, false);
            return true;
        }
        const DuePair& pair = due[i];
        // The code is struck off before the outcome is known: a failed update has its own report
        // and must not be listed as missing too.
        codes.remove(pair.archive.code + QLatin1Char(','));
        status_.setHeading(QStringLiteral("Оновлення баз даних. Опрацьовано %1 з %2 (Детальніше : "
                                          "<Перегляд звіту>)")
                               .arg(i + 1)
                               .arg(due.size()));
        status_.updatereport(
            QStringLiteral("Виконується оновлення з файлу ") + pair.archive.name + databaseOf(pair),
            false);
        // The key is the folder and not the code, so a failure in one database doesn't hold back
        // another one with the same code.
        if (held.contains(pair.database.folder)) {
            status_.updatereport(QStringLiteral("Оновлення з файлу ") + pair.archive.name +
                                     databaseOf(pair) +
                                     QStringLiteral(" не виконувалось: попереднє оновлення цієї "
                                                    "бази не вдалося."),
                                 false);
            continue;
        }
        if (applyArchive(pair))
            ++applied;
        else
            held.insert(pair.database.folder);
    }
    // Catches a cancel that came during the last archive, after which the loop makes no further
    // check.
    if (cancelled()) {
        status_.updatereport(kCancelled, false);
        return true;
    }
    if (!codes.isEmpty())
        status_.updatereport(QStringLiteral("Файли ОНОВЛЕНЬ для БД: ") + codes + kNotActual, false);
    pause();
    return applied > 0;
}

// Verifies, unpacks into a folder of its own under Updates/TEMP and runs the script found there.
// False means that the database got nothing from this archive, and baseupdate then holds its later
// ones.
bool UpdateRun::applyArchive(const DuePair& pair) {
    const QString name = pair.archive.name;
    // Drops the four characters of the extension: VS_123.zip gives VS_123. The stem names the work
    // folder and the journal folder, and is the code the script sees.
    const QString stem = name.left(name.size() - 4);
    if (Status v = verify(pair.archive.file); !v) {
        status_.updatereport(QStringLiteral("Файл %1 відхилено: %2.").arg(name, v.message()),
                             false);
        return false;
    }
    const QString temp = platform::resolvePath(QStringLiteral("Updates/TEMP"), s_.programFolder);
    const QString unpack = temp + QLatin1Char('/') + stem;
    // Leftovers from an earlier run would mix with the new files, so the folder starts empty.
    removedir(unpack);
    QDir().mkpath(unpack);
    bool ok = false;
    if (!platform::Archiver::extract(pair.archive.file, {}, unpack, kUpdateExpandLimits)) {
        status_.updatereport(QStringLiteral("Файл ") + name + QStringLiteral(" пошкоджений."),
                             false);
    } else {
        const QString content = fileInFolder(unpack, QStringLiteral("Content.txt"));
        const QString info = fileInFolder(unpack, QStringLiteral("Info.txt"));
        QFile script(content);
        // Both files must be there for the archive to count as a database update, but only
        // Content.txt is read. The emptiness tests come first, so no file is opened without a
        // name.
        if (content.isEmpty() || info.isEmpty() || !script.open(QIODevice::ReadOnly)) {
            status_.updatereport(
                QStringLiteral("Файл ") + name + QStringLiteral(" не є оновленням баз даних."),
                false);
        } else {
            ScriptRun run;
            run.script = scriptText(script.readAll());
            // dbpath is what the script receives as its argument; file access goes by
            // databaseFolder and archiveFolder.
            run.dbpath = pair.database.dbpath;
            run.databaseFolder = pair.database.folder;
            run.archiveFolder = unpack;
            run.updateLog = s_.programFolder + QStringLiteral("Update.log");
            // Lies beside the unpack folder, not in it, so clearing that folder doesn't touch the
            // kept copies. The .kept suffix is how keptUpdates recognises it after a kill.
            run.journalFolder = temp + QLatin1Char('/') + stem + QStringLiteral(".kept");
            run.code = stem;
            run.cancel = s_.cancel;
            const ScriptOutcome outcome = runUpdateScript(run);
            ok = outcome.ok;
            if (ok) {
                status_.updatereport(QStringLiteral("Оновлення з файлу ") + name +
                                         databaseOf(pair) + QStringLiteral(" виконано."),
                                     true);
            } else {
                status_.updatereport(QStringLiteral("Оновлення з файлу ") + name +
                                         databaseOf(pair) + QStringLiteral(" виконати не вдалося."),
                                     false);
                status_.updatereport(
                    (outcome.line > 0 ? QStringLiteral("Content.txt, рядок %1: ").arg(outcome.line)
                                      : QStringLiteral("Content.txt: ")) +
                        outcome.message + QStringLiteral(". Зміни бази скасовано."),
                    false);
            }
        }
    }
    // The unpacked files go on success and failure alike; the journal folder is left to
    // runUpdateScript.
    removedir(unpack);
    return ok;
}

}  // namespace update
