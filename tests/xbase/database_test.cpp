// Database containers: the real one among the fixtures, and containers the engine makes.
#include "xbase/database.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <map>

#include "testutil.h"
#include "xbase/cdx.h"

using namespace xbase;

namespace {

const QString kFolder = xbtest::fixture(QStringLiteral("foxprodb"));
const QString kContainer = kFolder + QStringLiteral("/FOXPRO-DB-TEST.DBC");

// A writable copy of the fixture container and its tables.
QString copyFixture(const QTemporaryDir& dir) {
    for (const QString& name : QDir(kFolder).entryList(QDir::Files)) {
        const QString to = dir.filePath(name);
        QFile::copy(kFolder + QLatin1Char('/') + name, to);
        QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
    }
    return dir.filePath(QStringLiteral("FOXPRO-DB-TEST.DBC"));
}

std::unique_ptr<Database> openDb(const QString& path, OpenMode mode = OpenMode::Shared) {
    auto db = Database::open(path, mode);
    EXPECT_TRUE(db) << db.message().toStdString();
    return db ? std::move(*db) : nullptr;
}

QStringList namesOf(const QList<DbcTable>& tables) {
    QStringList names;
    for (const DbcTable& t : tables) names.append(t.name);
    return names;
}

TableSpec docsSpec() {
    TableSpec s;
    s.fields = {{QStringLiteral("id"), FieldType::Integer},
                {QStringLiteral("document_number"), FieldType::Character, 20},
                {QStringLiteral("document_name"), FieldType::Character, 60},
                {QStringLiteral("notes"), FieldType::Memo}};
    return s;
}

// The keys and record numbers of each tag of a container's index.
using IndexEntries = std::map<QString, std::vector<CdxEntry>>;
IndexEntries indexEntries(const QString& dcx) {
    auto f = CdxFile::open(dcx);
    EXPECT_TRUE(f) << f.message().toStdString();
    if (!f) return {};
    IndexEntries out;
    for (const CdxTagInfo& tag : (*f)->tags()) {
        EXPECT_EQ(tag.forExpression, QStringLiteral(".NOT.DELETED()"));
        auto e = (*f)->storedEntries(tag.name);
        EXPECT_TRUE(e) << e.message().toStdString();
        if (e) out[tag.name] = *e;
    }
    return out;
}

// The number of entries of each tag.
std::map<QString, size_t> sizes(const IndexEntries& e) {
    std::map<QString, size_t> out;
    for (const auto& [tag, entries] : e) out[tag] = entries.size();
    return out;
}

std::map<QString, size_t> bothTags(size_t n) { return {{"OBJECTNAME", n}, {"OBJECTTYPE", n}}; }

TEST(Database, FixtureListsItsTablesAndOpensThemByName) {
    // Found without the extension and in another letter case.
    auto db = openDb(kFolder + QStringLiteral("/foxpro-db-test"), OpenMode::ReadOnly);
    ASSERT_TRUE(db);
    EXPECT_EQ(namesOf(db->tables()), (QStringList{"types", "setup", "contacts", "calls"}));
    for (const DbcTable& t : db->tables()) {
        EXPECT_EQ(t.path, t.name + QStringLiteral(".dbf"));
        auto file = db->tableFile(t.name.toUpper());
        ASSERT_TRUE(file) << file.message().toStdString();
        EXPECT_TRUE(QFileInfo(*file).isFile());
    }
    EXPECT_FALSE(db->tableFile(QStringLiteral("nosuch")));

    struct Case {
        const char* table;
        const char* shortName;
        const char* longName;
    };
    const Case cases[] = {
        {"CONTACTS", "COMPANY_NA", "company_name"},
        {"contacts", "CONTACTS_I", "contacts_interests"},
        {"types", "CONTACT_T2", "contact_type"},
        {"Calls", "CALL_DATE", ""},  // not a long name: the table's own stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortName);
        auto t = db->openTable(QLatin1String(c.table), OpenMode::ReadOnly);
        ASSERT_TRUE(t) << t.message().toStdString();
        const int i = (*t)->fieldIndex(QLatin1String(c.shortName));
        ASSERT_GE(i, 0);
        EXPECT_EQ((*t)->field(i).longName, QLatin1String(c.longName));
        if (*c.longName) {
            EXPECT_EQ((*t)->fieldIndex(QLatin1String(c.longName)), i);
        }
    }
    auto contacts = db->openTable(QStringLiteral("contacts"), OpenMode::ReadOnly);
    ASSERT_TRUE(contacts);
    EXPECT_TRUE((*contacts)->value(1, QStringLiteral("company_name")));

    // A plain table is not a container.
    auto plain = Database::open(kFolder + QStringLiteral("/calls.dbf"), OpenMode::ReadOnly);
    EXPECT_EQ(plain.kind(), ErrorKind::NotATable);
}

TEST(Database, RewrittenIndexHasTheKeysARealWriterGives) {
    QTemporaryDir dir;
    const QString copy = copyFixture(dir);
    const IndexEntries original = indexEntries(kFolder + QStringLiteral("/FOXPRO-DB-TEST.DCX"));
    ASSERT_EQ(sizes(original), bothTags(56));  // every live row
    auto db = openDb(copy, OpenMode::Exclusive);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->removeTable(QStringLiteral("setup")));  // rows 9, 10, 11 and 50
    IndexEntries expected;
    for (const auto& [tag, entries] : original)
        for (const CdxEntry& e : entries)
            if (e.recno != 9 && e.recno != 10 && e.recno != 11 && e.recno != 50)
                expected[tag].push_back(e);
    EXPECT_EQ(indexEntries(dir.filePath(QStringLiteral("FOXPRO-DB-TEST.DCX"))), expected);
    EXPECT_EQ(namesOf(db->tables()), (QStringList{"types", "contacts", "calls"}));
    // Kept as a free table.
    auto setup = Table::open(dir.filePath(QStringLiteral("setup.dbf")), OpenMode::ReadOnly);
    ASSERT_TRUE(setup);
    EXPECT_EQ((*setup)->backlink(), QString());
}

