#include "xbase/dbcprops.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/paths.h"

using xbase::DbcContents;
using xbase::DbcProperties;
using xbase::DbcProperty;
using xbase::DbcRow;
namespace dbcprop = xbase::dbcprop;

namespace {

const QString kFolder = QStringLiteral(VESSAR_FIXTURES_DIR "/foxprodb");
const QString kContainer = kFolder + QStringLiteral("/FOXPRO-DB-TEST.DBC");

const DbcContents& fixture() {
    static const DbcContents contents = [] {
        auto r = xbase::readDbcRows(kContainer);
        EXPECT_TRUE(r) << r.message().toStdString();
        return r ? *r : DbcContents{};
    }();
    return contents;
}

const DbcRow* row(const QString& type, const QString& name, qint32 parent = 0) {
    for (const DbcRow& r : fixture().rows)
        if (!r.deleted && r.objectType == type && r.objectName == name &&
            (parent == 0 || r.parentId == parent))
            return &r;
    return nullptr;
}

// A table's own field names, from its header.
QStringList shortFieldNames(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray h = f.read(65536);
    QStringList names;
    for (int at = 32; at + 32 <= h.size() && h[at] != '\x0d'; at += 32) {
        QByteArray name = h.mid(at, 11);
        if (name.indexOf('\0') >= 0) name.truncate(name.indexOf('\0'));
        names.append(QString::fromLatin1(name));
    }
    return names;
}

TEST(DbcProperties, EveryFixtureBlobRoundTrips) {
    ASSERT_EQ(fixture().rows.size(), 58);
    EXPECT_EQ(fixture().codePage, platform::CodePage::Windows1252);
    int blobs = 0;
    for (const DbcRow& r : fixture().rows) {
        if (r.property.isEmpty()) continue;
        ++blobs;
        SCOPED_TRACE(testing::Message() << r.recno << " " << r.objectName.toStdString());
        const auto props = DbcProperties::parse(r.property);
        ASSERT_TRUE(props) << props.message().toStdString();
        EXPECT_FALSE(props->isEmpty());
        EXPECT_EQ(props->toBlob(), r.property);
    }
    EXPECT_EQ(blobs, 18);
}

TEST(DbcProperties, FixtureTablesAndTheirPaths) {
    const auto tables = xbase::dbcTables(fixture());
    const QList<std::pair<QString, QString>> expected = {{"types", "types.dbf"},
                                                         {"setup", "setup.dbf"},
                                                         {"contacts", "contacts.dbf"},
                                                         {"calls", "calls.dbf"}};
    ASSERT_EQ(tables.size(), expected.size());
    for (int i = 0; i < tables.size(); ++i) {
        EXPECT_EQ(tables[i].name, expected[i].first);
        EXPECT_EQ(tables[i].path, expected[i].second);
        EXPECT_TRUE(platform::resolveExisting(tables[i].path, kFolder))
            << tables[i].path.toStdString();
    }
}

TEST(DbcProperties, FixtureLongFieldNamesPairWithTheTableFields) {
    struct Case {
        const char* table;
        const char* shortName;
        const char* longName;
    };
    const Case cases[] = {
        {"contacts", "COMPANY_NA", "company_name"},
        {"contacts", "CONTACT_ID", "contact_id"},
        {"contacts", "WORK_EXTEN", "work_extension"},
        {"contacts", "CONTACTS_I", "contacts_interests"},
        {"types", "CONTACT_TY", "contact_type_id"},
        {"types", "CONTACT_T2", "contact_type"},  // not a cut of its long name
        {"calls", "CALL_DATE", "call_date"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortName);
        const QString table = QString::fromLatin1(c.table);
        const DbcRow* t = row("Table", table);
        ASSERT_TRUE(t);
        const QStringList longNames = xbase::dbcFieldLongNames(fixture(), t->objectId);
        const QStringList shortNames = shortFieldNames(kFolder + "/" + table + ".dbf");
        const auto pairs = xbase::pairLongFieldNames(shortNames, longNames);
        ASSERT_TRUE(pairs) << pairs.message().toStdString();
        EXPECT_TRUE(pairs->contains(std::pair<QString, QString>(c.shortName, c.longName)));
    }
    // A table the container does not describe (field counts differ) is refused.
    EXPECT_FALSE(xbase::pairLongFieldNames({"A", "B"}, {"alpha"}));
}

TEST(DbcProperties, NamedValuesOfTheFixture) {
    const auto cp = fixture().codePage;
    const DbcRow* types = row("Table", "types");
    ASSERT_TRUE(types);
    const auto tableProps = DbcProperties::parse(types->property);
    ASSERT_TRUE(tableProps);
    EXPECT_EQ(tableProps->primaryKey(cp), QString("type_id"));
    EXPECT_EQ(tableProps->value(dbcprop::ObjectClass), QByteArray(1, '\x01'));
    EXPECT_FALSE(tableProps->defaultValue(cp));

    const DbcRow* contacts = row("Table", "contacts");
    ASSERT_TRUE(contacts);
    const DbcRow* field = row("Field", "contact_id", contacts->objectId);
    ASSERT_TRUE(field);
    EXPECT_EQ(DbcProperties::parse(field->property)->defaultValue(cp), QString("newid()"));

    const DbcRow* relation = row("Relation", "Relation 1", contacts->objectId);
    ASSERT_TRUE(relation);
    const auto rel = DbcProperties::parse(relation->property);
    EXPECT_EQ(rel->text(dbcprop::ChildTag, cp), QString("type_id"));
    EXPECT_EQ(rel->text(dbcprop::ParentTable, cp), QString("types"));
    EXPECT_EQ(rel->text(dbcprop::ParentTag, cp), QString("type_id"));
}

TEST(DbcProperties, NewRowsAreBuiltAsRealContainersHoldThem) {
    const auto blobOf = [](const QString& type, const QString& name) {
        const DbcRow* r = row(type, name);
        return r ? r->property : QByteArray("missing");
    };
    const auto cp = platform::CodePage::Windows1252;
    EXPECT_EQ(xbase::databasePropertyBlob(), blobOf("Database", "Database"));
    EXPECT_EQ(xbase::tablePropertyBlob("types.dbf", "type_id", cp), blobOf("Table", "types"));
    EXPECT_EQ(xbase::tablePropertyBlob("contacts.dbf", {}, cp), blobOf("Table", "contacts"));
    EXPECT_EQ(xbase::fieldPropertyBlob("newid()", cp), blobOf("Field", "call_id"));
    EXPECT_TRUE(xbase::fieldPropertyBlob().isEmpty());
}

TEST(DbcProperties, EditsKeepTheOtherProperties) {
    auto props = DbcProperties::parse(xbase::tablePropertyBlob("a.dbf", "key"));
    ASSERT_TRUE(props);
    const QString path = QStringLiteral("Довідники\\Ґатунки.dbf");
    props->setText(dbcprop::Path, path);
    props->set(0x1234, QByteArray("\x01\x02", 2));  // an id wider than a byte
    auto back = DbcProperties::parse(props->toBlob());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->entries(), props->entries());
    EXPECT_EQ(back->tablePath(), path);
    EXPECT_EQ(back->primaryKey(), QString("key"));
    EXPECT_EQ(back->entries()[0].id, dbcprop::ObjectClass);
    EXPECT_EQ(back->entries().back(), (DbcProperty{0x1234, QByteArray("\x01\x02", 2), 2}));
    EXPECT_TRUE(back->remove(dbcprop::PrimaryKey));
    EXPECT_FALSE(back->remove(dbcprop::PrimaryKey));
    EXPECT_FALSE(back->primaryKey());
    EXPECT_TRUE(DbcProperties::parse(QByteArray())->isEmpty());
}

