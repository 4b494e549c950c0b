#pragma once
// The table-editing classes beside the administration windows: the base window with its
// folder test, the go-to-record and search dialogs, the navigation and editing panel, and
// the remembered window layout. They work on a record set of the table engine.

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "platform/gui/baseform.h"
#include "platform/result.h"

class QLineEdit;
class QRect;
class QTableView;
class QToolButton;

namespace xbase {
class RecordSet;
}
namespace platform {
class vctextb;
}

namespace adminui {

// The base window: tooltips, Esc closes; and the folder test.
class vcbaseform : public platform::baseform {
    Q_OBJECT
  public:
    using baseform::baseform;
    // Whether the folder a path ending in a separator names exists: for a path with more
    // than one separator its parent lists a folder of exactly that name; else anything is
    // listed under the path.
    static bool temppath(const QString& path);
};

// "Перейти на...": the number of a record to go to.
class vcprchid : public vcbaseform {
    Q_OBJECT
  public:
    explicit vcprchid(xbase::RecordSet& set, QWidget* parent = nullptr,
                      const QString& programFolder = QString());
    QLineEdit* box() const { return box_; }
    // "Перейти": the first record of the current order, then forward by the number less one.
    void go();

  private:
    xbase::RecordSet& set_;
    QLineEdit* box_ = nullptr;
};

// A searched field and the text typed for it.
struct SearchField {
    QString field;
    QString value;
};

// Searches from the current record (itself included) to the end for the first record that
// meets every condition: a text field contains the trimmed value, a number or date equals
// it, a logical field is false when the value is false. Values empty, zero or empty dates
// make no condition; with none the pointer stays. Not found: the pointer returns and false.
bool poshuk(xbase::RecordSet& set, const std::vector<SearchField>& fields);

// "Пошук": the search boxes filled from the last values; the search button keeps the typed
// values for the next opening.
class vcformposhuk : public vcbaseform {
    Q_OBJECT
  public:
    vcformposhuk(QStringList& posh, const QStringList& captions, QWidget* parent = nullptr,
                 const QString& programFolder = QString());
    QLineEdit* box(int i) const { return boxes_[size_t(i)]; }
    void keep();

  private:
    QStringList& posh_;
    std::vector<QLineEdit*> boxes_;
};

// The navigation and editing panel: first, previous, next, last, go to, search, selection,
// print, help, save layout, close, edit, save, cancel, add a copy, add a blank record and
// delete, in a browsing and an editing state.
class vcdovpaninstrument : public QWidget {
    Q_OBJECT
  public:
    explicit vcdovpaninstrument(QWidget* parent = nullptr,
                                const QString& programFolder = QString());
    QToolButton* button(const QString& name) const;
    // The browsing state (buttonon) and the editing state (buttonof).
    void buttonon();
    void buttonof();
    bool editing() const { return editing_; }
    // Moves over the set and renews the top and end flags.
    void moveTop(xbase::RecordSet& set);
    void movePrevious(xbase::RecordSet& set);
    void moveNext(xbase::RecordSet& set);
    void moveEnd(xbase::RecordSet& set);
    bool topfile = true;
    bool EndFile = false;
    bool Dodane = false;

  private:
    void renew(xbase::RecordSet& set);
    std::vector<std::pair<QString, QToolButton*>> buttons_;
    bool editing_ = false;
};

// The layout string of a window and its grid: Left (5), Width (4), Height (4), Top (5),
// then per column "C", its number (2), its display order (2), "F" for width 0 else "T", and
// its width (4); numbers zero-padded, a minus sign first.
QString layoutString(const QRect& geometry, const QTableView* grid);
// Applies a layout string: the window's place and size, each column's order and width (a
// column saved with width 0 comes back hidden); false for a string that does not read.
bool applyLayout(const QString& layout, QWidget* window, QTableView* grid);
// The layout table (name_frm C(42), userini memo): iniclose writes the window's row (made
// when missing), iniuser applies it when there is one.
platform::Status iniclose(const QString& tablePath, const QString& windowName, QWidget* window,
                          const QTableView* grid);
bool iniuser(const QString& tablePath, const QString& windowName, QWidget* window,
             QTableView* grid);

}  // namespace adminui
