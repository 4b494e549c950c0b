#pragma once
// The log-on dialog of multi-user mode: a login and a password, tested by the log-on check,
// three submissions, and the completion of the login from the users table.

#include <QDialog>
#include <QStringList>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace platform {
class Messages;
class RunContext;
}  // namespace platform

namespace admin {

// The proposal for a login typed up to the cursor: the first stored login (in table order,
// trailing blanks removed) that begins with the trimmed prefix, letter case kept; nothing
// with fewer than three characters before the cursor.
QString loginProposal(const QStringList& logins, const QString& typedBeforeCursor, int cursor);

// The logins of the users table of an administration folder, in table order.
QStringList storedLogins(const QString& adminFolder);

class logon : public QDialog {
    Q_OBJECT
  public:
    using Check = std::function<bool(const QString& login, const QString& password)>;
    // The context takes the outcome: dostup 1 and username on success, dostup 0 after the
    // third failed try or "Відміна". Messages tell the failed tries.
    logon(platform::RunContext& context, Check checkpass, QStringList logins,
          platform::Messages* messages, QWidget* parent = nullptr);
    // The logins read afresh for each completion: a first administrator made by a failed
    // try is proposed at the next.
    using Logins = std::function<QStringList()>;
    logon(platform::RunContext& context, Check checkpass, Logins logins,
          platform::Messages* messages, QWidget* parent = nullptr);

    int n_sprob = 1;
    int all_sprob = 3;

    QLineEdit* loginBox() const { return login_; }
    QLineEdit* passwordBox() const { return password_; }
    QLabel* picture() const { return picture_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Centred when shown, and kept there: the window cannot be moved.
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

  private:
    void agree();
    void cancel();
    void highlight(QLineEdit* box, bool on);

    platform::RunContext& context_;
    Check checkpass_;
    Logins logins_;
    platform::Messages* messages_;
    QLineEdit* login_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLabel* picture_ = nullptr;
    std::optional<QPoint> placed_;
};

}  // namespace admin

namespace admin {

// The splash window after the log-on: no title bar, on top, centred; it waits a moment (a
// key press ends the wait sooner), runs the work and closes.
class zastavka : public QDialog {
    Q_OBJECT
  public:
    zastavka(std::function<void()> work, int waitMs = 2000, QWidget* parent = nullptr);
    int exec() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    std::function<void()> work_;
    int waitMs_;
    bool waiting_ = false;
};

}  // namespace admin
