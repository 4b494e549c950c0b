#pragma once
// The progress window: a caption, a bar of 250 units and the percentage label. It has no
// buttons and no close box, stays above the program's windows while a pass runs, centres
// itself on the window it belongs to and computes nothing: it shows what the pass sets.

#include <QWidget>

#include "flags/progress.h"

class QFrame;
class QLabel;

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

  private:
    // Draws what was set now: the pass holds the event loop.
    void redraw();

    QWidget* owner_;
    QLabel* caption_ = nullptr;
    QFrame* Container4 = nullptr;
    QLabel* Label1 = nullptr;
    int units_ = 0;
};

}  // namespace flags
