#include "browser/infogrid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTableView>
#include <QVBoxLayout>

namespace browsing {

infogrid::infogrid(const QString& source, QWidget* parent)
    : QWidget(parent),
      sourcecursor(source),
      model_(new ResultModel(this)),
      view_(new QTableView(this)) {
    setObjectName(source + QStringLiteral("Grid"));
    view_->setObjectName(QStringLiteral("grid1"));
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(view_);
    view_->setModel(model_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->verticalHeader()->hide();
    view_->verticalHeader()->setDefaultSectionSize(20);
    // One line per row: a text wider than its column is cut in its middle, so that a
    // designation keeps its number in view ("ДСТУ ISO…9001:2015"), never wrapped to a
    // second line the row's height hides.
    view_->setWordWrap(false);
    view_->setTextElideMode(Qt::ElideMiddle);
    view_->horizontalHeader()->setFixedHeight(20);
    view_->horizontalHeader()->setSectionsMovable(false);
    view_->horizontalHeader()->setHighlightSections(false);
    view_->setStyleSheet(QStringLiteral(
        "QTableView{selection-background-color:rgb(182,202,234);selection-color:white;}"
        "QTableView:!focus{selection-background-color:rgb(236,233,216);selection-color:black;}"));
    view_->installEventFilter(this);
    view_->viewport()->installEventFilter(this);
    connect(view_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int s) {
        if (s == 0) headerClick();
    });
    connect(view_, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
        if (i.isValid()) emit itemdblclick(currentrecid());
    });
    connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint&) {
        if (currentRow() >= 0) emit itemrightclick(currentrecid());
    });
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
}

void infogrid::setCursor(xbase::Cursor* cursor, const QStringList& fields,
                         const QStringList& headers) {
    // The same columns shown over other rows keep the widths, order and hiding the user or
    // the stored layout gave them: the model's reset would give every column its default.
    QHeaderView* h = view_->horizontalHeader();
    const bool sameColumns =
        h->count() > 1 && model_->fields() == fields && h->count() == int(fields.size()) + 1;
    const QByteArray kept = sameColumns ? h->saveState() : QByteArray();
    model_->setCursor(cursor, fields, headers);
    // A list shown anew comes unmarked (the searches and the tree fill it so): the count
    // starts over and the header marks all first.
    selectedcount = 0;
    model_->headerMarksAll = true;
    if (kept.isEmpty() || !h->restoreState(kept)) {
        h->setSectionResizeMode(0, QHeaderView::Fixed);
        view_->setColumnWidth(0, 24);
        applyWidths();
    }
    connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &infogrid::rowChanged, Qt::UniqueConnection);
    lastRow_ = -2;
}

void infogrid::setFieldWidths(std::vector<int> widths, bool exact) {
    widths_ = std::move(widths);
    exact_ = exact;
    applyWidths();
}

void infogrid::applyWidths() {
    constexpr int kWidestHeader = 240;
    QHeaderView* h = view_->horizontalHeader();
    h->setStretchLastSection(!exact_);
    h->setTextElideMode(Qt::ElideRight);
    for (int i = 0; i < int(widths_.size()) && i + 1 < model_->columnCount(); ++i) {
        const int hint = std::min(h->sectionSizeHint(i + 1), kWidestHeader);
        view_->setColumnWidth(i + 1,
                              exact_ ? widths_[size_t(i)] : std::max(widths_[size_t(i)], hint));
    }
    if (exact_ && model_->columnCount() > 1) h->setSectionResizeMode(1, QHeaderView::Stretch);
}

QString infogrid::currentrecid() const { return model_->idAt(currentRow()); }

int infogrid::currentRow() const {
    const QModelIndex i = view_->currentIndex();
    return i.isValid() ? i.row() : -1;
}

void infogrid::setCurrentRow(int row) {
    if (row < 0 || row >= model_->totalRows()) {
        view_->setCurrentIndex({});
        return;
    }
    model_->fetchUpTo(row);
    const int col = std::max(1, view_->currentIndex().column());
    view_->setCurrentIndex(model_->index(row, std::min(col, model_->columnCount() - 1)));
    view_->scrollTo(view_->currentIndex());
}

void infogrid::rowChanged() {
    const int row = currentRow();
    if (row == lastRow_) return;
    lastRow_ = row;
    if (xbase::Cursor* c = model_->cursor()) {
        if (row >= 0)
            c->goTo(uint32_t(row + 1));
        else
            c->goBottom(), c->skip(1);
    }
    emit itemchange(currentrecid());
}

void infogrid::toggleCurrent() {
    const int row = currentRow();
    if (row < 0) return;
    model_->headerMarksAll = true;
    const bool was = model_->marked(row);
    model_->setMarked(row, !was);
    selectedcount += was ? -1 : 1;
    view_->horizontalHeader()->viewport()->update();
    emit itemcheck(currentrecid());
}

void infogrid::headerClick() {
    if (currentRow() < 0) return;
    const bool markAll = model_->headerMarksAll;
    model_->setAllMarked(markAll);
    model_->headerMarksAll = !markAll;
    selectedcount = markAll ? model_->totalRows() : 0;
    view_->horizontalHeader()->viewport()->update();
    emit itemcheck(QString());
}

void infogrid::selectall() {
    model_->headerMarksAll = true;
    headerClick();
}

void infogrid::unselectall() {
    model_->headerMarksAll = false;
    headerClick();
}

bool infogrid::eventFilter(QObject* o, QEvent* e) {
    if (o == view_ && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Space && k->modifiers() == Qt::NoModifier) {
            toggleCurrent();
            return true;
        }
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) &&
            k->modifiers() == Qt::NoModifier) {
            if (currentRow() >= 0) emit itemdblclick(currentrecid());
            return true;
        }
    }
    if (o == view_->viewport() && e->type() == QEvent::MouseButtonPress) {
        auto* m = static_cast<QMouseEvent*>(e);
        const QModelIndex i = view_->indexAt(m->position().toPoint());
        if (i.isValid() && i.column() == 0 && m->button() == Qt::LeftButton) {
            setCurrentRow(i.row());
            toggleCurrent();
            return true;
        }
    }
    // A refilled list takes its current row without a row change; the first click or key on
    // it shows that row all the same.
    if ((o == view_ && e->type() == QEvent::KeyRelease) ||
        (o == view_->viewport() && e->type() == QEvent::MouseButtonRelease))
        rowChanged();
    return QWidget::eventFilter(o, e);
}

}  // namespace browsing
