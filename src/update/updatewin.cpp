/*
 * Shows a modal dialog that downloads update archives or takes them from a local folder, applies
 * them to the databases and then offers the report. step_ decides what Next does: 1 downloads, 2
 * applies, 3 is finished and does nothing. next() starts a step in the worker work_, and
 * finishDownload or finishUpdate takes over when it ends. While busy_ is set, Cancel, Escape and
 * the close box ask the step to stop and leave the dialog open. Progress reaches the window as
 * copies of workStatus_, kept in status_ and drawn by refreshList.
 */
#include "update/updatewin.h"

#include <memory>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/messages.h"
#include "platform/paths.h"
#include "update/programupdate.h"

namespace update {

namespace mb = platform::mb;

namespace {

// The two notes are halves of one text: supportNotes puts the address between them, so this one
// ends in a colon and kNote2 goes on in mid-sentence.
const QString kNote1 = QStringLiteral(
    "Для коректного оновлення БД необхідно використовувати актуальну версію програмного "
    "забезпечення (ПЗ). Для цього зверніться на Веб-сторінку \"On-line підтримки\" за адресою :");
const QString kNote2 = QStringLiteral(
    "та перевірте необхідність в оновленні VUV \"ТАРВЕСК-ВЕССАР\" і в разі потреби оновлення ПЗ "
    "дійте за інструкцією, що вказана на цій Веб-сторінці.");

QLabel* wrapped(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    return l;
}

}  // namespace

updatewin::updatewin(UpdateWinServices services, QWidget* parent)
    : QDialog(parent), s_(std::move(services)) {
    setObjectName(QStringLiteral("updatewin"));
    setWindowTitle(QStringLiteral("Оновлення"));
    setModal(true);
    setWindowState(Qt::WindowMaximized);
    // The steps run in the worker: their questions are asked here, their lines copied here.
    workMessages_ = std::make_unique<platform::HomeThreadMessages>(s_.run.messages, this);
    // The worker gets its own set of services: messages go through the relay to this thread, and
    // one cancel flag serves both the download and the update. s_.run keeps the window's own
    // messages, which the code running in this thread uses directly.
    UpdateServices workServices = s_.run;
    workServices.messages = workMessages_.get();
    workServices.cancel = &work_.cancelFlag();
    workServices.download.cancel = &work_.cancelFlag();
    run_ = std::make_unique<UpdateRun>(workServices, workStatus_);
    // The download folder and the unpack folders are there before anything runs.
    QDir().mkpath(platform::resolvePath(QStringLiteral("Updates/TEMP"), s_.run.programFolder));

    heading_ = new QLabel(QStringLiteral("Виберіть джерело оновлення"), this);
    heading_->setObjectName(QStringLiteral("heading"));
    QFont f = heading_->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 3);
    heading_->setFont(f);

    pages_ = new QStackedWidget(this);
    pages_->setObjectName(QStringLiteral("pages"));
    pages_->addWidget(buildSourcePage());
    pages_->addWidget(buildProgressPage());
    pages_->addWidget(buildEndPage());

