/*
 * Builds the three pages in one stacked widget and wires them together, then loads the saved
 * queries and selects the first. Selecting a row runs showQuery, which fills both the texts of
 * page 1 and the condition list of page 2. Page 3 is loaded through setPage3, and each change of
 * its inputs redraws its pane through htmlforp3. Rows of queryList and entries of rows_ share
 * their index, so the two have to change together.
 */
#include "search/querywin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/messages.h"

namespace search {

namespace {
// A pane that never navigates.
QTextBrowser* pane(QWidget* parent) {
    auto* p = new QTextBrowser(parent);
    // With both switches off the browser keeps its content on a click and still emits
    // anchorClicked, which is what the PDF handling listens to.
    p->setOpenLinks(false);
    p->setOpenExternalLinks(false);
    return p;
}
}  // namespace

querywin::querywin(const QString& dataFolder, platform::Messages* messages, QWidget* parent)
    : QWidget(parent, Qt::Window), queries_(dataFolder), messages_(messages) {
    setWindowTitle(QStringLiteral("Тарвеск-Вессар"));
    auto* outer = new QVBoxLayout(this);
    pages = new QStackedWidget(this);
    outer->addWidget(pages);

    // Page 1: the queries.
    auto* p1 = new QWidget;
    auto* l1 = new QVBoxLayout(p1);
    l1->addWidget(new QLabel(QStringLiteral("Перлік запитів:"), p1));
    queryList = new QListWidget(p1);
    l1->addWidget(queryList, 1);
    pane1 = pane(p1);
    l1->addWidget(pane1, 1);
    auto* b1 = new QHBoxLayout;
    // Captions double as keys: the connections further down find these buttons by page and
    // caption, so a caption must be changed in both places. Otherwise button() returns null and
    // connect has no sender.
    for (const char* c : {"Додати", "Видалити", "Редагувати", "Знайти", "Скасувати"})
        b1->addWidget(addButton(1, QString::fromUtf8(c), p1));
    l1->addLayout(b1);
    pages->addWidget(p1);

    // Page 2: the conditions of a query.
    auto* p2 = new QWidget;
    auto* l2 = new QVBoxLayout(p2);
    l2->addWidget(new QLabel(QStringLiteral("Умови пошуку:"), p2));
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("Назва:"), p2));
    nameBox = new QLineEdit(p2);
    nameRow->addWidget(nameBox, 1);
    l2->addLayout(nameRow);
    condList = new QTreeWidget(p2);
    // Column 0 holds the readable form of a condition and column 1 the stored one, which pane2
    // shows and the edit button parses.
    condList->setColumnCount(2);
    condList->setHeaderHidden(true);
    condList->setRootIsDecorated(false);
    l2->addWidget(condList, 1);
    pane2 = pane(p2);
    l2->addWidget(pane2, 1);
    auto* b2 = new QHBoxLayout;
    for (const char* c : {"Додати", "Видалити", "Редагувати", "Скасувати", "ОК"})
        b2->addWidget(addButton(2, QString::fromUtf8(c), p2));
    l2->addLayout(b2);
    pages->addWidget(p2);

    // Page 3: one condition.
    auto* p3 = new QWidget;
    auto* l3 = new QVBoxLayout(p3);
    auto* row = new QHBoxLayout;
    fieldChoice = new QComboBox(p3);
    // The position in this list is the field number less one, as setPage3 and htmlforp3 convert
    // it; the comparisons below work the same way.
    fieldChoice->addItems(queryFields());
    negation = new QCheckBox(QStringLiteral(" не "), p3);
    comparisonChoice = new QComboBox(p3);
    comparisonChoice->addItems(queryComparisons());
    textBox = new QLineEdit(p3);
    row->addWidget(fieldChoice);
    row->addWidget(negation);
    row->addWidget(comparisonChoice);
    row->addWidget(textBox, 1);
    l3->addLayout(row);
    pane3 = pane(p3);
    l3->addWidget(pane3, 1);
    auto* b3 = new QHBoxLayout;
    for (const char* c : {"Скасувати", "ОК"}) b3->addWidget(addButton(3, QString::fromUtf8(c), p3));
    l3->addLayout(b3);
    pages->addWidget(p3);

    // Connected before the list is filled, so that selecting the first row at the end of the
    // constructor already shows its query.
    connect(queryList, &QListWidget::currentRowChanged, this, &querywin::showQuery);
    connect(button(1, QStringLiteral("Додати")), &QPushButton::clicked, this, [this] {
        condList->clear();
        nameBox->clear();
        operation = 2;
        pages->setCurrentIndex(1);
    });
    connect(button(1, QStringLiteral("Видалити")), &QPushButton::clicked, this, [this] {
        const int r = queryList->currentRow();
        if (r < 0 || r >= int(rows_.size())) return;
        // The stored query goes first: if that fails, the list and rows_ stay as they were and the
        // message is told.
        if (auto st = queries_.remove(rows_[size_t(r)]); !st) return tell(st.message());
        rows_.erase(rows_.begin() + r);
        // takeItem hands the item over to the caller, hence the delete.
        delete queryList->takeItem(r);
    });
    connect(button(1, QStringLiteral("Редагувати")), &QPushButton::clicked, this, [this] {
        operation = 1;
        pages->setCurrentIndex(1);
    });
    connect(button(1, QStringLiteral("Скасувати")), &QPushButton::clicked, this, &QWidget::close);
    connect(condList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // The item is null when the list loses its current row without a successor, as on
        // clearing. The single line is passed without a trailing break.
        if (item) pane2->setHtml(pdfLinkedHtml({item->text(1)}, false));
    });
    connect(button(2, QStringLiteral("Додати")), &QPushButton::clicked, this, [this] {
        setPage3(kNewCondition);
        pages->setCurrentIndex(2);
    });
    connect(button(2, QStringLiteral("Видалити")), &QPushButton::clicked, this,
            [this] { delete condList->currentItem(); });
    connect(button(2, QStringLiteral("Редагувати")), &QPushButton::clicked, this, [this] {
        if (QTreeWidgetItem* item = condList->currentItem()) {
            setPage3(item->text(1));
            pages->setCurrentIndex(2);
        }
    });
    for (const char* c : {"Скасувати", "ОК"})
        connect(button(2, QString::fromUtf8(c)), &QPushButton::clicked, this,
                [this] { pages->setCurrentIndex(0); });
    connect(button(3, QStringLiteral("Скасувати")), &QPushButton::clicked, this,
            [this] { pages->setCurrentIndex(1); });
    connect(button(3, QStringLiteral("ОК")), &QPushButton::clicked, this, [this] {
        pages->setCurrentIndex(1);
        // The new row takes its text from the rendered pane, so it reads the way htmlforp3 last
        // drew the condition.
        condList->addTopLevelItem(new QTreeWidgetItem(QStringList{pane3->toPlainText()}));
    });
    // The panes of pages 1 and 2 act on PDF links; the pane of page 3 on none.
    for (QTextBrowser* p : {pane1, pane2})
        connect(p, &QTextBrowser::anchorClicked, this,
                [this](const QUrl& url) { openPdfLink(url.toString(), pdf, messages_); });
    // These four connections come after the choices were filled, so building the page does not
    // trigger a redraw; the pane stays empty until setPage3 runs.
    connect(fieldChoice, &QComboBox::currentIndexChanged, this, &querywin::htmlforp3);
    connect(comparisonChoice, &QComboBox::currentIndexChanged, this, &querywin::htmlforp3);
    connect(negation, &QCheckBox::toggled, this, &querywin::htmlforp3);
    connect(textBox, &QLineEdit::textChanged, this, &querywin::htmlforp3);

    auto list = queries_.queries();
    if (!list) {
        tell(list.message());
        return;
    }
    // rows_ must be in place before a row is selected, since showQuery checks the row against its
    // size and reads the query from it.
    rows_ = std::move(*list);
    for (const SavedQuery& q : rows_) queryList->addItem(q.caption);
    if (!rows_.empty()) queryList->setCurrentRow(0);
}

