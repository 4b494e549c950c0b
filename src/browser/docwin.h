#pragma once
// The card window "Опис документу": shows one card, modeless, several side by side. Its
// vessar:// links go to the pane of the browser that opened it while that browser is open.

#include <QPointer>
#include <QWidget>

namespace platform {
class Messages;
}

namespace browsing {

class cwebbrowser;
class browser;

class docwin : public QWidget {
    Q_OBJECT
  public:
    docwin(browser* owner, const QString& html, const QString& htmFolder,
           platform::Messages* messages);
    QPointer<browser> oFormRef;
    QString cHtml;
    cwebbrowser* view() const { return view_; }

  protected:
    void keyPressEvent(QKeyEvent* e) override;

  private:
    void forward(const QString& url);
    cwebbrowser* view_;
    platform::Messages* messages_;
};

}  // namespace browsing
