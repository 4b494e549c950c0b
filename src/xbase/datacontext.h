#pragma once
// A data context: the open tables (by alias), the cursors and the session settings that one
// window or one open database works in. A window makes its own or works in its opener's
// (contexts are shared by pointer). Closing a context closes everything it opened.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "platform/result.h"
#include "xbase/cursor.h"
#include "xbase/expr.h"
#include "xbase/recordset.h"
#include "xbase/table.h"

namespace xbase {

class DataContext {
  public:
    // Opens a table as a record set. The default opens a work area (index orders, seek and
    // the index lookups queries use).
    using TableOpener = std::function<platform::Result<std::unique_ptr<RecordSet>>(
        const QString& path, OpenMode mode)>;

    explicit DataContext(TableOpener opener = {});
    ~DataContext();
    DataContext(const DataContext&) = delete;
    DataContext& operator=(const DataContext&) = delete;

    // The opener's context when there is one, else a new context of our own.
    static std::shared_ptr<DataContext> ownOrShared(const std::shared_ptr<DataContext>& opener,
                                                    TableOpener tableOpener = {});

    // Settings (SET EXACT, SET DATE, SET CENTURY, SET DELETED): new sets take them; changing
    // them passes them on to every open set.
    const ExprSettings& settings() const { return settings_; }
    void setSettings(const ExprSettings& settings);
    // The current container (SET DATABASE TO), a path as stored; empty for none.
    const QString& currentDatabase() const { return database_; }
    void setCurrentDatabase(const QString& path) { database_ = path; }
    // Functions the program adds for the expressions of this context.
    FunctionRegistry& functions() { return functions_; }
    const FunctionRegistry& functions() const { return functions_; }

    // USE path ALIAS alias: the alias defaults to the file's base name. Fails when the alias is
    // taken or not an identifier, or when the table does not open.
    platform::Result<RecordSet*> openTable(const QString& path, const QString& alias = {},
                                           OpenMode mode = OpenMode::Shared);
    // Takes an opened set under an alias (a table opened some other way, a query result).
    platform::Result<RecordSet*> add(const QString& alias, std::unique_ptr<RecordSet> set);
    // A new empty cursor under an alias.
    platform::Result<Cursor*> createCursor(const QString& alias, std::vector<ColumnDef> columns);
    // Puts a cursor under an alias, closing the cursor that had it (INTO CURSOR). Fails when a
    // table has the alias.
    platform::Result<Cursor*> putCursor(const QString& alias, std::unique_ptr<Cursor> cursor);

    // By alias without regard to case; nullptr when nothing is open under it.
    RecordSet* find(const QString& alias) const;
    Cursor* cursor(const QString& alias) const;  // nullptr also when the alias is a table
    bool isCursor(const QString& alias) const;
    bool isOpen(const QString& alias) const { return find(alias) != nullptr; }
    QStringList aliases() const;
    // A name that no set of this context has (the system's unique names).
    QString uniqueAlias() const;

    // SELECT alias: the set that unqualified commands act on; empty when none.
    bool select(const QString& alias);
    QString selected() const { return selected_; }

    bool close(const QString& alias);
    void closeAll();

  private:
    struct Entry {
        QString alias;
        std::unique_ptr<RecordSet> set;
        bool cursor = false;
    };
    platform::Status checkAlias(const QString& alias) const;
    int indexOf(const QString& alias) const;

    TableOpener opener_;
    ExprSettings settings_;
    QString database_;
    FunctionRegistry functions_;
    std::vector<Entry> sets_;
    QString selected_;
};

}  // namespace xbase
