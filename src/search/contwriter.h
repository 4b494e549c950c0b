#pragma once
// Writes one word index table (rowid C(80), word C(30), tags ROWID and WORD) into new files
// that nobody else sees yet: the records go out in large buffered writes instead of one
// append each, and the structural index is written whole at the end.

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QString>
#include <memory>
#include <vector>

#include "platform/result.h"
#include "xbase/cdx.h"

namespace search {

class ContWriter {
  public:
    // Creates the empty table at dbfPath (its .cdx beside it); fails when a file is there.
    static platform::Result<std::unique_ptr<ContWriter>> create(const QString& dbfPath);
    ~ContWriter();
    ContWriter(const ContWriter&) = delete;
    ContWriter& operator=(const ContWriter&) = delete;

    const QString& dbfPath() const { return dbfPath_; }
    QString cdxPath() const;
    quint32 rowCount() const { return rows_; }

    // savecontext: the words of one text, one row each, with the source row's id as text.
    platform::Status savecontext(const QString& text, const QString& rowid);
    // Writes the record count, the end byte, the index and the index flag; the table is
    // complete only when this succeeded.
    platform::Status finish();
    // Deletes the files (an unfinished build).
    void discard();

  private:
    ContWriter() = default;
    platform::Status flush();

    QString dbfPath_;
    QFile file_;
    int headerLength_ = 0;
    int recordLength_ = 0;
    quint32 rows_ = 0;
    QByteArray buffer_;
    // The distinct ids and words, and which of them each row holds: the tags' keys are put in
    // order by counting rather than by comparing rows.
    struct Keys {
        QHash<QByteArray, quint32> index;
        std::vector<QByteArray> keys;
        std::vector<quint32> rows;
        quint32 add(const QByteArray& key);
        std::vector<xbase::CdxEntry> sortedEntries() const;
    };
    Keys rowids_, words_;
};

}  // namespace search
