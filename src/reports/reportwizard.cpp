/*
 * Drives a report from its choice to its opened documents. next() moves from the choice to the
 * report's parameter page, or straight to the run if it has none, and runReport() then copies what
 * the run needs and starts a worker. The worker opens its own database handle, runs the report and
 * writes the documents, filling a shared Outcome that finishRun() applies in the window. The
 * member step (1 at the choice, 2 beyond it) decides what next() does, so it has to be kept in
 * line with the page shown.
 */
#include "reports/reportwizard.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "platform/filerunner.h"
#include "platform/longwork.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/uniquename.h"
#include "reports/reportdata.h"
#include "xbase/database.h"

namespace reports {

// A failed read gives an empty list and no message; the classification boxes then offer just their
// blank entry.
QList<ClassRow> topClasses(const xbase::Database& db) {
    QList<ClassRow> out;
    auto rows =
        readRows(db, QStringLiteral("knd"),
                 {QStringLiteral("id"), QStringLiteral("parent"), QStringLiteral("caption")});
    if (!rows) return out;
    for (const auto& r : rows->rows)
        if (text(r[1]) == QLatin1String("0")) out << ClassRow{text(r[0]), text(r[2]).left(150)};
    return out;
}

namespace {

QComboBox* classBox(QWidget* page, const QList<ClassRow>& classes, const char* name) {
    auto* box = new QComboBox(page);
    box->setObjectName(QString::fromLatin1(name));
    // The blank first entry carries an empty id, which Params takes as no filter. The ids travel
    // as item data, so the visible text can change without touching the reports.
    box->addItem(QString(), QString());
    for (const ClassRow& c : classes) box->addItem(c.id + QStringLiteral("   ") + c.caption, c.id);
    box->setMinimumWidth(360);
    return box;
}

QDateEdit* dateControl(QWidget* page, const char* name) {
    auto* d = new QDateEdit(QDate::currentDate(), page);
    d->setObjectName(QString::fromLatin1(name));
    d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    d->setCalendarPopup(true);
    return d;
}

// A file name from a caption: the characters a file system refuses become "_".
QString fileStem(const QString& caption) {
    QString out;
    // Control characters are replaced as well, one "_" for each character: "a/b: c" becomes "a_b_
    // c".
    for (const QChar c : caption)
        out += QStringLiteral("\\/:*?\"<>|").contains(c) || c < u' ' ? u'_' : c;
    return out.trimmed();
}

}  // namespace

// The order matters here: set_ and the classes must be ready before the pages are made, because
// the pages ask the set for titles, captions and optional controls, and the pages must exist
// before they are registered with work_ and the first one is shown.
ReportWizard::ReportWizard(const ReportContext& context, std::unique_ptr<ReportSet> set,
                           platform::Messages* messages, const QString& outputFolder,
                           QWidget* parent)
    : QDialog(parent),
      set_(std::move(set)),
      messages_(messages),
      context_(context),
      work_(std::make_unique<platform::LongWork>()),
      output_(outputFolder) {
    setObjectName(QStringLiteral("reports"));
    setWindowTitle(QStringLiteral("Майстер побудови звітів"));
    setModal(true);
    if (!set_->iconFile().isEmpty()) {
        const QString icon = platform::resolvePath(set_->iconFile(), context.programFolder);
        if (QFileInfo::exists(icon)) setWindowIcon(QIcon(icon));
    }
    if (output_.isEmpty()) output_ = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    // messages_ is looked at when a document is opened, and without it nothing is opened. A caller
    // may assign another function after construction.
    openDocument = [this](const QString& file) {
        if (messages_) platform::runfile(*messages_, nullptr, file);
    };
    numtab = context.numtab;
    dbmem = context.dbmem;
    const QList<ClassRow> classes = context.db ? topClasses(*context.db) : QList<ClassRow>();

    auto* outer = new QVBoxLayout(this);
    Pageframe1 = new QStackedWidget(this);
    Pageframe1->setObjectName(QStringLiteral("Pageframe1"));
    outer->addWidget(Pageframe1);
    // Indexed by Page number, so it needs nine slots for Waiting = 8. Numbers without a page (0, 5
    // and 7) stay null and must not be given to showPage(). A new Page value above 8 needs a
    // longer list.
    pages_.fill(nullptr, 9);
    makeChoicePages(classes);
    makeOptionPages(classes);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    Command3 = new QPushButton(QStringLiteral("Назад"), this);
    Command3->setObjectName(QStringLiteral("Command3"));
    Command1 = new QPushButton(QStringLiteral("Далі"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setDefault(true);
    Command2 = new QPushButton(QStringLiteral("Скасувати"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    buttons->addWidget(Command3);
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    outer->addLayout(buttons);
    connect(Command1, &QPushButton::clicked, this, &ReportWizard::next);
    connect(Command3, &QPushButton::clicked, this, &ReportWizard::back);
    connect(Command2, &QPushButton::clicked, this, &ReportWizard::reject);
    // While a run goes on only "Скасувати" stays: it stops the run.
    for (QWidget* conflicting :
         std::initializer_list<QWidget*>{Command1, Command3, pages_[Choice], pages_[Period],
                                         pages_[Issue], pages_[ListOrCount], pages_[CardKind]})
        work_->disableWhileRunning(conflicting);
    resize(560, 260);
    showPage(Choice);
}

// Defined here because the header merely declares platform::LongWork, and unique_ptr needs the
// complete type to destroy it.
ReportWizard::~ReportWizard() = default;

// Enters the page both in the stack, which shows it, and in pages_, which currentPage() and
// showPage() use to go between a widget and its number.
QWidget* ReportWizard::makePage(Page n) {
    auto* w = new QWidget(Pageframe1);
    w->setObjectName(QStringLiteral("Page%1").arg(int(n)));
    Pageframe1->addWidget(w);
    pages_[n] = w;
    return w;
}

// The choice, the period and the issue.
void ReportWizard::makeChoicePages(const QList<ClassRow>& classes) {
    {  // The choice.
        QWidget* p = makePage(Choice);
        auto* g = new QVBoxLayout(p);
        g->addWidget(new QLabel(QStringLiteral("Виберіть звіт:"), p));
        reportList = new QComboBox(p);
        reportList->setObjectName(QStringLiteral("Combo1"));
        reportList->setEditable(false);
        reportList->addItems(set_->titles());
        // With no titles the index stays -1, which next() turns into position 0 and refuses.
        reportList->setCurrentIndex(0);
        g->addWidget(reportList);
        g->addStretch();
    }
    {  // The period.
        QWidget* p = makePage(Period);
        auto* g = new QGridLayout(p);
        g->addWidget(new QLabel(QStringLiteral("Дата початку"), p), 0, 0);
        Datetime1 = dateControl(p, "Datetime1");
        g->addWidget(Datetime1, 0, 1);
        g->addWidget(new QLabel(QStringLiteral("Дата закінчення"), p), 1, 0);
        Datetime2 = dateControl(p, "Datetime2");
        g->addWidget(Datetime2, 1, 1);
        g->addWidget(new QLabel(QStringLiteral("Класифікація"), p), 2, 0);
        // The object name repeats on other pages, so a lookup by name has to start from the page
        // and not from the dialog.
        classPeriod = classBox(p, classes, "Combo1");
        g->addWidget(classPeriod, 2, 1);
        ChVyb = new QCheckBox(QStringLiteral("Тільки  вибране"), p);
        ChVyb->setObjectName(QStringLiteral("ChVyb"));
        ChVyb->setVisible(set_->favouritesBox());
        g->addWidget(ChVyb, 3, 1);
        Label4 = new QLabel(p);
        Label4->setObjectName(QStringLiteral("Label4"));
        Label4->setVisible(set_->noteLine());
        g->addWidget(Label4, 4, 0, 1, 2);
        g->setRowStretch(5, 1);
    }
    {  // The month and year of an issue.
        QWidget* p = makePage(Issue);
        auto* g = new QGridLayout(p);
        g->addWidget(new QLabel(QStringLiteral("Виберіть ІПС:"), p), 0, 0);
        Spinner1 = new QSpinBox(p);
        Spinner1->setObjectName(QStringLiteral("Spinner1"));
        Spinner1->setRange(1, 12);
        g->addWidget(Spinner1, 0, 1);
        Text1 = new QLineEdit(p);
        Text1->setObjectName(QStringLiteral("Text1"));
        Text1->setMaximumWidth(50);
        Text1->setVisible(set_->monthTextBox());
        g->addWidget(Text1, 0, 2);
        Spinner2 = new QSpinBox(p);
        Spinner2->setObjectName(QStringLiteral("Spinner2"));
        // Years up to the next one: a fixed upper year would refuse the current year one day.
        Spinner2->setRange(1990, QDate::currentDate().year() + 1);
        g->addWidget(Spinner2, 0, 3);
        g->addWidget(new QLabel(QStringLiteral("Класифікація"), p), 1, 0);
        classIssue = classBox(p, classes, "Combo1");
        g->addWidget(classIssue, 1, 1, 1, 3);
        g->setRowStretch(2, 1);
        // Turning the month overwrites what was typed in Text1. The reverse does not hold: typed
        // text leaves Spinner1 alone, so month and monthText in Params can differ.
        connect(Spinner1, &QSpinBox::valueChanged, this,
                [this](int m) { Text1->setText(QString::number(m)); });
    }
}

// A list or a count, the kind of card, and waiting.
void ReportWizard::makeOptionPages(const QList<ClassRow>& classes) {
    {  // A list or a count.
        QWidget* p = makePage(ListOrCount);
        auto* g = new QGridLayout(p);
        auto* group = new QGroupBox(p);
        group->setObjectName(QStringLiteral("Optiongroup1"));
        auto* v = new QVBoxLayout(group);
        listOption = new QRadioButton(QStringLiteral("Перелік"), group);
        listOption->setObjectName(QStringLiteral("Option1"));
        countOption = new QRadioButton(set_->countCaption(), group);
        countOption->setObjectName(QStringLiteral("Option2"));
        listOption->setChecked(true);
        v->addWidget(listOption);
        v->addWidget(countOption);
        g->addWidget(group, 0, 0, 1, 2);
        g->addWidget(new QLabel(QStringLiteral("Класифікація"), p), 1, 0);
        classCount = classBox(p, classes, "Combo1");
        g->addWidget(classCount, 1, 1);
        g->setRowStretch(2, 1);
    }
    {  // The kind of card.
        QWidget* p = makePage(CardKind);
        auto* g = new QVBoxLayout(p);
        g->addWidget(new QLabel(QStringLiteral("Оберіть тип картки"), p));
        auto* group = new QGroupBox(p);
        group->setObjectName(QStringLiteral("Optiongroup1"));
        auto* v = new QVBoxLayout(group);
        ukrCard = new QRadioButton(QStringLiteral("Картка Укр"), group);
        ukrCard->setObjectName(QStringLiteral("Option1"));
        rusCard = new QRadioButton(QStringLiteral("Картка Рос"), group);
        rusCard->setObjectName(QStringLiteral("Option2"));
        ukrCard->setChecked(true);
        v->addWidget(ukrCard);
        v->addWidget(rusCard);
        g->addWidget(group);
        g->addStretch();
    }
    {  // Waiting.
        QWidget* p = makePage(Waiting);
        auto* g = new QVBoxLayout(p);
        auto* l = new QLabel(QStringLiteral("Зачекайте, будь-ласка..."), p);
        l->setAlignment(Qt::AlignCenter);
        g->addWidget(l);
        progress = new QProgressBar(p);
        progress->setObjectName(QStringLiteral("progress"));
        progress->setRange(0, 100);
        progress->setVisible(false);
        g->addWidget(progress);
    }
}

Page ReportWizard::currentPage() const { return Page(pages_.indexOf(Pageframe1->currentWidget())); }

void ReportWizard::showPage(Page page) {
    if (page == Issue) {
        // The month and year are set anew whenever the page is shown.
        const QDate today = QDate::currentDate();
        Spinner2->setValue(today.year());
        Spinner1->setValue(today.month());
        // Set directly as well, since setValue() sends no valueChanged when the value stays the
        // same: in January the spinner already stands at 1 when the page is first shown, and the
        // text would remain empty.
        Text1->setText(QString::number(today.month()));
    }
    Pageframe1->setCurrentWidget(pages_[page]);
}

void ReportWizard::tell(const QString& text) {
    if (messages_) messages_->tell(text, platform::mb::Ok, QString());
}

void ReportWizard::back() {
    step = 1;
    showPage(Choice);
}

// Reads the controls whether or not their page is visible, so the values outlast the switch to the
// waiting page. The dates, the month and the year are filled for any page, but classId and option
// come from the given page alone; elsewhere they keep their defaults, no filter and option 1.
Params ReportWizard::params(Page page) const {
    Params p;
    p.from = Datetime1->date();
    p.to = Datetime2->date();
    p.favouritesOnly = ChVyb->isChecked();
    p.month = Spinner1->value();
    p.year = Spinner2->value();
    p.monthText = Text1->text();
    switch (page) {
        case Period:
            p.classId = classPeriod->currentData().toString();
            break;
        case Issue:
            p.classId = classIssue->currentData().toString();
            break;
        case ListOrCount:
            p.classId = classCount->currentData().toString();
            p.option = countOption->isChecked() ? 2 : 1;
            break;
        case CardKind:
            p.option = rusCard->isChecked() ? 2 : 1;
            break;
        default:
            break;
    }
    return p;
}

void ReportWizard::next() {
    // Positions count from 1 while the box counts from 0, so "nothing selected" (-1) becomes 0 and
    // fails the test below.
    const int position = reportList->currentIndex() + 1;
    const bool known = position >= 1 && position <= set_->titles().size();
    if (step == 1) {
        if (!known) {
            tell(QStringLiteral("Помилка вибору"));
            back();
            return;
        }
        // Set before the page can appear, because Label4 lies on the period page and its text
        // depends on the report chosen.
        if (set_->noteLine()) Label4->setText(set_->noteFor(position));
        if (const QString refused = set_->refusal(position); !refused.isEmpty()) {
            tell(refused);
            back();
            return;
        }
        const Page page = set_->page(position);
        // Set before the run too, for a report without parameters; finishRun() then puts step to
        // where the run ended.
        step = 2;
        if (page != NoPage) {
            showPage(page);
            return;
        }
        runReport(position);
        return;
    }
    // A report without parameters can get here when its run ended on the waiting page with step 2:
    // pressing "Далі" there gives the message and returns to the choice. A report with a parameter
    // page is run again from there with the values its controls still hold.
    if (!known || set_->page(position) == NoPage) {
        tell(QStringLiteral("Помилка вибору"));
        back();
        return;
    }
    runReport(position);
}

// What a run hands the window: the report's outcome and the files its documents went to.
struct ReportWizard::Outcome {
    ReportRun run;
    QStringList written, failed;
    bool cancelled = false;
    bool haveProgram = false;  // for .docx, looked up in the worker
};

namespace {

// The documents of a run written into the folder; a Cancel on the way takes back those
// written, so that nothing of the run stays.
void writeDocuments(ReportRun& run, const QString& folder, const RunHooks& hooks,
                    QStringList& written, QStringList& failed) {
    for (Document& d : run.documents) {
        if (hooks.stop()) break;
        // Captions can repeat, as with the cards of two clients of one name, so the file name
        // takes a uniqueName() besides the caption.
        const QString file = QDir(folder).filePath(
            fileStem(d.caption) + u' ' + platform::uniqueName() + QStringLiteral(".docx"));
        if (auto s = d.doc.save(file, [&hooks] { return hooks.stop(); }); !s)
            failed << s.message();
        else
            written << file;
    }
    // Frees the documents in the worker, now that they are saved or have failed.
    run.documents.clear();
    // Asked again after the loop, so that a Cancel during the last save also takes the files back.
    // The failures are dropped with them, as they no longer matter to a cancelled run.
    if (!hooks.stop()) return;
    for (const QString& f : written) QFile::remove(f);
    written.clear();
    failed.clear();
    run.cancelled = true;
}

}  // namespace

bool ReportWizard::running() const { return work_->running(); }

void ReportWizard::runReport(int position) {
    const Page page = set_->page(position);
    const Params p = params(page);
    // Equal dates pass as a period of one day. On refusal the page and step stay as they are, so
    // the dates can be corrected and "Далі" pressed again.
    if (page == Period && p.to < p.from) {
        // The dates are tested before the waiting page shows.
        tell(QStringLiteral("Неправильно введені дати"));
        return;
    }
    showPage(Waiting);
    progress->setValue(0);
    progress->setVisible(true);
    // Widgets belong to the window's thread, so the worker hands its percentages to this object
    // and leaves the progress bar to the function given here.
    auto shown = std::make_shared<platform::Coalesced<int>>(
        work_.get(), [this](const int& percent) { progress->setValue(percent); });
    // Held by both functions below: the worker fills it, and finishRun() reads it when the work is
    // over.
    auto outcome = std::make_shared<Outcome>();
    // A plain pointer to what the wizard owns; the wizard must outlive the run. The values after
    // it are copies, so the worker does not read the wizard's members while the window is being
    // served.
    const ReportSet* set = set_.get();
    const ReportContext base = context_;
    const QString folder = output_;
    const std::function<void(int)> during = duringRun;
    work_->start(
        [=](platform::WorkContext& c) {
            ReportContext own = base;
            // The worker reads through handles of its own.
            std::unique_ptr<xbase::Database> db;
            if (base.db) {
                auto opened = xbase::Database::open(base.db->path());
                if (!opened) {
                    // The outcome otherwise keeps its defaults, so finishRun() tells this message
                    // and returns to the choice.
                    outcome->run.messages << opened.message();
                    return;
                }
                db = std::move(*opened);
                own.db = db.get();
            }
            // Replaces the hooks of the copied context. They refer to c and other locals of this
            // function, so they must not be kept beyond it.
            own.hooks.cancelled = [&c] { return c.cancelled(); };
            own.hooks.progress = [&](int percent) {
                shown->set(percent);
                if (during) during(percent);
            };
            own.hooks.tell(0);
            outcome->run = set->over(own)->run(position, p);
            // The end of the report's own part; the rest up to 100 stands for writing the
            // documents.
            if (!outcome->run.cancelled && !own.hooks.stop()) own.hooks.tell(90);
            writeDocuments(outcome->run, folder, own.hooks, outcome->written, outcome->failed);
            // The rows go here, so that the window thread does not spend its time freeing them.
            QList<QStringList>().swap(outcome->run.rows);
            if (!outcome->written.isEmpty()) outcome->haveProgram = platform::haveDocxProgram();
            if (!outcome->run.cancelled) own.hooks.tell(100);
            // Catches a Cancel that came after writeDocuments() had finished. The files are then
            // still listed in written, and finishRun() removes them.
            outcome->cancelled = outcome->run.cancelled || own.hooks.stop();
        },
        [this, outcome, page](bool) { finishRun(page, *outcome); });
    // Keeps next() from returning before finishRun() has applied the outcome.
    work_->waitForFinished();
}

// Applies the outcome in the window: a cancelled run goes back to where it was started, with its
// files removed; otherwise the messages come first, then the write failures, then the documents
// are opened, and last the page changes as the run asks.
void ReportWizard::finishRun(Page page, Outcome& o) {
    progress->setVisible(false);
    written.clear();
    if (o.cancelled) {
        for (const QString& f : o.written) QFile::remove(f);
        tell(QStringLiteral("Побудову звіту скасовано."));
        // A report without parameters was started from the choice, so it returns there with step
        // 1; others return to their own page with step 2.
        step = page == NoPage ? 1 : 2;
        showPage(page == NoPage ? Choice : page);
        return;
    }
    for (const QString& m : o.run.messages) tell(m);
    written = o.written;
    if (!o.failed.isEmpty())
        tell(QStringLiteral("Документ звіту не вдалося записати.\n") + o.failed.join(u'\n'));
    platform::openWrittenDocuments(messages_, written, openDocument, o.haveProgram);
    switch (o.run.after) {
        case After::Choice:
            back();
            break;
        case After::Parameters:
            step = 2;
            showPage(page == NoPage ? Choice : page);
            // There is no parameter page to return to, so the choice is shown and step must match
            // it; with 2 the next "Далі" would skip the choice handling and report an error.
            if (page == NoPage) step = 1;
            break;
        case After::Waiting:
            step = 2;
            showPage(Waiting);
            break;
    }
}

// During a run this asks the worker to stop and leaves the dialog open, since finishRun() still
// has to tell the result in it. Closing takes a second call once the run has ended.
void ReportWizard::reject() {
    if (work_->running()) {
        work_->cancel();
        return;
    }
    QDialog::reject();
}

void ReportWizard::closeEvent(QCloseEvent* event) {
    if (work_->running()) {
        work_->cancel();
        // The window must stay while the worker runs, so the close is refused and turned into a
        // request to stop, as in reject().
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

}  // namespace reports
