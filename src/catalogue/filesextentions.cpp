#include "catalogue/filesextentions.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "catalogue/regext.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace catalogue {

namespace mb = platform::mb;

FilesExtentions::FilesExtentions(ExtentionEntry* entry, platform::Messages& messages,
                                 Associations& associations, QWidget* parent)
    : QDialog(parent),
      entry_(entry ? entry : &own_),
      messages_(messages),
      associations_(associations) {
    setWindowTitle(QStringLiteral("Додати або змінити розширення"));
    setObjectName(QStringLiteral("FilesExtentions"));
    ext_ = new QLineEdit(entry_->Extention);
    ext_->setObjectName(QStringLiteral("extention"));
    ext_->setReadOnly(!entry_->Extention.isEmpty());  // an existing entry keeps its extension
    program_ = new QLineEdit(entry_->Program);
    program_->setObjectName(QStringLiteral("program"));
    auto_ = new QCheckBox(QStringLiteral("Автоматичний вибір програми"));
    auto_->setObjectName(QStringLiteral("auto"));
    browse_button_ = new QPushButton(QStringLiteral("Огляд"));
    browse_button_->setObjectName(QStringLiteral("browse"));
    ok_ = new QPushButton(QStringLiteral("Ok"));
    ok_->setObjectName(QStringLiteral("ok"));
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Скасувати"));
    cancel_->setObjectName(QStringLiteral("cancel"));

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Розширення")), 0, 0);
    grid->addWidget(ext_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Файл програми")), 1, 0);
    grid->addWidget(program_, 1, 1);
    grid->addWidget(browse_button_, 1, 2);
    grid->addWidget(auto_, 2, 1, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    resize(480, 140);

    browse_ = [this] {
        const auto f =
            messages_.pickFile(QStringLiteral("Огляд"), QString(), QStringLiteral("Програми (*)"));
        return f.value_or(QString());
    };
    connect(ext_, &QLineEdit::textEdited, this, [this] {
        const QSignalBlocker block(auto_);
        auto_->setChecked(false);
        program_->setReadOnly(false);
        browse_button_->setEnabled(true);
    });
    connect(browse_button_, &QPushButton::clicked, this, [this] {
        const QString f = browse_();
        if (f.isEmpty()) return;
        program_->setText(f);
        program_->setCursorPosition(int(f.size()));
    });
    connect(auto_, &QCheckBox::clicked, this, &FilesExtentions::autoChanged);
    connect(ok_, &QPushButton::clicked, this, &FilesExtentions::confirm);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

bool FilesExtentions::run(ExtentionEntry* entry, platform::Messages& messages,
                          Associations& associations, QWidget* parent) {
    FilesExtentions dialog(entry, messages, associations, parent);
    dialog.exec();
    return dialog.IsSaved();
}

void FilesExtentions::autoChanged(bool ticked) {
    const QSignalBlocker block(auto_);
    if (ext_->text().isEmpty()) {
        messages_.tell(QStringLiteral("Вкажіть спочатку розширення файлу."), mb::IconInformation,
                       QStringLiteral("Не вказано розширення"));
        auto_->setChecked(false);
        return;
    }
    if (!ticked) {
        program_->setReadOnly(false);
        browse_button_->setEnabled(true);
        return;
    }
    const QString ext = platform::toUpper(ext_->text());
    if (associations_.registryx(ext, 2) == QStringLiteral("Так")) {
        const QString path = associations_.registryx(ext, 1);
        program_->setText(path);
        program_->setCursorPosition(int(path.size()));
        program_->setReadOnly(true);
        browse_button_->setEnabled(false);
        return;
    }
    messages_.tell(QStringLiteral("Програму для перегляду файлів з розширенням ") + ext_->text() +
                       QStringLiteral(" не знайдено.\nЯкщо програма встановлена, вкажіть її назву"),
                   mb::IconExclamation, QStringLiteral("Увага!"));
    program_->setReadOnly(false);
    browse_button_->setEnabled(true);
    auto_->setChecked(false);
}

void FilesExtentions::confirm() {
    if (ext_->text().isEmpty()) {
        messages_.tell(QStringLiteral("Не вказано розширення файлу"), mb::IconInformation,
                       QStringLiteral("Увага"));
        return;
    }
    if (program_->text().isEmpty()) {
        messages_.tell(QStringLiteral("Не вказано назву програми"), mb::IconInformation,
                       QStringLiteral("Увага"));
        return;
    }
    const QString local = platform::ShortPath(program_->text());
    if (local.isEmpty() || !QFileInfo(local).isFile()) {
        messages_.tell(QStringLiteral("Файл ") + program_->text() + QStringLiteral(" не знайдено!"),
                       mb::IconError, QStringLiteral("Увага"));
        return;
    }
    entry_->Extention = ext_->text();
    entry_->Program = program_->text();
    saved_ = true;
    accept();
}

}  // namespace catalogue
