// The global search "дсту" through the browser's own search page over a generated sample
// database (see samplebrowser.h), to the first screen of the result grid shown, side by side
// with SQLite holding the same searched texts (as the search compares them: lower-cased,
// numbers and dates as shown) and the same child rows, finding the same documents in the id
// order and reading the first screen of their grid columns. The counters give the found
// count and the peak resident memory the search added, over the bytes of the table files it
// reads.
#include <QApplication>
#include <QLineEdit>
#include <QSet>

#include "benchcommon.h"
#include "browser/infogrid.h"
#include "browser/resultmodel.h"
#include "browser/searchpanel.h"
#include "model/fld.h"
#include "platform/gui/htmlview.h"
#include "platform/text.h"
#include "samplebrowser.h"
#include "xbase/database.h"
#include "xbase/table.h"

namespace {

const QString kText = QStringLiteral("дсту");
constexpr int kScreen = 40;

bench::SampleBrowser& sample() {
    static bench::SampleBrowser s;
    return s;
}

// Reads the first screen of a grid model as the view paints it.
size_t readScreen(QAbstractItemModel* m) {
    size_t chars = 0;
    const int rows = std::min(m->rowCount(), kScreen);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < m->columnCount(); ++c)
            chars += size_t(m->data(m->index(r, c), Qt::DisplayRole).toString().size());
    return chars;
}

struct Peer {
    sqlite3* lite = nullptr;
    QTemporaryDir dir;
    QStringList where;  // one instr() per searched column, then the child tables
    QStringList shown;  // the grid's columns
    qint64 tableBytes = 0;

    Peer() {
        bench::SampleBrowser& s = sample();
        auto db = xbase::Database::open(s.folder + QStringLiteral("/edb.dbc"));
        if (!db) return;
        auto docs = (*db)->openTable(QStringLiteral("docs"));
        auto defs = xbase::Table::open(s.folder + QStringLiteral("/db2settings.dbf"));
        if (!docs || !defs) return;
        lite = bench::openScratchSqlite(dir.filePath(QStringLiteral("lite.db")).toUtf8());
        struct Searched {
            int col;
            bool number, date;
        };
        std::vector<Searched> mainCols;
        std::vector<std::pair<QString, QString>> children;  // table, column
        for (uint32_t r = 1; r <= (*defs)->recordCount(); ++r) {
            auto text = [&](const char* f) {
                auto v = (*defs)->value(r, QString::fromLatin1(f));
                return v && !v->isNull() ? v->asText().trimmed() : QString();
            };
            if (text("tblname").toLower() != QLatin1String("docs")) continue;
            const QString name = text("caption");
            auto typeValue = (*defs)->value(r, QStringLiteral("fieldtype"));
            const int type = typeValue && !typeValue->isNull() ? int(typeValue->asNumber()) : 0;
            if (name.compare(QLatin1String("iff"), Qt::CaseInsensitive) == 0 ||
                name.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0)
                continue;
            if (type == 5) {
                const QString ref =
                    model::fld::getvalstring(text("values"), QStringLiteral("RefTable")).trimmed();
                if (!ref.isEmpty() && (*db)->hasTable(ref)) children.push_back({ref, name});
            } else if (type >= 1 && type <= 6) {
                const int col = (*docs)->fieldIndex(name);
                if (col < 0) continue;
                const xbase::FieldType t = (*docs)->field(col).type;
                mainCols.push_back(
                    {col,
                     t == xbase::FieldType::Numeric || t == xbase::FieldType::Float ||
                         t == xbase::FieldType::Integer || t == xbase::FieldType::Currency,
                     t == xbase::FieldType::Date});
            }
        }
        shown =
            QStringList{QStringLiteral("caption"), QStringLiteral("nameua"), QStringLiteral("kst")};
        QString create = QStringLiteral("CREATE TABLE docs(id TEXT, iff TEXT");
        for (size_t i = 0; i < mainCols.size(); ++i) {
            create += QStringLiteral(", s%1 TEXT").arg(i);
            where << QStringLiteral("instr(s%1, ?1) > 0").arg(i);
        }
        for (const QString& c : shown)
            create += QStringLiteral(", g_") + c + QStringLiteral(" TEXT");
        bench::sqliteExec(lite, (create + QStringLiteral(")")).toUtf8().constData());
        const int cId = (*docs)->fieldIndex(QStringLiteral("id")),
                  cIff = (*docs)->fieldIndex(QStringLiteral("iff"));
        std::vector<int> shownCols;
        for (const QString& c : shown) shownCols.push_back((*docs)->fieldIndex(c));
        std::vector<std::vector<QByteArray>> rows;
        auto textOf = [](const xbase::Value& v) { return v.isNull() ? QString() : v.asText(); };
        {
            xbase::Reader reader(**docs);
            while (reader.next()) {
                std::vector<QByteArray> row;
                row.push_back(textOf(*reader.value(cId)).trimmed().toUtf8());
                row.push_back(textOf(*reader.value(cIff)).trimmed().toUtf8());
                for (const Searched& m : mainCols) {
                    const xbase::Value v = *reader.value(m.col);
                    QString s;
                    if (v.isNull() || v.isBlank())
                        s.clear();
                    else if (m.number)
                        s = QString::number(qRound64(v.asNumber()));
                    else if (m.date)
                        s = v.asDate().toString(QStringLiteral("dd.MM.yyyy"));
                    else
                        s = platform::toLower(v.asText().trimmed());
                    row.push_back(s.toUtf8());
                }
                for (int c : shownCols)
                    row.push_back(c < 0 ? QByteArray() : textOf(*reader.value(c)).toUtf8());
                rows.push_back(std::move(row));
            }
        }
        const int width = int(2 + mainCols.size() + shown.size());
        QString insert = QStringLiteral("INSERT INTO docs VALUES(?");
        for (int i = 1; i < width; ++i) insert += QStringLiteral(",?");
        bench::sqliteInsertRows(lite, (insert + QStringLiteral(")")).toUtf8().constData(),
                                rows.size(), [&](sqlite3_stmt* st, size_t i) {
                                    for (int c = 0; c < width; ++c)
                                        sqlite3_bind_text(st, c + 1, rows[i][size_t(c)].constData(),
                                                          int(rows[i][size_t(c)].size()),
                                                          SQLITE_TRANSIENT);
                                });
        rows.clear();
        bench::sqliteExec(lite, "CREATE INDEX docs_id ON docs(id)");
        tableBytes = bench::tableFilesBytes(s.folder, QStringLiteral("docs"));
        int k = 0;
        for (const auto& [table, column] : children) {
            auto t = (*db)->openTable(table);
            if (!t) continue;
            const QString name = QStringLiteral("c%1").arg(k++);
            bench::sqliteExec(
                lite,
                QStringLiteral("CREATE TABLE %1(iff TEXT, s TEXT)").arg(name).toUtf8().constData());
            const int ci = (*t)->fieldIndex(QStringLiteral("iff")), cs = (*t)->fieldIndex(column);
            std::vector<std::pair<QByteArray, QByteArray>> crow;
            xbase::Reader reader(**t);
            while (reader.next())
                crow.push_back({textOf(*reader.value(ci)).trimmed().toUtf8(),
                                platform::toLower(textOf(*reader.value(cs)).trimmed()).toUtf8()});
            bench::sqliteInsertRows(
                lite, QStringLiteral("INSERT INTO %1 VALUES(?,?)").arg(name).toUtf8().constData(),
                crow.size(), [&](sqlite3_stmt* st, size_t i) {
                    sqlite3_bind_text(st, 1, crow[i].first.constData(), int(crow[i].first.size()),
                                      SQLITE_TRANSIENT);
                    sqlite3_bind_text(st, 2, crow[i].second.constData(), int(crow[i].second.size()),
                                      SQLITE_TRANSIENT);
                });
            where << QStringLiteral("iff IN (SELECT iff FROM %1 WHERE instr(s, ?1) > 0)").arg(name);
            tableBytes += bench::tableFilesBytes(s.folder, table);
        }
        bench::sqliteBeginReading(lite);
    }
};

