/*
 * Runs the document searches of a panel and puts what they find into the shared SearchResult
 * cursor. A press on the search button goes either to a query built by the condition editor or,
 * for pages 8 to 10, to a scan of comments, files or library notes that yields keys. The global
 * search reads through its own handles in a worker and hands record numbers back to the panel,
 * which writes the result. Each path that writes a result ends in finish, which sorts it, colours
 * it and binds it to the grid. One additional condition may be held between searches.
 */
#include "browser/searchpanel.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTableView>

#include "browser/documentbase.h"
#include "browser/infogrid.h"
#include "browser/ownhandles.h"
#include "browser/resultsets.h"
#include "kernel/administration.h"
#include "platform/errorlog.h"
#include "platform/longwork.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "search/searchconditionbox.h"

namespace browsing {

namespace {

const QString kNothing = QStringLiteral("Нічого не знайдено! Уточніть критерій пошуку!");
const QString kWarn = QStringLiteral("Увага!");

// Paints the rows of the search grid in the colours of their document states.
class StateDelegate : public QStyledItemDelegate {
  public:
    // The cursor is borrowed, not owned, so it has to stay alive for as long as the view paints
    // with this delegate.
    StateDelegate(xbase::Cursor* set, QString stand, QString colord, QObject* parent)
        : QStyledItemDelegate(parent),
          set_(set),
          stand_(std::move(stand)),
          colord_(std::move(colord)) {}

  protected:
    // The state is read by row number with valueAt, so painting leaves the cursor's current row
    // alone. A set without a kst column keeps the default look, and so does a state that
    // stateColour does not find in the list.
    void initStyleOption(QStyleOptionViewItem* o, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(o, index);
        const int kst = set_ ? set_->fieldIndex(QStringLiteral("kst")) : -1;
        // The view can ask for a row the set no longer has, for instance after a zap and before
        // the grid is bound again. View rows count from 0 and records from 1, hence the + 1 below.
        if (kst < 0 || uint32_t(index.row()) >= set_->recordCount()) return;
        const xbase::Value v = set_->valueAt(uint32_t(index.row() + 1), kst);
        if (auto c = stateColour(v.isNull() ? QString() : v.asText(), stand_, colord_)) {
            // Colour numbers are Windows COLORREF values: red in the low byte.
            o->backgroundBrush = QColor(*c & 0xFF, (*c >> 8) & 0xFF, (*c >> 16) & 0xFF);
        }
    }

