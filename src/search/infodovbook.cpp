/*
 * Loads one table of the database as a list of rows and answers what a grid over it needs: texts,
 * pictures, sorting, filtering, searching and export. open reads the definitions and picks the
 * books, then showTable builds columns_ from the definitions and copies the undeleted records into
 * rows_. After that rows_ stays as loaded: sorting and filtering only rearrange order_, a list of
 * indexes into rows_, and current_ is a position in order_. A filter condition becomes an
 * expression tree that is bound to the table's fields and tested row by row.
 */
#include "search/infodovbook.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "model/propertytext.h"
#include "platform/text.h"
#include "xbase/database.h"
#include "xbase/table.h"

namespace search {

using xbase::FieldType;
using xbase::Value;

namespace {

// The fixed format of cvar and of the worksheet stamp. Shown cells and typed dates go by the
// member dateFormat instead, so a change here does not reach them.
const QString kDateFormat = QStringLiteral("dd.MM.yyyy");

// These type groups decide how conditionTree and find read the typed text. Logical is in none of
// them: conditionTree has its own branch for it, and find matches nothing in such a column.
bool isNumberType(FieldType t) {
    return t == FieldType::Numeric || t == FieldType::Float || t == FieldType::Integer ||
           t == FieldType::Double || t == FieldType::Currency;
}
bool isTextType(FieldType t) {
    return t == FieldType::Character || t == FieldType::Varchar || t == FieldType::Memo;
}
bool isDateType(FieldType t) { return t == FieldType::Date || t == FieldType::DateTime; }

// Both sides of a comparison must pass through this one function, or letters would match in one
// place and differ in another.
QString upper(const QString& s) { return platform::toUpper(s); }

// The text of a key value as a guide or picture lookup compares it.
QString keyText(const Value& v) {
    // An empty key means "no picture": picture() stops on it before it looks into a guide.
    if (v.isNull() || v.isBlank()) return {};
    // Numbers get no padding and no trailing zeros, so 5.0 becomes "5" and also meets a text key
    // "5 " once that is trimmed. cvar would give "5.0000", which would not match.
    if (v.isNumber()) return QString::number(v.asNumber(), 'g', 15);
    if (v.isText()) return v.asText().trimmed();
    return InfoDovBook::cvar(v);
}

// The shown rows seen through the expression interfaces: fields bind to their column of the
// table, and a row's values are read in place.
class RowRecords : public xbase::RecordSchema, public xbase::RecordSource {
  public:
    // The table is needed only while an expression is bound; evaluation reads nothing but the row
    // given to setRow.
    explicit RowRecords(const xbase::Table& t) : table_(t) {}
    // The slot handed out is the field's index in the table, and fieldValue uses the same number
    // to index the row. The two must stay in step. A name with an alias is refused, since there is
    // only one table here.
    std::optional<xbase::FieldBinding> bindField(const QString& alias,
                                                 const QString& name) const override {
        if (!alias.isEmpty()) return std::nullopt;
        const int i = table_.fieldIndex(name);
        if (i < 0) return std::nullopt;
        const xbase::Field& f = table_.field(i);
        return xbase::FieldBinding{i, f.type, f.length, f.decimals};
    }
    Value fieldValue(int slot) const override {
        return row_ && slot >= 0 && size_t(slot) < row_->size() ? (*row_)[size_t(slot)] : Value();
    }
    // A constant: the rows carry no record number once loaded, and deleted records were left out
    // by showTable.
    int recno() const override { return 1; }
    bool deleted() const override { return false; }
    // The row is borrowed, not copied. It has to outlive the evaluation that follows, and each row
    // needs its own call before the test.
    void setRow(const std::vector<Value>* row) { row_ = row; }

