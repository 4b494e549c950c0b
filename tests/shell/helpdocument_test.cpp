// The help document the build lays out, as pdftotext reads it, and "Довідка" > "Допомога"
// handing it to the desktop's viewer.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "../../tools/mkdata/mkdata.h"
#include "kernel/administration.h"
#include "peers.h"
#include "platform/messages.h"
#include "platform/runcontext.h"
#include "shell/mavazeru.h"
#include "shell/menutable.h"
#include "waitfor.h"

namespace {

const QString kHelp = QStringLiteral(VESSAR_HELP_PDF);

}  // namespace

// Every window the program has is described, in Ukrainian text a PDF reader can extract.
TEST(HelpDocument, BuiltIntoTheProgramFolderAndReadAsUkrainianText) {
    ASSERT_TRUE(QFileInfo(kHelp).isFile()) << kHelp.toStdString();
    EXPECT_EQ(QFileInfo(kHelp).dir().dirName(), QStringLiteral("doc"));
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    VESSAR_NEED_PEER(!pdftotext.isEmpty(), "poppler-utils is not installed");
    QProcess p;
    p.start(pdftotext,
            {QStringLiteral("-enc"), QStringLiteral("UTF-8"), kHelp, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    const QString text = QString::fromUtf8(p.readAllStandardOutput()).simplified();
    for (const char* phrase :
         {"Довідка користувача", "Головне вікно", "Відкриття бази даних", "Браузер документів",
          "Картка документа", "Вибране", "Пошук", "Вибірка", "Переліки і замовлення",
          "Майстер побудови звітів", "Настройки", "Індексація", "Архівація Бази Даних",
          "Реанімація БД", "майстер оновлення", "Журнал доступу", "Властивості бази даних",
          "Допомога"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(phrase))) << phrase;
}

// The menu row opens the shipped document with the desktop's viewer: no "Path not found".
TEST(HelpDocument, HelpMenuHandsTheDocumentToTheViewer) {
    QTemporaryDir tmp;
    const QString prog = tmp.filePath(QStringLiteral("prog"));
    ASSERT_TRUE(mkdata::layOut(QStringLiteral(VESSAR_SOURCE_DIR "/data/rows"), prog));
    ASSERT_TRUE(shell::createmenu(prog + QStringLiteral("/data"), false));
    ASSERT_TRUE(QDir().mkpath(prog + QStringLiteral("/doc")));
    const QString shipped = prog + QStringLiteral("/doc/Vessar_Orvik.pdf");
    ASSERT_TRUE(QFile::copy(kHelp, shipped));
    // The desktop's tools, as a desktop with a PDF viewer answers; the opener writes down
    // what it was given.
    const QString bin = tmp.filePath(QStringLiteral("bin"));
    const QString record = tmp.filePath(QStringLiteral("opened.txt"));
    ASSERT_TRUE(QDir().mkpath(bin));
    for (const auto& [name, body] :
         {std::pair{"xdg-mime", QStringLiteral("#!/bin/sh\necho viewer.desktop\n")},
          std::pair{"xdg-open", QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" > '") + record +
                                    QStringLiteral(".part' && mv '") + record +
                                    QStringLiteral(".part' '") + record + QStringLiteral("'\n")}}) {
        QFile f(bin + u'/' + QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(body.toUtf8());
        f.close();
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ':' + path);

    platform::RunContext context = *platform::RunContext::forProgramFolder(prog);
    platform::ScriptedMessages messages;
    context.messages = &messages;
    kernel::GrantAllAdministration admin;
    shell::mavazeru main(context, admin);
    main.start(false);
    main.activated();
    QAction* help = main.menuAction(QStringLiteral("J1"));
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->text(), QStringLiteral("Допомога"));
    help->trigger();
    const bool opened = testgui::waitFor([&] { return QFile::exists(record); }, 20000);
    qputenv("PATH", path);
    ASSERT_TRUE(opened) << (messages.asked().isEmpty() ? std::string()
                                                       : messages.last().text.toStdString());
    QFile f(record);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QFileInfo(QString::fromUtf8(f.readAll()).trimmed()).canonicalFilePath(),
              QFileInfo(shipped).canonicalFilePath());
    EXPECT_TRUE(messages.asked().isEmpty()) << messages.last().text.toStdString();
}
