#pragma once
// The saved queries of the program's data folder: searches.dbf (one row per query) and
// conditions.dbf (its conditions as strings "<field><negated><comparison><text>"), their
// readable texts, and the shipped tables with a few queries.

#include <QString>
#include <QStringList>
#include <vector>

#include "platform/result.h"

namespace search {

struct SavedQuery {
    double id = 0;
    QString caption;
    uint32_t recno = 0;
};

// One condition string read into its four items (field and comparison from 1).
struct QueryCondition {
    int field = 1;
    bool negated = false;
    int comparison = 1;
    QString text;
    static QueryCondition parse(const QString& value);
    QString toString() const;
};

const QStringList& queryFields();       // "Назва", "Позначення", ...
const QStringList& queryComparisons();  // " починається з ", ...
inline const QString kNewCondition = QStringLiteral("<1><0><1><>");

// parscondition: the readable text of fields 1 and 2; the other fields read the same way.
QString parscondition(const QString& value);
// htmlforp3: the condition as composed, four links with an empty address.
QString htmlforp3(const QueryCondition& c);

class SavedQueries {
  public:
    explicit SavedQueries(QString dataFolder) : folder_(std::move(dataFolder)) {}
    // The queries that are not deleted, in table order.
    platform::Result<std::vector<SavedQuery>> queries() const;
    // The condition strings of a query, in table order.
    platform::Result<QStringList> conditions(double id) const;
    // Marks the query's row deleted; its conditions stay.
    platform::Status remove(const SavedQuery& q) const;

  private:
    QString folder_;
};

// Writes data/searches.dbf and data/conditions.dbf with the shipped queries when missing.
platform::Status writeShippedQueries(const QString& dataFolder);

}  // namespace search
