#pragma once
// Small result types: operations that can fail return one of these, and the caller looks.

#include <QString>
#include <optional>
#include <utility>

namespace platform {

// Success, or failure with a message for the user or the log.
class Status {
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

// A value, or the message why there is none.
template <class T>
class Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(Status failure) : message_(failure.message()) {}
    static Result fail(QString message) { return Result(Status::fail(std::move(message))); }
    bool isOk() const { return value_.has_value(); }
    explicit operator bool() const { return value_.has_value(); }
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    const QString& message() const { return message_; }
    Status status() const { return isOk() ? Status::ok() : Status::fail(message_); }

private:
    std::optional<T> value_;
    QString message_;
};

}  // namespace platform
