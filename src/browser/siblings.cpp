// The sibling-program commands of the browser: the comments module, the file module and the
// library module on the open database and the current document, and the comment import.
#include "browser/siblings.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "browser/browser.h"
#include "browser/indexlist.h"
#include "browser/infogrid.h"
#include "kernel/administration.h"
#include "kernel/keyboard.h"
#include "kernel/mainwindow.h"
#include "kernel/settingsrows.h"
#include "platform/errorlog.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/runcontext.h"
#include "xbase/cursor.h"
#include "xbase/database.h"
#include "xbase/workarea.h"

namespace browsing {

namespace mb = platform::mb;

QString siblingDocumentId(const QString& id) {
    QString out = id.trimmed();
    // Blanks within the id become the trade mark sign, which keeps the id free of blanks as a
    // program argument: "12 A" is passed as "12™A".
    out.replace(u' ', QChar(0x2122));
    return out;
}

namespace {

// Keeps buttons disabled for a while; a key press or a mouse click anywhere ends the pause
// early. Deletes itself when the pause is over.
class ButtonPause : public QObject {
  public:
    // The caller has already disabled the buttons; this object only enables them again. They are
    // held as QPointer because a toolbar may be destroyed during the pause.
    ButtonPause(QList<QPointer<QToolButton>> buttons, int ms, QObject* parent)
        : QObject(parent), buttons_(std::move(buttons)) {
        QTimer::singleShot(ms, this, [this] { end(); });
        qApp->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        // end() is put off until the current event has been delivered. The click that ends the
        // pause therefore still finds the buttons disabled and cannot start the module again, and
        // the filter is not removed while it runs.
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::MouseButtonPress)
            QTimer::singleShot(0, this, [this] { end(); });
        return QObject::eventFilter(o, e);
    }

  private:
    void end() {
        // The timer and several quick events can each have queued a call; only the first has an
        // effect.
        if (ended_) return;
        ended_ = true;
        qApp->removeEventFilter(this);
        for (const QPointer<QToolButton>& b : buttons_)
            if (b) b->setEnabled(true);
        deleteLater();
    }
    QList<QPointer<QToolButton>> buttons_;
    bool ended_ = false;
};

}  // namespace

QString browser::currentDocumentId() const {
    // Page 2 shows a list, page 1 the group grid, page 4 the favourites and any other page the
    // search grid. Without a current row the result is empty, which the commands take as nothing
    // to do.
    if (CurrentPage == 2) {
        IndexList* l = currentIndexList();
        const int row = indexList ? indexList->currentIndex().row() : -1;
        return l && row >= 0 ? l->idAt(row).trimmed() : QString();
    }
    infogrid* g = CurrentPage == 1 ? groupGrid : CurrentPage == 4 ? favorGrid : searchGrid;
    return g ? g->currentrecid().trimmed() : QString();
}

QString browser::containerArgument() const {
    // fdatapath already ends in a slash, set when the session was opened.
    return session_.fdatapath + QStringLiteral("edb.dbc");
}

QString browser::siblingPath(const QString& name) const {
    return siblingProgram(s_.context ? s_.context->dirstart : QString(), name);
}

bool browser::logsActivity() const {
    return s_.context && s_.context->gmultiuser && s_.administration;
}

bool browser::runLogged(const QString& program, const QStringList& arguments, bool wait,
                        const QString& logCode) {
    // Entries 5 and 6 enclose the run, and 6 is written even when the program did not start.
    // Without wait it follows right after the start, so it does not mark the end of the module's
    // work.
    const bool multi = logsActivity();
    if (multi) s_.administration->createlog(5, logCode);
    const bool started = runSibling(program, arguments, wait);
    if (multi) s_.administration->createlog(6);
    return started;
}

