#pragma once
// The small controls the administration windows are built of: text and combo boxes that
// highlight themselves while they have the focus, the check box that turns blue when ticked,
// the picture button, the read-only row grid with its guarded mark column, the plain grid
// of the table-editing windows, and a table model over functions for both grids.

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QStringList>
#include <QTableView>
#include <QToolButton>
#include <functional>

namespace platform {

class Messages;

// Focus highlight: a white box turns pale yellow with bold type of size 10 while it has the
// focus, and back to white, regular, size 9 when it loses it. A box whose window gave it
// another colour is left alone.
void focusHighlight(QWidget* box, bool focused);

class vctextb : public QLineEdit {
    Q_OBJECT
  public:
    explicit vctextb(QWidget* parent = nullptr);

  protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
};

class vccombob : public QComboBox {
    Q_OBJECT
  public:
    explicit vccombob(QWidget* parent = nullptr);

  protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
};

// A check box whose caption is blue (0, 0, 255) while ticked and black while clear, when the
// user clicks it. A read-only box keeps its state.
class mycheckbox : public QCheckBox {
    Q_OBJECT
  public:
    explicit mycheckbox(const QString& text = QString(), QWidget* parent = nullptr);
    void setReadOnly(bool on) { readOnly_ = on; }
    bool isReadOnly() const { return readOnly_; }
    // Blue or black caption.
    void setBlue(bool blue);
    bool isBlue() const { return blue_; }

  protected:
    void nextCheckState() override;

  private:
    bool readOnly_ = false;
    bool blue_ = false;
};

// A button without a caption of its own: the window gives it a picture (or a caption) and a
// tooltip.
class vcbutton : public QToolButton {
    Q_OBJECT
  public:
    explicit vcbutton(QWidget* parent = nullptr);
    // A named button with its picture and tooltip.
    vcbutton(QWidget* parent, const char* name, const QString& programFolder, const char* stored,
             const QString& tooltip);
    // The picture of a stored path in the program folder (the tooltip stands in when the
    // picture is missing).
    void setPicture(const QString& programFolder, const QString& stored, const QString& tooltip);
};

// A table model whose cells come from functions: rows, a value per cell and role, and the
// column captions.
class FunctionModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    using Cell = std::function<QVariant(int row, int column, int role)>;
    FunctionModel(QStringList captions, std::function<int()> rows, Cell cell,
                  QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    bool setHeaderData(int section, Qt::Orientation o, const QVariant& value, int role) override;
    // The rows changed: shows them again.
    void refresh();
    // Cells that take input: their flags beside the default ones, and what a change does
    // (true when it was taken).
    using Flags = std::function<Qt::ItemFlags(int row, int column)>;
    using Change = std::function<bool(int row, int column, const QVariant& value, int role)>;
    void setEditing(Flags flags, Change change);
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  private:
    QStringList captions_;
    std::function<int()> rows_;
    Cell cell_;
    Flags flags_;
    Change change_;
};

// The read-only row grid of the administration windows: whole rows selected, the current
// row highlighted also without the focus, a record marker, no grid lines, a vertical scroll
// bar only. A mark column holds a check box that only the guard may change, and a button
// column a "..." button.
class vcgrid : public QTableView {
    Q_OBJECT
  public:
    explicit vcgrid(QWidget* parent = nullptr);

    // The mark column (-1: none) and what a click on it does: outside edit mode (`editing`
    // false) the message of the grid and no change; else `change` is asked with the row and
    // the wanted state, and the row shows again whatever it decided.
    void setMarkColumn(int column) { markColumn_ = column; }
    int markColumn() const { return markColumn_; }
    void setGuard(Messages* messages, std::function<bool()> editing,
                  std::function<void(int row, bool wanted)> change);
    // A column whose cells show a "..." button; a click runs `pressed` with the row.
    void setButtonColumn(int column, std::function<void(int row)> pressed);
    int buttonColumn() const { return buttonColumn_; }
    // The current row (-1: none) and a move to a row.
    int currentRow() const;
    void setCurrentRow(int row);
    // A click on the mark of a row, as the mouse makes it (also for tests).
    void clickMark(int row);
    void clickButton(int row);

  signals:
    void rowChanged(int row);

  protected:
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

  public:
    void setModel(QAbstractItemModel* model) override;

  private:
    int markColumn_ = -1;
    int buttonColumn_ = -1;
    Messages* messages_ = nullptr;
    std::function<bool()> editing_;
    std::function<void(int, bool)> change_;
    std::function<void(int)> pressed_;
};

// The plain grid of the table-editing windows: one column captioned "Header1" until the
// window gives it others, no deletion-mark column, a header row 16 pixels high.
class vcbasegrid : public QTableView {
    Q_OBJECT
  public:
    explicit vcbasegrid(QWidget* parent = nullptr);
};

}  // namespace platform
