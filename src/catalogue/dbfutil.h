#pragma once
// Small helpers over the table engine shared by the catalogue's tables.

#include <QString>
#include <functional>
#include <memory>

#include "platform/result.h"
#include "xbase/table.h"

namespace catalogue {

// Opens a table shared; the failure message names the file.
platform::Result<std::shared_ptr<xbase::Table>> openShared(const QString& path);

// A text field's value trimmed; "" for anything else.
QString textOf(const xbase::Reader& r, const QString& field);
QString textOf(const xbase::Table& t, uint32_t recno, const QString& field);
bool logicalOf(const xbase::Reader& r, const QString& field);
double numberOf(const xbase::Reader& r, const QString& field);
double numberOf(const xbase::Table& t, uint32_t recno, const QString& field);

// The path beside a file to create: the existing spelling when it exists (case-blind).
QString existingOr(const QString& path);

// Creates a table under a temporary name, lets fill append its rows, then moves the new
// files over the old ones (rename replaces atomically), so a failure keeps the old table.
platform::Status writeTableAnew(const QString& path, const xbase::TableSpec& spec,
                                const std::function<platform::Status(xbase::Table&)>& fill);

}  // namespace catalogue
