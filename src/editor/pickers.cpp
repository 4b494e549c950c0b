/*
 * Builds two modal choosers on top of the reference-book window, reusing its grid and layout and
 * hiding the rest. In getrefval the search text and the grid row follow each other, and confirming
 * looks the text up again, hands the found row's text and key to the member, and only then closes.
 * In groupwin a callback fills the tree one node at a time, so a deep group can be shown only
 * after its ancestors are filled from the root down. Cancelling leaves the results of both
 * untouched.
 */
#include "editor/pickers.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "editor/classfld.h"
#include "model/configuration.h"
#include "model/fld.h"
#include "platform/filerunner.h"
#include "platform/messages.h"
#include "platform/sound.h"

namespace editor {

namespace {

// The reference-book window's own controls, which the pickers do not offer.
void hideBookControls(search::infodov& w) {
    for (QToolButton* b : {w.c_top, w.c_back, w.c_next, w.c_end, w.c_jump, w.c_jumpnext, w.c_locate,
                           w.c_out, w.c_excel, w.c_exit})
        b->hide();
    w.Combo1->hide();
    w.h1->hide();
}

}  // namespace

// Both member.config and member.ConfigObject are dereferenced here without a test, so they must be
// set beforehand; pickReference checks them. The member is kept by reference and must outlive the
// window.
getrefval::getrefval(classFld& member, EditorServices services, QWidget* parent)
    : search::infodov(services.messages, nullptr, parent),
      member_(member),
      s_(std::move(services)) {
    setObjectName(QStringLiteral("getrefval"));
    setWindowTitle(member.FldCaption);
    setWindowModality(Qt::ApplicationModal);
    hideBookControls(*this);
    picker_ = std::make_unique<search::ReferencePicker>(*member.config, *member.ConfigObject);

    // The list page alone, tabs hidden; the tree page is part of the window and never shown.
    Pageframe1 = new QTabWidget(this);
    Pageframe1->tabBar()->hide();
    auto* list = new QWidget(Pageframe1);
    auto* lay = new QVBoxLayout(list);
    Text1 = new QLineEdit(list);
    Text1->setObjectName(QStringLiteral("Text1"));
    lay->addWidget(Text1);
    // The grid belongs to the base window; reparenting moves it into the list page, so the base
    // class and this one go on working with the same g1.
    g1->setParent(list);
    lay->addWidget(g1, 1);
    Pageframe1->addTab(list, QStringLiteral("Перелік"));
    Pageframe1->addTab(new QWidget(Pageframe1), QStringLiteral("Дерево"));
    static_cast<QVBoxLayout*>(layout())->insertWidget(1, Pageframe1, 1);
    auto* buttons = new QHBoxLayout;
    Command3 = new QPushButton(QStringLiteral("Додати"), this);
    Command1 = new QPushButton(QStringLiteral("Вибрати"), this);
    Command2 = new QPushButton(QStringLiteral("Скасувати"), this);
    buttons->addWidget(Command3);
    buttons->addStretch(1);
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    static_cast<QVBoxLayout*>(layout())->addLayout(buttons);
    // Enter in Text1 already runs choose through returnPressed. An auto-default button would be
    // clicked by the dialog on the same key press as well.
    for (QPushButton* b : {Command1, Command2, Command3}) b->setAutoDefault(false);

    // The book in the window's own grid: whole rows, read only, no lines, no headings.
    g1->clear();
    g1->setShowGrid(false);
    g1->verticalHeader()->hide();
    g1->horizontalHeader()->hide();
    g1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    g1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    const search::ReferencePicker& p = *picker_;
    g1->setColumnCount(int(p.refFields.size()));
    g1->setRowCount(int(p.rows().size()));
    for (int r = 0; r < int(p.rows().size()); ++r)
        for (int c = 0; c < int(p.refFields.size()); ++c)
            g1->setItem(r, c, new QTableWidgetItem(p.rows()[size_t(r)].shown.value(c)));

    // Moving through the grid copies the row's first shown column into Text1. Text1 is blocked
    // meanwhile, or its textChanged would search again and could move the selection to another
    // row. Row -1 means no current cell.
    connect(g1, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        if (row >= 0 && row < int(picker_->rows().size())) {
            const QSignalBlocker block(Text1);
            Text1->setText(picker_->rows()[size_t(row)].shown.value(0));
        }
    });
    // The opposite direction: typing moves the grid. The grid is blocked so that the handler above
    // does not overwrite a half-typed text with the full text of the row found. Without a match
    // the old row stays current.
    connect(Text1, &QLineEdit::textChanged, this, [this](const QString& text) {
        const int row = picker_->locate(text);
        if (row < 0) return;
        const QSignalBlocker block(g1);
        g1->setCurrentCell(row, 0);
        g1->scrollToItem(g1->item(row, 0));
    });
    connect(Command1, &QPushButton::clicked, this, &getrefval::choose);
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);
    connect(Command3, &QPushButton::clicked, this, &getrefval::addRow);
    connect(Text1, &QLineEdit::returnPressed, this, &getrefval::choose);

    // The current value first: the row the member points at, else the book's first row.
    int start = p.rows().empty() ? -1 : 0;
    if (!member.FldKeyFieldValue.isEmpty()) {
        for (int r = 0; r < int(p.rows().size()); ++r)
            if (p.rows()[size_t(r)].key == member.FldKeyFieldValue) {
                start = r;
                break;
            }
    }
    // Runs after the connections above, so selecting the starting row also puts its text into
    // Text1. An empty book leaves start at -1 and nothing is selected.
    if (start >= 0) g1->setCurrentCell(start, 0);
    resize(560, 440);
    Text1->setFocus();
}

