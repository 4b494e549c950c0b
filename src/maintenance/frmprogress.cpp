/*
 * Drives the verification of a database's tables from a small modeless window. The user types or
 * picks a folder; run() checks it, starts verifyDatabase in a worker and draws its progress and
 * log through channels that carry the latest value. The log file is the link between both sides:
 * the worker writes it, and the window reads it again whenever told. Activity log entries are
 * written on the window thread, and the closing callback reports what the run came to. Cancelling
 * or closing during a run only asks it to stop.
 */
#include "maintenance/frmprogress.h"

#include "catalogue/catalogue.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "kernel/administration.h"
#include "maintenance/verification.h"
#include "maintenance/verificationlog.h"
#include "platform/longwork.h"
#include "platform/messages.h"

namespace maintenance {

namespace {
const QString kAskPath = QStringLiteral("Вкажіть шлях до Бази Даних");
const QString kTitle = QStringLiteral("Повыдомлення!!!");
// 15 seconds, given only to the boxes that refuse a path; the boxes after a run are shown without
// this limit.
constexpr int kBoxTimeoutMs = 15000;

// Picks the details of the failed tables, in the order of the details. The ": " after the name
// keeps similar names apart: for a failed "abc" the line "abc: x" is taken and "abcd: y" is not.
QString failedDetails(const VerificationReport& report) {
    QStringList lines;
    for (const QString& d : report.details)
        for (const QString& t : report.failed)
            if (d.startsWith(t + QStringLiteral(": "))) lines << d;
    return lines.join(QLatin1Char('\n'));
}
}  // namespace

frmprogress::frmprogress(const QString& logFolder, platform::Messages& messages,
                         kernel::Administration* administration, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::Tool),
      logPath_(QDir(logFolder).filePath(QStringLiteral("vessar.log"))),
      messages_(messages),
      administration_(administration) {
    setObjectName(QStringLiteral("frmprogress"));
    setModal(false);
    resize(520, 460);
    auto* v = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Верифікація таблиць"), this);
    QFont f = heading->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 2);
    heading->setFont(f);
    heading->setAlignment(Qt::AlignCenter);
    v->addWidget(heading);
    v->addWidget(new QLabel(kAskPath, this));
    auto* row = new QHBoxLayout;
    path_ = new QLineEdit(this);
    path_->setObjectName(QStringLiteral("path"));
    auto* pick = new QPushButton(QStringLiteral("..."), this);
    pick->setObjectName(QStringLiteral("pick"));
    pick_ = pick;
    row->addWidget(path_);
    row->addWidget(pick);
    v->addLayout(row);
    table_ = new QLabel(this);
    table_->setObjectName(QStringLiteral("table"));
    v->addWidget(table_);
    frame_ = new QFrame(this);
    // The bar and the percentage are placed by hand inside this frame, without a layout, since
    // showProgress computes their geometry. The bar starts with width 0 and height 22, the frame's
    // 24 less one pixel of border above and below.
    frame_->setFrameShape(QFrame::Box);
    frame_->setFixedHeight(24);
    bar_ = new QFrame(frame_);
    bar_->setObjectName(QStringLiteral("bar"));
    bar_->setStyleSheet(QStringLiteral("background-color: #1c4fa0;"));
    bar_->setGeometry(1, 1, 0, 22);
    percent_ = new QLabel(frame_);
    percent_->setObjectName(QStringLiteral("percent"));
    percent_->setAlignment(Qt::AlignCenter);
    v->addWidget(frame_);
    log_ = new QPlainTextEdit(this);
    log_->setObjectName(QStringLiteral("log"));
    v->addWidget(log_, 1);
    auto* buttons = new QHBoxLayout;
    runButton_ = new QPushButton(QStringLiteral("Виконати"), this);
    runButton_->setObjectName(QStringLiteral("run"));
    auto* cancel = new QPushButton(QStringLiteral("Відміна"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel_ = cancel;
    buttons->addStretch();
    buttons->addWidget(runButton_);
    buttons->addWidget(cancel);
    v->addLayout(buttons);
    connect(pick, &QPushButton::clicked, this, &frmprogress::pickFolder);
    connect(runButton_, &QPushButton::clicked, this, &frmprogress::run);
    connect(cancel, &QPushButton::clicked, this, &frmprogress::cancel);
    work_ = std::make_unique<platform::LongWork>();
    // The cancel button is left out on purpose: it has to work during the run, when it means stop.
    work_->disableWhileRunning(runButton_);
    work_->disableWhileRunning(pick_);
    work_->disableWhileRunning(path_);
}

frmprogress::~frmprogress() = default;

bool frmprogress::running() const { return work_->running(); }

// One button with two meanings: during a run it asks the worker to stop and the window stays;
// otherwise it closes the window.
void frmprogress::cancel() {
    if (work_->running()) {
        work_->cancel();
        return;
    }
    close();
}

void frmprogress::closeEvent(QCloseEvent* e) {
    // The run ends first; closing during it is its Cancel.
    if (work_->running()) {
        work_->cancel();
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

// Starts from the typed folder, or from the current directory when the field is blank. A declined
// picker empties the field.
void frmprogress::pickFolder() {
    const QString start = path_->text().trimmed().isEmpty() ? QDir::currentPath() : path_->text();
    const auto chosen = messages_.pickFolder(kAskPath, start);
    // run() refuses a folder without its closing separator, so one is added here: "D:/base"
    // becomes "D:/base/".
    path_->setText(chosen && !chosen->isEmpty()
                       ? (chosen->endsWith(QLatin1Char('/')) ? *chosen : *chosen + QLatin1Char('/'))
                       : QString());
}

// Draws step i of n. All positions come from the frame's present width, so a resized window is
// right again at the next step.
void frmprogress::showProgress(int i, int n) {
    const int width = verificationBarWidth(frame_->width(), i, n);
    bar_->setGeometry(1, 1, width, frame_->height() - 2);
    percent_->setGeometry(frame_->width() / 2 - 30, 1, 60, frame_->height() - 2);
    percent_->setText(QStringLiteral("%1%").arg(verificationPercent(i, n)));
    // The text turns white once the bar passes its middle. In a frame 500 wide the label spans 220
    // to 279 with its centre at 249, so a bar of 248 still leaves it black and one of 249 makes it
    // white.
    const bool past = 1 + width > percent_->geometry().center().x();
    percent_->setStyleSheet(past ? QStringLiteral("color: white; background: transparent;")
                                 : QStringLiteral("color: black; background: transparent;"));
    percent_->raise();
}

// Reads the whole log again instead of appending, so calls that were merged or skipped lose no
// lines.
void frmprogress::flist() { log_->setPlainText(VerificationLog(logPath_).text()); }

void frmprogress::run() {
    const QString typed = path_->text().trimmed();
    if (typed.isEmpty()) {
        messages_.ask(kAskPath, platform::mb::Ok | platform::mb::IconQuestion, kTitle,
                      kBoxTimeoutMs);
        return;
    }
    // The container's name is appended as typed: a folder without its closing separator
    // is not the database's folder. The container is found in any letter case.
    const bool closed = typed.endsWith(u'/') || typed.endsWith(u'\\');
    if (!closed || !catalogue::fileIn(typed, QStringLiteral("edb.dbc"))) {
        messages_.ask(QStringLiteral("За вказаним шляхом не виявлено Бази Даних"),
                      platform::mb::Ok | platform::mb::IconQuestion, kTitle, kBoxTimeoutMs);
        return;
    }
    // Only one run at a time: the path boxes above may come up during a run, but a second start
    // does not.
    if (work_->running()) return;
    // The worker reports through the latest-value channels; the window draws them.
    struct Shown {
        // Name and counters travel as one value, so the window never pairs one table's name with
        // another's position.
        QString table;
        int i = 0, n = 0;
    };
    auto table = std::make_shared<platform::Coalesced<Shown>>(work_.get(), [this](const Shown& s) {
        table_->setText(s.table);
        showProgress(s.i, s.n);
    });
    // The bool carries no information; it only signals that the log has grown. Several signals may
    // merge into one, as flist() reads everything.
    auto log =
        std::make_shared<platform::Coalesced<bool>>(work_.get(), [this](const bool&) { flist(); });
    auto report = std::make_shared<VerificationReport>();
    kernel::Administration* administration = administration_;
    VerificationHooks hooks;
    // Called on the worker: it only sets the channel, and the widgets are touched in the channel's
    // own callback. The test of before allows for an unset hook.
    hooks.tableStarted = [table, before = beforeTable_](const QString& t, int i, int n) {
        table->set({t, i, n});
        if (before) before(i);
    };
    hooks.logWritten = [log] { log->set(true); };
    const QString logPath = logPath_;
    work_->start(
        [=](platform::WorkContext& c) mutable {
            // Set here because the context exists only once the worker runs; the lambda is mutable
            // so that it can complete its own copy of the hooks.
            hooks.cancelled = [&c] { return c.cancelled(); };
            // The activity log is written on the window thread, where its tables are open.
            hooks.containerOpened = [&c, administration] {
                if (administration)
                    c.post([administration] {
                        administration->createlog(7, QString::number(kVerificationLogCode),
                                                  QString());
                    });
            };
            *report = verifyDatabase(typed, logPath, hooks);
        },
        [this, report, administration](bool) {
            // Stands before the returns below, so a cancelled run that had opened the container
            // gets this entry too. The sound tables are joined with commas, as in "a,b".
            if (administration && report->containerOpened)
                administration->createlog(8, QString::number(kVerificationLogCode),
                                          report->sound.join(QLatin1Char(',')));
            table_->clear();
            // A last reading after the run, so the view ends with the complete log whatever
            // signals were merged.
            flist();
            // A database held elsewhere and a cancelled run each end with their own message, so
            // the list of failed tables appears only after neither applies. When no table failed
            // there is no box, and the log alone shows the result.
            if (report->heldElsewhere) {
                messages_.ask(QStringLiteral("Не вдається відкрити базу монопольно. Можливо база "
                                             "відкрита іншими користувачами.\nПісля завершення "
                                             "роботи всіх користувачів з даною базою, спробуйте "
                                             "знову."),
                              platform::mb::Ok, QString());
                return;
            }
            if (report->cancelled) {
                messages_.ask(QStringLiteral("Верифікацію перервано. Таблиці залишено такими, "
                                             "якими вони були до її початку."),
                              platform::mb::Ok | platform::mb::IconInformation, kTitle);
                return;
            }
            // The log's format leaves no room for why a table stays refused: that is told here.
            if (!report->failed.isEmpty())
                messages_.ask(
                    QStringLiteral("Не вдалося відновити таблиці:\n") + failedDetails(*report),
                    platform::mb::Ok | platform::mb::IconExclamation, kTitle);
        });
}

}  // namespace maintenance
