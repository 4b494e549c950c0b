#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <sys/stat.h>

#include "platform/archiver.h"

using namespace platform;

namespace {

void writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Runs a Python script with arguments; gives its standard output.
QByteArray python(const char* script, const QStringList& args = {}) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{"-c", QString::fromUtf8(script)} + args);
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    return p.readAllStandardOutput();
}

QStringList allFiles(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

// The listing parse of the restore window: member lines between the first two separators,
// the name from the second character to the second blank, the size in the ten characters
// from that blank.
QMap<QString, qint64> parseListing(const QByteArray& text) {
    QMap<QString, qint64> out;
    bool in = false;
    for (const QString& line : QString::fromUtf8(text).split(QStringLiteral("\r\n"))) {
        if (line.startsWith(QLatin1Char('-'))) {
            if (in) break;
            in = true;
            continue;
        }
        if (!in) continue;
        const int second = line.indexOf(QLatin1Char(' '), 1);
        out[line.mid(1, second - 1)] = line.mid(second, 10).trimmed().toLongLong();
    }
    return out;
}

}  // namespace

TEST(Archiver, MoveAddListExtractRoundTrip) {
    QTemporaryDir tmp;
    const QString backup = tmp.filePath("backup"), db = tmp.filePath("db");
    const QByteArray big(200000, 'x');
    writeFile(backup + "/docs.dbf", big);
    writeFile(backup + "/DOCS.FPT", "memo");
    writeFile(backup + "/docs.cdx", "index");
    writeFile(backup + "/other.dbf", "not this one");
    writeFile(db + "/_tabpath.dbf", "paths");
    writeFile(db + "/UsersSettings/usersSettings.xml", "<schema/>");
    writeFile(db + "/Довідник.dbf", "cyr");
    writeFile(db + "/Список.dbf", "ru");
    const QString arc = tmp.filePath("backup/arc_4417__ABCDEFGHI_.arc");

    // The command lines of the archive window, with backslashes as its callers write them.
    ASSERT_TRUE(Archiver::run({"m", "-s", "-ep", "-m5", arc, backup + "/docs.*"}, tmp.path()));
    ASSERT_TRUE(Archiver::run({"m", "-s", "-ep", "-m1", arc, "db\\_tabpath.dbf"}, tmp.path()));
    ASSERT_TRUE(Archiver::run({"a", "-s", "-ep", "-m3", arc, db + "\\UsersSettings\\usersSettings.xml"},
                              tmp.path()));
    ASSERT_TRUE(Archiver::run({"a", "-ep", arc, db + "/Довідник.dbf", db + "/Список.dbf"}, tmp.path()));
    // A pattern that takes in the archive itself leaves it out.
    ASSERT_TRUE(Archiver::run({"a", "-ep", "-m0", arc, backup + "/*"}, tmp.path()));
    // m deletes, a keeps.
    EXPECT_FALSE(QFile::exists(backup + "/docs.dbf"));
    EXPECT_FALSE(QFile::exists(backup + "/DOCS.FPT"));
    EXPECT_FALSE(QFile::exists(db + "/_tabpath.dbf"));
    EXPECT_TRUE(QFile::exists(backup + "/other.dbf"));
    EXPECT_TRUE(QFile::exists(db + "/UsersSettings/usersSettings.xml"));
    // Adding a file again replaces its member.
    writeFile(db + "/UsersSettings/usersSettings.xml", "<schema v='2'/>");
    ASSERT_TRUE(Archiver::add(arc, {db + "/UsersSettings/usersSettings.xml"}));

    QByteArray listing;
    ASSERT_TRUE(Archiver::run({"l", arc}, tmp.path(), &listing));
    const auto parsed = parseListing(listing);
    EXPECT_EQ(parsed.value("docs.dbf"), 200000);
    EXPECT_EQ(parsed.value("DOCS.FPT"), 4);
    EXPECT_EQ(parsed.value("usersSettings.xml"), 15);
    EXPECT_EQ(parsed.value("Довідник.dbf"), 3);
    EXPECT_EQ(parsed.value("Список.dbf"), 2);
    EXPECT_EQ(parsed.value("other.dbf"), 12);
    EXPECT_EQ(parsed.size(), 8) << listing.constData();

    // Python's zipfile reads the archive: a zip with deflated members, the names intact.
    const QByteArray names = python(
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "def name(i):\n"
        "    return i.filename if i.flag_bits & 0x800 else i.filename.encode('cp437').decode('cp866')\n"
        "print(';'.join(sorted(name(i) + ':' + str(i.compress_type) for i in z.infolist())))\n",
        {arc});
    EXPECT_EQ(names.trimmed(),
              "DOCS.FPT:8;_tabpath.dbf:8;docs.cdx:8;docs.dbf:8;other.dbf:0;usersSettings.xml:8;"
              "Довідник.dbf:8;Список.dbf:8");

    // e with a pattern (case ignored) into a folder given with a trailing separator, and e of
    // one member into the current folder; existing files are overwritten without asking.
    const QString target = tmp.filePath("restore/sub");
    writeFile(target + "/docs.dbf", "old");
    ASSERT_TRUE(Archiver::run({"e", arc, "DOCS.*", target + "\\"}, tmp.path()));
    EXPECT_EQ(readFile(target + "/docs.dbf"), big);
    EXPECT_EQ(readFile(target + "/DOCS.FPT"), "memo");
    EXPECT_EQ(readFile(target + "/docs.cdx"), "index");
    EXPECT_EQ(allFiles(target).size(), 3);
    ASSERT_TRUE(Archiver::run({"e", arc, "usersSettings.xml"}, tmp.filePath("restore")));
    EXPECT_EQ(readFile(tmp.filePath("restore/usersSettings.xml")), "<schema v='2'/>");
    EXPECT_TRUE(Archiver::run({"e", arc, "довідник.dbf", target + "/"}, tmp.path()));
    EXPECT_EQ(readFile(target + "/Довідник.dbf"), "cyr");
}

