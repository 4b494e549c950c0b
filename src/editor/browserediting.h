#pragma once
// The record editor behind the browser's editing commands: a document's record value tree
// in the HTML record editor, saved when it comes back modified; and the deletion of
// documents with the rows of their child lists.

#include <functional>

#include "browser/editing.h"
#include "editor/edithtml.h"

namespace model {
class Configuration;
}

namespace editor {

class BrowserEditing : public browsing::RecordEditing {
  public:
    explicit BrowserEditing(platform::Messages* messages) : messages_(messages) {}

    void newDocument(browsing::browser& owner) override;
    void editDocuments(browsing::browser& owner, const QStringList& iffs) override;
    bool deleteDocuments(browsing::browser& owner, const QStringList& iffs) override;

    // Called with every editor before it runs, nested ones too (tests drive them from here).
    std::function<void(edithtml&)> onEditor;
    // The services the editors get over the owner's database.
    EditorServices services(model::Configuration& config);

  private:
    bool edit(browsing::browser& owner, class classFld& root);
    platform::Messages* messages_;
};

}  // namespace editor
