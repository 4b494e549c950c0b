// Feeds arbitrary text to the expression parser, the printer (whose output must parse to the
// same text again), and to compiling and evaluating against a few typed columns.
#include <QByteArray>
#include <QDate>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "platform/text.h"
#include "xbase/expr.h"
#include "xbase/exprrecords.h"

using namespace xbase;

namespace {

MemoryRecords& records() {
    static MemoryRecords r = [] {
        MemoryRecords m(QStringLiteral("T"), {{QStringLiteral("NAME"), FieldType::Character, 20, 0},
                                              {QStringLiteral("N"), FieldType::Numeric, 10, 2},
                                              {QStringLiteral("D"), FieldType::Date, 8, 0},
                                              {QStringLiteral("L"), FieldType::Logical, 1, 0},
                                              {QStringLiteral("M"), FieldType::Memo, 4, 0}});
        m.append({Value::text(QStringLiteral("Вимоги безпеки")), Value::number(-12.5),
                  Value::date(QDate(2024, 2, 29)), Value::logical(true),
                  Value::text(QStringLiteral("довгий\r\nтекст"))});
        m.append({Value::null(), Value::null(), Value::null(), Value::null(), Value::null()}, true);
        return m;
    }();
    return r;
}

void run(const QString& text) {
    auto tree = parseExpression(text);
    if (tree && *tree) {
        const QString printed = printExpression(**tree);
        auto again = parseExpression(printed);
        // What the printer writes reads back as the same expression.
        if (!again || !*again || printExpression(**again) != printed) std::abort();
    }
    MemoryRecords& r = records();
    for (const RecordSchema* schema :
         {static_cast<const RecordSchema*>(&r), static_cast<const RecordSchema*>(nullptr)}) {
        auto e = Expression::compile(text, schema);
        if (!e) continue;
        (void)e->type();
        for (int rec = 1; rec <= r.count(); ++rec) {
            r.go(rec);
            (void)e->evaluate(r);
            ExprSettings exact;
            exact.exact = true;
            (void)e->test(r, exact);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const QByteArray in(reinterpret_cast<const char*>(data), qsizetype(size));
    run(QString::fromUtf8(in));
    run(platform::decode(in, platform::CodePage::Windows1251));
    return 0;
}
