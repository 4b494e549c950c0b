#pragma once
// What a report wizard offers and runs, without a window: the titles of its reports, the
// parameter page each asks for, and the run of a report (its data routine and its build).
// The wizard window (reportwizard.h) shows the pages and tells what a run says.

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "platform/docx.h"

namespace xbase {
class Database;
class Value;
}  // namespace xbase

namespace reports {

// A marked row of the browser's result set: the document's key and its stored name.
struct MarkedRow {
    QString id;
    QString nameua;
};

// How a run reports how far it is and learns that it is to stop; empty members do nothing.
struct RunHooks {
    std::function<bool()> cancelled;            // asked every few thousand rows
    std::function<void(int percent)> progress;  // of the whole run, 0..100
    bool stop() const { return cancelled && cancelled(); }
    void tell(int percent) const {
        if (progress) progress(percent);
    }
};

// What the wizards work on: the database open in the browser and what the browser holds.
struct ReportContext {
    const xbase::Database* db = nullptr;              // the container edb
    QString programFolder;                            // its Reports folder holds the templates
    std::function<QString(const QString&)> decipher;  // clear text of a stored value
    bool isen = false;                                // some field is stored enciphered
    int numtab = 1;           // the browser's left page when the wizard opened
    QString dbmem;            // the database title, for the bookmark base
    QList<MarkedRow> marked;  // the marked rows (tree page: GroupCursor, else SearchResult)
    QStringList favourites;   // the ids of every row of the favourites
    QDate today;
    RunHooks hooks;
};

// The wizard's pages: the choice, and the parameter pages.
enum Page {
    NoPage = 0,
    Choice = 1,
    Period = 2,
    Issue = 3,
    ListOrCount = 4,
    CardKind = 6,
    Waiting = 8
};

// The parameters as the pages hold them.
struct Params {
    QDate from, to;   // Page2
    QString classId;  // the classification box of the page shown; empty: no filter
    bool favouritesOnly = false;
    int month = 1, year = 2000;  // Page3
    QString monthText;           // Page3's month text box, where the wizard has one
    int option = 1;              // Page4 or Page6
};

// Where the wizard stands after a run: the choice (step 1), the report's parameter page
// (step 2) or the waiting page (step 2, after a missing template).
enum class After { Choice, Parameters, Waiting };

struct Document {
    QString caption;  // stands for the word processor's window caption; names the file
    platform::DocxDocument doc;
};

struct ReportRun {
    bool cancelled = false;  // stopped by the hooks: nothing to tell or write
    QStringList messages;    // told in order
    After after = After::Choice;
    QStringList heading;      // the heading lines written
    QList<QStringList> rows;  // the table rows as written (a list: numbered)
    std::vector<Document> documents;
};

class ReportSet {
  public:
    virtual ~ReportSet() = default;
    // The titles of the reports (zvit), in the order of the list.
    virtual QStringList titles() const = 0;
    // The parameter page of the report at a position (from 1); NoPage: it runs at once.
    virtual Page page(int position) const = 0;
    // What the step from the choice says instead of going on (a report still in the making,
    // a database that does not fit the report); empty: it goes on.
    virtual QString refusal(int position) const {
        Q_UNUSED(position);
        return QString();
    }
    // The data routine and the build of the report at a position.
    virtual ReportRun run(int position, const Params& params) = 0;
    // The same wizard over another context (the worker's own database handle and hooks).
    virtual std::unique_ptr<ReportSet> over(const ReportContext& context) const = 0;

    // The window's additions.
    virtual bool favouritesBox() const { return false; }  // "Тільки  вибране" on Page2
    virtual bool monthTextBox() const { return false; }   // Text1 on Page3
    virtual bool noteLine() const { return false; }       // Label4 on Page2
    virtual QString noteFor(int position) const {
        Q_UNUSED(position);
        return QString();
    }
    virtual QString countCaption() const { return QStringLiteral("Кількісний аналіз"); }
    virtual QString iconFile() const { return QString(); }
};

// The wizard of a database code, from the fixed list of the codes that have one; nothing
// for any other code.
std::unique_ptr<ReportSet> wizardFor(const QString& code, const ReportContext& context);
bool hasWizard(const QString& code);

}  // namespace reports
