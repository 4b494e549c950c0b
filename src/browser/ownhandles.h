#pragma once
// Engine handles a worker thread opens for itself before a long search: the window's handles
// stay with the window thread, the worker's see the same files.

#include <QString>
#include <memory>

#include "platform/result.h"
#include "xbase/database.h"
#include "xbase/recordset.h"
#include "xbase/workarea.h"

namespace browsing {

// A work area of its own over the table of `set` (a work area over a table): the
// container's table of that file with its long field names, or the file alone, in the same
// order. Opened on the caller's thread; used on one thread at a time.
platform::Result<std::unique_ptr<xbase::WorkArea>> ownWorkArea(const xbase::Database& db,
                                                               xbase::RecordSet& set);
// A container's table by name, shared, in physical order.
platform::Result<std::unique_ptr<xbase::WorkArea>> ownTable(const xbase::Database& db,
                                                            const QString& name);

}  // namespace browsing
