#pragma once
// The activity-log printout window: preview, printer, text file or worksheet of the rows the
// viewer chose, in the columns of the column table; and the column chooser.

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "platform/gui/baseform.h"
#include "platform/result.h"

class QButtonGroup;
class QLineEdit;
class QPrinter;
class QPushButton;
class QToolButton;

namespace xbase {
class Table;
}
namespace platform {
class Messages;
class vcbasegrid;
}  // namespace platform

namespace adminui {

struct PrintHooks {
    // Whether a printer is ready; the system's default printer when not set.
    std::function<bool()> printerReady;
    // The print dialog over the printer; false when cancelled.
    std::function<bool(QPrinter&)> printDialog;
    // The preview of pages painted by `paint`; the print preview dialog when not set.
    std::function<void(const std::function<void(QPrinter*)>& paint)> preview;
    // Opens a written file in the desktop's program; false when it could not.
    std::function<bool(const QString&)> openFile;
};

// Paints text pages one to a printer page, in a fixed-width type sized to the page's width.
void paintPages(QPrinter* printer, const QStringList& pages, int columns);

class frmprint : public platform::baseform {
    Q_OBJECT
  public:
    // report: the report base name ("replog"); umowa: the rows of the log to print.
    frmprint(const QString& programFolder, const xbase::Table& log, std::vector<uint32_t> umowa,
             platform::Messages* messages, PrintHooks hooks = {},
             const QString& report = QStringLiteral("replog"), QWidget* parent = nullptr);

    enum Output { Preview = 0, Printer = 1, Text = 2, Excel = 3 };
    void choose(Output o);
    QLineEdit* textName() const { return txt_; }
    QLineEdit* excelName() const { return xls_; }
    void pickFile(bool excel);
    // "Друк": the chosen output, then the window closes.
    void druk();
    // The file the last text or worksheet output went to.
    const QString& written() const { return written_; }
    const QString& outputFolder() const { return folder_; }

  private:
    platform::Status produce();

    QString program_;
    const xbase::Table& log_;
    std::vector<uint32_t> umowa_;
    platform::Messages* messages_;
    PrintHooks hooks_;
    QString report_;
    QString folder_;  // the output folder once a file was chosen
    QString name_;
    QString written_;
    Output output_ = Preview;
    QButtonGroup* options_ = nullptr;
    QLineEdit *txt_ = nullptr, *xls_ = nullptr;
    QToolButton *txtPick_ = nullptr, *xlsPick_ = nullptr;
};

// The column chooser: a tick per column, written at once, and the captions.
class frmprintset : public platform::baseform {
    Q_OBJECT
  public:
    explicit frmprintset(const QString& columnTable, QWidget* parent = nullptr,
                         const QString& programFolder = QString());
    platform::vcbasegrid* grid() const { return grid_; }

  private:
    QString path_;
    platform::vcbasegrid* grid_ = nullptr;
};

}  // namespace adminui
