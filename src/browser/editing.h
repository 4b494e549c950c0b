#pragma once
// What the browser hands to the record editor: a new document, the documents it lists, and
// the deletion of documents (BrowserEditing of the editor; tests put their own in its place).
// Documents go by their iff.

#include <QStringList>

namespace browsing {

class browser;

class RecordEditing {
  public:
    virtual ~RecordEditing() = default;
    // A new document in the record editor, saved when the editor leaves it modified.
    virtual void newDocument(browser& owner) = 0;
    // Each document in turn in the record editor, saved when modified; a window closed
    // without "Ok" ends the run.
    virtual void editDocuments(browser& owner, const QStringList& iffs) = 0;
    // Removes the documents' rows with the rows of their child lists; false when nothing was
    // removed (the reason has been told).
    virtual bool deleteDocuments(browser& owner, const QStringList& iffs) = 0;
};

}  // namespace browsing
