/*
 * Prints the log of a table to one of four outputs: a preview, the printer, a text file or an
 * Excel sheet. frmprint collects the choice of output, file name and folder; druk() then runs
 * produce(), which reads the column table afresh, turns the log into rows and fixed-width lines,
 * and hands them to the chosen output. Preview and printer share paintPages. frmprintset edits
 * that same column table, writing each change straight to disk, so the next produce() picks it up
 * without the two windows passing anything to each other.
 */
#include "adminui/frmprint.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "adminui/printout.h"
#include "platform/filerunner.h"
#include "platform/gui/controls.h"
#include "platform/messages.h"
#include "platform/paths.h"

namespace adminui {

namespace mb = platform::mb;

// Page breaks come only from the list, one entry to a sheet; the height of the paper is not
// measured here. The columns argument has to match the width the text was laid out for, since the
// type size is derived from it. When the painter cannot start, nothing is drawn and the caller is
// not told.
void paintPages(QPrinter* printer, const QStringList& pages, int columns) {
    QPainter p;
    if (!p.begin(printer)) return;
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QRectF page = printer->pageRect(QPrinter::DevicePixel);
    // The type is sized so that a line of the layout's columns fills the page's width.
    f.setPointSizeF(10);
    p.setFont(f);
    // The font is measured at 10 points on the printer's own metrics, averaging ten characters to
    // lessen rounding. If one character comes to 100 units and columns is 80, a line needs 8000;
    // on a page 9600 wide the scale is 1.2 and the type becomes 12 points. The floor of 3 points
    // keeps very long lines from asking for a size near zero.
    const qreal charWidth = p.fontMetrics().horizontalAdvance(QString(10, u'x')) / 10.0;
    const qreal scale = charWidth > 0 ? page.width() / (charWidth * columns) : 1;
    f.setPointSizeF(std::max(3.0, 10 * scale));
    p.setFont(f);
    const qreal lineHeight = p.fontMetrics().lineSpacing();
    for (int i = 0; i < pages.size(); ++i) {
        // The painter has already opened the first sheet, so a new one is asked for only from the
        // second entry on.
        if (i > 0) printer->newPage();
        // drawText takes the baseline, not the top of the letters; starting at 0 would put the
        // first line above the printable area.
        qreal y = lineHeight;
        for (const QString& line : pages[i].split(u'\n')) {
            p.drawText(QPointF(0, y), line);
            y += lineHeight;
        }
    }
    p.end();
}

frmprint::frmprint(const QString& programFolder, const xbase::Table& log,
                   std::vector<uint32_t> umowa, platform::Messages* messages, PrintHooks hooks,
                   const QString& report, QWidget* parent)
    : baseform(parent, programFolder),
      program_(programFolder),
      log_(log),
      umowa_(std::move(umowa)),
      messages_(messages),
      hooks_(std::move(hooks)),
      report_(report),
      name_(report) {
    setObjectName(QStringLiteral("frmprint"));
    setWindowTitle(QStringLiteral("Друк"));
    setModal(false);
    auto* v = new QVBoxLayout(this);
    auto* box = new QGroupBox(this);
    auto* g = new QVBoxLayout(box);
    options_ = new QButtonGroup(this);
    const QString captions[] = {QStringLiteral("Перегляд"), QStringLiteral("Вивiд на прiнтер"),
                                QStringLiteral("Вивiд у файл TXT"),
                                QStringLiteral("Вивiд у файл EXCEL")};
    // The loop index becomes the button's id and is later cast to Output, so the order of the
    // captions must agree with that enum. Choices 2 and 3 write files and also get a name box,
    // filled with the report name, and a button to pick the file.
    for (int i = 0; i < 4; ++i) {
        auto* r = new QRadioButton(captions[i], box);
        r->setObjectName(QStringLiteral("opt%1").arg(i));
        options_->addButton(r, i);
        g->addWidget(r);
        if (i == 2 || i == 3) {
            auto* row = new QHBoxLayout;
            auto* name = new QLineEdit(report, box);
            name->setObjectName(i == 2 ? QStringLiteral("txtName") : QStringLiteral("xlsName"));
            auto* pick = new QToolButton(box);
            pick->setObjectName(i == 2 ? QStringLiteral("cmdTxtFile")
                                       : QStringLiteral("cmdXlsFile"));
            pick->setText(QStringLiteral("..."));
            row->addWidget(name);
            row->addWidget(pick);
            g->addLayout(row);
            (i == 2 ? txt_ : xls_) = name;
            (i == 2 ? txtPick_ : xlsPick_) = pick;
            connect(pick, &QToolButton::clicked, this, [this, i] { pickFile(i == 3); });
        }
    }
    // Checking a button from code does not emit idClicked, so choose() does not run here and
    // output_ keeps the value it already has.
    options_->button(0)->setChecked(true);
    connect(options_, &QButtonGroup::idClicked, this, [this](int id) { choose(Output(id)); });
    auto* pictures = new QHBoxLayout;
    // Two pictures take turns while the window is open.
    auto* a = new QLabel(this);
    auto* b = new QLabel(this);
    a->setPixmap(picture(QStringLiteral("picts\\print.ico")).pixmap(32));
    b->setPixmap(picture(QStringLiteral("picts\\save.ico")).pixmap(32));
    b->hide();
    auto* turns = new QTimer(this);
    // The second label is set from the first one's new state, so the two cannot both show while
    // the window is visible.
    connect(turns, &QTimer::timeout, this, [a, b] {
        a->setVisible(!a->isVisible());
        b->setVisible(!a->isVisible());
    });
    turns->start(500);
    pictures->addWidget(a);
    pictures->addWidget(b);
    pictures->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(box, 1);
    top->addLayout(pictures);
    v->addLayout(top);
    auto* buttons = new QHBoxLayout;
    auto* print = new QPushButton(QStringLiteral("Друк"), this);
    print->setObjectName(QStringLiteral("cmdPrint"));
    auto* setup = new QPushButton(QStringLiteral("Налаштування"), this);
    setup->setObjectName(QStringLiteral("cmdSetup"));
    auto* exit = new QPushButton(QStringLiteral("Вихiд"), this);
    exit->setObjectName(QStringLiteral("cmdExit"));
    buttons->addWidget(print);
    buttons->addWidget(setup);
    buttons->addStretch();
    buttons->addWidget(exit);
    v->addLayout(buttons);
    connect(print, &QPushButton::clicked, this, &frmprint::druk);
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);
    connect(setup, &QPushButton::clicked, this, [this] {
        frmprintset d(columnTablePath(program_), this, program_);
        d.exec();
    });
}

