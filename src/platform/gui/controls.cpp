#include "platform/gui/controls.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "platform/messages.h"
#include "platform/paths.h"

namespace platform {

namespace {

const QColor kWhite(255, 255, 255);
const QColor kPale(255, 255, 210);

// Draws a "..." push button over the cells of a button column.
class ButtonDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(p, option, index);
        QStyleOptionButton b;
        b.rect = option.rect.adjusted(1, 1, -1, -1);
        if (b.rect.width() > 28) b.rect.setLeft(b.rect.right() - 28);
        b.text = QStringLiteral("...");
        b.state = QStyle::State_Enabled | QStyle::State_Raised;
        QApplication::style()->drawControl(QStyle::CE_PushButton, &b, p);
    }
};

}  // namespace

void focusHighlight(QWidget* box, bool focused) {
    QPalette pal = box->palette();
    const QColor now = pal.color(QPalette::Base);
    QFont f = box->font();
    if (focused && now == kWhite) {
        pal.setColor(QPalette::Base, kPale);
        f.setBold(true);
        f.setPointSize(10);
    } else if (!focused && now == kPale) {
        pal.setColor(QPalette::Base, kWhite);
        f.setBold(false);
        f.setPointSize(9);
    } else {
        return;
    }
    box->setPalette(pal);
    box->setFont(f);
}

namespace {
void startWhite(QWidget* w) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Base, kWhite);
    w->setPalette(pal);
    QFont f = w->font();
    f.setPointSize(9);
    w->setFont(f);
}
}  // namespace

vctextb::vctextb(QWidget* parent) : QLineEdit(parent) { startWhite(this); }

void vctextb::focusInEvent(QFocusEvent* e) {
    focusHighlight(this, true);
    QLineEdit::focusInEvent(e);
}

void vctextb::focusOutEvent(QFocusEvent* e) {
    focusHighlight(this, false);
    QLineEdit::focusOutEvent(e);
}

vccombob::vccombob(QWidget* parent) : QComboBox(parent) { startWhite(this); }

void vccombob::focusInEvent(QFocusEvent* e) {
    focusHighlight(this, true);
    QComboBox::focusInEvent(e);
}

void vccombob::focusOutEvent(QFocusEvent* e) {
    focusHighlight(this, false);
    QComboBox::focusOutEvent(e);
}

mycheckbox::mycheckbox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {}

void mycheckbox::setBlue(bool blue) {
    blue_ = blue;
    QPalette pal = palette();
    const QColor c = blue ? QColor(0, 0, 255) : QColor(0, 0, 0);
    pal.setColor(QPalette::WindowText, c);
    pal.setColor(QPalette::ButtonText, c);
    pal.setColor(QPalette::Disabled, QPalette::WindowText, c);
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, c);
    setPalette(pal);
}

void mycheckbox::nextCheckState() {
    if (readOnly_) return;
    QCheckBox::nextCheckState();
    setBlue(isChecked());
}

vcbutton::vcbutton(QWidget* parent) : QToolButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setAutoRaise(false);
    setIconSize(QSize(24, 24));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
}

vcbutton::vcbutton(QWidget* parent, const char* name, const QString& programFolder,
                   const char* stored, const QString& tooltip)
    : vcbutton(parent) {
    setObjectName(QString::fromLatin1(name));
    setPicture(programFolder, QString::fromLatin1(stored), tooltip);
}

void vcbutton::setPicture(const QString& programFolder, const QString& stored,
                          const QString& tooltip) {
    setToolTip(tooltip);
    if (auto file = resolveExisting(stored, programFolder)) {
        setIcon(QIcon(*file));
        setToolButtonStyle(Qt::ToolButtonIconOnly);
    } else {
        setText(tooltip);
        setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
}

FunctionModel::FunctionModel(QStringList captions, std::function<int()> rows, Cell cell,
                             QObject* parent)
    : QAbstractTableModel(parent),
      captions_(std::move(captions)),
      rows_(std::move(rows)),
      cell_(std::move(cell)) {}

int FunctionModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_();
}
int FunctionModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(captions_.size());
}

QVariant FunctionModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return QVariant();
    return cell_(index.row(), index.column(), role);
}

