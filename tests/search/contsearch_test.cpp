#include "search/contsearch.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <random>

#include "fixture.h"
#include "model/cription.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "search/displayfunctions.h"
#include "search/wordindexbuilder.h"
#include "search/wordsplit.h"
#include "xbase/table.h"

using namespace search;

namespace {

TEST(ContSearch, BeginsWithAndContainsOverTheBuiltIndex) {
    QTemporaryDir dir;
    const QString longWord = QStringLiteral("електромагнітносумісністьпристроїв");  // 34 letters
    ASSERT_TRUE(testsearch::makeDatabase(
        dir.path(), {{1, QStringLiteral("Стандарт якості продукції"), QString(), QString()},
                     {2, QStringLiteral("Стандартизація якості ") + longWord, QString(), QString()},
                     {3, QStringLiteral("Якість води"), QString(), QString()},
                     {4, QStringLiteral("Настанова: стандарт, якості"), QString(), QString()}}));
    bool typecrypt = false;
    model::Cription cipher(typecrypt);
    DisplayFunctions functions(cipher);
    platform::ScriptedMessages messages;
    platform::ManualClock clock;
    WordIndexBuilder b(dir.path(), functions, typecrypt, messages, clock);
    ASSERT_EQ(b.build({{QStringLiteral("docs_nameua"), QStringLiteral("Назва"), 5, QString()}}),
              WordIndexBuilder::Outcome::Done);
    const QString cont = QDir(dir.path()).filePath(QStringLiteral("cont_docs_nameua.dbf"));

    using Ids = std::vector<QString>;
    const struct {
        const char* name;
        QStringList words;
        WordMatch match;
        Ids ids;
    } cases[] = {
        {"one word from its start", {"стандарт"}, WordMatch::BeginsWith, {"1", "2", "4"}},
        {"three words all needed", {"СТАНДАРТ", "якост", "продук"}, WordMatch::BeginsWith, {"1"}},
        {"punctuation is part of the word", {"якості"}, WordMatch::BeginsWith, {"1", "2", "4"}},
        {"not from the middle", {"дарт"}, WordMatch::BeginsWith, {}},
        {"anywhere in the word", {"дарт"}, WordMatch::Contains, {"1", "2", "4"}},
        {"three words anywhere", {"дарт", "кост", "дукц"}, WordMatch::Contains, {"1"}},
        {"letter case of Ukrainian letters", {"ЯКІСТЬ"}, WordMatch::Contains, {"3"}},
        {"a search word longer than the stored width",
         {longWord + QStringLiteral("ххх")},
         WordMatch::BeginsWith,
         {"2"}},
        {"a blank inside a search word is in no stored word",
         {"ндарт якост"},
         WordMatch::Contains,
         {}},
        {"no words", {}, WordMatch::BeginsWith, {}},
    };
    for (const auto& c : cases) {
        auto ids = findRowIds(cont, c.words, c.match);
        ASSERT_TRUE(ids) << c.name << ": " << ids.message().toStdString();
        EXPECT_EQ(*ids, c.ids) << c.name;
    }
    EXPECT_FALSE(findRowIds(QDir(dir.path()).filePath(QStringLiteral("none.dbf")), {"x"},
                            WordMatch::Contains));
}

// The index's answer against every row of the table read in turn, as a query over the
// table would read it: random texts whose word frequencies fall off steeply, some words longer
// than the column, some index rows deleted, and queries of one to three words, among them a
// rare word with a word found in nearly every row.
TEST(ContSearch, AgreesWithAFullReadOfTheTable) {
    QTemporaryDir dir;
    std::mt19937 rng(7);
    const QStringList syllables = {"ста", "нда", "рт", "ко", "ві", "на", "ме", "ді", "ґр",
                                   "ун",  "ї",   "єд", "пр", "о",  "ва", "я",  "ти", "ці"};
    QStringList vocab;
    for (int i = 0; i < 400; ++i) {
        QString w;
        const int n = 1 + int(rng() % (i % 50 == 0 ? 16 : 4));  // a few longer than 30
        for (int k = 0; k < n; ++k) w += syllables[int(rng() % syllables.size())];
        vocab << w;
    }
    std::vector<double> weights;
    for (int i = 0; i < vocab.size(); ++i) weights.push_back(1.0 / (i + 1));
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    std::vector<testsearch::Doc> docs;
    for (int d = 1; d <= 600; ++d) {
        QStringList words;
        for (int k = 0; k < 1 + int(rng() % 12); ++k) words << vocab[pick(rng)];
        // Some ids twice, far apart, as a list table may hold them.
        docs.push_back({double(d * 7 % 450 + 1), words.join(u' '), QString(), QString()});
    }
    ASSERT_TRUE(testsearch::makeDatabase(dir.path(), docs));
    bool typecrypt = false;
    model::Cription cipher(typecrypt);
    DisplayFunctions functions(cipher);
    platform::ScriptedMessages messages;
    platform::ManualClock clock;
    WordIndexBuilder b(dir.path(), functions, typecrypt, messages, clock);
    ASSERT_EQ(b.build({{QStringLiteral("docs_nameua"), QStringLiteral("Назва"), 5, QString()}}),
              WordIndexBuilder::Outcome::Done);
    const QString cont = QDir(dir.path()).filePath(QStringLiteral("cont_docs_nameua.dbf"));
    {
        auto t = xbase::Table::open(cont, xbase::OpenMode::Exclusive);
        ASSERT_TRUE(t);
        for (uint32_t r = 5; r <= (*t)->recordCount(); r += 37) ASSERT_TRUE((*t)->deleteRecord(r));
    }
    std::vector<std::pair<QString, QString>> rows;  // word as stored, rowid
    {
        auto t = xbase::Table::open(cont, xbase::OpenMode::ReadOnly);
        ASSERT_TRUE(t);
        xbase::Reader rd(**t);
        while (rd.next()) rows.push_back({rd.value(1)->asText(), rd.value(0)->asText().trimmed()});
    }
    auto expected = [&](const QStringList& words, WordMatch match) {
        std::vector<QString> ids;
        bool first = true;
        for (const QString& w : words) {
            const QString key = searchWordKey(w);
            std::vector<QString> mine;
            for (const auto& [word, id] : rows)
                if (match == WordMatch::BeginsWith ? word.startsWith(key) : word.contains(key))
                    mine.push_back(id);
            std::sort(mine.begin(), mine.end(), [](const QString& a, const QString& b) {
                return platform::encode(a) < platform::encode(b);
            });
            mine.erase(std::unique(mine.begin(), mine.end()), mine.end());
            if (first) {
                ids = mine;
                first = false;
                continue;
            }
            std::vector<QString> both;
            for (const QString& id : ids)
                if (std::find(mine.begin(), mine.end(), id) != mine.end()) both.push_back(id);
            ids = both;
        }
        return ids;
    };
    int nonEmpty = 0;
    // Ids read from the rows, and from the map of the table's runs.
    for (RunsMapping mapping : {RunsMapping::Never, RunsMapping::AtOnce}) {
        setRunsMapping(mapping);
        const int stamp = mapping == RunsMapping::Never ? 1700000000 : 1710000000;
        for (int q = 0; q < 300; ++q) {
            QStringList words;
            const int n = 1 + q % 3;
            for (int k = 0; k < n; ++k) {
                // The most common word with a rare one takes the path through ROWID.
                const QString w =
                    q % 10 == 0 && k == 0 ? vocab[0] : vocab[pick(rng) % vocab.size()];
                const int from = int(rng() % std::max<qsizetype>(1, w.size()));
                words << (q % 2 ? w.mid(from, 1 + int(rng() % 4)) : w.left(1 + int(rng() % 5)));
            }
            for (WordMatch match : {WordMatch::BeginsWith, WordMatch::Contains}) {
                // One word is answered otherwise by a freshly opened index (here: its table looks
                // changed) than once the index knows its table's runs (the same word twice).
                if (n == 1) {
                    QFile f(cont);
                    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                    ASSERT_TRUE(
                        f.setFileTime(QDateTime::fromSecsSinceEpoch(stamp + q * 2 + int(match)),
                                      QFileDevice::FileModificationTime));
                }
                const auto want = expected(words, match);
                for (const QStringList& asked : {words, n == 1 ? words + words : QStringList()}) {
                    if (asked.isEmpty()) continue;
                    auto ids = findRowIds(cont, asked, match);
                    ASSERT_TRUE(ids) << ids.message().toStdString();
                    EXPECT_EQ(*ids, want) << asked.join(u' ').toStdString() << " " << int(match);
                }
                if (!want.empty()) ++nonEmpty;
            }
        }
    }
    setRunsMapping(RunsMapping::Background);
    EXPECT_GT(nonEmpty, 400);
}

}  // namespace
