#pragma once
// The browser's open database and the steps of opening and closing it that need no window:
// the rights test, the database model, the settings rows, info.dbf, the folder of attached
// files, the caption. The window runs these and lays itself out around them.

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>

#include "browser/documentbase.h"
#include "platform/result.h"

namespace platform {
class Messages;
class RunContext;
}  // namespace platform
namespace kernel {
class Administration;
}  // namespace kernel

namespace browsing {

// One line of Errors.log: method, tab, line, then the seven items of the failure each after
// a tab (".NULL." for an absent one).
QString errorLogLine(const QString& method, int line, const QStringList& items);
// Appends the line, followed by a line feed and a carriage return, to Errors.log in the
// program folder.
platform::Status appendErrorLog(const QString& programFolder, const QString& line);

struct SessionServices {
    platform::RunContext* context = nullptr;
    platform::Messages* messages = nullptr;
    kernel::Administration* administration = nullptr;
    DocumentBaseFactory factory;
    // Whether the program has a documents database open already.
    std::function<bool()> databaseOpen;
};

class BrowserSession {
  public:
    enum class Refusal { None, AlreadyOpen, NoRight, NoDatabase };

    explicit BrowserSession(SessionServices services);
    ~BrowserSession();

    // Steps 1 to 4 and the database-side steps after them. On a refusal the database is
    // closed again and the reason has been told.
    Refusal open(const QString& catalogueId, const QString& mainTable);
    // The database-side closing steps; the context is closed with everything in it.
    void close();
    bool isOpen() const { return base_ != nullptr; }

    DocumentBase* oConfig() { return base_.get(); }
    xbase::DataContext* context() { return base_ ? &base_->context() : nullptr; }

    // Properties.
    QString fconfid, iddata, fdatapath, dbid, filepath, longfilepath, caption;
    QString comments, findfiles, libcount, libcomm;
    // Whether the settings table had the keys LibCount and LibComm at all.
    bool libcountSet = false, libcommSet = false;
    int povdani = 1;
    bool fpex = false, feldoc = false, notset = false;
    bool _isen = false, _typecrypt = false;
    QString settingsFilePath;  // the settings row FilePath as LoadSettings read it

    // LoadSettings: the rows of data\settings whose caption names a property.
    void LoadSettings();
    // The folder of the external files as stored in info.dbf (relative to the database
    // folder or full); filepath is its short form when that folder exists.
    void setFilePath(const QString& text);

  private:
    void readInfo();
    void settleFilePath();
    void nullEmptyFlags();
    void openCommentTables();
    // The database's preference rows of setusers that the opening reads: feldoc.
    void readPreferences();

    SessionServices s_;
    std::unique_ptr<DocumentBase> base_;
};

}  // namespace browsing
