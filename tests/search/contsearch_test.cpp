#include "search/contsearch.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "fixture.h"
#include "model/cription.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "search/displayfunctions.h"
#include "search/wordindexbuilder.h"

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

    using Ids = QSet<QString>;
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

}  // namespace
