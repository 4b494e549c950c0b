// Favourites files: round trips, the database test of the header, hostile archives and an
// autosave killed while it writes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>

#include "browser/favourites.h"
#include "ordering/orderdata.h"
#include "platform/archiver.h"
#include "platform/text.h"

using namespace browsing;

namespace {

// The order of these fields is fixed by add(), which fills a row by position.
std::unique_ptr<xbase::Cursor> favourites() {
    auto c = xbase::Cursor::create({{QStringLiteral("checked"), xbase::FieldType::Numeric, 1},
                                    {QStringLiteral("id"), xbase::FieldType::Character, 20},
                                    {QStringLiteral("Caption"), xbase::FieldType::Character, 60},
                                    {QStringLiteral("nameua"), xbase::FieldType::Character, 120}});
    EXPECT_TRUE(c);
    return std::move(*c);
}

void add(xbase::Cursor& c, const QString& id, const QString& caption, int checked = 0) {
    EXPECT_TRUE(c.appendRow({xbase::Value::number(checked), xbase::Value::text(id),
                             xbase::Value::text(caption),
                             xbase::Value::text(QStringLiteral("Назва ") + id)}));
}

// Keeps the row order and repeated ids, so a merge shows up as the same ids listed twice.
// Character fields are padded with blanks, hence the trimming.
QStringList ids(xbase::Cursor& c) {
    QStringList out;
    xbase::forEachRow(c, [&] {
        out << c.value(QStringLiteral("id")).asText().trimmed();
        return true;
    });
    return out;
}

OrderDataHeader header(const QString& code) {
    return {QStringLiteral("Вибране"), code, QStringLiteral("1.0"), QDateTime::currentDateTime()};
}

// Every file under a folder, for "nothing written outside".
QStringList filesUnder(const QString& folder) {
    QStringList out;
    // Hidden files are included so that a leftover dot file is noticed too; empty folders are not
    // listed.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) out << it.next();
    // The iterator promises no order, and the lists are compared as a whole.
    out.sort();
    return out;
}

// A zip made by Python's zipfile with members of any name: name=text pairs.
void pyZip(const QString& archive, const QList<std::pair<QString, QByteArray>>& members) {
    // The contents travel as base64 so that any bytes survive inside the script. The names are
    // pasted between single quotes as they are, so they must hold no quote or backslash.
    QString script =
        QStringLiteral("import zipfile,sys,base64\nz=zipfile.ZipFile(sys.argv[1],'w')\n");
    for (const auto& [name, data] : members)
        script += QStringLiteral("z.writestr(%1, base64.b64decode('%2'))\n")
                      .arg(QStringLiteral("'") + name + QStringLiteral("'"),
                           QString::fromLatin1(data.toBase64()));
    script += QStringLiteral("z.close()\n");
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, archive});
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(p.waitForFinished(20000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

}  // namespace

TEST(OrderDataHeader, WritesWindows1251AndReadsA1Back) {
    // The code holds an ampersand and angle brackets, so reading it back unchanged shows that it
    // is escaped on writing and unescaped on reading.
    const QByteArray bytes = orderDataBytes(header(QStringLiteral("_ABC & <1>")));
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"windows-1251\"?>"));
    EXPECT_TRUE(bytes.contains("href=\"OrdersOptions.xsl\""));
    // Cyrillic text has to be encoded before the search, because the file's bytes are windows-1251
    // and not UTF-8.
    EXPECT_TRUE(
        bytes.contains(platform::encode(QStringLiteral("<OrderData Caption=\"Вибране\">"))));
    EXPECT_TRUE(bytes.contains(platform::encode(QStringLiteral("<a1 Caption=\"Код бази\">"))));
    auto code = ordering::headerCode(bytes);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, QStringLiteral("_ABC & <1>"));
    // In turn: empty input, no a1 element, an element left unclosed, and a code supplied through
    // an entity declared in a DOCTYPE.
    for (const char* bad :
         {"", "<OrderData><a></a></OrderData>", "<OrderData><a><a1>x</a1>",
          "<!DOCTYPE x [<!ENTITY e 'y'>]><OrderData><a><a1>&e;</a1></a></OrderData>"})
        EXPECT_FALSE(ordering::headerCode(QByteArray(bad))) << bad;
}

