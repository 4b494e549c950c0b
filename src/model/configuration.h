#pragma once
// One open documents database: its catalogue entry, information table, field definitions
// and display schema, the private data context in which its tables are open (`dbsettings`,
// the container `edb`, `main` = `docs` in the order of its tag Id), and one field
// descriptor per definition row. It renders cards and lists (CreateHTMLTable), describes
// the result grids' columns (SetGridSetting) and deciphers stored values (decrypt).

#include <QDate>
#include <QHash>
#include <QString>
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "model/fld.h"
#include "model/gridcolumns.h"
#include "platform/result.h"

namespace platform {
class Clock;
class RunContext;
}  // namespace platform

namespace xbase {
class DataContext;
class Database;
}  // namespace xbase

namespace model {

class Cription;

// A display schema as the catalogue's reader hands it over: its name, its XML, and the
// reader's own object for the windows that work on it.
struct DisplaySchema {
    QString name;
    QString xml;
    std::any native;
};

// Reads the schema of a user from a schema file. Failure: the file is missing or not XML.
// Nothing: the file has no schema for the user (nor a default one to copy).
using SchemaLoader = std::function<platform::Result<std::optional<DisplaySchema>>(
    const QString& file, const QString& user)>;

// The settings of the browser window that card rendering reads.
struct CardOptions {
    bool c_enabled = false;
    std::optional<QString> libcount;  // "All", "El", "Mat"; nothing when not text
    std::optional<QString> libcomm;
    std::optional<QString> comments;  // "All", "Shared", "User", "None"
    QString computerName;             // of this workstation
};

// Addresses that the notices name; settings of the installation.
struct SupplierContacts {
    QString updatePhone = QStringLiteral("(044) 000-00-00");
    QString shopAddress = QStringLiteral("https://shop.vessar.example");
    QString versionPage = QStringLiteral("https://vessar.example/version");
};

// The notices shown when a database opens (computed apart from the opening for testing).
struct NoticeInput {
    QString code;        // info.id
    QString fullName;    // info.name
    QString crntupdate;  // info.crntupdate
    QString flagupdate;  // info.flagupdate
    QDate today;
    bool messbase = false;   // settings Messbase begins with "1"
    QString actbdFile;       // ActBD_4417.txt in the program folder
    QString versionFile;     // Updates/TempVes/VerVessar.txt (may be missing)
    QString programVersion;  // empty when it cannot be read
    SupplierContacts contacts;
};
// The text to show (empty: nothing), updating ActBD_4417.txt for database "4417".
QString openingNotices(const NoticeInput& in);
// dd.mm.yyyy parts of an update code / flag time; nothing when not a real calendar date or
// a year after the current one.
std::optional<QDate> updateCodeDate(const QString& crntupdate, const QString& code, int thisYear);
std::optional<QDate> flagUpdateDate(const QString& flagupdate, int thisYear);
// Versions compared part by part as numbers ("3.10" is newer than "3.9"); > 0 when a is
// newer than b.
int compareVersions(const QString& a, const QString& b);

class Configuration {
  public:
    struct Environment {
        platform::RunContext* run = nullptr;  // program folder, messages, version
        const Cription* cipher = nullptr;     // the main window's crypt1
        SchemaLoader schemas;                 // none: the schema file must exist, no schema
        platform::Clock* clock = nullptr;     // none: the current clock
        SupplierContacts contacts;
        QString user = QStringLiteral("defaultuser");  // the user object's name
    };

    // Opens the database of a catalogue entry. A refusal has told the user what the opening
    // requires (through the run's messages) and carries that text.
    static platform::Result<std::unique_ptr<Configuration>> create(const QString& id,
                                                                   const QString& mainTable,
                                                                   const Environment& env);
    ~Configuration();
    Configuration(const Configuration&) = delete;
    Configuration& operator=(const Configuration&) = delete;

    QString caption;
    QString bdid;
    QString crntupdate, psblupdate, lastupdate, typeupdate;
    QString dbpath;
    QString settingfilename;
    QString UserSettings;
    std::optional<DisplaySchema> Schema;
    fld* maintbl = nullptr;
    QString fullName;  // info.name

    QString dbFolder() const { return folder_; }
    xbase::DataContext& context() { return *context_; }
    const std::shared_ptr<xbase::DataContext>& sharedContext() const { return context_; }
    xbase::Database& edb() { return *edb_; }
    platform::RunContext& run() { return *env_.run; }
    CardOptions& cardOptions() { return card_; }
    const CardOptions& cardOptions() const { return card_; }

    // Members by field key, letter case ignored; nullptr when there is none.
    fld* member(const QString& key) const;
    const std::vector<std::unique_ptr<fld>>& members() const { return members_; }

    // The HTML of a member: style 0 template, 1 table, 2 card; list type 1 short, 2 full.
    // A rendering that fails gives the red error block; a key without a member fails.
    platform::Result<QString> CreateHTMLTable(const QString& key, const QString& keyColumn,
                                              const QString& keyValue, int outStyle, int listType);
    // The field columns of a result grid whose record source is the cursor named by tag.
    platform::Result<GridColumns> SetGridSetting(const QString& tag);
    // The favourites grid's columns after the designation: the FavorFieldList fields, each
    // under its name, flags with their picture table (RefPicture, else RefName).
    platform::Result<GridColumns> SetFavorSetting();
    // Creates the descriptors of a field-definition file.
    bool LoadConfig(const QString& fileName = QString());
    QString decrypt(const QString& value) const;
    xbase::Value decrypt(const xbase::Value& value) const;
    QString Encrypt(const QString& value) const;
    // Whether the selected set of the data context has the column (trimmed, any case).
    bool Field_yes(const QString& column) const;

    // Opens a table of the container under its own name when it is not open; the set.
    platform::Result<xbase::RecordSet*> openShared(const QString& table);
    // The selected set of the data context; nullptr when none.
    xbase::RecordSet* current() const;
    platform::Clock& clock() const;
    QString programFolder() const;

  private:
    platform::Result<GridColumns> columnsOf(const QString& tag, const QStringList& names,
                                            bool favourites);
    explicit Configuration(const Environment& env);
    // The documents table's row wins over any other row of code -1, whichever comes last.
    void setMainTbl(fld* f);
    friend class fld;

    Environment env_;
    CardOptions card_;
    QString folder_;
    std::shared_ptr<xbase::DataContext> context_;
    std::unique_ptr<xbase::Database> edb_;
    std::vector<std::unique_ptr<fld>> members_;
    QHash<QString, fld*> byKey_;  // upper-cased key
};

}  // namespace model