  private:
    xbase::Cursor* set_;
    QString stand_, colord_;
};

}  // namespace

// Builds the widgets and connects them; no search can run against an editor until setEditor
// supplies one. The two check boxes start disabled because there is no earlier result to search
// within or to append to; conditionBranch enables them once the result has rows.
SearchPanel::SearchPanel(SearchPanelEnv env, QWidget* parent)
    : QWidget(parent), env_(std::move(env)) {
    auto* l = new QVBoxLayout(this);
    l->addWidget(new QLabel(QStringLiteral("Знайти НД, в яких"), this));
    editorBox_ = new QVBoxLayout;
    l->addLayout(editorBox_);
    searchButton = new QPushButton(QStringLiteral("   Знайти"), this);
    searchButton->setObjectName(QStringLiteral("cmdSearch"));
    l->addWidget(searchButton);
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(new QLabel(QStringLiteral("Додаткова умова:"), this));
    addButton = new QPushButton(QStringLiteral("+"), this);
    addButton->setObjectName(QStringLiteral("cmdAdd"));
    clearButton = new QPushButton(QStringLiteral("×"), this);
    clearButton->setObjectName(QStringLiteral("cmdClear"));
    addRow->addWidget(addButton);
    addRow->addWidget(clearButton);
    l->addLayout(addRow);
    conditionText = new QLabel(this);
    conditionText->setWordWrap(true);
    l->addWidget(conditionText);
    auto* opts = new QHBoxLayout;
    optAnd = new QRadioButton(QStringLiteral("і"), this);
    optOr = new QRadioButton(QStringLiteral("або"), this);
    optAnd->setChecked(true);
    opts->addWidget(optAnd);
    opts->addWidget(optOr);
    l->addLayout(opts);
    within = new QCheckBox(QStringLiteral("Шукати в попередніх результатах"), this);
    append = new QCheckBox(QStringLiteral("Об'єднувати з попередніми результатами"), this);
    for (QCheckBox* b : {within, append}) {
        b->setEnabled(false);
        l->addWidget(b);
    }
    // The two boxes exclude each other, but both may be off. Unchecking the other one fires its
    // own toggled signal with false, which its handler ignores, so the pair does not loop.
    connect(within, &QCheckBox::toggled, this, [this](bool on) {
        if (on) append->setChecked(false);
    });
    connect(append, &QCheckBox::toggled, this, [this](bool on) {
        if (on) within->setChecked(false);
    });
    l->addSpacing(12);
    l->addWidget(new QLabel(QStringLiteral("Глобальний пошук:"), this));
    globalText = new QLineEdit(this);
    globalText->setObjectName(QStringLiteral("globalText"));
    search::attachEditMenu(globalText);
    l->addWidget(globalText);
    globalButton = new QPushButton(QStringLiteral("   Знайти"), this);
    globalButton->setObjectName(QStringLiteral("cmdGlobal"));
    l->addWidget(globalButton);
    fieldLabel = new QLabel(this);
    l->addWidget(fieldLabel);
    // Pressable while the global search runs in its worker.
    globalCancel = new QPushButton(QStringLiteral("Скасувати"), this);
    globalCancel->setObjectName(QStringLiteral("cmdGlobalCancel"));
    globalCancel->hide();
    l->addWidget(globalCancel);
    l->addStretch(1);

    connect(searchButton, &QPushButton::clicked, this, [this] { cmdSearch(); });
    connect(globalButton, &QPushButton::clicked, this, [this] { globalSearch(); });
    connect(globalText, &QLineEdit::returnPressed, this, [this] { globalSearch(); });
    // Cancelling is only a request: the worker notices it at its next progress step or check. The
    // button goes grey at once, and globalSearch enables it again for the next run.
    connect(globalCancel, &QPushButton::clicked, this, [this] {
        if (globalWork_) globalWork_->cancel();
        globalCancel->setEnabled(false);
    });
    connect(addButton, &QPushButton::clicked, this, [this] { addCondition(); });
    connect(clearButton, &QPushButton::clicked, this, [this] { clearCondition(); });
}

SearchPanel::~SearchPanel() = default;

// The editor is borrowed and may be null. The handler is called once by hand because the editor
// may already show a page at this point: page 7 leaves "або" available, page 8 disables it.
void SearchPanel::setEditor(SearchConditionEditor* editor) {
    editor_ = editor;
    if (!editor_) return;
    if (editor_->widget()) editorBox_->addWidget(editor_->widget());
    // Comments, files and library notes make no condition that "або" could join.
    auto follow = [this](int page) { optOr->setEnabled(page < 8); };
    editor_->whenPageShown(follow);
    follow(editor_->activePage());
}

// A disabled "або" keeps its check mark, so the enabled state is tested too. With "або" chosen on
// page 3 this gives 2; after a move to page 9 it gives 1, and back on page 3 it gives 2 again.
int SearchPanel::combination() const { return optOr->isEnabled() && optOr->isChecked() ? 2 : 1; }

// Each name is put in with a star before it, so an empty list becomes "*docs" and then
// "*docs*libr". An empty name, or one the list already contains in any letter case, changes
// nothing.
void SearchPanel::addTable(QString& list, const QString& name) {
    if (name.isEmpty() || list.contains(name, Qt::CaseInsensitive)) return;
    list += QLatin1Char('*') + name;
}

// Nothing changes when the editor returns no condition. The texts are copied out before the
// condition itself is moved into additional_. The add button then stays disabled until the
// condition is cleared or a search is started.
void SearchPanel::addCondition() {
    if (!editor_) return;
    auto c = editor_->askCondition();
    if (!c) return;
    conditionText->setText(c->textres);
    sqlumowad = c->umowares;
    addTable(xxxtable, c->tableres);
    additional_ = std::move(c);
    addButton->setEnabled(false);
}

// Undoes addCondition. The table list is emptied as a whole, including names that conditionBranch
// added for the main condition.
void SearchPanel::clearCondition() {
    addButton->setEnabled(true);
    conditionText->clear();
    additional_.reset();
    sqlumowad.clear();
    xxxtable.clear();
}

bool SearchPanel::allowed() {
    // Every search of this page asks the right to find documents; single-user mode has them.
    if (!env_.multiuser || !env_.administration) return true;
    return env_.administration->verefy_user(QStringLiteral("FindDoc"), env_.dbId);
}

// Looked up by alias on every call instead of being kept, so callers get the cursor the context
// holds now. It is null without a document base or when the context has no such cursor, and
// callers must test for that.
xbase::Cursor* SearchPanel::result() const {
    return env_.base ? env_.base->context().cursor(QStringLiteral("SearchResult")) : nullptr;
}

void SearchPanel::setStatus(const QString& text) {
    if (env_.status) env_.status->setText(text);
}

// Seconds since the timer was last started, with three decimals: 1534 ms gives "1.534".
QString SearchPanel::seconds() const { return QString::number(timer_.elapsed() / 1000.0, 'f', 3); }

// Returns false only when the condition's query fails, and then the set is left as it was. With
// ids 1, 2, 3 in the set and 2, 3, 4 from the condition, 2 and 3 remain. The document base must
// exist; cmdSearch has checked it before this is reached.
bool SearchPanel::applyAdditionalTo(xbase::Cursor& set) {
    // The pseudo-field searches narrow by the additional condition whatever the choice.
    if (!additional_) return true;
    setStatus(QStringLiteral("Виконання запиту додаткової умови"));
    auto add = additional_->res.run(env_.base->context());
    if (!add) {
        if (env_.messages)
            env_.messages->tell(add.message(), platform::mb::IconExclamation,
                                QStringLiteral("Помилка"));
        setStatus(QStringLiteral("Помилка виконання додаткової умови"));
        return false;
    }
    filterById(set, keysOf(**add), true);
    return true;
}

// Returns whether a search ran to its end, which includes one that found nothing. With an
// additional condition set, any answer but Yes stops the search before anything is touched.
bool SearchPanel::cmdSearch() {
    if (!allowed() || !env_.base) return false;
    if (additional_ && env_.messages) {
        const int a =
            env_.messages->ask(QStringLiteral("Задано додаткову умову:\n") + additional_->textres +
                                   QStringLiteral("\nВиконати пошук врахувавши цю умову?"),
                               platform::mb::YesNo + platform::mb::IconQuestion, kWarn);
        if (a != platform::answer::Yes) return false;
    }
    // The additional condition stays in force after the search; enabling the button only lets the
    // user put another in its place.
    addButton->setEnabled(true);
    setStatus(QStringLiteral("Триває пошук..."));
    // Started after the question, so the time the user takes to answer is not counted in the
    // seconds shown.
    timer_.start();
    // Without an editor the page is 0, which leads to conditionBranch, where the missing editor is
    // turned away. pseudoBranch can therefore use the editor without a test.
    const int page = editor_ ? editor_->activePage() : 0;
    const bool ran = page >= 8 && page <= 10 ? pseudoBranch(page) : conditionBranch();
    if (ran && env_.replaceHeaders) env_.replaceHeaders();
    return ran;
}

// The previous result is not touched before mergeFound, so an incomplete condition or a failed
// query, main or additional, leaves the earlier rows in place. The editor must build its
// conditions first; the condition text, the table list and the query are read from it afterwards.
bool SearchPanel::conditionBranch() {
    if (!editor_ || !editor_->createsearchconditions()) {
        setStatus(QString());
        return false;
    }
    sqlumowa = editor_->fxpumova();
    addTable(xxxtable, editor_->xxxtable());
    const auto query = editor_->sqlcondition();
    if (!query) {
        setStatus(QString());
        return false;
    }
    xbase::DataContext& ctx = env_.base->context();
    setStatus(QStringLiteral("Виконання запиту основної умови"));
    auto found = query->run(ctx);
    if (!found) {
        if (env_.messages)
            env_.messages->tell(found.message(), platform::mb::IconExclamation,
                                QStringLiteral("Помилка"));
        setStatus(QStringLiteral("Помилка"));
        return false;
    }
    if (additional_) {
        setStatus(QStringLiteral("Виконання запиту додаткової умови"));
        auto add = additional_->res.run(ctx);
        if (!add) {
            if (env_.messages)
                env_.messages->tell(add.message(), platform::mb::IconExclamation,
                                    QStringLiteral("Помилка"));
            setStatus(QStringLiteral("Помилка виконання додаткової умови"));
            return false;
        }
        // Joined before the merge, so the additional condition acts on the newly found rows and
        // not on the earlier ones that "append" keeps. With 1, 2, 3 found and 2, 3, 4 from the
        // condition, And leaves 2 and 3, while Or gives 1, 2, 3 and 4.
        platform::ignoreResult(
            combineAdditional(**found, **add, combination() == 2 ? Combine::Or : Combine::And),
            "the result holds the rows combined before the failure");
    }
    xbase::Cursor* res = result();
    if (!res) return false;
    // Counted before the merge: this is the number of rows the query found, which can differ from
    // the size of the final result.
    const QString n = QString::number((*found)->recordCount());
    if (within->isChecked())
        setStatus(QStringLiteral("Знайдено записів: ") + n + QStringLiteral(" за ") + seconds() +
                  QStringLiteral("с. Підготовка результату..."));
    else if (append->isChecked())
        setStatus(QStringLiteral("Знайдено записів: ") + n + QStringLiteral(" за ") + seconds() +
                  QStringLiteral("с. Обєднання з попердніми результатами..."));
    if (auto st = mergeFound(**found, *res, within->isChecked(), append->isChecked()); !st) {
        if (env_.messages)
            env_.messages->tell(st.message(), platform::mb::IconExclamation,
                                QStringLiteral("Помилка"));
        return false;
    }
    // An empty result leaves nothing to search within or to join, so both boxes are unchecked as
    // well as disabled; otherwise a hidden choice would still steer the next search.
    const bool any = res->recordCount() > 0;
    for (QCheckBox* b : {within, append}) {
        b->setEnabled(any);
        if (!any) b->setChecked(false);
    }
    finish(false);
    return true;
}

// Page 8 searches comments, 9 files and 10 library notes. Each gathers a set of keys, the matching
// rows of main are appended, and the additional condition then narrows them. The "within" and
// "append" boxes play no part here.
bool SearchPanel::pseudoBranch(int page) {
    xbase::DataContext& ctx = env_.base->context();
    xbase::Cursor* res = result();
    xbase::RecordSet* main = ctx.find(QStringLiteral("main"));
    if (!res || !main) return false;
    // The earlier result is gone from here on, even if the scan then finds no keys.
    res->zap();
    QSet<QString> keys;
    if (page == 8) {
        CommentSearch s = editor_->commentPage();
        s.comments = env_.comments;
        s.computer = env_.computer;
        keys = commentKeys(ctx.find(QStringLiteral("minireestrall")),
                           ctx.find(QStringLiteral("minireestr")), s);
    } else if (page == 9) {
        FileSearch s = editor_->filePage();
        s.findfiles = env_.findfiles;
        DocumentBase* base = env_.base;
        Decipher clear;
        // The decoder stays empty unless the captions are stored enciphered.
        if (env_.enciphered) clear = [base](const QString& t) { return base->decrypt(t); };
        // Each scan says what it looks through, painted before the rows are read.
        auto told = [this](const QString& text) {
            // Events are processed so that the label repaints during a scan that blocks this
            // thread. User input is held back, since a click handled here could start a second
            // search in the middle of this one.
            setStatus(text);
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        };
        // The main files and the amendments are scanned by separate calls, each given null for the
        // other set. Uniting the key sets makes a document found by both count once.
        QSet<QString> mainKeys = fileKeys(main, nullptr, s, clear, told);
        // Opened on demand and, unlike the library table below, left open, so a later file search
        // can find it in the context.
        xbase::RecordSet* az = ctx.find(QStringLiteral("docs_az"));
        if (!az && openContainerTable(ctx, env_.base->database(), QStringLiteral("docs_az"),
                                      QStringLiteral("docs_az")))
            az = ctx.find(QStringLiteral("docs_az"));
        keys = mainKeys + fileKeys(nullptr, az, s, {}, told);
    } else {
        const LibrarySearch s = editor_->libraryPage();
        const QString table = s.table == 1   ? QStringLiteral("libr")
                              : s.table == 2 ? QStringLiteral("libre")
                                             : QStringLiteral("librm");
        // Remembered so that only a table opened here is closed again; one that was already open
        // may be in use elsewhere. The keys are copied out as strings before the close.
        const bool wasOpen = ctx.isOpen(table);
        if (!wasOpen)
            platform::ignoreResult(openContainerTable(ctx, env_.base->database(), table, table),
                                   "a table that does not open is left out of the context");
        if (xbase::RecordSet* notes = ctx.find(table)) {
            const QStringList ids = libraryKeys(*notes, s);
            keys = QSet<QString>(ids.begin(), ids.end());
        }
        if (!wasOpen) ctx.close(table);
    }
    // Library keys are matched against the id of main, those of comments and files against its
    // iff.
    const QString keyColumn = page == 10 ? QStringLiteral("id") : QStringLiteral("iff");
    if (!keys.isEmpty())
        platform::ignoreResult(appendDocuments(*main, keyColumn, keys, *res),
                               "the result holds the documents appended before the failure");
    applyAdditionalTo(*res);
    setStatus(QStringLiteral("Знайдено записів: ") + QString::number(res->recordCount()) +
              QStringLiteral(" за ") + seconds() + QStringLiteral("с. Підготовка результату..."));
    finish(false);
    return true;
}

// Returns true once the worker has been started, not when it is done; the rows arrive later
// through applyGlobal. Blank text, a missing right, a search still running or a handle that cannot
// be opened gives false and leaves the result as it was.
bool SearchPanel::globalSearch() {
    if (globalWork_ && globalWork_->running()) return false;
    const QString t = platform::toLower(globalText->text().trimmed());
    if (t.isEmpty()) {
        if (env_.messages)
            env_.messages->tell(QStringLiteral("Не вказано критерій пошуку!"),
                                platform::mb::IconExclamation, kWarn);
        globalText->setFocus();
        return false;
    }
    if (!allowed() || !env_.base) return false;
    timer_.start();
    xbase::DataContext& ctx = env_.base->context();
    xbase::RecordSet* main = ctx.find(QStringLiteral("main"));
    if (!main || !result()) return false;
    // The worker reads through handles of its own, opened here.
    auto job = std::make_shared<GlobalJob>();
    auto own = ownWorkArea(env_.base->database(), *main);
    if (!own) {
        if (env_.messages) env_.messages->tell(own.message(), platform::mb::IconError, kWarn);
        return false;
    }
    job->main = std::move(*own);
    if (xbase::RecordSet* defs = ctx.find(QStringLiteral("dbsettings"))) {
        forEachRow(*defs, [&] {
            if (defs->value(QStringLiteral("tblname")).asText().trimmed().toLower() !=
                QLatin1String("docs"))
                return true;
            GlobalField g;
            g.name = defs->value(QStringLiteral("caption")).asText().trimmed();
            g.fieldtype = int(defs->value(QStringLiteral("fieldtype")).asNumber());
            const QString values = defs->value(QStringLiteral("values")).asText();
            g.enciphered = model::fld::getvalstring(values, QStringLiteral("Cryption")).trimmed() ==
                           QLatin1String("1");
            g.caption = defs->value(QStringLiteral("nameua")).asText().trimmed();
            // This kind of field lives in a child table. The lower-cased name is the key, so
            // fields that name "Notes" and "notes" share one handle, which the job owns. A field
            // without a table name is dropped; one whose table does not open is kept with a null
            // child.
            if (g.fieldtype == 5) {
                const QString child =
                    model::fld::getvalstring(values, QStringLiteral("RefTable")).trimmed();
                if (child.isEmpty()) return true;
                auto& slot = job->children[child.toLower()];
                if (!slot)
                    if (auto c = ownTable(env_.base->database(), child)) slot = std::move(*c);
                g.child = slot.get();
            }
            job->fields.push_back(g);
            return true;
        });
    }
    // Created at the first global search and reused, so the widgets are registered once. While the
    // worker runs, neither kind of search can be started from these controls.
    if (!globalWork_) {
        globalWork_ = std::make_unique<platform::LongWork>();
        globalWork_->disableWhileRunning(globalButton);
        globalWork_->disableWhileRunning(searchButton);
        globalWork_->disableWhileRunning(globalText);
    }
    globalCancel->show();
    globalCancel->setEnabled(true);
    setStatus(QStringLiteral("Триває пошук... 0 %"));
    // The panel shows the latest step at most one queued call at a time.
    auto shown = std::make_shared<platform::Coalesced<std::pair<int, QStringList>>>(
        globalWork_.get(), [this](const std::pair<int, QStringList>& p) {
            fieldLabel->setText(QStringLiteral("Пошук в: ") + p.second.join(QStringLiteral(", ")));
            setStatus(QStringLiteral("Триває пошук... %1 %").arg(p.first));
        });
    DocumentBase* base = env_.base;
    // This function runs off the GUI thread, so it captures no panel pointer and touches widgets
    // only through shown. onGlobalStep is copied in and called on the worker's thread. The
    // document base is used for decoding and must outlive the work.
    globalWork_->start(
        [job, t, shown, base, step = onGlobalStep](platform::WorkContext& c) {
            auto progress = [&](int percent, const QStringList& names) {
                if (step) step(percent);
                shown->set({percent, names});
                return !c.cancelled();
            };
            const QSet<QString> keys = globalKeys(
                *job->main, job->fields, t, [base](const QString& s) { return base->decrypt(s); },
                progress);
            // A cancelled globalKeys returns the keys it had found so far, so the cancel flag must
            // be tested here or a partial set would be used.
            if (c.cancelled() || keys.isEmpty()) return;
            // No value comes back when the handle is not a work area over a table; the job's
            // records then keep their initial state.
            if (auto r = documentRecords(*job->main, QStringLiteral("iff"), keys))
                job->records = std::move(*r);
            // Read here so that the sort by id in finish does not have to fetch ids from the table
            // while the panel waits.
            if (job->records && !c.cancelled()) job->ids = recordIds(*job->main, *job->records);
        },
        [this, job](bool cancelled) { applyGlobal(*job, cancelled); });
    return true;
}

// Completes the global search in the panel once the worker has ended. The result cursor is first
// changed here, and both sets are looked up afresh because the context may have changed during the
// run. The additional condition and the two check boxes are not applied.
void SearchPanel::applyGlobal(GlobalJob& job, bool cancelled) {
    globalCancel->hide();
    fieldLabel->clear();
    if (cancelled) {
        // Nothing was written; the result shown before stays.
        setStatus(QStringLiteral("Пошук скасовано."));
        return;
    }
    xbase::Cursor* res = result();
    xbase::RecordSet* main =
        env_.base ? env_.base->context().find(QStringLiteral("main")) : nullptr;
    if (!res || !main) return;
    res->zap();
    if (!job.records) {
        if (env_.messages)
            env_.messages->tell(job.records.message(), platform::mb::IconError, kWarn);
    } else if (!job.records->empty()) {
        // The record numbers were taken through the worker's handle and are used here on main, so
        // both must stand for the same table with its records still in the same places.
        platform::ignoreResult(appendRecords(*main, *job.records, *res, &job.ids),
                               "the result holds the documents appended before the failure");
    }
    sqlumowa = QStringLiteral("*");
    setStatus(QStringLiteral("Знайдено записів: ") + QString::number(res->recordCount()));
    finish(false);
    // Headers are replaced only when there are rows, but the signal is also sent after an empty
    // search. A cancelled one sends none.
    if (res->recordCount() > 0 && env_.replaceHeaders) env_.replaceHeaders();
    emit globalSearchDone();
}

bool SearchPanel::globalRunning() const { return globalWork_ && globalWork_->running(); }

// Blocks until the worker ends; returns at once if no global search was ever started.
void SearchPanel::waitForGlobalSearch() {
    if (globalWork_) globalWork_->waitForFinished();
}

// Order matters here: the rows are sorted and the pointer put on the first one before the grid is
// bound, and the grid has its rows before row 0 is made current and takes the focus. A null result
// is passed to the grid as it is. The argument is not used.
void SearchPanel::finish(bool) {
    xbase::Cursor* res = result();
    if (env_.playSound) env_.playSound();
    // Ordered by the first 20 characters of Id, as the result has always been shown.
    if (res && res->recordCount() > 0)
        platform::ignoreResult(sortKeepingId(*res, QStringLiteral("LEFT(id,20)"), false),
                               "the result stays in the order it was found");
    // The sort keeps the document that was current, so the pointer is moved to the top explicitly.
    if (res) res->goTop();
    // Renewed for every result because the delegate holds a plain pointer to the cursor it was
    // made with.
    colourStates();
    if (env_.grid) env_.grid->setCursor(res, env_.fields, env_.headers);
    if (env_.showResults) env_.showResults();
    if (env_.grid) {
        env_.grid->setCurrentRow(0);
        env_.grid->grid()->setFocus();
    }
    const qint64 n = res ? res->recordCount() : 0;
    if (n == 0 && env_.messages)
        env_.messages->ask(kNothing, platform::mb::IconExclamation, kWarn, 3000);
    setStatus(getrecordcount(n) + QStringLiteral(" за ") + seconds() + QStringLiteral("с."));
}

// A blank state list leaves the grid's present delegate in place. The cursor must outlive the new
// delegate or be replaced by another call.
void colourStateRows(infogrid* grid, xbase::Cursor* set, const QString& stand,
                     const QString& colord) {
    if (!grid || stand.trimmed().isEmpty()) return;
    QTableView* v = grid->grid();
    // setItemDelegate neither owns the new delegate nor deletes the old one. The new one gets the
    // view as parent and dies with it; the old one is deleted only if it belonged to the view,
    // since another owner may still use it. deleteLater puts that off until control is back in the
    // event loop.
    QAbstractItemDelegate* old = v->itemDelegate();
    v->setItemDelegate(new StateDelegate(set, stand, colord, v));
    if (old && old->parent() == v) old->deleteLater();
}

void SearchPanel::colourStates() { colourStateRows(env_.grid, result(), env_.stand, env_.colord); }

}  // namespace browsing
