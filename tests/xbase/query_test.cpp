// Queries checked against SQLite running the same SQL over the same generated rows.
#include "xbase/query.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <random>

#include "testutil.h"
#include "xbase/datacontext.h"
#include "xbase/expr.h"
#include "xbase/workarea.h"

using namespace xbase;
using namespace xbase::q;

namespace {

// Rows in a form both engines agree on: text without trailing blanks, numbers with four
// decimals, dates as ISO text, NULL.
using Row = QStringList;

QString norm(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Null:
            return QStringLiteral("NULL");
        case Value::Kind::Text:
            return xbtest::trimmedText(v);
        case Value::Kind::Number:
            return QString::number(v.asNumber(), 'f', 4);
        case Value::Kind::Date:
            return v.asDate().toString(Qt::ISODate);
        case Value::Kind::Logical:
            return v.asLogical() ? QStringLiteral("1") : QStringLiteral("0");
        default:
            return QStringLiteral("?");
    }
}

std::vector<Row> rowsOf(Cursor& c) {
    std::vector<Row> out;
    for (uint32_t r = 1; r <= c.recordCount(); ++r) {
        Row row;
        for (int f = 0; f < c.fieldCount(); ++f) row << norm(c.valueAt(r, f));
        out.push_back(row);
    }
    return out;
}

class QueryTest : public ::testing::Test {
  protected:
    static constexpr int kDocs = 400;
    static constexpr int kKinds = 30;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
        std::mt19937 rng(20240611);
        auto pick = [&](int n) { return int(rng() % unsigned(n)); };
        const QStringList syll{"AB", "CD", "EF", "GH", "Дс", "ту", "XY", "ab", "Мо"};
        auto word = [&](int parts) {
            QString w;
            for (int i = 0; i < parts; ++i) w += syll[pick(int(syll.size()))];
            return w;
        };

        // docs: id, caption, kod, year and price (nullable), valid, kind
        TableSpec docsSpec;
        docsSpec.fields = {
            {"ID", FieldType::Numeric, 6, 0},          {"CAPTION", FieldType::Character, 20, 0},
            {"KOD", FieldType::Character, 6, 0},       {"YEAR", FieldType::Numeric, 4, 0, true},
            {"PRICE", FieldType::Numeric, 8, 2, true}, {"VALID", FieldType::Date, 0, 0},
            {"KIND", FieldType::Character, 3, 0}};
        auto docs = Table::create(dir.filePath("docs.dbf"), docsSpec);
        ASSERT_TRUE(docs) << docs.message().toStdString();
        exec("CREATE TABLE docs(id, caption, kod, year, price, valid, kind)");
        for (int i = 1; i <= kDocs; ++i) {
            const QString caption = word(1 + pick(3));
            const QString kod =
                QStringLiteral("K%1").arg(pick(kKinds + 8), 2, 10, QLatin1Char('0'));
            const Value year = pick(10) == 0 ? Value() : Value::number(1960 + pick(60));
            const Value price = pick(8) == 0 ? Value() : Value::number(pick(100000) / 100.0);
            const Value valid = Value::date(QDate(1990, 1, 1).addDays(pick(9000)));
            const QString kind = QString(QChar('A' + pick(5)));
            auto r =
                (*docs)->appendValues({Value::number(i), Value::text(caption), Value::text(kod),
                                       year, price, valid, Value::text(kind)});
            ASSERT_TRUE(r) << r.message().toStdString();
            insert("docs", {Value::number(i), Value::text(caption), Value::text(kod), year, price,
                            valid, Value::text(kind)});
        }
        docs->reset();

        // knd as a cursor: codes K00..K29, so docs with K30..K37 have no match.
        auto knd = ctx.createCursor(
            "knd", {{"KOD", FieldType::Character, 6}, {"NAME", FieldType::Character, 25}});
        ASSERT_TRUE(knd);
        exec("CREATE TABLE knd(kod, name)");
        for (int k = 0; k < kKinds; ++k) {
            const QString kod = QStringLiteral("K%1").arg(k, 2, 10, QLatin1Char('0'));
            const QString name = word(2);
            EXPECT_TRUE((*knd)->appendRow({Value::text(kod), Value::text(name)}));
            insert("knd", {Value::text(kod), Value::text(name)});
        }

