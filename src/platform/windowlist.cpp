#include "platform/windowlist.h"

#include <xcb/xcb.h>

#include <QByteArray>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace platform {

QString cleanWindowTitle(const QString& title) {
    QString t = title.left(255);
    t.remove(QChar(0));
    while (!t.isEmpty() && t.back() == u' ') t.chop(1);
    return t;
}

QString listApp(const QStringList& titlesTopFirst, const QString& ownCaption) {
    QStringList titles;
    for (const QString& t : titlesTopFirst) titles << cleanWindowTitle(t);
    qsizetype from = 0;
    if (!ownCaption.isEmpty()) {
        const qsizetype own = titles.indexOf(cleanWindowTitle(ownCaption));
        if (own >= 0) from = own;
    }
    QString out;
    for (qsizetype i = from; i < titles.size(); ++i)
        if (!titles[i].isEmpty()) out += titles[i] + u'\r';
    if (out.isEmpty()) return QStringLiteral("Немає робочих програм");
    return QStringLiteral("Список робочих програм\r\r") + out;
}

QString listApp() { return listApp(topLevelWindowTitles()); }

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

class XcbSession {
  public:
    XcbSession() {
        int screenNo = 0;
        c_ = xcb_connect(nullptr, &screenNo);
        if (xcb_connection_has_error(c_)) return;
        auto it = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (int i = 0; it.rem && i < screenNo; ++i) xcb_screen_next(&it);
        if (it.rem) root_ = it.data->root;
    }
    ~XcbSession() {
        if (c_) xcb_disconnect(c_);
    }
    bool ok() const { return c_ && !xcb_connection_has_error(c_) && root_; }
    xcb_window_t root() const { return root_; }

    xcb_atom_t atom(const char* name) {
        auto r = XcbReply<xcb_intern_atom_reply_t>(xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 1, uint16_t(strlen(name)), name), nullptr));
        return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // The property's bytes and its type; empty when the window lacks it.
    QByteArray property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t* type = nullptr,
                        uint32_t maxLongs = 1024) {
        if (prop == XCB_ATOM_NONE) return {};
        auto r = XcbReply<xcb_get_property_reply_t>(xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, w, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, maxLongs), nullptr));
        if (!r || r->type == XCB_ATOM_NONE) return {};
        if (type) *type = r->type;
        const int len = xcb_get_property_value_length(r.get());
        return QByteArray(static_cast<const char*>(xcb_get_property_value(r.get())), len);
    }

    std::vector<xcb_window_t> windows(xcb_window_t w, xcb_atom_t prop) {
        xcb_atom_t type = XCB_ATOM_NONE;
        const QByteArray b = property(w, prop, &type, 65536);
        std::vector<xcb_window_t> out(size_t(b.size()) / sizeof(xcb_window_t));
        if (type != XCB_ATOM_WINDOW) return {};
        std::memcpy(out.data(), b.constData(), out.size() * sizeof(xcb_window_t));
        return out;
    }

    // Children bottom to top, as the server stacks them.
    std::vector<xcb_window_t> children(xcb_window_t w) {
        auto r = XcbReply<xcb_query_tree_reply_t>(
            xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr));
        if (!r) return {};
        const xcb_window_t* kids = xcb_query_tree_children(r.get());
        return std::vector<xcb_window_t>(kids, kids + xcb_query_tree_children_length(r.get()));
    }

    bool viewable(xcb_window_t w) {
        auto r = XcbReply<xcb_get_window_attributes_reply_t>(
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr));
        return r && r->map_state == XCB_MAP_STATE_VIEWABLE;
    }

  private:
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
};

}  // namespace

QStringList topLevelWindowTitles() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return {};
    XcbSession x;
    if (!x.ok()) return {};
    const xcb_atom_t stacking = x.atom("_NET_CLIENT_LIST_STACKING");
    const xcb_atom_t netName = x.atom("_NET_WM_NAME");
    const xcb_atom_t utf8 = x.atom("UTF8_STRING");
    const xcb_atom_t wmState = x.atom("WM_STATE");

    // Both lists run bottom to top.
    std::vector<xcb_window_t> wins = x.windows(x.root(), stacking);
    if (wins.empty()) {
        // No window manager that keeps the list: the mapped root children, and for a frame
        // of a window manager without that list the client window inside it.
        for (xcb_window_t w : x.children(x.root())) {
            if (!x.viewable(w)) continue;
            if (!x.property(w, XCB_ATOM_WM_NAME).isEmpty() || !x.property(w, netName).isEmpty() ||
                x.property(w, wmState).size() > 0) {
                wins.push_back(w);
                continue;
            }
            for (xcb_window_t k : x.children(w)) {
                if (!x.property(k, wmState).isEmpty()) {
                    wins.push_back(k);
                    break;
                }
            }
        }
    }
    std::reverse(wins.begin(), wins.end());

    QStringList out;
    for (xcb_window_t w : wins) {
        QString title;
        xcb_atom_t type = XCB_ATOM_NONE;
        const QByteArray net = x.property(w, netName, &type);
        if (!net.isEmpty() && type == utf8) {
            title = QString::fromUtf8(net);
        } else {
            const QByteArray old = x.property(w, XCB_ATOM_WM_NAME, &type);
            // STRING is Latin-1; other encodings are taken as UTF-8, which covers ASCII.
            title = type == XCB_ATOM_STRING ? QString::fromLatin1(old) : QString::fromUtf8(old);
        }
        title = cleanWindowTitle(title);
        if (!title.isEmpty()) out << title;
    }
    return out;
}

}  // namespace platform