getrefval::~getrefval() = default;

void getrefval::resizeEvent(QResizeEvent* e) {
    search::infodov::resizeEvent(e);
    sizeColumns();
}

// The viewport gets its real width only once the window is laid out, so the widths set up to then
// are computed again here.
void getrefval::showEvent(QShowEvent* e) {
    search::infodov::showEvent(e);
    sizeColumns();
}

// The first column takes its contents plus 8 pixels, but at most half the viewport; the others
// share the rest equally, at least 20 each. With a viewport of 500, three columns and contents of
// 120, the widths are 128, 186 and 186; contents of 300 would be cut to 250.
void getrefval::sizeColumns() {
    const int n = g1->columnCount();
    if (n == 0) return;
    const int width = g1->viewport()->width();
    if (n == 1) {
        g1->setColumnWidth(0, width);
        return;
    }
    g1->resizeColumnToContents(0);
    const int first = std::min(g1->columnWidth(0) + 8, width / 2);
    g1->setColumnWidth(0, first);
    for (int c = 1; c < n; ++c) g1->setColumnWidth(c, std::max(20, (width - first) / (n - 1)));
}

// The text decides, not the highlighted row, since typing without a match leaves an old row
// highlighted. On an unknown text, or a row without a key, the window stays open and the member is
// unchanged.
void getrefval::choose() {
    const QString text = Text1->text();
    const int row = picker_->locate(text);
    if (row < 0) {
        if (s_.messages)
            s_.messages->tell(QStringLiteral("Значення \"") + text +
                                  QStringLiteral("\" в довіднику не знайдено."),
                              platform::mb::Ok + platform::mb::IconExclamation, windowTitle());
        return;
    }
    const search::RefResult r = picker_->rowResult(row);
    if (!r.KeyVal) return;
    StringVal = r.StringVal;
    KeyVal = *r.KeyVal;
    member_.pick(StringVal, KeyVal);
    accept();
}

// Builds a temporary classFld for the book's table, keyed by the current row, or with no key set
// when no row is current. The node is declared before the editor that refers to it, and exec
// blocks, so it outlives the editor.
void getrefval::addRow() {
    // One row of the book in the record editor; nothing is done with it afterwards.
    model::Configuration& config = *member_.config;
    model::fld* book = config.member(picker_->refTable);
    if (!book) return;
    classFld node;
    node.config = &config;
    node.ConfigObject = book;
    node.FldKeyFieldName = picker_->keyFieldName;
    const int row = g1->currentRow();
    if (row >= 0 && row < int(picker_->rows().size()))
        node.FldKeyFieldValue = picker_->rows()[size_t(row)].key;
    if (!node.ReadValues()) return;
    if (node.items.empty() && !node.CreateEmpty()) return;
    node.FldType = -1;
    node.FldShowType = 0;
    node.ProcessEvents = true;
    edithtml w(node, s_, this);
    if (s_.onNested) s_.onNested(w);
    w.exec();
}

bool pickReference(classFld& member, const EditorServices& services, QWidget* parent) {
    if (!member.ConfigObject || !member.config) return false;
    getrefval w(member, services, parent);
    return w.exec() == QDialog::Accepted;
}

// ---- the group picker ----------------------------------------------------------------------

