#include "browser/linkcases.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace browsing {

namespace {

const QStringList& relatedKeys() {
    static const QStringList keys{QStringLiteral("DOCS_RX_RX"),   QStringLiteral("DOCS_RX_RXID"),
                                  QStringLiteral("DOCS_XR_XRID"), QStringLiteral("DOCS_RZ_RZID"),
                                  QStringLiteral("DOCS_PI_PIID"), QStringLiteral("DOCS_II_IIID")};
    return keys;
}

// The text after the last period of the last path component.
bool hasExtension(const QString& value) {
    const qsizetype slash = std::max(value.lastIndexOf(u'/'), value.lastIndexOf(u'\\'));
    const QString last = value.mid(slash + 1);
    const qsizetype dot = last.lastIndexOf(u'.');
    return dot >= 0 && dot < last.size() - 1;
}

// The entry of a folder whose name matches case-blind.
std::optional<QString> entryOf(const QString& folder, const QString& name) {
    const QDir dir(folder);
    if (QFileInfo(dir.filePath(name)).isFile()) return dir.filePath(name);
    for (const QString& e : dir.entryList(QDir::Files | QDir::Hidden))
        if (e.compare(name, Qt::CaseInsensitive) == 0) return dir.filePath(e);
    return std::nullopt;
}

}  // namespace

std::optional<QString> bareFileName(const QString& name) {
    if (name.isEmpty() || name.trimmed().isEmpty() || name.contains(QStringLiteral("..")))
        return std::nullopt;
    for (QChar c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 0x20) return std::nullopt;
    return name;
}

LinkCase linkCase(const QString& key, const QString& value) {
    LinkCase out;
    out.key = key.toUpper();
    out.value = value.toUpper().replace(QStringLiteral("%20"), QStringLiteral(" "));
    if (relatedKeys().contains(out.key)) {
        out.kind = LinkCase::Kind::Related;
    } else if (hasExtension(out.value)) {
        // A two-character flag, an at sign, then the name.
        const QString name = out.value.mid(3);
        if (auto bare = bareFileName(name)) {
            out.kind = LinkCase::Kind::AttachedFile;
            out.fileName = *bare;
        } else {
            out.kind = LinkCase::Kind::BadFileName;
            out.fileName = name;
        }
    } else if (out.key != QLatin1String("FPDF")) {
        out.kind = LinkCase::Kind::ReferenceValue;
    } else {
        out.kind =
            out.value.isEmpty() ? LinkCase::Kind::EmptyFileName : LinkCase::Kind::BadFileName;
        out.fileName = out.value;
    }
    return out;
}

QString attachedFilePath(const QString& folder, const QString& name, bool* found) {
    if (found) *found = false;
    const QString built = QDir(folder).filePath(name);
    if (auto e = entryOf(folder, name)) {
        if (found) *found = true;
        return *e;
    }
    const QString ext = QFileInfo(name).suffix();
    QString other;
    if (ext.compare(QStringLiteral("pdf"), Qt::CaseInsensitive) == 0)
        other = name.left(name.size() - 1);
    else if (ext.compare(QStringLiteral("pd"), Qt::CaseInsensitive) == 0)
        other = name + u'F';
    if (!other.isEmpty())
        if (auto e = entryOf(folder, other)) {
            if (found) *found = true;
            return *e;
        }
    return built;
}

}  // namespace browsing
