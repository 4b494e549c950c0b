#pragma once
// The field list chooser: which fields of the documents table one field list holds
// (FullFieldList, ShortFieldList, GridFieldList, FavorFieldList) and in which order. The
// rows carry a tick and, when ticked, a two-digit position in the order of ticking.

#include <QList>
#include <QString>
#include <optional>

#include "model/fielddefinitions.h"
#include "search/infodov.h"

class QTableWidget;
class QToolButton;

namespace search {

struct FieldChoiceRow {
    QString rcount;  // "01".."99" when ticked, else ""
    bool rvalue = false;
    QString rfname;    // lower case
    QString rfnameua;  // display name
};

// The offered rows: the list's items that name an offered field, ticked and numbered in list
// order, then every other offered field of the table in definition order, unticked.
QList<FieldChoiceRow> chooserRows(const model::FieldDefinitions& defs, const QString& list,
                                  const QString& table, const QString& listKey);

// The click of the tick box, after the box took its new value: a tick gets the next
// position; a cleared tick gives up its position and the higher ones move down by one.
void chkfield(QList<FieldChoiceRow>& rows, int row);
void clearMarks(QList<FieldChoiceRow>& rows);

// The ticked fields in position order joined by ","; for GridFieldList the rows "nameua" and
// "caption" also, ticked or not, an unticked one before every ticked field.
QString chooserResult(const QList<FieldChoiceRow>& rows, const QString& listKey);

// The window, on the reference-book window's frame (its moving, counter and grid g1, which
// it fills itself). Enter confirms and gives the list; Esc, the exit button and the close box
// leave without a result.
class dov_tabfld : public infodov {
    Q_OBJECT
  public:
    dov_tabfld(QList<FieldChoiceRow> rows, const QString& table, const QString& listKey,
               QWidget* parent = nullptr, const QString& programFolder = QString());

    // Modal: the new list, or nothing when the user left without confirming.
    static std::optional<QString> choose(const QString& databaseFolder, const QString& list,
                                         const QString& table, const QString& listKey,
                                         QWidget* parent = nullptr);

    std::optional<QString> result() const { return result_; }
    const QList<FieldChoiceRow>& rows() const { return rows_; }
    QTableWidget* g1() const { return grid_; }
    void top_end() override;
    QToolButton* hdrchk() const { return hdrchk_; }
    void confirm();

  protected:
    void keyPressEvent(QKeyEvent* e) override;

  private:
    void fill();
    void sortBy(int column);
    void go(int row);

    QList<FieldChoiceRow> rows_;
    QList<int> order_;  // rows_ indexes in the order shown
    QString key_;
    std::optional<QString> result_;
    QTableWidget* grid_ = nullptr;
    QToolButton* hdrchk_ = nullptr;
    int sortColumn_ = -1;
    bool ascending_ = true;
    bool filling_ = false;
};

}  // namespace search