  private:
    const xbase::Table& table_;
    const std::vector<Value>* row_ = nullptr;
};

// Orders two values for sortBy: below zero when a comes first. One number or one date among the
// two is enough to choose that way of comparing, and the other side is converted to it.
int compareValues(const Value& a, const Value& b) {
    if (a.isNumber() || b.isNumber()) {
        const double x = a.asNumber(), y = b.asNumber();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.isDate() || a.isDateTime() || b.isDate() || b.isDateTime()) {
        const QDateTime x = a.asDateTime(), y = b.asDateTime();
        if (x == y) return 0;
        // An invalid date goes before a valid one, so such rows stand first when ascending and
        // last when descending.
        if (!x.isValid()) return -1;
        if (!y.isValid()) return 1;
        return x < y ? -1 : 1;
    }
    if (a.isLogical() || b.isLogical()) return int(a.asLogical()) - int(b.asLogical());
    // Trimmed and upper-cased, so padding and letter case do not affect the order; the comparison
    // goes by character code, not by a locale's alphabet.
    return upper(a.asText().trimmed()).compare(upper(b.asText().trimmed()));
}

}  // namespace

InfoDovBook::InfoDovBook() = default;
InfoDovBook::~InfoDovBook() = default;

// Opens the database of the folder and builds the list of books from the definition rows. No table
// is shown yet; that takes init_1 or showTable, and both refuse to work until the database is
// open.
platform::Status InfoDovBook::open(const QString& path) {
    cdbpath = path;
    oldbase.clear();
    const QString folder = QDir::fromNativeSeparators(path);
    auto db = xbase::Database::open(QDir(folder).filePath(QStringLiteral("edb.dbc")));
    if (!db) return platform::Status::fail(db.message());
    edb_ = std::move(*db);
    auto defs =
        model::FieldDefinitions::read(QDir(folder).filePath(QStringLiteral("db2settings.dbf")));
    if (!defs) return platform::Status::fail(defs.message());
    defs_ = defs->rows();
    books_.clear();
    for (const model::FieldDefinition& r : defs_) {
        const QString id = r.id.trimmed(), caption = r.caption.trimmed();
        if (r.fieldtype != model::fieldtype::OtherTable || r.nameua.trimmed().isEmpty()) continue;
        // A definition counts as a book only when its id ends with its caption, in any letter
        // case, and the id has at most one underscore. With the caption "GOODS", the id "T_GOODS"
        // passes, while "T_GOODS_NAME" fails both tests.
        if (caption.isEmpty() || !upper(id).endsWith(upper(caption))) continue;
        if (id.count(u'_') > 1) continue;
        books_.push_back({r.nameua.trimmed(), id, r.fieldtype});
    }
    std::stable_sort(books_.begin(), books_.end(), [](const DovBook& a, const DovBook& b) {
        return upper(a.nameua) < upper(b.nameua);
    });
    return platform::Status::ok();
}

// Forgets the shown table but keeps the database, the definitions, the loaded guides and the last
// search text. The sort column goes back to -1, so removeFilter does not sort a new table by a
// column of the old one.
void InfoDovBook::close() {
    table_.reset();
    columns_.clear();
    rows_.clear();
    order_.clear();
    ownPictures_.clear();
    filter_ = nullptr;
    current_ = -1;
    sortColumn_ = -1;
    pictureField_ = -1;
}

// Finds the book by its shown name, ignoring case and outer spaces, and shows its table. The loop
// has no break, so of two books with the same name the later one in the list is taken.
platform::Status InfoDovBook::init_1(const QString& ldovname) {
    if (!edb_) return platform::Status::fail(QStringLiteral("База не відкрита"));
    const DovBook* book = nullptr;
    for (const DovBook& b : books_)
        if (platform::equalsNoCase(b.nameua, ldovname.trimmed())) book = &b;
    if (!book) return platform::Status::fail(QStringLiteral("Довідник не знайдено: ") + ldovname);
    return showTable(book->id);
}

// Loads a table in a fixed order: definitions, columns, rows, pictures, then the row order. Each
// step uses the one before it. The previous table is closed first, so after a failure it is no
// longer shown.
platform::Status InfoDovBook::showTable(const QString& table, const QStringList& defaultFields,
                                        DovShow how) {
    if (!edb_) return platform::Status::fail(QStringLiteral("База не відкрита"));
    const QString name = table.trimmed();
    close();
    oldbase = name;

    // treeset: the definition rows of the table, by id.
    std::vector<const model::FieldDefinition*> treeset;
    for (const model::FieldDefinition& r : defs_)
        if (upper(r.id.trimmed()).startsWith(upper(name))) treeset.push_back(&r);
    // Sorted by id so that the searches below, which stop at the first match, do not depend on the
    // order of the rows in the settings table.
    std::stable_sort(treeset.begin(), treeset.end(), [](auto* a, auto* b) {
        return upper(a->id.trimmed()) < upper(b->id.trimmed());
    });
    const model::FieldDefinition* own = nullptr;
    for (auto* r : treeset)
        if (r->fieldtype == 5 || r->fieldtype == 6 || r->fieldtype == -2 || r->fieldtype == -1) {
            own = r;
            break;
        }
    const QString ownValues = own ? own->values : QString();
    // Names the field that ties a row to its picture; without it ownPictures_ stays empty.
    keyfieldname = model::getvalstring(ownValues, QStringLiteral("KeyFieldName"));

    auto opened = edb_->openTable(name);
    if (!opened) return platform::Status::fail(opened.message());
    table_ = std::move(*opened);

    int n = 0;
    QStringList fields =
        model::getvalstring(ownValues, QStringLiteral("EditFieldList")).split(u',');
    // Joining the pieces detects a list with nothing in it: a value of ", ," splits into blanks
    // only, and the caller's fields are used. givenFields forces the caller's fields even when the
    // definition has a list.
    if (how.givenFields || fields.join(QString()).trimmed().isEmpty()) fields = defaultFields;
    for (const QString& item : fields) {
        const QString f = item.trimmed();
        if (f.isEmpty()) continue;
        const int idx = table_->fieldIndex(f);
        // A listed field that the table lacks is dropped without an error. As n grows only after
        // this check, default headers have no gaps: for A, X, B with X absent and B undefined, B
        // is headed "Поле 2".
        if (idx < 0) continue;
        ++n;
        DovColumn c;
        c.field = f;
        c.fieldIndex = idx;
        c.type = table_->field(idx).type;
        c.memo = table_->field(idx).isMemo();
        const model::FieldDefinition* def = nullptr;
        for (auto* r : treeset)
            if (platform::equalsNoCase(r->id.trimmed().mid(name.size() + 1), f)) {
                def = r;
                break;
            }
        if (def) {
            c.header = def->nameua.trimmed();
            // The first setting present decides the kind: LogicType, then RefPicture, then
            // RefPictureGuade. A column with none of them keeps the default kind.
            if (!model::getvalstring(def->values, QStringLiteral("LogicType")).isEmpty())
                c.kind = DovColumn::Kind::Check;
            else if (!model::getvalstring(def->values, QStringLiteral("RefPicture")).isEmpty())
                c.kind = DovColumn::Kind::Picture;
            else if (const QString g =
                         model::getvalstring(def->values, QStringLiteral("RefPictureGuade"));
                     !g.isEmpty()) {
                c.kind = DovColumn::Kind::Guide;
                c.guide = g;
                loadGuide(g);
            }
        } else {
            c.header = QStringLiteral("Поле ") + QString::number(n);
        }
        columns_.push_back(std::move(c));
    }
    dbase2 = name;

    for (uint32_t recno = 1; recno <= table_->recordCount(); ++recno) {
        auto del = table_->isDeleted(recno);
        if (!del) return platform::Status::fail(del.message());
        // Skipping deleted records means that an index into rows_ is not the record number less
        // one: with record 2 of 3 deleted, record 3 has index 1.
        if (*del) continue;
        auto vals = table_->values(recno);
        if (!vals) return platform::Status::fail(vals.message());
        rows_.push_back(std::move(*vals));
    }
    pictureField_ = table_->fieldIndex(QStringLiteral("picture"));
    const int keyField = keyfieldname.isEmpty() ? -1 : table_->fieldIndex(keyfieldname);
    // Pictures are stored under the index into rows_, not the displayed position, so sorting and
    // filtering do not detach them. Each one carries the row's key as its name. A picture kept as
    // text is turned back into bytes through Latin-1.
    if (pictureField_ >= 0 && keyField >= 0)
        for (size_t i = 0; i < rows_.size(); ++i)
            ownPictures_.insert(int(i), {rows_[i][size_t(pictureField_)].isBinary()
                                             ? rows_[i][size_t(pictureField_)].asBinary()
                                             : rows_[i][size_t(pictureField_)].asText().toLatin1(),
                                         keyText(rows_[i][size_t(keyField)])});
    // Must follow the loading of rows_, because it sizes order_ from them. It also sets nzap,
    // which the next line copies into oldzap as the row count before any filter; top_end relies on
    // that.
    removeFilter();
    oldzap = nzap;
    if (!columns_.empty() && how.sortByFirst) sortBy(0, true);
    goTop();
    return platform::Status::ok();
}

// The reverse of the lookup in init_1. A table that open did not accept as a book gives an empty
// string.
QString InfoDovBook::bookName(const QString& table) const {
    for (const DovBook& b : books_)
        if (platform::equalsNoCase(b.id, table.trimmed())) return b.nameua;
    return {};
}

// Reads a guide table once into a hash from key text to picture and name, for the columns of kind
// Guide.
void InfoDovBook::loadGuide(const QString& name) {
    if (guides_.contains(name)) return;
    // The entry is created before the table is opened, so a guide that cannot be read stays there
    // empty and is not tried again for the next column or book.
    QHash<QString, DovPicture>& guide = guides_[name];
    QString key;
    for (const model::FieldDefinition& r : defs_)
        if (platform::equalsNoCase(r.id.trimmed(), name)) {
            key = model::getvalstring(r.values, QStringLiteral("KeyFieldName"));
            break;
        }
    auto t = edb_->openTable(name);
    if (!t) return;
    const int cKey = (*t)->fieldIndex(key), cPic = (*t)->fieldIndex(QStringLiteral("Picture")),
              cName = (*t)->fieldIndex(QStringLiteral("Name"));
    if (cKey < 0) return;
    for (uint32_t recno = 1; recno <= (*t)->recordCount(); ++recno) {
        auto del = (*t)->isDeleted(recno);
        // Unlike showTable, an unreadable record is skipped here and does not fail the whole load:
        // a guide only adds pictures.
        if (!del || *del) continue;
        DovPicture p;
        if (cPic >= 0) {
            auto v = (*t)->value(recno, cPic);
            if (v) p.picture = v->isBinary() ? v->asBinary() : v->asText().toLatin1();
        }
        if (cName >= 0)
            if (auto v = (*t)->value(recno, cName)) p.name = v->asText().trimmed();
        // insert replaces an earlier entry, so when several records share a key the last one
        // counts.
        if (auto k = (*t)->value(recno, cKey)) guide.insert(keyText(*k), p);
    }
}

// Takes a displayed row and a column of columns_, and maps both: the row through order_, the
// column through its fieldIndex. With order_ = {2, 0}, displayed row 0 reads rows_[2]. Anything
// out of range gives an empty value.
Value InfoDovBook::value(int row, int column) const {
    if (row < 0 || row >= rowCount() || column < 0 || column >= int(columns_.size())) return {};
    return rows_[size_t(order_[size_t(row)])][size_t(columns_[size_t(column)].fieldIndex)];
}

QString InfoDovBook::text(int row, int column) const {
    const Value v = value(row, column);
    // Only text values reach columns_ here, and an out-of-range cell yields an empty value, so the
    // index is valid. A memo is cut to 254 characters before trimming, which can leave it shorter
    // still.
    if (v.isText())
        return columns_[size_t(column)].memo ? v.asText().left(254).trimmed()
                                             : v.asText().trimmed();
    return shownText(v);
}

// Dates follow dateFormat; the rest goes through cvar, whose padding is trimmed off, so 12.5 shows
// as "12.5000".
QString InfoDovBook::shownText(const Value& v) const {
    if (v.isDate()) return v.asDate().isValid() ? v.asDate().toString(dateFormat) : QString();
    if (v.isDateTime())
        return v.asDateTime().isValid()
                   ? v.asDateTime().toString(dateFormat + QStringLiteral(" hh:mm:ss"))
                   : QString();
    return cvar(v).trimmed();
}

// Returns null when the cell has no picture. The pointer leads into ownPictures_ or guides_, which
// showTable clears or adds to, so it must not be kept across that call.
const DovPicture* InfoDovBook::picture(int row, int column) const {
    if (row < 0 || row >= rowCount() || column < 0 || column >= int(columns_.size()))
        return nullptr;
    const DovColumn& c = columns_[size_t(column)];
    // A column of this kind shows the row's own picture, taken from the table's "picture" field,
    // whichever field the column itself names.
    if (c.kind == DovColumn::Kind::Picture) {
        auto it = ownPictures_.constFind(order_[size_t(row)]);
        return it == ownPictures_.cend() ? nullptr : &*it;
    }
    if (c.kind != DovColumn::Kind::Guide) return nullptr;
    const QString k = keyText(value(row, column));
    if (k.isEmpty()) return nullptr;
    auto g = guides_.constFind(c.guide);
    if (g == guides_.cend()) return nullptr;
    auto it = g->constFind(k);
    return it == g->cend() ? nullptr : &*it;
}

// Gives the index into rows_, which stays the same under sorting and filtering. Together with
// displayedRow it lets a caller find a row again after the order has changed.
int InfoDovBook::rowIndex(int displayed) const {
    return displayed >= 0 && displayed < rowCount() ? order_[size_t(displayed)] : -1;
}

// Gives -1 for a row that the filter hides.
int InfoDovBook::displayedRow(int index) const {
    auto it = std::find(order_.begin(), order_.end(), index);
    return it == order_.end() ? -1 : int(it - order_.begin());
}

// Keeps the rule that current_ is -1 exactly when no row is shown, and a valid position otherwise:
// with 10 rows, a request for 12 ends on 9.
void InfoDovBook::setCurrent(int row) {
    if (order_.empty()) {
        current_ = -1;
        return;
    }
    current_ = std::clamp(row, 0, rowCount() - 1);
}

void InfoDovBook::sortBy(int column, bool ascending) {
    if (column < 0 || column >= int(columns_.size())) return;
    sortColumn_ = column;
    sortAscending_ = ascending;
    // Remembers the current row by its index into rows_, since its position is about to change;
    // current_ is then set to wherever that row landed.
    const int at = current_ >= 0 && current_ < rowCount() ? order_[size_t(current_)] : -1;
    const size_t f = size_t(columns_[size_t(column)].fieldIndex);
    // The sort is stable, so rows with equal values keep their earlier order: sorting by town and
    // then by name leaves equal names ordered by town. Descending tests c > 0 rather than
    // reversing the list, which keeps ties in place there too.
    std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
        const int c = compareValues(rows_[size_t(a)][f], rows_[size_t(b)][f]);
        return ascending ? c < 0 : c > 0;
    });
    if (at >= 0) current_ = int(std::find(order_.begin(), order_.end(), at) - order_.begin());
}

