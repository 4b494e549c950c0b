// The update list and the archives fetched from a real HTTP server on loopback, then applied;
// a missing archive, a stalled server and a cut transfer each reported, nothing applied.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "platform/download.h"
#include "platform/messages.h"
#include "update/updaterun.h"
#include "updaterig.h"

using namespace update;
using updtest::column;
using updtest::Rig;

namespace {

using updtest::k01;
using updtest::k02;
using updtest::k03;

// Gives each test a database at k01 and a server folder with the archives of k02 and k03. The
// server itself is started by the test, so that a test can also run without one. messages and
// status belong to the fixture and outlive each run that makeRun hands out.
class DownloadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = rig.dir.path() + QStringLiteral("/server");
        QDir().mkpath(root + QStringLiteral("/UPDATE/VESSAR"));
        db = rig.addDatabase(QStringLiteral("norms"), QStringLiteral("4417"), k01,
                             {QStringLiteral("first")});
        rig.updateArchive(root + QStringLiteral("/files"), k02,
                          updtest::appendingScript(QStringLiteral("second"), k02));
        rig.updateArchive(root + QStringLiteral("/files"), k03,
                          updtest::appendingScript(QStringLiteral("third"), k03));
    }
    // updates.ZIP with rows of (code, address below the server).
    void publishList(const std::vector<std::pair<QString, QString>>& rows) {
        QTemporaryDir t;
        std::vector<QStringList> r;
        // The list holds complete addresses, so the server must be running before publishList is
        // called; without it server->base() would go through a null pointer.
        for (const auto& [code, path] : rows) r.push_back({code, server->base() + path});
        updtest::makeTable(t.filePath(QStringLiteral("updates.dbf")),
                           {QStringLiteral("CODE"), QStringLiteral("PATH")}, r, 200);
        const QString zip = root + QStringLiteral("/UPDATE/VESSAR/updates.ZIP");
        // Adding to an existing archive changes it in place, and one test publishes several lists
        // in turn, so the old archive is removed first.
        QFile::remove(zip);
        ASSERT_TRUE(platform::Archiver::add(zip, {t.filePath(QStringLiteral("updates.dbf"))}));
    }
    std::unique_ptr<UpdateRun> makeRun() {
        UpdateServices s;
        s.programFolder = rig.program;
        s.messages = &messages;
        // Without a server the address comes from the program folder's own settings, as it would
        // outside the tests.
        s.serverBase = server ? server->base() : update::updateServer(rig.program);
        s.executableFolder = rig.program;
        s.download.connectTimeoutMs = 3000;
        // One second of silence ends a transfer, which keeps the stalled case short.
        s.download.stallTimeoutMs = 1000;
        return std::make_unique<UpdateRun>(s, status);
    }
    QStringList captions() const { return updtest::captions(status); }

    Rig rig;
    QString root, db;
    std::unique_ptr<updtest::Server> server;
    platform::ScriptedMessages messages;
    StatusList status;
};

}  // namespace

