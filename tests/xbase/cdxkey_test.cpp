// Key encodings: exact bytes where files fix them, and bytewise order matching value order.

#include "xbase/cdxkey.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace xbase;

TEST(CdxKey, BytesOfKnownValues) {
    struct Case {
        QByteArray key;
        const char* hex;
    };
    const Case cases[] = {
        {cdxIntegerKey(1), "80000001"},  // as the fixtures' I-field tags hold it
        {cdxIntegerKey(-1), "7fffffff"},
        {cdxNumericKey(0.0), "8000000000000000"},
        {cdxNumericKey(-0.0), "8000000000000000"},
        {cdxNumericKey(1.0), "bff0000000000000"},
        {cdxNumericKey(-1.0), "400fffffffffffff"},
        {cdxDateKey(QDate(2000, 1, 1)), "c142b42c80000000"},  // day 2451545
        {cdxDateKey(QDate()), "8000000000000000"},
        {cdxDateTimeKey(QDateTime(QDate(2000, 1, 1), QTime(12, 0))), "c142b42cc0000000"},
        {cdxCharacterKey(QStringLiteral("Їжак"), 6), "afe6e0ea2020"},
        {cdxCharacterKey(QStringLiteral("abcdefgh"), 3), "616263"},
        {cdxNullableKey(std::nullopt, 4), "00202020"},
        {cdxNullableKey(QByteArray("ab"), 4), "80616220"},
        {cdxLogicalKey(true), "54"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.key.toHex(), QByteArray(c.hex)) << c.hex;
}

TEST(CdxKey, OrderFollowsValuesAndDecodes) {
    const double nums[] = {-1e300, -12.5, -1.0, -0.001, 0.0, 1e-300, 0.5, 1.0, 2.0, 1e15, 1e300};
    for (size_t i = 0; i + 1 < std::size(nums); ++i)
        EXPECT_LT(cdxNumericKey(nums[i]), cdxNumericKey(nums[i + 1])) << nums[i];
    for (double d : nums) EXPECT_EQ(cdxNumericFromKey(cdxNumericKey(d)), d);
    const qint32 ints[] = {INT32_MIN, -100000, -1, 0, 1, 255, 256, INT32_MAX};
    for (size_t i = 0; i + 1 < std::size(ints); ++i)
        EXPECT_LT(cdxIntegerKey(ints[i]), cdxIntegerKey(ints[i + 1])) << ints[i];
    for (qint32 v : ints) EXPECT_EQ(cdxIntegerFromKey(cdxIntegerKey(v)), v);
    const QDate dates[] = {QDate(), QDate(1, 1, 1), QDate(1814, 3, 9), QDate(2024, 2, 29)};
    for (size_t i = 0; i + 1 < std::size(dates); ++i)
        EXPECT_LT(cdxDateKey(dates[i]), cdxDateKey(dates[i + 1]));
    EXPECT_EQ(cdxDateFromKey(cdxDateKey(QDate(2024, 2, 29))), QDate(2024, 2, 29));
    EXPECT_LT(cdxNullableKey(std::nullopt, 3), cdxNullableKey(QByteArray(" "), 3));
}

TEST(CdxKey, KeyForFieldValues) {
    struct Case {
        Value value;
        FieldType type;
        int length;
        bool nullable;
        std::optional<QByteArray> hex;
    };
    const Case cases[] = {
        {Value::text(QStringLiteral("Ab")), FieldType::Character, 4, false, "41622020"},
        {Value::number(-1), FieldType::Integer, 4, false, "7fffffff"},
        {Value::number(1), FieldType::Numeric, 8, false, "bff0000000000000"},
        {Value::number(1), FieldType::Currency, 8, false, "bff0000000000000"},
        {Value::date(QDate(2000, 1, 1)), FieldType::Date, 8, false, "c142b42c80000000"},
        {Value::logical(false), FieldType::Logical, 1, false, "46"},
        {Value::null(), FieldType::Integer, 5, true, "0000000000"},
        {Value::number(1), FieldType::Integer, 5, true, "8080000001"},
        {Value::null(), FieldType::Integer, 4, false, std::nullopt},     // not nullable
        {Value::text("x"), FieldType::Numeric, 8, false, std::nullopt},  // wrong kind
        {Value::number(1e10), FieldType::Integer, 4, false, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto k = cdxKeyForValue(c.value, c.type, c.length, c.nullable);
        ASSERT_EQ(k.has_value(), c.hex.has_value());
        if (k) {
            EXPECT_EQ(k->toHex(), *c.hex);
        }
    }
    EXPECT_EQ(cdxKeyLengthFor(FieldType::Integer, 4, true), 5);
    EXPECT_EQ(cdxKeyLengthFor(FieldType::Date, 8), 8);
    EXPECT_EQ(cdxKeyLengthFor(FieldType::Character, 30), 30);
}
