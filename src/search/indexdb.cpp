#include "search/indexdb.h"

#include <QApplication>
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
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(start_);
    buttons->addWidget(markAll_);
    buttons->addStretch();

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
}

indexdb::~indexdb() = default;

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

void indexdb::repaintNow(bool force) {
    // Repainting after every row would cost more than the rows; a few times a second shows
    // the same thing.
    if (!force && lastPaint_.isValid() && lastPaint_.elapsed() < 100) return;
    lastPaint_.restart();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

WordIndexBuilder::Outcome indexdb::startIndexing() {
    QList<IndexField> ticked;
    for (int i = 0; i < list_->count() && i < fields_.size(); ++i)
        if (list_->item(i)->checkState() == Qt::Checked) ticked.push_back(fields_[i]);

    bool ownFlag = false;
    bool& typecrypt = services_.typecrypt ? *services_.typecrypt : ownFlag;
    std::optional<model::Cription> ownCipher;
    const model::Cription* cipher = services_.cipher;
    if (!cipher) cipher = &ownCipher.emplace(typecrypt);
    DisplayFunctions functions(*cipher);
    platform::ScriptedMessages silent;
    platform::Messages& messages = services_.messages ? *services_.messages : silent;
    platform::Clock& clock = services_.clock ? *services_.clock : platform::Clock::current();

    WordIndexBuilder builder(folder_, functions, typecrypt, messages, clock);
    WordIndexBuilder::Hooks hooks;
    hooks.started = [this] {
        building_ = true;
        choose_->setEnabled(false);
        start_->setEnabled(false);
        markAll_->setEnabled(false);
        list_->setEnabled(false);
        fieldLine_->clear();
        percentLine_->clear();
        timeLine_->clear();
        picture_->show();
        repaintNow(true);
    };
    hooks.field = [this](const QString& caption) {
        fieldLine_->setText(caption);
        repaintNow(true);
    };
    hooks.progress = [this](const BuildProgress& p) {
        percentLine_->setText(percentText(p.percent));
        timeLine_->setText(secondsLeftText(p.secondsLeft));
        repaintNow(false);
    };
    hooks.keepGoing = [this] { return rowHook_ ? rowHook_() : true; };
    hooks.finished = [this] {
        fieldLine_->clear();
        percentLine_->setText(QStringLiteral("Готово"));
        picture_->hide();
        choose_->setEnabled(true);
        start_->setEnabled(true);
        markAll_->setEnabled(true);
        list_->setEnabled(true);
        building_ = false;
    };
    builder.setHooks(std::move(hooks));
    return builder.build(ticked);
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