void browser::reopenCommentTables() {
    DocumentBase* base = oConfig();
    if (!base) return;
    xbase::DataContext& ctx = base->context();
    for (const char* table : {"minireestr", "minireestrall"}) {
        const QString name = QString::fromLatin1(table);
        if (!base->database().hasTable(name)) continue;
        // Closing first makes the context take a fresh handle, so that rows written by a module or
        // the import are read anew. Tables the container does not list are skipped, and one that
        // fails to reopen is logged while the other is still tried.
        ctx.close(name);
        if (!openContainerTable(ctx, base->database(), name, name))
            logError(QStringLiteral("reopenCommentTables"), 1, name);
    }
}

void browser::bottom_minir() {
    const QString id = currentDocumentId();
    if (id.isEmpty() || session_.comments.compare(QStringLiteral("None"), Qt::CaseInsensitive) == 0)
        return;
    // The comments module runs while the browser waits, and main is put back on the remembered
    // record before the page is refreshed.
    xbase::RecordSet* main = session_.context()->find(QStringLiteral("main"));
    const uint32_t remembered = main ? main->currentRecno() : 0;
    const QString program = siblingPath(QStringLiteral("kolmar"));
    if (!program.isEmpty()) {
        runLogged(program,
                  {QStringLiteral("mini"), containerArgument(), siblingDocumentId(id),
                   session_.comments, kernel::keyboardLanguage()},
                  true, QStringLiteral("003"));
    } else if (s_.messages) {
        s_.messages->tell(QStringLiteral("Відсутній модуль Comm!"), mb::Ok + mb::IconInformation,
                          QStringLiteral("Повідомлення"));
    }
    if (main) main->goTo(remembered);
    reopenCommentTables();
    refreshActivePage();
}

void browser::bottom_minirep() {
    // Unlike the comments command this one needs no current document, as it asks for all keys. It
    // also starts the module without activity log entries and leaves the open comment tables as
    // they are.
    if (session_.comments.compare(QStringLiteral("None"), Qt::CaseInsensitive) == 0) return;
    xbase::RecordSet* main = session_.context()->find(QStringLiteral("main"));
    const uint32_t remembered = main ? main->currentRecno() : 0;
    const QString program = siblingPath(QStringLiteral("kolmar"));
    if (!program.isEmpty()) {
        runSibling(program,
                   {QStringLiteral("rept"), containerArgument(), QStringLiteral("key"),
                    QStringLiteral("all"), kernel::keyboardLanguage()},
                   true);
    } else if (s_.messages) {
        s_.messages->tell(QStringLiteral("Відсутній модуль Comm!"), mb::Ok + mb::IconInformation,
                          QStringLiteral("Повідомлення"));
    }
    if (main) main->goTo(remembered);
    refreshActivePage();
}

void browser::bottom_comm() {
    const QString id = currentDocumentId();
    if (id.isEmpty()) return;
    auto tell = [this](const QString& text) {
        if (s_.messages)
            s_.messages->tell(text, mb::Ok + mb::IconInformation, QStringLiteral("Повідомлення"));
    };
    // The conditions are tested from the database outward: the fpdf column, the folder of external
    // files, then the module. The first one that fails is told and ends the command.
    xbase::RecordSet* main = session_.context()->find(QStringLiteral("main"));
    if (!main || main->fieldIndex(QStringLiteral("fpdf")) < 0) {
        tell(QStringLiteral("Наявність текстів не передбачена!"));
        return;
    }
    if (!session_.fpex) {
        tell(QStringLiteral("Невірний шлях до зовнішніх файлів!"));
        return;
    }
    // The file module, else the comments module in its place.
    QString program = siblingPath(QStringLiteral("skelda"));
    if (program.isEmpty()) program = siblingPath(QStringLiteral("kolmar"));
    if (program.isEmpty()) {
        tell(QStringLiteral("Відсутній модуль Comm, або Guard!"));
        return;
    }
    // The page is refreshed only after a successful start, when the module may have changed what
    // the page shows.
    if (runLogged(program,
                  {QStringLiteral("comm"), containerArgument(), siblingDocumentId(id),
                   session_.filepath, kernel::keyboardLanguage()},
                  true, QStringLiteral("003")))
        refreshActivePage();
}

