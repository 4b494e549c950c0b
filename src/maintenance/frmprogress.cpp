#include "maintenance/frmprogress.h"

#include "catalogue/catalogue.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "maintenance/verification.h"
#include "maintenance/verificationlog.h"
#include "platform/messages.h"

namespace maintenance {

namespace {
const QString kAskPath = QStringLiteral("Вкажіть шлях до Бази Даних");
const QString kTitle = QStringLiteral("Повыдомлення!!!");
constexpr int kBoxTimeoutMs = 15000;

QString failedDetails(const VerificationReport& report) {
    QStringList lines;
    for (const QString& d : report.details)
        for (const QString& t : report.failed)
            if (d.startsWith(t + QStringLiteral(": "))) lines << d;
    return lines.join(QLatin1Char('\n'));
}
}  // namespace

frmprogress::frmprogress(const QString& logFolder, platform::Messages& messages,
                         shell::Administration* administration, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::Tool),
      logPath_(QDir(logFolder).filePath(QStringLiteral("vessar.log"))),
      messages_(messages),
      administration_(administration) {
    setObjectName(QStringLiteral("frmprogress"));
    setModal(false);
    resize(520, 460);
    auto* v = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Верифікація таблиць"), this);
    QFont f = heading->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 2);
    heading->setFont(f);
    heading->setAlignment(Qt::AlignCenter);
    v->addWidget(heading);
    v->addWidget(new QLabel(kAskPath, this));
    auto* row = new QHBoxLayout;
    path_ = new QLineEdit(this);
    path_->setObjectName(QStringLiteral("path"));
    auto* pick = new QPushButton(QStringLiteral("..."), this);
    pick->setObjectName(QStringLiteral("pick"));
    row->addWidget(path_);
    row->addWidget(pick);
    v->addLayout(row);
    table_ = new QLabel(this);
    table_->setObjectName(QStringLiteral("table"));
    v->addWidget(table_);
    frame_ = new QFrame(this);
    frame_->setFrameShape(QFrame::Box);
    frame_->setFixedHeight(24);
    bar_ = new QFrame(frame_);
    bar_->setObjectName(QStringLiteral("bar"));
    bar_->setStyleSheet(QStringLiteral("background-color: #1c4fa0;"));
    bar_->setGeometry(1, 1, 0, 22);
    percent_ = new QLabel(frame_);
    percent_->setObjectName(QStringLiteral("percent"));
    percent_->setAlignment(Qt::AlignCenter);
    v->addWidget(frame_);
    log_ = new QPlainTextEdit(this);
    log_->setObjectName(QStringLiteral("log"));
    v->addWidget(log_, 1);
    auto* buttons = new QHBoxLayout;
    runButton_ = new QPushButton(QStringLiteral("Виконати"), this);
    runButton_->setObjectName(QStringLiteral("run"));
    auto* cancel = new QPushButton(QStringLiteral("Відміна"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    buttons->addStretch();
    buttons->addWidget(runButton_);
    buttons->addWidget(cancel);
    v->addLayout(buttons);
    connect(pick, &QPushButton::clicked, this, &frmprogress::pickFolder);
    connect(runButton_, &QPushButton::clicked, this, &frmprogress::run);
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
}

void frmprogress::pickFolder() {
    const QString start = path_->text().trimmed().isEmpty() ? QDir::currentPath() : path_->text();
    const auto chosen = messages_.pickFolder(kAskPath, start);
    path_->setText(chosen && !chosen->isEmpty()
                       ? (chosen->endsWith(QLatin1Char('/')) ? *chosen : *chosen + QLatin1Char('/'))
                       : QString());
}

void frmprogress::showProgress(int i, int n) {
    const int width = verificationBarWidth(frame_->width(), i, n);
    bar_->setGeometry(1, 1, width, frame_->height() - 2);
    percent_->setGeometry(frame_->width() / 2 - 30, 1, 60, frame_->height() - 2);
    percent_->setText(QStringLiteral("%1%").arg(verificationPercent(i, n)));
    const bool past = 1 + width > percent_->geometry().center().x();
    percent_->setStyleSheet(past ? QStringLiteral("color: white; background: transparent;")
                                 : QStringLiteral("color: black; background: transparent;"));
    percent_->raise();
}

void frmprogress::flist() {
    log_->setPlainText(VerificationLog(logPath_).text());
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void frmprogress::run() {
    const QString typed = path_->text().trimmed();
    if (typed.isEmpty()) {
        messages_.ask(kAskPath, platform::mb::Ok | platform::mb::IconQuestion, kTitle,
                      kBoxTimeoutMs);
        return;
    }
    // The container's name is appended as typed: a folder without its closing separator
    // is not the database's folder. The container is found in any letter case.
    const bool closed = typed.endsWith(u'/') || typed.endsWith(u'\\');
    if (!closed || !catalogue::fileIn(typed, QStringLiteral("edb.dbc"))) {
        messages_.ask(QStringLiteral("За вказаним шляхом не виявлено Бази Даних"),
                      platform::mb::Ok | platform::mb::IconQuestion, kTitle, kBoxTimeoutMs);
        return;
    }
    runButton_->setEnabled(false);
    VerificationHooks hooks;
    hooks.administration = administration_;
    hooks.tableStarted = [this](const QString& t, int i, int n) {
        table_->setText(t);
        showProgress(i, n);
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    hooks.logWritten = [this] { flist(); };
    const VerificationReport report = verifyDatabase(typed, logPath_, hooks);
    table_->clear();
    flist();
    runButton_->setEnabled(true);
    // The log's format leaves no room for why a table stays refused: that is told here.
    if (!report.failed.isEmpty())
        messages_.ask(QStringLiteral("Не вдалося відновити таблиці:\n") +
                              failedDetails(report),
                      platform::mb::Ok | platform::mb::IconExclamation, kTitle);
}

}  // namespace maintenance
