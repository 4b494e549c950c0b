#include "browser/conditioneditor.h"

#include <QStackedWidget>

#include "search/searchconditionbox.h"

namespace browsing {

namespace {
TextMode modeOf(int option) {
    return option == 2 ? TextMode::Begins : option == 3 ? TextMode::Equals : TextMode::Contains;
}
}  // namespace

ConditionEditor::ConditionEditor(model::Configuration& config, search::TreeFiller filltree,
                                 QWidget* parent)
    : config_(config), filltree_(std::move(filltree)) {
    box_ = new search::searchconditionbox(config_, filltree_, parent);
    box_->initialize();
}

QWidget* ConditionEditor::widget() { return box_; }

int ConditionEditor::activePage() const { return box_->activePage(); }

void ConditionEditor::whenPageShown(std::function<void(int)> shown) {
    QObject::connect(box_->SearchBOX, &QStackedWidget::currentChanged, box_,
                     [shown = std::move(shown)](int index) { shown(index + 1); });
}

bool ConditionEditor::createsearchconditions() { return box_->createsearchconditions(); }

std::optional<model::SearchQuery> ConditionEditor::sqlcondition() const {
    return box_->logic().sqlcondition;
}

QString ConditionEditor::fxpumova() const { return box_->logic().fxpumova; }

QString ConditionEditor::xxxtable() const { return box_->logic().xxxtable; }

CommentSearch ConditionEditor::commentPage() const {
    CommentSearch s;
    s.text = box_->commentText();
    s.mode = modeOf(box_->commentOption());
    return s;
}

FileSearch ConditionEditor::filePage() const {
    FileSearch s;
    s.choice = box_->fileChoice() < 1 ? 1 : box_->fileChoice();
    s.mode = modeOf(box_->fileOption());
    s.text = box_->fileText();
    return s;
}

LibrarySearch ConditionEditor::libraryPage() const {
    LibrarySearch s;
    s.table = box_->noteKind() < 1 ? 1 : box_->noteKind();
    s.text = box_->noteText();
    // Only the tests of the chosen table take part: the others' controls are disabled.
    if (s.table == 1) {
        s.korDate = box_->noteDate(0);
    } else {
        s.regDate = box_->noteDate(1);
        s.comeDate = box_->noteDate(2);
        s.leaveDate = box_->noteDate(3);
        s.lang = box_->noteLanguage();
        s.origin = box_->noteOriginal();
    }
    return s;
}

std::optional<ComposedCondition> ConditionEditor::askCondition() {
    search::SearchConditionResult res;
    search::SearchCondition dialog(config_, res, filltree_, box_->window());
    if (dialog.exec() != QDialog::Accepted || !res.res) return std::nullopt;
    ComposedCondition c;
    c.res = *res.res;
    c.textres = res.textres.value_or(QString());
    c.umowares = res.umowares.value_or(QString());
    c.tableres = res.tableres.value_or(QString());
    return c;
}

}  // namespace browsing