// Narrows the rows shown now, so filters add up: 10 rows cut to 4 by one filter are the only ones
// the next filter sees. An empty function hides nothing. The current row is kept if it passes,
// otherwise the first one becomes current.
void InfoDovBook::setFilter(std::function<bool(const std::vector<Value>&)> accept) {
    const int at = current_ >= 0 && current_ < rowCount() ? order_[size_t(current_)] : -1;
    filter_ = std::move(accept);
    std::vector<int> kept;
    for (int i : order_)
        if (!filter_ || filter_(rows_[size_t(i)])) kept.push_back(i);
    // Rows that an earlier filter hid come back only through removeFilter.
    order_ = std::move(kept);
    nzap = rowCount();
    auto it = std::find(order_.begin(), order_.end(), at);
    setCurrent(it == order_.end() ? 0 : int(it - order_.begin()));
}

// Rebuilds order_ from all rows in table order and then applies the last sort. The current row is
// not kept: goTop comes last, once the order is final.
void InfoDovBook::removeFilter() {
    filter_ = nullptr;
    order_.resize(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i) order_[i] = int(i);
    // The rows come back in the order the headers set.
    if (sortColumn_ >= 0) sortBy(sortColumn_, sortAscending_);
    nzap = rowCount();
    goTop();
}

// Turns a condition into an unbound expression tree, or fails with a message for the user. The
// column's type decides how the typed text is read and which comparisons are allowed.
platform::Result<xbase::ExprNodePtr> InfoDovBook::conditionTree(const DovCondition& c) const {
    using R = platform::Result<xbase::ExprNodePtr>;
    using xbase::ExprBuilder;
    using xbase::ExprOp;
    if (c.column < 0 || c.column >= int(columns_.size()))
        return R::fail(QStringLiteral("Не вибрано поле"));
    const DovColumn& col = columns_[size_t(c.column)];
    auto field = ExprBuilder::field(col.field);
    if (!field) return R::fail(field.message());
    const QString typed = c.text.trimmed();
    xbase::ExprNodePtr test;
    using Compare = DovCondition::Compare;
    // Shared by the number, date and logical branches, which know only greater, less and equal.
    // Contains or BeginsWith on such a column ends in the error below.
    auto order = [&](xbase::ExprNodePtr left, const Value& v) -> R {
        auto lit = ExprBuilder::literal(v);
        if (!lit) return R::fail(lit.message());
        switch (c.compare) {
            case Compare::Greater:
                return ExprBuilder::binary(ExprOp::Gt, left, *lit);
            case Compare::Less:
                return ExprBuilder::binary(ExprOp::Lt, left, *lit);
            case Compare::Equal:
                return ExprBuilder::binary(ExprOp::Eq, left, *lit);
            default:
                return R::fail(QStringLiteral("Умова не підходить для цього поля"));
        }
    };
    if (isTextType(col.type)) {
        // UPPER(ALLTRIM(field)) against the upper-cased text, whatever EXACT says.
        auto trimmed = ExprBuilder::call(QStringLiteral("ALLTRIM"), {*field});
        if (!trimmed) return R::fail(trimmed.message());
        auto up = ExprBuilder::call(QStringLiteral("UPPER"), {*trimmed});
        if (!up) return R::fail(up.message());
        auto lit = ExprBuilder::literal(Value::text(upper(typed)));
        if (!lit) return R::fail(lit.message());
        switch (c.compare) {
            case Compare::Contains:
                // The operand order matters: the sought text stands on the left, the field on the
                // right.
                test = ExprBuilder::binary(ExprOp::Contains, *lit, *up);
                break;
            case Compare::BeginsWith: {
                // BeginsWith cuts the field to the length of the typed text and compares exactly.
                // For "ка" against "Кава", the first 2 characters of "КАВА" are "КА", which equals
                // the upper-cased text.
                auto n = ExprBuilder::literal(Value::number(typed.size()));
                auto left = ExprBuilder::call(QStringLiteral("LEFT"), {*up, *n});
                if (!left) return R::fail(left.message());
                test = ExprBuilder::binary(ExprOp::ExactEq, *left, *lit);
                break;
            }
            case Compare::Equal:
                test = ExprBuilder::binary(ExprOp::ExactEq, *up, *lit);
                break;
            case Compare::Greater:
                test = ExprBuilder::binary(ExprOp::Gt, *up, *lit);
                break;
            case Compare::Less:
                test = ExprBuilder::binary(ExprOp::Lt, *up, *lit);
                break;
        }
    } else if (isNumberType(col.type)) {
        bool ok = false;
        // Accepts a decimal comma as well as a point: "12,5" is read as 12.5. Empty text is not a
        // number and gives the error.
        const double d = QString(typed).replace(u',', u'.').toDouble(&ok);
        if (!ok)
            return R::fail(QStringLiteral("Значення <") + typed + QStringLiteral("> не є числом"));
        auto t = order(*field, Value::number(d));
        if (!t) return t;
        test = *t;
    } else if (isDateType(col.type)) {
        const QDate d = QDate::fromString(typed, dateFormat);
        if (!d.isValid())
            return R::fail(QStringLiteral("Значення <") + typed + QStringLiteral("> не є датою"));
        xbase::ExprNodePtr left = *field;
        // The time is cut off first, so Equal finds a stamp of 14:30 on the typed day, and Greater
        // means a later day, not a later hour.
        if (col.type == FieldType::DateTime) {
            auto ttod = ExprBuilder::call(QStringLiteral("TTOD"), {*field});
            if (!ttod) return R::fail(ttod.message());
            left = *ttod;
        }
        auto t = order(left, Value::date(d));
        if (!t) return t;
        test = *t;
    } else if (col.type == FieldType::Logical) {
        // A listed word, in any letter case, means true; all other text, even an empty one, means
        // false.
        static const QStringList yes = {QStringLiteral("1"), QStringLiteral("т"),
                                        QStringLiteral("так"), QStringLiteral("true"),
                                        QStringLiteral(".t.")};
        auto t = order(*field, Value::logical(yes.contains(typed.toLower())));
        if (!t) return t;
        test = *t;
    } else {
        return R::fail(QStringLiteral("Поле <") + col.header + QStringLiteral("> не фільтрується"));
    }
    return c.negate ? ExprBuilder::notOf(test) : test;
}

