#include "platform/gui/htmlview.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPrinter>
#include <QTemporaryDir>
#include <functional>

#include "testout.h"
#include "waitfor.h"

using platform::HtmlView;
using testgui::waitFor;

// Readable failure messages for Qt values.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
void PrintTo(const QUrl& u, std::ostream* os) { *os << u.toString().toStdString(); }

namespace {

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
    external.clear();
    script(QStringLiteral("window.open('http://example.invalid/popup'); true"));
    ASSERT_TRUE(waitFor([&] { return !external.isEmpty(); }));
    EXPECT_EQ(external.first(), QUrl("http://example.invalid/popup"));
    EXPECT_TRUE(stillThere());
    // Cancelled navigations end as failed loads inside the engine; the content stays loaded.
    EXPECT_TRUE(view->isLoaded());
    EXPECT_TRUE(view->loadSucceeded());
}

}  // namespace

namespace {

TEST_F(HtmlViewTest, LinksInFramesAndUnparsableNavigationsStillArrive) {
    ASSERT_TRUE(writeFile(dir.filePath("frame.htm"),
                          "<html><body><a id=\"l\" href=\"vessar://value{DOCS_XR_XRID}|{17}\">x</a>"
                          "<script>window.addEventListener('message', function (e) {"
                          " if (e.data === 'click') document.getElementById('l').click();"
                          " if (e.data === 'go') location.href = 'vessar://value{A}|{Б В}'; });"
                          "</script></body></html>"));
    load(QStringLiteral("<html><body><iframe id=\"f\" src=\"frame.htm\""
                        " onload=\"window.frameUp = true\"></iframe></body></html>"),
         dir.path());
    // The frame's content loads (its own navigation is allowed); its link clicks do not.
    ASSERT_TRUE(
        waitFor([&] { return script(QStringLiteral("String(window.frameUp)")) == "true"; }));
    script(QStringLiteral("frames[0].postMessage('click', '*'); true"));
    ASSERT_TRUE(waitFor([&] { return !links.isEmpty(); }));
    EXPECT_EQ(links.first(), "vessar://value{DOCS_XR_XRID}|{17}");
    links.clear();
    script(QStringLiteral("frames[0].postMessage('go', '*'); true"));
    ASSERT_TRUE(waitFor([&] { return !links.isEmpty(); }));
    EXPECT_EQ(links.first(), "vessar://value{A}|{Б В}");
    EXPECT_TRUE(stillThere());

    // The empty page has no navigation events: the URL the engine reports is used.
    view->showBlank();
    ASSERT_TRUE(view->waitUntilReady());
    links.clear();
    script(QStringLiteral("location.href = 'vessar://close/'; true"));
    ASSERT_TRUE(waitFor([&] { return !links.isEmpty(); }));
    EXPECT_EQ(links.first(), "vessar://close/");
    EXPECT_EQ(script(QStringLiteral("location.href")), "about:blank");
}

TEST_F(HtmlViewTest, LinkTextIsRecoveredFromEngineUrls) {
    struct Case {
        QString url;  // as the engine hands it over
        QString text;
    } cases[] = {
        {QStringLiteral("vessar://close/"), QStringLiteral("vessar://close/")},
        {QStringLiteral(
             "vessar://value%7BDOCS_RX_RX%7D%7C%7B%D0%94%D0%A1%D0%A2%D0%A3%203008:2015%7D"),
         QStringLiteral("vessar://value{DOCS_RX_RX}|{ДСТУ 3008:2015}")},
        // The URL parser lower-cases what it takes for a host; command words compare
        // without regard to case.
        {QStringLiteral("vessar://SendButton?"), QStringLiteral("vessar://sendbutton?")},
        // Braces kept, as the engine hands over a frame's address: the parser keeps
        // only the host part whole and the rest as separate parts.
        {QStringLiteral("vessar://value{K}|{V}"), QStringLiteral("vessar://value{K}|{V}")},
        {QStringLiteral("vessar://value{K}|{%D0%91 %D0%92/ISO?x#y}"),
         QStringLiteral("vessar://value{K}|{Б В/ISO?x#y}")},
        {QStringLiteral("vessar://value%7BA%7D%7C%7BISO/IEC%201:2%7D"),
         QStringLiteral("vessar://value{A}|{ISO/IEC 1:2}")},
        {QStringLiteral("http://example.invalid/"), QString()},
        {QStringLiteral("http://exa{mple.invalid/"), QString()},
        {QStringLiteral("file:///tmp/a.htm"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        EXPECT_EQ(HtmlView::linkTextFromUrl(QUrl::fromEncoded(c.url.toLatin1())), c.text);
    }
}

TEST_F(HtmlViewTest, LoadsReplaceEachOtherButThePageCannotNavigateItself) {
    load(QStringLiteral("<p id=\"a\">перша</p>"));
    EXPECT_EQ(*view->elementValueSync("a", HtmlView::ElementProperty::InnerText), "перша");
    // A second load by the owner is followed; the page's own redirect on load is not.
    ASSERT_TRUE(writeFile(dir.filePath("other.htm"), "<p id=\"a\">інша</p>"));
    load(QStringLiteral("<html><head><meta http-equiv=\"refresh\" content=\"0; url=other.htm\">"
                        "</head><body><p id=\"a\">друга</p>"
                        "<script>setTimeout(function () { location.href = 'other.htm'; }, 0);"
                        "</script></body></html>"),
         dir.path());
    ASSERT_TRUE(waitFor([&] { return external.size() >= 2; }));
    EXPECT_EQ(*view->elementValueSync("a", HtmlView::ElementProperty::InnerText), "друга");
    EXPECT_TRUE(stillThere());
    // A file shown by the owner.
    ASSERT_TRUE(view->showFile(dir.filePath("other.htm")));
    ASSERT_TRUE(view->waitUntilReady());
    EXPECT_EQ(*view->elementValueSync("a", HtmlView::ElementProperty::InnerText), "інша");
    EXPECT_FALSE(view->showFile(dir.filePath("missing.htm")));
}

TEST_F(HtmlViewTest, ReadsAndSetsElementsAndEditsInDesignMode) {
    load(
        QStringLiteral("<html><body><input id=\"name\" value=\"Київ\">"
                       "<textarea id=\"note\">Примітка</textarea>"
                       "<div id=\"card\"><b>ДСТУ</b> 3008</div>"
                       "<div id=\"edit\">Старий текст</div></body></html>"));
    script(QStringLiteral("document.getElementById('name').value = 'Львів — Їжак'; true"));
    struct Case {
        const char* id;
        HtmlView::ElementProperty what;
        const char* expected;  // nullptr: no such value
    } cases[] = {
        {"name", HtmlView::ElementProperty::Value, "Львів — Їжак"},
        {"note", HtmlView::ElementProperty::Value, "Примітка"},
        {"card", HtmlView::ElementProperty::InnerHtml, "<b>ДСТУ</b> 3008"},
        {"card", HtmlView::ElementProperty::InnerText, "ДСТУ 3008"},
        {"card", HtmlView::ElementProperty::Value, nullptr},
        {"missing", HtmlView::ElementProperty::InnerText, nullptr},
        {"x');alert(1);('", HtmlView::ElementProperty::InnerText, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto r = view->elementValueSync(QString::fromUtf8(c.id), c.what);
        if (c.expected)
            EXPECT_EQ(r ? *r : r.message(), QString::fromUtf8(c.expected));
        else
            EXPECT_FALSE(r);
    }
    bool called = false;
    std::optional<QString> async;
    view->elementValue("name", HtmlView::ElementProperty::Value, [&](std::optional<QString> v) {
        called = true;
        async = v;
    });
    ASSERT_TRUE(waitFor([&] { return called; }));
    EXPECT_EQ(async.value_or(QString()), "Львів — Їжак");

    ASSERT_TRUE(view->setElementHtmlSync("card", "<i>нове</i> «значення»"));
    EXPECT_EQ(*view->elementValueSync("card", HtmlView::ElementProperty::InnerHtml),
              "<i>нове</i> «значення»");
    EXPECT_FALSE(view->setElementHtmlSync("missing", "x"));

    // Editing commands change the page only in design mode.
    const QString insert = QStringLiteral(
        "(function(){var r=document.createRange();"
        "r.selectNodeContents(document.getElementById('edit'));"
        "var s=getSelection();s.removeAllRanges();s.addRange(r);"
        "document.execCommand('insertText', false, 'Новий текст');"
        "return true;})()");
    script(insert);
    EXPECT_THAT(view->bodyHtmlSync()->toStdString(), ::testing::HasSubstr("Старий текст"));
    ASSERT_TRUE(view->setDesignModeSync(true));
    EXPECT_EQ(script(QStringLiteral("document.designMode")), "on");
    script(insert);
    const QString edited = *view->bodyHtmlSync();
    EXPECT_THAT(edited.toStdString(), ::testing::HasSubstr("Новий текст"));
    EXPECT_THAT(edited.toStdString(), ::testing::Not(::testing::HasSubstr("Старий текст")));
    // Typing into the edited document with the keyboard.
    view->setFocus();
    script(
        QStringLiteral("(function(){var r=document.createRange();"
                       "r.selectNodeContents(document.getElementById('edit'));r.collapse(false);"
                       "var s=getSelection();s.removeAllRanges();s.addRange(r);return true;})()"));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("Ж"));
    QCoreApplication::sendEvent(target(), &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("Ж"));
    QCoreApplication::sendEvent(target(), &release);
    EXPECT_TRUE(waitFor([&] {
        return view->elementValueSync("edit", HtmlView::ElementProperty::InnerText).value() ==
               "Новий текстЖ";
    }));
    EXPECT_THAT(view->documentHtmlSync()->toStdString(), ::testing::HasSubstr("<html>"));
    // The edited body given back, as the comment editor does after switching modes.
    const QString body = *view->bodyHtmlSync();
    ASSERT_TRUE(view->setBodyHtmlSync(QStringLiteral("<p id=\"x\">Інше</p>")));
    EXPECT_EQ(*view->bodyHtmlSync(), "<p id=\"x\">Інше</p>");
    ASSERT_TRUE(view->setBodyHtmlSync(body));
    EXPECT_EQ(*view->bodyHtmlSync(), body);
    // A link in the edited document is not followed nor reported.
    ASSERT_TRUE(view->setElementHtmlSync("card", "<a id=\"l\" href=\"vessar://close/\">x</a>"));
    mouseClick(centreOf("l"));
    script(QStringLiteral("document.getElementById('l').click(); true"));
    EXPECT_FALSE(waitFor([&] { return !links.isEmpty(); }, 300));
    ASSERT_TRUE(view->setDesignModeSync(false));
    EXPECT_EQ(script(QStringLiteral("document.designMode")), "off");
}

TEST_F(HtmlViewTest, RightClickGoesToThePageScriptNeverToAMenu) {
    for (bool pageScript : {true, false}) {
        SCOPED_TRACE(pageScript);
        links.clear();
        load(QStringLiteral("<html><body style=\"height:500px\"><p id=\"p\">Текст</p>%1"
                            "</body></html>")
                 .arg(pageScript ? QStringLiteral("<script>document.oncontextmenu = function () {"
                                                  " location.href = 'vessar://context/';"
                                                  " return false; };</script>")
                                 : QString()));
        mouseClick(centreOf("p"), Qt::RightButton);
        if (pageScript) {
            ASSERT_TRUE(waitFor([&] { return !links.isEmpty(); }));
            EXPECT_EQ(links.first(), "vessar://context/");
        } else {
            EXPECT_FALSE(
                waitFor([&] { return QApplication::activePopupWidget() != nullptr; }, 500));
        }
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_TRUE(stillThere());
    }
}

}  // namespace

namespace {

QStringList pageFilesIn(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("vessar-view-*")}, QDir::Files);
}

// Small pages load from memory, large ones from a temporary file; both see the base folder
// and keep Cyrillic text whatever charset the page declares.
TEST_F(HtmlViewTest, PagesSmallAndLargeLoadWithTheirBaseFolder) {
    ASSERT_TRUE(writeFile(dir.filePath("default.css"), "#mark { color: rgb(1, 2, 3); }"));
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(dir.filePath("pic.png")));
    const QString tmp = dir.filePath("tmp");
    ASSERT_TRUE(QDir().mkpath(tmp));
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", tmp.toLocal8Bit());

