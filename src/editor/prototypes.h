#pragma once
// Sketches of document editing with ordinary controls: editwin (a document's description),
// docswin (a designation picker over the index list), editchangewin (one change of a
// document), ved (a new row of the documents table from controls that the field definitions
// name) and textform (an editable HTML page). Only ved writes to a table.

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QListWidget;
class QTableWidget;
class QTabWidget;

namespace browsing {
class browser;
}
namespace catalogue {
class datetime;
}
namespace platform {
class HtmlView;
class Messages;
}  // namespace platform

namespace editor {

class editwin : public QDialog {
    Q_OBJECT
  public:
    // With a document id the boxes show the owner's current document.
    editwin(browsing::browser& owner, platform::Messages* messages,
            const std::optional<QString>& id = std::nullopt, QWidget* parent = nullptr);

    QTabWidget* pages = nullptr;
    QLineEdit* caption = nullptr;  // "Позначення"
    QLineEdit* nameua = nullptr;   // "Назва"
    QListWidget* knd = nullptr;    // "Код КНД"
    catalogue::datetime* dateIn = nullptr;
    QComboBox* status = nullptr;
    QLineEdit* pagesCount = nullptr;
    QListWidget* replaces = nullptr;
    QListWidget* replacedBy = nullptr;
    QListWidget* changes = nullptr;
    QListWidget* corrections = nullptr;

    // The add buttons' pickers, replaceable by tests: the group picker's key, a designation,
    // a change's text; nothing when cancelled.
    std::function<std::optional<QString>()> pickGroup;
    std::function<std::optional<QString>()> pickDesignation;
    std::function<std::optional<QString>()> pickChange;
    void addTo(QListWidget* list, const std::optional<QString>& answer);
    static void removeSelected(QListWidget* list);

  private:
    browsing::browser& owner_;
    platform::Messages* messages_;
};

class docswin : public QDialog {
    Q_OBJECT
  public:
    docswin(browsing::browser& owner, platform::Messages* messages, QWidget* parent = nullptr);
    std::optional<QString> answer;
    QLineEdit* Text1 = nullptr;
    QTableWidget* Grid1 = nullptr;
    void choose();  // "Вибрати"

  private:
    platform::Messages* messages_;
};

class editchangewin : public QDialog {
    Q_OBJECT
  public:
    explicit editchangewin(QWidget* parent = nullptr, bool newRecord = true);
    QLineEdit* name = nullptr;                 // "Назва"
    catalogue::datetime* published = nullptr;  // "Дата публікації"
    // The change as editwin lists it: the name and the date of publication.
    QString answer() const;
};

class ved : public QDialog {
    Q_OBJECT
  public:
    ved(browsing::browser& owner, platform::Messages* messages, QWidget* parent = nullptr);
    // Column -> the control property its EditControl names.
    QHash<QString, QString> Fields;
    // Appends a row to the documents table from the controls; false when it could not.
    bool save();

  private:
    QObject* control(const QString& expression, QByteArray* property) const;
    browsing::browser& owner_;
    platform::Messages* messages_;
};

class textform : public QDialog {
    Q_OBJECT
  public:
    explicit textform(QWidget* parent = nullptr);
    platform::HtmlView* view = nullptr;
};

}  // namespace editor
