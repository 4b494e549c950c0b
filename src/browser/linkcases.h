#pragma once
// What a value link of a card asks for: a related document's card, a reference value's card,
// or an attached file. An attached file's name is taken only as a bare file name (no folder,
// no "..", no drive), so a link can open nothing outside the database's files folder.

#include <QString>
#include <optional>

namespace browsing {

struct LinkCase {
    enum class Kind { Related, AttachedFile, ReferenceValue, EmptyFileName, BadFileName };
    Kind kind = Kind::ReferenceValue;
    QString key;       // upper case
    QString value;     // upper case, "%20" as blanks
    QString fileName;  // AttachedFile: the bare name; BadFileName: the name refused
};

// Key and value as the link carries them.
LinkCase linkCase(const QString& key, const QString& value);

// The name when it is a bare file name; nothing otherwise.
std::optional<QString> bareFileName(const QString& name);

// The attached file in the folder: the name matched case-blind, a missing PDF looked for as
// PD and the other way round. The path as built (the first form) when neither is there.
QString attachedFilePath(const QString& folder, const QString& name, bool* found = nullptr);

}  // namespace browsing