void browser::bottom_lib() {
    QString id = currentDocumentId();
    if (id.isEmpty()) return;
    auto tell = [this](const QString& text) {
        if (s_.messages)
            s_.messages->tell(text, mb::Ok + mb::IconInformation, QStringLiteral("Повідомлення"));
    };
    kernel::SettingsRows rows;
    if (s_.context)
        platform::ignoreResult(rows.load(s_.context->drdata + QStringLiteral("settings.dbf")),
                               "settings that do not read leave the library folder empty");
    QString folder = rows.firstValue(QStringLiteral("libpath"));
    // ShortPath() is applied only to a non-empty setting; the folder test below then covers both a
    // missing row and a folder that does not exist.
    if (!folder.isEmpty()) folder = platform::ShortPath(platform::resolvePath(folder));
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        tell(QStringLiteral("Вкажіть в настройках шлях до бази користувачів бібліотеки!"));
        refreshActivePage();
        return;
    }
    if (!folder.endsWith(u'/')) folder += u'/';
    id = siblingDocumentId(id);
    // On the favourites page the library module gets the whole list through a file in its folder,
    // and the _f_ prefix marks the id accordingly. A failed hand-over is logged and the module is
    // started all the same.
    if (CurrentPage == 4) {
        if (platform::Status s = writeFavouritesHandOver(folder); !s)
            logError(QStringLiteral("bottom_lib"), 2, s.message());
        id = QStringLiteral("_f_") + id;
    }
    const QString program = siblingPath(QStringLiteral("bivora"));
    if (program.isEmpty()) {
        tell(QStringLiteral("Відсутній модуль Lib!"));
    } else if (runLogged(program, {containerArgument(), id, kernel::keyboardLanguage(), folder},
                         false, QStringLiteral("004"))) {
        // The module takes a while to come up: its buttons wait for it.
        QToolBar* bar =
            s_.main ? s_.main->widget()->findChild<QToolBar*>(QStringLiteral("libbar")) : nullptr;
        QList<QPointer<QToolButton>> buttons;
        for (const char* name : {"cmdlib", "cmduserlib"})
            if (QToolButton* b =
                    bar ? bar->findChild<QToolButton*>(QString::fromLatin1(name)) : nullptr)
                if (b->isEnabled()) {
                    b->setEnabled(false);
                    buttons << b;
                }
        // The pause lasts at most 10 seconds and frees itself; having the browser as parent covers
        // a window closed before that.
        new ButtonPause(buttons, 10000, this);
    }
    refreshActivePage();
}

platform::Status browser::writeFavouritesHandOver(const QString& libraryFolder) {
    xbase::Cursor* favor = cursorOf(QStringLiteral("FavorCursor"));
    if (!favor) return platform::Status::fail(QStringLiteral("FavorCursor"));
    // The file name is made from the part before the first #, without hyphens: "PC-07 # user"
    // gives favc_PC07.dbf. Each machine thus writes its own file in the shared folder.
    QString machine = platform::computerName().section(u'#', 0, 0).trimmed();
    machine.remove(u'-');
    const QString path =
        QDir(libraryFolder).filePath(QStringLiteral("favc_") + machine + QStringLiteral(".dbf"));
    // The last four characters are the extension .dbf, replaced here by .fpt. The old memo file
    // goes too, or it could stay beside a new table that has none; if either cannot be removed,
    // nothing is written.
    for (const QString& old : {path, path.left(path.size() - 4) + QStringLiteral(".fpt")})
        if (QFileInfo::exists(old) && !QFile::remove(old))
            return platform::Status::fail(QStringLiteral("Не вдалося видалити ") + old);
    // The cursor feeds the favourites page, so its current row is restored whether or not the
    // writing succeeded.
    const uint32_t at = favor->currentRecno();
    platform::Status s = favor->writeTable(path);
    favor->goTo(at);
    return s;
}

