// Data contexts: aliases, sharing between windows, settings, closing, program functions.
#include "xbase/datacontext.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "testutil.h"
#include "xbase/query.h"

using namespace xbase;
using namespace xbase::q;

namespace {

QString makeTable(const QTemporaryDir& dir, const QString& name, int rows) {
    TableSpec spec;
    spec.fields = {{"ID", FieldType::Numeric, 4}, {"NAME", FieldType::Character, 10}};
    const QString path = dir.filePath(name);
    auto t = Table::create(path, spec);
    EXPECT_TRUE(t);
    for (int i = 1; i <= rows; ++i)
        EXPECT_TRUE(
            (*t)->appendValues({Value::number(i), Value::text(QStringLiteral("n%1").arg(i))}));
    return path;
}

TEST(DataContextTest, AliasesAreUniqueAndCaseBlind) {
    QTemporaryDir dir;
    const QString docs = makeTable(dir, "docs.dbf", 3);
    DataContext ctx;
    auto main = ctx.openTable(dir.filePath("DOCS.DBF"), "main");
    ASSERT_TRUE(main) << main.message().toStdString();
    EXPECT_EQ((*main)->alias(), "main");
    EXPECT_EQ(ctx.find("MAIN"), *main);
    EXPECT_EQ(ctx.selected(), "main");
    // The same table under a second alias is fine; a taken alias in any case is not.
    EXPECT_TRUE(ctx.openTable(docs));
    EXPECT_TRUE(ctx.isOpen("docs"));
    EXPECT_FALSE(ctx.openTable(docs, "Main"));
    EXPECT_FALSE(ctx.createCursor("DOCS", {{"X", FieldType::Logical}}));
    EXPECT_FALSE(ctx.openTable(docs, "two words"));
    EXPECT_FALSE(ctx.openTable(dir.filePath("nosuch.dbf"), "x"));
    EXPECT_FALSE(ctx.isOpen("x"));

    auto cur = ctx.createCursor("GroupCursor", {{"ID", FieldType::Numeric, 4}});
    ASSERT_TRUE(cur);
    EXPECT_TRUE(ctx.isCursor("groupcursor"));
    EXPECT_FALSE(ctx.isCursor("main"));
    EXPECT_EQ(ctx.aliases(), (QStringList{"main", "docs", "GroupCursor"}));
    const QString fresh = ctx.uniqueAlias();
    EXPECT_FALSE(ctx.isOpen(fresh));
    EXPECT_TRUE(isIdentifier(fresh));

    EXPECT_TRUE(ctx.select("DOCS"));
    EXPECT_EQ(ctx.selected(), "docs");
    EXPECT_FALSE(ctx.select("nosuch"));
    EXPECT_TRUE(ctx.close("Docs"));
    EXPECT_EQ(ctx.selected(), "");
    EXPECT_FALSE(ctx.close("docs"));
    EXPECT_TRUE(ctx.openTable(docs, "docs"));  // the alias is free again
}

TEST(DataContextTest, ClosingTheContextClosesWhatItOpened) {
    QTemporaryDir dir;
    const QString path = makeTable(dir, "t.dbf", 2);
    int opened = 0;
    auto closed = std::make_shared<int>(0);
    struct Probe : TableScan {
        std::shared_ptr<int> closed;
        Probe(std::unique_ptr<Table> t, std::shared_ptr<int> c)
            : TableScan(std::move(t)), closed(std::move(c)) {}
        ~Probe() override { ++*closed; }
    };
    {
        // The work area layer plugs in through the opener.
        DataContext ctx(
            [&](const QString& p, OpenMode mode) -> platform::Result<std::unique_ptr<RecordSet>> {
                auto t = Table::open(p, mode);
                if (!t) return t.status();
                ++opened;
                return std::unique_ptr<RecordSet>(new Probe(std::move(*t), closed));
            });
        ASSERT_TRUE(ctx.openTable(path, "a"));
        ASSERT_TRUE(ctx.openTable(path, "b"));
        ASSERT_TRUE(ctx.close("a"));
        EXPECT_EQ(*closed, 1);
    }
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(*closed, 2);

    DataContext ctx;
    ASSERT_TRUE(ctx.openTable(path, "t"));
    ASSERT_TRUE(ctx.createCursor("c", {{"X", FieldType::Logical}}));
    ctx.closeAll();
    EXPECT_TRUE(ctx.aliases().isEmpty());
    // Closed for real: an exclusive open now succeeds.
    EXPECT_TRUE(Table::open(path, OpenMode::Exclusive));
}

TEST(DataContextTest, WindowsShareTheOpenersContext) {
    QTemporaryDir dir;
    const QString path = makeTable(dir, "docs.dbf", 2);
    auto browser = DataContext::ownOrShared(nullptr);
    ASSERT_TRUE(browser->openTable(path, "main"));
    // A window opened from the browser sees the same `main`; a reference book gets its own.
    auto child = DataContext::ownOrShared(browser);
    EXPECT_EQ(child.get(), browser.get());
    EXPECT_EQ(child->find("main"), browser->find("main"));
    auto own = DataContext::ownOrShared(nullptr);
    EXPECT_NE(own.get(), browser.get());
    EXPECT_FALSE(own->isOpen("main"));
    ASSERT_TRUE(own->openTable(path, "main"));  // no clash across contexts
    child.reset();
    EXPECT_TRUE(browser->isOpen("main"));  // the opener's sets live on
}

TEST(DataContextTest, SettingsReachSetsAndQueries) {
    QTemporaryDir dir;
    DataContext ctx;
    ExprSettings s;
    s.exact = true;
    s.century = true;
    s.deletedVisible = true;
    ctx.setSettings(s);
    ctx.setCurrentDatabase(QStringLiteral("c:\\bases\\edb.dbc"));
    EXPECT_EQ(ctx.currentDatabase(), "c:\\bases\\edb.dbc");
    auto cur = ctx.createCursor("c", {{"NAME", FieldType::Character, 6}});
    ASSERT_TRUE(cur);
    EXPECT_TRUE((*cur)->settings().exact);
    for (const char* n : {"ab", "abc", "zz"}) EXPECT_TRUE((*cur)->appendRow({Value::text(n)}));
    ASSERT_TRUE((*cur)->goTo(3) && (*cur)->deleteCurrent());

    // Deleted rows are seen while SET DELETED is off; EXACT makes "ab" match "ab" only.
    auto all = Query::select().from("c").run(ctx);
    ASSERT_TRUE(all);
    EXPECT_EQ((*all)->recordCount(), 3u);
    auto exact = Query::select().from("c").where(eq("name", Value::text("ab"))).run(ctx);
    ASSERT_TRUE(exact);
    EXPECT_EQ((*exact)->recordCount(), 1u);

    s.exact = false;
    s.deletedVisible = false;
    ctx.setSettings(s);
    EXPECT_FALSE((*cur)->settings().exact);
    auto loose = Query::select().from("c").where(eq("name", Value::text("ab"))).run(ctx);
    ASSERT_TRUE(loose);
    EXPECT_EQ((*loose)->recordCount(), 2u);
    EXPECT_EQ((*cur)->count(), 2u);
}

TEST(DataContextTest, ProgramFunctionsServeItsQueries) {
    DataContext ctx;
    ASSERT_TRUE(ctx.functions().add(
        "DECRYPT", 1, 1,
        [](const std::vector<Value>& a) -> platform::Result<Value> {
            QString s = a[0].asText();
            std::reverse(s.begin(), s.end());
            return Value::text(s.trimmed());
        },
        [](const std::vector<TypeInfo>&) {
            return TypeInfo{ExprType::Character, 10, 0};
        }));
    auto cur = ctx.createCursor("docs", {{"SECRET", FieldType::Character, 10}});
    ASSERT_TRUE(cur);
    EXPECT_TRUE((*cur)->appendRow({Value::text("УТСД")}));
    EXPECT_TRUE((*cur)->appendRow({Value::text("ТСОГ")}));
    auto r = Query::select({col("DECRYPT(secret)").as("plain")})
                 .from("docs")
                 .where(eq("DECRYPT(secret)", param("v")))
                 .run(ctx, {{"v", Value::text("ДСТУ")}});
    ASSERT_TRUE(r) << r.message().toStdString();
    ASSERT_EQ((*r)->recordCount(), 1u);
    EXPECT_EQ(xbtest::trimmedText((*r)->valueAt(1, 0)), "ДСТУ");
    // Another context does not know the function.
    DataContext other;
    ASSERT_TRUE(other.createCursor("docs", {{"SECRET", FieldType::Character, 10}}));
    EXPECT_FALSE(Query::select({col("DECRYPT(secret)")}).from("docs").run(other));
}

}  // namespace