        // words: the word index of captions, one row per document and syllable.
        TableSpec wordsSpec;
        wordsSpec.fields = {{"ROWID", FieldType::Numeric, 6, 0},
                            {"WORD", FieldType::Character, 15, 0}};
        auto words = Table::create(dir.filePath("words.dbf"), wordsSpec);
        ASSERT_TRUE(words);
        exec("CREATE TABLE words(rowid_ , word)");
        for (int i = 1; i <= kDocs; ++i) {
            if (pick(4) == 0) continue;
            for (int n = 1 + pick(3); n > 0; --n) {
                const QString w = word(2).toUpper();
                EXPECT_TRUE((*words)->appendValues({Value::number(i), Value::text(w)}));
                insert("words", {Value::number(i), Value::text(w)});
            }
        }
        words->reset();
        ASSERT_TRUE(ctx.openTable(dir.filePath("docs.dbf"), "docs"));
        ASSERT_TRUE(ctx.openTable(dir.filePath("words.dbf"), "words"));
    }

    void TearDown() override { sqlite3_close(db); }

    void exec(const char* sql) {
        char* err = nullptr;
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << err;
    }

    void insert(const char* table, const std::vector<Value>& values) {
        QString sql = QStringLiteral("INSERT INTO %1 VALUES(").arg(table);
        for (size_t i = 0; i < values.size(); ++i)
            sql += i ? QStringLiteral(",?") : QStringLiteral("?");
        sql += QLatin1Char(')');
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr), SQLITE_OK);
        for (size_t i = 0; i < values.size(); ++i) {
            const Value& v = values[i];
            const int at = int(i) + 1;
            if (v.isNull())
                sqlite3_bind_null(st, at);
            else if (v.isNumber())
                sqlite3_bind_double(st, at, v.asNumber());
            else {
                const QByteArray u = norm(v).toUtf8();
                sqlite3_bind_text(st, at, u.constData(), int(u.size()), SQLITE_TRANSIENT);
            }
        }
        ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
    }

    std::vector<Row> sqlite(const QString& sql) {
        std::vector<Row> out;
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db) << " in " << sql.toStdString();
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            Row row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                switch (sqlite3_column_type(st, c)) {
                    case SQLITE_NULL:
                        row << QStringLiteral("NULL");
                        break;
                    case SQLITE_INTEGER:
                    case SQLITE_FLOAT:
                        row << QString::number(sqlite3_column_double(st, c), 'f', 4);
                        break;
                    default:
                        row << QString::fromUtf8(
                            reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
                }
            }
            out.push_back(row);
        }
        sqlite3_finalize(st);
        return out;
    }

    QTemporaryDir dir;
    DataContext ctx;
    sqlite3* db = nullptr;
};

struct Case {
    const char* name;
    Query query;
    const char* sql;
    bool ordered;
    QueryParams params = {};
};