TEST(FavouritesFile, SavedOpenedAndMerged) {
    QTemporaryDir tmp;
    auto list = favourites();
    add(*list, "1", QStringLiteral("ДСТУ 1000:2001"), 1);
    add(*list, "2", QStringLiteral("ДСТУ 1001:2002"));
    add(*list, "3", QStringLiteral("ГОСТ 310.1-76"));
    // goTo counts records from 1, so this removes id 2, which is then missing from every list
    // below.
    list->goTo(2);
    EXPECT_TRUE(list->deleteCurrent());  // removed rows are never saved
    const QString file = tmp.filePath(QStringLiteral("my.list"));
    ASSERT_TRUE(saveFavorFile(*list, file, header(QStringLiteral("7"))));
    // The name was given as my.list; the save replaces the extension with .fvl.
    const QString fvl = tmp.filePath(QStringLiteral("my.fvl"));
    ASSERT_TRUE(QFile::exists(fvl));
    auto members = platform::Archiver::members(fvl);
    ASSERT_TRUE(members);
    QStringList names;
    for (const auto& m : *members) names << m.name;
    // The archive holds exactly these two members, in this order.
    EXPECT_EQ(names, QStringList({"Favor.dbf", "OrderData.xml"}));
    EXPECT_EQ(filesUnder(tmp.path()), QStringList{fvl});  // no work files left

    // An independent reader sees the rows in the archive's table.
    QProcess py;
    py.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import zipfile,io,sys,dbfread,tempfile,os\n"
                        "d=tempfile.mkdtemp();zipfile.ZipFile(sys.argv[1]).extract('Favor.dbf',d)\n"
                        "print(';'.join(r['ID'].strip()+'='+str(int(r['CHECKED'])) for r in "
                        "dbfread.DBF(os.path.join(d,'Favor.dbf'),encoding='cp1251')))"),
         fvl});
    ASSERT_TRUE(py.waitForFinished(20000));
    // Each pair is id=checked: row 1 was checked, row 3 was not. The script needs Python's dbfread
    // module.
    EXPECT_EQ(py.readAllStandardOutput().trimmed(), QByteArray("1=1;3=0"))
        << py.readAllStandardError().toStdString();

    // readFavorFile returns the refusal, so a false result means that the file was read. With the
    // last argument true the rows read replace the list, and id 9 disappears; with false they are
    // appended.
    auto into = favourites();
    add(*into, "9", QStringLiteral("other"), 1);
    // Accepted by the catalogue id or by the database code, case ignored.
    EXPECT_FALSE(readFavorFile(fvl, QStringLiteral("7"), QStringLiteral("NORM"), *into, true));
    EXPECT_EQ(ids(*into), QStringList({"1", "3"}));
    into->goTop();
    EXPECT_EQ(into->value(QStringLiteral("checked")).asNumber(), 1);  // marks come back
    EXPECT_EQ(into->value(QStringLiteral("caption")).asText().trimmed(),
              QStringLiteral("ДСТУ 1000:2001"));
    // The header now carries the database code in lower case, and the next call passes a catalogue
    // id that does not match, so only the code can get the file accepted.
    ASSERT_TRUE(saveFavorFile(*list, fvl, header(QStringLiteral("norm"))));
    EXPECT_FALSE(readFavorFile(fvl, QStringLiteral("_X1"), QStringLiteral("NORM"), *into, false));
    EXPECT_EQ(ids(*into), QStringList({"1", "3", "1", "3"}));  // merging lists both again

    // An older file: a plain table, no header.
    const QString older = tmp.filePath(QStringLiteral("old.dbf"));
    // With no header there is no code to compare, so "x" and "y" are accepted.
    ASSERT_TRUE(list->writeTable(older));
    EXPECT_FALSE(readFavorFile(older, QStringLiteral("x"), QStringLiteral("y"), *into, true));
    EXPECT_EQ(ids(*into), QStringList({"1", "3"}));
}