    cancel_ = new QPushButton(QStringLiteral("Скасувати"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    next_ = new QPushButton(QStringLiteral("Далі >"), this);
    next_->setObjectName(QStringLiteral("next"));
    connect(cancel_, &QPushButton::clicked, this, [this] {
        // One button has two meanings: during a step it asks the step to stop, otherwise it closes
        // the dialog. After an update its caption changes, but this handler stays the same.
        if (busy_)
            cancelStep();
        else
            reject();
    });
    connect(next_, &QPushButton::clicked, this, [this] { next(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(next_);
    buttons->addWidget(cancel_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading_);
    layout->addWidget(pages_, 1);
    layout->addLayout(buttons);

    // Called in the worker right after each change: the copy is taken there, shown here.
    workStatus_.setChanged([this] {
        // The copy is captured by value because the worker goes on changing workStatus_ while the
        // posted call waits its turn in this thread. refreshList therefore reads a list that
        // nobody else is changing.
        platform::postTo(this, [this, copy = workStatus_] {
            status_ = copy;
            // The window's copy needs no callback: a change made to it must not post another
            // refresh.
            status_.setChanged({});
            refreshList();
        });
    });
    // This comes last because chooseSource uses source_, folder_, folderBox_ and next_, which the
    // page builders and the button code above have to create first. It also gives step_ and
    // updatedir_ their starting values for the Internet source.
    chooseSource(0);
}

updatewin::~updatewin() {
    // The step's worker uses the run and the lists below: it ends (its questions answered
    // here) before they go.
    if (work_.running()) {
        work_.cancel();
        work_.waitForFinished();
    }
}

// Builds a new box on each call, since a widget can have one parent and both the source page and
// the end page show these notes.
QWidget* updatewin::supportNotes() {
    auto* box = new QWidget;
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(wrapped(kNote1, box));
    auto* link = new QLabel(
        QStringLiteral("<a href=\"%1\">%1</a>").arg(s_.supportAddress.toHtmlEscaped()), box);
    // The address is escaped because it stands in rich text twice, as the link target and as the
    // visible text. With no address the link is hidden and the two notes remain. The label does
    // not open links itself, so a click arrives as linkActivated and goes through
    // openSupportAddress.
    link->setObjectName(QStringLiteral("supportLink"));
    link->setVisible(!s_.supportAddress.isEmpty());
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    connect(link, &QLabel::linkActivated, this, [this] { openSupportAddress(); });
    v->addWidget(link);
    v->addWidget(wrapped(kNote2, box));
    return box;
}

QWidget* updatewin::buildSourcePage() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Оновити з:"), page));
    source_ = new QComboBox(page);
    source_->setObjectName(QStringLiteral("source"));
    // The order matters: chooseSource takes index 0 as the Internet and any other index as the
    // local folder.
    source_->addItems(
        {QStringLiteral("з мережі Internet"), QStringLiteral("з локального каталога")});
    // activated comes from the user's choice and not from setCurrentIndex, so chooseSource can set
    // the index itself without being called again.
    connect(source_, &QComboBox::activated, this, [this](int i) { chooseSource(i); });
    row->addWidget(source_);
    row->addStretch();
    v->addLayout(row);

    folderBox_ = new QWidget(page);
    auto* fv = new QVBoxLayout(folderBox_);
    fv->setContentsMargins(0, 0, 0, 0);
    fv->addWidget(new QLabel(QStringLiteral("Розташування файлу оновлення:"), folderBox_));
    auto* fr = new QHBoxLayout;
    folder_ = new QLineEdit(folderBox_);
    folder_->setObjectName(QStringLiteral("folder"));
    folder_->installEventFilter(this);
    // Typing updates the folder but leaves Next as it was; the folder is checked when the box
    // loses focus, through eventFilter.
    connect(folder_, &QLineEdit::textChanged, this,
            [this](const QString& t) { updatedir_ = t.trimmed(); });
    pick_ = new QToolButton(folderBox_);
    pick_->setObjectName(QStringLiteral("pickFolder"));
    pick_->setText(QStringLiteral(" . . ."));
    pick_->setToolTip(QStringLiteral("Виберіть файл"));
    connect(pick_, &QToolButton::clicked, this, [this] { pickFolder(); });
    fr->addWidget(folder_, 1);
    fr->addWidget(pick_);
    fv->addLayout(fr);
    v->addWidget(folderBox_);
    v->addSpacing(24);
    v->addWidget(supportNotes());
    v->addStretch();
    return page;
}

QWidget* updatewin::buildProgressPage() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    // Column 0 is a narrow tick and column 1 the text of a step, stretched to the remaining width.
    // Rows are added by refreshList as the status grows.
    list_ = new QTableWidget(0, 2, page);
    list_->setObjectName(QStringLiteral("ProcessStatus"));
    list_->horizontalHeader()->hide();
    list_->verticalHeader()->hide();
    list_->setShowGrid(false);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setColumnWidth(0, 20);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->horizontalHeader()->setStretchLastSection(true);
    v->addWidget(list_, 1);
    note_ = wrapped(QStringLiteral("Якщо завантаження файлів УСПІШНЕ, тоді  для оновлення  БД  "
                                   "натисніть кнопку \"Далі\", якщо  НЕУСПІШНЕ - натисніть  кнопку "
                                   "\"Скасувати\"."),
                    page);
    note_->setObjectName(QStringLiteral("note"));
    // Room for the longest note, so that a longer text never gets cut by the list above.
    note_->setMinimumHeight(note_->fontMetrics().lineSpacing() * 4);
    note_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    v->addWidget(note_);
    return page;
}

QWidget* updatewin::buildEndPage() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    done_ = new QLabel(QStringLiteral("Оновлення завершено."), page);
    done_->setObjectName(QStringLiteral("done"));
    QFont f = done_->font();
    f.setBold(true);
    done_->setFont(f);
    v->addWidget(done_);
    indexAdvice_ =
        new QLabel(QStringLiteral("Рекомендовано виконати індексацію оновлених баз даних."), page);
    v->addWidget(indexAdvice_);
    v->addSpacing(16);
    v->addWidget(supportNotes());
    auto* row = new QHBoxLayout;
    auto* report = new QPushButton(QStringLiteral("Перегляд звіту"), page);
    report->setObjectName(QStringLiteral("report"));
    auto* support = new QPushButton(QStringLiteral("On-line підтримка"), page);
    support->setObjectName(QStringLiteral("support"));
    support->setToolTip(
        QStringLiteral("Веб сторінка On-Line підтримки  ІС Тарвеск-Вессар на порталі DUZ Тарвеск"));
    auto* install = new QPushButton(QStringLiteral("Оновлення ПЗ"), page);
    install->setObjectName(QStringLiteral("installProgram"));
    connect(report, &QPushButton::clicked, this, [this] { showReport(); });
    connect(support, &QPushButton::clicked, this, [this] { showSupport(); });
    connect(install, &QPushButton::clicked, this, [this] { installProgram(); });
    row->addWidget(report);
    row->addWidget(support);
    row->addWidget(install);
    row->addStretch();
    v->addLayout(row);
    v->addStretch();
    return page;
}

// Redraws the list from status_ while reusing the cells already there. If the list grows from 2
// lines to 3, rows 0 and 1 keep their items and get new values, and row 2 has its items created;
// if it shrinks, setRowCount drops the surplus rows. An empty status heading leaves the heading on
// screen unchanged.
void updatewin::refreshList() {
    const auto& lines = status_.lines();
    list_->setRowCount(int(lines.size()));
    for (int i = 0; i < lines.size(); ++i) {
        auto* tick = list_->item(i, 0);
        if (!tick) {
            tick = new QTableWidgetItem;
            tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            list_->setItem(i, 0, tick);
        }
        tick->setCheckState(lines[i].lStatus ? Qt::Checked : Qt::Unchecked);
        auto* text = list_->item(i, 1);
        if (!text) {
            text = new QTableWidgetItem;
            text->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            list_->setItem(i, 1, text);
        }
        text->setText(lines[i].cCaption);
    }
    if (!lines.isEmpty()) list_->scrollToBottom();
    if (!status_.heading().isEmpty()) heading_->setText(status_.heading());
}

// Sets the step and folder that next() will use. The Internet source starts at the download, step
// 1, and Next is ready at once. The local folder skips to step 2, and Next stays off until
// testFolder finds an archive there.
void updatewin::chooseSource(int index) {
    source_->setCurrentIndex(index);
    const bool server = index == 0;
    folderBox_->setVisible(!server);
    if (server) {
        next_->setEnabled(true);
        step_ = 1;
        // A relative name; next() resolves it against the program folder when the update step
        // starts.
        updatedir_ = QStringLiteral("Updates");
    } else {
        next_->setEnabled(false);
        step_ = 2;
        updatedir_ = folder_->text().trimmed();
    }
}

// A picker that was cancelled, or a result that is not an existing folder, turns Next off and
// leaves updatedir_ as it was. Without a messages object there is no picker, so the outcome is the
// same but silent.
void updatewin::pickFolder() {
    platform::Messages* m = s_.run.messages;
    const auto chosen =
        m ? m->pickFolder(QStringLiteral("Вкажіть папку розташування ZIP-архіву з оновленням"),
                          updatedir_)
          : std::nullopt;
    const QString folder = chosen.value_or(QString());
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        if (m)
            m->tell(QStringLiteral("Папка \"") + folder +
                        QStringLiteral("\" не існує. Вкажіть Папку з файлами оновлень"),
                    mb::Ok + mb::IconError, QStringLiteral("Увага"));
        next_->setEnabled(false);
        return;
    }
    folder_->setText(folder);
    // Set here as well because setText emits textChanged only if the text differs; testFolder
    // reads updatedir_, not the box.
    updatedir_ = folder.trimmed();
    testFolder();
}

// Next is turned on only if the folder exists and holds at least one file named like VS_*.zip. The
// match ignores case, as QDir does by default, so vs_12.ZIP counts while 12.zip does not. Just the
// names are looked at; the archives are opened later, in the update step.
void updatewin::testFolder() {
    platform::Messages* m = s_.run.messages;
    const QString folder = updatedir_;
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        if (m)
            m->tell(QStringLiteral("Папка \"") + folder +
                        QStringLiteral("\" не існує. Вкажіть Папку з файлами оновлень."),
                    mb::Ok + mb::IconError, QStringLiteral("Увага"));
        next_->setEnabled(false);
        return;
    }
    QDir dir(folder);
    dir.setNameFilters({QStringLiteral("VS_*.zip")});
    dir.setFilter(QDir::Files);
    if (dir.entryList().isEmpty()) {
        if (m)
            m->tell(QStringLiteral("В заданій папці ZIP-архіву з оновленням - < VS_....zip > не "
                                   "знайдено ! \nПОПЕРЕДЖЕННЯ - не розпаковуйте самостійно "
                                   "ZIP-архів з оновленням !"),
                    mb::Ok, QString());
        next_->setEnabled(false);
        return;
    }
    next_->setEnabled(true);
}

