/*
 * Shows the access log in a grid and lets the user filter, mark, print and clear it; a second
 * dialog edits the filter. The records sit in view_, and the grid's model asks it for row count,
 * cells and marks on demand, so a change of rows in view_ must be followed by refresh(). The
 * constructor merely builds the window, and load() has to succeed before there is anything to
 * show. Buttons and keys lead to the same methods.
 */
#include "adminui/frmlog.h"

#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "adminui/frmmonitor.h"
#include "adminui/printout.h"
#include "platform/gui/controls.h"
#include "platform/messages.h"
#include "platform/runcontext.h"
#include "xbase/table.h"

namespace adminui {

namespace mb = platform::mb;

namespace {

// Reads a typed time in one of three forms. A form must fit the whole text, so a day with hours
// and minutes fails the first and is taken by the second with zero seconds, and a bare day becomes
// midnight. Blank or unreadable text gives an invalid QDateTime, the same value the filter dialog
// shows as an empty field.
QDateTime parseTime(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return QDateTime();
    for (const char* f : {"dd.MM.yyyy HH:mm:ss", "dd.MM.yyyy HH:mm", "dd.MM.yyyy"}) {
        const QDateTime d = QDateTime::fromString(t, QString::fromLatin1(f));
        if (d.isValid()) return d;
    }
    return QDateTime();
}

}  // namespace

// Builds one text box per log column and two for the time range, filled from the current filter.
// value() returns an empty string when the filter holds fewer texts than there are columns, so a
// filter without texts works too. The caller reads the result through filter() after the dialog
// was accepted.
frmlogfilter::frmlogfilter(const LogFilter& current, QWidget* parent, const QString& programFolder)
    : baseform(parent, programFolder) {
    setObjectName(QStringLiteral("frmlogfilter"));
    setWindowTitle(QStringLiteral("Фільтр"));
    auto* v = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    const auto& cols = logColumns();
    for (size_t i = 0; i < cols.size(); ++i) {
        auto* b = new QLineEdit(current.contains.value(int(i)), this);
        b->setObjectName(QStringLiteral("txt%1").arg(QString::fromLatin1(cols[i].field)));
        boxes_.push_back(b);
        form->addRow(QString::fromUtf8(cols[i].caption) + QStringLiteral(" містить"), b);
    }
    // An invalid bound shows as an empty field, and parseTime() turns an empty field back into an
    // invalid bound, so an open end survives the round trip.
    from_ = new QLineEdit(current.from.isValid() ? timeText(current.from) : QString(), this);
    from_->setObjectName(QStringLiteral("txtFrom"));
    from_->setPlaceholderText(QStringLiteral("дд.мм.рррр гг:хх:сс"));
    to_ = new QLineEdit(current.to.isValid() ? timeText(current.to) : QString(), this);
    to_->setObjectName(QStringLiteral("txtTo"));
    to_->setPlaceholderText(QStringLiteral("дд.мм.рррр гг:хх:сс"));
    form->addRow(QStringLiteral("Початок конекту з"), from_);
    form->addRow(QStringLiteral("Початок конекту по"), to_);
    v->addLayout(form);
    auto* row = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("Згода"), this);
    ok->setObjectName(QStringLiteral("cmdok"));
    auto* cancel = new QPushButton(QStringLiteral("Відміна"), this);
    cancel->setObjectName(QStringLiteral("cmdcancel"));
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    v->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Esc leaves the filter as it was.
    resize(480, sizeHint().height());
}

// Collects the texts in the order of logColumns(), so position i again belongs to column i. An end
// of exactly 10 characters is a bare day, dd.MM.yyyy, which parses as 00:00:00; adding 24 * 3600 -
// 1 = 86399 seconds moves it to 23:59:59 of the same day.
LogFilter frmlogfilter::filter() const {
    LogFilter f;
    for (QLineEdit* b : boxes_) f.contains << b->text().trimmed();
    f.from = parseTime(from_->text());
    f.to = parseTime(to_->text());
    // A day alone as the end takes the whole day.
    if (f.to.isValid() && to_->text().trimmed().size() == 10) f.to = f.to.addSecs(24 * 3600 - 1);
    return f;
}