// Also fit to be called from code: it checks the matching button itself, which does not emit
// idClicked and so does not call back here. Each name box is enabled only for its own output.
void frmprint::choose(Output o) {
    output_ = o;
    if (auto* b = options_->button(int(o))) b->setChecked(true);
    txt_->setEnabled(o == Text);
    txtPick_->setEnabled(o == Text);
    xls_->setEnabled(o == Excel);
    xlsPick_->setEnabled(o == Excel);
}

// Sets name_ and folder_ together, and both file outputs share them, so the latest pick counts for
// text and Excel alike. A cancelled dialog leaves them as they were.
void frmprint::pickFile(bool excel) {
    if (!messages_) return;
    QLineEdit* box = excel ? xls_ : txt_;
    const QString start =
        QDir(folder_.isEmpty() ? QDir(program_).filePath(QStringLiteral("TEXT")) : folder_)
            .filePath(box->text().trimmed());
    auto chosen = messages_->pickFile(
        QStringLiteral("Зберегти як"), start,
        excel ? QStringLiteral("Excel (*.xlsx)") : QStringLiteral("Текст (*.txt)"), true);
    if (!chosen) return;
    const QFileInfo fi(*chosen);
    // The name up to its last dot; a name without one stays whole.
    const QString file = fi.fileName();
    const int dot = int(file.lastIndexOf(u'.'));
    // The extension is dropped because produce() adds its own: "log.may.txt" gives "log.may". A
    // dot in first place is not taken as the start of an extension, so ".txt" stays whole rather
    // than becoming an empty name.
    name_ = dot > 0 ? file.left(dot) : file;
    box->setText(name_);
    // The closing slash is needed, as produce() joins folder and name by plain concatenation.
    folder_ = fi.absolutePath() + u'/';
}

