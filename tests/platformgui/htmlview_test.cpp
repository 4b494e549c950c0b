#include "platform/gui/htmlview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

using platform::HtmlView;

// Readable failure messages for Qt values.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
void PrintTo(const QUrl& u, std::ostream* os) { *os << u.toString().toStdString(); }

namespace {

// Spins the event loop until pred holds or timeoutMs passes; polls, never sleeps blind.
bool waitFor(const std::function<bool()>& pred, int timeoutMs = 5000) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (pred()) loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start(10);
    if (!pred()) loop.exec();
    return pred();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

class HtmlViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        view = std::make_unique<HtmlView>();
        view->resize(800, 600);
        view->show();
        QObject::connect(view.get(), &HtmlView::vessarLinkClicked,
                         [this](const QString& link) { links << link; });
        QObject::connect(view.get(), &HtmlView::externalLinkClicked,
                         [this](const QUrl& url) { external << url; });
    }
    void TearDown() override { view.reset(); }

    // Loads a page and marks it, so that a navigation away would show (the mark is lost).
    void load(const QString& html, const QString& base = QString()) {
        ASSERT_TRUE(view->showHtml(html, base));
        ASSERT_TRUE(view->waitUntilReady()) << "page did not get ready";
        ASSERT_TRUE(view->runScriptSync(QStringLiteral("window.loadMark = 42; true")));
    }
    QString script(const QString& code) {
        auto r = view->runScriptSync(code);
        EXPECT_TRUE(r) << r.message().toStdString();
        return r ? r->toString() : QString();
    }
    bool stillThere() { return script(QStringLiteral("String(window.loadMark)")) == "42"; }

    // The centre of an element in view coordinates.
    QPoint centreOf(const QString& id) {
        const QVariant v = *view->runScriptSync(
            QStringLiteral(
                "(function(){var r=document.getElementById('%1')"
                ".getBoundingClientRect();return [r.left+r.width/2, r.top+r.height/2];})()")
                .arg(id));
        const QVariantList xy = v.toList();
        return xy.size() == 2 ? QPoint(int(xy[0].toDouble()), int(xy[1].toDouble())) : QPoint();
    }
    QWidget* target() { return view->focusProxy() ? view->focusProxy() : view.get(); }
    void mouseClick(const QPoint& at, Qt::MouseButton button = Qt::LeftButton) {
        QWidget* w = target();
        const QPointF global = w->mapToGlobal(QPointF(at));
        QMouseEvent move(QEvent::MouseMove, QPointF(at), global, Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(w, &move);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, button, button,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(w, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, button, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(w, &release);
    }
    void key(int code) {
        QWidget* w = target();
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &release);
    }

    QTemporaryDir dir;
    std::unique_ptr<HtmlView> view;
    QStringList links;
    QList<QUrl> external;
};

// Links as the program writes them; several are not valid URLs.
const QString kLinks[] = {
    QStringLiteral("vessar://value{DOCS_RX_RX}|{ДСТУ 3008:2015}"),
    QStringLiteral("vessar://close/"),
    QStringLiteral("vessar://value{DOCS_AZ_FL}|{XX@ДСТУ%203008.pdf}"),
    QStringLiteral("VESSAR://OpenButton"),
    QStringLiteral("vessar://value{ІЇЄҐ_ключ}|{\"лапки\" & <кути>}"),
};

QString linkPage() {
    QString body;
    int i = 0;
    for (const QString& link : kLinks)
        body += QStringLiteral(
                    "<p><a id=\"l%1\" href=\"%2\"><span id=\"s%1\">Посилання %1</span>"
                    "</a></p>\n")
                    .arg(i++)
                    .arg(link.toHtmlEscaped());
    return QStringLiteral(
               "<html><head><meta charset=\"utf-8\"></head><body>"
               "<div id=\"marker\">Сторінка</div>%1</body></html>")
        .arg(body);
}

