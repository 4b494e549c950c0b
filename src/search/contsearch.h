#pragma once
// Word search over one word index table: the ids of the source rows that hold every search
// word, matched from the start of a stored word through the WORD tag, or anywhere in it by a
// scan. Search words go through searchWordKey first, so they compare as the index stored them.

#include <QSet>
#include <QString>
#include <QStringList>

#include "platform/result.h"

namespace search {

enum class WordMatch { BeginsWith, Contains };

// The rowid values (trimmed) of rows matching all words; no words give none.
platform::Result<QSet<QString>> findRowIds(const QString& contTablePath, const QStringList& words,
                                           WordMatch match);

}  // namespace search
