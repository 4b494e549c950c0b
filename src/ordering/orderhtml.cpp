#include "ordering/orderhtml.h"

#include <libxml/tree.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

#include "ordering/listdocument.h"
#include "platform/archiver.h"

namespace ordering {

namespace {

const QString kPage = QStringLiteral("Order.htm");
const QString kHeader = QStringLiteral("OrderData.xml");

platform::Status badFormat() {
    return platform::Status::fail(QStringLiteral("Не правильний формат файлу."));
}

QString elementText(xmlNode* n) {
    xmlChar* c = xmlNodeGetContent(n);
    const QString s = c ? QString::fromUtf8(reinterpret_cast<const char*>(c)) : QString();
    xmlFree(c);
    return s;
}

}  // namespace

QString zamName(const QString& chosen) {
    const QFileInfo fi(chosen);
    if (fi.suffix().compare(QLatin1String("zam"), Qt::CaseInsensitive) == 0) return chosen;
    const QString base = fi.suffix().isEmpty() ? chosen
                                               : chosen.left(chosen.size() - fi.suffix().size() - 1);
    return base + QStringLiteral(".zam");
}

platform::Status writeOrderFile(const QString& zamPath, const QString& body,
                                const QString& headerFile) {
    const QFileInfo target(zamPath);
    QTemporaryDir work(target.absolutePath() + QStringLiteral("/.order-XXXXXX"));
    if (!work.isValid())
        return platform::Status::fail(QStringLiteral("Не вдається зформувати файл замовлення"));
    const QString page = work.filePath(kPage);
    if (platform::Status s = writeFileReplacing(page, htmlBytes(orderPage(body))); !s) return s;
    QStringList files{page};
    if (QFileInfo::exists(headerFile)) {
        if (!QFile::copy(headerFile, work.filePath(kHeader)))
            return platform::Status::fail(QStringLiteral("Не вдалося скопіювати ") + headerFile);
        files << work.filePath(kHeader);
    }
    // The archive is made complete beside the target, then put in its place.
    const QString packed = work.filePath(QStringLiteral("order.zip"));
    if (platform::Status s = platform::Archiver::add(packed, files); !s) return s;
    if (std::rename(QFile::encodeName(packed).constData(),
                    QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        return platform::Status::fail(QStringLiteral("Не вдалося записати ") + zamPath);
    return platform::Status::ok();
}

platform::Result<OpenedOrder> readOrderFile(const QString& zamPath, const QString& workFolder) {
    using R = platform::Result<OpenedOrder>;
    auto members = platform::Archiver::members(zamPath);
    if (!members || members->size() != 2) return R(badFormat());
    bool page = false, header = false;
    for (const platform::ArchiveMember& m : *members) {
        if (m.name.compare(kPage, Qt::CaseInsensitive) == 0 && !page && m.size <= kOrderPageLimit)
            page = true;
        else if (m.name.compare(kHeader, Qt::CaseInsensitive) == 0 && !header &&
                 m.size <= kOrderHeaderLimit)
            header = true;
        else
            return R(badFormat());
    }
    if (!page || !header) return R(badFormat());
    if (!platform::Archiver::extract(zamPath, {kPage, kHeader}, workFolder)) return R(badFormat());
    OpenedOrder out;
    const QDir dir(workFolder);
    for (const QString& name : dir.entryList(QDir::Files)) {
        QFile f(dir.filePath(name));
        const bool isPage = name.compare(kPage, Qt::CaseInsensitive) == 0;
        const qint64 limit = isPage ? kOrderPageLimit : kOrderHeaderLimit;
        // Sizes are checked again on what was written: a member may unpack to more than its
        // entry says.
        if (f.size() > limit || !f.open(QIODevice::ReadOnly)) return R(badFormat());
        (isPage ? out.page : out.header) = f.read(limit + 1);
    }
    if (out.page.isEmpty() || out.header.isEmpty()) return R(badFormat());
    return out;
}

QString supplierMailbox(const QString& htmFolder) {
    auto doc = loadXml(QDir(htmFolder).filePath(QStringLiteral("TarveskData.xml")));
    if (!doc) return kDefaultOrderMailbox;
    int group = 0;
    for (xmlNode* g = xmlDocGetRootElement(doc->get())->children; g; g = g->next) {
        if (g->type != XML_ELEMENT_NODE || ++group != 3) continue;
        const QString mail = elementText(childElement(g, "c4")).trimmed();
        if (!mail.isEmpty()) return mail;
    }
    return kDefaultOrderMailbox;
}

QString sentFileName(const QString& sentFolder) {
    static qint64 last = 0;
    qint64 n = QDateTime::currentMSecsSinceEpoch() % 100000000;
    if (n <= last) n = last + 1;
    for (;; ++n) {
        const QString name = QDir(sentFolder).filePath(
            QStringLiteral("UserName%1.zam").arg(n % 100000000, 8, 10, QLatin1Char('0')));
        if (!QFileInfo::exists(name)) {
            last = n;
            return name;
        }
    }
}

}  // namespace ordering
