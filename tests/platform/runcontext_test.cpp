#include "platform/runcontext.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QNetworkInterface>
#include <QTemporaryDir>
#include <vector>

using namespace platform;

TEST(RunContext, FoldersOfAProgramFolder) {
    QTemporaryDir tmp;
    ASSERT_TRUE(QDir(tmp.path()).mkpath("Prog/DATA"));
    ASSERT_TRUE(QDir(tmp.path()).mkpath("Prog/Picts"));
    const QString prog = tmp.path() + "/Prog";
    // A stored spelling in another case reaches the same folder.
    auto ctx = RunContext::forProgramFolder(tmp.path() + "/prog/");
    ASSERT_TRUE(ctx) << ctx.message().toStdString();
    EXPECT_EQ(ctx->lcprogram, prog + "/");
    EXPECT_EQ(ctx->dirstart, ctx->lcprogram);
    EXPECT_EQ(ctx->drdata, prog + "/DATA/");
    EXPECT_EQ(ctx->drvessar, ctx->drdata);
    EXPECT_EQ(ctx->searchPath.defaultFolder(), ctx->dirstart);
    EXPECT_EQ(ctx->searchPath.folders().size(), 7);
    // The start values of the globals.
    EXPECT_EQ(ctx->dostup, 0);
    EXPECT_FALSE(ctx->gmultiuser);
    EXPECT_FALSE(ctx->_typecrypt);
    EXPECT_TRUE(ctx->username.isEmpty());
    EXPECT_TRUE(ctx->iduser.isEmpty());
    EXPECT_EQ(ctx->messages, nullptr);
}

TEST(RunContext, DataFolderNotYetMadeAndMissingProgramFolder) {
    QTemporaryDir tmp;
    auto ctx = RunContext::forProgramFolder(tmp.path());
    ASSERT_TRUE(ctx);
    EXPECT_EQ(ctx->drdata, QDir::cleanPath(tmp.path()) + "/data/");
    EXPECT_FALSE(RunContext::forProgramFolder(tmp.path() + "/missing"));
}

TEST(RunContext, ProgramFolderFromTheEnvironment) {
    const QByteArray saved = qgetenv("VESSAR_HOME");
    qputenv("VESSAR_HOME", "/opt/vessar");
    EXPECT_EQ(RunContext::programFolder(), "/opt/vessar");
    qunsetenv("VESSAR_HOME");
    EXPECT_EQ(RunContext::programFolder(), QCoreApplication::applicationDirPath());
    if (!saved.isEmpty()) qputenv("VESSAR_HOME", saved);
}

namespace {

// One entry of a made-up interface list; `v6` gives an IPv6 entry.
struct Iface {
    const char* name;
    const char* address;  // nullptr: an entry without an address
    unsigned flags;
    bool v6 = false;
};

QString chosen(const std::vector<Iface>& ifaces) {
    std::vector<ifaddrs> list(ifaces.size());
    std::vector<sockaddr_in> v4(ifaces.size());
    std::vector<sockaddr_in6> v6(ifaces.size());
    for (size_t i = 0; i < ifaces.size(); ++i) {
        ifaddrs& a = list[i];
        a = {};
        a.ifa_name = const_cast<char*>(ifaces[i].name);
        a.ifa_flags = ifaces[i].flags;
        a.ifa_next = i + 1 < ifaces.size() ? &list[i + 1] : nullptr;
        if (!ifaces[i].address) continue;
        if (ifaces[i].v6) {
            v6[i] = {};
            v6[i].sin6_family = AF_INET6;
            inet_pton(AF_INET6, ifaces[i].address, &v6[i].sin6_addr);
            a.ifa_addr = reinterpret_cast<sockaddr*>(&v6[i]);
        } else {
            v4[i] = {};
            v4[i].sin_family = AF_INET;
            inet_pton(AF_INET, ifaces[i].address, &v4[i].sin_addr);
            a.ifa_addr = reinterpret_cast<sockaddr*>(&v4[i]);
        }
    }
    return platform::firstIpv4Address(list.empty() ? nullptr : &list[0]);
}

}  // namespace

// The workstation's address is the first IPv4 address of an interface that is up and is not
// the loopback.
TEST(RunContext, LocalAddressSkipsLoopbackDownIpv6AndAddresslessEntries) {
    const unsigned up = IFF_UP | IFF_RUNNING;
    struct Case {
        std::vector<Iface> list;
        const char* want;
    } cases[] = {
        {{}, ""},
        {{{"lo", "127.0.0.1", up | IFF_LOOPBACK}}, ""},
        {{{"lo", "127.0.0.1", up | IFF_LOOPBACK},
          {"eth0", "10.1.2.3", IFF_BROADCAST},  // down
          {"eth1", nullptr, up},
          {"eth1", "fe80::1", up, true},
          {"eth1", "192.168.5.17", up},
          {"eth2", "172.16.0.9", up}},
         "192.168.5.17"},
        {{{"wg0", "fd00::2", up, true}, {"wg0", "10.200.0.1", up | IFF_POINTOPOINT}}, "10.200.0.1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chosen(c.list), QString::fromLatin1(c.want)) << c.list.size();
}

// On this machine it is one of the addresses Qt's own interface list gives for such
// interfaces, and empty only when there is none.
TEST(RunContext, LocalAddressIsOneOfThisMachinesIpv4Addresses) {
    QStringList candidates;
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        if (!(i.flags() & QNetworkInterface::IsUp) || (i.flags() & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& e : i.addressEntries())
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol) candidates << e.ip().toString();
    }
    const QString ip = localIpAddress();
    if (candidates.isEmpty())
        EXPECT_TRUE(ip.isEmpty()) << ip.toStdString();
    else
        EXPECT_TRUE(candidates.contains(ip))
            << ip.toStdString() << " not in " << candidates.join(u' ').toStdString();
}