TEST_F(DownloadTest, DueArchivesAreFetchedAndApplied) {
    server = std::make_unique<updtest::Server>(root);
    ASSERT_TRUE(server->up());
    // The rows are out of order on purpose. k01 is already applied, 5012 has no database here, and
    // the last code is no valid archive name. That leaves k02 and k03, which must be fetched in
    // code order although k03 is listed first.
    publishList({{k01, QStringLiteral("/files/") + k01 + QStringLiteral(".zip")},
                 {k03, QStringLiteral("/files/") + k03 + QStringLiteral(".zip")},
                 {k02, QStringLiteral("/files/") + k02 + QStringLiteral(".zip")},
                 {QStringLiteral("VS_5012_2019_01_20190101"), QStringLiteral("/files/x.zip")},
                 {QStringLiteral("../../evil"), QStringLiteral("/files/x.zip")}});
    auto run = makeRun();
    // An archive of an earlier run is purged.
    updtest::writeFile(rig.program + QStringLiteral("Updates/VS_4417_2018_01_20180101.ZIP"), "old");
    ASSERT_TRUE(run->downloadfilenew());
    // The rows for k01 and 5012 are passed over without a status line, while the malformed code
    // gets one. It does not stop the step: the valid archives are still fetched and the result is
    // true.
    EXPECT_EQ(
        captions(),
        (QStringList{QStringLiteral("[x] Завантаження переліку оновлень ВИКОНАНО"),
                     QStringLiteral("[ ] Код «../../evil» переліку оновлень недопустимий, "
                                    "файл не завантажується."),
                     QStringLiteral("[x] Завантаження файлу VS_4417_2019_02_20190220 ВИКОНАНО"),
                     QStringLiteral("[x] Завантаження файлу VS_4417_2019_03_20190320 ВИКОНАНО"),
                     QStringLiteral("[x] Завантаження файлів з Internet ВИКОНАНО")}));
    const QString updates = rig.program + QStringLiteral("Updates/");
    // The files are named after the code in the list, with the ending .ZIP, and not after the
    // address, which ends in .zip. The old 2018 archive must be gone by now.
    EXPECT_EQ(QDir(updates).entryList(QDir::Files, QDir::Name),
              (QStringList{k02 + QStringLiteral(".ZIP"), k03 + QStringLiteral(".ZIP")}));
    EXPECT_FALSE(QFile::exists(rig.dir.path() + QStringLiteral("/evil.ZIP")));

    status.clear();
    // The downloaded archives go through the same run object, and the final table shows both
    // scripts applied in order.
    EXPECT_TRUE(run->baseupdate(updates, true));
    EXPECT_EQ(
        column(db + QStringLiteral("docs.dbf"), QStringLiteral("NAME")),
        (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}));
    EXPECT_EQ(column(db + QStringLiteral("info.dbf"), QStringLiteral("CRNTUPDATE")),
              QStringList{k03});
}

TEST_F(DownloadTest, AMissingStalledOrCutArchiveIsReportedAndNothingIsApplied) {
    server = std::make_unique<updtest::Server>(root);
    ASSERT_TRUE(server->up());
    struct Case {
        const char* what;
        const char* path;
    };
    // These are an address with no file behind it, a server that stops sending, and a transfer
    // that ends early.
    const Case cases[] = {{"404", "/files/missing.zip"},
                          {"stall", "/stall/archive.zip"},
                          {"truncated", "/truncated/archive.zip"}};
    for (const Case& c : cases) {
        // The bad address belongs to k02, the earlier code, and k03 has a good one. If the step
        // went on after the failure, k03 would appear in Updates and could later be applied
        // without its predecessor.
        publishList({{k02, QLatin1String(c.path)},
                     {k03, QStringLiteral("/files/") + k03 + QStringLiteral(".zip")}});
        // The fixture's status is shared by the three rounds, so lines of the previous round would
        // spoil the comparison.
        status.clear();
        auto run = makeRun();
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(run->downloadfilenew()) << c.what;
        // The limit is far above the one-second stall timeout, so it allows for a slow machine but
        // still catches a download that hangs.
        EXPECT_LT(clock.elapsed(), 15000) << c.what;
        EXPECT_EQ(captions(),
                  (QStringList{QStringLiteral("[x] Завантаження переліку оновлень ВИКОНАНО"),
                               QStringLiteral("[ ] Завантажити ВСІ файли з переліку оновлень з "
                                              "Internet НЕ ВДАЛОСЯ")}))
            << c.what;
        // Nothing of the failed archive, and the later one was not tried.
        EXPECT_TRUE(QDir(rig.program + QStringLiteral("Updates")).entryList(QDir::Files).isEmpty())
            << c.what << " "
            << QDir(rig.program + QStringLiteral("Updates"))
                   .entryList(QDir::Files)
                   .join(' ')
                   .toStdString();
        EXPECT_EQ(column(db + QStringLiteral("info.dbf"), QStringLiteral("CRNTUPDATE")),
                  QStringList{k01});
    }
}

// The server runs, but no list was published, so the very first request fails. The user gets a
// single message and a single status line, and no archive is asked for.
TEST_F(DownloadTest, AListThatCannotBeFetchedEndsTheStep) {
    server = std::make_unique<updtest::Server>(root);
    ASSERT_TRUE(server->up());
    auto run = makeRun();
    EXPECT_FALSE(run->downloadfilenew());
    EXPECT_EQ(captions(),
              QStringList{QStringLiteral(
                  "[ ] Завантажити ВСІ файли з переліку оновлень з Internet НЕ ВДАЛОСЯ")});
    ASSERT_EQ(messages.asked().size(), 1);
    EXPECT_EQ(messages.last().text, QStringLiteral("Помилка з'єднання"));
}

