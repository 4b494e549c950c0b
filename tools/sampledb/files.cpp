#include "files.h"

#include <QSaveFile>

#include "content.h"
#include "platform/text.h"

namespace sampledb {

namespace {

void le16(QByteArray& b, quint16 v) {
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}

void le32(QByteArray& b, quint32 v) {
    for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xFF));
}

QString xmlEscape(const QString& s) {
    QString out = s;
    out.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    out.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    out.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    out.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    return out;
}

struct Field {
    const char* name;
    const char* id;
    int type;
    const char* caption;
    bool enciphered;
};

QString attr(const char* name, const QString& value) {
    return QStringLiteral(" %1=\"%2\"").arg(QLatin1String(name), xmlEscape(value));
}

// A print or order list: the level of docs, its fields, and a nested level of amendments.
// Every start and end tag of a fld stands on its own line, as the settings dialog expects.
QString listLevel(const char* tag, bool decipher, bool withAmendments, bool documents) {
    static const Field fields[] = {
        {"caption", "docs_caption", 1, "Позначення", true},
        {"nameua", "docs_nameua", 1, "Назва", true},
        {"kst", "docs_kst", 1, "Стан", false},
        {"dv", "docs_dv", 4, "Дата введення в дію", false},
        {"wd", "docs_wd", 4, "Дата скасування", false},
        {"kps", "docs_kps", 3, "Кількість сторінок", false},
    };
    QString x = QStringLiteral("        <%1>\r\n").arg(QLatin1String(tag));
    x += QStringLiteral(
        "<fld name=\"docs\" type=\"-1\" visible=\"true\" Caption=\"Документи\">\r\n");
    for (const Field& f : fields) {
        if (!documents && QByteArray(f.name) != "caption" && QByteArray(f.name) != "nameua")
            continue;
        const bool visible = QByteArray(f.name) != "kps";
        x += QStringLiteral("<fld name=\"%1\" visible=\"%2\" Caption=\"%3\"")
                 .arg(QLatin1String(f.name), visible ? QStringLiteral("true") : QString(),
                      xmlEscape(QString::fromUtf8(f.caption)));
        x += attr("id", QLatin1String(f.id)) + attr("type", QString::number(f.type));
        if (decipher && f.enciphered) x += attr("DisplayFunction", QStringLiteral("decr"));
        x += QStringLiteral(">\r\n</fld>\r\n");
    }
    if (withAmendments && documents) {
        x += QStringLiteral(
            "<fld name=\"az\" id=\"docs_az\" type=\"5\" visible=\"true\" Caption=\"Зміни\" "
            "ShowType=\"1\" delimiter=\"; \">\r\n");
        x += QStringLiteral(
            "<fld name=\"az\" visible=\"true\" Caption=\"Позначення зміни\" id=\"docs_az_az\" "
            "type=\"1\">\r\n</fld>\r\n");
        x += QStringLiteral(
            "<fld name=\"dv\" visible=\"true\" Caption=\"Дата введення зміни\" id=\"docs_az_dv\" "
            "type=\"4\">\r\n</fld>\r\n");
        x += QStringLiteral("</fld>\r\n");
    }
    x += QStringLiteral("</fld>\r\n");
    x += QStringLiteral("        </%1>\r\n").arg(QLatin1String(tag));
    return x;
}

QString searchList(bool decipher, bool documents) {
    const QString decr = decipher ? QStringLiteral(" DisplayFunction=\"decr\"") : QString();
    QString x = QStringLiteral("          <SearchList>\r\n            <fld name=\"docs\">\r\n");
    x += QStringLiteral(
             "              <field id=\"docs_caption\" Caption=\"Позначення\" "
             "IndexLen=\"30\"%1/>\r\n")
             .arg(decr);
    x += QStringLiteral(
             "              <field id=\"docs_nameua\" Caption=\"Назва\" "
             "IndexLen=\"30\"%1/>\r\n")
             .arg(decr);
    if (!documents) return x + QStringLiteral("            </fld>\r\n          </SearchList>\r\n");
    x += QStringLiteral(
        "              <field id=\"docs_tru\" Caption=\"Назва російською\" "
        "IndexLen=\"30\"/>\r\n");
    x += QStringLiteral(
        "              <field id=\"docs_annot\" Caption=\"Сфера застосування\" "
        "IndexLen=\"20\"/>\r\n");
    x += QStringLiteral(
        "              <field id=\"docs_kst\" Caption=\"Стан\" IndexLen=\"0\"/>\r\n");
    x += QStringLiteral(
        "              <field id=\"docs_az\" Caption=\"Зміни\" IndexLen=\"0\">\r\n"
        "                <field id=\"docs_az_az\" Caption=\"Позначення зміни\" "
        "IndexLen=\"20\"/>\r\n              </field>\r\n");
    x += QStringLiteral(
        "              <field id=\"docs_rx\" Caption=\"Замінений на\">\r\n"
        "                <field id=\"docs_rx_rx\" Caption=\"Замінюючий документ\" "
        "IndexLen=\"20\"/>\r\n              </field>\r\n");
    x += QStringLiteral("            </fld>\r\n          </SearchList>\r\n");
    return x;
}

