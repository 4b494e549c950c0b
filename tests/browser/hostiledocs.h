#pragma once
// Documents full of script: every long text field of the sample's documents holds an image
// whose error handler, or a script element, would set a mark and change the title if it ran.

#include <gtest/gtest.h>

#include <QStringList>

#include "platform/gui/htmlview.h"
#include "xbase/database.h"
#include "xbase/table.h"

namespace hostiledocs {

inline const QStringList kPayloads = {
    QStringLiteral("<img src=x onerror=\"hostileRan=1;document.title='pwned'\">"),
    QStringLiteral("<script>hostileRan=1;document.title='pwned'</script>"),
};

inline testing::AssertionResult spoilDocuments(const QString& folder) {
    auto db = xbase::Database::open(folder + QStringLiteral("/edb.dbc"));
    if (!db) return testing::AssertionFailure() << db.message().toStdString();
    auto t = (*db)->openTable(QStringLiteral("docs"), xbase::OpenMode::Exclusive);
    if (!t) return testing::AssertionFailure() << t.message().toStdString();
    QList<int> fields;
    for (int f = 0; f < (*t)->fieldCount(); ++f) {
        const xbase::Field& d = (*t)->field(f);
        if (d.type == xbase::FieldType::Memo ||
            (d.type == xbase::FieldType::Character && d.length >= 60))
            fields << f;
    }
    if (fields.isEmpty()) return testing::AssertionFailure() << "no text fields";
    for (uint32_t r = 1; r <= (*t)->recordCount(); ++r)
        for (int i = 0; i < fields.size(); ++i) {
            const QString value = kPayloads[(int(r) + i) % 2] + QStringLiteral(" ДСТУ %1").arg(r);
            if (auto s = (*t)->replace(r, (*t)->field(fields[i]).name, xbase::Value::text(value));
                !s)
                return testing::AssertionFailure() << s.message().toStdString();
        }
    return testing::AssertionSuccess();
}

// Whether the payload's script ran, and how many of its script elements and handlers are
// left in the page (the page's own are not counted).
inline QString traces(platform::HtmlView* view) {
    auto r = view->runScriptSync(QStringLiteral(
        "String(window.hostileRan) + '|' + (document.title == 'pwned') + '|' + "
        "Array.from(document.querySelectorAll('*')).filter(function (e) {"
        "  return (e.tagName == 'SCRIPT' && e.text.indexOf('hostileRan') >= 0) ||"
        "    Array.from(e.attributes).some(function (a) {"
        "      return a.name.indexOf('on') == 0 && a.value.indexOf('hostileRan') >= 0; });"
        "}).length"));
    return r ? r->toString() : QStringLiteral("no answer");
}

}  // namespace hostiledocs
