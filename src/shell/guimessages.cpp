#include "shell/guimessages.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/chmessagebox.h"

namespace shell {

QWidget* GuiMessages::raisingWindow() const {
    // A window that is going away (a dialog just closed) raises nothing any more.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible())
        return modal;
    QWidget* active = QApplication::activeWindow();
    if (active && active != outer_ && active->isVisible()) return active;
    if (auto* main = qobject_cast<QMainWindow*>(outer_.data()))
        if (auto* mdi = qobject_cast<QMdiArea*>(main->centralWidget()))
            if (QMdiSubWindow* sub = mdi->currentSubWindow(); sub && sub->widget())
                return sub->widget();
    return outer_;
}

int GuiMessages::ask(const QString& text, int type, const QString& title, int timeoutMs,
                     const QString& checkText) {
    // A box without a title still takes the main window's caption, whoever raised it.
    const QString shownTitle = title.isNull() && outer_ ? outer_->window()->windowTitle() : title;
    return ChMessageBox::ask(text, type, shownTitle, timeoutMs, checkText, raisingWindow());
}

std::optional<QString> GuiMessages::pickFile(const QString& title, const QString& startFolder,
                                             const QString& filters, bool forSave) {
    const QString f =
        forSave ? QFileDialog::getSaveFileName(raisingWindow(), title, startFolder, filters)
                : QFileDialog::getOpenFileName(raisingWindow(), title, startFolder, filters);
    if (f.isEmpty()) return std::nullopt;
    return f;
}

std::optional<QString> GuiMessages::pickFolder(const QString& title, const QString& startFolder,
                                               const QString& prompt) {
    if (prompt.isEmpty()) {
        const QString f = QFileDialog::getExistingDirectory(raisingWindow(), title, startFolder);
        if (f.isEmpty()) return std::nullopt;
        return f;
    }
    // Qt's own dialog, which can show the prompt as the label of the folder's name.
    QFileDialog dialog(raisingWindow(), title, startFolder);
    dialog.setObjectName(QStringLiteral("folderDialog"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    dialog.setLabelText(QFileDialog::FileName, prompt);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
}

std::optional<platform::ProgramChoice> GuiMessages::chooseProgram(
    const QString& file, const QList<platform::DesktopEntry>& apps) {
    ProgramChooserDialog d(file, apps, raisingWindow());
    if (d.exec() != QDialog::Accepted) return std::nullopt;
    return d.choice();
}

ProgramChooserDialog::ProgramChooserDialog(const QString& file,
                                           const QList<platform::DesktopEntry>& apps,
                                           QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("ProgramChooser"));
    setWindowTitle(QStringLiteral("Відкрити за допомогою"));
    auto* v = new QVBoxLayout(this);
    auto* label = new QLabel(
        QStringLiteral("Виберіть програму, якою відкрити файл\n%1").arg(QFileInfo(file).fileName()),
        this);
    label->setWordWrap(true);
    v->addWidget(label);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("apps"));
    for (const auto& a : apps) {
        auto* item = new QListWidgetItem(QIcon::fromTheme(a.icon), a.name, list_);
        item->setToolTip(a.exec);
    }
    v->addWidget(list_);
    auto* box = new QDialogButtonBox(this);
    auto* browseButton = box->addButton(QStringLiteral("Огляд..."), QDialogButtonBox::ActionRole);
    browseButton->setObjectName(QStringLiteral("browse"));
    ok_ = box->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok_->setObjectName(QStringLiteral("ok"));
    box->addButton(QStringLiteral("Скасувати"), QDialogButtonBox::RejectRole);
    v->addWidget(box);
    connect(box, &QDialogButtonBox::accepted, this, &ProgramChooserDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(browseButton, &QPushButton::clicked, this, &ProgramChooserDialog::browse);
    connect(list_, &QListWidget::itemDoubleClicked, this, &ProgramChooserDialog::accept);
    auto sync = [this] { ok_->setEnabled(list_->currentRow() >= 0); };
    connect(list_, &QListWidget::currentRowChanged, this, sync);
    if (!apps.isEmpty()) list_->setCurrentRow(0);
    sync();
    resize(420, 360);
}

void ProgramChooserDialog::accept() {
    if (list_->currentRow() < 0) return;
    choice_ = platform::ProgramChoice{list_->currentRow(), QString()};
    QDialog::accept();
}

void ProgramChooserDialog::browse() {
    const QString program =
        browse_ ? browse_()
                : QFileDialog::getOpenFileName(this, QStringLiteral("Виберіть програму"),
                                               QStringLiteral("/usr/bin"));
    if (program.isEmpty()) return;
    choice_ = platform::ProgramChoice{-1, program};
    QDialog::accept();
}

}  // namespace shell
