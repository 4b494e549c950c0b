#pragma once
// The delayed HTML loader: puts a fragment into an HTML view's body as soon as the view's
// document exists, then raises OnLoad. A timer polls the view; assigning a fragment arms it
// anew (every 100 ms), also from within OnLoad.

#include <QPointer>
#include <QString>
#include <QTimer>

#include "platform/gui/htmlview.h"

namespace catalogue {

class htmlloader : public QTimer {
    Q_OBJECT
  public:
    // Runs at first, every 1000 ms, like the control placed on a window.
    explicit htmlloader(QObject* parent = nullptr);

    const QString& innerhtml() const { return innerhtml_; }
    void setInnerhtml(const QString& html);
    platform::HtmlView* relatedbrowser() const { return view_; }
    void setRelatedbrowser(platform::HtmlView* view) { view_ = view; }
    bool loaded() const { return loaded_; }

  signals:
    void OnLoad();

  private:
    void tick();

    QString innerhtml_;
    QPointer<platform::HtmlView> view_;
    bool loaded_ = false;
    bool writing_ = false;
    int generation_ = 0;  // a write answered after a new assignment is not the new one's
};

}  // namespace catalogue