// The window closes whatever the outcome, including when the printer is not ready or no column is
// chosen; an error is shown before that.
void frmprint::druk() {
    if (platform::Status s = produce(); !s && messages_)
        messages_->ask(s.message(), mb::Ok + mb::IconError, QStringLiteral("Помилка"));
    close();
}

// A failed status means druk() still has to show the message. Cases the user has already been told
// about here return ok, otherwise a second message would follow.
platform::Status frmprint::produce() {
    // Only the printer needs a printer: the files are written without one.
    if (output_ == Printer) {
        const bool ready =
            hooks_.printerReady ? hooks_.printerReady() : !QPrinterInfo::defaultPrinter().isNull();
        if (!ready) {
            if (messages_)
                messages_->ask(QStringLiteral("Прiнтер не пiдготовлений"),
                               mb::Ok + mb::IconExclamation);
            return platform::Status::ok();
        }
    }
    const std::vector<PrintColumn> columns =
        printedColumns(readColumnTable(columnTablePath(program_)));
    if (columns.empty()) {
        if (messages_)
            messages_->ask(QStringLiteral("Не вибрано жодного поля для друку"),
                           mb::Ok + mb::IconInformation, QStringLiteral("Повідомлення"));
        return platform::Status::ok();
    }
    const std::vector<QStringList> rows = printRows(log_, umowa_, columns);
    QStringList lines;
    for (const QStringList& r : rows) lines << printedLine(columns, r);
    // The line table is rewritten for every kind of output, before the switch, and a failure here
    // stops the preview and the files too.
    if (platform::Status s =
            writeLineTable(platform::resolvePath(QStringLiteral("clogd1.dbf"), program_), lines);
        !s)
        return s;
    const Headers h = headerTexts(columns);
    // Measured on a line without values, so the layout depends on the chosen columns alone and not
    // on what the log holds.
    const int layout = layoutOf(printedLine(columns, QStringList()));
    QString folder = folder_;
    // Without a picked folder the TEXT folder under the program is used and created on demand;
    // mkpath also succeeds when it already exists.
    if (folder.isEmpty()) {
        folder = QDir(program_).filePath(QStringLiteral("TEXT")) + u'/';
        if (!QDir().mkpath(folder))
            return platform::Status::fail(QStringLiteral("Неможливо створити теку ") + folder);
    }
    // Until a file has been picked the name is whatever the box holds; afterwards it is name_,
    // which belongs with folder_.
    auto nameFrom = [&](QLineEdit* box) {
        return folder_.isEmpty() ? box->text().trimmed() : name_;
    };
    const QStringList pages = textPages(lines, h, layout);
    // Layout 1 is 80 characters across on an upright sheet, any other is 165 on a sheet turned
    // sideways. Width and orientation are chosen by the same test and must change together.
    const int columnsOfPage = layout == 1 ? 80 : 165;
    switch (output_) {
        case Preview: {
            // Captures locals by reference, so a preview hook must do its painting before it
            // returns. The preview dialog may ask for painting several times; the pages are not
            // altered, so each run gives the same result.
            auto paint = [&](QPrinter* p) { paintPages(p, pages, columnsOfPage); };
            if (hooks_.preview) {
                hooks_.preview(paint);
            } else {
                QPrinter printer(QPrinter::HighResolution);
                printer.setPageOrientation(layout == 1 ? QPageLayout::Portrait
                                                       : QPageLayout::Landscape);
                QPrintPreviewDialog d(&printer, this);
                connect(&d, &QPrintPreviewDialog::paintRequested, this, paint);
                d.exec();
            }
            break;
        }
        case Printer: {
            QPrinter printer(QPrinter::HighResolution);
            // Set before the dialog opens, so that the dialog starts from it. paintPages reads the
            // page size only afterwards and so fits the type to the paper the user settled on.
            printer.setPageOrientation(layout == 1 ? QPageLayout::Portrait
                                                   : QPageLayout::Landscape);
            bool go;
            if (hooks_.printDialog) {
                go = hooks_.printDialog(printer);
            } else {
                QPrintDialog d(&printer, this);
                go = d.exec() == QDialog::Accepted;
            }
            // Cancelling the dialog prints nothing and still counts as success.
            if (go) paintPages(&printer, pages, columnsOfPage);
            break;
        }
        case Text: {
            written_ = folder + nameFrom(txt_) + QStringLiteral(".txt");
            return writeTextFile(written_, textPages(lines, h, layout, true));
        }
        case Excel: {
            // With no rows no workbook is made, and written_ keeps its former value.
            if (rows.empty()) return platform::Status::ok();
            written_ = folder + nameFrom(xls_) + QStringLiteral(".xlsx");
            // An earlier report of this name is removed first, so that after a failed write it is
            // not mistaken for the new one.
            QFile::remove(written_);
            if (platform::Status s = writeLogWorksheet(written_, columns, rows); !s) return s;
            // Failing to open the workbook does not fail the call: the user gets a message and the
            // status stays ok.
            bool opened = false;
            if (hooks_.openFile) {
                opened = hooks_.openFile(written_);
            } else {
                platform::DesktopLauncher launcher;
                opened = launcher.openWithDesktop(written_);
            }
            if (!opened && messages_)
                messages_->ask(
                    QStringLiteral(
                        "Файл не створено! Можливо компоненти Microsoft Excel не встановлені, або "
                        "недоступні."),
                    mb::Ok, QStringLiteral("Повідомлення"), 5000);
            break;
        }
    }
    return platform::Status::ok();
}

