#pragma once
// The modal message box with the button sets, icons, default button and result codes of the
// Windows message box, an optional time-out, and a check box below the buttons whose ticked
// state negates the result, so that the caller can remember the answer and stop asking.

#include <QDialog>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QTextLayout>
#include <QVariant>
#include <memory>

class QCheckBox;
class QPushButton;
class QTimer;

namespace shell {

class ChMessageBox : public QDialog {
    Q_OBJECT
  public:
    // emessagetext is shown as text; a null ctitlebartext (not given) takes the caption of
    // the application's outer window; ntimeout 0 means no time-out; an empty cchecktext
    // shows no check box.
    ChMessageBox(const QVariant& emessagetext, int ndialogboxtype,
                 const QString& ctitlebartext = QString(), int ntimeout = 0,
                 const QString& cchecktext = QString(), QWidget* parent = nullptr);
    ~ChMessageBox() override;

    // Shows the box modally and returns its result.
    static int ask(const QVariant& emessagetext, int ndialogboxtype,
                   const QString& ctitlebartext = QString(), int ntimeout = 0,
                   const QString& cchecktext = QString(), QWidget* parent = nullptr);
    int run();

    const QString& messagetext() const { return messagetext_; }
    int dialogtype() const { return dialogtype_; }
    const QString& ctitlebartext() const { return ctitlebartext_; }
    int ntimeout() const { return ntimeout_; }
    const QString& cchecktext() const { return cchecktext_; }
    int nicon() const { return nicon_; }  // the stock icon id (32513..32516), 0 for none
    QRect labelrect() const { return labelrect_; }
    int labelwidth() const { return labelrect_.x() + labelrect_.width(); }
    int labelheight() const { return labelrect_.y() + labelrect_.height(); }
    // The code returned: the preset or the pressed button's, negated when the box closed
    // with the check box ticked.
    int resultCode() const { return result_; }

    // The visible buttons, left to right, and their codes.
    QList<QPushButton*> buttons() const;
    QList<int> buttonCodes() const { return codes_; }
    QCheckBox* checkBox() const { return check_; }
    bool closeBoxEnabled() const { return closeBox_; }
    QRect iconRect() const;
    // The message's lines as wrapped.
    QStringList lines() const;

    void done(int r) override;
    void reject() override;

  protected:
    void paintEvent(QPaintEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;

  private:
    void applyType();
    void measure();
    void placeControls();
    void press(int code);

    QString messagetext_;
    int dialogtype_ = 0;
    QString ctitlebartext_;
    int ntimeout_ = 0;
    QString cchecktext_;
    int nicon_ = 0;
    QRect labelrect_;
    int result_ = 2;

    QList<QPushButton*> buttons_;
    QList<int> codes_;
    QPushButton* cancel_ = nullptr;
    QPushButton* default_ = nullptr;
    bool closeBox_ = true;
    QCheckBox* check_ = nullptr;
    QTimer* timer_ = nullptr;
    QPixmap icon_;
    std::unique_ptr<QTextLayout> text_;
    bool finished_ = false;
    bool shownOnce_ = false;
};

}  // namespace shell
