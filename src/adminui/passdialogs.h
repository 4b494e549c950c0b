#pragma once
// The two dialogs that ask for a password a second time: frmpass returns what was typed and
// leaves the comparison to its caller; frmcheckpass compares it with a text handed in and
// allows three attempts.

#include <QDialog>
#include <optional>

#include "platform/gui/baseform.h"

class QLabel;
class QPushButton;
class QTimer;

namespace platform {
class Messages;
class vctextb;
}  // namespace platform

namespace adminui {

class frmpass : public platform::baseform {
    Q_OBJECT
  public:
    explicit frmpass(QWidget* parent = nullptr, const QString& programFolder = QString());
    // The typed text, trimmed, after "Згода"; nothing after "Відміна" or Esc.
    const std::optional<QString>& cpass() const { return cpass_; }
    platform::vctextb* box() const { return box_; }
    // Runs it modally.
    static std::optional<QString> ask(QWidget* parent, const QString& programFolder = QString());

  private:
    platform::vctextb* box_ = nullptr;
    std::optional<QString> cpass_;
};

class frmcheckpass : public QDialog {
    Q_OBJECT
  public:
    frmcheckpass(const QString& expected, platform::Messages* messages, QWidget* parent = nullptr);
    bool cpass() const { return result_; }
    int nattempt = 3;
    int nattempt_n = 0;
    platform::vctextb* box() const { return box_; }
    QPushButton* confirmButton() const { return confirm_; }
    QLabel* label() const { return label_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override {}  // only the two outcomes leave it
    void closeEvent(QCloseEvent* e) override;

  private:
    void confirm();

    QString expected_;
    platform::Messages* messages_;
    bool result_ = false;
    bool leaving_ = false;
    platform::vctextb* box_ = nullptr;
    QPushButton* confirm_ = nullptr;
    QLabel* label_ = nullptr;
    QTimer* blink_ = nullptr;
};

}  // namespace adminui
