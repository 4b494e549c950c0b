#pragma once
// The synchronisation of the documents with their files: each document whose fpdf names a
// file gets txf 1 when the file lies in the folder of attached files (the .PDF and .PD forms
// of a name stand for each other) and NULL when it does not; flag3, where the table has it,
// takes the marks of a present file ("81" for an unmarked document, "83" for one marked
// "82") and gives them back when the file is gone. Other flag3 codes are never touched.

#include <QHash>
#include <QString>
#include <memory>
#include <optional>

#include "platform/result.h"

namespace xbase {
class Table;
}

namespace flags {

class Progress;

// Case-blind lookup of stored relative paths under one folder; each folder's listing is
// read once.
class FolderFiles {
  public:
    explicit FolderFiles(QString root);
    ~FolderFiles();
    bool contains(const QString& stored);

  private:
    struct Listing;
    const Listing& listing(const QString& folder);
    QString root_;
    QHash<QString, std::shared_ptr<Listing>> listings_;
};

// flag3 after the check of the file, from the stored code (nullopt: NULL).
std::optional<QString> flag3After(const std::optional<QString>& stored, bool found);

struct TextSyncResult {
    uint32_t visited = 0;
    uint32_t found = 0;
};

// The pass over the documents table (deleted rows left out), with the progress window.
platform::Result<TextSyncResult> synchroniseTexts(xbase::Table& docs, const QString& filesFolder,
                                                  Progress* progress);

}  // namespace flags
