#pragma once
// The settings dialog "Настройки": the program-wide settings of the workstation, the viewers
// per extension and, while a database is open, that database's field lists and print fields.
// Modeless; "Ok" stores everything, "Скасувати" and the close box nothing.

#include <QDialog>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "catalogue/settingsdata.h"

#include <QColor>

class QButtonGroup;
class QTableWidget;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTreeWidget;

namespace platform {
class HtmlView;
class Messages;
class UserSecret;
}  // namespace platform

namespace catalogue {

class Associations;
class DetailsForms;

// The open database as the dialog sees it; an empty folder means none is open.
struct SettingsDatabase {
    QString folder;
    QString user = QStringLiteral("defaultuser");
    std::function<void(const QString&)> openfile;  // the browser's viewer of a file
    // The field list chooser: the current list, the table and the list's key; the new list,
    // or nothing when the user left it without confirming.
    std::function<std::optional<QString>(const QString&, const QString&, const QString&)>
        chooseFields;
    std::function<void()> forgetLayout;  // drops this computer's saved browser layout
    // After "Ok": what the browser takes over (the missing-document warning, the folder of
    // the external files, stand and colord).
    std::function<void(bool feldoc, const QString& filepath, const QString& stand,
                       const QString& colord)>
        apply;
};

struct SettingsContext {
    QString programFolder;
    bool multiUser = false;
    platform::Messages* messages = nullptr;
    Associations* associations = nullptr;
    platform::UserSecret* secret = nullptr;
    DetailsForms* details = nullptr;  // the details pages' forms; required
    SettingsDatabase database;
    QString computer;  // this workstation's name in lower case; empty: the run's
    // The system's colour dialog; nothing when cancelled.
    std::function<std::optional<QColor>(const QColor&)> pickColour;
};

class settings : public QDialog {
    Q_OBJECT
  public:
    explicit settings(SettingsContext context, QWidget* parent = nullptr);

    // The page names in list order (Журнали only in multi-user mode).
    QStringList pageNames() const;
    void showPage(const QString& name);
    QListWidget* pageList() const { return list_; }
    QStackedWidget* pages() const { return stack_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }
    // The details pages' views: the supplier's (0) and the customer's (1).
    platform::HtmlView* detailsView(int i) const { return details_[i].view; }
    // The values as the controls hold them.
    SettingsValues values() const;
    // "Ok": stores the pages; false (and a message) when something could not be stored.
    bool savedata();

  private:
    QWidget* addPage(const QString& name);
    // The pages, in list order; db: a database is open.
    void buildViewerPages(bool db);
    void buildDetailsPages();
    void buildOptionPages();
    void buildSchemaPage();
    void buildFieldPage(bool db);
    void buildLogPage();
    void buildOrderPage();
    // The protocol's view button: only for a file of the open database that is there.
    void enableView();
    QLineEdit* folderBox(QWidget* page, const QString& label, const QString& prompt,
                         const QString& name);
    QButtonGroup* options(QWidget* page, const QStringList& texts, const QString& name);
    void loaddata();
    void addExtention();
    void changeExtention();
    void chooseFieldList(const QString& key);
    void chooseColour();
    void paintStates();

    SettingsContext ctx_;
    QListWidget* list_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;

    QTreeWidget* extentions_ = nullptr;
    QLineEdit* filePath_ = nullptr;
    QComboBox* protocols_ = nullptr;
    QPushButton* viewProtocol_ = nullptr;
    QCheckBox* messbase_ = nullptr;
    QCheckBox* messprg_ = nullptr;
    QButtonGroup* comments_ = nullptr;
    QButtonGroup* findfiles_ = nullptr;
    QLineEdit* backupPath_ = nullptr;
    QLineEdit* updatePath_ = nullptr;
    QLineEdit* libPath_ = nullptr;
    QButtonGroup* libCount_ = nullptr;
    QCheckBox* libComm_ = nullptr;
    QButtonGroup* povdani_ = nullptr;
    QTreeWidget* printFields_ = nullptr;
    QLineEdit* zhurnallPath_ = nullptr;
    QLineEdit* orderEmail_ = nullptr;
    QLineEdit* orderSMTP_ = nullptr;
    QLineEdit* orderPort_ = nullptr;
    QLineEdit* orderLogin_ = nullptr;
    QLineEdit* orderPassword_ = nullptr;
    bool passwordOfAnother_ = false;
    QComboBox* orderSSL_ = nullptr;
    QLineEdit* orderCAFile_ = nullptr;
    QList<PrintField> printRead_;
    QCheckBox* meseldoc_ = nullptr;
    QCheckBox* fvlsave_ = nullptr;
    QTableWidget* states_ = nullptr;
    QPushButton* colourButton_ = nullptr;
    std::optional<StateColours> colours_;
    quint32 background_ = 0;
    bool prefsRead_ = false;
    struct Details {
        QString file;
        platform::HtmlView* view = nullptr;
        bool loaded = false;
    };
    Details details_[2];
};

}  // namespace catalogue
