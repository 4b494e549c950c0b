#include "update/programupdate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "catalogue/settings.h"
#include "model/configuration.h"
#include "platform/archiver.h"
#include "platform/errorlog.h"
#include "platform/longwork.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/siblingprogram.h"
#include "platform/text.h"
#include "update/signature.h"
#include "update/updaterun.h"
#include "xbase/table.h"

namespace update {

using platform::Status;
namespace mb = platform::mb;

namespace {

const QString kTitle = QStringLiteral("Тарвеск-Вессар");

QString withSlash(QString folder) {
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

QString existing(const QString& name, const QString& base) {
    auto f = platform::resolveExisting(name, base);
    return f && QFileInfo(*f).isFile() ? *f : QString();
}

// The first line of a text file, trimmed; empty when it does not read.
QString firstLine(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    QString text = QString::fromLatin1(f.readAll()).trimmed();
    const qsizetype cr = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    return (cr >= 0 ? text.left(cr) : text).trimmed();
}

struct Sibling {
    const char* code;
    const char* program;
};
constexpr Sibling kSiblings[] = {{"_COM_", "kolmar.exe"},
                                 {"_KRA_", "vessarv.exe"},
                                 {"_LIB_", "bivora.exe"},
                                 {"_GRD_", "skelda.exe"}};

}  // namespace

std::optional<QString> versionInFileName(const QString& version) {
    static const QRegularExpression re(QStringLiteral("^[0-9]{1,6}(\\.[0-9]{1,6}){0,5}$"));
    const QString v = version.trimmed();
    if (!re.match(v).hasMatch()) return std::nullopt;
    return QString(v).replace(QLatin1Char('.'), QLatin1Char('X'));
}

std::optional<QString> versionOfArchiveName(const QString& fileName) {
    static const QRegularExpression re(
        QStringLiteral("^VS_ADM_([0-9]{1,6}(?:X[0-9]{1,6}){0,5})\\.zip$"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(fileName);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1).toUpper().replace(QLatin1Char('X'), QLatin1Char('.'));
}

std::optional<UpdateOffer> checkAvailability(const AvailabilityInput& in) {
    const QString program = withSlash(in.programFolder);
    if (in.askServer && !in.serverBase.isEmpty()) {
        const QString u = program + QStringLiteral("Updates/UpdatesPO/");
        QDir().mkpath(u);
        const QString verFile = u + QStringLiteral("VerVessar3.txt");
        QFile::remove(verFile);
        QString base = in.serverBase;
        while (base.endsWith(QLatin1Char('/'))) base.chop(1);
        const QString serverPath = base + QStringLiteral("/UPDATE/VESSAR/2/");
        if (platform::downloadFile(serverPath + QStringLiteral("VerVessar3.txt"), verFile,
                                   in.download) &&
            QFileInfo(verFile).isFile()) {
            const QString v = firstLine(verFile);
            QFile::remove(verFile);
            const auto inName = versionInFileName(v);
            if (inName && model::compareVersions(v, in.progversion) > 0) {
                const QString name = QStringLiteral("VS_ADM_") + *inName + QStringLiteral(".zip");
                const QString a = u + name;
                bool there = QFileInfo(a).isFile();
                if (!there && platform::downloadFile(serverPath + name, a, in.download)) {
                    for (const Sibling& s : kSiblings) {
                        if (existing(QStringLiteral("Project/") + QLatin1String(s.program), program)
                                .isEmpty())
                            continue;
                        const QString sib = QStringLiteral("VS") + QLatin1String(s.code) + *inName +
                                            QStringLiteral(".zip");
                        platform::ignoreResult(
                            platform::downloadFile(serverPath + sib, u + sib, in.download),
                            "a sibling archive not downloaded is not installed");
                    }
                    there = QFileInfo(a).isFile();
                }
                if (there)
                    return UpdateOffer{
                        program, a, QStringLiteral("Доступне оновлення програми з інтернету ") + v};
            }
        }
    }
    const QString folder =
        in.updatePath.trimmed().isEmpty()
            ? QString()
            : platform::ShortPath(platform::resolvePath(in.updatePath.trimmed(), program));
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return std::nullopt;
    QString best, bestVersion;
    for (const QString& n : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        const auto v = versionOfArchiveName(n);
        if (!v) continue;
        if (bestVersion.isEmpty() || model::compareVersions(*v, bestVersion) > 0) {
            best = n;
            bestVersion = *v;
        }
    }
    if (best.isEmpty() || model::compareVersions(bestVersion, QStringLiteral("0")) <= 0 ||
        model::compareVersions(bestVersion, in.progversion) <= 0)
        return std::nullopt;
    return UpdateOffer{program, withSlash(folder) + best,
                       QStringLiteral("Доступне локальне оновлення програми ") + bestVersion};
}

std::optional<UpdateOffer> checkAvailability(const QString& programFolder,
                                             const QString& progversion,
                                             const platform::CancelFlag* cancel) {
    const QString table = catalogue::settingsTablePath(programFolder);
    AvailabilityInput in;
    in.programFolder = programFolder;
    in.progversion = progversion;
    auto messprg = catalogue::readSetting(table, QStringLiteral("Messprg"));
    in.askServer = messprg && catalogue::settingIsOn(QStringLiteral("Messprg"), *messprg);
    in.serverBase = updateServer(programFolder);
    auto path = catalogue::readSetting(table, QStringLiteral("UpdatePath"));
    if (path && path->has_value()) in.updatePath = **path;
    in.download.connectTimeoutMs = 10000;
    in.download.stallTimeoutMs = 20000;
    in.download.totalTimeoutMs = 60000;
    in.download.cancel = cancel;
    return checkAvailability(in);
}

void SystemProcessRunner::run(const QString& program, const QStringList& args, bool wait) {
    (void)platform::runSibling(program, args, wait);
}

QString updaterAccessWord(const QString& programFolder) {
    auto v = catalogue::readSetting(catalogue::settingsTablePath(programFolder),
                                    QStringLiteral("UpdaterWord"));
    if (v && v->has_value() && !(**v).trimmed().isEmpty()) return (**v).trimmed();
    return QStringLiteral("Vrskupd");
}

bool launchProgramUpdate(const LauncherInput& in) {
    platform::Messages* m = in.messages;
    if (!m || m->ask(QStringLiteral("Під час оновлення програму буде закрито. Продовжити?"),
                     mb::YesNo + mb::IconQuestion,
                     QStringLiteral("Оновленя ПЗ!")) != platform::answer::Yes)
        return false;
    const QString p = withSlash(in.programFolder);
    const QString u = p + QStringLiteral("Updates/UpdatesPO/");
    const QString a = u + QFileInfo(in.updfile).fileName();
    const QString updater = p + kUpdaterName;
    // Nothing of an archive is taken, and no archive handed on, before its signature checks.
    auto refused = [&](const QString& archive, const Status& why) {
        m->tell(QStringLiteral("Архів оновлення програми \"%1\" не пройшов перевірку цифрового "
                               "підпису: %2.")
                    .arg(archive, why.message()),
                mb::Ok + mb::IconError, QStringLiteral("Оновленя ПЗ!"));
        return false;
    };
    if (QFileInfo(u).isDir()) {
        if (!QFileInfo(a).exists()) QFile::copy(in.updfile, a);
        if (QFileInfo(a).isFile()) {
            if (Status v = verifyArchive(a, in.publicKey); !v) return refused(a, v);
            const QString list = u + QStringLiteral("_tabpath.dbf");
            QFile::remove(list);
            platform::ignoreResult(
                platform::Archiver::extract(a, {QStringLiteral("_tabpath.dbf")}, u),
                "a list not extracted is looked for next");
            if (QFileInfo(list).isFile()) {
                QString member;
                if (auto t = xbase::Table::open(list, xbase::OpenMode::ReadOnly)) {
                    xbase::Reader r(**t);
                    while (r.next() && member.isEmpty()) {
                        auto v = r.value(QStringLiteral("t_name"));
                        const QString n = v ? v->asText().trimmed().toLower() : QString();
                        if (n == kUpdaterName || n == kUpdaterName + QStringLiteral(".exe"))
                            member = n;
                    }
                }
                QFile::remove(list);
                const QString fresh = u + member;
                if (!member.isEmpty()) {
                    QFile::remove(fresh);
                    platform::ignoreResult(platform::Archiver::extract(a, {member}, u),
                                           "a file not extracted is looked for next");
                    if (QFileInfo(fresh).isFile()) {
                        QFile::remove(updater);
                        if (QFile::copy(fresh, updater))
                            QFile::setPermissions(updater, QFile::permissions(updater) |
                                                               QFile::ExeOwner | QFile::ExeGroup |
                                                               QFile::ExeOther);
                        QFile::remove(fresh);
                    }
                }
            }
        }
    }
    if (!QFileInfo(updater).isFile()) {
        m->tell(QStringLiteral("Відсутня програма оновлення!"), mb::Ok + mb::IconInformation,
                QStringLiteral("Повідомлення"));
        return false;
    }
    if (Status v = verifyArchive(in.updfile, in.publicKey); !v) return refused(in.updfile, v);
    const QFileInfo own(in.updfile);
    for (const Sibling& s : kSiblings) {
        if (existing(QStringLiteral("Project/") + QLatin1String(s.program), p).isEmpty()) continue;
        // The sibling's name is the program archive's, upper-cased, with its own code; the
        // folder is matched as it is on disk.
        const QString name = platform::toUpper(own.fileName())
                                 .replace(QStringLiteral("_ADM_"), QLatin1String(s.code));
        const QString sibling = existing(name, own.absolutePath());
        if (sibling.isEmpty()) continue;
        if (Status v = verifyArchive(sibling, in.publicKey); !v) {
            refused(sibling, v);
            continue;
        }
        in.runner->run(updater, {sibling, in.accessWord}, true);
    }
    in.runner->run(updater, {in.updfile, in.accessWord}, false);
    if (in.quit) in.quit();
    return true;
}

QStringList programUpdateFiles() {
    return {QStringLiteral("Vessar2_Orvik_Update.exe"), QStringLiteral("Upd_Vessar.exe"),
            QStringLiteral("VerVessar.txt"), QStringLiteral("Tools.dll")};
}

void installProgramFiles(const QString& tempVes, const QString& targetFolder,
                         const QString& runningVersion, const QString& executable,
                         platform::Messages* messages, bool fromWizardStep) {
    const QString nl = QStringLiteral("\n");
    QString missing;
    QList<std::pair<QString, QString>> files;
    for (const QString& n : programUpdateFiles()) {
        const QString f = existing(n, tempVes);
        if (f.isEmpty())
            missing += QLatin1Char('"') + withSlash(tempVes) + n + QStringLiteral("\" ;");
        else
            files.append({f, withSlash(targetFolder) + n});
    }
    auto tell = [&](const QString& text, int icon) {
        if (messages) messages->tell(text, mb::Ok + icon, kTitle);
    };
    if (!missing.isEmpty()) {
        QString text =
            QStringLiteral(" Наступні файли, необхідні для оновлення програмного забезпечення") +
            nl + QStringLiteral("    ") + missing + nl + QStringLiteral(" відсутні.") + nl;
        if (fromWizardStep)
            text +=
                QStringLiteral(" Для отримання даних файлів можна повторити виконання оновлення") +
                nl + QStringLiteral(" Бази Даних з мережі Internet.");
        else
            text += QStringLiteral(
                        " Для отримання даних файлів необхідно при наявності Internet виконати") +
                    nl + QStringLiteral(" оновлення Бази Даних з мережі Internet.") + nl +
                    QStringLiteral(" Обов'язково після успішного закачування інформації") + nl +
                    QStringLiteral(" продовжіть роботу натисненням клавіши  < Далі >.");
        tell(text, mb::IconExclamation);
        return;
    }
    for (const auto& [from, to] : files) {
        QFile::remove(to);
        QFile::copy(from, to);
    }
    if (runningVersion.trimmed().isEmpty()) {
        tell(QStringLiteral("Неможливо визначити версію \"") + executable + QLatin1Char('"'),
             mb::IconError);
        return;
    }
    const QString version = firstLine(withSlash(targetFolder) + QStringLiteral("VerVessar.txt"));
    // Numbers part by part: 2.10 is newer than 2.9.
    if (model::compareVersions(version, runningVersion) > 0)
        tell(QStringLiteral(" Версія, використовуваної Вами програми Вессар  -  ") +
                 runningVersion + QStringLiteral(".") + nl +
                 QStringLiteral(" Версія програми Вессар в оновленні, отриманому з Internet  -  ") +
                 version + QStringLiteral(".") + nl + nl + QStringLiteral(" У В А Г А !!!") + nl +
                 QStringLiteral(" - ТЕХНІЧНА ПІДТРИМКА Вессара версії - 2 триватиме тільки до "
                                "01.01.2020 р."),
             mb::IconInformation);
    else
        tell(QStringLiteral("Версія програми Вессар у Вас - ") + runningVersion +
                 QStringLiteral(" - актуальна.") + nl +
                 QStringLiteral("Але ТЕХНІЧНА ПІДТРИМКА Вессара версії - 2 триватиме тільки до "
                                "01.01.2020."),
             mb::IconExclamation);
}

}  // namespace update