TEST_F(QueryTest, AgreesWithSqlite) {
    const Query wordsAb =
        Query::select({col("rowid")}).from("words").where(beginsWith("word", param("p1")));
    const std::vector<Case> cases = {
        {"inner join",
         Query::select({col("d.id"), col("d.caption"), col("k.name")})
             .from("docs", "d")
             .join("knd", "k", eq("d.kod", field("k.kod")))
             .where(ge("d.year", Value::number(1990)))
             .orderBy("id"),
         "SELECT d.id, d.caption, k.name FROM docs d JOIN knd k ON d.kod = k.kod "
         "WHERE d.year >= 1990 ORDER BY d.id",
         true},
        {"left join keeps documents without a code",
         Query::select({col("d.id"), col("k.name"), col("k.kod")})
             .from("docs", "d")
             .leftJoin("knd", "k", eq("k.kod", field("d.kod")))
             .orderBy("id"),
         "SELECT d.id, k.name, k.kod FROM docs d LEFT JOIN knd k ON k.kod = d.kod ORDER BY d.id",
         true},
        {"left join: only the missing matches",
         Query::select({col("d.id"), col("d.kod")})
             .from("docs", "d")
             .leftJoin("knd", "k", eq("d.kod", field("k.kod")) && lt("d.id", Value::number(300)))
             .where(isNull("k.name")),
         "SELECT d.id, d.kod FROM docs d LEFT JOIN knd k ON d.kod = k.kod AND d.id < 300 "
         "WHERE k.name IS NULL",
         false},
        {"IN sub-query with a parameter",
         Query::select({col("d.id"), col("d.caption")})
             .from("docs", "d")
             .where(in("d.id", wordsAb) && gt("d.year", Value::number(1970))),
         "SELECT d.id, d.caption FROM docs d WHERE d.id IN "
         "(SELECT rowid_ FROM words WHERE word GLOB 'AB*') AND d.year > 1970",
         false,
         {{"p1", Value::text("AB")}}},
        {"NOT IN sub-query",
         Query::select({col("id"), col("kod")})
             .from("docs")
             .where(notIn("kod", Query::select({col("kod")}).from("knd"))),
         "SELECT id, kod FROM docs WHERE kod NOT IN (SELECT kod FROM knd)", false},
        {"NOT IN over a list with NULLs: no rows",
         Query::select({col("id")})
             .from("docs", "d")
             .where(notIn("d.year", Query::select({col("year")})
                                        .from("docs", "x")
                                        .where(lt("x.id", Value::number(60))))),
         "SELECT id FROM docs d WHERE d.year NOT IN (SELECT year FROM docs x WHERE x.id < 60)",
         false},
        {"NOT IN over a list without NULLs",
         Query::select({col("id")})
             .from("docs", "d")
             .where(
                 notIn("d.year", Query::select({col("year")})
                                     .from("docs", "x")
                                     .where(lt("x.id", Value::number(60)) && !isNull("x.year")))),
         "SELECT id FROM docs d WHERE d.year NOT IN "
         "(SELECT year FROM docs x WHERE x.id < 60 AND x.year IS NOT NULL)",
         false},
        {"correlated EXISTS",
         Query::select({col("d.id")})
             .from("docs", "d")
             .where(exists(Query::select()
                               .from("words", "w")
                               .where(eq("w.rowid", field("d.id")) &&
                                      contains("w.word", Value::text("CD"))))),
         "SELECT d.id FROM docs d WHERE EXISTS (SELECT * FROM words w WHERE w.rowid_ = d.id "
         "AND w.word GLOB '*CD*')",
         false},
        {"NOT EXISTS",
         Query::select({col("d.id"), col("d.kind")})
             .from("docs", "d")
             .where(
                 notExists(Query::select().from("words", "w").where(eq("w.rowid", field("d.id"))))),
         "SELECT d.id, d.kind FROM docs d WHERE NOT EXISTS "
         "(SELECT * FROM words w WHERE w.rowid_ = d.id)",
         false},
        {"grouping with every aggregate",
         Query::select({col("kind"), count(), count("year"), sum("price"), avg("price"),
                        min("year"), max("caption"), min("valid"), countDistinct("kod")})
             .from("docs")
             .groupBy({"kind"})
             .orderBy("kind"),
         "SELECT kind, COUNT(*), COUNT(year), SUM(price), AVG(price), MIN(year), MAX(caption), "
         "MIN(valid), COUNT(DISTINCT kod) FROM docs GROUP BY kind ORDER BY kind",
         true},
        {"aggregates over no rows",
         Query::select({count(), sum("price"), max("year")})
             .from("docs")
             .where(lt("id", Value::number(0))),
         "SELECT COUNT(*), SUM(price), MAX(year) FROM docs WHERE id < 0", true},
        {"grouping over a join with HAVING",
         Query::select({col("k.name"), count().as("cnt"), sum("d.price").as("total")})
             .from("docs", "d")
             .join("knd", "k", eq("d.kod", field("k.kod")))
             .groupBy({"name"})
             .having(gt("cnt", Value::number(12)))
             .orderBy("cnt", Order::Desc)
             .orderBy("name"),
         "SELECT k.name, COUNT(*) cnt, SUM(d.price) FROM docs d JOIN knd k ON d.kod = k.kod "
         "GROUP BY k.name HAVING cnt > 12 ORDER BY cnt DESC, k.name",
         true},
        {"DISTINCT",
         Query::select({col("kod"), col("kind")})
             .distinct()
             .from("docs")
             .orderBy("kod")
             .orderBy("kind", Order::Desc),
         "SELECT DISTINCT kod, kind FROM docs ORDER BY kod, kind DESC", true},
        {"UNION",
         Query::select({col("kod")})
             .from("docs")
             .where(lt("year", Value::number(1975)))
             .unionWith(
                 Query::select({col("kod")}).from("knd").where(le("kod", Value::text("K10"))))
             .orderBy("1", Order::Desc),
         "SELECT kod FROM docs WHERE year < 1975 UNION SELECT kod FROM knd WHERE kod <= 'K10' "
         "ORDER BY 1 DESC",
         true},
        {"UNION ALL",
         Query::select({col("kind"), col("year")})
             .from("docs")
             .where(exactEq("kind", Value::text("A")))
             .unionAll(Query::select({col("kind"), col("year")})
                           .from("docs")
                           .where(between("year", Value::number(1990), Value::number(1995)))),
         "SELECT kind, year FROM docs WHERE kind = 'A' UNION ALL "
         "SELECT kind, year FROM docs WHERE year BETWEEN 1990 AND 1995",
         false},
        {"several order keys with DESC and NULLs",
         Query::select({col("id"), col("kind"), col("year"), col("caption")})
             .from("docs")
             .orderBy("kind", Order::Desc)
             .orderBy("year")
             .orderBy("caption", Order::Desc)
             .orderBy("id"),
         "SELECT id, kind, year, caption FROM docs ORDER BY kind DESC, year, caption DESC, id",
         true},
        {"ordering by a column not in the result",
         Query::select({col("id")}).from("docs").orderBy("price", Order::Desc).orderBy("id"),
         "SELECT id FROM docs ORDER BY price DESC, id", true},
        {"OR, NOT, IN list, BETWEEN of dates, parameters",
         Query::select({col("id"), col("valid")})
             .from("docs")
             .where((in("kind", {Value::text("B"), param("k")}) ||
                     between("valid", Value::date(QDate(1995, 1, 1)), param("until"))) &&
                    !gt("price", Value::number(500))),
         "SELECT id, valid FROM docs WHERE (kind IN ('B', 'D') OR valid BETWEEN '1995-01-01' "
         "AND '1999-12-31') AND NOT price > 500",
         false,
         {{"k", Value::text("D")}, {"until", Value::date(QDate(1999, 12, 31))}}},
        {"expression columns and a bound expression condition",
         Query::select({col("id"), col("LEFT(caption, 3)").as("up"), col("year + 1").as("next")})
             .from("docs")
             .where(test("LEN(ALLTRIM(caption)) > 4") &&
                    beginsWith("UPPER(caption)", Value::text("AB"))),
         "SELECT id, substr(caption, 1, 3), year + 1 FROM docs WHERE length(caption) > 4 "
         "AND upper(caption) GLOB 'AB*'",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto cur = c.query.run(ctx, c.params);
        ASSERT_TRUE(cur) << cur.message().toStdString() << "\n" << c.query.describe().toStdString();
        std::vector<Row> ours = rowsOf(**cur);
        std::vector<Row> theirs = sqlite(QString::fromUtf8(c.sql));
        if (!c.ordered) {
            std::sort(ours.begin(), ours.end());
            std::sort(theirs.begin(), theirs.end());
        }
        EXPECT_FALSE(theirs.empty() && std::string(c.name).find("no rows") == std::string::npos)
            << "the case finds nothing, so it shows nothing";
        ASSERT_EQ(ours.size(), theirs.size()) << c.query.describe().toStdString();
        for (size_t i = 0; i < ours.size(); ++i)
            ASSERT_EQ(ours[i].join('|').toStdString(), theirs[i].join('|').toStdString())
                << "row " << i;
    }
}

TEST_F(QueryTest, ResultColumnsAreDescribedLikeFields) {
    auto cur = Query::select({col("d.id"), col("d.caption"), col("k.name"), count().as("n"),
                              sum("d.price"), col("UPPER(k.name)").as("u")})
                   .from("docs", "d")
                   .leftJoin("knd", "k", eq("d.kod", field("k.kod")))
                   .groupBy({"id", "caption", "name"})
                   .run(ctx);
    ASSERT_TRUE(cur) << cur.message().toStdString();
    const Cursor& c = **cur;
    ASSERT_EQ(c.fieldCount(), 6);
    struct Want {
        const char* name;
        FieldType type;
        int width, decimals;
        bool nullable;
    };
    const Want want[] = {{"id", FieldType::Numeric, 6, 0, true},
                         {"caption", FieldType::Character, 20, 0, false},
                         {"name", FieldType::Character, 25, 0, true},
                         {"n", FieldType::Numeric, 10, 0, false},
                         {"sum_price", FieldType::Numeric, 20, 2, true},
                         {"u", FieldType::Character, 25, 0, true}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(want[i].name);
        const ColumnDef d = c.column(i);
        EXPECT_EQ(d.name, QString::fromUtf8(want[i].name));
        EXPECT_EQ(d.type, want[i].type);
        EXPECT_EQ(d.width, want[i].width);
        EXPECT_EQ(d.decimals, want[i].decimals);
        EXPECT_EQ(d.nullable, want[i].nullable);
    }
    // Duplicate names get suffixes, as xBase makes them.
    auto dup = Query::select({col("d.kod"), col("k.kod")})
                   .from("docs", "d")
                   .join("knd", "k", eq("d.kod", field("k.kod")))
                   .run(ctx);
    ASSERT_TRUE(dup);
    EXPECT_EQ((*dup)->field(0).name, "kod");
    EXPECT_EQ((*dup)->field(1).name, "kod_a");
}

TEST_F(QueryTest, TextComparisonsFollowTheSettings) {
    // "K1" = "K1x" prefix match with EXACT off; == and EXACT on want the whole text.
    struct C {
        const char* name;
        bool exact;
        Condition cond;
        int expected;  // rows of knd
    };
    const C cases[] = {
        {"= with EXACT off is a prefix match", false, eq("kod", Value::text("K1")), 10},
        {"= with EXACT on wants the whole text", true, eq("kod", Value::text("K1")), 0},
        {"trailing blanks never count", true, eq("kod", Value::text("K10   ")), 1},
        {"== ignores EXACT", false, exactEq("kod", Value::text("K1")), 0},
        {"letter case counts", false, eq("kod", Value::text("k1")), 0},
        {"unless UPPER() is used", false, eq("LOWER(kod)", Value::text("k1")), 10},
        {"NULL compares to nothing", false, eq("kod", Value()), 0},
        {"NOT of NULL is not a match either", false, !eq("kod", Value()), 0},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        ExprSettings s = ctx.settings();
        s.exact = c.exact;
        ctx.setSettings(s);
        auto cur = Query::select({col("kod")}).from("knd").where(c.cond).run(ctx);
        ASSERT_TRUE(cur) << cur.message().toStdString();
        EXPECT_EQ(int((*cur)->recordCount()), c.expected);
    }
}

TEST_F(QueryTest, FailuresAreReported) {
    struct C {
        const char* name;
        Query query;
        QueryParams params = {};
    };
    const C cases[] = {
        {"unknown source", Query::select().from("nosuch")},
        {"unknown field", Query::select({col("nosuch")}).from("docs")},
        {"missing parameter", Query::select().from("docs").where(eq("id", param("p9")))},
        {"type mismatch", Query::select().from("docs").where(eq("id", Value::text("1")))},
        {"sub-query of two columns",
         Query::select().from("docs").where(
             in("id", Query::select({col("id"), col("kod")}).from("docs")))},
        {"union of different widths",
         Query::select({col("id")})
             .from("docs")
             .unionWith(Query::select({col("id"), col("kod")}).from("docs"))},
        {"order by a missing column of a union",
         Query::select({col("id")})
             .from("docs")
             .unionWith(Query::select({col("id")}).from("docs"))
             .orderBy("kod")},
        {"a condition that is not logical", Query::select().from("docs").where(test("id + 1"))},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        auto cur = c.query.run(ctx, c.params);
        EXPECT_FALSE(cur);
        EXPECT_FALSE(cur.message().isEmpty());
    }
}

TEST_F(QueryTest, ParametersAreValuesNotText) {
    // A value that looks like an expression or SQL stays a value.
    const QString nasty = QStringLiteral("K01\" .OR. .T. .OR. \"' OR 1=1 --");
    auto cur = Query::select()
                   .from("knd")
                   .where(eq("kod", param("p")))
                   .run(ctx, {{"p", Value::text(nasty)}});
    ASSERT_TRUE(cur);
    EXPECT_EQ((*cur)->recordCount(), 0u);
    const QString text = Query::select({col("kod")})
                             .from("knd")
                             .where(eq("kod", Value::text(nasty)) || eq("kod", param("p")))
                             .describe();
    EXPECT_TRUE(text.startsWith("SELECT kod FROM knd WHERE (kod = ")) << text.toStdString();
    EXPECT_TRUE(text.endsWith(" OR kod = :p)")) << text.toStdString();
}

TEST_F(QueryTest, DescribeReadsLikeSql) {
    const Query words = Query::select({col("rowid")})
                            .from("cont_docs_nameua")
                            .where(beginsWith("word", param("p1")));
    const Query q =
        Query::select({col("d.id"), col("d.caption"), count().as("n")})
            .distinct()
            .from("docs", "d")
            .leftJoin("knd", "k", eq("d.kod", field("k.kod")))
            .where(in("d.id", words) &&
                   between("d.year", Value::number(1990), Value::number(2000)) && !isNull("k.name"))
            .groupBy({"id", "caption"})
            .orderBy("caption", Order::Desc);
    EXPECT_EQ(q.describe().toStdString(),
              "SELECT DISTINCT d.id, d.caption, COUNT(*) AS n FROM docs d LEFT JOIN knd k ON "
              "d.kod = k.kod WHERE (d.id IN (SELECT rowid FROM cont_docs_nameua WHERE word BEGINS "
              "WITH :p1) AND d.year BETWEEN 1990 AND 2000 AND NOT k.name IS NULL) GROUP BY id, "
              "caption ORDER BY caption DESC");
}

TEST_F(QueryTest, RunIntoReplacesTheCursorOfThatAlias) {
    const Query q = Query::select({col("kod")}).from("knd").where(le("kod", param("top")));
    auto first = q.runInto(ctx, "SearchResult", {{"top", Value::text("K04")}});
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)->recordCount(), 5u);
    auto second = q.runInto(ctx, "searchresult", {{"top", Value::text("K01")}});
    ASSERT_TRUE(second);
    EXPECT_EQ(ctx.cursor("SearchResult")->recordCount(), 2u);
    EXPECT_EQ(
        ctx.aliases()
            .filter(QRegularExpression("^searchresult$", QRegularExpression::CaseInsensitiveOption))
            .size(),
        1);
    // A table's alias is not taken over.
    EXPECT_FALSE(q.runInto(ctx, "docs", {{"top", Value::text("K01")}}));
    EXPECT_TRUE(ctx.find("docs"));
}