TEST(DbcProperties, BrokenBlobsAreRefused) {
    const QByteArray good = xbase::tablePropertyBlob("a.dbf");
    const struct {
        const char* name;
        QByteArray blob;
    } cases[] = {
        {"cut inside the length", good + QByteArray("\x08\x00", 2)},
        {"cut inside a value", good.left(good.size() - 1)},
        {"length zero", QByteArray("\x00\x00\x00\x00\x01\x00\x01", 7)},
        {"length shorter than its header", QByteArray("\x06\x00\x00\x00\x01\x00\x01", 7)},
        {"id width zero", QByteArray("\x07\x00\x00\x00\x00\x00\x01", 7)},
        {"id width five", QByteArray("\x0c\x00\x00\x00\x05\x00\x01\x02\x03\x04\x05\x06", 12)},
        {"length past the end", QByteArray("\xff\xff\xff\x7f\x01\x00\x01\x00", 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = DbcProperties::parse(c.blob);
        EXPECT_FALSE(r);
        EXPECT_FALSE(r.message().isEmpty());
    }
}

// Another reader's view of the same container: dbfread takes it as a table with an FPT memo.
TEST(DbcRows, AgreeWithAPeerReader) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QFile::link(kContainer, dir.filePath("c.dbf")));
    ASSERT_TRUE(QFile::link(kFolder + "/FOXPRO-DB-TEST.DCT", dir.filePath("c.fpt")));
    const char* script = R"(
import sys, dbfread
for r in dbfread.DBF(sys.argv[1], encoding='latin1'):
    p = r['PROPERTY'] or b''
    if isinstance(p, str): p = p.encode('latin1')
    print('%d\t%d\t%s\t%s\t%s' % (r['OBJECTID'], r['PARENTID'], r['OBJECTTYPE'],
                                  r['OBJECTNAME'], p.hex()))
)";
    QProcess peer;
    peer.start("/usr/bin/python3", {"-c", script, dir.filePath("c.dbf")});
    ASSERT_TRUE(peer.waitForFinished(60000));
    ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
    QStringList theirs = QString::fromLatin1(peer.readAllStandardOutput()).split('\n');
    theirs.removeAll(QString());
    QStringList ours;
    for (const DbcRow& r : fixture().rows)
        if (!r.deleted)
            ours.append(
                QStringLiteral("%1\t%2\t%3\t%4\t%5")
                    .arg(r.objectId)
                    .arg(r.parentId)
                    .arg(r.objectType, r.objectName, QString::fromLatin1(r.property.toHex())));
    EXPECT_EQ(ours, theirs);
}