bool updatewin::eventFilter(QObject* o, QEvent* e) {
    // Leaving the folder box tests its folder, also when the text did not change.
    if (o == folder_ && e->type() == QEvent::FocusOut && folderBox_->isVisible() && !busy_)
        testFolder();
    return QDialog::eventFilter(o, e);
}

void updatewin::setBusy(bool busy) {
    busy_ = busy;
    // Cancel is enabled on both changes because cancelStep disables it; without this it would stay
    // grey after a cancelled step.
    cancel_->setEnabled(true);
}

// Only asks the worker to stop. busy_ stays set until the finish handler runs, so the window
// cannot close in between, and the disabled button shows that the request was taken.
void updatewin::cancelStep() {
    if (!busy_) return;
    work_.cancel();
    cancel_->setEnabled(false);
    note_->setText(QStringLiteral("Скасування... Зачекайте, будь-ласка !"));
}

// Waits while still handling events, so the window repaints and reacts. Handlers can therefore run
// inside this call, and callers must keep their state valid across it. The time is a minimum: the
// last round may overrun it, and 0 or less returns at once.
void updatewin::pause(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
}

void updatewin::next() {
    if (busy_) return;
    if (step_ == 1) {
        // busy_ is set before the page changes, so the focus change that follows does not start a
        // folder check.
        setBusy(true);
        pages_->setCurrentIndex(1);
        note_->setText(
            QStringLiteral("Виконується спроба завантаження файлів оновлення з мережі  "
                           "Internet. Зачекайте, будь-ласка !"));
        next_->setEnabled(false);
        work_.start([this](platform::WorkContext&) { run_->downloadfilenew(); },
                    [this](bool cancelled) { finishDownload(cancelled); });
        return;
    }
    if (step_ != 2) return;
    setBusy(true);
    pages_->setCurrentIndex(1);
    note_->setText(QStringLiteral("Виконується оновлення Баз Даних. Зачекайте, будь-ласка !"));
    next_->setEnabled(false);
    // The folder is worked out here and captured by value, so the worker does not read updatedir_,
    // which belongs to the window. "Updates" is resolved against the program folder; an absolute
    // folder is passed as it is.
    const QString folder = QDir::isRelativePath(updatedir_)
                               ? platform::resolvePath(updatedir_, s_.run.programFolder)
                               : updatedir_;
    // next() returns while the worker is still running, so the result lives in shared storage that
    // both lambdas hold. It starts as false, and finishUpdate reads it after the work has ended.
    auto applied = std::make_shared<bool>(false);
    work_.start([this, folder, applied](
                    platform::WorkContext&) { *applied = run_->baseupdate(folder, krUpdIntern_); },
                [this, applied](bool cancelled) { finishUpdate(cancelled, *applied); });
}