// Each failure returns before setFilter, so a bad condition leaves the rows as they were.
platform::Status InfoDovBook::filterBy(const DovCondition& c) {
    if (!table_) return platform::Status::fail(QStringLiteral("Довідник не відкрито"));
    auto tree = conditionTree(c);
    if (!tree) return platform::Status::fail(tree.message());
    // Held by a shared pointer because the predicate uses the records after this method returns;
    // the captured copy keeps them alive as long as the filter.
    auto records = std::make_shared<RowRecords>(*table_);
    auto expr = xbase::Expression::bind(*tree, records.get());
    if (!expr) return platform::Status::fail(expr.message());
    // A row that cannot be evaluated does not pass.
    setFilter([records, e = std::move(*expr)](const std::vector<Value>& row) {
        records->setRow(&row);
        auto ok = e.test(*records);
        // This also holds for a negated condition: NOT is inside the tree, so a failed evaluation
        // still hides the row.
        return ok && *ok;
    });
    return platform::Status::ok();
}

// Works out which navigation buttons apply. With 5 rows, position 5 turns off next and end,
// position 1 turns off top and back, and a single row leaves only jump. When the table was empty
// or no row is current, the defaults of Buttons are returned.
InfoDovBook::Buttons InfoDovBook::top_end() {
    Buttons b;
    if (oldzap == 0 || current_ < 0) return b;
    b.jump = true;
    const int pos = current_ + 1;
    // Raises the total when the position has passed it, so the counter cannot read like "6 з 5"
    // afterwards.
    if (pos > nzap) nzap = pos;
    const bool single = rowCount() == 1;
    b.top = b.back = !single && pos != 1;
    b.next = b.end = !single && pos != nzap;
    return b;
}