class Container : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("edb.dbc"));
        auto db = Database::create(path_);
        ASSERT_TRUE(db) << db.message().toStdString();
        db_ = std::move(*db);
    }
    QString file(const QString& name) const { return dir_.filePath(name); }
    QTemporaryDir dir_;
    QString path_;
    std::unique_ptr<Database> db_;
};

TEST_F(Container, ANewContainerIsAValidEmptyDatabase) {
    const QByteArray head = xbtest::readAll(path_);
    ASSERT_GT(head.size(), 32);
    EXPECT_EQ(quint8(head[0]), 0x30);
    EXPECT_EQ(quint8(head[28]), 0x07);
    EXPECT_TRUE(QFileInfo::exists(file(QStringLiteral("edb.dct"))));
    EXPECT_EQ(db_->mode(), OpenMode::Exclusive);
    EXPECT_TRUE(db_->tables().isEmpty());
    EXPECT_EQ(sizes(indexEntries(file(QStringLiteral("edb.dcx")))), bothTags(5));
    // The property codec reads it as it reads the real one.
    auto rows = readDbcRows(path_);
    ASSERT_TRUE(rows) << rows.message().toStdString();
    ASSERT_EQ(rows->rows.size(), 5);
    EXPECT_EQ(rows->rows[0].objectType, QStringLiteral("Database"));
    EXPECT_EQ(rows->rows[0].property, databasePropertyBlob());
    // Never over an existing one.
    EXPECT_FALSE(Database::create(file(QStringLiteral("EDB.DBC"))));
    EXPECT_EQ(xbtest::readAll(path_), head);
}

