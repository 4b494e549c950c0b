#include "shell/objmenu.h"

#include <QFileInfo>
#include <algorithm>

#include "platform/messages.h"
#include "platform/paths.h"
#include "shell/showin.h"

namespace shell {

using platform::Status;

QString MenuItem::displayCaption() const {
    QString out;
    for (int i = 0; i < caption.size(); ++i) {
        if (caption.mid(i, 2) == QLatin1String("\\<")) {
            out += u'&';
            ++i;
        } else if (caption[i] == u'&') {
            out += QLatin1String("&&");
        } else {
            out += caption[i];
        }
    }
    return out;
}

QString MenuItem::picturePath() const {
    QString p = picture.trimmed();
    if (p.size() >= 2 && p.startsWith(u'"') && p.endsWith(u'"')) p = p.mid(1, p.size() - 2);
    return p.trimmed();
}

MenuItem* MenuItem::find(const QString& wanted) {
    if (id == wanted) return this;
    for (auto& m : members)
        if (MenuItem* hit = m->find(wanted)) return hit;
    return nullptr;
}

namespace {

void loadSubItems(MenuItem& item, const QString& levelId, const std::vector<MenuRow>& rows,
                  int depth) {
    // A row naming an ancestor as its child would loop; the menu never nests this deep.
    if (depth > 32) return;
    std::vector<const MenuRow*> sub;
    for (const MenuRow& r : rows)
        if (r.parent == levelId) sub.push_back(&r);
    std::stable_sort(sub.begin(), sub.end(), [](const MenuRow* a, const MenuRow* b) {
        return a->index < b->index;  // as text: "83" comes before "9"
    });
    for (const MenuRow* r : sub) {
        auto m = std::make_unique<MenuItem>();
        m->id = r->id;
        m->parent = &item;
        m->menulevelnum = item.menulevelnum + 1;
        m->index = int(item.members.size()) + 1;
        m->caption = r->prompt;
        m->picture = r->picture;
        m->tooltip = r->tooltip;
        m->checkbox = r->checkbox;
        m->checked = r->checked;
        m->enabled = r->enabled;
        m->visible = r->visible;
        m->inverted = r->inverted;
        m->showIn = cleanShowIn(r->showin);
        if (!r->visible) {
            m->mruitem = true;
            m->inverted = true;
        }
        m->command = r->command;
        MenuItem& added = *m;
        item.members.push_back(std::move(m));
        loadSubItems(added, r->id, rows, depth + 1);
    }
}

}  // namespace

std::unique_ptr<MenuItem> buildMenuTree(const std::vector<MenuRow>& rows, const QString& rootId) {
    auto root = std::make_unique<MenuItem>();
    root->id = rootId;
    loadSubItems(*root, rootId, rows, 0);
    return root;
}

std::unique_ptr<MenuItem> loadMenu(const QString& menufile, const QString& programFolder,
                                   platform::Messages& messages) {
    const int type = platform::mb::Ok + platform::mb::IconInformation;
    if (menufile.trimmed().isEmpty()) {
        messages.tell(QStringLiteral("Не вказано файл меню."), type);
        return nullptr;
    }
    const auto table = platform::resolveExisting(menufile + QStringLiteral(".dbf"), programFolder);
    if (!table || !QFileInfo(*table).isFile()) {
        messages.tell(QStringLiteral("Файлу меню ") + menufile + QStringLiteral(" незнайдено."),
                      type);
        return nullptr;
    }
    auto rows = readMenuTable(*table);
    if (!rows) {
        messages.tell(rows.message(), platform::mb::Ok + platform::mb::IconError,
                      QStringLiteral("Помилка"));
        return nullptr;
    }
    return buildMenuTree(*rows, QStringLiteral("m1"));
}

void lockmenuitem(MenuItem& item, const QString& tag) {
    for (auto& m : item.members) lockmenuitem(*m, tag);
    item.enabled = showInAllows(tag, item.showIn);
}

Status gridrest(int mode, const CommandEnv& env, const QString& lwin) {
    return kernel::gridrest(mode, env.browser ? env.browser() : nullptr, lwin);
}

Status runMenuCommand(const QString& command, const MenuCommandEnv& env) {
    const QString text = command.trimmed();
    if (text.isEmpty()) return Status::ok();
    const int colon = text.indexOf(u':');
    const QString kind = colon < 0 ? text : text.left(colon);
    const QString member = colon < 0 ? QString() : text.mid(colon + 1).trimmed();
    auto needMember = [&]() -> Status {
        return member.isEmpty() ? Status::fail(QStringLiteral("Команда без цілі: ") + text)
                                : Status::ok();
    };
    if (kind == QLatin1String("cmd")) {
        if (Status s = needMember(); !s) return s;
        if (!env.container) return Status::fail(QStringLiteral("Немає CommandsContainer."));
        return env.container->call(member);
    }
    if (kind == QLatin1String("tb")) {
        if (Status s = needMember(); !s) return s;
        CommandObject* tb =
            env.commands.mainToolbarMethods ? env.commands.mainToolbarMethods() : nullptr;
        if (!tb) return Status::fail(QStringLiteral("Немає панелі oToolBar."));
        return tb->call(member);
    }
    if (kind == QLatin1String("main")) {
        if (Status s = needMember(); !s) return s;
        if (!env.commands.mainWindow) return Status::fail(QStringLiteral("Немає головного вікна."));
        return env.commands.mainWindow->callMethod(member);
    }
    if (kind == QLatin1String("active")) {
        if (Status s = needMember(); !s) return s;
        CommandWindow* w = env.commands.activeWindow ? env.commands.activeWindow() : nullptr;
        if (!w) return Status::fail(QStringLiteral("Немає активного вікна."));
        return w->callMethod(member);
    }
    if (kind == QLatin1String("page4") && member.isEmpty()) {
        CommandWindow* w = env.commands.activeWindow ? env.commands.activeWindow() : nullptr;
        if (!w) return Status::fail(QStringLiteral("Немає активного вікна."));
        return w->showLeftPage(4);
    }
    if (kind == QLatin1String("toggle")) {
        if (Status s = needMember(); !s) return s;
        if (!env.toggleToolbar) return Status::fail(QStringLiteral("Немає панелі ") + member);
        return env.toggleToolbar(member);
    }
    if (kind == QLatin1String("about") && member.isEmpty())
        return env.about ? env.about() : Status::ok();
    if (kind == QLatin1String("gridrest")) {
        bool ok = false;
        const int mode = member.toInt(&ok);
        if (!ok) return Status::fail(QStringLiteral("Невірний режим gridrest: ") + member);
        return gridrest(mode, env.commands);
    }
    return Status::fail(QStringLiteral("Невідома команда: ") + text);
}

QString wrongCommandText(const Status& failure) {
    return QStringLiteral("Wrong command in menu.") + QLatin1Char('\n') + failure.message();
}

}  // namespace shell