// An index that answers for one key expression and counts what it is asked.
class FakeIndex : public IndexLookup {
  public:
    QString key;
    std::vector<uint32_t> answer;
    mutable QStringList asked;
    std::optional<std::vector<uint32_t>> lookup(const QString& keyExpression, const Value& value,
                                                bool prefix) const override {
        asked << QStringLiteral("%1|%2|%3")
                     .arg(keyExpression,
                          value.isText() ? value.asText() : QString::number(value.asNumber()),
                          prefix ? "prefix" : "equal");
        if (keyExpression != key) return std::nullopt;
        return answer;
    }
};

TEST_F(QueryTest, PlannerUsesIndexLookupsWhenOffered) {
    // The fake answers with some rows only: a result limited to them shows the index was used,
    // and the condition is still tested on them (row 2 does not match).
    FakeIndex index;
    index.key = "UPPER(CAPTION)";
    auto all = Query::select({col("id")})
                   .from("docs", "d")
                   .where(beginsWith("UPPER(d.caption)", Value::text("AB")))
                   .run(ctx);
    ASSERT_TRUE(all);
    ASSERT_GE((*all)->recordCount(), 3u);
    const uint32_t a = uint32_t((*all)->valueAt(1, 0).asNumber());
    const uint32_t b = uint32_t((*all)->valueAt(3, 0).asNumber());
    uint32_t nonMatching = 1;
    while (nonMatching == a || nonMatching == b) ++nonMatching;
    index.answer = {b, nonMatching, a};

    struct C {
        const char* name;
        Condition cond;
        QString asked;
        int rows;  // -1: every matching row (no index used)
    };
    const C cases[] = {
        {"prefix", beginsWith("UPPER(d.caption)", Value::text("AB")), "UPPER(CAPTION)|AB|prefix",
         2},
        {"= on text with EXACT off is a prefix", eq("UPPER(caption)", Value::text("AB")),
         "UPPER(CAPTION)|AB|prefix", 2},
        {"equality on a number", eq("d.id", Value::number(7)), "ID|7|equal", -1},
        {"no index for a range", gt("UPPER(caption)", Value::text("AB")), "", -1},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        index.asked.clear();
        auto plain = Query::select({col("id")}).from("docs", "d").where(c.cond).run(ctx);
        auto cur =
            Query::select({col("id")}).from("docs", "d").useIndex(index).where(c.cond).run(ctx);
        ASSERT_TRUE(cur && plain);
        EXPECT_EQ(index.asked.join(",").toStdString(), c.asked.toStdString());
        EXPECT_EQ(int((*cur)->recordCount()), c.rows < 0 ? int((*plain)->recordCount()) : c.rows);
    }
}

}  // namespace

