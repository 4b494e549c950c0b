/*
 * Answers message boxes and file or folder picks from queues filled beforehand, recording each
 * request in asked_ before an answer is taken. Both kinds of pick draw on the one picks_ queue, so
 * their answers must be queued in the order the calls will come.
 */
#include "platform/messages.h"

namespace platform {

int mb::presetResult(int type) {
    const int set = buttonSet(type);
    // Type 36 is 32 + 4, so its button set is 4 and the result 2; set 0 or 6 lies outside 1..5 and
    // gives 1.
    return (set >= OkCancel && set <= RetryCancel) ? answer::Cancel : answer::Ok;
}

int ScriptedMessages::ask(const QString& text, int type, const QString& title, int timeoutMs,
                          const QString& checkText) {
    asked_.append({Kind::Ask, title, text, type, timeoutMs, checkText, false});
    if (answers_.empty()) return mb::presetResult(type);
    // The code is passed on unchanged, so a ticked check box has to be queued as a negative
    // number.
    const int code = answers_.front();
    answers_.pop_front();
    return code;
}

std::optional<QString> ScriptedMessages::nextPick() {
    if (picks_.empty()) return std::nullopt;
    const auto [picked, path] = picks_.front();
    picks_.pop_front();
    if (!picked) return std::nullopt;
    return path;
}

std::optional<QString> ScriptedMessages::pickFile(const QString& title, const QString& startFolder,
                                                  const QString& filters, bool forSave) {
    asked_.append({Kind::PickFile, title, startFolder, 0, 0, filters, forSave});
    return nextPick();
}

std::optional<QString> ScriptedMessages::pickFolder(const QString& title,
                                                    const QString& startFolder,
                                                    const QString& prompt) {
    asked_.append({Kind::PickFolder, title, startFolder, 0, 0, prompt, false});
    return nextPick();
}

}  // namespace platform
