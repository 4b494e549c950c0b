#include "ordering/details.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include "catalogue/regext.h"
#include "catalogue/settings.h"
#include "catalogue/settingsdialog.h"
#include "platform/filerunner.h"
#include "platform/gui/htmlview.h"
#include "platform/messages.h"
#include "platform/secret.h"
#include "platform/text.h"
#include "testout.h"
#include "testutil.h"
#include "waitfor.h"

using namespace catalogue;
using ordering::loadxml;
using ordering::scanxmlnodes;

namespace {

// Field texts of a details file as an independent XML reader sees them ("" when the file is
// not well-formed), each line "group/field=text" or "group/field@Value=n".
QString readBack(const QString& path) {
    QProcess py;
    py.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral(
             "import sys, xml.dom.minidom as m\n"
             "d = m.parse(sys.argv[1])\n"
             "out = []\n"
             "for g in [n for n in d.documentElement.childNodes if n.nodeType == 1]:\n"
             "  for f in [n for n in g.childNodes if n.nodeType == 1]:\n"
             "    t = ''.join(c.data for c in f.childNodes if c.nodeType == 3)\n"
             "    if not any(c.nodeType == 1 for c in f.childNodes):\n"
             "      out.append(g.tagName + '/' + f.tagName + '=' + t)\n"
             "    if f.hasAttribute('Value'):\n"
             "      out.append(g.tagName + '/' + f.tagName + '@Value=' + f.getAttribute('Value'))\n"
             "sys.stdout.buffer.write('\\n'.join(out).encode('utf-8'))\n"),
         path});
    py.waitForFinished(20000);
    return py.exitCode() == 0 ? QString::fromUtf8(py.readAllStandardOutput()) : QString();
}

class DetailsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QDir().mkpath(dir.filePath("htm"));
        for (const char* f :
             {"UserData.xml", "TarveskData.xml", "OrdersOptions.xsl", "default.css"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(VESSAR_SOURCE_DIR "/htm/") + QLatin1String(f),
                                    dir.filePath(QStringLiteral("htm/") + QLatin1String(f))));
    }
    QString path(const char* f) { return dir.filePath(QStringLiteral("htm/") + QLatin1String(f)); }
    QTemporaryDir dir;
};

const QString kAwkward = QStringLiteral("ТОВ \"Зоря\" <b>&amp; 'ґ'</b> </UserData>");

TEST_F(DetailsTest, InstalledFilesRenderWithEveryFieldNamed) {
    for (const char* f : {"htm/UserData.xml", "htm/TarveskData.xml"}) {
        const DetailsPage page = loadxml(dir.path(), QLatin1String(f));
        ASSERT_TRUE(page.loaded) << f;
        EXPECT_FALSE(page.html.contains("<body"));
    }
    const QString user = loadxml(dir.path(), "htm/UserData.xml").html;
    for (const char* f : {"name", "phone", "contperson", "email", "fax", "admarea", "region",
                          "town", "postindex", "streethouse"})
        EXPECT_TRUE(user.contains(QStringLiteral("id=\"%1\"").arg(QLatin1String(f)))) << f;
    const QString supplier = loadxml(dir.path(), "htm/TarveskData.xml").html;
    for (const char* f : {"b2", "c2", "c3", "c4"})
        EXPECT_TRUE(supplier.contains(QStringLiteral("id=\"%1\"").arg(QLatin1String(f)))) << f;
}

TEST_F(DetailsTest, MissingOrBrokenFilesNameTheirPath) {
    QFile::remove(path("UserData.xml"));
    ASSERT_TRUE(cattest::writeFile(path("TarveskData.xml"), "<?xml version=\"1.0\"?><a><b>"));
    for (const char* f : {"htm/UserData.xml", "htm/TarveskData.xml"}) {
        const DetailsPage page = loadxml(dir.path(), QLatin1String(f));
        EXPECT_FALSE(page.loaded);
        EXPECT_EQ(page.html, QStringLiteral("Не вдалось завантажити файл ") +
                                 QDir::toNativeSeparators(dir.filePath(QLatin1String(f))));
    }
}