TEST_F(Container, TablesCreatedInsideKeepLongNamesAndTheBacklink) {
    auto t = db_->createTable(QStringLiteral("documents"), docsSpec());
    ASSERT_TRUE(t) << t.message().toStdString();
    EXPECT_EQ((*t)->backlink(), QStringLiteral("edb.dbc"));
    EXPECT_GE((*t)->fieldIndex(QStringLiteral("document_name")), 0);
    ASSERT_TRUE(
        (*t)->append({{QStringLiteral("document_number"), Value::text(QStringLiteral("ДСТУ 3008"))},
                      {QStringLiteral("document_name"), Value::text(QStringLiteral("Звіти"))},
                      {QStringLiteral("notes"), Value::text(QStringLiteral("примітка"))}}));
    t->reset();
    // A second table in a folder of its own.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("Sub")));
    auto sub =
        db_->createTable(QStringLiteral("Orders"), docsSpec(), QStringLiteral("sub\\orders.dbf"));
    ASSERT_TRUE(sub) << sub.message().toStdString();
    EXPECT_EQ((*sub)->backlink(), QStringLiteral("..\\edb.dbc"));
    sub->reset();
    // Refused: a name the container lists, a file that is there.
    EXPECT_FALSE(
        db_->createTable(QStringLiteral("DOCUMENTS"), docsSpec(), QStringLiteral("other.dbf")));
    EXPECT_FALSE(
        db_->createTable(QStringLiteral("other"), docsSpec(), QStringLiteral("Documents.DBF")));
    db_.reset();

    auto db = openDb(file(QStringLiteral("EDB.dbc")));
    ASSERT_TRUE(db);
    ASSERT_EQ(db->tables().size(), 2);
    EXPECT_EQ(db->tables()[0].path, QStringLiteral("documents.dbf"));
    EXPECT_EQ(db->tables()[1].path, QStringLiteral("Sub\\orders.dbf"));
    EXPECT_EQ(db->fieldNames(QStringLiteral("orders")),
              (QStringList{"id", "document_number", "document_name", "notes"}));
    auto docs = db->openTable(QStringLiteral("Documents"));
    ASSERT_TRUE(docs) << docs.message().toStdString();
    struct Case {
        const char* shortName;
        const char* longName;
    };
    for (const Case c : {Case{"ID", ""}, Case{"DOCUMENT_N", "document_number"},
                         Case{"DOCUMENT_2", "document_name"}, Case{"NOTES", ""}}) {
        SCOPED_TRACE(c.shortName);
        const int i = (*docs)->fieldIndex(QLatin1String(c.shortName));
        ASSERT_GE(i, 0);
        EXPECT_EQ((*docs)->field(i).longName, QLatin1String(c.longName));
    }
    EXPECT_EQ(xbtest::trimmedText(*(*docs)->value(1, QStringLiteral("document_name"))),
              QStringLiteral("Звіти"));
    docs->reset();

    // An independent reader takes the table with its backlink.
    const auto r = xbtest::python(R"(
import sys, dbf
t = dbf.Table(sys.argv[1], codepage='cp1251')
t.open()
print(len(t), ','.join(t.field_names), t._meta.header.extra.rstrip(b'\0').decode())
print(t[0].document_2.strip(), t[0].notes)
t.close()
)",
                                  {file(QStringLiteral("documents.dbf"))});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(r.out),
              QStringLiteral("1 id,document_n,document_2,notes edb.dbc\nЗвіти примітка\n"));
}