// Positions are counted from 1 here: current_ 2 of 10 rows reads "3 з 10", and with no current row
// the first number is 0.
QString InfoDovBook::counterText() const {
    return QStringLiteral("Біжучий запис: ") + QString::number(current_ + 1) +
           QStringLiteral(" з ") + QString::number(nzap);
}

// Stores the answer, then looks from the first displayed row. An empty answer is stored too, so a
// following jumpnext is ignored as well.
InfoDovBook::Search InfoDovBook::search(int column, const QString& answer) {
    jumpznach = answer.trimmed();
    return find(column, 0);
}

// Continues with the stored answer just below the current row. There is no wrap to the top: past
// the last match the result is NotFound.
InfoDovBook::Search InfoDovBook::jumpnext(int column) { return find(column, current_ + 1); }

// Walks the displayed rows, so the sort order and the filter decide what is found first. current_
// moves only on Found. Ignored means there was nothing usable to look for, and NotFound that the
// search ended without a match.
InfoDovBook::Search InfoDovBook::find(int column, int from) {
    if (jumpznach.isEmpty() || column < 0 || column >= int(columns_.size())) return Search::Ignored;
    const DovColumn& c = columns_[size_t(column)];
    std::function<bool(const Value&)> match;
    if (isTextType(c.type)) {
        const QString want = upper(jumpznach);
        match = [want](const Value& v) { return upper(v.asText()).contains(want); };
    } else if (isNumberType(c.type)) {
        bool ok = false;
        const double d = QString(jumpznach).replace(u',', u'.').toDouble(&ok);
        // Text that is not a number, and zero itself, are ignored rather than reported as not
        // found.
        if (!ok || d == 0) return Search::Ignored;
        match = [d](const Value& v) { return v.isNumber() && !v.isBlank() && v.asNumber() == d; };
    } else if (isDateType(c.type)) {
        const QDate d = QDate::fromString(jumpznach, dateFormat);
        if (!d.isValid()) return Search::NotFound;
        match = [d](const Value& v) { return v.asDate() == d; };
    } else {
        match = [](const Value&) { return false; };
    }
    for (int r = std::max(from, 0); r < rowCount(); ++r)
        if (match(value(r, column))) {
            current_ = r;
            return Search::Found;
        }
    return Search::NotFound;
}

