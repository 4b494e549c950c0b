#pragma once
// Word search over one word index table: the ids of the source rows that hold every search
// word, matched from the start of a stored word or anywhere in it. Search words go through
// searchWordKey first (cut to the table's stored word width), so they compare as the index
// stored them.
//
// Nothing reads the table from end to end for one word. "Begins with" reads the run of keys
// with that start from the WORD tag. For "contains" the distinct words of the tag's keys, with
// the number of index rows of each, are read once per index file (and kept while the file stays
// the same) and scanned for the key. Of several search words only the one with the fewest index rows is read from the
// tag; the others are looked for in the index rows of the ids it gave (a source row's index rows
// stand together), so the id lists shrink from the rarest word on.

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
