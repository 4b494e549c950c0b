#include "shell/startup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include "kernel/administration.h"
#include "platform/errorlog.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/runcontext.h"
#include "shell/menutable.h"

namespace shell {
namespace {

void removeMatching(const QString& folder, const QStringList& patterns, QStringList& removed) {
    QDir dir(folder);
    // Without QDir::CaseSensitive the name filters match regardless of case.
    dir.setNameFilters(patterns);
    dir.setFilter(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& fi : dir.entryInfoList()) {
        if (QFile::remove(fi.absoluteFilePath())) removed << fi.absoluteFilePath();
    }
}

}  // namespace

QStringList cleanWorkFiles(const QString& programFolder) {
    QStringList removed;
    const auto root = platform::resolveExisting(programFolder);
    if (!root || !QFileInfo(*root).isDir()) return removed;
    removeMatching(*root, {"*.idx", "*.bak", "*.tbk", "_*.fpt"}, removed);
    const auto temp = platform::resolveExisting(QStringLiteral("project/temp"), *root);
    if (temp && QFileInfo(*temp).isDir())
        removeMatching(*temp, {"*.idx", "*.bak", "*.dbf", "*.fpt", "*.tbk"}, removed);
    return removed;
}

bool refuseSecondCopy(const QString& windowList, platform::Messages& messages) {
    if (!windowList.contains(QStringLiteral("Тарвеск Вессар"), Qt::CaseSensitive)) return false;
    messages.tell(QStringLiteral("Вже одна копія процесу VUV Тарвеск-ВЕССАР є запущена. "
                                 "Необхідно завершити роботу з нею, або видалити за допомогою "
                                 "диспетчера задач."),
                  platform::mb::Ok + platform::mb::IconInformation, QStringLiteral("Повідомлення"));
    return true;
}

ProgramIdentity programIdentity(const QString& programFolder) {
    ProgramIdentity id;
    for (const char* name : {"VessarS.exe", "Vessar_SA.exe"}) {
        const auto file = platform::resolveExisting(QString::fromLatin1(name), programFolder);
        if (!file || !QFileInfo(*file).isFile()) continue;
        QString version;
        QFile side(*file + QStringLiteral(".version"));
        if (side.open(QIODevice::ReadOnly | QIODevice::Text))
            version = QString::fromUtf8(side.readLine()).trimmed();
        id.progversion = version;
        id.caption = QStringLiteral("Тарвеск Вессар ") + version + QStringLiteral(". Модуль Адмін");
    }
    // The program's icon, whichever caption it runs under.
    const auto icon = platform::resolveExisting(QStringLiteral("Tvessar.ico"), programFolder);
    id.icon = icon && QFileInfo(*icon).isFile() ? *icon : QString();
    return id;
}

Startup::Startup(platform::RunContext& context, std::function<QString()> listApp,
                 AdministrationFactory multiUser)
    : context_(context), listApp_(std::move(listApp)), multiUser_(std::move(multiUser)) {}

Startup::~Startup() = default;

bool Startup::begin() {
    platform::Messages* messages = context_.messages;
    // Before anything of ours is deleted or shown.
    if (messages && refuseSecondCopy(listApp_ ? listApp_() : QString(), *messages)) return false;
    cleaned_ = cleanWorkFiles(context_.dirstart);

    context_._typecrypt = false;
    context_.dostup = 0;
    context_.username.clear();
    context_.userpass.clear();
    context_.iduser.clear();

    auto writeMenu = [&](bool multi) {
        const platform::Status s = createmenu(context_.drdata, multi);
        if (!s && messages)
            messages->tell(s.message(), platform::mb::Ok + platform::mb::IconError,
                           QStringLiteral("Помилка"));
    };

    if (context_.gmultiuser) {
        administration_ = multiUser_();
        if (!administration_) return false;
        // Its failure is not fatal here: the log-on and the registry tell their own.
        platform::ignoreResult(administration_->create(),
                               "the log-on and the registry tell their own failures");
        writeMenu(true);
        administration_->logon(context_);
        if (context_.dostup == 1) {
            administration_->zastavka();
            writeMenu(true);
            administration_->reestr_user();
        }
    } else {
        administration_ = std::make_unique<kernel::GrantAllAdministration>();
        writeMenu(false);
        context_.dostup = 1;
    }
    return context_.dostup == 1;
}

void Startup::end() {
    if (context_.gmultiuser && administration_) administration_->unreestr_user();
}

}  // namespace shell