// A query that wants no order reads a work area in physical order rather than through its
// tag, finding the same rows; a work area's filter still holds.
// The numbers of the result's first column, in its order.
std::vector<int> firstColumn(const Query& q, DataContext& ctx) {
    auto c = q.run(ctx);
    EXPECT_TRUE(c) << c.message().toStdString();
    std::vector<int> out;
    if (c)
        for (uint32_t r = 1; r <= (*c)->recordCount(); ++r)
            out.push_back(int((*c)->valueAt(r, 0).asNumber()));
    return out;
}

TEST(QueryAnyOrder, ReadsAWorkAreaPhysicallyWithTheSameRows) {
    QTemporaryDir dir;
    TableSpec spec;
    spec.fields = {{"id", FieldType::Character, 4}, {"n", FieldType::Numeric, 3}};
    const QString path = dir.filePath("t.dbf");
    {
        auto t = Table::create(path, spec);
        ASSERT_TRUE(t);
        int n = 0;
        for (const char* id : {"c", "a", "d", "b", "a"})
            ASSERT_TRUE((*t)->append({{"id", Value::text(id)}, {"n", Value::number(++n)}}));
        ASSERT_TRUE((*t)->deleteRecord(3));
        ASSERT_TRUE((*t)->createTag({"Id", "id"}));
    }
    auto t = Table::open(path);
    ASSERT_TRUE(t);
    auto area = std::make_unique<WorkArea>(std::move(*t));
    ASSERT_TRUE(area->setOrder("Id"));
    WorkArea* a = area.get();
    DataContext ctx;
    ASSERT_TRUE(ctx.add("t", std::move(area)));
    auto numbers = [&](bool anyOrder) {
        Query q = Query::select({col("n")})
                      .from("t")
                      .where(in("id", {val(Value::text("a")), val(Value::text("b")),
                                       val(Value::text("c"))}));
        if (anyOrder) q.anyOrder();
        return firstColumn(q, ctx);
    };
    EXPECT_EQ(numbers(false), (std::vector<int>{2, 5, 4, 1}));  // the tag's order
    EXPECT_EQ(numbers(true), (std::vector<int>{1, 2, 4, 5}));   // the file's
    auto filter = Expression::compile("n > 2", a);
    ASSERT_TRUE(filter);
    a->setFilter(*filter);
    EXPECT_EQ(numbers(true), (std::vector<int>{5, 4}));
}

