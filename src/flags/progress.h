#pragma once
// What a long pass shows: the progress window's caption, its bar of 250 units and the
// percentage label. Passes drive it through this interface; the window implements it, tests
// record what was set.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

class QObject;

namespace flags {

inline constexpr int kBarUnits = 250;

class Progress {
  public:
    virtual ~Progress() = default;
    virtual void open() = 0;
    virtual void setCaption(const QString& caption) = 0;
    virtual void setBar(int units) = 0;
    virtual void setLabel(const QString& text) = 0;
    virtual void close() = 0;
};

// The percentage as the label shows it: the whole number right-aligned in three places, "%".
QString percentText(int percent);

// The ticks of a pass over a table of `total` records: after every tenth item the bar and
// the label follow the count; finish() fills the bar, shows "100%" and closes the window.
class ProgressTicker {
  public:
    ProgressTicker(Progress* progress, uint32_t total) : progress_(progress), total_(total) {}
    void step();
    void finish();
    uint32_t count() const { return n_; }

  private:
    Progress* progress_;
    uint32_t total_;
    uint32_t n_ = 0;
};

// Records what a pass set, in order ("caption:...", "bar:N", "label:...", "open", "close").
class RecordedProgress : public Progress {
  public:
    void open() override { events << QStringLiteral("open"); }
    void setCaption(const QString& c) override { events << QStringLiteral("caption:") + c; }
    void setBar(int units) override { events << QStringLiteral("bar:%1").arg(units); }
    void setLabel(const QString& t) override { events << QStringLiteral("label:") + t; }
    void close() override { events << QStringLiteral("close"); }
    QStringList events;
};

// A Progress for a pass outside the window thread: each call reaches `target` on the thread
// of `home` in order; bar and label are coalesced, the latest value winning.
class PostedProgress : public Progress {
  public:
    PostedProgress(Progress* target, QObject* home);
    ~PostedProgress() override;
    void open() override;
    void setCaption(const QString& caption) override;
    void setBar(int units) override;
    void setLabel(const QString& text) override;
    void close() override;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace flags
