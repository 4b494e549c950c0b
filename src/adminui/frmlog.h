#pragma once
// The activity-log viewer: the log newest first, rows marked, a filter, the printout of the
// marked or filtered rows, and the clearing of the log by the administrator.

#include <QPointer>
#include <memory>

#include "adminui/frmprint.h"
#include "adminui/logview.h"
#include "platform/gui/baseform.h"

class QLineEdit;
class QToolButton;

namespace platform {
class FunctionModel;
class Messages;
class RunContext;
class vcgrid;
}  // namespace platform

namespace adminui {

// The filter dialog: a text each column's value must contain, and a range of start times.
class frmlogfilter : public platform::baseform {
    Q_OBJECT
  public:
    frmlogfilter(const LogFilter& current, QWidget* parent = nullptr,
                 const QString& programFolder = QString());
    LogFilter filter() const;
    QLineEdit* box(int column) const { return boxes_[size_t(column)]; }
    QLineEdit* fromBox() const { return from_; }
    QLineEdit* toBox() const { return to_; }

  private:
    std::vector<QLineEdit*> boxes_;
    QLineEdit *from_ = nullptr, *to_ = nullptr;
};

class frmlog : public platform::baseform {
    Q_OBJECT
  public:
    // logPath: the log table the writer appends to.
    frmlog(platform::RunContext& ctx, const QString& logPath, PrintHooks printHooks = {},
           QWidget* parent = nullptr);
    ~frmlog() override;
    // Opens the log; false (told) when it cannot be opened.
    bool load();

    LogView& view() { return view_; }
    platform::vcgrid* grid() const { return grid_; }
    QToolButton* clearButton() const { return clear_; }
    // The printout opened last (modeless), while it is open.
    frmprint* printout() const { return printout_; }
    // The filter dialog's step; the dialog itself when not replaced (tests answer it).
    std::function<std::optional<LogFilter>(const LogFilter&)> askFilter;

    void toggleMark();
    void print();
    void setFilter();
    void removeFilter();
    void clearLog();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool isAdministrator() const;
    void refresh();

    platform::RunContext& ctx_;
    QString path_;
    PrintHooks printHooks_;
    LogView view_;
    platform::vcgrid* grid_ = nullptr;
    platform::FunctionModel* model_ = nullptr;
    QToolButton* clear_ = nullptr;
    QPointer<frmprint> printout_;
};

}  // namespace adminui