// Conditions a table scan tests on the record's bytes give what the same conditions give as
// expressions: blank, NULL and unreadable numbers, trailing blanks, letter case, a text with a
// letter the code page lacks, deleted rows.
TEST(QueryRawTests, AgreeWithTheSameConditionsAsExpressions) {
    QTemporaryDir dir;
    TableSpec spec;
    spec.fields = {{"k", FieldType::Numeric, 3},
                   {"n", FieldType::Numeric, 6, 2, true},
                   {"c", FieldType::Character, 8, 0, true}};
    const QString path = dir.filePath("r.dbf");
    const std::vector<Value> ns = {
        Value::number(0), Value::number(1.5),   Value::number(-2),  Value::number(3.25),
        Value(),          Value::blankNumber(), Value::number(1.5), Value::number(-0.5)};
    const std::vector<Value> cs = {
        Value::text("ab"), Value::text("ab  "), Value::text("AB"),  Value::text(""),
        Value(),           Value::text("їж"),   Value::text(" ab"), Value::text("abc")};
    {
        auto t = Table::create(path, spec);
        ASSERT_TRUE(t);
        for (size_t i = 0; i < ns.size() * cs.size(); ++i)
            ASSERT_TRUE((*t)->appendValues(
                {Value::number(double(i)), ns[i % ns.size()], cs[i / ns.size()]}));
        ASSERT_TRUE((*t)->deleteRecord(2));
    }
    {
        // Numbers other programs store that are not plain: overflow asterisks, a comma.
        QByteArray b = xbtest::readAll(path);
        auto t = Table::open(path, OpenMode::ReadOnly);
        ASSERT_TRUE(t);
        const int head = (*t)->header().headerLength, len = (*t)->header().recordLength;
        const int off = (*t)->field(1).offset;
        t->reset();
        b.replace(head + 3 * len + off, 6, "******");
        b.replace(head + 5 * len + off, 6, "  1,50");
        ASSERT_TRUE(xbtest::writeAll(path, b));
    }
    DataContext ctx;
    ASSERT_TRUE(ctx.openTable(path, "r"));
    auto ks = [&](const Condition& where) {
        return firstColumn(Query::select({col("k")}).from("r").where(where), ctx);
    };
    // The same condition under NOT NOT is evaluated row by row, never from the bytes.
    auto same = [&](const Condition& c) { return ks(!!c); };
    std::vector<Condition> conds;
    for (double v : {0.0, 1.5, -2.0, -0.5, 100.0}) {
        for (auto op : {eq, ne, lt, le, gt, ge}) conds.push_back(op("n", val(Value::number(v))));
        conds.push_back(between("n", val(Value::number(v)), val(Value::number(v + 2))));
    }
    for (const char* s : {"ab", "ab   ", "", "AB", "їж", "€", " ab"})
        conds.push_back(exactEq("c", val(Value::text(QString::fromUtf8(s)))));
    // Both kinds in one scan, the numbers' row NULL or not.
    conds.push_back(between("n", val(Value::number(-2)), val(Value::number(2))) &&
                    exactEq("c", val(Value::text("ab"))));
    for (const Condition& c : conds) {
        const auto rows = ks(c);
        EXPECT_EQ(rows, same(c)) << Query::select().from("r").where(c).describe().toStdString();
    }
    // The expected rows themselves, for two of them: row 3 reads as NULL, row 5 as 1.5.
    EXPECT_EQ(ks(exactEq("c", val(Value::text("ab   ")))),
              (std::vector<int>{0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(ks(ge("n", val(Value::number(1.5)))),
              (std::vector<int>{5,  6,  9,  11, 14, 17, 19, 22, 25, 27, 30, 33,
                                35, 38, 41, 43, 46, 49, 51, 54, 57, 59, 62}));
}