// Keeps a reference to ctx, which must outlive the window, and just remembers the path; the log is
// opened in load().
frmlog::frmlog(platform::RunContext& ctx, const QString& logPath, PrintHooks printHooks,
               QWidget* parent)
    : baseform(parent, ctx.dirstart),
      ctx_(ctx),
      path_(logPath),
      printHooks_(std::move(printHooks)) {
    setObjectName(QStringLiteral("frmlog"));
    setWindowTitle(QStringLiteral("Журнал доступу до задачі"));
    setWindowFlags(Qt::Window | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::WindowTitleHint);
    auto* v = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    // Buttons join the bar in the order of these calls, so moving a call moves its button.
    auto button = [&](const char* name, const char* picture, const QString& tip) {
        auto* b = new platform::vcbutton(this, name, ctx_.dirstart, picture, tip);
        bar->addWidget(b);
        return b;
    };
    auto* close = button("cmdExit", "shutdown.ico", QStringLiteral("Вихід"));
    auto* print = button("cmdPrint", "picts\\print.ico", QStringLiteral("Друк (F9)"));
    auto* filter = button("cmdFilter", "picts\\filter.ico",
                          QStringLiteral("Встановити фільтр") + QStringLiteral(" (F7)"));
    auto* unfilter = button("cmdUnfilter", "picts\\unfilter.ico", QStringLiteral("Зняти фільтр"));
    clear_ = button("cmdClear", "picts\\clear.ico",
                    QStringLiteral("Почистити журнал") + QStringLiteral(" (F8)"));
    bar->addStretch();
    // Tab passes the filter and clear buttons by.
    for (QToolButton* b : std::initializer_list<QToolButton*>{filter, unfilter, clear_})
        b->setFocusPolicy(Qt::NoFocus);
    v->addLayout(bar);
    connect(close, &QToolButton::clicked, this, &QDialog::accept);
    connect(print, &QToolButton::clicked, this, &frmlog::print);
    connect(filter, &QToolButton::clicked, this, &frmlog::setFilter);
    connect(unfilter, &QToolButton::clicked, this, &frmlog::removeFilter);
    connect(clear_, &QToolButton::clicked, this, &frmlog::clearLog);

    grid_ = new platform::vcgrid(this);
    grid_->setObjectName(QStringLiteral("grdLog"));
    QStringList captions;
    for (const LogColumn& c : logColumns()) captions << QString::fromUtf8(c.caption);
    // The model stores no rows of its own: the functions read view_ at the moment of the call.
    // They capture this, and the model is a child of the window.
    model_ = new platform::FunctionModel(
        captions, [this] { return view_.rowCount(); },
        [this](int r, int c, int role) -> QVariant {
            if (role == Qt::DisplayRole) return view_.cell(r, c);
            // Marked rows get a light green background; for other roles the empty QVariant leaves
            // the look to the grid.
            if (role == Qt::BackgroundRole && view_.marked(r)) return QColor(153, 227, 153);
            return QVariant();
        },
        this);
    grid_->setModel(model_);
    grid_->setShowGrid(true);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Columns can be dragged, and print() later picks up the order the user has made.
    grid_->horizontalHeader()->setSectionsMovable(true);
    grid_->horizontalHeader()->setStretchLastSection(false);
    grid_->horizontalHeader()->setDefaultAlignment(
        Qt::Alignment(Qt::AlignCenter | Qt::TextWordWrap));
    grid_->horizontalHeader()->setMinimumHeight(36);
    // One width per column, in the order of logColumns(). A new column needs an entry here and a
    // higher bound in the loop.
    const int widths[] = {110, 100, 110, 160, 260, 140, 140, 300};
    for (int c = 0; c < 8; ++c) grid_->setColumnWidth(c, widths[c]);
    v->addWidget(grid_, 1);
    resize(1200, 650);
}

frmlog::~frmlog() = default;

// The comparison is exact, so "Admin" doesn't count. It decides on the clear button in load() and
// is asked again in clearLog().
bool frmlog::isAdministrator() const { return ctx_.username == QLatin1String("admin"); }

// Opens the log and returns false, after a message if there is a message service, when that fails.
// The row is set after refresh(), since the grid must know the new rows before one can become
// current.
bool frmlog::load() {
    if (platform::Status s = view_.open(path_); !s) {
        if (ctx_.messages)
            ctx_.messages->ask(QStringLiteral("Неможливо відкрити журнал доступу ") +
                                   QDir::toNativeSeparators(path_),
                               mb::Ok + mb::IconExclamation, QStringLiteral("Повідомлення"));
        return false;
    }
    clear_->setVisible(isAdministrator());
    refresh();
    grid_->setCurrentRow(0);
    grid_->setFocus();
    return true;
}

void frmlog::refresh() { model_->refresh(); }

// Flips the mark of the current row and repaints just that row, from its first cell to its last.
// Rows and texts stay the same, so a full refresh() isn't needed. Without a current row it does
// nothing.
void frmlog::toggleMark() {
    const int r = grid_->currentRow();
    if (r < 0) return;
    view_.toggleMark(r);
    const QModelIndex a = model_->index(r, 0), b = model_->index(r, model_->columnCount() - 1);
    emit model_->dataChanged(a, b, {Qt::BackgroundRole});
}

