// The browser's layout memory: this computer's window geometry, splitter bars and the
// columns of the result grids, kept in the database's setusers table.

#include <QHeaderView>
#include <QMdiSubWindow>
#include <QSplitter>
#include <QTableView>

#include "browser/browser.h"
#include "browser/infogrid.h"
#include "browser/layoutmemory.h"
#include "platform/messages.h"
#include "platform/runcontext.h"
#include "xbase/database.h"

namespace browsing {

namespace {

QWidget* frameOf(QWidget* w) {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) return sub;
    return w;
}

}  // namespace

void browser::prepareSetusers() {
    layoutMemory_ = false;
    DocumentBase* base = oConfig();
    if (!base) return;
    // The container object belongs to the open database; only its table list changes here.
    auto& db = const_cast<xbase::Database&>(base->database());
    auto ready = ensureSetusers(db);
    if (!ready || !*ready) {
        if (s_.messages)
            s_.messages->tell(
                QStringLiteral("Таблиця налаштувань setusers недоступна: розташування вікна "
                               "не зберігатиметься."),
                platform::mb::IconExclamation, QStringLiteral("Увага!"));
        return;
    }
    layoutMemory_ = true;
    auto t = db.openTable(QStringLiteral("setusers"), xbase::OpenMode::Shared);
    if (!t) return;
    if (platform::Status s = ensureBaseId(**t, session_.fconfid); !s)
        logError(QStringLiteral("prepareSetusers"), 1, s.message());
    if (db.hasTable(QStringLiteral("kst"))) {
        const QColor bg = groupGrid->grid()->palette().color(QPalette::Base);
        const StateColours c = readStateColours(**t, platform::computerName(),
                                                bg.red() + 256 * bg.green() + 65536 * bg.blue());
        stand = c.stand;
        colord = c.colord;
    }
}

void browser::setset() {
    DocumentBase* base = oConfig();
    if (!layoutMemory_ || !base) return;
    auto t = base->database().openTable(QStringLiteral("setusers"), xbase::OpenMode::Shared);
    if (!t) return;
    const auto l = readBrowserLayout(**t, platform::computerName());
    if (!l) return;
    QWidget* frame = frameOf(this);
    if (l->wstate == 2) {
        frame->showMaximized();
    } else if (l->wstate == 1) {
        frame->showMinimized();
    } else {
        frame->showNormal();
        if (l->tset == 0 || l->tset == 1)
            frame->setGeometry(l->left, l->top, l->width, l->height);
        else
            frame->move(l->left, l->top);
    }
    if (l->tset == 0 || l->tset == 2)
        for (infogrid* g : {groupGrid, searchGrid}) {
            QHeaderView* h = g->grid()->horizontalHeader();
            for (int i = 0; i < l->columns.size() && i < h->count(); ++i) {
                const ColumnLayout& c = l->columns[i];
                h->setSectionHidden(i, !c.enabled || c.width == 0);
                if (c.width > 0) h->resizeSection(i, c.width);
                const int to = std::clamp(c.position - 1, 0, h->count() - 1);
                if (h->visualIndex(i) != to) h->moveSection(h->visualIndex(i), to);
            }
        }
    // A stored bar at or beyond an edge (a pane dragged to nothing) is brought back to the
    // nearest place a drag may reach.
    auto place = [](QSplitter* s, int first) {
        const QList<int> sizes = s->sizes();
        if (sizes.size() != 2 || first <= 0) return;
        const int total = sizes[0] + sizes[1];
        if (total < 2 * kBarMargin) return;
        first = std::clamp(first, kBarMargin, total - kBarMargin);
        s->setSizes({first, total - first});
    };
    place(splitV_, l->splitLeft);
    place(splitH_, l->splitTop);
}

void browser::getset() {
    DocumentBase* base = oConfig();
    if (!layoutMemory_ || notset || !base || !base->database().hasTable(QStringLiteral("setusers")))
        return;
    auto t = base->database().openTable(QStringLiteral("setusers"), xbase::OpenMode::Shared);
    if (!t) {
        logError(QStringLiteral("getset"), 1, t.message());
        return;
    }
    const QWidget* frame = frameOf(this);
    BrowserLayout l;
    l.splitLeft = splitV_->sizes().value(0);
    l.splitTop = splitH_->sizes().value(0);
    const QRect g = frame->geometry();
    l.left = g.left();
    l.top = g.top();
    l.width = g.width();
    l.height = g.height();
    QHeaderView* h = groupGrid->grid()->horizontalHeader();
    for (int i = 0; i < h->count(); ++i)
        l.columns << ColumnLayout{h->visualIndex(i) + 1,
                                  h->isSectionHidden(i) ? 0 : h->sectionSize(i), true};
    if (platform::Status s = writeBrowserLayout(**t, platform::computerName(), l); !s)
        logError(QStringLiteral("getset"), 2, s.message());
}

}  // namespace browsing
