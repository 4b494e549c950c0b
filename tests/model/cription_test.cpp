/*
 * Tests the two field ciphers behind Cription: an unkeyed scrambler and RC4 with a key derived
 * from a text. A flag that Cription reads at each call picks between them, true meaning the
 * scrambler. Texts pass through Windows-1251 on the way, so results are compared as hex of those
 * bytes. Later tests cover where the key text comes from and the decr() function, which brings
 * deciphering into compiled table expressions.
 */
#include "model/cription.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "peers.h"
#include "platform/crypto.h"
#include "platform/runcontext.h"
#include "platform/text.h"
#include "xbase/expr.h"
#include "xbase/exprrecords.h"
#include "xbase/table.h"

using namespace model;
using xbase::Value;

namespace {

// Builds a text from byte codes, since many ciphered bytes are control characters that cannot be
// typed in a literal.
QString bytes(std::initializer_list<int> codes) {
    QByteArray b;
    for (int c : codes) b.append(char(c));
    return platform::decode(b, platform::CodePage::Windows1251);
}

QByteArray cp1251(const QString& s) { return platform::encode(s, platform::CodePage::Windows1251); }

// The scrambler reverses the text and maps each code: below 128 to 255 - 2c, from 128 up to 2(255
// - c). So a (97) becomes 61 and c (99) becomes 57, and "abc" turns into 57, 59, 61. Low codes
// give odd results and high ones even, so no two collide.
TEST(Scrambler, KnownCodes) {
    struct Case {
        const char* name;
        QString plain;
        QString ciphered;
    };
    const Case cases[] = {
        {"abc", "abc", bytes({57, 59, 61})},
        {"digit nine, semicolon, equals", "abc", "9;="},
        {"code 255 to 0", bytes({255}), bytes({0})},
        {"code 0 to 255 is the way back", bytes({0}) + "a", bytes({61, 255})},
        {"low and high halves", bytes({1, 127, 128, 200}), bytes({110, 255 - 1, 1, 253})},
    };
    for (const Case& c : cases) {
        // Both directions are checked on the same pair, so an error that cancels itself out in a
        // round trip is still caught.
        EXPECT_EQ(cp1251(Cription::move_cr(c.plain)).toHex(), cp1251(c.ciphered).toHex()) << c.name;
        EXPECT_EQ(Cription::move_decr(c.ciphered), c.plain) << c.name;
    }
}

TEST(Scrambler, BlanksAtTheEndsAndTheLetterPe) {
    const QString pe = QString::fromUtf8("п");
    ASSERT_EQ(cp1251(pe), QByteArray("\xEF"));
    // The letter is code 239, and 2(255 - 239) is 32, the blank. That is why it can be lost at the
    // ends of a ciphered text.
    EXPECT_EQ(Cription::move_cr(pe), " ");
    // Blanks around the plain text are trimmed before ciphering, so they cannot come back.
    EXPECT_EQ(Cription::move_cr("  abc "), Cription::move_cr("abc"));
    // The letter becomes a blank at an end of the ciphered text. A final one leads the
    // ciphered text and comes back; a first one trails it and goes with the padding.
    const QString word = QString::fromUtf8("піп");
    EXPECT_EQ(Cription::move_decr(Cription::move_cr(word)), QString::fromUtf8("іп"));
    EXPECT_EQ(Cription::move_decr(Cription::move_cr(word) + "     "), QString::fromUtf8("іп"));
    const QString inner = QString::fromUtf8("Ступінь");
    // Inside a word the blank that stands for this letter is not at an end, so nothing trims it.
    EXPECT_EQ(Cription::move_decr(Cription::move_cr(inner)), inner);
    // Every single-byte text without blanks or the letter at its ends comes back.
    QByteArray all;
    // Leaves out two codes: the blank, which is trimmed, and the letter that turns into one. The
    // other 254 are tested in one text.
    for (int c = 0; c < 256; ++c)
        if (c != ' ' && c != 0xEF) all.append(char(c));
    const QString text = platform::decode(all, platform::CodePage::Windows1251);
    EXPECT_EQ(cp1251(Cription::move_decr(Cription::move_cr(text))), all);
}

TEST(Cription, FlagChoosesTheCipherAtEveryCall) {
    bool typecrypt = true;
    // The object is const and still changes its cipher below, because it refers to the caller's
    // flag instead of copying it. The flag must therefore outlive the object.
    const Cription cipher(typecrypt);
    EXPECT_EQ(cipher.Encrypt(QString("abc")), "9;=");
    EXPECT_EQ(cipher.Decrypt(QString("9;=")), "abc");
    typecrypt = false;
    EXPECT_EQ(cp1251(cipher.Encrypt(QString("abc"))).toHex(), QByteArray("fd2ece"));
    EXPECT_EQ(cipher.Decrypt(cipher.Encrypt(QString("abc"))), "abc");
}

TEST(Cription, FollowsTheRunsFlag) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto run = platform::RunContext::forProgramFolder(dir.path());
    ASSERT_TRUE(run);
    // Created before any database is opened, so the change made to the run's flag afterwards has
    // to reach it.
    const Cription crypt1(run->_typecrypt);
    EXPECT_FALSE(crypt1.scrambling());  // false at start
    run->_typecrypt = true;             // a database with TypeCrypt "1" opened
    EXPECT_EQ(crypt1.Decrypt(QString("9;=")), "abc");
}