    const QString line =
        QStringLiteral("<p>Рядок %1: Ґрунт, Їжак, Єнот, Іній — щось про ДСТУ.</p>\n");
    for (int lines : {1, 25000}) {
        SCOPED_TRACE(lines);
        QString filler;
        for (int i = 0; i < lines; ++i) filler += line.arg(i);
        const QString html =
            QStringLiteral(
                "<!DOCTYPE html><html><head>"
                "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"
                "<link rel=\"stylesheet\" href=\"default.css\"></head><body>"
                "<div id=\"mark\">Позначка</div><img id=\"pic\" src=\"pic.png\">"
                "<div id=\"filler\">%1</div><div id=\"end\">Кінець сторінки</div>"
                "</body></html>")
                .arg(filler);
        const bool large = html.toUtf8().size() > HtmlView::kFileThreshold;
        if (lines > 1) {
            ASSERT_GT(html.toUtf8().size(), 1500 * 1000);
        }
        load(html, dir.path());
        EXPECT_EQ(pageFilesIn(tmp).size(), large ? 1 : 0);
        EXPECT_EQ(*view->elementValueSync("end", HtmlView::ElementProperty::InnerText),
                  "Кінець сторінки");
        EXPECT_EQ(script(QStringLiteral("getComputedStyle(document.getElementById('mark')).color")),
                  "rgb(1, 2, 3)");
        ASSERT_TRUE(waitFor([&] {
            return script(QStringLiteral("String(document.getElementById('pic').naturalWidth)")) ==
                   "4";
        }));
        const QString text =
            *view->elementValueSync("filler", HtmlView::ElementProperty::InnerHtml);
        EXPECT_EQ(text.size(), filler.size());
        EXPECT_TRUE(text == filler) << "page text differs";
        // Links work the same on a page loaded from a file.
        links.clear();
        ASSERT_TRUE(view->setElementHtmlSync(
            "mark", "<a id=\"l\" href=\"vessar://value{DOCS_RX_RX}|{ДСТУ 3008:2015}\">x</a>"));
        script(QStringLiteral("document.getElementById('l').click(); true"));
        ASSERT_TRUE(waitFor([&] { return !links.isEmpty(); }));
        EXPECT_EQ(links.first(), "vessar://value{DOCS_RX_RX}|{ДСТУ 3008:2015}");
    }
    // The temporary page goes with the next page, and with the view.
    load(QStringLiteral("<p>мала</p>"));
    EXPECT_TRUE(pageFilesIn(tmp).isEmpty());
    QString big = QStringLiteral("<p>");
    big += QString(HtmlView::kFileThreshold, QChar(0x0416));
    big += QStringLiteral("</p>");
    load(big);
    EXPECT_EQ(pageFilesIn(tmp).size(), 1);
    view.reset();
    EXPECT_TRUE(pageFilesIn(tmp).isEmpty());
    qputenv("TMPDIR", oldTmp);
}

