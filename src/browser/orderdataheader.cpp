#include "browser/orderdataheader.h"

#include <QSaveFile>

#include "platform/text.h"

namespace browsing {

namespace {

QString escaped(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (QChar c : s) {
        switch (c.unicode()) {
            case '&':
                out += QStringLiteral("&amp;");
                break;
            case '<':
                out += QStringLiteral("&lt;");
                break;
            case '>':
                out += QStringLiteral("&gt;");
                break;
            case '"':
                out += QStringLiteral("&quot;");
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

QByteArray orderDataBytes(const OrderDataHeader& h) {
    auto item = [](const char* tag, const QString& caption, const QString& text) {
        return QStringLiteral("    <%1 Caption=\"%2\">%3</%1>\r\n")
            .arg(QString::fromLatin1(tag), escaped(caption), escaped(text));
    };
    QString xml = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
        "<?xml-stylesheet type=\"text/xsl\" href=\"OrdersOptions.xsl\"?>\r\n");
    xml += QStringLiteral("<OrderData Caption=\"%1\">\r\n  <a Caption=\"\">\r\n")
               .arg(escaped(h.rootCaption));
    xml += item("a1", QStringLiteral("Код бази"), h.code);
    xml += item("a2", QStringLiteral("Версія програми:"), h.version);
    xml += item("a4", QStringLiteral("Дата формування"),
                h.written.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
    xml += QStringLiteral("  </a>\r\n</OrderData>\r\n");
    return platform::encode(xml, platform::CodePage::Windows1251);
}

platform::Status writeOrderData(const QString& path, const OrderDataHeader& header) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(orderDataBytes(header)) < 0 || !f.commit())
        return platform::Status::fail(QStringLiteral("Не вдається записати файл ") + path);
    return platform::Status::ok();
}

}  // namespace browsing
