#pragma once
// The files behind the print list and the order list: the structure from the display schema,
// the list XML built document by document, its rendering, and the saved print list.

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

#include "ordering/xmlcreator.h"
#include "platform/result.h"

namespace ordering {

// What the list windows take from the browser.
struct ListContext {
    ListSource source;
    std::optional<QString> schemaXml;  // the current display schema; nothing when none
    QString htmFolder;                 // the program's htm folder
    QString dbFolder;                  // the database folder
    QString bdId;                      // the database code
    QStringList ids;                   // document keys of the list, in order
};

inline constexpr int kPrintListLimit = 1000;
inline constexpr int kOrderListLimit = 300;

// The question asked when a list holds more rows than its limit.
QString overLimitQuestion(int limit);

class PrintListFiles {
  public:
    explicit PrintListFiles(ListContext context) : c_(std::move(context)) {}
    const ListContext& context() const { return c_; }
    QString path(const QString& name) const;

    // htm\PrintOptions.xml from the schema's print-list structure.
    platform::Status readsettings();
    // htm\Print.xml: the structure of PrintOptions.xml and the documents' data.
    platform::Status createxml();
    // The body of Print.xml rendered by ShowList.xsl, and of PrintOptions.xml by
    // PrintOptions.xsl.
    platform::Result<QString> renderList() const;
    platform::Result<QString> renderOptions() const;

    // A saved list; fails when the file exists or cannot be written.
    static platform::Status savehtml(const QString& fileName, const QString& body,
                                     const QString& htmFolder);

  private:
    ListContext c_;
};

// What the options page shows for one fld: its check box and, for a level, its list box.
struct OptionControl {
    bool shown = false;
    std::optional<QString> showType;
};
// The options page's entries into htm\PrintOptions.xml; a fld without a control keeps its
// attributes.
platform::Status applyPrintOptions(const QString& optionsFile,
                                   const QHash<QString, OptionControl>& controls);

// Builds a list document: schema structure under listTag, data of every id.
platform::Status buildListXml(const ListContext& c, const QString& listTag, const QString& xsl,
                              int limit, const QString& target);
// Builds from a structure file (LIST/structure/fld) instead of the schema.
platform::Status buildListXmlFrom(const ListContext& c, const QString& structureFile,
                                  const QString& xsl, int limit, const QString& target);

}  // namespace ordering
