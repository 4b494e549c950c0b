#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/letter.h"
#include "pymail.h"

using namespace platform;
using pymail::parse;

namespace {

void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(Letter, MultipartReadByPythonEmail) {
    QTemporaryDir tmp;
    QByteArray bytes55(55, '\0');
    for (int i = 0; i < 55; ++i) bytes55[i] = char(255 - i * 4);
    ASSERT_EQ(bytes55.size(), 55);
    writeFile(tmp.filePath("order.zip"), bytes55);
    writeFile(tmp.filePath("empty"), QByteArray());
    writeFile(tmp.filePath("Замовлення №5.rtf"), "{\\rtf1}");
    LetterContent l;
    l.from = "shop@example.com";
    l.to = "orders@supplier.ua\r\nBcc: victim@example.com";
    l.subject = "Замовлення від ТОВ \"Ромашка\"\r\nBcc: victim@example.com";
    l.message_text = "Рядок 1\n.\nРядок 3";
    l.file_list = {tmp.filePath("order.zip"), tmp.filePath("empty"),
                   tmp.filePath("Замовлення №5.rtf")};
    const QString eml = tmp.filePath("e_ABCDEFGH.eml");
    const QString boundary = get_new_boundary();
    ASSERT_TRUE(prepare_letter(l, eml, tmp.filePath("base64.txt"), boundary));

    const QByteArray raw = readFile(eml);
    // Every line ends with CR LF; the headers are plain ASCII.
    EXPECT_EQ(raw.count('\n'), raw.count("\r\n"));
    const QByteArray head = raw.left(raw.indexOf("\r\n\r\n"));
    for (char c : head) EXPECT_LT(static_cast<unsigned char>(c), 128u);
    EXPECT_TRUE(raw.endsWith("--" + boundary.toLatin1() + "--\r\n"));
    // The 55-byte file: one line of 72 characters and one of four.
    EXPECT_TRUE(raw.contains("\r\n\r\n" + bytes55.left(54).toBase64() + "\r\n" +
                             bytes55.mid(54).toBase64() + "\r\n--"));
    // The empty file: its blank line is followed by the next boundary.
    EXPECT_TRUE(raw.contains("filename=\"empty\"\r\n\r\n--" + boundary.toLatin1()));

    const QString out = parse(eml);
    EXPECT_TRUE(out.contains("subject=Замовлення від ТОВ \"Ромашка\"Bcc: victim@example.com\n"))
        << out.toStdString();
    EXPECT_TRUE(raw.contains("\r\nTo: orders@supplier.uaBcc: victim@example.com\r\n"));
    EXPECT_TRUE(out.contains("to=orders@supplier.uaBcc"));
    EXPECT_TRUE(out.contains("bcc=None\n"));
    EXPECT_TRUE(out.contains("from=shop@example.com\n"));
    EXPECT_TRUE(out.contains("date=True\n"));
    EXPECT_TRUE(out.contains("msgid=True\n"));
    EXPECT_TRUE(out.contains("text=Рядок 1|.|Рядок 3\n")) << out.toStdString();
    EXPECT_TRUE(out.contains(
        "file=order.zip:application/zip:" + QString::fromLatin1(bytes55.toHex()) + "\n"));
    EXPECT_TRUE(out.contains("file=empty:application/octet-stream:\n"));
    EXPECT_TRUE(out.contains("file=Замовлення №5.rtf:" + get_content_type("x.rtf") + ":" +
                             QString::fromLatin1(QByteArray("{\\rtf1}").toHex()) + "\n"))
        << out.toStdString();

    // A second letter has another boundary.
    EXPECT_NE(get_new_boundary(), boundary);
    EXPECT_EQ(boundary.size(), 23);
    EXPECT_TRUE(boundary.startsWith("-----"));
}

TEST(Letter, SinglePartAndFailures) {
    QTemporaryDir tmp;
    LetterContent l;
    l.from = "a@b.c";
    l.to = "d@e.f";
    l.subject = "Plain";
    l.message_text = "Text";
    l.file_list = {QString(), tmp.filePath("ignored.zip")};
    const QString eml = tmp.filePath("e.eml");
    ASSERT_TRUE(prepare_letter(l, eml, tmp.filePath("base64.txt"), get_new_boundary()));
    const QByteArray raw = readFile(eml);
    EXPECT_FALSE(raw.contains("multipart"));
    EXPECT_TRUE(raw.endsWith("\r\n\r\nText\r\n"));
    EXPECT_TRUE(parse(eml).contains("text=Text|\n"));

    // An attachment that cannot be read fails the letter; so does a letter file that cannot
    // be created.
    l.file_list = {tmp.filePath("missing.zip")};
    EXPECT_FALSE(prepare_letter(l, eml, tmp.filePath("base64.txt"), get_new_boundary()));
    const Status st = prepare_letter(l, tmp.filePath("no/such/e.eml"), tmp.filePath("b64"), "b");
    EXPECT_EQ(st.message(), "Ошибка создания писма.");

    EXPECT_EQ(get_content_type("noext"), "application/octet-stream");
    EXPECT_EQ(get_content_type("a.html"), "text/html");
    EXPECT_EQ(get_content_type("a.htmlx"), "text/html");  // the longest leading part: .html
    EXPECT_TRUE(letter_file_name("/t/").startsWith("/t/e_"));
    EXPECT_EQ(letter_file_name("/t/").size(), QString("/t/e_12345678.eml").size());
}

TEST(Letter, Base64FileLines) {
    QTemporaryDir tmp;
    for (int size : {0, 1, 2, 54, 55, 108, 100000}) {
        QByteArray data(size, '\0');
        for (int i = 0; i < size; ++i) data[i] = char(i * 7);
        writeFile(tmp.filePath("in"), data);
        ASSERT_TRUE(base64encode(tmp.filePath("in"), tmp.filePath("out")));
        const QByteArray out = readFile(tmp.filePath("out"));
        QByteArray joined;
        const QList<QByteArray> lines = out.split('\n');
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            EXPECT_TRUE(lines[i].endsWith('\r'));
            if (i + 2 < lines.size()) {
                EXPECT_EQ(lines[i].size(), 73);
            }
            joined += lines[i].chopped(1);
        }
        EXPECT_TRUE(size == 0 ? out.isEmpty() : out.endsWith("\r\n"));
        EXPECT_EQ(QByteArray::fromBase64(joined), data) << size;
    }
}
