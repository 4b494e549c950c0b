#pragma once
// Word search over one word index table: the ids of the source rows that hold every search
// word, matched from the start of a stored word or anywhere in it. Search words go through
// searchWordKey first (cut to the table's stored word width), so they compare as the index
// stored them.
//
// No search reads the table from end to end. "Begins with" reads the run of keys with that
// start from the WORD tag. For "contains" the distinct words of the tag's keys, with the
// number of index rows of each, are read once per index file (and kept while the file stays
// the same) and scanned for the key. Several search words are answered from the rarest on:
// each next word's ids are intersected with those left. An id is the source row of an index
// row: read from the row itself until the table's runs (where the rowid stays the same; a
// source row's index rows stand together) are mapped, which a background pass does once the
// table is first searched, and from the map after that.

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

// When the runs of a table opened for a search are mapped: in the background (the program),
// never or at once, before the search (tests of either way of finding ids).
enum class RunsMapping { Background, Never, AtOnce };
void setRunsMapping(RunsMapping mapping);

}  // namespace search
