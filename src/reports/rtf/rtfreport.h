#pragma once
// The RTF report engine (the program's `rtfeport`): renders a template written in the markup
// of rtftemplate.h into an RTF document, section by section over each section's data source
// (a table file of the work folder, or a table the caller has open), or opens a template for
// editing. Runs synchronously in the caller's data context.

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "xbase/value.h"

namespace platform {
class Clock;
class Launcher;
class Messages;
}  // namespace platform
namespace xbase {
class DataContext;
}

namespace rtf {

// What the engine sees of its caller.
struct RtfEnvironment {
    // The caller's open tables: "alias:" sources and "table.field" names. May be null.
    xbase::DataContext* data = nullptr;
    // The named values the caller has set ("m.name" in expressions); names in any case.
    std::function<std::optional<xbase::Value>(const QString& name)> namedValue;
    platform::Messages* messages = nullptr;  // notices and stop boxes; none: not shown
    platform::Launcher* launcher = nullptr;  // opens templates and documents; none: not opened
    QString currentFolder;             // the work folder without mode bit 1; empty: the process's
    platform::Clock* clock = nullptr;  // today for "_date_" and the like; null: the current clock
    // Brings the top-level window that bears the caption to the top before rendering.
    std::function<void(const QString& caption)> raiseWindow;
};

// Mode bits.
inline constexpr int kModeTemplateFolder = 1;  // the work folder is the template's folder
inline constexpr int kModeDoNotOpen = 16;      // do not open the document after writing it

struct RtfRun {
    QString action =
        QStringLiteral("runrep");  // "rundial" opens the template, anything else renders
    QString templatePath;
    int mode = kModeTemplateFolder;
    QString caption = QStringLiteral("RtfEPORT");
    int charset = 204;
    QString outputName;
};

// The arguments as the program passes them: action, template, mode, caption, character set,
// output name, with the defaults for those left out.
RtfRun rtfRunFromArguments(const QStringList& args);

struct RtfResult {
    bool ok = false;      // the document was written (or the template handed to its program)
    QString document;     // its path
    bool opened = false;  // handed to the desktop's program
    QString failure;      // the message of a failure that ended the run
    // Elements that printed nothing because they could not be rendered, each once:
    // "[element text]: why".
    QStringList problems;
};

RtfResult rtfeport(const RtfRun& run, const RtfEnvironment& env);
inline RtfResult rtfeport(const QStringList& args, const RtfEnvironment& env) {
    return rtfeport(rtfRunFromArguments(args), env);
}

}  // namespace rtf