TEST(Archiver, FailuresAreReported) {
    QTemporaryDir tmp;
    const QString arc = tmp.filePath("a.zip");
    writeFile(tmp.filePath("f.txt"), "f");
    EXPECT_FALSE(Archiver::run({"m", "-ep", arc, tmp.filePath("nothing.*")}, tmp.path()));
    EXPECT_FALSE(QFile::exists(arc));
    EXPECT_FALSE(Archiver::run({"x", arc}, tmp.path()));
    EXPECT_FALSE(Archiver::run({"a", "-q", arc, tmp.filePath("f.txt")}, tmp.path()));
    EXPECT_FALSE(Archiver::run({"l", arc}, tmp.path()));
    ASSERT_TRUE(Archiver::run({"a", "-ep", "-m0", arc, tmp.filePath("f.txt")}, tmp.path()));
    EXPECT_FALSE(Archiver::run({"e", arc, "none.*", tmp.filePath("out/")}, tmp.path()));
    // Not an archive at all.
    writeFile(tmp.filePath("junk.arc"), QByteArray(100, 'j'));
    EXPECT_FALSE(Archiver::run({"l", tmp.filePath("junk.arc")}, tmp.path()));
    EXPECT_FALSE(Archiver::run({"e", tmp.filePath("junk.arc"), tmp.filePath("out/")}, tmp.path()));
    // A damaged archive is left as it was when adding to it fails.
    EXPECT_FALSE(Archiver::add(tmp.filePath("junk.arc"), {tmp.filePath("f.txt")}));
    EXPECT_EQ(readFile(tmp.filePath("junk.arc")), QByteArray(100, 'j'));
    EXPECT_EQ(Archiver::levelOfMethod(1), 1);
    EXPECT_EQ(Archiver::levelOfMethod(5), 9);
}

// Members named with absolute paths and "..", a member whose data runs past its stated size:
// nothing lands outside the target, the long member is refused.
TEST(Archiver, HostileZipStaysInsideTarget) {
    QTemporaryDir tmp;
    const QString arc = tmp.filePath("hostile.zip");
    python(
        "import sys, zipfile, struct\n"
        "p = sys.argv[1]\n"
        "with zipfile.ZipFile(p, 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    z.writestr('../escape.txt', 'up')\n"
        "    z.writestr('/tmp/absolute_' + sys.argv[2] + '.txt', 'abs')\n"
        "    z.writestr('..\\\\win.txt', 'win')\n"
        "    z.writestr('sub/../../deep.txt', 'deep')\n"
        "    z.writestr('long.bin', b'L' * 5000)\n"
        "d = bytearray(open(p, 'rb').read())\n"
        "# State 100 bytes for long.bin in its local and central headers.\n"
        "for sig, off in ((b'PK\\x03\\x04', 22), (b'PK\\x01\\x02', 24)):\n"
        "    i = 0\n"
        "    while True:\n"
        "        i = d.find(sig, i)\n"
        "        if i < 0: break\n"
        "        n = struct.unpack_from('<H', d, i + (26 if sig == b'PK\\x03\\x04' else 28))[0]\n"
        "        name = d[i + (30 if sig == b'PK\\x03\\x04' else 46):][:n]\n"
        "        if name == b'long.bin': struct.pack_into('<I', d, i + off, 100)\n"
        "        i += 4\n"
        "open(p, 'wb').write(d)\n",
        {arc, QFileInfo(tmp.path()).fileName()});
    const QString target = tmp.filePath("t/in");
    const Status st = Archiver::extract(arc, {}, target);
    EXPECT_FALSE(st);
    EXPECT_TRUE(st.message().contains("long.bin")) << st.message().toStdString();
    // Everything that was written is in the target, under bare names.
    QStringList expected{"t/in/deep.txt", "t/in/escape.txt", "t/in/win.txt",
                         "t/in/absolute_" + QFileInfo(tmp.path()).fileName() + ".txt"};
    expected.sort();
    QStringList got = allFiles(tmp.path());
    got.removeAll("hostile.zip");
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(QFile::exists("/tmp/absolute_" + QFileInfo(tmp.path()).fileName() + ".txt"));
    EXPECT_EQ(readFile(target + "/escape.txt"), "up");
    // The refused member on its own: nothing of it is left.
    EXPECT_FALSE(Archiver::extract(arc, {"long.bin"}, tmp.filePath("t/only")));
    EXPECT_TRUE(allFiles(tmp.filePath("t/only")).isEmpty());
}

