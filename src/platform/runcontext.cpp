/*
 * Builds the starting state of a run from the program folder and finds the machine's IPv4 address.
 * programFolder chooses a folder, and forProgramFolder fails if it does not exist, otherwise
 * filling in the folders, the search path and the address.
 */
#include "platform/runcontext.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

namespace platform {
namespace {

// The folder strings end in a slash, so a file name can be appended to them directly.
QString withSlash(QString path) {
    if (!path.endsWith(u'/')) path += u'/';
    return path;
}

}  // namespace

QString RunContext::programFolder() {
    const QString home = qEnvironmentVariable("VESSAR_HOME");
    // A variable that is set but empty counts as unset.
    if (!home.isEmpty()) return home;
    return QCoreApplication::applicationDirPath();
}

Result<RunContext> RunContext::forProgramFolder(const QString& folder) {
    const auto found = resolveExisting(folder);
    if (!found || !QFileInfo(*found).isDir())
        return Result<RunContext>::fail(QStringLiteral("Немає папки програми: ") + folder);
    RunContext c;
    c.lcprogram = withSlash(QDir::cleanPath(QFileInfo(*found).absoluteFilePath()));
    c.dirstart = c.lcprogram;
    // Finds "Data" as well as "data", and still gives a path when the folder is missing.
    c.drdata = withSlash(resolvePath(QStringLiteral("data"), c.dirstart));
    c.drvessar = c.drdata;
    c.searchPath = SearchPath(c.dirstart, c.dirstart);
    // Left empty when no address is found; that does not make the call fail.
    c.localip = localIpAddress();
    return c;
}

QString localIpAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    const QString out = firstIpv4Address(list);
    freeifaddrs(list);
    return out;
}

QString firstIpv4Address(const ifaddrs* list) {
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        // getifaddrs can list an interface without an address, so the null test must precede the
        // family test.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        // Interfaces that are down or loopback are skipped; of the rest, the first in list order
        // wins.
        if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
        char buf[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf)) return QString::fromLatin1(buf);
    }
    return {};
}

QString computerName() { return QSysInfo::machineHostName().toLower(); }

}  // namespace platform