QString schema(const QString& name, bool decipher, bool full, bool documents) {
    QString x = QStringLiteral("    <schema name=\"%1\">\r\n      <VisualSettings>\r\n")
                    .arg(xmlEscape(name));
    x += QStringLiteral("        <ScreenSettings>\r\n") + searchList(decipher, documents) +
         QStringLiteral("        </ScreenSettings>\r\n");
    x += listLevel("PrintList", decipher, full, documents);
    x += listLevel("OrderList", decipher, false, documents);
    x += QStringLiteral("      </VisualSettings>\r\n    </schema>\r\n");
    return x;
}

}  // namespace

QByteArray flagPicture(quint8 red, quint8 green, quint8 blue) {
    const int w = 16, h = 16, row = w * 3;  // 48 bytes: already a multiple of 4
    QByteArray b;
    b.append("BM");
    le32(b, quint32(54 + row * h));
    le32(b, 0);
    le32(b, 54);
    le32(b, 40);
    le32(b, quint32(w));
    le32(b, quint32(h));
    le16(b, 1);
    le16(b, 24);
    le32(b, 0);
    le32(b, quint32(row * h));
    le32(b, 2835);
    le32(b, 2835);
    le32(b, 0);
    le32(b, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int dx = 2 * x - 15, dy = 2 * y - 15;
            const bool inside = dx * dx + dy * dy <= 13 * 13;
            b.append(char(inside ? blue : 0xFF));
            b.append(char(inside ? green : 0xFF));
            b.append(char(inside ? red : 0xFF));
        }
    }
    return b;
}

QByteArray attachedPdf(const QString& caption) {
    const QByteArray title = Content::fileStem(caption).toLatin1();
    const QByteArray stream = "BT /F1 18 Tf 72 760 Td (" + title + ") Tj ET";
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream +
            "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<int> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << int(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const int xref = int(pdf.size());
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (int off : offsets) pdf += QByteArray::number(off).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

QByteArray attachedText(const QString& caption, const QString& name) {
    return platform::encode(caption + QStringLiteral("\r\n\r\n") + name +
                                QStringLiteral("\r\n\r\nТекст документа в зразковій базі не "
                                               "наводиться.\r\n"),
                            platform::CodePage::Windows1251);
}

QByteArray usersSettingsXml(bool decipher, bool documents) {
    QString x = QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<users>\r\n");
    x += QStringLiteral(
        "  <User Id=\"DefaultUser\">\r\n    <CurrentSchema name=\"DefaultSchema\"/>\r\n");
    x += schema(QStringLiteral("DefaultSchema"), decipher, true, documents);
    x += schema(QStringLiteral("Скорочена"), decipher, false, documents);
    x += QStringLiteral("  </User>\r\n");
    x += QStringLiteral(
        "  <User Id=\"defaultuser\">\r\n    <CurrentSchema name=\"DefaultSchema\"/>\r\n");
    x += schema(QStringLiteral("DefaultSchema"), decipher, true, documents);
    x += QStringLiteral("  </User>\r\n</users>\r\n");
    return platform::encode(x, platform::CodePage::Windows1251);
}

platform::Status writeFileAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        return platform::Status::fail(QStringLiteral("Не вдалося записати %1").arg(path));
    return platform::Status::ok();
}

}  // namespace sampledb