// An archive of an older installation: a RAR 2.9 archive with stored members, made here byte
// by byte since no RAR writer can be installed; libarchive reads it.
TEST(Archiver, ReadsRarArchives) {
    QTemporaryDir tmp;
    const QString arc = tmp.filePath("arc_4417__OLDRARARC_.arc");
    python(
        "import sys, struct, zlib\n"
        "def block(typ, flags, body, add=b''):\n"
        "    h = struct.pack('<BHH', typ, flags, 7 + len(body)) + body\n"
        "    return struct.pack('<H', zlib.crc32(h) & 0xffff) + h + add\n"
        "out = b'Rar!\\x1a\\x07\\x00' + block(0x73, 0, b'\\x00' * 6)\n"
        "for name, data in ((b'DBSETTINGS.DBF', b'settings'), (b'tables\\\\docs.dbf', b'D' * 3000),\n"
        "                   (b'..\\\\..\\\\evil.txt', b'evil')):\n"
        "    body = struct.pack('<IIBIIBBHI', len(data), len(data), 2, zlib.crc32(data),\n"
        "                       0x5D9B4E21, 20, 0x30, len(name), 0x20) + name\n"
        "    out += block(0x74, 0x8000, body, data)\n"
        "out += block(0x7b, 0x4000, b'')\n"
        "open(sys.argv[1], 'wb').write(out)\n",
        {arc});
    auto members = Archiver::members(arc);
    ASSERT_TRUE(members) << members.message().toStdString();
    ASSERT_EQ(members->size(), 3);
    EXPECT_EQ(members->at(1).size, 3000);

    QByteArray listing;
    ASSERT_TRUE(Archiver::run({"l", arc}, tmp.path(), &listing));
    const auto parsed = parseListing(listing);
    EXPECT_EQ(parsed.value("DBSETTINGS.DBF"), 8);

    const QString target = tmp.filePath("out");
    ASSERT_TRUE(Archiver::run({"e", arc, "dbsettings.dbf"}, target));
    EXPECT_EQ(readFile(target + "/DBSETTINGS.DBF"), "settings");
    ASSERT_TRUE(Archiver::run({"e", arc, "*", target + "/"}, tmp.path()));
    EXPECT_EQ(readFile(target + "/docs.dbf"), QByteArray(3000, 'D'));
    EXPECT_EQ(readFile(target + "/evil.txt"), "evil");
    QStringList got = allFiles(tmp.path());
    EXPECT_EQ(got, (QStringList{"arc_4417__OLDRARARC_.arc", "out/DBSETTINGS.DBF", "out/docs.dbf",
                                "out/evil.txt"}));
    // Writing into a RAR archive is refused, the archive stays.
    writeFile(tmp.filePath("new.txt"), "n");
    const QByteArray before = readFile(arc);
    EXPECT_FALSE(Archiver::add(arc, {tmp.filePath("new.txt")}));
    EXPECT_EQ(readFile(arc), before);
}

// Archives and extracted files get the permissions of any file the process makes, not the
// owner-only ones of the temporary files they are written through.
TEST(Archiver, ArchivesAndExtractedFilesHaveOrdinaryPermissions) {
    QTemporaryDir tmp;
    const mode_t mask = ::umask(022);
    writeFile(tmp.filePath(QStringLiteral("a.txt")), "alpha");
    const QString archive = tmp.filePath(QStringLiteral("x.zip"));
    ASSERT_TRUE(platform::Archiver::add(archive, {tmp.filePath(QStringLiteral("a.txt"))}));
    ASSERT_TRUE(platform::Archiver::extract(archive, {}, tmp.filePath(QStringLiteral("out"))));
    ::umask(mask);
    const auto readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                          QFileDevice::ReadGroup | QFileDevice::ReadOther;
    EXPECT_EQ(QFile::permissions(archive) & readable, readable);
    EXPECT_EQ(QFile::permissions(tmp.filePath(QStringLiteral("out/a.txt"))) & readable, readable);
}
