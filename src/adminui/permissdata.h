#pragma once
// The data side of the administration window: the stored administration tables unfolded
// into working tables in which every pairing of user, database, group and right is a row
// with a mark, and the save step that folds the marks back into connection rows and group
// rights. The working tables live in memory: nothing but this window reads them, and at
// hundreds of users and databases they run to millions of rows.
//
// Every save writes its tables under the engine's locks as one step: when a write fails,
// the writes already made are undone, so no user is stored half saved.

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/result.h"

namespace platform {
class RunContext;
class Clock;
}  // namespace platform
namespace admin {
class admin;
}

namespace adminui {

// A user's card: the fields of fbdperson the window shows and edits. The stored password is
// never read into it.
struct PersonCard {
    QString iff, PIB, Posada, Pidrozd, Phone, Fax, Email, KodRM, Login;
    bool operator==(const PersonCard&) const = default;
};

// A database that takes part: a catalogue row of a database with a settings path.
struct BaseRow {
    QString id, key, name, dbpath;
    int flag = 0;  // 1 when the settings file exists ("Активна"), else 0
};

struct GroupRow {
    int number = 0;
    QString name, flag1, right;
};

struct RightRow {
    int number = 0;
    QString name;
};

// The test's hook into the save step: the write after `n` successful ones fails (-1: none).
void failWritesAfterForTest(int n);

class PermissData {
  public:
    // a pushes the tables to the databases and gives the database keys; the clock stamps
    // DataModify and the new row ids (the system clock when none).
    PermissData(platform::RunContext& ctx, admin::admin* a, const platform::Clock* clock = nullptr);
    ~PermissData();

    // Opening: reads the stored tables, builds the working tables and reads the marks.
    platform::Status open();

    // Lists in the window's orders: users by iff, databases by catalogue id, groups and
    // rights by number.
    int userCount() const { return int(users_.size()); }
    const PersonCard& user(int u) const { return users_[size_t(u)].card; }
    PersonCard& card(int u) { return users_[size_t(u)].card; }
    int userIndex(const QString& iff) const;
    // Whether the group page has rows of the user (users added since opening get them when
    // saved).
    bool onGroupPage(int u) const { return users_[size_t(u)].groupPage; }
    int baseCount() const { return int(bases_.size()); }
    const BaseRow& base(int d) const { return bases_[size_t(d)]; }
    int groupCount() const { return int(groups_.size()); }
    const GroupRow& group(int g) const { return groups_[size_t(g)].row; }
    int groupIndex(int number) const;
    int rightCount() const { return int(rights_.size()); }
    const RightRow& right(int r) const { return rights_[size_t(r)]; }
    // Some database that takes part can be reached; set once, at opening.
    bool fcheck() const { return fcheck_; }

    // Marks. tmpData, tmpPerson, tmp_DAcces (user page); tmpAcces, tmpAcces2 (group rights,
    // page 1 and 2); tmpData2, tmpPerson2 (group page).
    bool dataMark(int u, int d) const;
    void setDataMark(int u, int d, bool on);
    bool groupMark(int u, int d, int g) const;
    void setGroupMark(int u, int d, int g, bool on);
    bool ownMark(int u, int d, int r) const;
    void setOwnMark(int u, int d, int r, bool on);
    bool accMark(int g, int r, int page) const;
    void setAccMark(int g, int r, int page, bool on);
    bool data2Mark(int g, int d) const;
    bool person2Mark(int g, int d, int u) const;

    // Clears the marks and reads them again from the stored connections and group rights.
    void read();

    // The save step of the user page for user u: the user's card (and, when given, the
    // confirmed password in hashed form) with the user's connection rows; then the push.
    platform::Status saveUser(int u, const std::optional<QString>& newPassword);
    // The save step of the group page for group g: its rights list (groups made by the
    // administrator only) and every connection's group list from the group page; the push.
    platform::Status saveGroup(int g);

    // A new user with an empty card and clear marks; stored only by saveUser.
    int addUser();
    bool isNew(int u) const { return users_[size_t(u)].added; }
    // Cancelling: an added user goes; an edited one takes its card back and every mark is
    // read again.
    void cancelUser(int u, const PersonCard& snapshot);
    // Deletes the user with its connection rows (never the login "admin").
    platform::Status deleteUser(int u);

    // The largest free group number from 1 to the number of groups plus one.
    int freeGroupNumber() const;
    int addGroup();
    // Only a group made by the administrator; false for a standard one.
    platform::Result<bool> deleteGroup(int g);

    // Writes a group's rights list into fbdtgroup at once (the rights check-list).
    platform::Status writeGroupRight(int g, const QString& list);

    // After the catalogue changed: drops the databases it no longer holds (and their
    // connection rows) and adds the new reachable ones with clear marks.
    platform::Status resync();

    // Closing: the save step of the page (user page: user u; group page: group g), then
    // the connection rows of users who are gone are deleted.
    platform::Status close(int page, int u, int g);

    // The list text of the marked numbers: "," before each, ascending.
    static QString listOf(const std::vector<int>& numbers);

    // The stored tables' folder (drvessar/admin/).
    QString folder() const { return folder_; }

  private:
    struct UserWork {
        PersonCard card;
        bool added = false;
        bool groupPage = true;
        std::vector<uint8_t> data;     // per database
        std::vector<uint8_t> group;    // database * groups + group
        std::vector<uint8_t> own;      // database * rights + right
        std::vector<uint8_t> person2;  // group * databases + database
    };
    struct GroupWork {
        GroupRow row;
        bool added = false;
        std::vector<uint8_t> acc, acc2;  // per right
        std::vector<uint8_t> data2;      // per database
    };
    struct Connect {
        QString user, base, groups, rights;
    };

    void shapeUser(UserWork& w) const;
    void shapeGroup(GroupWork& w) const;
    std::vector<Connect> readConnects() const;
    void readUserMarks(const std::vector<Connect>& rows);
    void readGroupPageMarks(const std::vector<Connect>& rows);
    std::vector<int> basesOfKey(const QString& key) const;
    QDateTime now() const;
    QString newId() const;
    void push();

    platform::RunContext& ctx_;
    admin::admin* admin_;
    const platform::Clock* clock_;
    QString folder_;
    std::vector<UserWork> users_;
    std::vector<BaseRow> bases_;
    std::vector<GroupWork> groups_;
    std::vector<RightRow> rights_;
    bool fcheck_ = false;
};

}  // namespace adminui
