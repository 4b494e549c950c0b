#pragma once
// The markup of RTF report templates: elements in square brackets inside an ordinary RTF
// body (data-source declarations, band and group markers, field elements with a format, a
// special function, a style and a colour), and the format codes that turn a value into the
// text written to the document. The engine that walks a template is rtfreport.h.

#include <QByteArray>
#include <QChar>
#include <QDateTime>
#include <QString>

#include "xbase/value.h"

namespace rtf {

// An element's raw bytes split into what the word processor left inside the brackets
// (control words and braces, written before the element's output) and the element's text.
struct CleanElement {
    QString text;      // decoded from Windows-1251
    QByteArray moved;  // control words and braces, in order
};
CleanElement cleanElement(const QByteArray& raw);

enum class ElementKind {
    Declaration,  // [<name.dbf] or [<alias:name]: opens a section
    SectionEnd,   // [name>] of the section's data source
    DetailOpen,   // [<detal]
    DetailClose,  // [detal>]
    GroupOpen,    // [<field]
    GroupClose,   // [field>]
    Page,         // [_page_]
    Field,        // everything else
};

struct Marker {
    ElementKind kind = ElementKind::Field;
    QString name;  // the marker text: source name, band name, or the name and ">"
};

// Whether the element text is a marker (holds "<" or ">" but no "if(", "iif(" or ";").
bool isMarkerText(const QString& text);
// The kind of an element; currentSource is the source declared last, in lower case.
Marker classifyElement(const QString& text, const QString& currentSource);

// A field element's parts.
struct FieldElement {
    QString format;  // with its "%", or empty
    QString specf;   // "sum", "cnt", another text as written (lower case), or empty
    QString expr;    // the expression
    QString style;   // style expression, or empty
    QString colour;  // colour expression, or empty
};
FieldElement parseFieldElement(const QString& text);

// Type letters of elements: C text, N number, I integer, B double, Y currency, D date,
// T date and time, L logical, M memo; 0 for a type that prints nothing.
char typeLetter(xbase::FieldType type);
// The format used when an element has none.
QString defaultFormat(char type, int decimals);

// What a format needs to know besides the value.
struct FormatContext {
    char type = 'C';  // the element's type letter
    int width = 0;    // the element's width and decimals, for "f" and "g" without a point
    int decimals = 0;
    QChar dateSeparator = u'.';
};
// The text that a format makes of a value; empty for a null value or a kind the code does
// not serve.
QString formatValue(const xbase::Value& value, const QString& format, const FormatContext& ctx);

// A number as STR(value, width, decimals) writes it: fewer decimals when they do not fit,
// asterisks when the integer part does not; width 0 means no limit.
QString fixedNumber(double value, int width, int decimals);

// Text for the document: "\", "{" and "}" escaped, so that a value cannot change the
// document's structure, and the letters beyond ASCII as \uN with their Windows-1251 byte as
// the fallback (\uN? for those the code page lacks), inside a group of their own. " \line "
// (how the order table breaks the lines of one field) and, for memo values, carriage returns
// (as " \par ") stay line breaks.
QByteArray rtfText(const QString& text, bool memo);

}  // namespace rtf
