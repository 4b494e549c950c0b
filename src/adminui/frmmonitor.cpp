/*
 * Reads a registry table into rows of plain text and shows them in a grid that is filled once,
 * when the window is built. registryRows() does the reading, turning dates into text through
 * timeText(), and the window keeps the result in rows_. The grid's model holds no data of its own:
 * its callbacks index rows_ when a view asks, so rows_ is filled before the model is attached. A
 * newer state of the table needs a new window.
 */
#include "adminui/frmmonitor.h"

#include <QDateTime>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

#include "admin/admintables.h"
#include "platform/gui/controls.h"
#include "xbase/table.h"

namespace adminui {

QString timeText(const QDateTime& t) {
    return t.isValid() ? t.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : QString();
}

std::vector<QStringList> registryRows(const QString& path) {
    std::vector<QStringList> out;
    // A table that cannot be opened gives an empty list and no message, so to the caller it looks
    // the same as a registry without rows.
    auto t = admin::openShared(path);
    if (!t) return out;
    xbase::Reader rd(**t);
    auto text = [&](const char* f) {
        auto v = rd.value(QString::fromLatin1(f));
        return v ? v->asText().trimmed() : QString();
    };
    auto time = [&](const char* f) {
        auto v = rd.value(QString::fromLatin1(f));
        return v ? timeText(v->asDateTime()) : QString();
    };
    // The position in this list is the grid's column number, so the order here and the order of
    // the headings in the constructor must change together.
    while (rd.next())
        out.push_back({text("Nmash"), text("login"), text("n_base"), text("n_work"), time("datep"),
                       time("datmodify")});
    return out;
}

frmmonitor::frmmonitor(const QString& adminFolder, QWidget* parent, const QString& programFolder)
    : baseform(parent, programFolder) {
    setObjectName(QStringLiteral("frmmonitor"));
    setWindowTitle(QStringLiteral("Монітор завантаження"));
    setWindowFlags(Qt::Window | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::WindowTitleHint);
    rows_ = registryRows(admin::tableFile(adminFolder, admin::kMonitor));
    auto* v = new QVBoxLayout(this);
    grid_ = new platform::vcgrid(this);
    grid_->setObjectName(QStringLiteral("grdMonitor"));
    auto* model = new platform::FunctionModel(
        {QStringLiteral("Назва Компютера"), QStringLiteral("Користувач"),
         QStringLiteral("База даних"), QStringLiteral("Зайнятість"),
         QStringLiteral("Початок конекту"), QStringLiteral("Останні зміни")},
        [this] { return int(rows_.size()); },
        [this](int r, int c, int role) -> QVariant {
            if (role != Qt::DisplayRole) return QVariant();
            // The row is not checked here because the row count above comes from the same rows_.
            return rows_[size_t(r)].value(c);
        },
        this);
    grid_->setModel(model);
    grid_->setShowGrid(true);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grid_->horizontalHeader()->setMinimumHeight(36);
    grid_->horizontalHeader()->setDefaultAlignment(
        Qt::Alignment(Qt::AlignCenter | Qt::TextWordWrap));
    grid_->resizeColumnsToContents();
    // Fitting to contents comes first and 120 is the floor: a column fitted at 80 is widened to
    // 120, one fitted at 200 stays.
    for (int c = 0; c < model->columnCount(); ++c)
        grid_->setColumnWidth(c, std::max(grid_->columnWidth(c), 120));
    v->addWidget(grid_, 1);
    auto* exit = new QPushButton(QStringLiteral("Вихід"), this);
    exit->setObjectName(QStringLiteral("cmdExit"));
    v->addWidget(exit);
    connect(exit, &QPushButton::clicked, this, &QDialog::accept);
    if (!rows_.empty()) grid_->setCurrentRow(0);
    resize(1000, 600);
}

}  // namespace adminui