// Null and empty are kept apart: null stays null, while empty text comes back as empty text and
// not as null.
TEST(Cription, NullStaysNullWithBothCiphers) {
    for (bool typecrypt : {true, false}) {
        const Cription cipher(typecrypt);
        EXPECT_TRUE(cipher.Encrypt(Value::null()).isNull()) << typecrypt;
        EXPECT_TRUE(cipher.Decrypt(Value::null()).isNull()) << typecrypt;
        EXPECT_EQ(cipher.Encrypt(Value::text("")), Value::text("")) << typecrypt;
    }
}

// Computed independently: the default key text's MD5, first 5 bytes + 11 zero bytes, fed to
// `openssl enc -rc4 -nosalt -K 36764809a00000000000000000000000 -provider legacy -provider
// default` over the Windows-1251 bytes of the text.
TEST(KeyedCipher, MatchesAnAnswerComputedWithOpenSsl) {
    const bool typecrypt = false;
    const Cription cipher(typecrypt);
    // The expected bytes below hold for this key text alone, so it is pinned first.
    EXPECT_EQ(cipher.keyText(), "QW7MN-PL40K-83XZT-HB5R2-WC91D");
    EXPECT_EQ(platform::baseProviderRc4Key(cp1251(cipher.keyText())).toHex(),
              QByteArray("36764809a00000000000000000000000"));
    const QString plain = QString::fromUtf8("Ґрунти. Їжа; «Є»");
    const QString ciphered = cipher.Encrypt(plain);
    // RC4 keeps the length: 16 characters give 16 bytes. Ґ, Ї and Є are in the sample because they
    // would expose a wrong code page.
    EXPECT_EQ(cp1251(ciphered).toHex(), QByteArray("39bc5e584801b68bf16980693c266875"));
    EXPECT_EQ(cipher.Decrypt(ciphered), plain);
    // The value is not trimmed: the blanks are part of what was enciphered.
    EXPECT_EQ(cipher.Decrypt(cipher.Encrypt(QString(" a "))), " a ");
}

// The key bytes come from the program's own derivation, which the test above pins, so this one
// compares just the cipher itself.
TEST(KeyedCipher, AgreesWithOpenSslForAnotherKey) {
    const QString openssl = QStandardPaths::findExecutable("openssl");
    VESSAR_NEED_PEER(!openssl.isEmpty(), "openssl is not installed");
    const bool typecrypt = false;
    const Cription cipher(typecrypt, [] { return QString("AB12C-DE34F-GH56J-KL78M-NP90Q"); });
    const QString plain = QString::fromUtf8("ДСТУ Б В.2.7-1:2015 «Цемент»");
    QProcess p;
    p.start(openssl,
            {"enc", "-rc4", "-nosalt", "-K",
             QString::fromLatin1(platform::baseProviderRc4Key(cp1251(cipher.keyText())).toHex()),
             "-provider", "legacy", "-provider", "default"});
    ASSERT_TRUE(p.waitForStarted());
    p.write(cp1251(plain));
    // openssl reads until its input ends; without closing the channel it would keep waiting and
    // never finish.
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished());
    // A found executable may still lack the legacy provider that RC4 needs, which shows only in
    // the exit code.
    VESSAR_NEED_PEER(p.exitCode() == 0, "openssl has no legacy RC4");
    EXPECT_EQ(p.readAllStandardOutput().toHex(), cp1251(cipher.Encrypt(plain)).toHex());
}

