#pragma once
// Writes whole CDX files: each tag is built bottom-up from its sorted entries into packed
// leaves, interior levels and the tag directory, then the file replaces the old one by rename.

#include <QString>
#include <vector>

#include "platform/result.h"
#include "platform/text.h"
#include "xbase/cdx.h"

namespace xbase {

struct CdxWriteOptions {
    platform::CodePage codePage = platform::CodePage::Windows1251;  // of the expressions
};

// The whole file from these tags (any order; the directory is sorted by name).
platform::Status writeCdxFile(const QString& path, std::vector<CdxTagSpec> tags,
                              const CdxWriteOptions& options = {});

// What to do when the tag being rebuilt is kept in a collation other than MACHINE.
enum class CdxCollationPolicy {
    Refuse,            // fail: we cannot compute that collation's weights
    ConvertToMachine,  // rebuild it in MACHINE order
};

// Rebuilds one tag (adds it when absent), keeping the others as they are stored.
platform::Status replaceCdxTag(const QString& path, CdxTagSpec tag,
                               CdxCollationPolicy policy = CdxCollationPolicy::Refuse,
                               const CdxWriteOptions& options = {});

// Removes one tag; the file is rewritten with the rest.
platform::Status deleteCdxTag(const QString& path, const QString& name,
                              const CdxWriteOptions& options = {});

}  // namespace xbase