QVariant FunctionModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < captions_.size())
        return captions_[section];
    if (o == Qt::Vertical && role == Qt::DisplayRole) return QString();
    return QAbstractTableModel::headerData(section, o, role);
}

bool FunctionModel::setHeaderData(int section, Qt::Orientation o, const QVariant& value, int role) {
    if (o != Qt::Horizontal || role != Qt::EditRole || section < 0 || section >= captions_.size())
        return false;
    captions_[section] = value.toString();
    emit headerDataChanged(o, section, section);
    return true;
}

void FunctionModel::setEditing(Flags flags, Change change) {
    flags_ = std::move(flags);
    change_ = std::move(change);
}

Qt::ItemFlags FunctionModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (flags_ && index.isValid()) f |= flags_(index.row(), index.column());
    return f;
}

bool FunctionModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!change_ || !index.isValid() || !change_(index.row(), index.column(), value, role))
        return false;
    emit dataChanged(index, index, {role});
    return true;
}

void FunctionModel::refresh() {
    beginResetModel();
    endResetModel();
}

vcgrid::vcgrid(QWidget* parent) : QTableView(parent) {
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setShowGrid(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalHeader()->setDefaultSectionSize(20);
    verticalHeader()->setFixedWidth(12);  // the record marker
    horizontalHeader()->setStretchLastSection(true);
    // The current row stays highlighted when the focus is elsewhere.
    QPalette pal = palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight,
                 pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                 pal.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(pal);
}

void vcgrid::setModel(QAbstractItemModel* model) {
    QTableView::setModel(model);
    if (selectionModel())
        connect(
            selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& now) { emit rowChanged(now.isValid() ? now.row() : -1); });
}

void vcgrid::setGuard(Messages* messages, std::function<bool()> editing,
                      std::function<void(int, bool)> change) {
    messages_ = messages;
    editing_ = std::move(editing);
    change_ = std::move(change);
}

void vcgrid::setButtonColumn(int column, std::function<void(int)> pressed) {
    buttonColumn_ = column;
    pressed_ = std::move(pressed);
    setItemDelegateForColumn(column, new ButtonDelegate(this));
}

int vcgrid::currentRow() const {
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.row() : -1;
}

void vcgrid::setCurrentRow(int row) {
    if (!model() || row < 0 || row >= model()->rowCount()) {
        setCurrentIndex(QModelIndex());
        return;
    }
    setCurrentIndex(model()->index(row, 0));
    selectRow(row);
}

void vcgrid::clickMark(int row) {
    if (!model() || markColumn_ < 0 || row < 0 || row >= model()->rowCount()) return;
    if (!editing_ || !editing_()) {
        if (messages_)
            messages_->ask(QStringLiteral("Для зміни реквізиту увійдіть в режим редагування."),
                           mb::Ok + mb::IconInformation, QStringLiteral("Повідомлення."));
        return;
    }
    const QModelIndex cell = model()->index(row, markColumn_);
    const bool ticked = model()->data(cell, Qt::CheckStateRole).toInt() == Qt::Checked;
    if (change_) change_(row, !ticked);
    // The box shows what the guard left in the field.
    viewport()->update();
}

void vcgrid::clickButton(int row) {
    if (pressed_ && model() && row >= 0 && row < model()->rowCount()) pressed_(row);
}

void vcgrid::mousePressEvent(QMouseEvent* e) {
    const QModelIndex i = indexAt(e->position().toPoint());
    QTableView::mousePressEvent(e);
    if (!i.isValid() || e->button() != Qt::LeftButton) return;
    if (i.column() == markColumn_)
        clickMark(i.row());
    else if (i.column() == buttonColumn_)
        clickButton(i.row());
}

void vcgrid::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Space && markColumn_ >= 0 && currentRow() >= 0) {
        clickMark(currentRow());
        return;
    }
    QTableView::keyPressEvent(e);
}

vcbasegrid::vcbasegrid(QWidget* parent) : QTableView(parent) {
    verticalHeader()->hide();
    horizontalHeader()->setFixedHeight(16);
    setModel(new FunctionModel(
        {QStringLiteral("Header1")}, [] { return 0; }, [](int, int, int) { return QVariant(); },
        this));
}

}  // namespace platform
