#pragma once
// Viewers per file extension: the program's own table data\RegExt, and the desktop's file
// associations standing where the system registry's were (the default application of the
// extension's MIME type). The look-ups keep their results: a program, or nothing.

#include <QList>
#include <QString>
#include <optional>

#include "platform/result.h"

namespace platform {
class Launcher;
}

namespace catalogue {

struct RegExtRow {
    QString ext;       // upper case, without trailing blanks
    QString progname;  // trimmed
};

// data/RegExt.dbf of a program folder, matched case-blind.
QString regExtTablePath(const QString& programFolder);

// Every live row in table order; a missing table reads as no rows.
platform::Result<QList<RegExtRow>> readRegExt(const QString& tablePath);

// Rewrites the table whole: one row per entry in order, the extension in upper case cut
// to 5 characters, useit false. Refuses an extension listed twice.
platform::Status writeRegExt(const QString& tablePath, const QList<RegExtRow>& rows);

// The upper-case extension of a file name ("" without one).
QString extensionOf(const QString& fileName);

// The first row for the extension (compared in upper case), trimmed program; nothing when
// no row has it.
std::optional<QString> viewerFor(const QList<RegExtRow>& rows, const QString& extension);

// What the browser does with an attached file.
struct ViewerChoice {
    QString program;  // the viewer to run with; empty: the desktop's associated program
    QString notice;   // a passing notice to show first (a viewer that is not there)
};
// rows: the table as it stands now; atOpen: the table as it stood when the browser opened.
ViewerChoice chooseViewer(const QList<RegExtRow>& rows, const QList<RegExtRow>& atOpen,
                          const QString& fileName);

// An extension's association as the desktop has it.
struct Association {
    QString typeName;  // the MIME type
    QString program;   // the full path of the program its default application runs
};

class Associations {
  public:
    explicit Associations(platform::Launcher& launcher) : launcher_(launcher) {}

    // Extensions of more than 3 characters are never found (the look-up keeps that rule);
    // letter case does not matter. Nothing when the type has no default application or its
    // program cannot be found.
    std::optional<Association> lookup(const QString& extension);

    // The modes of registryx: 1 the path, 2 "Так" when the program file exists else "Ні",
    // 3 the last character of the type's name, any other the path followed by the type's
    // name; not found gives "В реестрі відсутня інформація про розширення".
    QString registryx(const QString& extension, int pfind);
    std::optional<QString> getAssociatedApp(const QString& extension);

    // The four values of wregistrKR: a single blank each, and the one that belongs to the
    // extension (compared exactly, in upper case: PDF, HTM, DOC, CHM) gets the path.
    struct Kat {
        QString ww_kat = QStringLiteral(" ");
        QString iw_kat = QStringLiteral(" ");
        QString wms_kat = QStringLiteral(" ");
        QString ww_chm = QStringLiteral(" ");
    };
    Kat wregistrKR(const QString& extension);

    // The program that shows web pages (the one HTM files open with); "" when none.
    QString browserProgram();

  private:
    platform::Launcher& launcher_;
};

}  // namespace catalogue
