#include "search/searchconditionbox.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include "catalogue/datetime.h"
#include "model/configuration.h"

namespace search {

QMenu* editMenu(QLineEdit* edit) {
    auto* menu = new QMenu(edit);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool selected = edit->hasSelectedText();
    QAction* cut = menu->addAction(QStringLiteral("&Вирізати"), edit, &QLineEdit::cut);
    cut->setShortcut(QKeySequence(QStringLiteral("Ctrl+X")));
    cut->setEnabled(selected && !edit->isReadOnly());
    QAction* copy = menu->addAction(QStringLiteral("&Копіювати"), edit, &QLineEdit::copy);
    copy->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
    copy->setEnabled(selected);
    QAction* paste = menu->addAction(QStringLiteral("В&ставити"), edit, &QLineEdit::paste);
    paste->setShortcut(QKeySequence(QStringLiteral("Ctrl+V")));
    paste->setEnabled(!QApplication::clipboard()->text().isEmpty() && !edit->isReadOnly());
    menu->addSeparator();
    QAction* all = menu->addAction(QStringLiteral("Ви&ділити все"), edit, &QLineEdit::selectAll);
    all->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
    return menu;
}

void attachEditMenu(QLineEdit* edit) {
    edit->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(edit, &QLineEdit::customContextMenuRequested, edit,
                     [edit](const QPoint& at) { editMenu(edit)->popup(edit->mapToGlobal(at)); });
}

std::optional<QDate> DatePicker::value() const {
    if (check && !check->isChecked()) return std::nullopt;
    return date->date();
}

namespace {
DatePicker makePicker(QWidget* parent, const QString& name, const QString& checkName) {
    DatePicker p;
    p.check = new QCheckBox(parent);
    p.check->setObjectName(checkName);
    p.check->setChecked(true);
    p.date = new catalogue::datetime(parent);
    p.date->setObjectName(name);
    QObject::connect(p.check, &QCheckBox::toggled, p.date, &QWidget::setEnabled);
    return p;
}
}  // namespace

QGroupBox* searchconditionbox::options(const QString& name, const QStringList& captions,
                                       QButtonGroup** group) {
    auto* box = new QGroupBox;
    box->setObjectName(name);
    auto* l = new QVBoxLayout(box);
    *group = new QButtonGroup(box);
    for (int i = 0; i < captions.size(); ++i) {
        auto* b = new QRadioButton(captions[i], box);
        b->setObjectName(QStringLiteral("Option%1").arg(i + 1));
        (*group)->addButton(b, i + 1);
        l->addWidget(b);
        if (i == 0) b->setChecked(true);
    }
    return box;
}

searchconditionbox::searchconditionbox(model::Configuration& oConfig, TreeFiller filltree,
                                       QWidget* parent)
    : QWidget(parent), config_(oConfig), filltree_(std::move(filltree)), logic_(oConfig) {
    setObjectName(QStringLiteral("searchcondition"));
    Combo1 = new QComboBox(this);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    SearchBOX = new QStackedWidget(this);
    SearchBOX->setObjectName(QStringLiteral("SearchBOX"));
    pages_ = {textPage(1),     textPage(2), numbersPage(),  datesPage(), new QWidget,
              referencePage(), flagPage(),  commentsPage(), filesPage(), notesPage()};
    for (int i = 0; i < pages_.size(); ++i) {
        pages_[i]->setObjectName(QStringLiteral("Page%1").arg(i + 1));
        SearchBOX->addWidget(pages_[i]);
    }
    auto* l = new QVBoxLayout(this);
    l->addWidget(Combo1);
    l->addWidget(SearchBOX, 1);
    connect(Combo1, &QComboBox::activated, this, &searchconditionbox::fieldChosen);
    page6Pick = [this] {
        if (auto r = pick()) {
            refEdit_->setText(r->StringVal);
            refEdit_->setProperty("tag", *r->KeyVal);
            shareText(r->StringVal, nullptr);
        }
    };
}

searchconditionbox::~searchconditionbox() = default;

QWidget* searchconditionbox::page(int position) const { return pages_.value(position - 1); }
int searchconditionbox::activePage() const { return logic_.activePage(); }

QWidget* searchconditionbox::textPage(int position) {
    auto* w = new QWidget;
    auto* combo = new QComboBox(w);
    combo->setObjectName(QStringLiteral("Combo2"));
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    attachEditMenu(combo->lineEdit());
    combo2_[position - 1] = combo;
    auto* row = new QHBoxLayout;
    row->addWidget(combo, 1);
    if (position == 2) {
        auto* b = new QPushButton(QStringLiteral("..."), w);
        b->setObjectName(QStringLiteral("Command1"));
        b->setToolTip(QStringLiteral("Вставити значення з довідника"));
        b->setFixedWidth(32);
        connect(b, &QPushButton::clicked, this, [this, combo] {
            if (auto r = pick()) {
                combo->setEditText(r->StringVal.trimmed());
                shareText(combo->currentText(), combo->lineEdit());
            }
        });
        row->addWidget(b);
    }
    auto* l = new QVBoxLayout(w);
    l->addLayout(row);
    l->addWidget(
        options(QStringLiteral("Optiongroup1"), kTextOptions, &textOptions_[position - 1]));
    l->addStretch();
    connect(combo->lineEdit(), &QLineEdit::textEdited, this,
            [this, combo](const QString& t) { shareText(t, combo->lineEdit()); });
    return w;
}

QWidget* searchconditionbox::numbersPage() {
    auto* w = new QWidget;
    auto* l = new QGridLayout(w);
    l->addWidget(
        options(QStringLiteral("Optiongroup1"),
                {QStringLiteral("в інтервалі"), QStringLiteral("дорівнює")}, &numberOptions_),
        0, 0, 1, 5);
    numLabel1_ = new QLabel(QStringLiteral("між"), w);
    numLabel1_->setObjectName(QStringLiteral("Label1"));
    numLabel2_ = new QLabel(QStringLiteral("та"), w);
    numLabel2_->setObjectName(QStringLiteral("Label2"));
    numEdit1_ = new QLineEdit(w);
    numEdit1_->setObjectName(QStringLiteral("Edit1"));
    numEdit3_ = new QLineEdit(w);
    numEdit3_->setObjectName(QStringLiteral("Edit3"));
    numEdit4_ = new QLineEdit(w);
    numEdit4_->setObjectName(QStringLiteral("Edit4"));
    numCheck1_ = new QCheckBox(w);
    numCheck1_->setObjectName(QStringLiteral("Check1"));
    numCheck1_->setChecked(true);
    numCheck2_ = new QCheckBox(w);
    numCheck2_->setObjectName(QStringLiteral("Check2"));
    numCheck2_->setChecked(true);
    l->addWidget(numLabel1_, 1, 0);
    l->addWidget(numCheck1_, 1, 1);
    l->addWidget(numEdit3_, 1, 2);
    l->addWidget(numLabel2_, 1, 3);
    l->addWidget(numCheck2_, 1, 4);
    l->addWidget(numEdit4_, 1, 5);
    l->addWidget(numEdit1_, 2, 2, 1, 4);
    l->setRowStretch(3, 1);
    connect(numCheck1_, &QCheckBox::toggled, numEdit3_, &QWidget::setEnabled);
    connect(numCheck2_, &QCheckBox::toggled, numEdit4_, &QWidget::setEnabled);
    connect(numberOptions_, &QButtonGroup::idClicked, this, [this](int) { numberMode(); });
    numberMode();
    return w;
}

void searchconditionbox::numberMode() {
    const bool interval = numberOptions_->checkedId() == 1;
    numLabel1_->setText(interval ? QStringLiteral("між") : QString());
    numLabel2_->setText(interval ? QStringLiteral("та") : QString());
    for (QWidget* x : {static_cast<QWidget*>(numEdit3_), static_cast<QWidget*>(numEdit4_),
                       static_cast<QWidget*>(numCheck1_), static_cast<QWidget*>(numCheck2_)})
        x->setVisible(interval);
    numEdit1_->setVisible(!interval);
}

QWidget* searchconditionbox::datesPage() {
    auto* w = new QWidget;
    auto* l = new QGridLayout(w);
    l->addWidget(
        options(QStringLiteral("Optiongroup1"),
                {QStringLiteral("в інтервалі"), QStringLiteral("дорівнює")}, &dateOptions_),
        0, 0, 1, 5);
    dateLabel1_ = new QLabel(QStringLiteral("між"), w);
    dateLabel1_->setObjectName(QStringLiteral("Label1"));
    dateLabel2_ = new QLabel(QStringLiteral("та"), w);
    dateLabel2_->setObjectName(QStringLiteral("Label2"));
    date1_ = makePicker(w, QStringLiteral("Olecontrol1"), QStringLiteral("Olecontrol1Check"));
    date2_ = makePicker(w, QStringLiteral("Olecontrol2"), QStringLiteral("Olecontrol2Check"));
    l->addWidget(dateLabel1_, 1, 0);
    l->addWidget(date1_.check, 1, 1);
    l->addWidget(date1_.date, 1, 2);
    l->addWidget(dateLabel2_, 1, 3);
    l->addWidget(date2_.check, 1, 4);
    l->addWidget(date2_.date, 1, 5);
    l->setRowStretch(2, 1);
    connect(dateOptions_, &QButtonGroup::idClicked, this, [this](int) { dateMode(); });
    dateMode();
    return w;
}

void searchconditionbox::dateMode() {
    const bool interval = dateOptions_->checkedId() == 1;
    dateLabel1_->setText(interval ? QStringLiteral("між") : QString());
    dateLabel2_->setText(interval ? QStringLiteral("та") : QString());
    date1_.check->setVisible(interval);
    if (!interval)
        date1_.date->setEnabled(true);
    else
        date1_.date->setEnabled(date1_.check->isChecked());
    date2_.check->setVisible(interval);
    date2_.date->setVisible(interval);
}

QWidget* searchconditionbox::referencePage() {
    auto* w = new QWidget;
    refEdit_ = new QLineEdit(w);
    refEdit_->setObjectName(QStringLiteral("Edit1"));
    refEdit_->setReadOnly(true);
    auto* b = new QPushButton(QStringLiteral("..."), w);
    b->setObjectName(QStringLiteral("Command2"));
    b->setFixedWidth(32);
    refCheck_ = new QCheckBox(QStringLiteral("Включаючи підрівні"), w);
    refCheck_->setObjectName(QStringLiteral("Check1"));
    connect(b, &QPushButton::clicked, this, [this] {
        if (page6Pick) page6Pick();
    });
    auto* row = new QHBoxLayout;
    row->addWidget(refEdit_, 1);
    row->addWidget(b);
    auto* l = new QVBoxLayout(w);
    l->addLayout(row);
    l->addWidget(refCheck_);
    l->addStretch();
    return w;
}

QWidget* searchconditionbox::flagPage() {
    auto* w = new QWidget;
    auto* label = new QLabel(QStringLiteral("Log"), w);
    label->setObjectName(QStringLiteral("Label2"));
    auto* l = new QHBoxLayout(w);
    l->addWidget(options(QStringLiteral("Optiongroup1"), {QStringLiteral("+"), QStringLiteral("-")},
                         &flagOptions_));
    l->addWidget(label);
    l->addStretch();
    return w;
}

QWidget* searchconditionbox::commentsPage() {
    auto* w = new QWidget;
    commentsEdit_ = new QLineEdit(w);
    commentsEdit_->setObjectName(QStringLiteral("Edit1"));
    attachEditMenu(commentsEdit_);
    auto* l = new QVBoxLayout(w);
    l->addWidget(commentsEdit_);
    l->addWidget(options(QStringLiteral("Optiongroup1"),
                         {QStringLiteral("містить слова"), QStringLiteral("починаються з"),
                          QStringLiteral("співпадає з")},
                         &commentOptions_));
    l->addStretch();
    connect(commentsEdit_, &QLineEdit::textEdited, this,
            [this](const QString& t) { shareText(t, commentsEdit_); });
    return w;
}

QWidget* searchconditionbox::filesPage() {
    auto* w = new QWidget;
    filesEdit_ = new QLineEdit(w);
    filesEdit_->setObjectName(QStringLiteral("Edit1"));
    attachEditMenu(filesEdit_);
    auto* l = new QVBoxLayout(w);
    l->addWidget(
        options(QStringLiteral("Optiongroup2"),
                {QStringLiteral("всі наявні"), QStringLiteral("відсутні"), QStringLiteral("назва")},
                &filesOptions2_));
    filesMatch_ = options(QStringLiteral("Optiongroup1"),
                          {QStringLiteral("містить слова"), QStringLiteral("починається з"),
                           QStringLiteral("співпадає з")},
                          &filesOptions1_);
    l->addWidget(filesMatch_);
    l->addWidget(filesEdit_);
    l->addStretch();
    connect(filesOptions2_, &QButtonGroup::idClicked, this, [this](int) { filesMode(); });
    connect(filesOptions1_, &QButtonGroup::idClicked, this,
            [this](int) { filesEdit_->setFocus(); });
    connect(filesEdit_, &QLineEdit::textEdited, this,
            [this](const QString& t) { shareText(t, filesEdit_); });
    filesMode();
    return w;
}

void searchconditionbox::filesMode() {
    const bool byName = filesOptions2_->checkedId() == 3;
    filesEdit_->setEnabled(byName);
    filesMatch_->setEnabled(byName);
    if (byName) filesEdit_->setFocus();
}

QWidget* searchconditionbox::notesPage() {
    auto* w = new QWidget;
    pf1_ = new QTabWidget(w);
    pf1_->setObjectName(QStringLiteral("Pf1"));
    auto* p1 = new QWidget;
    p1->setObjectName(QStringLiteral("Page1"));
    noteEdit_ = new QLineEdit(p1);
    noteEdit_->setObjectName(QStringLiteral("Edit1"));
    attachEditMenu(noteEdit_);
    auto* l1 = new QVBoxLayout(p1);
    l1->addWidget(
        options(QStringLiteral("Op"),
                {QStringLiteral("до документу"), QStringLiteral("до електронного примірника"),
                 QStringLiteral("до матеріального носія")},
                &noteKind_));
    l1->addWidget(noteEdit_);
    l1->addStretch();
    auto* p2 = new QWidget;
    p2->setObjectName(QStringLiteral("Page2"));
    auto* l2 = new QGridLayout(p2);
    const QStringList labels{QStringLiteral("коригування:"), QStringLiteral("реєстрації:"),
                             QStringLiteral("прибуття:"), QStringLiteral("вибуття:")};
    for (int i = 0; i < 4; ++i) {
        noteDates_[i] = makePicker(p2, QStringLiteral("text%1").arg(i + 1),
                                   QStringLiteral("Check%1").arg(i + 1));
        l2->addWidget(new QLabel(labels[i], p2), i, 0);
        l2->addWidget(noteDates_[i].check, i, 1);
        l2->addWidget(noteDates_[i].date, i, 2);
    }
    l2->setRowStretch(4, 1);
    auto* p3 = new QWidget;
    p3->setObjectName(QStringLiteral("Page3"));
    auto* lang = new QLineEdit(p3);
    lang->setObjectName(QStringLiteral("Text1"));
    lang->setReadOnly(true);
    auto* cmd = new QPushButton(QStringLiteral("..."), p3);
    cmd->setObjectName(QStringLiteral("Cmd"));
    cmd->setFixedWidth(32);
    auto* original = new QCheckBox(QStringLiteral("Оригінал"), p3);
    original->setObjectName(QStringLiteral("Check1"));
    auto* l3 = new QGridLayout(p3);
    l3->addWidget(new QLabel(QStringLiteral("Мова тексту:"), p3), 0, 0);
    l3->addWidget(lang, 0, 1);
    l3->addWidget(cmd, 0, 2);
    l3->addWidget(original, 1, 0, 1, 3);
    l3->setRowStretch(2, 1);
    pf1_->addTab(p1, QStringLiteral("Примітки"));
    pf1_->addTab(p2, QStringLiteral("Дати"));
    pf1_->addTab(p3, QStringLiteral("Інше"));
    auto* l = new QVBoxLayout(w);
    l->addWidget(pf1_);
    connect(noteKind_, &QButtonGroup::idClicked, this, [this](int) { notesMode(); });
    connect(noteEdit_, &QLineEdit::textEdited, this,
            [this](const QString& t) { shareText(t, noteEdit_); });
    notesMode();
    return w;
}

void searchconditionbox::notesMode() {
    const bool toDocument = noteKind_->checkedId() == 1;
    pf1_->setTabEnabled(2, !toDocument);
    noteDates_[0].check->setEnabled(toDocument);
    noteDates_[0].date->setEnabled(toDocument && noteDates_[0].check->isChecked());
    for (int i = 1; i < 4; ++i) {
        noteDates_[i].check->setEnabled(!toDocument);
        noteDates_[i].date->setEnabled(!toDocument && noteDates_[i].check->isChecked());
    }
    noteEdit_->setFocus();
}

QString searchconditionbox::commentText() const { return commentsEdit_->text(); }
int searchconditionbox::commentOption() const { return commentOptions_->checkedId(); }
int searchconditionbox::fileChoice() const { return filesOptions2_->checkedId(); }
int searchconditionbox::fileOption() const { return filesOptions1_->checkedId(); }
QString searchconditionbox::fileText() const { return filesEdit_->text(); }
int searchconditionbox::noteKind() const { return noteKind_->checkedId(); }
QString searchconditionbox::noteText() const { return noteEdit_->text(); }

std::optional<QDate> searchconditionbox::noteDate(int which) const {
    if (which < 0 || which > 3) return std::nullopt;
    return noteDates_[which].value();
}

QString searchconditionbox::noteLanguage() const {
    auto* e = pf1_->findChild<QLineEdit*>(QStringLiteral("Text1"));
    return e ? e->text() : QString();
}

bool searchconditionbox::noteOriginal() const {
    auto* c = pf1_->findChild<QCheckBox*>(QStringLiteral("Check1"));
    return c && c->isChecked();
}

void searchconditionbox::shareText(const QString& text, QObject* from) {
    const QString t = text.trimmed();
    for (QComboBox* c : combo2_)
        if (c->lineEdit() != from) c->setEditText(t);
    for (QLineEdit* e : {commentsEdit_, filesEdit_, noteEdit_})
        if (e != from) e->setText(t);
    // The picked key in the tag stays.
    refEdit_->setText(t);
}

void searchconditionbox::initialize() {
    logic_.initialize();
    Combo1->clear();
    for (const ChooserRow& r : logic_.rows()) Combo1->addItem(r.label, r.key);
    if (!logic_.rows().isEmpty()) {
        Combo1->setCurrentIndex(0);
        showPage(logic_.activePage());
    }
}

void searchconditionbox::fieldChosen(int row) {
    if (!logic_.chooseField(row)) return;
    showPage(logic_.activePage());
}

void searchconditionbox::showPage(int position) {
    if (position < 1 || position > pages_.size()) return;
    SearchBOX->setCurrentIndex(position - 1);
    if (position == page::Text || position == page::RefText) {
        QButtonGroup* g = textOptions_[position - 1];
        if (logic_.isList()) g->button(1)->setChecked(true);
        for (int i = 3; i <= 5; ++i) g->button(i)->setEnabled(!logic_.isList());
    }
    if (position == page::Comments) commentsEdit_->setFocus();
    if (position == page::Files && filesEdit_->isEnabled()) filesEdit_->setFocus();
    if (position == page::LibraryNotes) notesMode();
}

std::optional<RefResult> searchconditionbox::pick() {
    model::fld* f = logic_.SearchFLD();
    if (!f) return std::nullopt;
    RefResult r;
    referenses picker(config_, *f, r, filltree_, this);
    picker.exec();
    if (!r.KeyVal) return std::nullopt;
    return r;
}

void searchconditionbox::collect() {
    ConditionInput& in = logic_.input;
    const int p = logic_.activePage();
    if (p == page::Text || p == page::RefText) {
        in.text = combo2_[p - 1]->currentText();
        in.textOption = textOptions_[p - 1]->checkedId();
    }
    in.numberOption = numberOptions_->checkedId();
    in.numberValue = numEdit1_->text();
    in.numberLow = numEdit3_->text();
    in.numberHigh = numEdit4_->text();
    in.lowOn = numCheck1_->isChecked();
    in.highOn = numCheck2_->isChecked();
    in.dateOption = dateOptions_->checkedId();
    // In "дорівнює" the first picker has no check box.
    in.date1 =
        dateOptions_->checkedId() == 1 ? date1_.value() : std::optional<QDate>(date1_.date->date());
    in.date2 = date2_.value();
    in.refText = refEdit_->text();
    in.refKey = refEdit_->property("tag").toString();
    in.subLevels = refCheck_->isChecked();
    in.flagOption = flagOptions_->checkedId();
}

bool searchconditionbox::createsearchconditions() {
    collect();
    const bool ok = logic_.createsearchconditions();
    const int p = logic_.activePage();
    if (p == page::Text || p == page::RefText) {
        // The history holds every text built, repeats included.
        QComboBox* c = combo2_[p - 1];
        const QString t = c->currentText();
        if (!t.trimmed().isEmpty()) {
            c->addItem(t);
            c->setEditText(t);
        }
    }
    return ok;
}

SearchCondition::SearchCondition(model::Configuration& oFormRef, SearchConditionResult& res,
                                 TreeFiller filltree, QWidget* parent)
    : QDialog(parent), res_(res) {
    setObjectName(QStringLiteral("SearchCondition"));
    setWindowTitle(QStringLiteral("Умова пошуку"));
    setModal(true);
    searchcondition1 = new searchconditionbox(oFormRef, std::move(filltree), this);
    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    auto* l = new QVBoxLayout(this);
    l->addWidget(searchcondition1, 1);
    l->addLayout(buttons);
    connect(okButton, &QPushButton::clicked, this, &SearchCondition::ok);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    searchcondition1->initialize();
    resize(520, 330);
}

void SearchCondition::ok() {
    if (!searchcondition1->createsearchconditions()) return;
    searchcondition& s = searchcondition1->logic();
    // An empty query (a page that builds none) still marks a composed condition.
    res_.res = s.sqlcondition ? *s.sqlcondition : model::SearchQuery{};
    res_.textres = s.textcondition;
    res_.umowares = s.fxpumova;
    res_.tableres = s.xxxtable;
    accept();
}

}  // namespace search
