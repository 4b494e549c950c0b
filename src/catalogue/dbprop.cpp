#include "catalogue/dbprop.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace catalogue {

dbprop::dbprop(const Catalogue& catalogue, platform::Messages& messages,
               const CatalogueEntry& entry, QWidget* parent)
    : QDialog(parent), logic_(catalogue, messages, entry.id, entry.name, entry.dbpath) {
    setWindowTitle(QStringLiteral("Властивості..."));
    setObjectName(QStringLiteral("dbprop"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    name_ = new QLineEdit;
    name_->setObjectName(QStringLiteral("name"));
    path_ = new QLineEdit;
    path_->setObjectName(QStringLiteral("path"));
    choose_ = new QPushButton(QStringLiteral("..."));
    choose_->setObjectName(QStringLiteral("choose"));
    choose_->setFixedWidth(32);
    ok_ = new QPushButton(QStringLiteral("Ok"));
    ok_->setObjectName(QStringLiteral("ok"));
    ok_->setDefault(true);
    apply_ = new QPushButton(QStringLiteral("Застосувати"));
    apply_->setObjectName(QStringLiteral("apply"));
    cancel_ = new QPushButton(QStringLiteral("Відміна"));
    cancel_->setObjectName(QStringLiteral("cancel"));

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Назва бази:")), 0, 0);
    grid->addWidget(name_, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Шлях:")), 1, 0);
    grid->addWidget(path_, 1, 1);
    grid->addWidget(choose_, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(apply_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch();
    layout->addLayout(buttons);
    resize(520, 150);

    fromLogic();
    connect(choose_, &QPushButton::clicked, this, [this] {
        toLogic();
        logic_.chooseFolder();
        fromLogic();
    });
    connect(ok_, &QPushButton::clicked, this, [this] {
        if (save()) accept();
    });
    connect(apply_, &QPushButton::clicked, this, [this] { save(); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void dbprop::toLogic() {
    logic_.name = name_->text();
    logic_.path = path_->text();
}

void dbprop::fromLogic() {
    name_->setText(logic_.name);
    path_->setText(logic_.path);
}

bool dbprop::save() {
    toLogic();
    return logic_.save();
}

baseprop::baseprop(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Властивості"));
    setObjectName(QStringLiteral("baseprop"));
    auto* table = new QTableWidget(2, 2);
    table->setObjectName(QStringLiteral("sample"));
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const QString cells[2][2] = {{QStringLiteral("Назва бази"), QStringLiteral("Назва бази")},
                                 {QStringLiteral("Код замовлення"), QStringLiteral("60000")}};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) table->setItem(r, c, new QTableWidgetItem(cells[r][c]));
    table->resizeColumnToContents(0);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table);
    resize(360, 140);
}

void showBaseProperties(QWidget* parent) {
    baseprop w(parent);
    w.exec();
}

}  // namespace catalogue