// Without the setting there is no server address, and nothing is asked of the network.
TEST_F(DownloadTest, WithoutAServerAddressNothingIsFetched) {
    EXPECT_TRUE(update::updateServer(rig.program).isEmpty());
    // No server was started in this test, so makeRun takes the empty address checked above. The
    // message is the same as for a list that cannot be fetched.
    auto run = makeRun();
    EXPECT_FALSE(run->downloadfilenew());
    ASSERT_EQ(messages.asked().size(), 1);
    EXPECT_EQ(messages.last().text, QStringLiteral("Помилка з'єднання"));
}

TEST(Download, StatusLengthAndSchemeAreChecked) {
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("site"));
    updtest::writeFile(root + QStringLiteral("/file.bin"), QByteArray(200000, 'z'));
    updtest::Server server(root);
    ASSERT_TRUE(server.up());
    // The folder "got" does not exist yet; downloadFile has to create it.
    const QString target = dir.filePath(QStringLiteral("got/file.bin"));
    qint64 seen = 0;
    platform::DownloadOptions o;
    o.stallTimeoutMs = 1000;
    // Returning true lets the transfer go on. The last count passed in must equal the full size of
    // the file.
    o.progress = [&](qint64 got, qint64) {
        seen = got;
        return true;
    };
    EXPECT_TRUE(platform::downloadFile(server.base() + QStringLiteral("/file.bin"), target, o));
    EXPECT_EQ(QFileInfo(target).size(), 200000);
    EXPECT_EQ(seen, 200000);
    // A failure leaves the file that was there, and no temporary file.
    for (const char* path : {"/nothing.bin", "/truncated/x", "/stall/x"})
        EXPECT_FALSE(platform::downloadFile(server.base() + QLatin1String(path), target, o))
            << path;
    // The target still has its 200000 bytes after three failed downloads to the same path, so a
    // new file may only replace it once it is complete.
    EXPECT_EQ(QFileInfo(target).size(), 200000);
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("got"))).entryList(QDir::Files).size(), 1);
    // Qt could read a local file through such an address, but only a download from a server is
    // wanted here.
    EXPECT_FALSE(platform::downloadFile(QStringLiteral("file:///etc/hostname"), target, o));
}

// Over the ceiling nothing is kept: an announced length is refused before the body, one
// without a length is cut off where it passes the ceiling; no partial file stays.
TEST(Download, TransfersOverTheCeilingAreRefused) {
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("site"));
    updtest::writeFile(root + QStringLiteral("/file.bin"), QByteArray(200000, 'z'));
    updtest::Server server(root);
    ASSERT_TRUE(server.up());
    const QString got = dir.filePath(QStringLiteral("got"));
    platform::DownloadOptions o;
    o.stallTimeoutMs = 2000;
    o.maxBytes = 100000;
    qint64 most = 0;
    // Keeps the highest count reported, which shows how far a refused transfer got.
    o.progress = [&](qint64 now, qint64) {
        most = std::max(most, now);
        return true;
    };
    // The first file announces its 200000 bytes and can be refused at once. The second gives no
    // length, so only counting the bytes as they arrive can stop it.
    for (const char* path : {"/file.bin", "/unannounced/x"}) {
        most = 0;
        const platform::Status s =
            platform::downloadFile(server.base() + QLatin1String(path), got + "/x.zip", o);
        ASSERT_FALSE(s) << path;
        EXPECT_TRUE(s.message().contains(QStringLiteral("100000"))) << s.message().toStdString();
        // The count may pass the ceiling by one block of 65536 bytes, to 165536 at most. That is
        // still below the size of either file, so a transfer that ran to its end would fail here.
        EXPECT_LE(most, 100000 + 65536) << path;
        // Hidden files are included, so a partial file with a leading dot in its name would be
        // found as well.
        EXPECT_TRUE(QDir(got).entryList(QDir::Files | QDir::Hidden).isEmpty()) << path;
    }
    // The body is exactly 300000 bytes long, so a transfer that just reaches the ceiling must be
    // accepted; only going past it is refused.
    o.maxBytes = 300000;
    EXPECT_TRUE(platform::downloadFile(server.base() + QStringLiteral("/unannounced/x"),
                                       got + "/x.zip", o));
    EXPECT_EQ(QFileInfo(got + "/x.zip").size(), 300000);
}