// Values with Cyrillic, quotes and markup are stored as text and read back equal; radio
// fields take their position (1 when none is checked); fields without Caption and fields
// (choices too) the form lacks stay; the declaration keeps Windows-1251.
TEST_F(DetailsTest, RoundTripKeepsTextAndTheFileWellFormed) {
    ASSERT_TRUE(cattest::writeFile(
        path("UserData.xml"),
        platform::encode(QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<?keep me?>\r\n"
            "<R Other=\"x\"><g Caption=\"Група\"><name Caption=\"Назва\">стара</name>"
            "<fixed>сталий</fixed><kept Caption=\"К\">було</kept>"
            "<pick Caption=\"В\" ControlType=\"Radio\" Value=\"2\"><o>а</o><o>б</o></pick>"
            "<none Caption=\"Н\" ControlType=\"Radio\"><o>а</o></none>"
            "<absent Caption=\"Б\" ControlType=\"Radio\" Value=\"3\"/></g>"
            "<h><town Caption=\"Місто\"/><deep Caption=\"Г\"><x "
            "Caption=\"в\">глибоко</x></deep></h>"
            "</R>\r\n"))));
    ordering::HeaderEntries e;
    e.texts = {
        {"name", kAwkward}, {"fixed", "змінено"}, {"town", "Київ \"Х\" <i>"}, {"deep", "новий"}};
    e.radios = {{"pick", 1}, {"none", 0}};
    ASSERT_TRUE(scanxmlnodes(dir.path(), "htm/UserData.xml", e));
    const QByteArray bytes = cattest::readFile(path("UserData.xml"));
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"windows-1251\"?>"))
        << bytes.left(60).toStdString();
    EXPECT_TRUE(bytes.contains("<?keep me?>"));
    EXPECT_TRUE(bytes.contains("Other=\"x\""));
    EXPECT_FALSE(bytes.contains("<b>"));
    EXPECT_EQ(readBack(path("UserData.xml")).toStdString(),
              (QStringLiteral("g/name=") + kAwkward +
               "\ng/fixed=сталий\ng/kept=було\ng/pick@Value=1\n"
               "g/none@Value=1\ng/absent=\ng/absent@Value=3\nh/town=Київ \"Х\" <i>\nh/deep=новий")
                  .toStdString());
    // The form made of the written file shows the values again.
    const DetailsPage page = loadxml(dir.path(), "htm/UserData.xml");
    ASSERT_TRUE(page.loaded);
    EXPECT_FALSE(page.html.contains("<b>"));
}

TEST_F(DetailsTest, UnreadableFileIsNotWritten) {
    ASSERT_TRUE(cattest::writeFile(path("UserData.xml"), "<broken"));
    EXPECT_FALSE(scanxmlnodes(dir.path(), "htm/UserData.xml", {}));
    EXPECT_EQ(cattest::readFile(path("UserData.xml")), "<broken");
}

// The pages of the settings dialog: a value typed into the customer's form and the supplier's
// form is in the files after "Ok"; other fields keep their values.
TEST_F(DetailsTest, DialogPagesWriteTypedValues) {
    ASSERT_TRUE(writeDefaultSettingsTable(settingsTablePath(dir.path())));
    ASSERT_TRUE(writeRegExt(regExtTablePath(dir.path()), {}));
    platform::ScriptedMessages messages;
    platform::DesktopLauncher launcher;
    Associations associations{launcher};
    platform::UserSecret secret{dir.filePath(QStringLiteral("config"))};
    SettingsContext c;
    c.programFolder = dir.path();
    c.messages = &messages;
    c.associations = &associations;
    c.secret = &secret;
    ordering::DetailsFiles forms;
    c.details = &forms;
    settings d(c);
    d.resize(760, 520);
    d.show();
    d.showPage(QStringLiteral("Реквізити користувача"));
    platform::HtmlView* user = d.detailsView(1);
    platform::HtmlView* supplier = d.detailsView(0);
    ASSERT_TRUE(user->waitUntilReady(20000));
    ASSERT_TRUE(supplier->waitUntilReady(20000));
    ASSERT_TRUE(user->runScriptSync(
        QStringLiteral("var e=document.getElementById('name'); e.focus(); e.value='';")));
    // Typed as keys into the focused box.
    user->setFocus();
    for (QChar ch : QStringLiteral("Зоря \"<1>\"")) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QWidget* target = user->focusProxy() ? user->focusProxy() : user;
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::sendEvent(target, &release);
    }
    // The page takes the keys in its own process: wait until it has them all.
    QString typed;
    testgui::waitFor([&] {
        auto v = user->runScriptSync(QStringLiteral("document.getElementById('name').value"));
        typed = v ? v->toString() : QString();
        return typed == QStringLiteral("Зоря \"<1>\"");
    });
    EXPECT_EQ(typed, QStringLiteral("Зоря \"<1>\""));
    ASSERT_TRUE(supplier->runScriptSync(
        QStringLiteral("document.getElementById('c4').value='zakaz@example.org';")));
    testgui::pause(300);  // the page is painted before the picture is taken
    const QImage shot = d.grab().toImage();
    testout::save(shot, QStringLiteral("details_userdata.png"));
    d.showPage(QStringLiteral("Реквізити ТАРВЕСК"));
    testgui::pause(300);
    testout::save(d.grab().toImage(), QStringLiteral("details_tarveskdata.png"));
    d.okButton()->click();
    EXPECT_FALSE(d.isVisible());
    const QString userBack = readBack(path("UserData.xml"));
    EXPECT_TRUE(userBack.contains(QStringLiteral("contacts/name=Зоря \"<1>\"\n")))
        << userBack.toStdString();
    EXPECT_TRUE(userBack.contains(QStringLiteral("address/town=\n")));
    const QString supplierBack = readBack(path("TarveskData.xml"));
    EXPECT_TRUE(supplierBack.contains(QStringLiteral("c/c4=zakaz@example.org")));
    EXPECT_TRUE(supplierBack.contains(QStringLiteral("a/a1=ДУЗ \"Тарвеск\"")));
}

}  // namespace
