#pragma once
// Desktop shortcuts: icons on the free surface of the main window, each opening one database
// of the catalogue without the open dialog. The table data\ShortCuts and the catalogue come
// in through ShortcutStore; the widgets and the wizard live here.

#include <QDialog>
#include <QFrame>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "catalogue/shortcutrows.h"
#include "platform/result.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace kernel {
class OpenDialog;
}

namespace shell {

using kernel::OpenDialog;

// The rows and their store are the catalogue's.
using catalogue::ShortcutDatabase;
using catalogue::ShortcutRow;
using catalogue::ShortcutStore;

// The icon tooltip of a shortcut: the folder, and " (" comment ")" when there is one.
QString shortcutTooltip(const ShortcutDatabase& db);

// One shortcut. Double click, Enter or Space opens; Del removes it; a right click offers
// "Відкрити", "Редагувати" and "Властивості"; pressing on its background drags it.
class shortcut : public QFrame {
    Q_OBJECT
  public:
    shortcut(const QString& id, const QString& programFolder, QWidget* parent);

    QString dbid() const { return dbid_; }
    void setDbid(const QString& id) { dbid_ = id; }
    QString mainref() const { return mainref_; }
    QString caption() const;
    void setCaption(const QString& text);
    QLabel* icon() const { return icon_; }
    QLabel* label() const { return label_; }

  signals:
    // A double click, Enter or Space.
    void clicked(shell::shortcut* self);
    void openRequested(shell::shortcut* self, const QString& mainTable);
    void editRequested(shell::shortcut* self);
    void propertiesRequested(shell::shortcut* self);
    void removeRequested(shell::shortcut* self);

  protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

  private:
    void click();
    void paintCaption(bool focused);

    QString dbid_;
    QString mainref_ = QStringLiteral("docs");
    QString programFolder_;
    QLabel* icon_ = nullptr;
    QLabel* overlay_ = nullptr;
    QLabel* label_ = nullptr;
    std::optional<QPoint> offset_;  // where it was grabbed while it is dragged
};

// The start object of the wizard.
struct ShortcutStart {
    QString DbId;
    QString Caption;
};

// The wizard "Створення ярлика": the database, then the caption.
class shortcuts : public QDialog {
    Q_OBJECT
  public:
    shortcuts(ShortcutStart* start, ShortcutStore& store, OpenDialog* dialog,
              const QString& programFolder, QWidget* parent = nullptr);
    static bool run(ShortcutStart* start, ShortcutStore& store, OpenDialog* dialog,
                    const QString& programFolder, QWidget* parent = nullptr);

    QPushButton* backButton() const { return back_; }
    QPushButton* nextButton() const { return next_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* browseButton() const { return browse_; }
    QLineEdit* nameBox() const { return name_; }
    QLineEdit* captionBox() const { return caption_; }
    int step() const;

  protected:
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    void showStep(int step);

    ShortcutStart* start_;
    ShortcutStore& store_;
    OpenDialog* dialog_;
    QString id_;
    QStackedWidget* pages_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* caption_ = nullptr;
    QPushButton* browse_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// The editor's command line of editaction, after the editor's own path.
QStringList editorArguments(const QString& edbPath, const QString& keyboardLayout);

// Whether an info id marks a database the user maintains: it holds "XXXX" (any case).
bool isOwnDatabase(const QString& infoId);

}  // namespace shell
