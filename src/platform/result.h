#pragma once
// Small result types: operations that can fail return one of these, and the caller looks.
// Both are [[nodiscard]]: a failure meant to be ignored goes through ignoreResult
// (platform/errorlog.h), which logs it.

#include <QString>
#include <optional>
#include <type_traits>
#include <utility>

namespace platform {

// Success, or failure with a message for the user or the log.
class [[nodiscard]] Status {
  public:
    Status() = default;
    static Status ok() { return Status(); }
    static Status fail(QString message) {
        Status s;
        s.failed_ = true;
        s.message_ = std::move(message);
        return s;
    }
    bool isOk() const { return !failed_; }
    explicit operator bool() const { return !failed_; }
    const QString& message() const { return message_; }

  private:
    bool failed_ = false;
    QString message_;
};

// A value, or the failure why there is none. Failure is Status, or a struct with a `message`
// member, a `status()` and a static `fail(...)` (the table engine's Problem, which adds a kind).
template <class T, class Failure = Status>
class [[nodiscard]] Result {
  public:
    Result(T value) : value_(std::move(value)) {}
    Result(Failure failure) : failure_(std::move(failure)) {}
    template <class... Args>
    static Result fail(Args&&... args) {
        return Result(Failure::fail(std::forward<Args>(args)...));
    }
    bool isOk() const { return value_.has_value(); }
    explicit operator bool() const { return value_.has_value(); }
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    const QString& message() const {
        if constexpr (std::is_same_v<Failure, Status>)
            return failure_.message();
        else
            return failure_.message;
    }
    const Failure& problem() const { return failure_; }
    auto kind() const requires requires(const Failure& f) { f.kind; }
    { return failure_.kind; }
    Status status() const {
        if constexpr (std::is_same_v<Failure, Status>)
            return isOk() ? Status::ok() : Status::fail(failure_.message());
        else
            return failure_.status();
    }

  private:
    std::optional<T> value_;
    Failure failure_;
};

}  // namespace platform