// Blanks added by a fixed-width column are not cipher text. Deciphering them would append garbage,
// so they are cut off first.
TEST(KeyedCipher, ThePaddingOfTheColumnIsNotDeciphered) {
    const bool typecrypt = false;
    const Cription cipher(typecrypt);
    for (const QString& plain : {QStringLiteral("ДСТУ 3008:2015"), QStringLiteral("ГОСТ 2.105"),
                                 QStringLiteral("Ґрунти. Їжа; «Є»")}) {
        const QString stored = cipher.Encrypt(plain);
        // Guards the samples: if the cipher text itself ended in a blank, cutting the padding
        // would remove a real byte and the test would prove nothing.
        ASSERT_FALSE(stored.endsWith(u' ')) << plain.toStdString();
        // The first sample has 14 characters and so gets 26 blanks of padding.
        const QString padded = stored.leftJustified(40, u' ');
        EXPECT_EQ(cipher.Decrypt(padded), plain) << plain.toStdString();
        EXPECT_EQ(cipher.Decrypt(Value::text(padded)), Value::text(plain)) << plain.toStdString();
    }
    // A column of nothing but padding reads as empty text.
    EXPECT_EQ(cipher.Decrypt(QString(40, u' ')), QString());
}

TEST(KeyedCipher, TheKeyComesFromTheSourceOrTheDefault) {
    const bool typecrypt = false;
    struct Case {
        const char* name;
        Cription::KeySource source;
        QString key;
    };
    // No source, a source without a value and a blank value all fall back to the default key text.
    // A real setting is trimmed before use.
    const Case cases[] = {
        {"no source", {}, "QW7MN-PL40K-83XZT-HB5R2-WC91D"},
        {"source without a value", [] { return std::optional<QString>(); },
         "QW7MN-PL40K-83XZT-HB5R2-WC91D"},
        {"empty setting", [] { return std::optional<QString>("  "); },
         "QW7MN-PL40K-83XZT-HB5R2-WC91D"},
        {"setting", [] { return std::optional<QString>(" AB12C-DE34F-GH56J-KL78M-NP90Q "); },
         "AB12C-DE34F-GH56J-KL78M-NP90Q"},
    };
    for (const Case& c : cases) EXPECT_EQ(Cription(typecrypt, c.source).keyText(), c.key) << c.name;
    // Another key, another cipher text ("abc" with it: f4fe14 by openssl).
    const Cription other(typecrypt, [] { return QString("AB12C-DE34F-GH56J-KL78M-NP90Q"); });
    EXPECT_EQ(cp1251(other.Encrypt(QString("abc"))).toHex(), QByteArray("f4fe14"));
}

TEST(KeyedCipher, TextOutsideTheCodePageGivesTheEmptyText) {
    const bool typecrypt = false;
    const Cription cipher(typecrypt);
    EXPECT_EQ(cipher.Decrypt(QString::fromUtf8("日本")), "");
    // One character outside the code page empties the whole result, although the euro sign and
    // "ok" could be encoded.
    EXPECT_EQ(cipher.Encrypt(Value::text(QString::fromUtf8("€ ok ☃"))), Value::text(""));
}

// The first row whose caption matches supplies the key. The lowercase caption is passed over,
// blanks around caption and value are ignored, so K1 is taken, and the later K2 is not reached.
TEST(KeyedCipher, KeyFromTheSettingsTable) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    xbase::TableSpec spec;
    spec.fields = {{"caption", xbase::FieldType::Character, 30},
                   {"value", xbase::FieldType::Character, 120}};
    {
        // The table lives inside this block, so it is released before the key source opens the
        // file.
        auto t = xbase::Table::create(dir.filePath("settings.dbf"), spec);
        ASSERT_TRUE(t);
        ASSERT_TRUE((*t)->appendValues({Value::text("Messbase"), Value::text("1")}));
        ASSERT_TRUE((*t)->appendValues({Value::text("fieldcipherkey"), Value::text("lower")}));
        ASSERT_TRUE((*t)->appendValues({Value::text(" FieldCipherKey"), Value::text("K1 ")}));
        ASSERT_TRUE((*t)->appendValues({Value::text("FieldCipherKey"), Value::text("K2")}));
    }
    const bool typecrypt = false;
    // The path differs from the file in case and must still be found. A missing file or an
    // unmatched caption gives the default key text.
    EXPECT_EQ(
        Cription(typecrypt, Cription::settingsTableKey(dir.filePath("SETTINGS.DBF"))).keyText(),
        "K1");
    EXPECT_EQ(Cription(typecrypt, Cription::settingsTableKey(dir.filePath("none.dbf"))).keyText(),
              Cription::defaultKeyText());
    EXPECT_EQ(Cription(typecrypt, Cription::settingsTableKey(dir.filePath("settings.dbf"), "Other"))
                  .keyText(),
              Cription::defaultKeyText());
}

