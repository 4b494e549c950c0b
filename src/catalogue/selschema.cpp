#include "catalogue/selschema.h"

#include <QComboBox>
#include <QFont>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace catalogue {

namespace {
constexpr int kNumberRole = Qt::UserRole + 1;
}

selschema::selschema(const QList<SchemaPickItem>& items, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Схеми відображення"));
    setObjectName(QStringLiteral("selschema"));
    list_ = new QComboBox;
    list_->setObjectName(QStringLiteral("schemas"));
    list_->setMinimumWidth(280);
    ok_ = new QPushButton(QStringLiteral("Ok"));
    ok_->setObjectName(QStringLiteral("ok"));
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    cancel_->setObjectName(QStringLiteral("cancel"));

    auto* model = qobject_cast<QStandardItemModel*>(list_->model());
    for (const SchemaPickItem& item : items) {
        // The item without text between the two groups is the separator line.
        if (!item.selectable && item.text.isEmpty()) {
            list_->insertSeparator(list_->count());
            continue;
        }
        list_->addItem(item.text);
        QStandardItem* row = model->item(list_->count() - 1);
        if (item.selectable) {
            row->setData(item.number, kNumberRole);
        } else {
            // A heading: shown in bold, neither selectable nor reachable by keys or wheel.
            row->setFlags(row->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
            QFont bold = list_->font();
            bold.setBold(true);
            row->setData(bold, Qt::FontRole);
        }
    }
    // The first standard schema: the first item that can be chosen.
    for (int i = 0; i < list_->count(); ++i)
        if (list_->itemData(i, kNumberRole).isValid()) {
            list_->setCurrentIndex(i);
            lastChoosable_ = i;
            break;
        }
    if (lastChoosable_ < 0) list_->setCurrentIndex(-1);
    ok_->setEnabled(lastChoosable_ >= 0);
    connect(list_, &QComboBox::currentIndexChanged, this, &selschema::currentChanged);
    connect(ok_, &QPushButton::clicked, this, &selschema::confirm);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addLayout(buttons);
}

selschema::selschema(const UsersSettings& settings, const QString& user, QWidget* parent)
    : selschema(settings.pickerItems(user), parent) {}

QString selschema::choose(const UsersSettings& settings, const QString& user, QWidget* parent) {
    selschema dialog(settings, user, parent);
    dialog.exec();
    return dialog.Res();
}

int selschema::currentNumber() const {
    const QVariant n = list_->currentData(kNumberRole);
    return n.isValid() ? n.toInt() : 0;
}

void selschema::currentChanged(int row) {
    // Whatever puts the list on a heading or the separator, the choice stays where it was.
    if (row >= 0 && !list_->itemData(row, kNumberRole).isValid() && lastChoosable_ >= 0) {
        list_->setCurrentIndex(lastChoosable_);
        return;
    }
    if (row >= 0 && list_->itemData(row, kNumberRole).isValid()) lastChoosable_ = row;
}

void selschema::confirm() {
    const int n = currentNumber();
    if (n <= 0) return;
    res_ = QString::number(n);
    accept();
}

}  // namespace catalogue
