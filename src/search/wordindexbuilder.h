#pragma once
// The build of a database's word index: the container taken exclusively, each ticked field's
// cont_ table written anew from the source table's live rows into new files beside the
// container. Only when every field's table is complete do they take the old ones' places, so
// a build that stops or is cancelled before that leaves every file of the database as it was.

#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "platform/result.h"
#include "search/indexfields.h"

namespace platform {
class Clock;
class Messages;
}  // namespace platform

namespace xbase {
class Database;
}

namespace search {

class DisplayFunctions;

// 100 × (fields done + row number ÷ rows) ÷ fields.
double buildPercent(int fieldsDone, quint32 recno, quint32 rows, int fields);
// Seconds left: elapsed × 100 ÷ percent − elapsed; nothing while the shown (whole)
// percentage is still 0, when there is nothing to estimate from.
std::optional<qint64> secondsLeft(double elapsedSeconds, double percent);
// "  7 %" and "  12 c.": whole numbers three and four places wide.
QString percentText(double percent);
QString secondsLeftText(std::optional<qint64> seconds);

// TypeCrypt of the main row (id "docs", code -1) of the folder's dbsettings.dbf, or of
// db2settings.dbf when the older file is gone; false when neither says "1".
bool readTypeCrypt(const QString& databaseFolder);

struct BuildProgress {
    double percent = 0;
    std::optional<qint64> secondsLeft;
};

class WordIndexBuilder {
  public:
    enum class Outcome { NothingTicked, Refused, Failed, Cancelled, Done };

    struct Hooks {
        std::function<void()> started;                       // progress cleared, picture on
        std::function<void(const QString& caption)> field;   // the field being built
        std::function<void(const BuildProgress&)> progress;  // after each source row
        std::function<void()> finished;                      // "Готово", picture off
        // Asked after each source row; false cancels the build (until the new tables start
        // to take the old ones' places).
        std::function<bool()> keepGoing;
    };

    // typecrypt is the run's flag that the cipher behind the display functions reads; the
    // build sets it from the database.
    WordIndexBuilder(const QString& databaseFolder, const DisplayFunctions& functions,
                     bool& typecrypt, platform::Messages& messages, platform::Clock& clock);

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    // Builds the ticked fields in order, telling the user what went wrong.
    Outcome build(const QList<IndexField>& ticked);

    // The container path of the database folder (edb.dbc, found case-blind).
    static QString containerPath(const QString& databaseFolder);

  private:
    // A field's new table, complete, not yet in its place.
    struct Written {
        QString name, dbf, cdx;
    };
    // Fails with cancelled set when keepGoing said no.
    platform::Result<Written> writeField(xbase::Database& db, const IndexField& field, int done,
                                         int count, qint64 startMs, bool* cancelled);
    platform::Status install(xbase::Database& db, const QString& name, const QString& newDbf,
                             const QString& newCdx);

    QString folder_;
    const DisplayFunctions& functions_;
    bool& typecrypt_;
    platform::Messages& messages_;
    platform::Clock& clock_;
    Hooks hooks_;
};

}  // namespace search
