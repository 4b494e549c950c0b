#include <gtest/gtest.h>

#include <QSet>
#include <random>

#include "platform/text.h"

using namespace platform;

TEST(Text, EveryByteRoundTrips) {
    for (CodePage cp : {CodePage::Windows1251, CodePage::Cp866, CodePage::Windows1252,
                        CodePage::Cp437, CodePage::Latin1}) {
        QByteArray all(256, 0);
        for (int i = 0; i < 256; ++i) all[i] = char(i);
        const QString text = decode(all, cp);
        ASSERT_EQ(text.size(), 256);
        EXPECT_EQ(encode(text, cp), all) << int(cp);
        // Distinct bytes give distinct characters.
        QSet<QChar> seen(text.begin(), text.end());
        EXPECT_EQ(seen.size(), 256) << int(cp);
    }
}

TEST(Text, KnownLetters) {
    EXPECT_EQ(decode(QByteArray("\xC4\xD1\xD2\xD3", 4)), QStringLiteral("ДСТУ"));
    EXPECT_EQ(encode(QStringLiteral("ҐґЄєІіЇї")), QByteArray("\xA5\xB4\xAA\xBA\xB2\xB3\xAF\xBF"));
    EXPECT_EQ(decode(QByteArray("\x80\xF2\xF4", 3), CodePage::Cp866), QStringLiteral("АЄЇ"));
    // CP866 lacks І і Ґ ґ: Latin I i and Г г stand in.
    EXPECT_EQ(encode(QStringLiteral("ІіҐґ"), CodePage::Cp866), QByteArray("Ii\x83\xA3"));
    EXPECT_FALSE(encodable(QStringLiteral("Ґ"), CodePage::Cp866));
    EXPECT_EQ(encode(QStringLiteral("a€b✓"), CodePage::Cp866), QByteArray("a?b?"));
}

TEST(Text, CaseOfAllCyrillicLettersOf1251) {
    // Every letter of the code page has its pair and folding is one to one.
    QByteArray hi;
    for (int i = 0x80; i < 0x100; ++i) hi += char(i);
    const QString all = decode(hi);
    int pairs = 0;
    for (QChar c : all) {
        if (!c.isLetter() || c.script() != QChar::Script_Cyrillic) continue;
        QChar u = toUpper(c), l = toLower(c);
        EXPECT_EQ(toLower(u), l) << int(c.unicode());
        EXPECT_EQ(toUpper(l), u) << int(c.unicode());
        EXPECT_TRUE(all.contains(u) && all.contains(l)) << int(c.unicode());
        EXPECT_TRUE(u.isUpper() && l.isLower()) << int(c.unicode());
        EXPECT_TRUE(equalsNoCase(QString(u), QString(l)));
        ++pairs;
    }
    // А..я and the fifteen pairs Ё Ђ Ѓ Є Ѕ І Ї Ј Љ Њ Ћ Ќ Ў Џ Ґ.
    EXPECT_EQ(pairs, 2 * 32 + 2 * 15);
}

TEST(Text, NoCaseComparison) {
    EXPECT_TRUE(equalsNoCase(QStringLiteral("Ґудзь ЇЖАК"), QStringLiteral("ґУДЗЬ їжак")));
    EXPECT_TRUE(startsWithNoCase(QStringLiteral("ДСТУ ISO 9001"), QStringLiteral("дсту i")));
    EXPECT_TRUE(containsNoCase(QStringLiteral("Настанова щодо"), QStringLiteral("ЩОДО")));
    EXPECT_LT(compareNoCase(QStringLiteral("абв"), QStringLiteral("АБГ")), 0);
    EXPECT_EQ(toUpper(QStringLiteral("вулиця ґанку, її є")), QStringLiteral("ВУЛИЦЯ ҐАНКУ, ЇЇ Є"));
    EXPECT_EQ(toUpper(QStringLiteral("straße")).size(), 6);  // never changes length
}

TEST(Text, EveryCodePageRoundTripsEveryByte) {
    for (int i = 0; i <= int(CodePage::MacGreek); ++i) {
        const auto cp = CodePage(i);
        SCOPED_TRACE(codePageName(cp).toStdString());
        ASSERT_TRUE(codePageAvailable(cp));
        QByteArray all(256, 0);
        for (int b = 0; b < 256; ++b) all[b] = char(b);
        const QString text = decode(all, cp);
        EXPECT_EQ(encode(text, cp), all);
        EXPECT_EQ(QSet<QChar>(text.begin(), text.end()).size(), 256);
        // The mark names the code page back.
        EXPECT_EQ(codePageOfDbfMark(dbfMarkFromCodePage(cp)).value_or(CodePage::Latin1),
                  cp == CodePage::Latin1 ? CodePage::Windows1251 : cp);
    }
    EXPECT_EQ(decode(QByteArray("\x86\x92\x9E\xA7", 4), CodePage::Mazovia), QStringLiteral("ąłśż"));
    EXPECT_EQ(encode(QStringLiteral("Łódź"), CodePage::Cp852), QByteArray("\x9D\xA2\x64\xAB"));
    EXPECT_EQ(decode(QByteArray("\xC1\xE0", 2), CodePage::Windows1253), QStringLiteral("Αΰ"));
    EXPECT_FALSE(codePageOfDbfMark(0x68));  // Kamenicky
    EXPECT_FALSE(codePageOfDbfMark(0x7B));  // Japanese: double-byte
    EXPECT_FALSE(codePageOfDbfMark(0xFE));
}

// Long texts decode sixteen bytes at a time: each byte must still give what it gives alone,
// whatever bytes share its chunk, in every code page; decodeInto gives the same without
// touching a string that shared the buffer.
TEST(Text, LongTextsDecodeAsTheirBytes) {
    std::mt19937 rng(5);
    for (int i = 0; i <= int(CodePage::MacGreek); ++i) {
        const auto cp = CodePage(i);
        SCOPED_TRACE(codePageName(cp).toStdString());
        QString single[256];
        for (int b = 0; b < 256; ++b) single[b] = decode(QByteArray(1, char(b)), cp);
        // Byte sources: ASCII only, high bytes only, one high range, anything.
        const std::pair<int, int> ranges[] = {{0, 127}, {128, 255}, {0xC0, 0xFF}, {0, 255}};
        QString reused, last;
        for (const auto& [lo, hi] : ranges) {
            std::uniform_int_distribution<int> byte(lo, hi);
            for (int len : {0, 1, 15, 16, 17, 31, 32, 33, 70, 254}) {
                QByteArray bytes;
                QString want;
                for (int k = 0; k < len; ++k) {
                    const int b = byte(rng);
                    bytes += char(b);
                    want += single[b];
                }
                EXPECT_EQ(decode(bytes, cp), want) << lo << ' ' << len;
                const QString shared = reused;
                decodeInto(bytes.constData(), int(bytes.size()), cp, reused);
                EXPECT_EQ(reused, want) << lo << ' ' << len;
                EXPECT_EQ(shared, last);
                last = want;
            }
        }
    }
}