// Creates a button and records it under its page, because captions repeat across pages and the
// caption alone would not identify one. The parent widget owns the button; buttons_ only points to
// it.
QPushButton* querywin::addButton(int page, const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    buttons_.push_back({page, b});
    return b;
}

QPushButton* querywin::button(int page, const QString& caption) const {
    // Compares the caption the button shows now, so a button whose text is changed later is no
    // longer found under its old one.
    for (const auto& [p, b] : buttons_)
        if (p == page && b->text() == caption) return b;
    return nullptr;
}

void querywin::showQuery(int row) {
    // The list reports row -1 when nothing is current; the panes then keep what they show.
    if (row < 0 || row >= int(rows_.size())) return;
    const SavedQuery& q = rows_[size_t(row)];
    auto conds = queries_.conditions(q.id);
    // A failed read counts as a query without conditions: the name still appears and both lists
    // stay empty.
    condCursor_ = conds ? *conds : QStringList();
    nameBox->setText(q.caption);
    pane1->clear();
    condList->clear();
    QStringList lines;
    for (const QString& c : condCursor_) {
        lines << parscondition(c);
        // The stored text travels along in column 1 because the edit button needs it for parsing,
        // which the readable form in column 0 is not meant for.
        condList->addTopLevelItem(new QTreeWidgetItem(QStringList{parscondition(c), c}));
    }
    pane1->setHtml(pdfLinkedHtml(lines));
}

void querywin::setPage3(const QString& condition) {
    const QueryCondition c = QueryCondition::parse(condition);
    // Each setter below would otherwise call htmlforp3 while the other inputs still hold the
    // previous condition. With the signals blocked, the one call at the end draws the complete
    // state.
    const QSignalBlocker b1(fieldChoice), b2(negation), b3(comparisonChoice), b4(textBox);
    // Condition numbers start at 1 and combo box rows at 0: field 3 selects row 2, and a field of
    // 0 gives -1, which selects nothing.
    fieldChoice->setCurrentIndex(c.field - 1);
    negation->setChecked(c.negated);
    comparisonChoice->setCurrentIndex(c.comparison - 1);
    textBox->setText(c.text);
    htmlforp3();
}

void querywin::htmlforp3() {
    QueryCondition c;
    // Reverses the shift of setPage3: row 2 becomes field 3 again, and no selection (-1) becomes
    // 0.
    c.field = fieldChoice->currentIndex() + 1;
    c.negated = negation->isChecked();
    c.comparison = comparisonChoice->currentIndex() + 1;
    c.text = textBox->text();
    // The qualification is needed, as the member of the same name hides the free function and
    // takes no argument.
    pane3->setHtml(search::htmlforp3(c));
}

void querywin::tell(const QString& text) {
    // Without a message sink the text is dropped, so callers need no null check of their own.
    if (messages_)
        messages_->tell(text, platform::mb::Ok + platform::mb::IconExclamation,
                        QStringLiteral("Увага!"));
}

}  // namespace search