namespace {

// The rows of a comment file, each by field name; nothing when it cannot be read whole.
std::optional<std::vector<xbase::FieldValues>> commentRows(const QString& path) {
    // The rows are held in memory in full before the import touches its target, so an unreadable
    // source cannot cost the existing comments.
    auto t = xbase::Table::open(path, xbase::OpenMode::ReadOnly);
    if (!t) return std::nullopt;
    std::vector<xbase::FieldValues> rows;
    xbase::Reader rd(**t);
    while (rd.next()) {
        xbase::FieldValues row;
        for (int i = 0; i < (*t)->fieldCount(); ++i) {
            auto v = rd.value(i);
            if (!v) return std::nullopt;
            row.emplace_back((*t)->field(i).displayName(), *v);
        }
        rows.push_back(std::move(row));
    }
    // next() also ends the loop on a read error, so this test is what tells a complete file from a
    // broken one.
    if (rd.problem().kind != xbase::ErrorKind::None) return std::nullopt;
    return rows;
}

// Appends the rows to the table, each column into the table's column of the same name.
platform::Status appendRows(xbase::Table& t, const std::vector<xbase::FieldValues>& rows) {
    for (const xbase::FieldValues& row : rows) {
        xbase::FieldValues known;
        // Columns the target lacks are dropped, which lets files of a differing structure be
        // imported. The first refused row ends the work, and the rows appended before it stay.
        for (const auto& [name, value] : row)
            if (t.fieldIndex(name) >= 0) known.emplace_back(name, value);
        auto r = t.append(known);
        if (!r) return platform::Status::fail(r.message());
    }
    return platform::Status::ok();
}

}  // namespace

void browser::bottom_import() {
    DocumentBase* base = oConfig();
    if (!base || !s_.messages) return;
    const auto folder =
        s_.messages->pickFolder(QStringLiteral("Каталог з файлами коментарів"), session_.fdatapath,
                                QStringLiteral("Виберіть каталог з файлами коментарів:"));
    if (!folder || folder->isEmpty()) return;
    const bool multi = logsActivity();
    // Matched by createlog(6) at the end. The loop below leaves a table with continue and not with
    // return, so the closing entry is reached.
    if (multi) s_.administration->createlog(5, QStringLiteral("005"));
    status1->setText(QStringLiteral("Триває імпорт коментарів..."));
    auto tell = [this](const QString& text) {
        s_.messages->tell(text, mb::Ok + mb::IconInformation, QStringLiteral("Повідомлення"));
    };
    const xbase::Database& db = base->database();
    // The shared comments are replaced, the own ones added to.
    for (const bool shared : {true, false}) {
        const QString name =
            shared ? QStringLiteral("minireestrall") : QStringLiteral("minireestr");
        auto file = platform::resolveExisting(name + QStringLiteral(".dbf"), *folder);
        // Each table is handled on its own: a folder with only one of the two files is still
        // imported.
        if (!file) {
            tell(shared ? QStringLiteral("Відсутня таблиця загальних коментарів!")
                        : QStringLiteral("Відсутня таблиця своїх коментарів!"));
            continue;
        }
        const auto rows = commentRows(*file);
        // Must come before any deletion, because the shared table is emptied on the strength of
        // these rows.
        if (!rows || !db.hasTable(name)) continue;
        auto target = db.openTable(name, xbase::OpenMode::Shared);
        if (!target) {
            logError(QStringLiteral("bottom_import"), 1, target.message());
            continue;
        }
        if (shared) {
            xbase::Reader rd(**target);
            // Record numbers are gathered first and deleted afterwards, so the reader does not
            // walk a table that is changing under it.
            std::vector<uint32_t> old;
            while (rd.next()) old.push_back(rd.recno());
            for (uint32_t recno : old)
                if (platform::Status s = (*target)->deleteRecord(recno); !s) {
                    logError(QStringLiteral("bottom_import"), 2, s.message());
                    break;
                }
        }
        if (platform::Status s = appendRows(**target, *rows); !s)
            logError(QStringLiteral("bottom_import"), 3, s.message());
    }
    // The import wrote through handles of its own; the context's tables are reopened to show the
    // new rows.
    reopenCommentTables();
    status1->setText(QStringLiteral("Імпорт коментарів завершено."));
    if (multi) s_.administration->createlog(6);
}

}  // namespace browsing