TEST_F(Container, FreeTablesComeAndGo) {
    TableSpec spec = docsSpec();
    spec.fields[1].name = QStringLiteral("NUM");
    spec.fields[2].name = QStringLiteral("NAME");
    ASSERT_TRUE(Table::create(file(QStringLiteral("Free.dbf")), spec));
    ASSERT_TRUE(xbtest::writeAll(file(QStringLiteral("FREE.CDX")), QByteArray(512, '\0')));
    const QString fpt = file(QStringLiteral("Free.fpt"));
    ASSERT_TRUE(QFileInfo::exists(fpt));

    ASSERT_TRUE(db_->addTable(QStringLiteral("free.DBF")))
        << db_->lastProblem().message.toStdString();
    EXPECT_EQ(namesOf(db_->tables()), QStringList{"Free"});
    EXPECT_EQ(db_->fieldNames(QStringLiteral("free")), (QStringList{"id", "num", "name", "notes"}));
    {
        auto t = db_->openTable(QStringLiteral("free"), OpenMode::ReadOnly);
        ASSERT_TRUE(t);
        EXPECT_EQ((*t)->backlink(), QStringLiteral("edb.dbc"));
    }
    // Not twice, under its name or another.
    EXPECT_FALSE(db_->addTable(file(QStringLiteral("Free.dbf"))));
    EXPECT_FALSE(db_->addTable(file(QStringLiteral("Free.dbf")), QStringLiteral("again")));

    // A table of another container stays where it belongs.
    QTemporaryDir other;
    {
        auto db2 = Database::create(other.filePath(QStringLiteral("edb.dbc")));
        ASSERT_TRUE(db2);
        ASSERT_TRUE((*db2)->createTable(QStringLiteral("theirs"), docsSpec()));
    }
    EXPECT_FALSE(db_->addTable(other.filePath(QStringLiteral("theirs.dbf"))));
    EXPECT_EQ(db_->lastProblem().kind, ErrorKind::NotAllowed);
    // Nor does a table someone has open.
    {
        auto busy = Table::open(other.filePath(QStringLiteral("theirs.dbf")));
        ASSERT_TRUE(busy);
        ASSERT_TRUE(Table::create(file(QStringLiteral("held.dbf")), spec));
        auto held = Table::open(file(QStringLiteral("held.dbf")));
        EXPECT_FALSE(db_->addTable(file(QStringLiteral("held.dbf"))));
        EXPECT_EQ(db_->lastProblem().kind, ErrorKind::Locked);
    }

    // Removing is refused while the table is open elsewhere, and changes nothing then.
    {
        auto open = db_->openTable(QStringLiteral("free"));
        ASSERT_TRUE(open);
        EXPECT_FALSE(db_->removeTable(QStringLiteral("free"), true));
        EXPECT_TRUE(db_->hasTable(QStringLiteral("free")));
    }
    EXPECT_TRUE(QFileInfo::exists(fpt));
    ASSERT_TRUE(db_->removeTable(QStringLiteral("FREE"), true));
    EXPECT_FALSE(db_->hasTable(QStringLiteral("free")));
    for (const char* name : {"Free.dbf", "Free.fpt", "FREE.CDX"})
        EXPECT_FALSE(QFileInfo::exists(file(QLatin1String(name)))) << name;
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"edb.dbc", "edb.dct", "edb.dcx", "held.dbf", "held.fpt"}));
    EXPECT_FALSE(db_->removeTable(QStringLiteral("free")));
    EXPECT_EQ(sizes(indexEntries(file(QStringLiteral("edb.dcx")))), bothTags(5));

    // A removed table can come back, and the container reopened shows what is there.
    ASSERT_TRUE(db_->addTable(file(QStringLiteral("held.dbf"))));
    db_.reset();
    auto db = openDb(path_);
    EXPECT_EQ(namesOf(db->tables()), QStringList{"held"});
}

TEST_F(Container, SharedHandlesChangeItUnderItsFileLock) {
    db_.reset();
    auto a = openDb(path_);
    auto b = openDb(path_);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(Database::open(path_, OpenMode::Exclusive).kind(), ErrorKind::Locked);
    ASSERT_TRUE(a->createTable(QStringLiteral("one"), docsSpec()));
    // b had not seen "one": it re-reads under the lock, so the ids stay unique.
    ASSERT_TRUE(b->createTable(QStringLiteral("two"), docsSpec()));
    ASSERT_TRUE(a->refresh());
    EXPECT_EQ(namesOf(a->tables()), (QStringList{"one", "two"}));
    QSet<qint32> ids;
    const auto rows = readDbcRows(path_);
    ASSERT_TRUE(rows);
    for (const DbcRow& row : rows->rows) ids.insert(row.objectId);
    EXPECT_EQ(ids.size(), 5 + 2 * 5);
    EXPECT_EQ(sizes(indexEntries(file(QStringLiteral("edb.dcx")))), bothTags(15));
    // A read-only handle changes nothing.
    auto ro = openDb(path_, OpenMode::ReadOnly);
    EXPECT_FALSE(ro->removeTable(QStringLiteral("one")));
    EXPECT_EQ(ro->lastProblem().kind, ErrorKind::NotAllowed);
}

}  // namespace
