#pragma once
// The window position memory: a window's position, size, window state and background colour
// kept in the table FormProps of the container data\ScatterDB under the program folder, one
// row per window (its definition path and name), and put back on the window.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>

#include "platform/result.h"

namespace xbase {
class Table;
}

namespace kernel {

class saveset {
  public:
    // window: the window it remembers; formPath and formName: the row's key.
    saveset(QWidget* window, QString programFolder, QString formPath, QString formName);

    // Applies the stored values to the window; the container and the table are made when
    // they are missing, and the window's row when it has none.
    platform::Status loadset();
    // Stores the window's values (the operation saveset). A maximised window keeps the
    // stored position and size, which are those of its normal state.
    platform::Status save();
    // The window's row in an open FormProps, appended with the window's values when missing.
    platform::Result<uint32_t> searchrecord(xbase::Table& table);

    // The stored values of the window, as the table holds them.
    struct Values {
        int height = 0, width = 0, top = 0, left = 0, windowstate = 0, backcolor = 0;
    };
    Values current() const;
    void apply(Values v) const;

  private:
    platform::Result<std::unique_ptr<xbase::Table>> openTable();

    QPointer<QWidget> window_;
    QString folder_;
    QString formPath_, formName_;
};

}  // namespace kernel
