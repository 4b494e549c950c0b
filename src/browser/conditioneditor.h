#pragma once
// The search page's condition editor: the search library's condition control placed on the
// page, and its dialog "Умова пошуку" for the additional condition, over one open
// configuration.

#include "browser/searchpanel.h"
#include "search/referenses.h"

namespace model {
class Configuration;
}
namespace search {
class searchconditionbox;
}

namespace browsing {

class ConditionEditor : public SearchConditionEditor {
  public:
    // The configuration outlives the editor; the box is owned by its parent widget.
    ConditionEditor(model::Configuration& config, search::TreeFiller filltree,
                    QWidget* parent = nullptr);

    search::searchconditionbox* box() const { return box_; }

    QWidget* widget() override;
    int activePage() const override;
    bool createsearchconditions() override;
    std::optional<model::SearchQuery> sqlcondition() const override;
    QString fxpumova() const override;
    QString xxxtable() const override;
    CommentSearch commentPage() const override;
    FileSearch filePage() const override;
    LibrarySearch libraryPage() const override;
    std::optional<ComposedCondition> askCondition() override;
    void whenPageShown(std::function<void(int)> shown) override;

  private:
    model::Configuration& config_;
    search::TreeFiller filltree_;
    search::searchconditionbox* box_ = nullptr;
};

}  // namespace browsing
