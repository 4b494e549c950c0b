#pragma once
// The departments directory: the editor and picker of the departments table. Rows are edited
// in place, one at a time under a record lock; a changed cell is written when it is left.

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "platform/gui/baseform.h"

class QTableWidget;
class QToolButton;

namespace xbase {
class Table;
}
namespace platform {
class Messages;
}

namespace adminui {

// A code as stored: trimmed and padded on the left with "0" to 4 characters.
QString departmentCode(const QString& typed);

class frmotdel : public platform::baseform {
    Q_OBJECT
  public:
    // path: the departments table; current: the code of the row to open on ("" the first).
    frmotdel(const QString& path, const QString& current, platform::Messages* messages,
             QWidget* parent = nullptr, const QString& programFolder = QString());
    ~frmotdel() override;

    // The chosen code after "Вибрати значення"; nothing after any other way of closing.
    const std::optional<QString>& cno() const { return cno_; }
    static std::optional<QString> choose(const QString& path, const QString& current,
                                         platform::Messages* messages, QWidget* parent,
                                         const QString& programFolder = QString());

    QTableWidget* grid() const { return grid_; }
    bool editing() const { return editing_; }
    void add();
    void edit();
    void save();
    void undo();
    void remove();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void escape() override {}  // Esc does nothing here

  private:
    struct Row {
        uint32_t recno;
        QString no, name;
    };
    void load(const QString& currentCode, uint32_t currentRecno = 0);
    void setState(bool editing);
    void cellLeft(int row, int column);
    int current() const;

    std::unique_ptr<xbase::Table> table_;
    platform::Messages* messages_;
    std::vector<Row> rows_;
    Row copy_{};
    bool dodane_ = false;
    bool editing_ = false;
    bool filling_ = false;
    std::optional<QString> cno_;
    QTableWidget* grid_ = nullptr;
    QToolButton *add_ = nullptr, *edit_ = nullptr, *del_ = nullptr, *save_ = nullptr,
                *undo_ = nullptr, *out_ = nullptr, *exit_ = nullptr;
};

}  // namespace adminui