// Writes the column table first, then opens the print window on the selected records. A failed
// write or an empty selection ends it with a message, and an earlier print window stays open in
// both cases.
void frmlog::print() {
    // The column table takes the grid's captions, formats and present positions.
    std::vector<PrintColumn> columns;
    const auto& cols = logColumns();
    // The entries keep the order of logColumns(), and the place on screen travels as a number
    // counted from 1: a column dragged to the front has visual index 0 and gets 1. Width and
    // alignment join into one text, so width 20 aligned right gives "20,R".
    for (int c = 0; c < int(cols.size()); ++c)
        columns.push_back(
            {QString::fromLatin1(cols[size_t(c)].field),
             model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(),
             QString::number(cols[size_t(c)].width) +
                 (cols[size_t(c)].right ? QStringLiteral(",R") : QStringLiteral(",L")),
             true, grid_->horizontalHeader()->visualIndex(c) + 1});
    const QString table = columnTablePath(ctx_.dirstart);
    if (platform::Status s = writeColumnTable(table, columns); !s) {
        if (ctx_.messages)
            ctx_.messages->ask(s.message(), mb::Ok + mb::IconError, QStringLiteral("Помилка"));
        return;
    }
    std::vector<uint32_t> selection = view_.selection();
    if (selection.empty()) {
        if (ctx_.messages)
            ctx_.messages->ask(QStringLiteral("Немає інформації"), mb::Ok + mb::IconInformation,
                               QStringLiteral("Повідомлення"));
        return;
    }
    // The earlier print window is closed before its pointer is replaced.
    if (printout_) printout_->close();
    printout_ = new frmprint(ctx_.dirstart, *view_.table(), std::move(selection), ctx_.messages,
                             printHooks_, QStringLiteral("replog"), this);
    // show() returns at once, so the window can't be a local object; it deletes itself when
    // closed, or goes with this window as its child.
    printout_->setAttribute(Qt::WA_DeleteOnClose);
    printout_->show();
}

void frmlog::setFilter() {
    std::optional<LogFilter> f;
    // askFilter, when set, stands in for the dialog. An empty result means cancelled and leaves
    // filter and grid untouched.
    if (askFilter) {
        f = askFilter(view_.filter());
    } else {
        frmlogfilter d(view_.filter(), this, ctx_.dirstart);
        if (d.exec() == QDialog::Accepted) f = d.filter();
    }
    if (!f) return;
    const int r = grid_->currentRow();
    // The record number is noted before the filter changes, because row numbers shift with it. If
    // the cursor is on row 7, record 42, and that record comes out as row 2, the cursor goes to
    // row 2; if it is filtered out, to row 0. A value of 0 stands for no record.
    const uint32_t at = r >= 0 ? view_.recno(r) : 0;
    view_.setFilter(*f);
    refresh();
    const int found = at ? view_.rowOf(at) : -1;
    grid_->setCurrentRow(found >= 0 ? found : 0);
    grid_->setFocus();
}

// Unlike setFilter(), this doesn't look for the former record but starts again at the first row.
void frmlog::removeFilter() {
    view_.clearFilter();
    refresh();
    grid_->setCurrentRow(0);
    grid_->setFocus();
}

void frmlog::clearLog() {
    // Hiding the button isn't enough, as F8 reaches this method directly.
    if (!isAdministrator()) return;
    QString text = QStringLiteral("Видалити все ");
    if (view_.hasFilter()) text += QStringLiteral("\nпо умові ") + view_.filter().text();
    text += QStringLiteral(" !!!");
    // With no message service the answer counts as No, so the log is never cleared without a
    // confirmed question.
    const int answer = ctx_.messages ? ctx_.messages->ask(text, mb::YesNo + mb::IconQuestion,
                                                          QStringLiteral("Повідомлення!!!"), 15000)
                                     : platform::answer::No;
    if (answer == platform::answer::Yes) {
        if (platform::Status s = view_.clearLog(); !s && ctx_.messages)
            ctx_.messages->ask(s.message(), mb::Ok + mb::IconError, QStringLiteral("Помилка"));
        // The refresh follows a failure as well, so the grid shows what view_ holds after the
        // attempt.
        refresh();
        grid_->setCurrentRow(0);
    }
    grid_->setFocus();
}

// Catches the right mouse button on the grid and the window's shortcut keys before the controls
// get them. Returning true consumes the event; the rest goes on to baseform.
bool frmlog::eventFilter(QObject* watched, QEvent* event) {
    // Compares with the viewport because that is the widget in which a Qt item view receives its
    // mouse events, and indexAt() expects its coordinates.
    if (grid_ && watched == grid_->viewport() && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        const QModelIndex i =
            grid_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        // The clicked row must become current first, since toggleMark() works on the current row.
        if (i.isValid()) grid_->setCurrentRow(i.row());
        toggleMark();
        return true;
    }
    if (event->type() == QEvent::KeyPress && isVisible()) {
        auto* w = qobject_cast<QWidget*>(watched);
        // Keys pressed in another window, such as the filter dialog or the print window, have a
        // different window() and pass through.
        if (w && w->window() == this) {
            auto* key = static_cast<QKeyEvent*>(event);
            const bool ctrl = key->modifiers() & Qt::ControlModifier;
            switch (key->key()) {
                case Qt::Key_F7:
                    // The comma runs the void method and then returns true, so the key isn't
                    // handled a second time.
                    return setFilter(), true;
                case Qt::Key_F8:
                    return clearLog(), true;
                case Qt::Key_F9:
                    return print(), true;
                case Qt::Key_Up:
                case Qt::Key_Down:
                    // With Ctrl the arrow marks the row and is consumed, so the cursor stays;
                    // without Ctrl it goes on as an ordinary key.
                    if (ctrl) return toggleMark(), true;
                    break;
                default:
                    break;
            }
        }
    }
    return baseform::eventFilter(watched, event);
}

}  // namespace adminui
