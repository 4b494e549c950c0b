#pragma once
// The progress window: a caption, a bar of 250 units and the percentage label. It has no
// close box, stays above the program's windows while a pass runs, centres itself on the
// window it belongs to and computes nothing: it shows what the pass sets. A pass that runs
// outside the window thread gives it a "Скасувати" button.

#include <QWidget>
#include <functional>

#include "flags/flagprogram.h"
#include "flags/progress.h"

class QFrame;
class QLabel;
class QPushButton;

namespace flags {

class raschets : public QWidget, public Progress {
    Q_OBJECT
  public:
    // `owner`: the window the progress window centres on and stays above.
    explicit raschets(QWidget* owner);

    void open() override;
    void setCaption(const QString& caption) override;
    void setBar(int units) override;
    void setLabel(const QString& text) override;
    void close() override;

    int bar() const { return units_; }
    QString label() const;

    // The pass runs outside the window thread: the window is drawn by the event loop, and
    // "Скасувати" (shown from now on) calls `cancel`.
    void setCancel(std::function<void()> cancel);
    QPushButton* cancelButton() const { return cancel_; }

  private:
    // Draws what was set now (the pass holds the event loop), or soon when it does not.
    void redraw();

    QWidget* owner_;
    QLabel* caption_ = nullptr;
    QFrame* Container4 = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* cancel_ = nullptr;
    std::function<void()> onCancel_;
    int units_ = 0;
};

// The pass of a program (FlagProgram::pass) in a worker on handles of its own over the
// container of env.database, with `window` showing its progress and its "Скасувати"
// stopping it; this thread's event loop runs meanwhile (the window's owner takes no input).
// `started` runs once the worker has begun. Tells nothing: the caller tells the outcome.
FlagProgram::Result runPass(FlagProgram& program, const FlagEnvironment& env,
                            const QString& pdatapath, raschets& window,
                            const std::function<void()>& started = {});

}  // namespace flags
