#pragma once
// The PDF links of the saved queries window's panes: the file a link names in the document
// folder, the viewer that shows it and the look-up of the viewer the desktop associates
// with PDF files (getpdfprog), which keeps what it found in the settings table.

#include <QString>
#include <QStringList>
#include <optional>

namespace platform {
class Launcher;
class Messages;
}  // namespace platform

namespace search {

// The file of a link whose address ends in "PDF" (any case): the address without
// "about:blank", its first ".pdf" (any case) turned into ".pd", in the document folder.
// Nothing for another address, and for one that would leave the folder.
std::optional<QString> pdfLinkFile(const QString& address, const QString& documentFolder);

// The lines of a pane as HTML: each line's text as it stands, its PDF file names as links;
// a line break after every line, or only between them.
QString pdfLinkedHtml(const QStringList& lines, bool breakEach = true);

// What the panes need of the browser's settings.
struct PdfViewing {
    QString documentFolder;
    QString pdfviewer;
    QString settingsTable;  // data\settings, where getpdfprog keeps the viewer it found
    platform::Launcher* launcher = nullptr;
};

// The desktop's program for PDF files, when its file exists: it becomes pdfviewer and is
// written under PDFViewer to the settings table. False when there is none.
bool getpdfprog(PdfViewing& v);

// A click on a pane's link. Only PDF links act: a missing document folder or viewer is told
// (the viewer may be looked up on Yes), else the viewer starts with the file, in its folder.
// True when the viewer was started.
bool openPdfLink(const QString& address, PdfViewing& v, platform::Messages* messages);

}  // namespace search
