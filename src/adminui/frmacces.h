#pragma once
// The rights check-list: one box per right, ticked for the rights a user holds in their own
// name on one database, or that a group holds. It edits the administration window's working
// marks; a group made by the administrator has its rights list written at once.

#include <QString>
#include <vector>

#include "platform/gui/baseform.h"

class QLabel;
class QPushButton;

namespace platform {
class mycheckbox;
class Messages;
}  // namespace platform

namespace adminui {

class PermissData;

class frmacces : public platform::baseform {
    Q_OBJECT
  public:
    // nameobl: "tmp_DAcces" (own rights of user u on database d), "tmpAcces" (group g,
    // opened from the user page) or "tmpAcces2" (group g from the group page); cUser the
    // name in the title; cLabel2 the database's name, cLabel4 the group's; flag the group's
    // Flag1; npage 1 or 2.
    frmacces(PermissData& data, const QString& nameobl, const QString& cUser, int u, int g, int d,
             const QString& cLabel2, const QString& cLabel4, const QString& flag, int npage,
             platform::Messages* messages = nullptr, QWidget* parent = nullptr,
             const QString& programFolder = QString());

    int boxCount() const { return int(main_.size()); }
    platform::mycheckbox* box(int i) const { return main_[size_t(i)]; }
    platform::mycheckbox* groupBox(int i) const {
        return group_.empty() ? nullptr : group_[size_t(i)];
    }
    QPushButton* saveButton() const { return save_; }
    QLabel* baseLine() const { return base_; }
    QLabel* groupLine() const { return groupLine_; }

  private:
    void save();
    bool ownMode() const { return nameobl_ == QLatin1String("tmp_DAcces"); }

    PermissData& data_;
    QString nameobl_;
    int u_, g_, d_, npage_;
    QString flag_;
    platform::Messages* messages_;
    std::vector<platform::mycheckbox*> main_, group_;
    QPushButton* save_ = nullptr;
    QLabel* base_ = nullptr;
    QLabel* groupLine_ = nullptr;
};

}  // namespace adminui
