#pragma once
// The search condition editor's rules: the field chooser, the page of the chosen field, and
// the building of one condition into the query (through the field descriptor's builders),
// the readable sentence, the record filter and the child table the filter names. The window
// (searchconditionbox.h) holds the controls and copies their values into `input`.
//
// Both the query and the filter are made from one ConditionModel, so they describe the same
// documents.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "model/fld.h"
#include "search/conditiontext.h"

namespace model {
class Configuration;
}

namespace search {

struct ChooserRow {
    QString label;
    QString key;  // the column of the main table, or _comments, _findfiles, _pcomments
};

// The values of the controls of pages 1 to 7 that a condition is built from.
struct ConditionInput {
    QString text;                      // Combo2 of pages 1 and 2
    QStringList history;               // its drop-down history
    int textOption = 1;                // Optiongroup1 of pages 1 and 2
    int numberOption = 1;              // 1 "в інтервалі", 2 "дорівнює"
    QString numberValue;               // Edit1
    QString numberLow, numberHigh;     // Edit3, Edit4
    bool lowOn = true, highOn = true;  // Check1, Check2
    int dateOption = 1;
    std::optional<QDate> date1, date2;  // none: the picker's box is cleared
    QString refText;                    // page 6 Edit1
    QString refKey;                     // its tag: the picked key
    bool subLevels = false;
    int flagOption = 1;
};

class searchcondition {
  public:
    // The open database whose descriptors the conditions are built on; it outlives this.
    explicit searchcondition(model::Configuration& oConfig);

    // Fills the chooser and chooses its first row.
    void initialize();
    const QList<ChooserRow>& rows() const { return rows_; }
    int currentRow() const { return row_; }
    // Chooses a chooser row: sets SearchFLD and the page. A row that is neither a field nor a
    // pseudo-field tells "Field Not Found!!!" and leaves everything as it was (false).
    bool chooseField(int row);

    int activePage() const { return page_; }
    model::fld* SearchFLD() const { return searchFld_; }
    // The chosen field is a list's field: only the first two text options are offered.
    bool isList() const { return list_; }

    ConditionInput input;

    // Builds the condition of the active page. False on a refusal (told to the user), with
    // the query and sentence emptied and the filter and child table kept.
    bool createsearchconditions();
    // The filter and the child table from the active page.
    void umowa();
    // The condition of the active page as the builders and the filter take it.
    ConditionModel conditionModel() const;

    std::optional<model::SearchQuery> sqlcondition;
    QString textcondition;
    QString fxpumova;
    QString xxxtable;

  private:
    void tell(const QString& text, int type, const QString& title) const;
    std::optional<model::SearchQuery> wordSearch();

    model::Configuration& config_;
    QList<ChooserRow> rows_;
    int row_ = -1;
    int page_ = 0;
    model::fld* searchFld_ = nullptr;
    bool list_ = false;
};

// The field definitions as the open database has them open (alias dbsettings), in order.
std::vector<model::FieldDefinition> openDefinitions(model::Configuration& config);

// The width of the stored words of a field's word index; the usual width when the table or
// its column is not open.
int storedWordWidth(model::Configuration& config, const QString& fieldKey);

// Cuts the word parameters of a word search to the stored width, as the index keeps them.
void cutWordParameters(model::SearchQuery& query, int width);

}  // namespace search
