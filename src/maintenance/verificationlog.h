#pragma once
// vessar.log of the table verification: Windows-1251 text, a first line ";Лог файл", then one
// line per name, "NAME=value" followed by 128 blanks and CR LF. Writing a name again changes
// the value of its line.

#include <QString>

#include "platform/result.h"

namespace maintenance {

class VerificationLog {
  public:
    explicit VerificationLog(QString path) : path_(std::move(path)) {}
    const QString& path() const { return path_; }

    platform::Status clear() const;
    platform::Status write(const QString& name, const QString& value) const;
    // The whole log as text; empty when it cannot be read.
    QString text() const;

  private:
    QString path_;
};

}  // namespace maintenance
