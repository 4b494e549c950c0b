#pragma once
// Failures of the table engine carry a kind, so that maintenance code can tell a file that is
// not a table from a damaged one, and a message that names the file.

#include <QString>
#include <optional>
#include <utility>

#include "platform/result.h"

namespace xbase {

enum class ErrorKind {
    None,
    Io,               // the system refused a read or write
    NotATable,        // the file is not a DBF table at all
    Unsupported,      // an xBase variant this engine does not read (dBase II, dBase 7)
    Truncated,        // the file ends before its header or a record
    BadStructure,     // header length or record length disagree with the field list
    CountMismatch,    // the record count disagrees with the file size
    MemoMissing,      // the table has memo fields but no memo file
    BadMemo,          // a memo pointer or length points past the memo file, or a bad memo header
    BadIndex,         // the structural index is missing, damaged, or disagrees with the rows
    BadValue,         // a value does not suit the field
    NumericOverflow,  // a number too wide for its field (nothing is written)
    NoSuchField,
    NoSuchRecord,
    NotAllowed,    // the open mode forbids the operation
    Locked,        // another handle holds the lock, or has the table open in a mode excluding ours
    IndexMissing,  // the structural index is missing or unreadable: writes are refused
    IndexBehind,   // the write went in, its index could not follow: the index misses it
    UnknownCodePage,  // a code-page mark this system cannot read (a warning: text reads as 1251)
};

// A failure with its kind.
struct [[nodiscard]] Problem {
    ErrorKind kind = ErrorKind::None;
    QString message;

    platform::Status status() const {
        return kind == ErrorKind::None ? platform::Status::ok() : platform::Status::fail(message);
    }
    static Problem fail(ErrorKind kind, QString message) {
        return Problem{kind, std::move(message)};
    }
};

// A value, or the problem why there is none.
template <class T>
using Expected = platform::Result<T, Problem>;

}  // namespace xbase