// decr() inside compiled expressions, as index keys and filters use it.
TEST(Decr, WorksInsideExpressions) {
    bool typecrypt = true;
    const Cription cipher(typecrypt);
    xbase::FunctionRegistry registry;
    ASSERT_TRUE(registerDecr(registry, cipher));
    // A second registration under the same name is refused and must not replace the first.
    EXPECT_FALSE(registerDecr(registry, cipher));  // once only

    xbase::MemoryRecords docs(
        "docs", {{"nzam", xbase::FieldType::Character, 20}, {"n", xbase::FieldType::Numeric, 5}});
    docs.append({Value::text(Cription::move_cr(QString::fromUtf8("ДСТУ 3008"))), Value::number(1)});
    docs.append({Value::null(), Value::number(2)});

    auto upper = xbase::Expression::compile("UPPER(decr(nzam))", &docs, &registry);
    ASSERT_TRUE(upper) << upper.message().toStdString();
    EXPECT_EQ(upper->type().type, xbase::ExprType::Character);
    // The result keeps the column's width of 20, not the length of the current value, as index
    // keys need a fixed width.
    EXPECT_EQ(upper->type().width, 20);
    ASSERT_TRUE(docs.go(1));
    auto v = upper->evaluate(docs);
    ASSERT_TRUE(v) << v.message().toStdString();
    EXPECT_EQ(v->asText(), QString::fromUtf8("ДСТУ 3008"));

    auto filter =
        xbase::Expression::compile(QString::fromUtf8("DECR(nzam) = \"ДСТУ\""), &docs, &registry);
    ASSERT_TRUE(filter) << filter.message().toStdString();
    auto yes = filter->test(docs);
    ASSERT_TRUE(yes);
    EXPECT_TRUE(*yes);
    ASSERT_TRUE(docs.go(2));
    auto isNull = xbase::Expression::compile("ISNULL(decr(nzam))", &docs, &registry);
    ASSERT_TRUE(isNull);
    auto nullResult = isNull->test(docs);
    ASSERT_TRUE(nullResult);
    EXPECT_TRUE(*nullResult);

    // The flag is read at every call, also by an expression compiled before it changed.
    typecrypt = false;
    // The position is still record 2, so this replaces its null. The expression compiled under the
    // scrambler must now decipher with the keyed cipher.
    docs.setValue("nzam", Value::text(cipher.Encrypt(QString("abc"))));
    auto keyed = upper->evaluate(docs);
    ASSERT_TRUE(keyed);
    EXPECT_EQ(keyed->asText(), "ABC");
    // As the column holds it: padded to its width. The exact comparison finds it.
    docs.setValue(
        "nzam", Value::text(cipher.Encrypt(QString::fromUtf8("ДСТУ 3008:2015")).leftJustified(20)));
    auto exact = xbase::Expression::compile(
        QString::fromUtf8("UPPER(DECR(nzam)) == \"ДСТУ 3008:2015\""), &docs, &registry);
    ASSERT_TRUE(exact) << exact.message().toStdString();
    // The 14 characters were padded to 20. If the 6 blanks were deciphered too, the exact
    // comparison would fail.
    auto found = exact->test(docs);
    ASSERT_TRUE(found);
    EXPECT_TRUE(*found);

    // A number is no stored text.
    auto wrong = xbase::Expression::compile("decr(n)", &docs, &registry);
    // The argument's type is not rejected at compile time; the error comes only on evaluation.
    ASSERT_TRUE(wrong);
    EXPECT_FALSE(wrong->evaluate(docs));
    // Without the registry the name is unknown.
    EXPECT_FALSE(xbase::Expression::compile("decr(nzam)", &docs));
}

}  // namespace
