#pragma once
// The administration window: users with their card, department, password and log-on name,
// the databases each user may use with their groups and own rights, and the groups with
// their databases and members. The data side is PermissData.

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "adminui/permissdata.h"
#include "platform/gui/baseform.h"

class QLabel;
class QSplitter;
class QVBoxLayout;
class QLineEdit;
class QStackedWidget;
class QTabWidget;
class QToolButton;

namespace platform {
class FunctionModel;
class Messages;
class RunContext;
class vcbutton;
class vcgrid;
class vctextb;
}  // namespace platform
namespace admin {
class admin;
}

namespace adminui {

struct PermissHooks {
    // The catalogue's open dialog in its management mode (its result is not used).
    std::function<void()> openCatalogue;
    // The password confirmation; the frmpass dialog when not set.
    std::function<std::optional<QString>()> confirmPassword;
    // The departments directory on the table, opened on a code; frmotdel when not set.
    std::function<std::optional<QString>(const QString& path, const QString& code)> departments;
};

class frmpermiss : public platform::baseform {
    Q_OBJECT
  public:
    frmpermiss(platform::RunContext& ctx, admin::admin& administration, PermissHooks hooks = {},
               QWidget* parent = nullptr);
    ~frmpermiss() override;

    // Opens the stored tables and fills the pages; false when they cannot be read.
    bool load();

    PermissData& data() { return *data_; }
    void setHooks(PermissHooks hooks) { hooks_ = std::move(hooks); }
    bool idadd() const { return idadd_; }
    bool idedit() const { return idedit_; }
    int page() const { return page_; }
    int currentUser() const { return u_; }
    int currentBase() const { return d_; }
    int currentGroup() const { return g_; }

    // The commands.
    void cmdNew();
    void cmdEdit();
    void cmdDelete();
    // false when Save refused (the add or edit goes on).
    bool cmdSave();
    void cmdCancel();
    void cmdExit();
    void cmdAddData();
    void chooseUserPage();
    void chooseGroupPage();

    // The controls, for tests and screenshots.
    platform::vcgrid* usersGrid() const { return users_; }
    platform::vcgrid* groupsGrid() const { return groups_; }
    platform::vcgrid* basesGrid() const { return bases_; }
    platform::vcgrid* userGroupsGrid() const { return userGroups_; }
    platform::vcgrid* groupBasesGrid() const { return groupBases_; }
    platform::vcgrid* membersGrid() const { return members_; }
    QTabWidget* leftTabs() const { return left_; }
    QTabWidget* userTabs() const { return userPages_; }
    platform::vctextb* field(const QString& name) const;
    QLabel* departmentName() const { return deptName_; }
    QToolButton* departmentButton() const { return deptButton_; }

  protected:
    void escape() override { cmdExit(); }
    void closeEvent(QCloseEvent* e) override;

  private:
    void build();
    void buildHead(QVBoxLayout* v);
    void buildButtons(QVBoxLayout* v);
    void buildLists(QSplitter* split);
    QWidget* buildCard();
    QWidget* buildBasesPage();
    void buildGroupPage();
    void connectRows();
    void setState(bool editing);
    void showUser(int u);
    void showBase(int d);
    void showGroup(int g);
    void showGroupBase(int d);
    void refreshAll();
    void fillCard();
    void cardEdited();
    void departmentLeft();
    void departmentPicked();
    void loginLeft();
    bool mayChangeMarks() const;
    void baseMark(int row, bool on);
    void groupMark(int row, bool on);
    void openRights(const QString& alias, int row);
    int ask(const QString& text, int type, const QString& title, int timeoutMs);
    // Settles an add or edit before the window closes; false when it is to stay open.
    bool settle();
    void closingSteps();

    platform::RunContext& ctx_;
    admin::admin& admin_;
    PermissHooks hooks_;
    std::unique_ptr<PermissData> data_;
    bool idadd_ = false, idedit_ = false, pwChanged_ = false, closed_ = false, filling_ = false;
    int page_ = 1;
    int u_ = -1, d_ = -1, ug_ = -1, g_ = -1, d2_ = -1;
    PersonCard snapshot_;
    QString typedPassword_;

    QLabel* headCaption_ = nullptr;
    QLabel* headName_ = nullptr;
    platform::vcbutton *new_ = nullptr, *edit_ = nullptr, *del_ = nullptr, *undo_ = nullptr,
                       *save_ = nullptr, *exit_ = nullptr, *addData_ = nullptr;
    QTabWidget* left_ = nullptr;
    QStackedWidget* right_ = nullptr;
    QTabWidget* userPages_ = nullptr;
    QTabWidget* groupPages_ = nullptr;
    platform::vcgrid *users_ = nullptr, *groups_ = nullptr, *bases_ = nullptr,
                     *userGroups_ = nullptr, *groupBases_ = nullptr, *members_ = nullptr;
    platform::FunctionModel *usersModel_ = nullptr, *groupsModel_ = nullptr, *basesModel_ = nullptr,
                            *userGroupsModel_ = nullptr, *groupBasesModel_ = nullptr,
                            *membersModel_ = nullptr;
    QLabel* baseHeading_ = nullptr;
    QLabel* groupBaseHeading_ = nullptr;
    QLabel* deptName_ = nullptr;
    QToolButton* deptButton_ = nullptr;
    std::map<QString, platform::vctextb*> fields_;
};

}  // namespace adminui
