#include "search/searchcondition.h"

#include <QRegularExpression>

#include "model/configuration.h"
#include "platform/messages.h"
#include "platform/runcontext.h"
#include "platform/text.h"
#include "search/contsearch.h"
#include "search/wordsplit.h"
#include "xbase/database.h"
#include "xbase/datacontext.h"
#include "xbase/recordset.h"

namespace search {

using xbase::Value;

namespace {
const QString kComments = QStringLiteral("_comments");
const QString kFindFiles = QStringLiteral("_findfiles");
const QString kLibraryNotes = QStringLiteral("_pcomments");

bool hasField(const xbase::RecordSet& set, const QString& name) {
    return set.fieldIndex(name) >= 0;
}
}  // namespace

searchcondition::searchcondition(model::Configuration& oConfig) : config_(oConfig) {}

void searchcondition::tell(const QString& text, int type, const QString& title) const {
    if (platform::Messages* m = config_.run().messages) m->tell(text, type, title);
}

void searchcondition::initialize() {
    rows_.clear();
    model::fld* main = config_.maintbl;
    if (main) {
        for (const QString& entry : main->searchfieldlist) {
            const model::fld* f = config_.member(main->fldkey + u'_' + entry);
            if (f) rows_.push_back({f->fldname.trimmed(), f->fldcaption.trimmed()});
        }
    }
    const xbase::Database& edb = config_.edb();
    if (edb.hasTable(QStringLiteral("minireestr")))
        rows_.push_back({QStringLiteral("Коментарі"), kComments});
    const xbase::RecordSet* docs = config_.context().find(QStringLiteral("main"));
    if (docs && hasField(*docs, QStringLiteral("fpdf")) && hasField(*docs, QStringLiteral("TXF")))
        rows_.push_back({QStringLiteral("Наявні файли"), kFindFiles});
    if (edb.hasTable(QStringLiteral("libr")))
        rows_.push_back({QStringLiteral("Примітки бібліотекаря"), kLibraryNotes});
    if (!rows_.isEmpty()) chooseField(0);
}

bool searchcondition::chooseField(int row) {
    if (row < 0 || row >= rows_.size()) return false;
    const ChooserRow& r = rows_[row];
    const QString mainKey = config_.maintbl ? config_.maintbl->fldcaption : QStringLiteral("docs");
    if (model::fld* f = config_.member(mainKey + u'_' + r.key)) {
        bool list = false;
        if (f->fldtype == model::fieldtype::List) {
            if (model::fld* m = config_.member(f->fldkey + u'_' + f->fldcaption)) {
                f = m;
                list = true;
            }
        }
        int p = 0;
        switch (f->fldtype) {
            case model::fieldtype::Text:
            case model::fieldtype::LongText:
                p = f->getvalstring(QStringLiteral("RefTable")).isEmpty() ? page::Text
                                                                          : page::RefText;
                break;
            case model::fieldtype::Reference:
                p = page::Reference;
                break;
            case model::fieldtype::Number:
            case model::fieldtype::Date:
            case model::fieldtype::List:
            case model::fieldtype::Flag:
                p = f->fldtype;
                break;
            default:
                p = 0;  // a type without a page
        }
        searchFld_ = f;
        list_ = list;
        page_ = p;
        row_ = row;
        if (list_) input.textOption = 1;
        return true;
    }
    if (r.key == kComments)
        page_ = page::Comments;
    else if (r.key == kFindFiles)
        page_ = page::Files;
    else if (r.key == kLibraryNotes)
        page_ = page::LibraryNotes;
    else {
        tell(QStringLiteral("Field Not Found!!!"), platform::mb::Ok, QString());
        return false;
    }
    row_ = row;
    return true;
}

ConditionModel searchcondition::conditionModel() const {
    ConditionModel c;
    c.page = page_;
    if (row_ >= 0 && row_ < rows_.size()) {
        c.label = rows_[row_].label;
        c.field = rows_[row_].key;
    }
    if (page_ >= page::Comments) return c;
    // The whole caption names the child table, never a prefix of it.
    auto defs = openDefinitions(config_);
    c.childTable = childTableOf(defs, c.field);
    if (searchFld_) {
        c.fieldtype = searchFld_->fldtype;
        c.enciphered = searchFld_->isEnciphered();
    }
    switch (page_) {
        case page::Text:
        case page::RefText:
            c.option = input.textOption;
            c.text = input.text;
            break;
        case page::Numbers:
            c.option = input.numberOption;
            if (input.lowOn) c.low = readNumber(input.numberLow);
            if (input.highOn) c.high = readNumber(input.numberHigh);
            c.equal = readNumber(input.numberValue);
            break;
        case page::Dates:
            c.option = input.dateOption;
            c.first = input.date1;
            if (c.option == 1) c.last = input.date2;
            break;
        case page::Reference:
            c.refText = input.refText;
            c.refKey = input.refKey;
            c.subLevels = input.subLevels;
            break;
        default:
            break;
    }
    return c;
}

std::optional<model::SearchQuery> searchcondition::wordSearch() {
    // The index is read through its tags, never as a whole table.
    auto lookup = [](const QString& file, const QStringList& words, bool contains) {
        return findRowIds(file, words, contains ? WordMatch::Contains : WordMatch::BeginsWith);
    };
    auto q = searchFld_->searchText(input.textOption, input.text, lookup);
    if (q) cutWordParameters(*q, storedWordWidth(config_, searchFld_->fldkey));
    return q;
}

bool searchcondition::createsearchconditions() {
    sqlcondition.reset();
    textcondition.clear();
    ConditionModel c = conditionModel();
    std::optional<model::SearchQuery> query;
    switch (page_) {
        case page::Text:
        case page::RefText: {
            if (input.text.trimmed().isEmpty() || conditionWords(input.text, 0).isEmpty()) {
                tell(QStringLiteral("Не вказано критерій пошуку!"),
                     platform::mb::Ok + platform::mb::IconInformation, QStringLiteral("Увага!"));
                return false;
            }
            input.history.push_back(input.text);
            if (!searchFld_) return false;
            query = wordSearch();
            if (!query) return false;
            break;
        }
        case page::Numbers: {
            if (!searchFld_) return false;
            query = c.option == 2
                        ? searchFld_->SearchNums(2, Value::number(c.equal), Value())
                        : searchFld_->SearchNums(1, c.low ? Value::number(*c.low) : Value(),
                                                 c.high ? Value::number(*c.high) : Value());
            break;
        }
        case page::Dates: {
            if (!searchFld_) return false;
            auto v = [](const std::optional<QDate>& d) { return d ? Value::date(*d) : Value(); };
            query = c.option == 2 ? searchFld_->SearchDate(2, v(c.first), Value())
                                  : searchFld_->SearchDate(1, v(c.first), v(c.last));
            break;
        }
        case page::Reference: {
            if (input.refKey.isEmpty()) {
                tell(QStringLiteral("Не вірно вказані параметри пошуку."),
                     platform::mb::Ok + platform::mb::IconInformation, QString());
                return false;
            }
            if (!searchFld_) return false;
            query = searchFld_->searchRef(input.subLevels ? 1 : 0, input.refKey);
            break;
        }
        default:
            break;
    }
    umowa();
    sqlcondition = std::move(query);
    textcondition = search::textcondition(c);
    return true;
}

void searchcondition::umowa() {
    const ConditionModel c = conditionModel();
    xxxtable = c.childTable;
    auto filter = search::fxpumova(c);
    // A name that is no plain name makes no filter rather than a filter of other records.
    fxpumova = filter ? *filter : QString();
}

std::vector<model::FieldDefinition> openDefinitions(model::Configuration& config) {
    std::vector<model::FieldDefinition> rows;
    xbase::RecordSet* set = config.context().find(QStringLiteral("dbsettings"));
    if (!set) return rows;
    const uint32_t at = set->currentRecno();
    const int cId = set->fieldIndex(QStringLiteral("id"));
    const int cCaption = set->fieldIndex(QStringLiteral("caption"));
    const int cType = set->fieldIndex(QStringLiteral("fieldtype"));
    if (cCaption < 0 || cType < 0) return rows;
    for (bool ok = set->goTop(); ok && !set->eof(); ok = set->skip(1)) {
        model::FieldDefinition d;
        const Value id = cId >= 0 ? set->value(cId) : Value();
        const Value caption = set->value(cCaption);
        const Value type = set->value(cType);
        d.id = id.isText() ? id.asText().trimmed() : QString();
        d.caption = caption.isText() ? caption.asText().trimmed() : QString();
        d.fieldtype = type.isNumber() ? int(type.asNumber()) : 0;
        rows.push_back(d);
    }
    set->goTo(at);
    return rows;
}

int storedWordWidth(model::Configuration& config, const QString& fieldKey) {
    const xbase::RecordSet* set = config.context().find(contTableName(fieldKey));
    if (!set) return kWordWidth;
    const int i = set->fieldIndex(QStringLiteral("word"));
    return i >= 0 && set->field(i).length > 0 ? set->field(i).length : kWordWidth;
}

void cutWordParameters(model::SearchQuery& query, int width) {
    static const QRegularExpression wordParam(QStringLiteral("^w\\d+$"));
    for (auto it = query.params.begin(); it != query.params.end(); ++it)
        if (wordParam.match(it.key()).hasMatch() && it.value().isText())
            it.value() = Value::text(searchWordKey(it.value().asText(), width));
}

}  // namespace search