TEST_F(HtmlViewTest, ClickedOwnLinksReachTheOwnerAsWrittenAndThePageStays) {
    load(linkPage());
    const QString startHref = script(QStringLiteral("location.href"));
    for (bool byMouse : {false, true}) {
        for (int i = 0; i < int(std::size(kLinks)); ++i) {
            SCOPED_TRACE((byMouse ? "mouse " : "script ") + kLinks[i].toStdString());
            links.clear();
            if (byMouse)
                mouseClick(centreOf(QStringLiteral("s%1").arg(i)));
            else
                script(QStringLiteral("document.getElementById('l%1').click(); true").arg(i));
            ASSERT_TRUE(waitFor([&] { return !links.isEmpty(); }));
            EXPECT_EQ(links, QStringList{kLinks[i]});
            EXPECT_TRUE(stillThere());
            EXPECT_EQ(script(QStringLiteral("location.href")), startHref);
        }
    }
    EXPECT_TRUE(external.isEmpty());
}

TEST_F(HtmlViewTest, ScriptNavigationsAreCancelledAndReported) {
    load(
        QStringLiteral("<html><body><div id=\"marker\">x</div>"
                       "<form id=\"f\" action=\"vessar://SendButton\"></form>"
                       "<script>document.onkeydown = function (e) {"
                       " if (e.keyCode == 27) location.href = 'vessar://close/'; };</script>"
                       "</body></html>"));
    struct Case {
        const char* name;
        QString code;  // empty: press Esc
        QString expected;
    } cases[] = {
        {"close", QStringLiteral("location.href = 'vessar://close/'"),
         QStringLiteral("vessar://close/")},
        {"value", QStringLiteral("location.href = 'vessar://value{DOCS_RX_RX}|{ДСТУ 3008:2015}'"),
         QStringLiteral("vessar://value{DOCS_RX_RX}|{ДСТУ 3008:2015}")},
        {"assign", QStringLiteral("location.assign('vessar://context/')"),
         QStringLiteral("vessar://context/")},
        {"hook", QStringLiteral("vessarLink('vessar://value{K}|{a%20b}')"),
         QStringLiteral("vessar://value{K}|{a%20b}")},
        {"slash in value",
         QStringLiteral("location.href = 'vessar://value{DOCS_RX_RX}|{ДСТУ 3008/2015}'"),
         QStringLiteral("vessar://value{DOCS_RX_RX}|{ДСТУ 3008/2015}")},
        {"case kept", QStringLiteral("location.href = 'VESSAR://OpenButton'"),
         QStringLiteral("vessar://OpenButton")},
        {"form", QStringLiteral("document.getElementById('f').submit()"),
         QStringLiteral("vessar://SendButton?")},
        {"escape key", QString(), QStringLiteral("vessar://close/")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        links.clear();
        if (c.code.isEmpty())
            key(Qt::Key_Escape);
        else
            script(c.code + QStringLiteral("; true"));
        ASSERT_TRUE(waitFor([&] { return !links.isEmpty(); }));
        EXPECT_EQ(links.first(), c.expected);
        EXPECT_TRUE(stillThere());
    }
    EXPECT_TRUE(external.isEmpty());
}

TEST_F(HtmlViewTest, OtherLinksAreNotFollowedButReported) {
    ASSERT_TRUE(writeFile(dir.filePath("other.htm"), "<html><body>other</body></html>"));
    load(QStringLiteral(
             "<html><body>"
             "<a id=\"web\" href=\"http://example.invalid/page?q=1\">web</a>"
             "<a id=\"rel\" href=\"other.htm\">file</a>"
             "<a id=\"blank\" target=\"_blank\" href=\"http://example.invalid/new\">new</a>"
             "</body></html>"),
         dir.path());
    struct Case {
        const char* id;
        QUrl expected;
    } cases[] = {
        {"web", QUrl("http://example.invalid/page?q=1")},
        {"rel", QUrl::fromLocalFile(dir.filePath("other.htm"))},
        {"blank", QUrl("http://example.invalid/new")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        external.clear();
        mouseClick(centreOf(c.id));
        ASSERT_TRUE(waitFor([&] { return !external.isEmpty(); }));
        EXPECT_EQ(external.first(), c.expected);
        EXPECT_TRUE(stillThere());
    }
    script(QStringLiteral("location.href = 'other.htm'; true"));
    ASSERT_TRUE(waitFor([&] { return external.size() > 1; }));
    EXPECT_TRUE(stillThere());
    EXPECT_TRUE(links.isEmpty());
}

}  // namespace
