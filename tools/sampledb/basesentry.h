#pragma once
// The sample's entry in the catalogue bases.dbf of a program folder.

#include <QString>

#include "platform/result.h"

namespace sampledb {

// Adds (or, for an entry with the same id, rewrites) a supplier's database entry below the
// folder "tarv" in bases.dbf of the program folder, creating the catalogue with its fixed
// folders when it is missing. DBPath is the database folder followed by "dbsettings.dbf".
// The id a generated database gets: the id of the entry that names its folder already, else
// the wanted id, else (another database has it) the wanted id with its last three digits
// counted up from 002.
QString catalogueIdFor(const QString& programFolder, const QString& databaseFolder,
                       const QString& wanted);
platform::Status writeCatalogueEntry(const QString& programFolder, const QString& databaseFolder,
                                     const QString& name, const QString& id);

}  // namespace sampledb