TEST(FavouritesFile, AnotherDatabaseIsRefusedAndTheListKept) {
    QTemporaryDir tmp;
    auto list = favourites();
    add(*list, "1", QStringLiteral("A"));
    const QString fvl = tmp.filePath(QStringLiteral("f.fvl"));
    ASSERT_TRUE(saveFavorFile(*list, fvl, header(QStringLiteral("_OTHER"))));
    auto into = favourites();
    add(*into, "5", QStringLiteral("B"));
    auto refused = readFavorFile(fvl, QStringLiteral("_MINE"), QStringLiteral("NORM"), *into, true);
    // Replacing was asked for, yet id 5 is still there afterwards: the code is compared before the
    // list is emptied.
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->text,
              QStringLiteral("Вибраний файл не відповідає відкритій базі даних (код: _OTHER)."));
    EXPECT_EQ(refused->title, QStringLiteral("Помилка!"));
    EXPECT_EQ(ids(*into), QStringList{"5"});
}

TEST(FavouritesFile, HostileArchivesAreRefusedWritingNothingOutside) {
    QTemporaryDir tmp;
    auto list = favourites();
    add(*list, "1", QStringLiteral("A"));
    const QString good = tmp.filePath(QStringLiteral("good.fvl"));
    ASSERT_TRUE(saveFavorFile(*list, good, header(QStringLiteral("NORM"))));
    // The members of a good archive are reused, so that each case below is bad in its own way
    // only.
    QByteArray dbf, xml;
    {
        QTemporaryDir x;
        ASSERT_TRUE(platform::Archiver::extract(good, {}, x.path()));
        QFile a(x.filePath("Favor.dbf")), b(x.filePath("OrderData.xml"));
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        dbf = a.readAll();
        xml = b.readAll();
    }
    // The folder exists and can be written to, so an extraction to the absolute name would succeed
    // and show up in filesUnder.
    const QString victim = tmp.filePath(QStringLiteral("victim"));
    QDir().mkpath(victim);
    struct Case {
        const char* what;
        QList<std::pair<QString, QByteArray>> members;
    };
    // Blanks after the root element are still valid XML, so the huge header can be refused only
    // for its size. The two tables in "twice" differ only in letter case and would be one file on
    // a system that ignores case.
    const QList<Case> cases = {
        {"climbs out", {{"../Favor.dbf", dbf}, {"OrderData.xml", xml}}},
        {"absolute", {{victim + "/Favor.dbf", dbf}, {"OrderData.xml", xml}}},
        {"in a folder", {{"Favor.dbf", dbf}, {"sub/OrderData.xml", xml}}},
        {"twice", {{"Favor.dbf", dbf}, {"FAVOR.DBF", dbf}, {"OrderData.xml", xml}}},
        {"no header", {{"Favor.dbf", dbf}}},
        {"huge header", {{"Favor.dbf", dbf}, {"OrderData.xml", xml + QByteArray(70000, ' ')}}},
        {"header not xml", {{"Favor.dbf", dbf}, {"OrderData.xml", "not xml"}}},
        {"table not a table", {{"Favor.dbf", "garbage"}, {"OrderData.xml", xml}}},
    };
    // Taken before bad.fvl exists, which is why that file is removed from the later listing.
    const QStringList before = filesUnder(tmp.path());
    for (const Case& c : cases) {
        const QString fvl = tmp.filePath(QStringLiteral("bad.fvl"));
        QFile::remove(fvl);
        pyZip(fvl, c.members);
        auto into = favourites();
        add(*into, "5", QStringLiteral("B"));
        auto refused = readFavorFile(fvl, QStringLiteral("7"), QStringLiteral("NORM"), *into, true);
        EXPECT_TRUE(refused) << c.what;
        EXPECT_EQ(ids(*into), QStringList{"5"}) << c.what;
        QStringList now = filesUnder(tmp.path());
        now.removeAll(fvl);
        EXPECT_EQ(now, before) << c.what;
        // The parent of the temporary folder lies outside what filesUnder lists, so the climbing
        // member is looked for there by name.
        EXPECT_FALSE(QFile::exists(tmp.path() + "/../Favor.dbf")) << c.what;
    }
    // Plain garbage, and a missing file.
    QFile junk(tmp.filePath("junk.fvl"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // The first four bytes are the signature of a zip entry, so looking at the start of the file
    // is not enough to recognise it as garbage.
    junk.write("PK\x03\x04 not really");
    junk.close();
    auto into = favourites();
    EXPECT_TRUE(readFavorFile(junk.fileName(), "7", "NORM", *into, true));
    EXPECT_TRUE(readFavorFile(tmp.filePath("none.fvl"), "7", "NORM", *into, true));
}

// A list whose table unpacks to far more than its file (rows repeated a million times) is
// refused before it is read, and nothing of it stays.
TEST(FavouritesFile, AListExpandingFarBeyondItsFileIsRefused) {
    QTemporaryDir tmp;
    auto list = favourites();
    add(*list, "1", QStringLiteral("ДСТУ 1"));
    const QString good = tmp.filePath(QStringLiteral("good.fvl"));
    ASSERT_TRUE(saveFavorFile(*list, good, header(QStringLiteral("NORM"))));
    const QString parts = tmp.filePath(QStringLiteral("parts"));
    ASSERT_TRUE(platform::Archiver::extract(good, {}, parts));
    const QString bomb = tmp.filePath(QStringLiteral("bomb.fvl"));
    QProcess p;
    // The script reads the header and record lengths from the table, repeats the first record up
    // to about 40 MiB and patches the record count to match, so the table stays consistent and
    // only its size stands out. A record of the four fields in favourites() takes 1 + 1 + 20 + 60
    // + 120 = 202 bytes, which gives 207638 rows.
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral(
                 "import sys, struct, zipfile\n"
                 "d = open(sys.argv[1] + '/Favor.dbf', 'rb').read()\n"
                 "hl, rl = struct.unpack('<HH', d[8:12])\n"
                 "n = (40 << 20) // rl\n"
                 "t = d[:4] + struct.pack('<I', n) + d[8:hl] + d[hl:hl + rl] * n + b'\\x1a'\n"
                 "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                 "    z.writestr('Favor.dbf', t)\n"
                 "    z.write(sys.argv[1] + '/OrderData.xml', 'OrderData.xml')\n"),
             parts, bomb});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // Makes sure that the sample does what it is for: under 1 MiB packed against some 40 MiB
    // unpacked.
    ASSERT_LT(QFileInfo(bomb).size(), 1 << 20);
    const QStringList before = filesUnder(tmp.path());
    auto into = favourites();
    add(*into, "5", QStringLiteral("B"));
    EXPECT_TRUE(readFavorFile(bomb, QStringLiteral("7"), QStringLiteral("NORM"), *into, true));
    EXPECT_EQ(ids(*into), QStringList{"5"});
    EXPECT_EQ(filesUnder(tmp.path()), before);
}