TEST(DbcRows, BrokenContainersAreRefused) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_FALSE(xbase::readDbcRows(dir.filePath("none.dbc")));

    QFile src(kContainer);
    ASSERT_TRUE(src.open(QIODevice::ReadOnly));
    const QByteArray dbc = src.readAll();
    QFile memoSrc(kFolder + "/FOXPRO-DB-TEST.DCT");
    ASSERT_TRUE(memoSrc.open(QIODevice::ReadOnly));
    const QByteArray memo = memoSrc.readAll();
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    const struct {
        const char* name;
        QByteArray dbc;
        QByteArray memo;
    } cases[] = {
        {"records cut", dbc.left(dbc.size() - 200), memo},
        {"header cut", dbc.left(40), memo},
        {"memo cut", dbc, memo.left(memo.size() - 100)},
        {"memo missing", dbc, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(dir.filePath("t.dbc"));
        QFile::remove(dir.filePath("T.DCT"));
        ASSERT_TRUE(write("t.dbc", c.dbc));
        if (!c.memo.isEmpty()) {
            ASSERT_TRUE(write("T.DCT", c.memo));
        }
        EXPECT_FALSE(xbase::readDbcRows(dir.filePath("t.dbc")));
    }
    // Whole, under other letter cases, it reads.
    ASSERT_TRUE(write("T.DCT", memo));
    const auto whole = xbase::readDbcRows(dir.filePath("t.dbc"));
    ASSERT_TRUE(whole) << whole.message().toStdString();
    EXPECT_EQ(whole->rows.size(), 58);
}

}  // namespace
