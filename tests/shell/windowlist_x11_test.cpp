#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <memory>

#include "platform/messages.h"
#include "platform/windowlist.h"
#include "shell/startup.h"

namespace {

// A helper program showing one window on the real X server.
class TitledWindow {
  public:
    explicit TitledWindow(const QString& title) {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        p_.setProcessEnvironment(env);
        p_.start(VESSAR_TITLED_WINDOW, {title});
        ready_ = p_.waitForStarted(10000) && p_.waitForReadyRead(20000) &&
                 p_.readLine().trimmed() == "ready";
    }
    ~TitledWindow() {
        p_.closeWriteChannel();
        if (!p_.waitForFinished(5000)) {
            p_.kill();
            p_.waitForFinished(2000);
        }
    }
    bool ready() const { return ready_; }

  private:
    QProcess p_;
    bool ready_ = false;
};

// The titles once the wanted one shows up (the window system may lag behind the helper).
QStringList titlesWith(const QString& title) {
    QElapsedTimer t;
    t.start();
    QStringList titles;
    do {
        titles = platform::topLevelWindowTitles();
        if (titles.contains(title)) break;
        QThread::msleep(50);
    } while (t.elapsed() < 5000);
    return titles;
}

}  // namespace

TEST(WindowListX11, SeesARunningCopyButNotAnotherCase) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X display";
    {
        TitledWindow w("Тарвеск Вессар тест");
        ASSERT_TRUE(w.ready());
        const QStringList titles = titlesWith("Тарвеск Вессар тест");
        EXPECT_TRUE(titles.contains("Тарвеск Вессар тест")) << titles.join("|").toStdString();
        const QString list = platform::listApp();
        EXPECT_TRUE(list.startsWith("Список робочих програм\r\r"));
        EXPECT_TRUE(list.contains("\rТарвеск Вессар тест\r") ||
                    list.contains("\r\rТарвеск Вессар тест\r"));
        platform::ScriptedMessages m;
        EXPECT_TRUE(shell::refuseSecondCopy(list, m));
        ASSERT_EQ(m.asked().size(), 1);
        EXPECT_EQ(m.last().title, "Повідомлення");
    }
    {
        TitledWindow w("тарвеск вессар тест");
        ASSERT_TRUE(w.ready());
        const QStringList titles = titlesWith("тарвеск вессар тест");
        EXPECT_TRUE(titles.contains("тарвеск вессар тест")) << titles.join("|").toStdString();
        // The first helper has gone, so nothing holds the phrase in its exact case.
        EXPECT_FALSE(titles.contains("Тарвеск Вессар тест"));
        platform::ScriptedMessages m;
        EXPECT_FALSE(shell::refuseSecondCopy(platform::listApp(), m));
        EXPECT_TRUE(m.asked().isEmpty());
    }
}