QString InfoDovBook::notFoundText(int column) const {
    QString answer = jumpznach;
    // For a number column the message shows the answer rounded to a whole number: "12,5" appears
    // as <13>.
    if (column >= 0 && column < int(columns_.size()) && isNumberType(columns_[size_t(column)].type))
        answer = QString::number(qRound64(QString(jumpznach).replace(u',', u'.').toDouble()));
    const QString header =
        column >= 0 && column < int(columns_.size()) ? columns_[size_t(column)].header : QString();
    return header + QStringLiteral(" <") + answer + QStringLiteral("> ") +
           QStringLiteral("не знайдено!");
}

// Returns the text of column 0, the first field of the book's list, for the current row. With no
// columns or no current row the result is empty.
QString InfoDovBook::pick() const {
    if (columns_.empty() || current_ < 0) return {};
    return text(current_, 0);
}

// Looks up one setting in the definition with the given id. Works on defs_ alone, so it needs open
// but no shown table.
QString InfoDovBook::paramfromdbset(const QString& lid, const QString& lParam) const {
    for (const model::FieldDefinition& r : defs_)
        if (platform::equalsNoCase(r.id.trimmed(), lid.trimmed()))
            return model::getvalstring(r.values, lParam);
    return {};
}

// Builds the sheet from the displayed rows only, in their current order. shown holds indexes into
// columns_ and sets the order of the sheet's columns; each index must be valid.
platform::Worksheet InfoDovBook::worksheet(const QString& caption, const std::vector<int>& shown,
                                           const QDateTime& at) const {
    platform::Worksheet sheet;
    sheet.title = caption;
    for (int c : shown) sheet.headers.push_back(columns_.at(size_t(c)).header.trimmed());
    sheet.rows.reserve(order_.size());
    for (int r = 0; r < rowCount(); ++r) {
        std::vector<platform::SheetCell> row;
        for (int c : shown) {
            const Value v = value(r, c);
            platform::SheetCell cell;
            // Filled numbers go in as numbers, without the four-decimal text form. A blank number
            // takes the other branch and becomes an empty text, not 0.
            if (isNumberType(columns_[size_t(c)].type) && v.isNumber() && !v.isBlank()) {
                cell.isNumber = true;
                cell.number = v.asNumber();
            } else {
                cell.text = v.isText() ? text(r, c) : shownText(v);
            }
            row.push_back(std::move(cell));
        }
        sheet.rows.push_back(std::move(row));
    }
    sheet.stamp = at.toString(kDateFormat + QStringLiteral(" hh:mm:ss"));
    return sheet;
}

