#pragma once
// What the settings dialog reads and stores, apart from its widgets: the program-wide keys
// of data\settings, the order mailbox's password kept protected, the database's field lists
// in its field definitions and the print fields of its display schema.

#include <QList>
#include <QString>
#include <optional>
#include <utility>

#include "catalogue/userssettings.h"
#include "platform/result.h"

namespace platform {
class UserSecret;
}

namespace catalogue {

struct SettingsValues {
    bool messbase = true;
    bool messprg = true;
    QString comments = QStringLiteral("All");   // All, User, Shared, None
    QString findfiles = QStringLiteral("All");  // All, Main, Change, None
    QString backupPath;
    QString updatePath;
    QString libPath;
    QString libCount = QStringLiteral("All");  // All, El, Mat, None
    bool libComm = true;
    QString povdani = QStringLiteral("1");  // 1 as a table, 2 sequentially
    QString zhurnallPath;                   // multi-user mode only
    QString orderEmail;
    QString orderSMTP;
    QString orderPort;
    QString orderLogin;
    QString orderPassword;  // in clear while the dialog holds it
    // Stored protected under another person's key: this person sees it empty, and it is kept
    // as stored unless they type a new one.
    bool orderPasswordOfAnother = false;
    // OrderSSL as stored: "0" or empty and "1" mail through the SSL sender, "2" through the
    // program's own SMTP client.
    QString orderSSL;
    QString orderCAFile;  // extra certificates the SSL sender trusts

    bool operator==(const SettingsValues&) const = default;
};

// The OrderSSL choice a stored value makes: "0" (also empty or no number) and "1" the SSL
// sender, "2" (any other number) the program's SMTP client.
QString orderSSLChoice(const QString& stored);

// Appends the missing keys (stored at once), then reads every key by its exact caption. A
// choice outside its words reads as its last option ("None"), Povdani by its number. A
// protected password is deciphered; one stored in clear earlier is taken as it stands.
platform::Result<SettingsValues> loadSettingValues(const QString& tablePath, bool multiUser,
                                                   platform::UserSecret& secret);
// Writes each key into its first row; ZhurnallPath only in multi-user mode. The password is
// stored protected (a clear one found on loading is thereby protected too).
platform::Status saveSettingValues(const QString& tablePath, const SettingsValues& values,
                                   bool multiUser, platform::UserSecret& secret);

// The field definitions' main row (the first with fieldtype -1) of a database folder.
platform::Result<QString> readFieldList(const QString& databaseFolder, const QString& listKey);
// Stores a field list under its key in the main row's values, through the one property
// text writer.
platform::Status savetodb(const QString& databaseFolder, const QString& listKey,
                          const QString& list);

// The print fields of the display schema in use (user as the browser names it).
platform::Result<QList<PrintField>> readPrintFields(const QString& databaseFolder,
                                                    const QString& user);
// Writes the ticks into the schema in use when some tick differs from what was read: the old
// file is kept as usersSettings.xxx, the new one written to a temporary file that replaces
// it only when complete. Returns whether the file was written.
platform::Result<bool> savePrintFields(const QString& databaseFolder, const QString& user,
                                       const QList<PrintField>& read,
                                       const QList<PrintField>& ticked);

// The rows of the database's setusers that the dialog edits: "_meseldoc_" (the first row of
// that marker, for the whole database), "_fvlsave_" and "_color_" of this computer.
struct DatabasePreferences {
    bool meseldoc = false;  // warn when a shown document's file is missing
    bool fvlsave = false;   // keep the favourites on exit
};
// Reads the two switches, appending a missing row with TSET 0 (the appended rows stay, as
// they do when the dialog is cancelled). Fails when the container has no setusers.
platform::Result<DatabasePreferences> readDatabasePreferences(const QString& databaseFolder,
                                                              const QString& computer);
platform::Status saveDatabasePreferences(const QString& databaseFolder, const QString& computer,
                                         const DatabasePreferences& prefs);

// The document states of the container's kst with their colours (Windows RGB numbers: red
// in the lowest byte), from this computer's "_color_" row; "backcolor" and missing colours
// are the background colour. Nothing when the container has no kst.
struct StateColours {
    QStringList states;
    QList<quint32> colours;
};
platform::Result<std::optional<StateColours>> readStateColours(const QString& databaseFolder,
                                                               const QString& computer,
                                                               quint32 background);
// stand and colord as the browser and the row hold them: "," then each item and ",".
QString standText(const StateColours& c);
QString colordText(const StateColours& c, std::optional<quint32> asBackcolor = std::nullopt);
// Stores the row (appended when missing), the background colour written as "backcolor".
platform::Status saveStateColours(const QString& databaseFolder, const QString& computer,
                                  const StateColours& colours, quint32 background);

}  // namespace catalogue