// A cancel is tested before the result, so a cancelled download is not reported as a success or a
// failure. step_ becomes 2 in all three cases, but Next stays enabled only after a successful
// download, which is what lets the user go on to the update.
void updatewin::finishDownload(bool cancelled) {
    next_->setEnabled(true);
    if (cancelled) {
        next_->setEnabled(false);
        note_->setText(
            QStringLiteral("Завантаження файлів оновлення СКАСОВАНО. Незавершені файли "
                           "вилучено."));
    } else if (run_->YesNo_UpdIntern()) {
        note_->setText(
            QStringLiteral("Завантаження файлів оновлення пройшло УСПІШНО. Щоб почати "
                           "оновлення баз даних натисніть кнопку \"Далі\"."));
    } else {
        next_->setEnabled(false);
        note_->setText(QStringLiteral(
            "Завантаження файлів оновлення НЕ ВІДБУЛОСЯ. Можна повторити оновлення з Інтернет. "
            "І, якщо повторні спроби НЕВДАЛІ, тоді скачайте необхідні файли зі СТОРІНКИ "
            "підтримки \"ІС Вессар\" і виконайте оновлення БД з ЛОКАЛЬНОГО КАТАЛОГА."));
    }
    krUpdIntern_ = true;
    step_ = 2;
    setBusy(false);
    cancel_->setEnabled(true);
}

