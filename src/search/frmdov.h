#pragma once
// The code and name directory editor: a small table of codes and names listed, added,
// edited (under a record lock) and deleted; it gives back the code the user chooses.

#include <QList>
#include <QString>
#include <memory>

#include "platform/gui/baseform.h"
#include "xbase/table.h"

class QTableWidget;
class QToolButton;

namespace platform {
class Messages;
}

namespace search {

class frmdov : public platform::baseform {
    Q_OBJECT
  public:
    // table: opened by the caller (shared); codeField and nameField name its two columns.
    frmdov(const QString& title, std::shared_ptr<xbase::Table> table, const QString& codeField,
           const QString& nameField, platform::Messages& messages, QWidget* parent = nullptr,
           const QString& programFolder = QString());

    // Modal: the chosen code, or "" when the user left without choosing.
    static QString choose(const QString& title, std::shared_ptr<xbase::Table> table,
                          const QString& codeField, const QString& nameField,
                          platform::Messages& messages, QWidget* parent = nullptr);

    QString result() const { return result_; }
    bool editing() const { return editing_; }
    QTableWidget* Grid1() const { return grid_; }
    QToolButton* button(const QString& name) const;

    void cmdAdd();
    void cmdEdit();
    void cmdDel();
    void cmdSave();
    void cmdUndo();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void reload(int currentRow);
    void buttonon();
    void buttonoff();
    uint32_t currentRecno() const;

    std::shared_ptr<xbase::Table> table_;
    QString code_;
    QString name_;
    platform::Messages& messages_;
    QString result_;
    QList<uint32_t> recnos_;
    bool editing_ = false;
    bool added_ = false;
    uint32_t locked_ = 0;
    QTableWidget* grid_ = nullptr;
};

}  // namespace search