TEST_F(HtmlViewTest, PrintsToPdf) {
    load(QStringLiteral("<h1>Друк сторінки</h1><p>ДСТУ 3008:2015</p>"));
    auto pdf = view->printToPdfSync();
    ASSERT_TRUE(pdf) << pdf.message().toStdString();
    EXPECT_TRUE(pdf->startsWith("%PDF-"));

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("printed.pdf"));
    bool finished = false, success = false;
    QObject::connect(view.get(), &QWebEngineView::printFinished, [&](bool ok) {
        finished = true;
        success = ok;
    });
    view->print(&printer);
    ASSERT_TRUE(waitFor([&] { return finished; }, 30000));
    EXPECT_TRUE(success);
    QFile printed(dir.filePath("printed.pdf"));
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
    EXPECT_TRUE(printed.read(5) == "%PDF-");
}

// The text must really render (fonts with Cyrillic present): the heading paints dark pixels.
TEST_F(HtmlViewTest, CyrillicTextRenders) {
    load(
        QStringLiteral("<html><body style=\"margin:0;background:#fff\">"
                       "<h1 id=\"h\" style=\"font:40px sans-serif;color:#000;margin:0\">"
                       "Ґаздиня їсть щедрий борщ — ДСТУ 3008:2015</h1></body></html>"));
    QImage shot;
    ASSERT_TRUE(waitFor([&] {
        shot = view->grab().toImage();
        int dark = 0;
        for (int y = 0; y < std::min(shot.height(), 60); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (qGray(shot.pixel(x, y)) < 100) ++dark;
        return dark > 500;
    }));
    const QString kept = testout::path(QStringLiteral("htmlview.png"));
    EXPECT_TRUE(shot.save(kept.isEmpty() ? dir.filePath(QStringLiteral("htmlview.png")) : kept));
}

// The scheme is for commands: nothing loads from it, and frames pointed at it count as links.
TEST_F(HtmlViewTest, NothingLoadsFromTheOwnScheme) {
    load(
        QStringLiteral("<html><body><img id=\"i\" src=\"vessar://picture.png\""
                       " onerror=\"window.imgFailed = true\">"
                       "<iframe src=\"vessar://value{K}|{V}\"></iframe></body></html>"));
    ASSERT_TRUE(
        waitFor([&] { return script(QStringLiteral("String(window.imgFailed)")) == "true"; }));
    EXPECT_EQ(script(QStringLiteral("String(document.getElementById('i').naturalWidth)")), "0");
    script(
        QStringLiteral("fetch('vessar://data').then(function () { window.fetched = 'loaded'; },"
                       " function () { window.fetched = 'refused'; }); true"));
    ASSERT_TRUE(
        waitFor([&] { return script(QStringLiteral("String(window.fetched)")) != "undefined"; }));
    EXPECT_EQ(script(QStringLiteral("window.fetched")), "refused");
    ASSERT_TRUE(waitFor([&] { return !links.isEmpty(); }));
    EXPECT_EQ(links.first(), "vessar://value{K}|{V}");
    EXPECT_TRUE(stillThere());
}

}  // namespace
