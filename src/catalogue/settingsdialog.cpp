/*
 * Builds the modeless settings dialog, fills it from the program's and the open database's files,
 * and stores it when Ok is pressed. The constructor creates the pages first; loaddata then fills
 * their controls and notes whether details, switches, colours and print fields could be read, and
 * savedata skips those that could not. Edits stay in the widgets and in colours_ until Ok, which
 * runs the saves one after another and closes the dialog only when they succeed. Field lists are
 * the exception, since chooseFieldList stores them at once. Message boxes and the browser's
 * callbacks come in through ctx_.
 */
#include "catalogue/settingsdialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "catalogue/dbfutil.h"
#include "catalogue/details.h"
#include "catalogue/filesextentions.h"
#include "catalogue/regext.h"
#include "catalogue/settings.h"
#include "platform/errorlog.h"
#include "platform/gui/htmlview.h"
#include "platform/messages.h"
#include "platform/runcontext.h"

namespace catalogue {

namespace mb = platform::mb;

namespace {

// The details pages' own messages (the text is HTML).
QString messageHtml(const QString& text) {
    // The text goes in unescaped, so a caller with arbitrary text has to escape it first, as
    // buildDetailsPages does with the message of a page that did not load.
    return QStringLiteral("<html><body><font style=\"font-size:12pt\">%1</font></body></html>")
        .arg(text);
}

// The position of a word is the id of its radio button, so each list must keep the order of the
// texts passed to options in buildOptionPages. "Shared" is at 2 here and belongs to the third
// button.
const QStringList kCommentWords = {"All", "User", "Shared", "None"};
const QStringList kFindWords = {"All", "Main", "Change", "None"};
const QStringList kLibWords = {"All", "El", "Mat", "None"};
const QString kPasswordOfAnother = QStringLiteral("Пароль встановлено іншим користувачем");

QString infoPath(const QString& folder) {
    return existingOr(QDir(folder).filePath(QStringLiteral("info.dbf")));
}

// Checks the button at the word's position: "Main" in kFindWords checks button 1. An unknown word
// gives -1 and checks the last button, the same fallback that loading uses.
void choose(QButtonGroup* group, const QStringList& words, const QString& word) {
    const int at = words.indexOf(word);
    if (auto* b = group->button(at < 0 ? int(words.size()) - 1 : at)) b->setChecked(true);
}

// The reverse of choose. A group with nothing checked reports the id -1, which also ends at the
// last word.
QString chosen(const QButtonGroup* group, const QStringList& words) {
    const int at = group->checkedId();
    return at >= 0 && at < words.size() ? words.at(at) : words.last();
}

}  // namespace

settings::settings(SettingsContext context, QWidget* parent)
    : QDialog(parent), ctx_(std::move(context)) {
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(QStringLiteral("Настройки"));
    setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
    setModal(false);
    resize(760, 520);

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("pagelist"));
    list_->setFixedWidth(210);
    stack_ = new QStackedWidget(this);
    ok_ = new QPushButton(QStringLiteral("Ok"), this);
    cancel_ = new QPushButton(QStringLiteral("Скасувати"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* body = new QHBoxLayout;
    body->addWidget(list_);
    body->addWidget(stack_, 1);
    auto* all = new QVBoxLayout(this);
    all->addLayout(body, 1);
    all->addLayout(buttons);
    // List rows and stack pages share their numbers because addPage adds to both, so the row can
    // serve directly as the page index.
    connect(list_, &QListWidget::currentRowChanged, stack_, &QStackedWidget::setCurrentIndex);
    // A failed save has already told its reason and leaves the dialog open with the entries as
    // typed, so Ok can be pressed again.
    connect(ok_, &QPushButton::clicked, this, [this] {
        if (savedata()) accept();
    });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // An empty folder means that no database is open. The controls that depend on one are then
    // disabled or hidden, and loading and saving skip its files.
    const bool db = !ctx_.database.folder.isEmpty();
    buildViewerPages(db);
    buildDetailsPages();
    buildOptionPages();
    buildSchemaPage();
    buildFieldPage(db);
    buildLogPage();
    buildOrderPage();

    // The details views fill their pages; the other pages keep their controls at the top.
    for (int i = 0; i < stack_->count(); ++i)
        if (stack_->widget(i) != details_[0].view->parentWidget() &&
            stack_->widget(i) != details_[1].view->parentWidget())
            static_cast<QVBoxLayout*>(stack_->widget(i)->layout())->addStretch();
    // Loading touches controls of every group of pages, so it has to wait until all of them are
    // built.
    loaddata();
    // Called here as well as from the combo box, because a box without protocol files never
    // reports a change and the button would stay enabled.
    enableView();
    stack_->setCurrentIndex(0);
}

void settings::enableView() {
    const bool db = !ctx_.database.folder.isEmpty();
    const QString file = QDir(ctx_.database.folder).filePath(protocols_->currentText());
    // The test for an empty name is needed besides the one for the file: with no name the path is
    // the folder itself, which exists, and the button would be enabled with nothing to show.
    viewProtocol_->setEnabled(db && !protocols_->currentText().isEmpty() &&
                              QFileInfo::exists(file));
}

// 1. Viewers per extension and the folder of the external files.
void settings::buildViewerPages(bool db) {
    // Builds two pages, the viewers with the folder of external files and the notices. The
    // database only decides here whether the meseldoc box is enabled; loaddata settles the rest.
    QWidget* p = addPage(QStringLiteral("Перегляд файлів"));
    auto* note = new QLabel(QStringLiteral("Перелік розширень файлів, для перегляду яких, "
                                           "використовуються програми відмінні від "
                                           "зареєстрованих у Windows"),
                            p);
    note->setWordWrap(true);
    p->layout()->addWidget(note);
    extentions_ = new QTreeWidget(p);
    extentions_->setObjectName(QStringLiteral("extentions"));
    extentions_->setRootIsDecorated(false);
    extentions_->setHeaderHidden(true);
    extentions_->setColumnCount(2);
    extentions_->setColumnWidth(0, 70);
    p->layout()->addWidget(extentions_);
    auto* extButtons = new QHBoxLayout;
    const std::vector<std::pair<QString, std::function<void()>>> extActions = {
        {QStringLiteral("Додати"), [this] { addExtention(); }},
        {QStringLiteral("Змінити"), [this] { changeExtention(); }},
        {QStringLiteral("Видалити"), [this] {
             // Deleting an item takes it out of the tree, and with no current item the delete does
             // nothing. The stored table changes only when savedata writes the remaining rows.
             delete extentions_->currentItem();
             extentions_->setFocus();
         }}};
    for (const auto& [text, action] : extActions) {
        auto* b = new QPushButton(text, p);
        extButtons->addWidget(b);
        connect(b, &QPushButton::clicked, this, action);
    }
    extButtons->addStretch();
    static_cast<QVBoxLayout*>(p->layout())->addLayout(extButtons);
    // The name "filepath" also names the label and the button of this box. loaddata finds them by
    // "filepath_label" and "filepath_pick" to hide all three together, so the names must stay in
    // step.
    filePath_ =
        folderBox(p, QStringLiteral("Шлях до зовнішніх файлів:"),
                  QStringLiteral("Вкажіть шлях до зовнішніх файлів:"), QStringLiteral("filepath"));

    // 2. Notices.
    p = addPage(QStringLiteral("Повідомлення"));
    p->layout()->addWidget(new QLabel(QStringLiteral("Файл протоколу:"), p));
    auto* protoRow = new QHBoxLayout;
    protocols_ = new QComboBox(p);
    protocols_->setObjectName(QStringLiteral("protocols"));
    viewProtocol_ = new QPushButton(QStringLiteral("Переглянути"), p);
    protoRow->addWidget(protocols_, 1);
    protoRow->addWidget(viewProtocol_);
    static_cast<QVBoxLayout*>(p->layout())->addLayout(protoRow);
    messbase_ = new QCheckBox(QStringLiteral("Повідомлення про необхідність оновлення бази"), p);
    messprg_ = new QCheckBox(
        QStringLiteral("Повідомлення про наявність оновлення програми (ПЗ) з інтернету"), p);
    meseldoc_ =
        new QCheckBox(QStringLiteral("Повідомлення про відсутність електронного документа"), p);
    messbase_->setObjectName(QStringLiteral("messbase"));
    meseldoc_->setObjectName(QStringLiteral("meseldoc"));
    messprg_->setObjectName(QStringLiteral("messprg"));
    // This switch is kept in the database's setusers and not in the workstation's settings, so it
    // cannot be changed without an open database.
    meseldoc_->setEnabled(db);
    p->layout()->addWidget(messbase_);
    p->layout()->addWidget(meseldoc_);
    p->layout()->addWidget(messprg_);
    // Connected only after viewProtocol_ exists, since enableView uses both controls.
    connect(protocols_, &QComboBox::currentIndexChanged, this, &settings::enableView);
    connect(viewProtocol_, &QPushButton::clicked, this, [this] {
        if (ctx_.database.openfile)
            ctx_.database.openfile(QDir(ctx_.database.folder).filePath(protocols_->currentText()));
    });
}

// 3, 4. The supplier's and the customer's details, each a form over its file.
void settings::buildDetailsPages() {
    const QString htmFolder = QDir(ctx_.programFolder).filePath(QStringLiteral("htm"));
    const std::pair<QString, QString> detailPages[] = {
        {QStringLiteral("Реквізити ТАРВЕСК"), QStringLiteral("htm/TarveskData.xml")},
        {QStringLiteral("Реквізити користувача"), QStringLiteral("htm/UserData.xml")}};
    // Both pages get a placeholder before either file is read. Entry 0 of details_ is the supplier
    // and entry 1 the customer, an order that savedata relies on.
    for (int i = 0; i < 2; ++i) {
        QWidget* p = addPage(detailPages[i].first);
        auto* view = new platform::HtmlView(p);
        view->setObjectName(i == 0 ? QStringLiteral("tarveskdata") : QStringLiteral("userdata"));
        p->layout()->addWidget(view);
        details_[i] = {detailPages[i].second, view, false};
        platform::ignoreResult(
            view->showHtml(messageHtml(QStringLiteral("Завантаження...")), htmFolder),
            "a placeholder until the details are read");
    }
    for (Details& d : details_) {
        // ctx_.details is used without a test, unlike ctx_.messages and ctx_.secret, so the
        // context must supply it even when no database is open.
        const DetailsPage page = ctx_.details->loadxml(ctx_.programFolder, d.file);
        // savedata writes a page back only when this flag is set. Without it the form of a failed
        // page, which holds just a message, would be read as the new details.
        d.loaded = page.loaded;
        platform::ignoreResult(
            d.view->showHtml(page.loaded ? page.html : messageHtml(page.html.toHtmlEscaped()),
                             htmFolder),
            "the details page stays blank; the file itself is kept");
    }
}

// 5 to 8. Comments, file search, archives, library.
void settings::buildOptionPages() {
    // The texts only label the buttons. What is stored comes from the word lists at the top by
    // position, so a text may be reworded freely, but adding or moving one means changing the word
    // list too.
    QWidget* p = addPage(QStringLiteral("Коментарі"));
    comments_ = options(p, {"Всі", "Даного користувача", "Загальні", "Не показувати"},
                        QStringLiteral("comments"));
    p = addPage(QStringLiteral("Пошук файлів"));
    findfiles_ = options(p, {"Всі", "Основні", "Зміни", "Не шукати"}, QStringLiteral("findfiles"));
    p = addPage(QStringLiteral("Архіви БД і ПЗ"));
    backupPath_ = folderBox(p, QStringLiteral("Шлях, де зберігаються архіви баз даних:"),
                            QStringLiteral("Вкажіть шлях, де зберігаються архіви баз даних:"),
                            QStringLiteral("backuppath"));
    updatePath_ =
        folderBox(p, QStringLiteral("Шлях, до оновлення ПЗ:"),
                  QStringLiteral("Вкажіть шлях до оновлення ПЗ:"), QStringLiteral("updatepath"));
    p = addPage(QStringLiteral("Бібліотека"));
    libPath_ = folderBox(p, QStringLiteral("Шлях, до бази даних бібліотеки:"),
                         QStringLiteral("Вкажіть шлях, де зберігаються дані бібліотеки:"),
                         QStringLiteral("libpath"));
    p->layout()->addWidget(new QLabel(QStringLiteral("Показувати кількість примірників:"), p));
    libCount_ = options(p, {"Всіх", "Електронних", "Матеріальних", "Не показувати"},
                        QStringLiteral("libcount"));
    libComm_ = new QCheckBox(QStringLiteral("Показувати примітку до документу"), p);
    libComm_->setObjectName(QStringLiteral("libcomm"));
    p->layout()->addWidget(libComm_);
}

// 9. How linked documents are shown.
void settings::buildSchemaPage() {
    QWidget* p = addPage(QStringLiteral("Схема відображення"));
    states_ = new QTableWidget(p);
    states_->setObjectName(QStringLiteral("states"));
    states_->setColumnCount(2);
    states_->setHorizontalHeaderLabels({QStringLiteral("Стан документу"), QStringLiteral("Колір")});
    states_->verticalHeader()->hide();
    // A double click on a cell picks a colour, so the cells must not open an editor.
    states_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    states_->setSelectionBehavior(QAbstractItemView::SelectRows);
    states_->setSelectionMode(QAbstractItemView::SingleSelection);
    p->layout()->addWidget(states_);
    colourButton_ = new QPushButton(QStringLiteral("Вибрати колір для біжучого стану"), p);
    colourButton_->setObjectName(QStringLiteral("choosecolour"));
    p->layout()->addWidget(colourButton_);
    connect(colourButton_, &QPushButton::clicked, this, [this] { chooseColour(); });
    connect(states_, &QTableWidget::cellDoubleClicked, this, [this] { chooseColour(); });
    p->layout()->addWidget(new QLabel(QStringLiteral("Пов'язані дані:"), p));
    // Button 0 stands for the stored value "1" and button 1 for "2"; loaddata and values both
    // convert by this shift of one.
    povdani_ = options(p, {"Таблицею", "Послідовно"}, QStringLiteral("povdani"));
}

// 10. Field lists and print fields of the open database.
void settings::buildFieldPage(bool db) {
    QWidget* p = addPage(QStringLiteral("Вибір полів"));
    p->layout()->addWidget(new QLabel(QStringLiteral("Вибір полів для перегляду:"), p));
    for (const auto& [label, key] :
         {std::pair{QStringLiteral("Повна бібліографія"), QStringLiteral("FullFieldList")},
          std::pair{QStringLiteral("Коротка бібліографія"), QStringLiteral("ShortFieldList")},
          std::pair{QStringLiteral("Таблиця перегляду"), QStringLiteral("GridFieldList")},
          std::pair{QStringLiteral("Перегляд прапорців у вибраному"),
                    QStringLiteral("FavorFieldList")}}) {
        auto* row = new QHBoxLayout;
        auto* b = new QPushButton(QStringLiteral("..."), p);
        // The key serves twice, as the button's object name and as the name under which
        // chooseFieldList reads and stores the list.
        b->setObjectName(key);
        b->setFixedWidth(30);
        b->setEnabled(db);
        row->addWidget(b);
        row->addWidget(new QLabel(label, p), 1);
        static_cast<QVBoxLayout*>(p->layout())->addLayout(row);
        // The key is copied into the handler, because the loop variable is gone by the time the
        // button is clicked.
        connect(b, &QPushButton::clicked, this, [this, k = key] { chooseFieldList(k); });
    }
    auto* printLabel = new QLabel(QStringLiteral("Поля для друку:"), p);
    p->layout()->addWidget(printLabel);
    printFields_ = new QTreeWidget(p);
    printFields_->setObjectName(QStringLiteral("printfields"));
    printFields_->setRootIsDecorated(false);
    printFields_->setColumnCount(1);
    printFields_->setHeaderLabels({QStringLiteral("Назва")});
    p->layout()->addWidget(printFields_);
    // Without a database the print fields and the favourites switch are hidden, while the field
    // list buttons above stay visible but disabled.
    printLabel->setVisible(db);
    printFields_->setVisible(db);
    auto* chosenLabel = new QLabel(QStringLiteral("Вибране:"), p);
    fvlsave_ = new QCheckBox(QStringLiteral("Зберігати вибране при виході"), p);
    fvlsave_->setObjectName(QStringLiteral("fvlsave"));
    p->layout()->addWidget(chosenLabel);
    p->layout()->addWidget(fvlsave_);
    chosenLabel->setVisible(db);
    fvlsave_->setVisible(db);
}

// 11. Activity log folder, multi-user mode only.
void settings::buildLogPage() {
    // zhurnallPath_ is set only here. loaddata and values test the pointer before using it, and
    // code that touches this box elsewhere has to do the same.
    if (ctx_.multiUser) {
        QWidget* p = addPage(QStringLiteral("Журнали"));
        zhurnallPath_ = folderBox(p, QStringLiteral("Шлях, до файлів журналів:"),
                                  QStringLiteral("Вкажіть шлях, де зберігаються файли журналів:"),
                                  QStringLiteral("zhurnallpath"));
    }
}

// 12. Order mail account.
void settings::buildOrderPage() {
    QWidget* p = addPage(QStringLiteral("Замовлення"));
    auto box = [&](const QString& label, const QString& name) {
        p->layout()->addWidget(new QLabel(label, p));
        auto* e = new QLineEdit(p);
        e->setObjectName(name);
        p->layout()->addWidget(e);
        return e;
    };
    orderEmail_ = box(QStringLiteral("Електронна адреса:"), QStringLiteral("orderemail"));
    orderSMTP_ = box(QStringLiteral("SMTP сервер:"), QStringLiteral("ordersmtp"));
    orderPort_ = box(QStringLiteral("Порт:"), QStringLiteral("orderport"));
    orderLogin_ = box(QStringLiteral("Користувач:"), QStringLiteral("orderlogin"));
    orderPassword_ = box(QStringLiteral("Пароль:"), QStringLiteral("orderpassword"));
    orderPassword_->setEchoMode(QLineEdit::Password);
    // The three values the order mail reads: 0 and 1 the SSL sender, 2 the program's own
    // SMTP client (without SSL).
    p->layout()->addWidget(
        new QLabel(QStringLiteral("Використовувати захищене з'єднання (SSL)"), p));
    // The stored value is kept as the data of each item, apart from the text shown. loaddata finds
    // the item by this data and values reads it back, so the texts can change without touching
    // what is stored.
    orderSSL_ = new QComboBox(p);
    orderSSL_->setObjectName(QStringLiteral("orderssl"));
    orderSSL_->addItem(QStringLiteral("0 - так (типово)"), QStringLiteral("0"));
    orderSSL_->addItem(QStringLiteral("1 - так"), QStringLiteral("1"));
    orderSSL_->addItem(QStringLiteral("2 - ні, власний SMTP-клієнт програми"), QStringLiteral("2"));
    p->layout()->addWidget(orderSSL_);
    // A company's or a self-signed certificate of the mail server is trusted through a file.
    p->layout()->addWidget(new QLabel(QStringLiteral("Файл довірених сертифікатів (SSL):"), p));
    auto* caRow = new QHBoxLayout;
    orderCAFile_ = new QLineEdit(p);
    orderCAFile_->setObjectName(QStringLiteral("ordercafile"));
    auto* caPick = new QPushButton(QStringLiteral(". . ."), p);
    caPick->setObjectName(QStringLiteral("ordercafile_pick"));
    caRow->addWidget(orderCAFile_, 1);
    caRow->addWidget(caPick);
    static_cast<QVBoxLayout*>(p->layout())->addLayout(caRow);
    connect(caPick, &QPushButton::clicked, this, [this] {
        if (!ctx_.messages) return;
        // A cancelled choice and an empty file name both leave the box as it is.
        if (auto file = ctx_.messages->pickFile(
                QStringLiteral("Виберіть файл сертифікатів"), orderCAFile_->text(),
                QStringLiteral("Сертифікати (*.pem *.crt *.cer);;Усі файли (*)")))
            if (!file->isEmpty()) orderCAFile_->setText(*file);
    });
}

// Adds the page to the stack and its name to the list in one step, which keeps their numbers
// equal; a page added to only one of them would shift those after it. The layout is a QVBoxLayout,
// and the casts of page layouts elsewhere depend on that.
QWidget* settings::addPage(const QString& name) {
    auto* page = new QWidget(stack_);
    page->setObjectName(name);
    new QVBoxLayout(page);
    stack_->addWidget(page);
    list_->addItem(name);
    return page;
}

// Makes a label, an edit line and a button that opens the folder picker, and returns the line. The
// label and the button get the line's name with "_label" and "_pick" added, so they can be found
// from the page later.
QLineEdit* settings::folderBox(QWidget* page, const QString& label, const QString& prompt,
                               const QString& name) {
    auto* caption = new QLabel(label, page);
    caption->setObjectName(name + QStringLiteral("_label"));
    auto* row = new QHBoxLayout;
    auto* box = new QLineEdit(page);
    box->setObjectName(name);
    auto* pick = new QPushButton(QStringLiteral(". . ."), page);
    pick->setObjectName(name + QStringLiteral("_pick"));
    row->addWidget(box, 1);
    row->addWidget(pick);
    page->layout()->addWidget(caption);
    static_cast<QVBoxLayout*>(page->layout())->addLayout(row);
    // The line and the prompt are captured by value, since the handler runs long after this method
    // has returned. Without ctx_.messages there is no picker and the click does nothing.
    connect(pick, &QPushButton::clicked, this, [this, box, prompt] {
        if (!ctx_.messages) return;
        // A chosen folder replaces the text and ends with a separator; cancelling keeps it.
        if (auto folder = ctx_.messages->pickFolder(prompt, box->text()))
            box->setText(folder->endsWith(QLatin1Char('/')) ? *folder : *folder + QLatin1Char('/'));
    });
    return box;
}

// The buttons get the ids 0, 1, 2 and so on in the order of the texts, and choose and chosen use
// these ids as positions in their word lists. The group belongs to the frame and goes away with
// it.
QButtonGroup* settings::options(QWidget* page, const QStringList& texts, const QString& name) {
    auto* frame = new QGroupBox(page);
    frame->setObjectName(name);
    auto* col = new QVBoxLayout(frame);
    auto* group = new QButtonGroup(frame);
    for (int i = 0; i < texts.size(); ++i) {
        auto* b = new QRadioButton(texts.at(i), frame);
        col->addWidget(b);
        group->addButton(b, i);
    }
    page->layout()->addWidget(frame);
    return group;
}

QStringList settings::pageNames() const {
    QStringList out;
    for (int i = 0; i < list_->count(); ++i) out << list_->item(i)->text();
    return out;
}

// An unknown name gives row -1, which clears the selection in the list and leaves the shown page
// as it is.
void settings::showPage(const QString& name) { list_->setCurrentRow(pageNames().indexOf(name)); }

// Meant to run once, from the constructor: it adds tree rows and protocol names without clearing
// earlier ones, so a second run would show them twice. Only a failure to load the settings table
// is reported; the other reads leave their controls as they were built.
void settings::loaddata() {
    const bool db = !ctx_.database.folder.isEmpty();
    if (auto rows = readRegExt(regExtTablePath(ctx_.programFolder)))
        for (const RegExtRow& r : *rows)
            new QTreeWidgetItem(extentions_, {r.ext.trimmed(), r.progname.trimmed()});

    // The folder of the external files is the info table's FilePath column, when it has one.
    bool hasFilePath = false;
    if (db)
        if (auto info = openShared(infoPath(ctx_.database.folder))) {
            // A negative index means that the table has no such column. Record 1 is read only when
            // the table has records, while an empty table still shows the box.
            hasFilePath = (*info)->fieldIndex(QStringLiteral("FilePath")) >= 0;
            if (hasFilePath && (*info)->recordCount() > 0)
                filePath_->setText(textOf(**info, 1, QStringLiteral("FilePath")));
        }
    // The hidden state doubles as a flag: savedata writes the folder back only when the box was
    // not hidden here.
    filePath_->setVisible(hasFilePath);
    QWidget* page = filePath_->parentWidget();
    page->findChild<QPushButton*>(QStringLiteral("filepath_pick"))->setVisible(hasFilePath);
    page->findChild<QLabel*>(QStringLiteral("filepath_label"))->setVisible(hasFilePath);

    if (db) {
        // The names are listed in reverse order without regard to case, so protupd_b.txt comes
        // before protupd_a.txt. The first one becomes the current entry of the box.
        QStringList files = QDir(ctx_.database.folder)
                                .entryList({QStringLiteral("protupd_*.txt")}, QDir::Files,
                                           QDir::Name | QDir::IgnoreCase | QDir::Reversed);
        protocols_->addItems(files);
    }
    protocols_->setEnabled(protocols_->count() > 0);

    // Without ctx_.secret the table is not read and the controls show the defaults of
    // SettingsValues. savedata tests the same pointer, so those defaults are not written to the
    // table.
    SettingsValues v;
    if (ctx_.secret) {
        auto loaded =
            loadSettingValues(settingsTablePath(ctx_.programFolder), ctx_.multiUser, *ctx_.secret);
        if (loaded)
            v = *loaded;
        else if (ctx_.messages)
            ctx_.messages->tell(loaded.message(), mb::IconError, QStringLiteral("Настройки"));
    }
    messbase_->setChecked(v.messbase);
    messprg_->setChecked(v.messprg);
    choose(comments_, kCommentWords, v.comments);
    choose(findfiles_, kFindWords, v.findfiles);
    backupPath_->setText(v.backupPath);
    updatePath_->setText(v.updatePath);
    libPath_->setText(v.libPath);
    choose(libCount_, kLibWords, v.libCount);
    libComm_->setChecked(v.libComm);
    povdani_->button(v.povdani == QLatin1String("2") ? 1 : 0)->setChecked(true);
    if (zhurnallPath_) zhurnallPath_->setText(v.zhurnallPath);
    orderEmail_->setText(v.orderEmail);
    orderSMTP_->setText(v.orderSMTP);
    orderPort_->setText(v.orderPort);
    orderLogin_->setText(v.orderLogin);
    orderPassword_->setText(v.orderPassword);
    // Kept until saving, because the empty password line alone cannot tell a removed password from
    // one this user is unable to read. The hint shown in the line explains to the user why it is
    // empty.
    passwordOfAnother_ = v.orderPasswordOfAnother;
    if (passwordOfAnother_) {
        orderPassword_->setPlaceholderText(kPasswordOfAnother);
        orderPassword_->setToolTip(kPasswordOfAnother);
    }
    // The stored text is first reduced to "0", "1" or "2". The lower bound of 0 turns a result of
    // -1, meaning not found, into the first entry.
    orderSSL_->setCurrentIndex(std::max(0, orderSSL_->findData(orderSSLChoice(v.orderSSL))));
    orderCAFile_->setText(v.orderCAFile);

    // savedata works out the name with the same expression. Both must agree, or the switches would
    // be read from the rows of one computer and stored in those of another.
    const QString computer = ctx_.computer.isEmpty() ? platform::computerName() : ctx_.computer;
    if (db)
        if (auto prefs = readDatabasePreferences(ctx_.database.folder, computer)) {
            meseldoc_->setChecked(prefs->meseldoc);
            fvlsave_->setChecked(prefs->fvlsave);
            // Set only after a successful read. savedata needs it, because otherwise the unticked
            // boxes of a failed read would be stored as switches turned off.
            prefsRead_ = true;
        }
    const QColor base = states_->palette().color(QPalette::Base);
    // Packs the colour with red in the lowest byte: red 1, green 2 and blue 3 give 1 + 512 +
    // 196608 = 197121, and white gives 16777215. paintStates and chooseColour unpack it the same
    // way.
    background_ = quint32(base.red()) | quint32(base.green()) << 8 | quint32(base.blue()) << 16;
    if (db)
        if (auto c = readStateColours(ctx_.database.folder, computer, background_); c && *c)
            colours_ = *c;
    // colours_ stays unset when no database is open, when the read fails or when the container has
    // no kst. The table and its button are then hidden and savedata stores no colours.
    states_->setVisible(colours_.has_value());
    colourButton_->setVisible(colours_.has_value());
    paintStates();

    if (db)
        if (auto fields = readPrintFields(ctx_.database.folder, ctx_.database.user)) {
            // The fields as read are kept for comparison on saving. The tree gets its rows in the
            // same order, so row i belongs to printRead_[i]; sorting the tree would break that
            // link.
            printRead_ = *fields;
            for (const PrintField& f : printRead_) {
                auto* item = new QTreeWidgetItem(printFields_, {f.caption});
                item->setCheckState(0, f.visible ? Qt::Checked : Qt::Unchecked);
            }
        }
}

// The reverse of the middle part of loaddata: collects the workstation settings from the controls
// and changes nothing.
SettingsValues settings::values() const {
    SettingsValues v;
    v.messbase = messbase_->isChecked();
    v.messprg = messprg_->isChecked();
    v.comments = chosen(comments_, kCommentWords);
    v.findfiles = chosen(findfiles_, kFindWords);
    v.backupPath = backupPath_->text().trimmed();
    v.updatePath = updatePath_->text().trimmed();
    v.libPath = libPath_->text().trimmed();
    v.libCount = chosen(libCount_, kLibWords);
    v.libComm = libComm_->isChecked();
    v.povdani = povdani_->checkedId() == 1 ? QStringLiteral("2") : QStringLiteral("1");
    if (zhurnallPath_) v.zhurnallPath = zhurnallPath_->text().trimmed();
    v.orderEmail = orderEmail_->text().trimmed();
    v.orderSMTP = orderSMTP_->text().trimmed();
    v.orderPort = orderPort_->text().trimmed();
    v.orderLogin = orderLogin_->text().trimmed();
    // The only text that is not trimmed, since blanks at its ends may belong to the password.
    v.orderPassword = orderPassword_->text();
    // Passed on with the password. saveSettingValues keeps the stored one only if this mark is set
    // and the line is still empty; anything typed replaces it.
    v.orderPasswordOfAnother = passwordOfAnother_;
    v.orderSSL = orderSSL_->currentData().toString();
    v.orderCAFile = orderCAFile_->text().trimmed();
    return v;
}

// Runs the saves in a fixed order and stops at the first that fails. What was stored before that
// point stays stored, so a second press of Ok repeats those steps with the current entries. The
// open database is told of the changes only at the end, after all saves have succeeded.
bool settings::savedata() {
    // Always returns false, so each step can report and leave with a single return statement.
    auto fail = [this](const QString& text) {
        if (ctx_.messages) ctx_.messages->tell(text, mb::IconError, QStringLiteral("Настройки"));
        return false;
    };
    const bool db = !ctx_.database.folder.isEmpty();
    // The customer first, then the supplier; a page that did not load is not written back.
    for (Details* d : {&details_[1], &details_[0]}) {
        if (!d->loaded) continue;
        // Read from the form only once it is there, or its choices would read as unchecked.
        if (!d->view->waitUntilReady())
            return fail(QStringLiteral("Не вдалось прочитати ") + d->file);
        // The script collects the entries of the form, and its result goes as text to scanxmlnodes
        // together with the file the page was loaded from.
        auto json = d->view->runScriptSync(ctx_.details->entriesScript());
        if (!json) return fail(json.message());
        if (platform::Status s =
                ctx_.details->scanxmlnodes(ctx_.programFolder, d->file, json->toString());
            !s)
            return fail(s.message());
    }
    // isHidden is true only for a box hidden explicitly. isVisible would not do here, because it
    // is also false for a box on a page that is not the current one, and the folder would then be
    // skipped.
    if (db && !filePath_->isHidden())
        if (auto info = openShared(infoPath(ctx_.database.folder)); info && (*info)->recordCount())
            if (platform::Status s = (*info)->replace(
                    1, QStringLiteral("FilePath"), xbase::Value::text(filePath_->text().trimmed()));
                !s)
                return fail(s.message());
    // The complete list is handed over, not the changes made to it; rows deleted in the dialog are
    // simply no longer in it.
    QList<RegExtRow> rows;
    for (int i = 0; i < extentions_->topLevelItemCount(); ++i)
        rows.append({extentions_->topLevelItem(i)->text(0), extentions_->topLevelItem(i)->text(1)});
    if (platform::Status s = writeRegExt(regExtTablePath(ctx_.programFolder), rows); !s)
        return fail(s.message());
    if (ctx_.secret)
        if (platform::Status s = saveSettingValues(settingsTablePath(ctx_.programFolder), values(),
                                                   ctx_.multiUser, *ctx_.secret);
            !s)
            return fail(s.message());
    // An empty list means that the fields were not read or that there are none, so there is
    // nothing to compare or write.
    if (db && !printRead_.isEmpty()) {
        // Starting from the copy keeps the names and the order, so that only the ticks can differ
        // when savePrintFields compares the two lists.
        QList<PrintField> ticked = printRead_;
        for (int i = 0; i < ticked.size() && i < printFields_->topLevelItemCount(); ++i)
            ticked[i].visible = printFields_->topLevelItem(i)->checkState(0) == Qt::Checked;
        auto written =
            savePrintFields(ctx_.database.folder, ctx_.database.user, printRead_, ticked);
        if (!written) return fail(written.message());
        // Told only when the file was really rewritten. With no tick changed, savePrintFields
        // returns false and the user sees no message.
        if (*written && ctx_.messages)
            ctx_.messages->tell(
                QStringLiteral("Зміни по полях друку вступлять в силу після перевідкриття бази!"),
                mb::IconInformation, QStringLiteral("Увага"));
        // From here on the new ticks are the ones in the file. If a later step fails and Ok is
        // pressed again, they no longer count as a change, and the backup is not replaced a second
        // time.
        printRead_ = ticked;
    }
    const QString computer = ctx_.computer.isEmpty() ? platform::computerName() : ctx_.computer;
    // Needs the flag set by loaddata, so switches that could not be read are not overwritten.
    if (db && prefsRead_)
        if (platform::Status s = saveDatabasePreferences(
                ctx_.database.folder, computer, {meseldoc_->isChecked(), fvlsave_->isChecked()});
            !s)
            return fail(s.message());
    if (db && colours_)
        if (platform::Status s =
                saveStateColours(ctx_.database.folder, computer, *colours_, background_);
            !s)
            return fail(s.message());
    // The row in setusers has just been given the background as "backcolor"; the browser gets
    // plain numbers instead, because colordText is called here without a background. Without
    // colours both texts are empty, which differs from the single "," of an empty list of states.
    if (db && ctx_.database.apply)
        ctx_.database.apply(meseldoc_->isChecked(), filePath_->text().trimmed(),
                            colours_ ? standText(*colours_) : QString(),
                            colours_ ? colordText(*colours_) : QString());
    return true;
}

// Rebuilds the rows from colours_. Without colours the row count drops to 0, which also removes
// the old items.
void settings::paintStates() {
    states_->setRowCount(colours_ ? int(colours_->states.size()) : 0);
    if (!colours_) return;
    for (int i = 0; i < colours_->states.size(); ++i) {
        const quint32 c = colours_->colours.value(i, background_);
        // Takes the bytes apart from the lowest up: 197121 gives red 1, green 2 and blue 3. The
        // shift binds tighter than the mask, so no brackets are needed.
        const QColor colour(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF));
        auto* state = new QTableWidgetItem(colours_->states[i].trimmed());
        auto* swatch = new QTableWidgetItem;
        // An item without flags cannot be selected, so the highlight of the current row does not
        // cover the colour in this cell.
        swatch->setFlags(Qt::NoItemFlags);
        for (auto* item : {state, swatch}) item->setBackground(colour);
        // The table takes ownership of each item and deletes the one that was in the cell, so
        // repainting leaves no old items behind.
        states_->setItem(i, 0, state);
        states_->setItem(i, 1, swatch);
    }
    states_->resizeColumnsToContents();
}

// Changes only colours_ and the table on screen; savedata stores the result when Ok is pressed.
void settings::chooseColour() {
    if (!colours_ || states_->currentRow() < 0) return;
    const int row = states_->currentRow();
    const quint32 was = colours_->colours.value(row, background_);
    const QColor current(int(was & 0xFF), int(was >> 8 & 0xFF), int(was >> 16 & 0xFF));
    std::optional<QColor> picked;
    // A picker given in the context replaces the colour dialog. Both paths end in the same
    // optional, which stays empty on cancelling; the standard dialog signals that with an invalid
    // colour.
    if (ctx_.pickColour) {
        picked = ctx_.pickColour(current);
    } else {
        const QColor c = QColorDialog::getColor(current, this);
        if (c.isValid()) picked = c;
    }
    // Cancelling keeps the state's colour.
    if (!picked) return;
    const quint32 rgb =
        quint32(picked->red()) | quint32(picked->green()) << 8 | quint32(picked->blue()) << 16;
    // States that differ only in case or outer blanks get the same colour, for instance "Draft"
    // and "draft ". readStateColours compares them that way and takes the first match, so
    // different colours for them would not survive the next load.
    const QString state = colours_->states[row].trimmed().toLower();
    for (qsizetype i = 0; i < colours_->states.size(); ++i)
        if (colours_->states[i].trimmed().toLower() == state) colours_->colours[i] = rgb;
    paintStates();
    // Puts the selection back on the row just coloured, so the next choice applies to the same
    // state.
    states_->setCurrentCell(row, 0);
    states_->setFocus();
}

void settings::addExtention() {
    if (!ctx_.messages || !ctx_.associations) return;
    ExtentionEntry entry;
    if (!FilesExtentions::run(&entry, *ctx_.messages, *ctx_.associations, this)) return;
    // The extension is stored in capitals and without blanks, so " d wg" becomes "DWG".
    QString ext = entry.Extention.toUpper();
    ext.remove(QLatin1Char(' '));
    QTreeWidgetItem* row = nullptr;
    for (int i = 0; i < extentions_->topLevelItemCount() && !row; ++i) {
        // The rows in the tree come from the table and may still contain blanks, so they are
        // compared in the same cleaned form and without regard to case.
        QString have = extentions_->topLevelItem(i)->text(0);
        have.remove(QLatin1Char(' '));
        if (have.compare(ext, Qt::CaseInsensitive) == 0) row = extentions_->topLevelItem(i);
    }
    // An extension already in the list keeps its program and the new entry is dropped. Its row is
    // selected below, so the user can change it from there.
    if (row)
        ctx_.messages->tell(QStringLiteral("Розширення вже зареєстровано."), mb::IconInformation,
                            QStringLiteral("Увага"));
    else
        row = new QTreeWidgetItem(extentions_, {ext, entry.Program.trimmed()});
    extentions_->setCurrentItem(row);
    extentions_->scrollToItem(row);
    extentions_->setFocus();
}

// Edits the current row in place, starting from its present texts. Cancelling leaves it unchanged,
// and without a current row the button does nothing.
void settings::changeExtention() {
    QTreeWidgetItem* row = extentions_->currentItem();
    if (!row || !ctx_.messages || !ctx_.associations) return;
    ExtentionEntry entry{row->text(0), row->text(1)};
    if (!FilesExtentions::run(&entry, *ctx_.messages, *ctx_.associations, this)) return;
    QString ext = entry.Extention.toUpper();
    ext.remove(QLatin1Char(' '));
    row->setText(0, ext);
    row->setText(1, entry.Program.trimmed());
}

void settings::chooseFieldList(const QString& key) {
    if (ctx_.database.folder.isEmpty() || !ctx_.database.chooseFields) return;
    // The list is read each time the button is pressed, so the chooser starts from what is stored
    // now, including a choice made earlier in this dialog.
    auto current = readFieldList(ctx_.database.folder, key);
    if (!current) {
        if (ctx_.messages) ctx_.messages->tell(current.message(), mb::IconError);
        return;
    }
    // The dialog is out of the way while the fields are being chosen and comes back whatever the
    // outcome, because show runs before the result is looked at.
    hide();
    const auto chosenList = ctx_.database.chooseFields(*current, QStringLiteral("docs"), key);
    show();
    // Left without confirming: the list stays as it was.
    if (!chosenList) return;
    // Stored at once, without waiting for Ok, so cancelling the dialog afterwards does not bring
    // the old list back. A confirmed but empty list is stored as well; only a missing result
    // leaves the old one.
    if (platform::Status s = savetodb(ctx_.database.folder, key, *chosenList); !s) {
        if (ctx_.messages) ctx_.messages->tell(s.message(), mb::IconError);
        return;
    }
    // Of the four lists only these two reset the browser's layout. It happens after the save has
    // succeeded, so a failed save leaves the layout alone.
    if ((key == QLatin1String("GridFieldList") || key == QLatin1String("FavorFieldList")) &&
        ctx_.database.forgetLayout)
        ctx_.database.forgetLayout();
}

}  // namespace catalogue
