#include "search/indexdb.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "model/cription.h"
#include "platform/clock.h"
#include "platform/longwork.h"
#include "platform/messages.h"
#include "search/displayfunctions.h"

namespace search {

indexdb::indexdb(IndexDbServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("indexdb"));
    setWindowTitle(QStringLiteral("Індексація бази"));
    setAttribute(Qt::WA_DeleteOnClose);

    auto* intro = new QLabel(QStringLiteral(
        "Виберіть поля бази для яких необхідно провести індексацію. Індексація полів "
        "забезпечує швидкий пошук даних. Якщо ви не передбачаєте  пошук  по  певних  полях, "
        "індексація цих полів не потрібна."));
    intro->setWordWrap(true);

    choose_ = new QPushButton(style()->standardIcon(QStyle::SP_DirOpenIcon),
                              QStringLiteral("  Вибрати базу"));
    choose_->setObjectName(QStringLiteral("choosebase"));
    baseName_ = new QLabel;
    baseName_->setObjectName(QStringLiteral("basename"));
    auto* baseRow = new QHBoxLayout;
    baseRow->addWidget(choose_);
    baseRow->addWidget(baseName_, 1);

    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("fieldlist"));

    start_ = new QPushButton(QStringLiteral("Почати індексацію"));
    start_->setObjectName(QStringLiteral("start"));
    markAll_ = new QPushButton(QStringLiteral("Відмітити всі"));
    markAll_->setObjectName(QStringLiteral("markall"));
    cancel_ = new QPushButton(QStringLiteral("Скасувати"));
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(start_);
    buttons->addWidget(markAll_);
    buttons->addStretch();
    buttons->addWidget(cancel_);

    fieldLine_ = new QLabel;
    fieldLine_->setObjectName(QStringLiteral("fieldline"));
    percentLine_ = new QLabel;
    percentLine_->setObjectName(QStringLiteral("percentline"));
    timeLine_ = new QLabel;
    timeLine_->setObjectName(QStringLiteral("timeline"));
    auto* progress = new QFormLayout;
    progress->addRow(QStringLiteral("Індексується поле:"), fieldLine_);
    progress->addRow(QStringLiteral("Виконання:"), percentLine_);
    progress->addRow(QStringLiteral("Залишилось часу:"), timeLine_);

    picture_ = new QProgressBar;
    picture_->setObjectName(QStringLiteral("progresspicture"));
    picture_->setRange(0, 0);  // a running bar: the build's animation
    picture_->setTextVisible(false);
    picture_->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(baseRow);
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);
    layout->addLayout(progress);
    layout->addWidget(picture_);
    resize(520, 460);

    connect(choose_, &QPushButton::clicked, this, [this] { choosebase(); });
    connect(start_, &QPushButton::clicked, this, [this] { startIndexing(); });
    connect(markAll_, &QPushButton::clicked, this, [this] { markAll(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { cancelIndexing(); });

    work_ = std::make_unique<platform::LongWork>();
    for (QObject* o : std::initializer_list<QObject*>{choose_, start_, markAll_, list_})
        work_->disableWhileRunning(o);
    connect(work_.get(), &platform::LongWork::started, cancel_,
            [this] { cancel_->setEnabled(true); });
    connect(work_.get(), &platform::LongWork::finished, cancel_,
            [this] { cancel_->setEnabled(false); });
}

// A build still running is cancelled and waited for (its files go) before the window goes.
indexdb::~indexdb() = default;

bool indexdb::building() const { return work_->running(); }

void indexdb::waitForBuild() { work_->waitForFinished(); }

void indexdb::cancelIndexing() {
    if (work_->running()) work_->cancel();
}

void indexdb::closeEvent(QCloseEvent* e) {
    // Closing during a build cancels it; the window goes once the build has stopped.
    if (work_->running()) {
        work_->cancel();
        closeWhenDone_ = true;
        e->ignore();
        return;
    }
    QWidget::closeEvent(e);
}

void indexdb::choosebase() {
    if (!services_.chooseDatabase) return;
    const std::optional<ChosenDatabase> chosen = services_.chooseDatabase();
    if (!chosen) return;
    list_->clear();
    fields_.clear();
    folder_ = chosen->folder;
    baseName_->setText(chosen->name);
    auto loaded = services_.fields ? services_.fields(folder_)
                                   : platform::Result<QList<IndexField>>::fail(QString());
    if (!loaded) {
        if (services_.messages)
            services_.messages->tell(QStringLiteral("Неможливо завантажити конфігураційний файл."),
                                     platform::mb::IconError, QStringLiteral("Помилка"));
        return;
    }
    fields_ = *loaded;
    for (const IndexField& f : fields_) {
        auto* item = new QListWidgetItem(f.caption, list_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        item->setData(Qt::UserRole, f.key);
        item->setData(Qt::UserRole + 1, f.itemText());
    }
}

void indexdb::markAll() {
    for (int i = 0; i < list_->count(); ++i) list_->item(i)->setCheckState(Qt::Checked);
}

void indexdb::startIndexing() {
    if (work_->running()) return;
    QList<IndexField> ticked;
    for (int i = 0; i < list_->count() && i < fields_.size(); ++i)
        if (list_->item(i)->checkState() == Qt::Checked) ticked.push_back(fields_[i]);

    platform::ScriptedMessages silent;
    platform::Messages* target = services_.messages ? services_.messages : nullptr;
    platform::Clock* clock = services_.clock ? services_.clock : &platform::Clock::current();
    if (ticked.isEmpty()) {
        // Told at once: nothing to run.
        bool flag = false;
        model::Cription cipher(flag);
        DisplayFunctions functions(cipher);
        WordIndexBuilder b(folder_, functions, flag, target ? *target : silent, *clock);
        outcome_ = b.build(ticked);
        return;
    }
    // The run's flag says what the database says before the build starts; the worker
    // deciphers with a cipher of its own under the same key.
    const bool crypt = readTypeCrypt(folder_);
    if (services_.typecrypt) *services_.typecrypt = crypt;
    const QString key =
        services_.cipher ? services_.cipher->keyText() : model::Cription::defaultKeyText();

    fieldLine_->clear();
    percentLine_->clear();
    timeLine_->clear();
    picture_->show();
    outcome_.reset();

    auto messages = std::make_shared<platform::HomeThreadMessages>(target, work_.get());
    auto progress = std::make_shared<platform::Coalesced<BuildProgress>>(
        work_.get(), [this](const BuildProgress& p) {
            percentLine_->setText(percentText(p.percent));
            timeLine_->setText(secondsLeftText(p.secondsLeft));
        });
    auto outcome = std::make_shared<WordIndexBuilder::Outcome>(WordIndexBuilder::Outcome::Failed);
    const QString folder = folder_;
    std::function<void()> rowHook = rowHook_;
    QPointer<QLabel> fieldLine = fieldLine_;
    work_->start(
        [=](platform::WorkContext& c) {
            bool flag = crypt;
            model::Cription cipher(flag, [key] { return std::optional<QString>(key); });
            DisplayFunctions functions(cipher);
            WordIndexBuilder builder(folder, functions, flag, *messages, *clock);
            WordIndexBuilder::Hooks hooks;
            hooks.field = [&c, fieldLine](const QString& caption) {
                c.post([fieldLine, caption] {
                    if (fieldLine) fieldLine->setText(caption);
                });
            };
            hooks.progress = [progress](const BuildProgress& p) { progress->set(p); };
            hooks.keepGoing = [&c, &rowHook] {
                if (rowHook) rowHook();
                return !c.cancelled();
            };
            builder.setHooks(std::move(hooks));
            *outcome = builder.build(ticked);
        },
        [this, outcome](bool) { finished(*outcome); });
}

void indexdb::finished(WordIndexBuilder::Outcome outcome) {
    outcome_ = outcome;
    fieldLine_->clear();
    timeLine_->clear();
    picture_->hide();
    percentLine_->setText(outcome == WordIndexBuilder::Outcome::Cancelled
                              ? QStringLiteral("Індексацію скасовано. Індекс бази не змінено.")
                              : QStringLiteral("Готово"));
    if (closeWhenDone_) {
        closeWhenDone_ = false;
        if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget()))
            frame->close();
        else
            close();
    }
}

platform::Status showIndexWindow(QPointer<indexdb>& window, QMdiArea& area,
                                 const std::function<void(QWidget*)>& addChild,
                                 const std::function<IndexDbServices()>& services) {
    auto* frame = window ? qobject_cast<QMdiSubWindow*>(window->parentWidget()) : nullptr;
    // A closed frame goes with its window once the event loop comes round: a new one then.
    if (!window || (frame && frame->isHidden())) {
        window = new indexdb(services(), area.window());
        // Inside the main window, centred.
        addChild(window.data());
    } else if (frame) {
        area.setActiveSubWindow(frame);
    }
    return platform::Status::ok();
}

}  // namespace search
