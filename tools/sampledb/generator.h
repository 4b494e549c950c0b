#pragma once
// Writes a complete sample documents database (code 4417) into a folder: the container edb
// with the documents, their lists, the classification and the reference books, the field
// definitions db2settings, info, the display schemas and attached files.

#include <QString>
#include <QStringList>
#include <cstdint>

#include "platform/result.h"

namespace platform {
class Clock;
}

namespace sampledb {

struct Options {
    QString outDir;
    qint64 docs = 3000;
    uint64_t seed = 1;
    // Stores caption and nameua of docs through the keyless scrambler (TypeCrypt "1").
    bool encipher = false;
    // With encipher: the keyed cipher under the default key text instead (TypeCrypt "0").
    bool keyed = false;
    // How many attached files are written at most (documents beyond keep their names only,
    // as in a fund whose files are partly missing).
    int maxFiles = 1000;
    // Installs the order tables with orders of both processes in every stage.
    bool orders = false;
    // A program folder whose catalogue bases.dbf gets an entry for the database.
    QString catalogueFolder;
    // The database code: "4417" the documents database, "4417wcr" its variant (always
    // enciphered), "7718" the sales and invoices database, "7719" the client registry.
    QString code = QStringLiteral("4417");
};

struct Summary {
    qint64 docs = 0;
    qint64 files = 0;
    QStringList tables;  // in the container, in creation order
};

inline constexpr const char* kDatabaseCode = "4417";
inline constexpr const char* kCatalogueId = "_SAMPLE001";
// The catalogue id and name of the sample of a code.
QString catalogueIdOf(const QString& code);
QString catalogueNameOf(const QString& code);
bool knownCode(const QString& code);

// The folder is written beside the target first and replaces it only when complete. Header
// dates of the tables come from the clock; everything else from the seed and the size.
platform::Result<Summary> generate(const Options& options, const platform::Clock& clock);

// The update code of the sample: "VS_4417_2026_05_20260501".
QString updateCode();

}  // namespace sampledb