// The column table is read once, when the window opens. The rows are held by a shared pointer
// because the model's callbacks go on using them after the constructor has returned.
frmprintset::frmprintset(const QString& columnTable, QWidget* parent, const QString& programFolder)
    : baseform(parent, programFolder), path_(columnTable) {
    setObjectName(QStringLiteral("frmprintset"));
    setWindowTitle(QStringLiteral("Налаштування"));
    auto* v = new QVBoxLayout(this);
    grid_ = new platform::vcbasegrid(this);
    grid_->setObjectName(QStringLiteral("grdFields"));
    auto rows = std::make_shared<std::vector<PrintColumn>>(readColumnTable(columnTable));
    auto* model = new platform::FunctionModel(
        {QString(), QStringLiteral("Назва поля")}, [rows] { return int(rows->size()); },
        [rows](int r, int c, int role) -> QVariant {
            const PrintColumn& col = (*rows)[size_t(r)];
            if (c == 0 && role == Qt::CheckStateRole)
                return col.flag1 ? Qt::Checked : Qt::Unchecked;
            // The edit role returns the caption too, so the editor opens with the present text
            // instead of an empty box.
            if (c == 1 && (role == Qt::DisplayRole || role == Qt::EditRole)) return col.nameu;
            return QVariant();
        },
        grid_);
    model->setEditing(
        [](int, int c) { return c == 0 ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable; },
        [this, rows](int r, int c, const QVariant& value, int role) {
            PrintColumn& col = (*rows)[size_t(r)];
            // Written to the table at once: there is no cancel.
            if (c == 0 && role == Qt::CheckStateRole) {
                // Qt::Checked is 2 and Qt::Unchecked 0, so only a full tick sets the flag; the
                // partial state, 1, would clear it. The record is found by nfield, not by its row
                // in the grid.
                col.flag1 = value.toInt() == Qt::Checked;
                return bool(setColumnTicked(path_, col.nfield, col.flag1));
            }
            if (c == 1 && role == Qt::EditRole) {
                col.nameu = value.toString().trimmed();
                return bool(setColumnCaption(path_, col.nfield, col.nameu));
            }
            return false;
        });
    grid_->setModel(model);
    grid_->setColumnWidth(0, 28);
    grid_->horizontalHeader()->setStretchLastSection(true);
    v->addWidget(grid_);
    auto* save = new platform::vcbutton(this);
    save->setObjectName(QStringLiteral("cmdSave"));
    // The constructor's parameter hides the method of the same name, so this-> is needed to reach
    // the method.
    save->setPicture(this->programFolder(), QStringLiteral("picts\\save.ico"),
                     QStringLiteral("Зберегти"));
    // Only closes the window; ticks and captions were stored as they were edited.
    connect(save, &QToolButton::clicked, this, &QDialog::accept);
    v->addWidget(save, 0, Qt::AlignRight);
    resize(360, 320);
}

}  // namespace adminui
