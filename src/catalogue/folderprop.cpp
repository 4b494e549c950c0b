#include "catalogue/folderprop.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "catalogue/htmlloader.h"
#include "platform/errorlog.h"
#include "platform/gui/htmlview.h"

namespace catalogue {

folderprop::folderprop(const Catalogue& catalogue, const CatalogueEntry& entry, QWidget* parent)
    : QDialog(parent), catalogue_(catalogue), oItem_(entry) {
    setWindowTitle(QStringLiteral("Form1"));
    setObjectName(QStringLiteral("folderprop"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    name_ = new QLineEdit(entry.name);
    name_->setObjectName(QStringLiteral("name"));
    view_ = new platform::HtmlView;
    view_->setObjectName(QStringLiteral("comment"));
    view_->setMinimumSize(420, 200);
    ok_ = new QPushButton(QStringLiteral("Ok"));
    ok_->setObjectName(QStringLiteral("ok"));
    apply_ = new QPushButton(QStringLiteral("Apply"));
    apply_->setObjectName(QStringLiteral("apply"));
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    cancel_->setObjectName(QStringLiteral("cancel"));

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("Назва папки:")));
    nameRow->addWidget(name_, 1);
    auto* box = new QGroupBox(QStringLiteral("Коментар"));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->addWidget(view_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(apply_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(nameRow);
    layout->addWidget(box, 1);
    layout->addLayout(buttons);

    connect(ok_, &QPushButton::clicked, this, [this] {
        if (save()) accept();
    });
    connect(apply_, &QPushButton::clicked, this,
            [this] { platform::ignoreResult(save(), "save() has told the user"); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    view_->showBlank();
    loader_ = new htmlloader(this);
    loader_->setRelatedbrowser(view_);
    connect(loader_, &htmlloader::OnLoad, this, &folderprop::loaded);
    loader_->setInnerhtml(entry.comment);
}

void folderprop::loaded() {
    if (designMode_ || switching_) return;
    // The comment goes into the document once more after the switch, so that it stands in
    // the editable document.
    switching_ = true;
    view_->setDesignMode(true, [this](bool ok) {
        switching_ = false;
        if (!ok) return;
        designMode_ = true;
        loader_->setInnerhtml(loader_->innerhtml());
    });
}

platform::Status folderprop::save() {
    auto body = view_->bodyHtmlSync();
    const QString comment = body ? *body : oItem_.comment;
    platform::Status s = catalogue_.setFolderProperties(oItem_.id, name_->text(), comment);
    if (!s && messages_) tellWriteFailure(*messages_, s);
    return s;
}

}  // namespace catalogue
