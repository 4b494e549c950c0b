// The shortcut menus of the browser's result grids.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QMenu>

#include "browser/browser.h"
#include "browser/infogrid.h"
#include "browser/resultmodel.h"
#include "kernel/administration.h"
#include "platform/runcontext.h"

namespace browsing {

QMenu* browser::gridMenu(infogrid* grid) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("gridMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QString id = grid->currentrecid();
    auto granted = [this](const char* right) {
        const bool multiuser = s_.context && s_.context->gmultiuser;
        return !multiuser || !s_.administration ||
               s_.administration->verefy_user(QString::fromLatin1(right), iddata());
    };
    QAction* open = menu->addAction(QStringLiteral("Відкрити"), this, [this, id] { opendoc(id); });
    QFont bold = open->font();
    bold.setBold(true);
    open->setFont(bold);
    auto marks = [menu, grid] {
        // The grid tells its new count through its check signal.
        menu->addAction(QStringLiteral("Виділити всі"), grid, &infogrid::selectall);
        menu->addAction(QStringLiteral("Зняти всі виділення"), grid, &infogrid::unselectall);
    };
    if (grid == favorGrid) {
        menu->addAction(QStringLiteral("Друкувати"), this, [this, granted] {
            if (granted("PrintDoc")) printselection();
        });
        menu->addSeparator();
        marks();
        return menu;
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("Додати до вибраного"), this, [this] { addtof(); });
    menu->addAction(QStringLiteral("Друкувати виділені"), this, [this, granted] {
        if (granted("PrintDoc")) printselection();
    });
    menu->addAction(QStringLiteral("Замовити виділені"), this, [this, granted] {
        if (granted("Orderselection")) zamdoc();
    });
    menu->addSeparator();
    marks();
    menu->addAction(QStringLiteral("Копіювати стрічку"), this, [this, grid] { copyline(grid); });
    return menu;
}

void browser::copyline(infogrid* grid) {
    Q_UNUSED(grid);
    const bool search = CurrentPage == 3 || CurrentPage == 5;
    xbase::Cursor* set =
        cursorOf(search ? QStringLiteral("SearchResult") : QStringLiteral("GroupCursor"));
    xbase::Cursor* group = cursorOf(QStringLiteral("GroupCursor"));
    infogrid* shown = search ? searchGrid : groupGrid;
    DocumentBase* base = oConfig();
    if (!set || !group || !base || shown->currentRow() < 0) return;
    const uint32_t row = uint32_t(shown->currentRow() + 1);
    QString text;
    for (int c = 0; c < set->fieldCount(); ++c) {
        const xbase::Field& f = set->field(c);
        const QString name = f.displayName();
        if (name.compare(QStringLiteral("id"), Qt::CaseInsensitive) == 0 ||
            name.compare(QStringLiteral("checked"), Qt::CaseInsensitive) == 0 ||
            (set != group && group->fieldIndex(name) < 0))
            continue;
        const xbase::Value v = set->valueAt(row, c);
        if (v.isNull()) continue;
        if (v.isText())
            text += (base->isCrypted(name) ? base->decrypt(v.asText()) : v.asText()).trimmed();
        else if (v.kind() == xbase::Value::Kind::Number)
            // With the decimals the column keeps: a price of 12.50 is not 13.
            text += QString::number(v.asNumber(), 'f', std::max(0, f.decimals));
        else if (v.kind() == xbase::Value::Kind::Date)
            text += v.asDate().toString(QStringLiteral("dd.MM.yyyy"));
        else
            continue;
        text += u' ';
    }
    QApplication::clipboard()->setText(text.trimmed());
}

}  // namespace browsing