groupwin::groupwin(GroupFiller filltree, const std::optional<QString>& key,
                   const QString& programFolder, QWidget* parent)
    : search::infodov(nullptr, nullptr, parent),
      filltree_(std::move(filltree)),
      programFolder_(programFolder) {
    setObjectName(QStringLiteral("groupwin"));
    setWindowTitle(QStringLiteral("Групи КНД"));
    hideBookControls(*this);
    g1->hide();
    oTree = new QTreeWidget(this);
    oTree->setObjectName(QStringLiteral("oTree"));
    oTree->setHeaderHidden(true);
    Label1 = new QLabel(QStringLiteral("Група:"), this);
    Label1->setWordWrap(true);
    auto* lay = static_cast<QVBoxLayout*>(layout());
    lay->insertWidget(1, oTree, 1);
    lay->insertWidget(2, Label1);
    auto* buttons = new QHBoxLayout;
    Command1 = new QPushButton(QStringLiteral("Вибрати"), this);
    Command2 = new QPushButton(QStringLiteral("Скасувати"), this);
    buttons->addStretch(1);
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    lay->addLayout(buttons);
    connect(oTree, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* n, int) { nodeClick(n); });
    // Only this handler sets result, which is why a cancelled window answers nothing. Without a
    // current item the window is accepted but result stays empty.
    connect(Command1, &QPushButton::clicked, this, [this] {
        if (QTreeWidgetItem* n = oTree->currentItem())
            result = n->data(0, kGroupKeyRole).toString();
        accept();
    });
    connect(Command2, &QPushButton::clicked, this, &QDialog::reject);

    oTree->clear();
    auto* root = new QTreeWidgetItem(oTree, {QStringLiteral("КНД")});
    root->setData(0, kGroupKeyRole, QStringLiteral("0_"));
    result.reset();
    // Opens the path to the wanted group. For "1.2.3_" the underscore is dropped and the parts
    // give "1_", "1.2_" and "1.2.3_" in turn; each is filled before the next is looked up, because
    // a child exists in the tree only after its parent was filled. Without a key the root stays
    // unfilled until it is clicked.
    if (key && filltree_) {
        filltree_(QStringLiteral("0_"), oTree);
        root->setExpanded(root->childCount() > 0);
        if (*key != QLatin1String("0_")) {
            QString path = *key;
            path.remove(u'_');
            const QStringList parts = path.split(u'.');
            QString lead;
            for (const QString& part : parts) {
                lead = lead.isEmpty() ? part : lead + u'.' + part;
                QTreeWidgetItem* n = node(lead + u'_');
                if (!n) break;  // the path leaves the tree: nothing more is filled
                filltree_(lead + u'_', oTree);
                n->setExpanded(n->childCount() > 0);
            }
        }
        // Selecting in code does not emit itemClicked, so opening the window neither plays the
        // sound nor changes Label1. A key absent from the tree selects nothing.
        if (QTreeWidgetItem* n = node(*key)) oTree->setCurrentItem(n);
    }
    resize(480, 520);
}

// Defined here because destroying desktop_ needs the complete platform::Launcher, which the header
// only forward-declares.
groupwin::~groupwin() = default;

// Depth-first search returning the first node with this exact key, trailing underscore included.
// It sees only nodes already filled in, so null can also mean that a parent has not been opened
// yet.
QTreeWidgetItem* groupwin::node(const QString& key) const {
    std::function<QTreeWidgetItem*(QTreeWidgetItem*)> find =
        [&](QTreeWidgetItem* n) -> QTreeWidgetItem* {
        if (n->data(0, kGroupKeyRole).toString() == key) return n;
        for (int i = 0; i < n->childCount(); ++i)
            if (QTreeWidgetItem* f = find(n->child(i))) return f;
        return nullptr;
    };
    for (int i = 0; i < oTree->topLevelItemCount(); ++i)
        if (QTreeWidgetItem* f = find(oTree->topLevelItem(i))) return f;
    return nullptr;
}

void groupwin::nodeClick(QTreeWidgetItem* n) {
    if (!n) return;
    oTree->setCurrentItem(n);
    if (filltree_) filltree_(n->data(0, kGroupKeyRole).toString(), oTree);
    n->setExpanded(n->childCount() > 0);
    Label1->setText(n->text(0));
    // The desktop launcher is created on the first click only if setLauncher has not supplied one.
    // desktop_ owns it, while launcher_ is a plain pointer, so a supplied launcher must outlive
    // the window's use of it.
    if (!launcher_) {
        desktop_ = std::make_unique<platform::DesktopLauncher>();
        launcher_ = desktop_.get();
    }
    platform::playSound(*launcher_, QStringLiteral("sounds\\start.wav"), programFolder_);
}

}  // namespace editor
