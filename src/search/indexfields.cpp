#include "search/indexfields.h"

#include <QFile>
#include <QXmlStreamReader>

#include "platform/paths.h"
#include "platform/text.h"

namespace search {

using platform::Result;

namespace {

bool equalsNoCase(QStringView a, const char* b) {
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

QString attr(const QXmlStreamAttributes& a, const char* name) {
    for (const QXmlStreamAttribute& x : a)
        if (equalsNoCase(x.name(), name)) return x.value().toString();
    return QString();
}

// The text of the document: its declaration decides, Windows-1251 when it names none.
QString decodeXml(const QByteArray& xml) {
    const QByteArray head = xml.left(200).toLower();
    if (head.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(xml.mid(3));
    if (head.contains("encoding=\"utf-8\"") || head.contains("encoding='utf-8'"))
        return QString::fromUtf8(xml);
    return platform::decode(xml, platform::CodePage::Windows1251);
}

}  // namespace

QString usersSettingsPath(const QString& databaseFolder) {
    return platform::resolvePath(QStringLiteral("UsersSettings/usersSettings.xml"), databaseFolder);
}

Result<QList<IndexField>> parseIndexFields(const QByteArray& xml) {
    QXmlStreamReader r(decodeXml(xml));
    // The element path that leads to the search list, each step with the attribute that
    // must match (none for the structural steps).
    struct Step {
        const char* tag;
        const char* attr;
        const char* value;
    };
    static const Step path[] = {
        {"users", nullptr, nullptr},
        {"User", "Id", "DefaultUser"},
        {"schema", "name", "DefaultSchema"},
        {"VisualSettings", nullptr, nullptr},
        {"ScreenSettings", nullptr, nullptr},
        {"SearchList", nullptr, nullptr},
        {"fld", "name", "docs"},
    };
    const int pathLen = int(std::size(path));
    int matched = 0;  // steps of the path the open elements match
    int depth = 0;
    bool found = false;
    QList<IndexField> fields;
    while (!r.atEnd()) {
        const auto t = r.readNext();
        if (t == QXmlStreamReader::StartElement) {
            ++depth;
            if (matched == pathLen) {
                // Children (depth pathLen + 1) and grandchildren (pathLen + 2) of the list.
                if (depth <= pathLen + 2) {
                    const QXmlStreamAttributes a = r.attributes();
                    bool ok = false;
                    const int len = attr(a, "IndexLen").trimmed().toInt(&ok);
                    if (ok && len > 0)
                        fields.push_back({attr(a, "id").trimmed(), attr(a, "Caption"), len,
                                          attr(a, "DisplayFunction").trimmed()});
                }
            } else if (depth == matched + 1) {
                const Step& s = path[matched];
                if (equalsNoCase(r.name(), s.tag) &&
                    (!s.attr ||
                     attr(r.attributes(), s.attr)
                             .compare(QLatin1String(s.value), Qt::CaseInsensitive) == 0)) {
                    ++matched;
                    if (matched == pathLen) found = true;
                }
            }
        } else if (t == QXmlStreamReader::EndElement) {
            if (depth == matched) {
                --matched;
                if (found) break;  // the first such list counts
            }
            --depth;
        }
    }
    if (r.hasError() && !found) return Result<QList<IndexField>>::fail(r.errorString());
    if (!found) return Result<QList<IndexField>>::fail(QStringLiteral("SearchList"));
    return fields;
}

Result<QList<IndexField>> readIndexFields(const QString& databaseFolder) {
    QFile f(usersSettingsPath(databaseFolder));
    if (!f.open(QIODevice::ReadOnly)) return Result<QList<IndexField>>::fail(f.errorString());
    return parseIndexFields(f.readAll());
}

}  // namespace search
