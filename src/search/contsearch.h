#pragma once
// Word search over one word index table: the ids of the source rows that hold every search
// word, matched from the start of a stored word or anywhere in it. Search words go through
// searchWordKey first (cut to the table's stored word width), so they compare as the index
// stored them.
//
// Nothing reads the table from end to end: "begins with" seeks the WORD tag; "contains" scans
// the distinct words of the WORD tag's keys (kept per index file while the file stays the
// same) and then seeks each matching word. The rows found give their rowid through the
// table's records. Several words are intersected as sorted id lists from the rarest word on;
// a word far more common than the ids still left is checked through the ROWID tag instead of
// being read in full.

#include <QString>
#include <QStringList>
#include <vector>

#include "platform/result.h"

namespace search {

enum class WordMatch { BeginsWith, Contains };

// The rowid values (trimmed) of the rows matching all words, sorted by their stored bytes and
// without repeats; no words give none.
platform::Result<std::vector<QString>> findRowIds(const QString& contTablePath,
                                                  const QStringList& words, WordMatch match);

}  // namespace search
