#pragma once
// Shared pieces of the report wizards: reading the container's tables, the class filter,
// the texts of values, and the three ways of making a document (the list build, the row
// fill, the bookmark fill) over the .docx writer.

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "platform/docx.h"
#include "platform/result.h"
#include "reports/reportset.h"
#include "xbase/value.h"

namespace xbase {
class Database;
class Reader;
class Table;
}  // namespace xbase

namespace reports {

// The rows of a container table that are not deleted, with the asked fields in their order
// (a field the table lacks reads as null). A table the container lacks has no rows.
struct Rows {
    QStringList fields;
    std::vector<std::vector<xbase::Value>> rows;
    bool present = false;
    int col(const QString& name) const;
};
// With hooks, asked to stop every few thousand rows: then it fails with an empty message.
platform::Result<Rows> readRows(const xbase::Database& db, const QString& table,
                                const QStringList& fields, const RunHooks* hooks = nullptr);
// A walk over the rows of a container table that are not deleted, for the long reads: each
// asked field's value is decoded once for each distinct stored form (names, dates and sums
// repeat), and the run's hooks hear the share of the table read and are asked to stop every
// few thousand rows. A field the table lacks reads as null; a table the container lacks has
// no rows.
class TableScan {
  public:
    // Progress runs from `fromPercent` at the first row to `toPercent` at the last.
    TableScan(const xbase::Database& db, const QString& table, const QStringList& fields,
              const RunHooks& hooks, int fromPercent = 0, int toPercent = 0);
    ~TableScan();
    TableScan(const TableScan&) = delete;
    TableScan& operator=(const TableScan&) = delete;

    // Moves to the next row; false at the end, on a failure or when asked to stop.
    bool next();
    const xbase::Value& value(int column);
    // The value as text() gives it.
    const QString& text(int column);
    // The stored bytes of a plain character field trimmed of blanks (equal for equal texts);
    // the text's bytes for any other field.
    QByteArray key(int column);
    // Empty when the walk ended at the table's end.
    QString failure() const { return failure_; }
    bool stopped() const { return stopped_; }

  private:
    struct Column;
    struct Entry;
    const Entry& entry(int column);
    const RunHooks& hooks_;
    int from_, to_;
    std::unique_ptr<xbase::Table> table_;
    std::unique_ptr<xbase::Reader> reader_;
    std::vector<Column> columns_;
    quint64 rows_ = 0;
    bool stopped_ = false;
    QString failure_;
};

// Whether the container's table has a field.
bool hasField(const xbase::Database& db, const QString& table, const QString& field);

// A value as text, trimmed; null and non-text values give their plain form.
QString text(const xbase::Value& v);
// A date as DD.MM.YYYY; empty for a null or empty date.
QString dateText(const xbase::Value& v);
QString dateText(const QDate& d);
// A number with that many decimals; empty for null.
QString numberText(const xbase::Value& v, int decimals = 0);
// Null, or nothing but blanks.
bool emptyValue(const xbase::Value& v);

// The class codes of every document (docs_ca, by trimmed iff), in table order.
using ClassCodes = QHash<QString, QStringList>;
ClassCodes classCodes(const xbase::Database& db);
// The class filter: some code of the document, trimmed, begins with the class id, trimmed.
bool inClass(const ClassCodes& codes, const QString& iff, const QString& classId);

// A template in the program folder's Reports; empty when the file is not there.
QString templatePath(const QString& programFolder, const QString& file);

// A column of a list: its heading and width in centimetres.
struct ListColumn {
    QString heading;
    double cm = 2.5;
};

struct ListSpec {
    QString templateFile;  // in Reports
    QString caption;
    QStringList heading;        // the heading lines
    QList<ListColumn> columns;  // the first is the running number
    QList<QStringList> rows;    // the cells after the running number
};

// The list build: the template's document with the heading lines, an empty paragraph and a
// table of a bold heading row with a double line beneath and one row per record, numbered
// from 1, in Times New Roman 12; the bookmarks base and today filled. A missing template
// gives the message and leaves the wizard waiting.
ReportRun buildList(const ReportContext& context, const ListSpec& spec);

// Twentieths of a point for centimetres.
int twips(double cm);

}  // namespace reports
