#pragma once
// Escaping for the HTML that the cards put together. Values of the database are text and go
// through htmlText() or htmlAttribute(); the HTML that the system keeps (comments written in
// the record editor) goes through sanitizeHtml(), since the view runs script.

#include <QString>

namespace model {

// Text as HTML text: & < > " and ' become references.
QString htmlText(const QString& text);

// Text for an attribute value in double quotation marks: the same references, so a value
// can never end the attribute or the element.
QString htmlAttribute(const QString& text);

// Kept HTML rebuilt from a list of harmless elements and attributes: formatting, tables,
// lists, links and pictures. Script and style elements, frames, objects, SVG and MathML go
// with their content; other unknown elements lose only their tags; comments and
// declarations go. Event attributes (on...), ids and names go; an href or src survives
// only with no scheme or one of http, https, ftp, mailto, file and vessar (pictures also
// data:image/ other than SVG); a style survives only without url(), expression() and
// escapes. Text is escaped again, elements left open are closed at the end and stray end
// tags dropped, so the fragment cannot reach into the page around it.
QString sanitizeHtml(const QString& html);

}  // namespace model
