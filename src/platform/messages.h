#pragma once
// What logic tells the user, asks and has picked in the middle of its work goes through this
// interface: the GUI implements it with real dialogs, tests with scripted answers.

#include <QList>
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <utility>

namespace platform {

// Type numbers of a message box, as the Windows message box has them:
// type = buttons + icon * 16 + default button * 256.
namespace mb {
// Button sets.
inline constexpr int Ok = 0;
inline constexpr int OkCancel = 1;
inline constexpr int AbortRetryIgnore = 2;
inline constexpr int YesNoCancel = 3;
inline constexpr int YesNo = 4;
inline constexpr int RetryCancel = 5;
// Icons.
inline constexpr int NoIcon = 0;
inline constexpr int IconError = 16;
inline constexpr int IconQuestion = 32;
inline constexpr int IconExclamation = 48;
inline constexpr int IconInformation = 64;
// The button that holds the focus.
inline constexpr int DefButton1 = 0;
inline constexpr int DefButton2 = 256;
inline constexpr int DefButton3 = 512;

// The parts of a type number.
inline int buttonSet(int type) { return type % 16; }
inline int iconOf(int type) { return (type / 16) % 16; }
inline int defaultButtonOf(int type) { return (type / 256) % 16; }

// What a box returns when it closes without a button: 1 for the single-button set (and any
// set not listed above), 2 for the others.
int presetResult(int type);
}  // namespace mb

// Result codes of a message box; negated when the box's check box was ticked.
namespace answer {
inline constexpr int Ok = 1;
inline constexpr int Cancel = 2;
inline constexpr int Abort = 3;
inline constexpr int Retry = 4;
inline constexpr int Ignore = 5;
inline constexpr int Yes = 6;
inline constexpr int No = 7;
}  // namespace answer

class Messages {
  public:
    virtual ~Messages() = default;

    // A question in a modal box. A null title (QString()) takes the caption of the
    // application's outer window; an empty one stays empty. timeoutMs > 0 closes the box by
    // itself after that time with the preset result; a non-empty checkText shows a check box
    // whose ticked state negates the result.
    virtual int ask(const QString& text, int type, const QString& title = QString(),
                    int timeoutMs = 0, const QString& checkText = QString()) = 0;

    // A message the user only acknowledges.
    void tell(const QString& text, int type = mb::Ok, const QString& title = QString()) {
        ask(text, type, title);
    }

    // An existing file to open (or a file name to save under when forSave), filters in the
    // form "Tables (*.dbf);;All files (*)". Nothing when the user cancels.
    virtual std::optional<QString> pickFile(const QString& title, const QString& startFolder,
                                            const QString& filters = QString(),
                                            bool forSave = false) = 0;
    // An existing folder, the prompt (when given) shown beside the chosen folder's name.
    // Nothing when the user cancels.
    virtual std::optional<QString> pickFolder(const QString& title, const QString& startFolder,
                                              const QString& prompt = QString()) = 0;
};

// Scripted answers for tests: each call takes the next queued answer of its kind and is
// recorded. An ask with nothing queued gets the box's preset result, a pick gets nothing.
class ScriptedMessages : public Messages {
  public:
    enum class Kind { Ask, PickFile, PickFolder };
    struct Asked {
        Kind kind = Kind::Ask;
        QString title;
        QString text;  // the message, or the start folder of a pick
        int type = 0;
        int timeoutMs = 0;
        QString checkText;  // the check text, the filters of a file pick or a folder's prompt
        bool forSave = false;
    };

    void queueAnswer(int code) { answers_.push_back(code); }
    void queuePick(const QString& path) { picks_.push_back({true, path}); }
    void queueCancelledPick() { picks_.push_back({false, QString()}); }

    const QList<Asked>& asked() const { return asked_; }
    const Asked& last() const { return asked_.back(); }
    void clear() {
        asked_.clear();
        answers_.clear();
        picks_.clear();
    }

    int ask(const QString& text, int type, const QString& title = QString(), int timeoutMs = 0,
            const QString& checkText = QString()) override;
    std::optional<QString> pickFile(const QString& title, const QString& startFolder,
                                    const QString& filters = QString(),
                                    bool forSave = false) override;
    std::optional<QString> pickFolder(const QString& title, const QString& startFolder,
                                      const QString& prompt = QString()) override;

  private:
    std::optional<QString> nextPick();

    QList<Asked> asked_;
    std::deque<int> answers_;
    std::deque<std::pair<bool, QString>> picks_;  // false: cancelled
};

}  // namespace platform