Peer& peer() {
    static Peer p;
    return p;
}

void BM_OursGlobalSearch(benchmark::State& state) {
    bench::SampleBrowser& s = sample();
    if (!s.ok) return state.SkipWithError("no sample");
    auto w = s.open();
    if (!w) return state.SkipWithError("not opened");
    bench::mustWork(w->showLeftPage(3));
    w->searchPanel->globalText->setText(kText);
    qint64 added = 0;
    size_t chars = 0;
    for (auto _ : state) {
        bench::resetPeak();
        const qint64 base = bench::residentBytes();
        w->searchPanel->globalSearch();
        w->searchPanel->waitForGlobalSearch();
        chars = readScreen(w->searchGrid->model());
        added = std::max(added, bench::peakBytes() - base);
    }
    benchmark::DoNotOptimize(chars);
    state.counters["found"] = w->searchGrid->model()->totalRows();
    state.counters["peakMB"] = double(added) / (1 << 20);
    state.counters["peak/tables"] =
        peer().tableBytes ? double(added) / double(peer().tableBytes) : 0;
}

void BM_SqliteGlobalSearch(benchmark::State& state) {
    Peer& p = peer();
    if (!p.lite) return state.SkipWithError("no peer");
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(p.lite,
                       (QStringLiteral("SELECT rowid FROM docs WHERE ") +
                        p.where.join(QStringLiteral(" OR ")) + QStringLiteral(" ORDER BY id"))
                           .toUtf8()
                           .constData(),
                       -1, &q, nullptr);
    sqlite3_stmt* row = nullptr;
    sqlite3_prepare_v2(p.lite,
                       (QStringLiteral("SELECT id, g_") + p.shown.join(QStringLiteral(", g_")) +
                        QStringLiteral(" FROM docs WHERE rowid = ?"))
                           .toUtf8()
                           .constData(),
                       -1, &row, nullptr);
    const QByteArray t = kText.toUtf8();
    size_t found = 0, chars = 0;
    for (auto _ : state) {
        sqlite3_bind_text(q, 1, t.constData(), int(t.size()), SQLITE_STATIC);
        found = bench::sqliteFoundAndScreen(q, row, kScreen, &chars).size();
    }
    benchmark::DoNotOptimize(chars);
    sqlite3_finalize(q);
    sqlite3_finalize(row);
    state.counters["found"] = double(found);
}

BENCHMARK(BM_OursGlobalSearch)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteGlobalSearch)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    platform::HtmlView::disableSandboxWhenRoot();
    platform::HtmlView::registerScheme();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::RatioReporter reporter(
        "ours / SQLite", {{"global search", "BM_OursGlobalSearch", "BM_SqliteGlobalSearch"}});
    return bench::runWithRatios(argc, argv, reporter);
}
