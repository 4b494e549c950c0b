#include "search/referenses.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "model/configuration.h"
#include "platform/filerunner.h"
#include "platform/messages.h"
#include "platform/runcontext.h"
#include "platform/sound.h"

namespace search {

namespace {
QTreeWidgetItem* findNode(QTreeWidgetItem* item, const QString& key) {
    if (item->data(0, kNodeKeyRole).toString() == key) return item;
    for (int i = 0; i < item->childCount(); ++i)
        if (QTreeWidgetItem* f = findNode(item->child(i), key)) return f;
    return nullptr;
}
}  // namespace

referenses::referenses(model::Configuration& oConfig, const model::fld& oSearched, RefResult& Res,
                       TreeFiller filltree, QWidget* parent)
    : infodov(oConfig.run().messages, nullptr, parent),
      config_(oConfig),
      res_(Res),
      filltree_(std::move(filltree)),
      desktop_(std::make_unique<platform::DesktopLauncher>()),
      launcher_(desktop_.get()) {
    setObjectName(QStringLiteral("referenses"));
    setWindowFlags(Qt::Dialog);
    picker_ = std::make_unique<ReferencePicker>(oConfig, oSearched);
    if (!filltree_)
        filltree_ = [this](const QString& key, QTreeWidget* tree) { fillDefault(key, tree); };

    Pageframe1 = new QTabWidget(this);
    Pageframe1->setObjectName(QStringLiteral("Pageframe1"));
    auto* treePage = new QWidget;
    treePage->setObjectName(QStringLiteral("Page1"));
    TreeView1 = new QTreeWidget(treePage);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    Edit1 = new QLineEdit(treePage);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setReadOnly(true);
    auto* tl = new QVBoxLayout(treePage);
    tl->addWidget(TreeView1);
    tl->addWidget(Edit1);

    auto* listPage = new QWidget;
    listPage->setObjectName(QStringLiteral("Page2"));
    setCentral(Pageframe1);
    Grid1 = g1;
    Grid1->setObjectName(QStringLiteral("Grid1"));
    Grid1->setShowGrid(false);
    Grid1->verticalHeader()->hide();
    Grid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Grid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    blankHeaders = true;
    Text1 = new QLineEdit(listPage);
    Text1->setObjectName(QStringLiteral("Text1"));
    auto* ll = new QVBoxLayout(listPage);
    ll->addWidget(Grid1);
    ll->addWidget(Text1);

    Pageframe1->addTab(treePage, QStringLiteral("Дерево"));
    Pageframe1->addTab(listPage, QStringLiteral("Перелік"));

    Command1 = new QPushButton(QStringLiteral("Вибрати"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setAutoDefault(false);
    Command2 = new QPushButton(QStringLiteral("Скасувати"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    static_cast<QVBoxLayout*>(layout())->addLayout(buttons);

    // The list: one column per RefFields entry, in table order, empty headers. The picker
    // reads the same rows, so a grid row and a picker row meet through the row's place.
    const ReferencePicker& p = *picker_;
    Combo1->hide();
    if (openBooks(config_.dbFolder() + u'/'))
        showTable(p.refTable, p.refFields, DovShow{true, false});
    setWindowTitle(p.refName);

    if (p.isTree) {
        auto* top = new QTreeWidgetItem(TreeView1, {p.treeCaption});
        top->setData(0, kNodeKeyRole, kTopKey);
        top->setData(0, kNodeTagRole, QStringLiteral("top"));
        top->setIcon(0, style()->standardIcon(QStyle::SP_DriveHDIcon));
        TreeView1->setCurrentItem(top);
        Pageframe1->setCurrentIndex(0);
    } else {
        Pageframe1->tabBar()->hide();
        Pageframe1->setCurrentIndex(1);
        Pageframe1->setTabEnabled(0, false);
    }

    connect(TreeView1, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item, int) { nodeClick(item); });
    connect(this, &infodov::rowChanged, this, [this] {
        if (locating_) return;
        const int i = book().rowIndex(book().current());
        if (i >= 0 && size_t(i) < picker_->rows().size())
            Text1->setText(picker_->rows()[size_t(i)].shown.value(0));
    });
    connect(Text1, &QLineEdit::textEdited, this, [this](const QString& text) {
        const int row = book().displayedRow(picker_->locate(text));
        locating_ = true;
        if (row < 0) {
            Grid1->clearSelection();
            Grid1->setCurrentCell(-1, -1);
        } else {
            Grid1->setCurrentCell(row, 0);
            Grid1->scrollToItem(Grid1->item(row, 0));
        }
        locating_ = false;
    });
    connect(Command1, &QPushButton::clicked, this, &referenses::choose);
    connect(Command2, &QPushButton::clicked, this, &referenses::cancel);
    // The bar and the counter belong to the list page.
    auto listShown = [this](int page) {
        for (QWidget* b : std::initializer_list<QWidget*>{c_top, c_back, c_next, c_end, c_jump,
                                                          c_jumpnext, c_locate, c_out, c_excel, h1})
            b->setVisible(page == 1);
    };
    connect(Pageframe1, &QTabWidget::currentChanged, this, listShown);
    listShown(Pageframe1->currentIndex());
    Grid1->viewport()->installEventFilter(this);

    if (book().rowCount() > 0) top_end();
    resize(640, 460);
    if (Pageframe1->currentIndex() == 1) Text1->setFocus();
}

bool referenses::eventFilter(QObject* o, QEvent* e) {
    if (o == Grid1->viewport() && e->type() == QEvent::Resize) sizeColumns();
    return infodov::eventFilter(o, e);
}

void referenses::keyPressEvent(QKeyEvent* e) {
    // Enter chooses the value the box names, from the grid and the box alike.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        choose();
        return;
    }
    infodov::keyPressEvent(e);
}

referenses::~referenses() = default;

void referenses::fillDefault(const QString& key, QTreeWidget* tree) {
    QTreeWidgetItem* node = nullptr;
    for (int i = 0; i < tree->topLevelItemCount() && !node; ++i)
        node = findNode(tree->topLevelItem(i), key);
    if (!node || node->childCount() > 0) return;
    for (const TreeNode& c : picker_->children(key)) {
        auto* child = new QTreeWidgetItem(node, {c.text});
        child->setData(0, kNodeKeyRole, c.key);
        child->setData(0, kNodeTagRole, QStringLiteral("0"));
        child->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
    }
}

void referenses::nodeClick(QTreeWidgetItem* node) {
    if (!node) return;
    TreeView1->setCurrentItem(node);
    filltree_(node->data(0, kNodeKeyRole).toString(), TreeView1);
    node->setExpanded(node->childCount() > 0);
    Edit1->setText(node->text(0));
    if (launcher_)
        platform::playSound(*launcher_, QStringLiteral("sounds\\start.wav"),
                            config_.run().dirstart);
}

void referenses::tell(const QString& text) {
    if (platform::Messages* m = config_.run().messages)
        m->tell(text, platform::mb::Ok + platform::mb::IconInformation, QString());
}

void referenses::choose() {
    if (picker_->isTree && Pageframe1->currentIndex() == 0) {
        QTreeWidgetItem* node = TreeView1->currentItem();
        const TreeNode n{node ? node->data(0, kNodeKeyRole).toString() : QString(),
                         node ? node->text(0) : QString()};
        const auto r = nodeResult(n);
        if (!r) {
            tell(QStringLiteral("Вибране знанечення не може бути вехнім рівнем дерева!"));
            return;
        }
        res_ = *r;
        accept();
        return;
    }
    const int row = picker_->find(Text1->text());
    if (row < 0) {
        tell(QStringLiteral("Значення \"") + Text1->text() +
             QStringLiteral("\" в довіднику не знайдено."));
        return;
    }
    res_ = picker_->rowResult(row);
    accept();
}

void referenses::cancel() {
    res_.StringVal.clear();
    res_.KeyVal.reset();
    reject();
}

void referenses::sizeColumns() {
    const int n = Grid1->columnCount();
    if (n <= 0) return;
    QHeaderView* h = Grid1->horizontalHeader();
    if (n == 1) {
        h->setSectionResizeMode(0, QHeaderView::Stretch);
        return;
    }
    h->setSectionResizeMode(0, QHeaderView::Interactive);
    const int rest = Grid1->viewport()->width() - h->sectionSize(0);
    for (int c = 1; c < n; ++c) h->resizeSection(c, qMax(20, rest / (n - 1)));
}

void referenses::resizeEvent(QResizeEvent* e) {
    infodov::resizeEvent(e);
    sizeColumns();
}

}  // namespace search
