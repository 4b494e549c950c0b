/*
 * Checks the listing of top-level window titles, and the refusal of a second copy built on that
 * list, against windows that a separate helper process shows on a real X server. TitledWindow owns
 * one helper: its constructor waits for the helper to report a window id and its destructor ends
 * the process, so leaving a scope takes the window away. titlesWith polls until a title turns up,
 * and the tests then compare what the list, listApp and refuseSecondCopy give. The stacking test
 * also opens its own X connection and writes the root window property itself, which is why it has
 * to remove it again.
 */
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <memory>
#include <vector>

#include "peers.h"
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
        // On a timeout ready_ stays false and id_ stays 0, so a test has to assert ready() before
        // it uses the window.
        if (!p_.waitForStarted(10000) || !p_.waitForReadyRead(20000)) return;
        const QList<QByteArray> line = p_.readLine().trimmed().split(' ');
        ready_ = line.size() == 2 && line[0] == "ready";
        if (ready_) id_ = line[1].toUInt();
    }
    ~TitledWindow() {
        // The helper sees end of input and gets five seconds to leave by itself; only then is it
        // killed. Waiting here matters because the next scope expects the window to be gone.
        p_.closeWriteChannel();
        if (!p_.waitForFinished(5000)) {
            p_.kill();
            p_.waitForFinished(2000);
        }
    }
    bool ready() const { return ready_; }
    xcb_window_t id() const { return id_; }

  private:
    QProcess p_;
    bool ready_ = false;
    xcb_window_t id_ = 0;
};

// The titles once the wanted one shows up (the window system may lag behind the helper).
QStringList titlesWith(const QString& title) {
    // After five seconds the last list is returned even without the title, so the caller's check
    // fails and can print what was seen.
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
    VESSAR_NEED_PEER(!qEnvironmentVariableIsEmpty("DISPLAY"), "no X display");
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
        // The title differs from the first one only in the case of its two capital letters, so a
        // match that ignored case would wrongly refuse to start.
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

// A window manager's stacking list, set on the root window by the test itself: it decides
// which windows count and their order (bottom to top in the list, topmost first in ours).
TEST(WindowListX11, FollowsTheWindowManagersStackingList) {
    VESSAR_NEED_PEER(!qEnvironmentVariableIsEmpty("DISPLAY"), "no X display");
    TitledWindow low("Вікно нижнє");
    ASSERT_TRUE(low.ready());
    TitledWindow high("Вікно верхнє");
    ASSERT_TRUE(high.ready());

    // Without a window manager: the mapped root children, the newer one on top.
    const QStringList mapped = titlesWith("Вікно верхнє");
    ASSERT_TRUE(mapped.contains("Вікно нижнє")) << mapped.join("|").toStdString();
    EXPECT_LT(mapped.indexOf("Вікно верхнє"), mapped.indexOf("Вікно нижнє"));

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const char name[] = "_NET_CLIENT_LIST_STACKING";
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    ASSERT_NE(reply, nullptr);
    const xcb_atom_t stacking = reply->atom;
    free(reply);
    auto setList = [&](std::vector<xcb_window_t> ids) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, stacking, XCB_ATOM_WINDOW, 32,
                            uint32_t(ids.size()), ids.data());
        // xcb only queues the property change. Waiting for the reply to a later request sends the
        // queue and, as the server handles one connection's requests in order, shows that the
        // property is set before the titles are read.
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    };
    // Here high lies at the bottom and low on top, the reverse of the order seen without the
    // property, so the result can only come from the list.
    setList({high.id(), low.id()});
    const QStringList listed = platform::topLevelWindowTitles();
    setList({low.id()});
    const QStringList one = platform::topLevelWindowTitles();
    // The property would stay on the root window after this connection closes and steer later
    // listings, so it goes before any of the checks below.
    xcb_delete_property(c, root, stacking);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);

    EXPECT_EQ(listed, QStringList({"Вікно нижнє", "Вікно верхнє"}));
    // Of the two listed titles only the one given as the second argument appears under the
    // heading.
    EXPECT_EQ(platform::listApp(listed, "Вікно верхнє"),
              "Список робочих програм\r\rВікно верхнє\r");
    EXPECT_EQ(one, QStringList({"Вікно нижнє"}));
}