// A database code or catalogue id that is more than a name gives no autosave file.
TEST(FavouritesFile, AutosaveNameOnlyFromAPlainName) {
    // The names cover parent folders, both separators, a drive colon, an absolute path, a line
    // break and a wildcard. The message must quote the whole rejected name, id and code together.
    for (const char* id : {"../../zz", "../", "a/b", "a\\b", "c:", "/etc/x", "x\ny", "a*b"}) {
        const auto path = autosavePath(QStringLiteral("/prog/data"), QString::fromUtf8(id),
                                       QStringLiteral("SAMPLE001"));
        ASSERT_FALSE(path) << id << " gave " << path->toStdString();
        EXPECT_TRUE(path.message().contains(QString::fromUtf8(id) + QStringLiteral("SAMPLE001")))
            << path.message().toStdString();
    }
    // Blanks around the id are trimmed before the two parts are joined into 4417_DB01.
    EXPECT_EQ(*autosavePath(QStringLiteral("/prog/data"), QStringLiteral(" 4417 "),
                            QStringLiteral("_DB01")),
              QStringLiteral("/prog/data/4417_DB01.fvl"));
}

// The autosave killed at any moment of its writing leaves the previous file readable.
TEST(FavouritesFile, AutosaveKilledWhileWritingKeepsThePreviousFile) {
    QTemporaryDir tmp;
    const auto path =
        autosavePath(tmp.filePath("Data"), QStringLiteral("NORM"), QStringLiteral("7"));
    ASSERT_TRUE(path);
    const QString fvl = *path;
    EXPECT_EQ(fvl, tmp.path() + QStringLiteral("/Data/NORM7.fvl"));
    // The path was worked out before this folder existed, so autosavePath does not depend on it;
    // the folder is made here for the save.
    QDir().mkpath(tmp.filePath("Data"));
    auto small = favourites();
    add(*small, "1", QStringLiteral("A"));
    ASSERT_TRUE(saveFavorFile(*small, fvl, header(QStringLiteral("7"))));
    auto big = favourites();
    // One row against 20000 makes the two versions easy to tell apart by count. The list is filled
    // before the fork, so the child spends its time saving.
    for (int i = 0; i < 20000; ++i) add(*big, QString::number(i), QStringLiteral("ДСТУ %1").arg(i));
    for (int delayMs : {1, 5, 20, 60}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child never leaves this loop, so it cannot return into the test runner and run
            // the remaining tests a second time. SIGKILL cannot be caught, so no cleanup of its
            // own runs either.
            for (;;) EXPECT_TRUE(saveFavorFile(*big, fvl, header(QStringLiteral("7"))));
        }
        usleep(useconds_t(delayMs) * 1000);
        kill(child, SIGKILL);
        int status = 0;
        // Waiting for the child to end guarantees that nothing is still writing when the file is
        // read.
        waitpid(child, &status, 0);
        auto into = favourites();
        EXPECT_FALSE(readFavorFile(fvl, "7", "NORM", *into, true)) << delayMs;
        const qsizetype rows = into->recordCount();
        // Either complete version will do, since a short delay may end the child before its first
        // save is finished. Any other count would mean a file written in part. Later rounds start
        // from whatever the earlier ones left.
        EXPECT_TRUE(rows == 1 || rows == 20000) << delayMs << " " << rows;
    }
}

