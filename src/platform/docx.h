#pragma once
// The one writer of word-processing documents (Office Open XML, .docx): a zip of XML parts,
// read and written through minizip, the main part edited through libxml2. A document starts
// blank or from a template; it takes paragraphs and tables built from rows, fills rows into a
// template's table through its model row, and writes text after bookmarks by name.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <utility>

#include "platform/result.h"

namespace platform {

class DocxDocument {
  public:
    // A text piece of a paragraph; a non-empty bookmark name puts a bookmark after the text.
    struct Piece {
        QString text;
        QString bookmark;
        bool bold = false;
    };

    static DocxDocument blank();
    // Reads a .docx file (a template or any document); fails when it is no zip or has no
    // word/document.xml.
    static Result<DocxDocument> open(const QString& path);

    DocxDocument(DocxDocument&&) noexcept;
    DocxDocument& operator=(DocxDocument&&) noexcept;
    ~DocxDocument();

    // Appends to the body (before the section properties). A line break ("\n" or "\r")
    // starts a new paragraph.
    void addParagraph(const QString& text, bool bold = false, int pointSize = 0);
    void addParagraph(const QList<Piece>& pieces);
    // How a table built from rows looks.
    struct TableStyle {
        // Column widths in twentieths of a point; empty: equal widths over the page.
        QList<int> widths;
        bool headingRow = false;  // the first row bold
        bool doubleRule = false;  // a double line under the first row
        QString fontName;         // empty: the document's
        int pointSize = 0;        // 0: the document's
        // Single cells, (row, column) from 0.
        QList<std::pair<int, int>> boldCells, italicCells;
    };
    // A bordered table, one row per list, the first row bold as the heading when asked.
    // Column widths in twentieths of a point; empty: equal widths over the page.
    void addTable(const QList<QStringList>& rows, bool headingRow, const QList<int>& widths = {});
    void addTable(const QList<QStringList>& rows, const TableStyle& style);
    // A page header of its own made of pieces (bookmarks there stay out of the body's way).
    void setHeader(const QList<Piece>& pieces);

    // The number of tables in the body, in document order.
    int tableCount() const;
    // Writes the rows into the table (0-based, document order) at its model row (0-based):
    // each row a copy of the model row with the texts put after each cell's contents (a line
    // break in a text starts a new paragraph of the cell), in order; the model row itself
    // goes. Fails when there is no such table or row.
    Status fillTable(int table, int modelRow, const QList<QStringList>& rows);
    // The same, but the model row stays below the rows written (a totals row, say), and the
    // new rows take its formatting without its texts.
    Status insertRows(int table, int modelRow, const QList<QStringList>& rows);
    // Writes texts after the contents of the cells of one row, as fillTable does.
    Status fillRow(int table, int row, const QStringList& values);
    // The number of rows of a table; -1 when there is no such table.
    int rowCount(int table) const;
    // Writes the text after the bookmark of that name, in the body or a page header or
    // footer; fails when there is none.
    Status fillBookmark(const QString& name, const QString& text);

    // The body's text, paragraphs by line, table cells by tab (for checks and logs).
    QString plainText() const;

    // Writes the package to the file (through a temporary file and a rename).
    Status save(const QString& path) const;
    // The same, given up when `stop` says so (asked at each megabyte written); nothing of the
    // file is left then.
    Status save(const QString& path, const std::function<bool()>& stop) const;

  private:
    DocxDocument();
    Status copyRows(int table, int modelRow, const QList<QStringList>& rows, bool keepText);
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// The MIME type of .docx files.
QString docxMimeType();

}  // namespace platform
