#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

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
    p.start(QStringLiteral("/usr/bin/python3"),
            QStringList{"-c", QString::fromUtf8(script)} + args);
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
    ASSERT_TRUE(Archiver::run(
        {"a", "-s", "-ep", "-m3", arc, db + "\\UsersSettings\\usersSettings.xml"}, tmp.path()));
    ASSERT_TRUE(
        Archiver::run({"a", "-ep", arc, db + "/Довідник.dbf", db + "/Список.dbf"}, tmp.path()));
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
        "    return i.filename if i.flag_bits & 0x800 else "
        "i.filename.encode('cp437').decode('cp866')\n"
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
        "for name, data in ((b'DBSETTINGS.DBF', b'settings'), (b'tables\\\\docs.dbf', b'D' * "
        "3000),\n"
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

// RAR members are checked against their headers as zip members are: the CRC of stored data
// (which libarchive does not look at), the sizes, and headers that do not hold together.
TEST(Archiver, RarMembersCheckedAgainstTheirHeaders) {
    QTemporaryDir tmp;
    // Arguments: the archive, then how the second member (docs.dbf) is spoiled.
    const char* maker =
        "import sys, struct, zlib\n"
        "def block(typ, flags, body, add=b''):\n"
        "    h = struct.pack('<BHH', typ, flags, 7 + len(body)) + body\n"
        "    return struct.pack('<H', zlib.crc32(h) & 0xffff) + h + add\n"
        "how = sys.argv[2]\n"
        "out = b'Rar!\\x1a\\x07\\x00' + block(0x73, 0x80 if how == 'encrypted' else 0, b'\\x00' * "
        "6)\n"
        "for name, data in ((b'DBSETTINGS.DBF', b'settings'), (b'docs.dbf', b'D' * 3000)):\n"
        "    crc, size, stored = zlib.crc32(data), len(data), data\n"
        "    if name == b'docs.dbf':\n"
        "        if how == 'crc': crc ^= 1\n"
        "        if how == 'flipped': stored = data[:100] + b'E' + data[101:]\n"
        "        if how == 'shorter': size -= 10\n"
        "        if how == 'longer': size += 10\n"
        "    body = struct.pack('<IIBIIBBHI', len(stored), size, 2, crc,\n"
        "                       0x5D9B4E21, 20, 0x30, len(name), 0x20) + name\n"
        "    if how == 'cut' and name == b'docs.dbf':\n"
        "        out += block(0x74, 0x8000, body, stored[:50])\n"
        "        break\n"
        "    out += block(0x74, 0x8000, body, stored)\n"
        "else:\n"
        "    out += block(0x7b, 0x4000, b'')\n"
        "open(sys.argv[1], 'wb').write(out)\n";
    const QString good = tmp.filePath("good.rar");
    python(maker, {good, "none"});
    ASSERT_TRUE(Archiver::extract(good, {}, tmp.filePath("ok")));
    EXPECT_EQ(readFile(tmp.filePath("ok/docs.dbf")), QByteArray(3000, 'D'));
    auto listed = Archiver::members(good);
    ASSERT_TRUE(listed) << listed.message().toStdString();
    EXPECT_EQ(listed->at(1).crc, 0xB9DA3192u);  // the header's, as a zip listing gives it

    for (const char* how : {"crc", "flipped", "shorter", "longer", "cut", "encrypted"}) {
        const QString arc = tmp.filePath(QStringLiteral("%1.rar").arg(how));
        python(maker, {arc, how});
        const QStringList before = allFiles(tmp.path());
        const QString target = tmp.filePath(QStringLiteral("t_%1").arg(how));
        const Status s = Archiver::extract(arc, {}, target);
        ASSERT_FALSE(s) << how;
        EXPECT_TRUE(s.message().contains("docs.dbf") || s.message().contains(arc))
            << how << ": " << s.message().toStdString();
        // The spoiled member is nowhere, not even in part; nothing outside the target.
        QStringList after = allFiles(tmp.path());
        after.removeAll(QStringLiteral("t_%1/DBSETTINGS.DBF").arg(how));
        EXPECT_EQ(after, before) << how;
        // The one spoiled member asked for alone is refused the same way.
        EXPECT_FALSE(Archiver::extract(arc, {"docs.dbf"}, target)) << how;
        EXPECT_FALSE(QFile::exists(target + "/docs.dbf")) << how;
    }
}

// What an extraction may write: a total, a ratio to the archive's size and its floor, over
// stated sizes and over the bytes members really give. Refused extractions name the archive
// and leave nothing of the member they stopped at.
TEST(Archiver, ExtractionStaysWithinItsLimits) {
    QTemporaryDir tmp;
    const QString arc = tmp.filePath("bomb.zip");
    const QString liar = tmp.filePath("liar.zip");
    // bomb.zip: a small member, then 300 000 zeros (a few hundred bytes packed); liar.zip:
    // the zeros stated as 1000 bytes.
    python(
        "import sys, zipfile, struct\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    z.writestr('small.txt', b'abc')\n"
        "    z.writestr('zeros.bin', b'\\0' * 300000)\n"
        "raw = bytearray(open(sys.argv[1], 'rb').read())\n"
        "for sig, name_at, size_at in ((b'PK\\x03\\x04', 30, 22), (b'PK\\x01\\x02', 46, 24)):\n"
        "    i = raw.find(sig)\n"
        "    while i >= 0:\n"
        "        if raw[i + name_at:i + name_at + 9] == b'zeros.bin':\n"
        "            raw[i + size_at:i + size_at + 4] = struct.pack('<I', 1000)\n"
        "        i = raw.find(sig, i + 4)\n"
        "open(sys.argv[2], 'wb').write(bytes(raw))\n",
        {arc, liar});
    const qint64 size = QFileInfo(arc).size();
    ASSERT_LT(size, 3000);
    struct Case {
        const char* what;
        QString archive;
        ExpandLimits limits;
        bool passes;
    };
    const Case cases[] = {
        {"no limits", arc, {}, true},
        {"total above", arc, {400000, 0, 0}, true},
        {"total below", arc, {200000, 0, 0}, false},
        {"ratio", arc, {-1, 10, 0}, false},
        {"ratio with a floor above", arc, {-1, 10, 1 << 20}, true},
        {"floor above, total below", arc, {100000, 10, 1 << 20}, false},
        {"stated size a lie", liar, {}, false},
    };
    for (const Case& c : cases) {
        const QString target = tmp.filePath(QStringLiteral("out_%1").arg(&c - cases));
        const QStringList before = allFiles(tmp.path());
        const Status s = Archiver::extract(c.archive, {}, target, c.limits);
        EXPECT_EQ(bool(s), c.passes) << c.what << ": " << s.message().toStdString();
        QStringList after = allFiles(tmp.path());
        if (c.passes) {
            EXPECT_EQ(QFileInfo(target + "/zeros.bin").size(), 300000) << c.what;
            continue;
        }
        EXPECT_TRUE(s.message().contains(c.archive) || s.message().contains("zeros.bin"))
            << c.what << ": " << s.message().toStdString();
        EXPECT_FALSE(QFile::exists(target + "/zeros.bin")) << c.what;
        after.removeAll(QDir(tmp.path()).relativeFilePath(target + "/small.txt"));
        EXPECT_EQ(after, before) << c.what;
    }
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