TEST(FavouritesList, SearchAndRemove) {
    auto list = favourites();
    add(*list, "1", QStringLiteral("ДСТУ 1000"));
    add(*list, "2", QStringLiteral("ГОСТ 2"), 1);
    add(*list, "3", QStringLiteral("дсту 3"), 1);
    const auto same = [](const QString& c) { return c; };
    // findFavor works with row indexes from 0 and includes the starting row. Blanks and letter
    // case in the text are ignored, so from row 0 it finds row 0, and from row 1 it passes over
    // the ГОСТ row to row 2.
    EXPECT_EQ(findFavor(*list, QStringLiteral(" дсту "), 0, same), 0);
    EXPECT_EQ(findFavor(*list, QStringLiteral("дсту"), 1, same), 2);
    // The last argument names rows to skip. With row 2 skipped the answer is -1 although row 0
    // matches, so the search does not wrap round to the top.
    EXPECT_EQ(findFavor(*list, QStringLiteral("дсту"), 1, same, [](int r) { return r == 2; }), -1);
    EXPECT_EQ(findFavor(*list, QString(), 0, same), -1);  // an empty text finds nothing
    EXPECT_TRUE(removeFavorRows(*list, 0));  // the checked ones, wherever the cursor is
    EXPECT_EQ(ids(*list), QStringList{"1"});
    EXPECT_TRUE(removeFavorRows(*list, 0));  // none checked: the current one
    EXPECT_EQ(list->recordCount(), 0u);
    // An empty list has no current row to fall back on, and the result says that nothing was
    // removed.
    EXPECT_FALSE(removeFavorRows(*list, 0));
}