void updatewin::finishUpdate(bool cancelled, bool applied) {
    // Nothing applied (none due, or every archive refused or failed): the end page says so.
    done_->setText(applied
                       ? QStringLiteral("Оновлення завершено.")
                       : QStringLiteral("Оновлення не виконано: жодна база даних не оновлена."));
    indexAdvice_->setVisible(applied);
    // busy_ is still set during this wait, so closing the window in it is refused. The finished
    // list stays in view for pauseMs_ before the end page replaces it; the note is written
    // afterwards, so it also replaces a text that cancelStep may have put there meanwhile.
    if (!cancelled) pause(pauseMs_);
    note_->setText(cancelled ? QStringLiteral("Оновлення СКАСОВАНО. Бази даних залишено в стані "
                                              "перед оновленням.")
                             : QString());
    setBusy(false);
    cancel_->setEnabled(true);
    cancel_->setText(QStringLiteral("Готово"));
    step_ = 3;
    // After a cancel the progress page stays, with its list and the note, and no report is opened.
    // Next is still off from next(), so the renamed Cancel button is the way out.
    if (cancelled) return;
    pages_->setCurrentIndex(2);
    showReport();
}

void updatewin::showReport() {
    // The file name is joined directly, so programFolder must end with a separator: "C:/Prog/"
    // gives "C:/Prog/Update.log".
    const QString log = s_.run.programFolder + QStringLiteral("Update.log");
    if (!QFileInfo(log).isFile()) return;
    const QString xml = s_.run.programFolder + QStringLiteral("Update.xml");
    // QFile::copy does not overwrite, so the copy from an earlier report is removed first;
    // otherwise the old report would be shown again.
    QFile::remove(xml);
    QFile::copy(log, xml);
    if (s_.run.messages)
        s_.run.messages->tell(
            QStringLiteral("Перегляд протоколу оновлення Баз Даних :\n\"") + xml + QLatin1Char('"'),
            mb::Ok + mb::IconInformation, QStringLiteral("Тарвеск-Вессар2"));
    if (s_.open) s_.open(xml);
}

// Opens the support page from the local Updates/TempVes folder, not from the network. If the file
// is not there, the message names the path and tells the user that an Internet update can bring
// it.
void updatewin::showSupport() {
    const QString page = platform::resolvePath(QStringLiteral("Updates/TempVes/On-line_TV.htm"),
                                               s_.run.programFolder);
    if (QFileInfo(page).isFile()) {
        if (s_.open) s_.open(page);
        return;
    }
    if (s_.run.messages)
        s_.run.messages->tell(
            QStringLiteral(" Веб сторінка On-Line підтримки ІС \"Тарвеск-Вессар\" на порталі DUZ "
                           "\"Тарвеск\"\n    \"") +
                page +
                QStringLiteral("\"\n відсутня.\n Її можна отримати, виконавши оновлення Бази Даних "
                               "з мережі Internet при наявності з'єднання,\n і після успішного "
                               "завантаження продовживши роботу кнопкою \"< Далі >\"."),
            mb::Ok + mb::IconExclamation, QStringLiteral("Тарвеск-Вессар"));
}

void updatewin::installProgram() {
    // Runs in the window's thread and so takes s_.run.messages, not the worker's relay. The end
    // page with this button appears after the update step is over, so run_ is no longer in use by
    // the worker.
    installProgramFiles(run_->tempVesFolder(), s_.run.executableFolder, s_.run.runningVersion,
                        s_.run.executable, s_.run.messages, false);
}

void updatewin::openSupportAddress() {
    if (s_.open && s_.open(s_.supportAddress)) {
        // The wait is capped at 3 seconds: a pauseMs_ of 5000 gives 3000, and 1000 stays 1000.
        pause(qMin(pauseMs_, 3000));
        return;
    }
    if (s_.run.messages)
        s_.run.messages->tell(QStringLiteral("Необхідно встановити програму перегляду файлів HTML "
                                             "(наприклад: MS Internet Explorer 5.0 Rus). "),
                              mb::Ok + mb::IconExclamation, QStringLiteral("Оновлення"));
}

bool updatewin::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate && s_.activated) s_.activated(this);
    return QDialog::event(e);
}

void updatewin::closeEvent(QCloseEvent* e) {
    // Closing while a step runs is its Cancel; the window goes once the step has ended.
    if (busy_) {
        cancelStep();
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

// Escape arrives here without passing closeEvent, so the rule against leaving during a step has to
// be kept in both places.
void updatewin::reject() {
    if (busy_) {
        cancelStep();
        return;
    }
    QDialog::reject();
}

}  // namespace update