QString InfoDovBook::cellname(int n) {
    QString s;
    // Letters have no zero digit, hence the n - 1: 26 gives "Z". For 27, 26 % 26 is 0, which adds
    // "A", n becomes 1 and adds another "A", so the result is "AA". Zero or less gives an empty
    // string.
    for (; n > 0; n = (n - 1) / 26) s.prepend(QChar(u'A' + (n - 1) % 26));
    return s;
}

// Gives the plain text of a value by its kind, apart from any column settings. Numbers have four
// decimals and are padded on the left to 11 characters, so 12.5 gets four leading spaces; callers
// that want none must trim.
QString InfoDovBook::cvar(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Text:
            return v.asText().trimmed();
        case Value::Kind::Number:
            return v.isBlank() ? QString()
                               : QString::number(v.asNumber(), 'f', 4).rightJustified(11);
        case Value::Kind::Logical:
            return v.asLogical() ? QStringLiteral("True") : QStringLiteral("False");
        case Value::Kind::Date:
            return v.asDate().isValid() ? v.asDate().toString(kDateFormat) : QString();
        case Value::Kind::DateTime:
            return v.asDateTime().isValid()
                       ? v.asDateTime().toString(kDateFormat + QStringLiteral(" hh:mm:ss"))
                       : QString();
        default:
            return {};
    }
}

}  // namespace search
