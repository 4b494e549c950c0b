/*
 * Holds a document as a tree in which list nodes own items, one per table row, and items own
 * members, one per field; a member may itself be a list or a reference to a row elsewhere.
 * ReadValues fills the tree by following keys from table to table, and FldHtmlValue renders it by
 * the same recursion. SaveRecord walks it twice, first as a trial on a copy and then for real.
 * Modified, isNew, recno and removedRows decide what the walk inserts, updates or deletes, so
 * whoever edits the tree must keep them true.
 */
#include "editor/classfld.h"

#include <QHash>
#include <QRegularExpression>
#include <cmath>
#include <map>

#include "model/configuration.h"
#include "model/fld.h"
#include "model/htmlescape.h"
#include "model/propertytext.h"
#include "platform/clock.h"
#include "platform/errorlog.h"
#include "platform/messages.h"
#include "platform/uniquename.h"
#include "xbase/cursor.h"
#include "xbase/database.h"
#include "xbase/datacontext.h"
#include "xbase/table.h"
#include "xbase/tablelookup.h"

namespace editor {

using platform::Result;
using platform::Status;
using xbase::FieldType;
using xbase::Value;

namespace {

namespace ft = model::fieldtype;

// One stored row while its members read their columns.
struct Row {
    const xbase::Table* table = nullptr;
    std::vector<Value> values;
};

// Whole numbers are written without a fraction or exponent, so a numeric key 12 reads "12" and can
// be compared with a text key. The limit of 1e15 stays inside the range where a double holds whole
// numbers exactly; other values get up to 15 significant digits.
QString plainNumber(double d) {
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
        return QString::number(qint64(d));
    return QString::number(d, 'g', 15);
}

// Null and blank values of any kind become an empty string. Without settings, dates are written by
// the default ones; the key comparisons in this file pass null here, so they do not depend on the
// user's date format.
QString textOf(const Value& v, const xbase::ExprSettings* settings) {
    if (v.isNull() || v.isBlank()) return QString();
    switch (v.kind()) {
        case Value::Kind::Text:
            return model::trimBlanks(v.asText());
        case Value::Kind::Number:
            return plainNumber(v.asNumber());
        case Value::Kind::Date:
        case Value::Kind::DateTime: {
            if (!v.asDate().isValid()) return QString();
            // The context's date order and separator, always with the year in four digits.
            xbase::ExprSettings shown = settings ? *settings : xbase::ExprSettings{};
            shown.century = true;
            const auto t = xbase::convertValue(
                Value::date(v.asDate()),
                xbase::ColumnDef{QStringLiteral("d"), FieldType::Character, 20}, shown);
            // If the conversion fails, the date is still shown, day first.
            return t ? model::trimBlanks(t->asText())
                     : v.asDate().toString(QStringLiteral("dd.MM.yyyy"));
        }
        case Value::Kind::Logical:
            return v.asLogical() ? QStringLiteral(".T.") : QStringLiteral(".F.");
        default:
            return QString();
    }
}

bool enciphered(const model::fld* d) { return d && model::hasCryptionMarker(d->fldprop()); }

// The column of the target table that a key is matched against: "iff" unless the descriptor names
// another one.
QString keyColumnOf(const model::fld* d) {
    const QString k = d ? d->getvalstring(QStringLiteral("KeyFieldName")) : QString();
    return k.isEmpty() ? QStringLiteral("iff") : k;
}

// Rows of a table whose column, trimmed, equals the key, not deleted, in table order; through
// the structural index when it has a tag on the column.
Result<std::vector<uint32_t>> rowsWithKey(xbase::Table& t, const QString& column,
                                          const QString& key) {
    using R = Result<std::vector<uint32_t>>;
    const int c = t.fieldIndex(column);
    if (c < 0) return R::fail(QStringLiteral("Поле не знайдено: %1").arg(column));
    std::vector<uint32_t> candidates;
    // Index hits are no more than candidates. The loop below checks deletion and compares the text
    // for each, so the index and the full scan follow the same rule.
    if (auto hit = xbase::TableIndexLookup(t).lookup(column, Value::text(key), false)) {
        candidates = *hit;
    } else {
        for (uint32_t r = 1; r <= t.recordCount(); ++r) candidates.push_back(r);
    }
    std::vector<uint32_t> out;
    // Without this an empty key would match each row whose key column is blank, since textOf turns
    // a blank into an empty string.
    if (key.isEmpty()) return out;
    for (uint32_t r : candidates) {
        auto del = t.isDeleted(r);
        if (!del) return R::fail(del.message());
        if (*del) continue;
        auto v = t.value(r, c);
        if (!v) return R::fail(v.message());
        if (textOf(*v, nullptr) == key) out.push_back(r);
    }
    return out;
}

}  // namespace

// ---- reading and creating -----------------------------------------------------------------

classFld* classFld::member(const QString& name) const {
    // The first member whose full key matches in any letter case, or null. The pointer is borrowed
    // and ends with the member.
    for (const auto& m : members)
        if (m->Name.compare(name, Qt::CaseInsensitive) == 0) return m.get();
    return nullptr;
}

// Copies the descriptor's settings over the node's, so whatever a caller wants different has to be
// set after this call. ConfigObject must not be null.
static void takeDescriptor(classFld& n) {
    const model::fld* d = n.ConfigObject;
    n.FldType = d->fldtype;
    n.FldCaption = d->fldname;
    n.Name = d->fldkey;
    n.FldShowType = d->outstyle;
    n.FldTemplate = d->getvalstring(QStringLiteral("DetailTemplate"));
    n.TblName = d->getvalstring(QStringLiteral("RefTable"));
    // A table's own row may leave RefTable out: the row names its table.
    if (n.TblName.isEmpty() && (n.FldType == ft::MainTable || n.FldType == ft::OtherTable))
        n.TblName = d->fldcaption;
    n.ProcessEvents = false;
}

Status classFld::fillMembers(classFld& item, const QStringList& entries, const QString& prefix,
                             bool empty) {
    for (const QString& entry : entries) {
        if (entry.isEmpty()) continue;
        // Descriptors are keyed by table and column joined with an underscore: prefix "docs" and
        // entry "num" look for "docs_num". An entry without a descriptor fails the whole row.
        model::fld* d = config->member(prefix + u'_' + entry);
        if (!d)
            return Status::fail(QStringLiteral("Немає реквізиту %1").arg(prefix + u'_' + entry));
        auto m = std::make_unique<classFld>();
        m->config = config;
        m->ConfigObject = d;
        m->FldName = entry;
        m->FldKeyFieldName = d->fldidname;
        // The new member starts with the key of the list it is read for. That is how a child list
        // knows its document; a reference gets its own key later, in readRows.
        m->FldKeyFieldValue = FldKeyFieldValue;
        takeDescriptor(*m);
        m->FldName = entry;
        if (empty) {
            // With true, a nested list gets no row of its own, so a new document starts with empty
            // child lists and the descent stops here.
            if (Status s = m->CreateEmpty(true); !s) return s;
        }
        item.members.push_back(std::move(m));
    }
    return Status::ok();
}

Status classFld::readValue(const Value& stored, const QString& column, bool hasColumn) {
    if (!hasColumn) return Status::fail(QStringLiteral("Поле не знайдено: %1").arg(column));
    // Numbers and dates keep their stored type, so an unchanged value goes back without a trip
    // through text. A blank date becomes a null value.
    if (FldType == ft::Number || FldType == ft::Date) {
        FldValue = stored;
        if (FldType == ft::Date && stored.isBlank()) FldValue = Value();
        return Status::ok();
    }
    QString text = stored.isText() ? stored.asText() : textOf(stored, nullptr);
    // For an enciphered field the trimming is applied to the deciphered text. Logical values
    // arrive here as ".T." or ".F.", which stored() turns back into a logical on saving.
    text = enciphered(ConfigObject) ? model::trimBlanks(config->decrypt(text))
                                    : model::trimBlanks(text);
    FldValue = Value::text(text);
    return Status::ok();
}

Status classFld::readRows(const QString& table, const QString& keyColumn, const QString& keyValue,
                          bool reference) {
    // The old rows go first, so after a failure the node holds just the rows read up to that
    // point, not a mix of old and new.
    items.clear();
    removedRows.clear();
    if (table.isEmpty())
        return Status::fail(
            QStringLiteral("Для реквізиту \"%1\" не вказано таблицю").arg(FldCaption));
    auto opened = config->edb().openTable(table);
    if (!opened) return Status::fail(opened.message());
    xbase::Table& t = **opened;
    auto found = rowsWithKey(t, keyColumn, keyValue);
    if (!found) return found.status();
    QStringList entries = ConfigObject->editfieldlist;
    QString prefix = Name;
    model::fld* itemDescriptor = ConfigObject;
    // For a reference the rows belong to another table, so member descriptors are looked up under
    // that table's name. The columns come from the first source that is not empty: the reference's
    // own list, its RefFields, then the table's list.
    if (reference) {
        prefix = table;
        itemDescriptor = config->member(table);
        // A reference field that names no entries of its own shows the columns it picks by.
        if (entries.isEmpty())
            entries = model::readList(ConfigObject->fldprop(), QStringLiteral("RefFields"));
        if (entries.isEmpty() && itemDescriptor) entries = itemDescriptor->editfieldlist;
    }
    for (uint32_t r : *found) {
        auto values = t.values(r);
        if (!values) return Status::fail(values.message());
        Row row{&t, std::move(*values)};
        auto item = std::make_unique<classFld>();
        item->config = config;
        item->ConfigObject = itemDescriptor;
        // The record number ties the item to its row; updateItem and removeItem rely on it.
        item->recno = r;
        if (Status s = fillMembers(*item, entries, prefix, false); !s) return s;
        for (auto& m : item->members) {
            const int c = t.fieldIndex(m->FldName);
            // A reference has to be tested before isList, because its key comes from the row just
            // read, while a child list keeps the document's key set by fillMembers.
            if (m->FldType == ft::Reference) {
                if (c < 0)
                    return Status::fail(QStringLiteral("Поле не знайдено: %1").arg(m->FldName));
                // The reference's key is the record's own column (its descriptor's id column
                // stays "iff" until a card is rendered).
                m->FldKeyFieldValue = textOf(row.values[size_t(c)], nullptr);
                if (enciphered(m->ConfigObject))
                    m->FldKeyFieldValue = model::trimBlanks(config->decrypt(m->FldKeyFieldValue));
                // Goes on into the row referred to, with its own members. An empty key finds no
                // rows and leaves the reference without items, which is not an error.
                if (Status s = m->ReadValues(); !s) return s;
            } else if (m->isList()) {
                if (Status s = m->ReadValues(); !s) return s;
            } else {
                // The column's absence is passed on as a flag, so readValue can refuse it by name
                // instead of taking it for an empty value.
                if (Status s =
                        m->readValue(c >= 0 ? row.values[size_t(c)] : Value(), m->FldName, c >= 0);
                    !s)
                    return s;
            }
        }
        items.push_back(std::move(item));
    }
    return Status::ok();
}

Status classFld::ReadValues() {
    // A node with no descriptor or configuration has nothing to read from and is left as it is,
    // with success.
    if (!ConfigObject || !config) return Status::ok();
    const QString key = FldKeyFieldValue;
    const QString keyName = FldKeyFieldName;
    takeDescriptor(*this);
    FldKeyFieldValue = key;
    FldKeyFieldName = keyName;
    switch (FldType) {
        case ft::Reference:
            return readRows(TblName, keyColumnOf(ConfigObject), FldKeyFieldValue, true);
        case ft::MainTable:
        case ft::OtherTable:
        case ft::List: {
            // A child list selects its rows by its own key column (KeyFieldName).
            const QString column =
                FldType == ft::List
                    ? keyColumnOf(ConfigObject)
                    : (FldKeyFieldName.isEmpty() ? QStringLiteral("iff") : FldKeyFieldName);
            // The column actually used is kept in the node, because saving checks by it that a row
            // still belongs to this key.
            FldKeyFieldName = column;
            return readRows(TblName, column, FldKeyFieldValue, false);
        }
        default:
            return Status::ok();  // value nodes are read by their list
    }
}

// Makes the node as if read from nothing: a value becomes empty text, a list loses its rows. With
// clevel the list stays empty; without it one item with empty members is added, ready to be filled
// in.
Status classFld::CreateEmpty(bool clevel) {
    if (!ConfigObject || !config) return Status::ok();
    const QString key = FldKeyFieldValue;
    const QString keyName = FldKeyFieldName;
    takeDescriptor(*this);
    FldKeyFieldValue = key;
    // A list takes its key column from the descriptor now, since insertItem needs it to write the
    // document's key into rows added later.
    FldKeyFieldName = FldType == ft::List ? keyColumnOf(ConfigObject) : keyName;
    items.clear();
    removedRows.clear();
    if (!isList()) {
        FldValue = Value::text(QString());
        return Status::ok();
    }
    // An empty reference points at no row, whatever its list's key.
    if (FldType == ft::Reference) FldKeyFieldValue.clear();
    if (FldType == ft::MainTable && FldKeyFieldName.isEmpty())
        FldKeyFieldName = QStringLiteral("iff");
    if (clevel) return Status::ok();
    auto item = std::make_unique<classFld>();
    item->config = config;
    item->ConfigObject = ConfigObject;
    if (Status s = fillMembers(*item, ConfigObject->editfieldlist, Name, true); !s) return s;
    items.push_back(std::move(item));
    return Status::ok();
}

// ---- copying ------------------------------------------------------------------------------

void classFld::copyInto(classFld& to, std::optional<int> n) const {
    // The descriptor and configuration pointers are shared with the copy, while items and members
    // are duplicated. Modified, isNew and removedRows are not carried over, so a caller that wants
    // to save the copy has to set the marks itself.
    to.FldName = FldName;
    to.FldType = FldType;
    to.FldCaption = FldCaption;
    to.FldShowType = FldShowType;
    to.FldTemplate = FldTemplate;
    to.ProcessEvents = ProcessEvents;
    to.TblName = TblName;
    to.ConfigObject = ConfigObject;
    to.config = config;
    to.recno = recno;
    to.pickedText = pickedText;
    // The stored row stays reachable through the copy: a list item put back after a nested
    // edit updates its own row.
    to.Name = Name;
    to.FldKeyFieldName = FldKeyFieldName;
    to.FldKeyFieldValue = FldKeyFieldValue;
    for (const auto& m : members) {
        auto c = std::make_unique<classFld>();
        m->copyInto(*c, std::nullopt);
        to.members.push_back(std::move(c));
    }
    if (isList()) {
        for (size_t i = 0; i < items.size(); ++i) {
            // The number is 1-based and applies to this list alone; the levels below are copied
            // whole. With n = 2 the copy holds a single item, the second one.
            if (n && int(i) + 1 != *n) continue;
            auto c = std::make_unique<classFld>();
            items[i]->copyInto(*c, std::nullopt);
            to.items.push_back(std::move(c));
        }
    } else {
        to.FldValue = FldValue;
    }
}

// A number outside the list gives a copy of the node without items.
std::unique_ptr<classFld> classFld::CopyObject(std::optional<int> n) const {
    auto c = std::make_unique<classFld>();
    copyInto(*c, n);
    return c;
}

// Takes a 1-based number and ignores one out of range. A row that exists in the table is
// remembered for save to delete; an item added in the editor has no row behind it and simply goes.
void classFld::removeItem(int n) {
    if (n < 1 || n > int(items.size())) return;
    if (items[size_t(n - 1)]->recno && !items[size_t(n - 1)]->isNew)
        removedRows.push_back(items[size_t(n - 1)]->recno);
    items.erase(items.begin() + (n - 1));
}

// Points a reference at another row and reads that row at once, so the members shown match the new
// key. If the reading fails, the items are dropped so that the former row is not shown under the
// new key; the key and the Modified mark stay.
void classFld::pick(const QString& text, const QString& key) {
    pickedText = text;
    FldKeyFieldValue = key;
    Modified = true;
    if (Status s = ReadValues(); !s) items.clear();
    pickedText = text;
}

// ---- HTML ---------------------------------------------------------------------------------

QString classFld::valueText() const {
    return textOf(FldValue, config ? &config->context().settings() : nullptr);
}

QString classFld::itemText(const classFld& item) const {
    // A placeholder takes the letter case it is written in: all capitals, all small, or a
    // capital first.
    auto merged = model::mergePlaceholders(
        model::sanitizeHtml(FldTemplate),
        [&](const QString& name) -> Result<std::optional<QString>> {
            const classFld* m = nullptr;
            for (const auto& c : item.members)
                if (c->FldName.compare(name, Qt::CaseInsensitive) == 0) m = c.get();
            // A name that no member bears is reported as having no value, which leaves the
            // decision to the merging function.
            if (!m) return std::optional<QString>();
            QString v = m->FldHtmlValue();
            // For the value "kYIV city", NAME gives "KYIV CITY", name gives "kyiv city" and Name
            // gives "Kyiv city"; a mixed form such as fldName leaves it alone. A name with no
            // letters, or an empty one, equals its own lower-case form and ends in the second
            // branch, so at(0) is not reached with an empty name.
            if (name == name.toUpper() && name != name.toLower())
                v = v.toUpper();
            else if (name == name.toLower())
                v = v.toLower();
            else if (name.at(0).isUpper() && name.mid(1) == name.mid(1).toLower())
                v = v.left(1).toUpper() + v.mid(1).toLower();
            return std::optional<QString>(v);
        });
    // A template that cannot be merged shows as empty text and does not stop the rest of the page.
    return merged ? *merged : QString();
}

// Renders a value as escaped text and a list in one of four layouts, chosen by FldShowType: a
// single editable record, a grid, a run of text by template, or one table per item. Members are
// rendered by calling this again, so layouts nest. ListIndex in the markup is 1-based, the same
// numbering that removeItem and CopyObject take.
QString classFld::FldHtmlValue() const {
    static const QString dbl =
        QStringLiteral(" ondblclick=\"document.all.EventsObject.fireEvent('ondblclick')\"");
    static const QString look =
        QStringLiteral(" bgcolor=\"#BEA574\" width=\"100%\" cellpadding=\"2\" cellspacing=\"1\"");
    auto cells = [](const classFld& m) {
        return QStringLiteral("<TD class=\"TbHead\" width=\"30%\">") +
               model::htmlText(m.FldHtmlCaption()) + QStringLiteral("</TD><TD class=\"TbData\">") +
               m.FldHtmlValue() + QStringLiteral("</TD>");
    };
    QString out;
    if (!isList()) {
        // A reference picked in the editor shows the picked row's text until it is read again.
        out = model::htmlText(valueText());
        // The pair is replaced before the single character, so a Windows line end gives one break
        // and leaves no stray carriage return.
        out.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
        out.replace(u'\n', QStringLiteral("<br>"));
    } else if (FldShowType == 0 && ProcessEvents) {
        // The editable record shows the first item alone. Its rows carry the member's Name as id,
        // where the grid's rows carry a ListIndex.
        if (!items.empty()) {
            out = QStringLiteral("<Table id=\"List\" ShowType=\"-1\" CurrentRow=\"\"") + dbl +
                  look + u'>';
            for (const auto& m : items.front()->members)
                out += QStringLiteral("<TR onmousedown=\"SelectItem(this)\" id=\"") +
                       model::htmlAttribute(m->Name) + QStringLiteral("\" RowType=\"") +
                       QString::number(m->FldType) + QStringLiteral("\">") + cells(*m) +
                       QStringLiteral("</TR>");
            out += QStringLiteral("</Table>");
        }
    } else if (FldShowType == 1) {
        out = QStringLiteral("<Table id=\"") + model::htmlAttribute(Name) +
              QStringLiteral("\" ShowType=\"1\" CurrentRow=\"\"") + dbl + look + u'>';
        // The column headings are taken from the first row's members, so a list without rows is
        // drawn as a bare table.
        if (!items.empty()) {
            out += QStringLiteral("<TR>");
            for (const auto& m : items.front()->members)
                out += QStringLiteral("<TD class=\"TbHead\">") +
                       model::htmlText(m->FldHtmlCaption()) + QStringLiteral("</TD>");
            out += QStringLiteral("</TR>");
        }
        for (size_t i = 0; i < items.size(); ++i) {
            out +=
                QStringLiteral("<TR onmousedown=\"SelectItem(this)\" ListIndex=\"%1\">").arg(i + 1);
            for (const auto& m : items[i]->members)
                out += QStringLiteral("<TD class=\"TbData\">") + m->FldHtmlValue() +
                       QStringLiteral("</TD>");
            out += QStringLiteral("</TR>");
        }
        out += QStringLiteral("</Table>");
    } else if (FldShowType == 2) {
        out =
            QStringLiteral(
                "<Div id=\"\" ShowType=\"2\" CurrentItem=\"\" style=\"width:100%; color=black\"") +
            dbl + QStringLiteral("><Span>");
        for (size_t i = 0; i < items.size(); ++i) {
            // The separator goes before each item but the first, so there is none at the end.
            if (i) out += QStringLiteral("; &nbsp;");
            out += QStringLiteral(
                       "<Span Index=\"%1\" ListIndex=\"%2\" onmousedown=\"SelectItem(this)\">")
                       .arg(i)
                       .arg(i + 1) +
                   itemText(*items[i]) + QStringLiteral("</Span>");
        }
        out += QStringLiteral("</Span></Div>");
    } else {
        out = QStringLiteral("<table id=\"\" ShowType=\"0\" CurrentItem=\"\"") + dbl +
              QStringLiteral(" width=\"100%\" cellpadding=\"8\" cellspacing=\"0\">");
        for (size_t i = 0; i < items.size(); ++i) {
            out += QStringLiteral(
                       "<TR onmousedown=\"SelectItem(this)\" ListIndex=\"%1\"><TD "
                       "align=\"center\"><Table")
                       .arg(i + 1) +
                   look + u'>';
            for (const auto& m : items[i]->members)
                out += QStringLiteral("<TR RowType=\"") + QString::number(m->FldType) +
                       QStringLiteral("\">") + cells(*m) + QStringLiteral("</TR>");
            out += QStringLiteral("</Table></TD></TR>");
        }
        out += QStringLiteral("</table>");
    }
    if (out.isEmpty() && FldType == ft::Reference && !pickedText.isEmpty())
        out = model::htmlText(pickedText);
    // An empty result becomes a non-breaking space, so the cell around it still has content.
    return out.isEmpty() ? QStringLiteral("&nbsp;") : out;
}

// ---- saving -------------------------------------------------------------------------------

struct classFld::SaveContext {
    model::Configuration& config;
    platform::Messages* messages = nullptr;
    // While set, the walk looks up columns and converts values but writes nothing and shows no
    // messages.
    bool dryRun = true;
    // Tables opened during one walk, by lower-case name. They are owned here and close with the
    // context, so the pointers handed out must not be kept beyond it.
    std::map<QString, std::unique_ptr<xbase::Table>> tables;

    // The table opened a second time for the save; nullptr when the container lacks it.
    Result<xbase::Table*> table(const QString& name) {
        const QString k = name.toLower();
        if (auto it = tables.find(k); it != tables.end()) return it->second.get();
        // There are three outcomes: a table, a null pointer with success when the container has no
        // such table, and a failure when opening it goes wrong. Callers have to test both the
        // result and the pointer.
        if (!config.edb().hasTable(name)) return static_cast<xbase::Table*>(nullptr);
        auto t = config.edb().openTable(name);
        if (!t) return Result<xbase::Table*>::fail(t.message());
        // The pointer is taken before the owner moves into the map; the table itself stays where
        // it is.
        xbase::Table* p = t->get();
        tables[k] = std::move(*t);
        return p;
    }
    // The table of a list's rows; nullptr, after the message, when the container lacks it
    // (the item is then passed over).
    Result<xbase::Table*> listTable(const QString& name) {
        auto t = table(name);
        if (t && !*t) tell(QStringLiteral("Таблицю ") + name + QStringLiteral(" не знайдено!"));
        return t;
    }
    void tell(const QString& text) {
        // Silent in the trial walk, or the user would be told the same thing twice.
        if (messages && !dryRun)
            messages->tell(text, platform::mb::Ok + platform::mb::IconExclamation,
                           QStringLiteral("Повідомлення"));
    }
};

namespace {

Status refuse(const classFld& m, const QString& text, const QString& why) {
    return Status::fail(
        QStringLiteral("Поле \"%1\": значення \"%2\" %3.").arg(m.FldCaption, text, why));
}

// The value of a member as its column stores it.
Result<Value> stored(const classFld& m, const xbase::Field& f, model::Configuration& config) {
    const Value& v = m.FldValue;
    // A reference is stored as the key of the row it points at; the fields shown from that row are
    // not written.
    const QString text = m.FldType == ft::Reference ? m.FldKeyFieldValue : m.valueText();
    const bool empty =
        m.FldType == ft::Reference ? text.isEmpty() : (v.isNull() || v.isBlank() || text.isEmpty());
    const xbase::ExprSettings& settings = config.context().settings();
    switch (f.type) {
        case FieldType::Character:
        case FieldType::Varchar:
        case FieldType::Memo: {
            QString out = text;
            // Enciphering comes before the length check, because the enciphered text is what must
            // fit the column. An empty result for a text that was not empty is taken as a failure.
            if (enciphered(m.ConfigObject) && !out.isEmpty()) {
                out = config.Encrypt(text);
                if (out.isEmpty()) return refuse(m, text, QStringLiteral("не можна зашифрувати"));
            }
            if (f.type != FieldType::Memo && out.size() > f.length)
                return refuse(m, text, QStringLiteral("довше за %1 символів").arg(f.length));
            return Value::text(out);
        }
        case FieldType::Numeric:
        case FieldType::Float:
        case FieldType::Integer:
        case FieldType::Currency:
        case FieldType::Double: {
            // An empty entry is kept apart from zero: null where the column allows it, a blank
            // number elsewhere.
            if (empty) return f.isNullable() ? Value() : Value::blankNumber();
            double d = 0;
            if (v.isNumber()) {
                d = v.asNumber();
            } else {
                static const QRegularExpression number(
                    QStringLiteral("^[+-]?(\\d+([.,]\\d*)?|[.,]\\d+)$"));
                // Spaces are dropped and a comma is as good as a point: "1 250,50" becomes
                // 1250.50. Forms such as "5," and ",5" are accepted, "1e3" is not.
                QString t = text.trimmed();
                t.remove(u' ');
                if (!number.match(t).hasMatch())
                    return refuse(m, text, QStringLiteral("не є числом"));
                t.replace(u',', u'.');
                d = t.toDouble();
                const qsizetype dot = t.indexOf(u'.');
                int decimals = f.type == FieldType::Integer ? 0 : f.decimals;
                if (f.type == FieldType::Currency) decimals = 4;
                if (f.type == FieldType::Double) decimals = 15;
                if (dot >= 0) {
                    const QString frac = t.mid(dot + 1);
                    // Digits past the column's decimals are refused unless they are zeros, so
                    // nothing is rounded unnoticed. With two decimals "1,250" passes, while
                    // "1,255" is refused.
                    for (qsizetype i = decimals; i < frac.size(); ++i)
                        if (frac.at(i) != u'0')
                            return refuse(
                                m, text,
                                QStringLiteral("має більше %1 знаків після коми").arg(decimals));
                }
            }
            if (f.type == FieldType::Numeric || f.type == FieldType::Float) {
                // The width counts the sign and the point too. For length 5 with 2 decimals, 99.99
                // takes five characters and fits, while 100.00 takes six and is refused.
                if (QString::number(d, 'f', f.decimals).size() > f.length)
                    return refuse(m, text,
                                  QStringLiteral("не вміщується в поле ширини %1").arg(f.length));
            } else if (f.type == FieldType::Integer &&
                       (d != std::floor(d) || std::fabs(d) > 2147483647.0)) {
                return refuse(m, text, QStringLiteral("не є цілим числом"));
            }
            return Value::number(d);
        }
        case FieldType::Date:
        case FieldType::DateTime: {
            if (v.isDate() || v.isDateTime()) {
                // A date value that holds no valid date is written as an empty one, not refused;
                // only typed text can fail as "not a date".
                if (!v.asDate().isValid()) return f.isNullable() ? Value() : Value::date(QDate());
                return f.type == FieldType::Date ? Value::date(v.asDate())
                                                 : Value::dateTime(v.asDateTime());
            }
            if (empty) return f.isNullable() ? Value() : Value::date(QDate());
            // Typed text is read by the same settings that valueText shows dates with, so a date
            // left as displayed reads back as the same day.
            auto d = xbase::convertValue(
                Value::text(text), xbase::ColumnDef{QStringLiteral("d"), f.type, 0}, settings);
            if (!d || (!d->asDate().isValid()))
                return refuse(m, text, QStringLiteral("не є датою"));
            return *d;
        }
        case FieldType::Logical: {
            if (v.isLogical()) return v;
            if (empty) return f.isNullable() ? Value() : Value::blankLogical();
            const QString t = text.trimmed().toUpper();
            static const QStringList yes{".T.", "T", ".Y.", "Y", "1", "TRUE", "ТАК"};
            static const QStringList no{".F.", "F", ".N.", "N", "0", "FALSE", "НІ"};
            // The text is in upper case by now, so "t", "True" and ".t." are equal. Text in
            // neither list is refused instead of being taken for false.
            if (yes.contains(t)) return Value::logical(true);
            if (no.contains(t)) return Value::logical(false);
            return refuse(m, text, QStringLiteral("не є логічним значенням"));
        }
        default:
            return refuse(m, text, QStringLiteral("не можна записати в поле цього типу"));
    }
}

bool hasValue(const classFld& m) {
    if (m.FldType == ft::Reference) return !m.FldKeyFieldValue.isEmpty();
    return !m.valueText().isEmpty();
}

}  // namespace

// Gives the key to this list and to the child lists below it at every depth. References are left
// out, because their key names a row in another table.
void classFld::setKey(const QString& key) {
    FldKeyFieldValue = key;
    for (auto& item : items)
        for (auto& m : item->members)
            if (m->isList() && m->FldType != ft::Reference) m->setKey(key);
}

Status classFld::insertItem(SaveContext& sc, classFld& item) {
    auto t = sc.listTable(TblName);
    // A table missing from the container is a success here, so the item is passed over and the
    // save goes on; a failed opening stops it.
    if (!t || !*t) return t.status();
    xbase::Table& table = **t;
    xbase::FieldValues flat;
    // Sets a column once: a later value replaces an earlier one in whatever letter case the name
    // is written. The generated keys are put after the members, so they win over a key copied from
    // another document.
    auto put = [&](const QString& column, const Value& v) {
        for (auto& [c, old] : flat)
            if (c.compare(column, Qt::CaseInsensitive) == 0) {
                old = v;
                return;
            }
        flat.push_back({column, v});
    };
    // A new row carries every member that holds a value, so a record saved as new loses
    // nothing; the columns left empty keep their defaults.
    for (auto& m : item.members) {
        if (m->isList() && m->FldType != ft::Reference) continue;
        if (!m->Modified && !hasValue(*m)) continue;
        const int c = table.fieldIndex(m->FldName);
        if (c < 0) return Status::fail(QStringLiteral("Поле не знайдено: %1").arg(m->FldName));
        auto v = stored(*m, table.field(c), sc.config);
        if (!v) return v.status();
        put(m->FldName, *v);
    }
    QString key = FldKeyFieldValue;
    const bool mainRow = FldType == ft::MainTable || FldType == ft::OtherTable;
    bool headerLocked = false;
    // The row's own id, when the table has one apart from its key column: a text id the
    // name given (a new unique name when none is), a numeric id the next number (read under the
    // append lock, so that two workstations never take one). One the user typed stays.
    auto ownId = [&](int keyColumn, const QString& name) -> Status {
        const int id = table.fieldIndex(QStringLiteral("id"));
        // There is nothing to do when the table has no id column, or when that column is the key
        // itself and is filled by the caller.
        if (id < 0 || id == keyColumn) return Status::ok();
        const xbase::Field& f = table.field(id);
        for (const auto& [c, v] : flat)
            if (c.compare(f.name, Qt::CaseInsensitive) == 0 && !textOf(v, nullptr).isEmpty())
                return Status::ok();
        if (f.type == FieldType::Character || f.type == FieldType::Varchar) {
            const QString given = name.isEmpty() ? platform::uniqueName(sc.config.clock()) : name;
            put(f.name, Value::text(given.left(int(f.length))));
            return Status::ok();
        }
        // The trial takes no lock and needs no number, since the value could not fail to convert.
        if (sc.dryRun) return Status::ok();
        // Lock, refresh, then search for the highest number: refreshing before the lock could miss
        // a row appended in between, and another workstation would get the same number.
        if (Status s = table.lockHeader(); !s) return s;
        headerLocked = true;
        if (Status s = table.refresh(); !s) {
            platform::ignoreResult(table.unlockHeader(), "the lock goes when the table closes");
            headerLocked = false;
            return s;
        }
        double top = 0;
        // Deleted rows are counted as well, so their numbers are not given out again while the
        // rows are in the table. Ids 3 and 7 give 8, an empty table gives 1.
        for (uint32_t r = 1; r <= table.recordCount(); ++r) {
            auto v = table.value(r, id);
            if (v && v->isNumber()) top = std::max(top, v->asNumber());
        }
        put(f.name, Value::number(top + 1));
        return Status::ok();
    };
    if (mainRow) {
        // The document's keys as the program makes them: iff a unique name, its id the same.
        key = platform::uniqueName(sc.config.clock());
        const int iff =
            table.fieldIndex(FldKeyFieldName.isEmpty() ? QStringLiteral("iff") : FldKeyFieldName);
        if (iff >= 0) put(table.field(iff).name, Value::text(key));
        if (Status s = ownId(iff, key); !s) return s;
        if (iff < 0 && table.fieldIndex(QStringLiteral("id")) >= 0) key = QString();
    } else {
        // A child row carries the key of its document, and an id of its own.
        const int c = table.fieldIndex(FldKeyFieldName);
        if (c < 0) return Status::fail(QStringLiteral("Поле не знайдено: %1").arg(FldKeyFieldName));
        put(table.field(c).name, Value::text(key));
        if (Status s = ownId(c, QString()); !s) return s;
    }
    // The rows of the child lists go with the document's key, before its own row.
    for (auto& m : item.members)
        if (m->isList() && m->FldType != ft::Reference) {
            m->setKey(key);
            if (Status s = m->save(sc, true); !s) {
                // The lock may have been taken for the row's own number, and an early return has
                // to give it back.
                if (headerLocked)
                    platform::ignoreResult(table.unlockHeader(),
                                           "the lock goes when the table closes");
                return s;
            }
        }
    // The trial leaves here, after this row's values and those of its child lists have been
    // converted.
    if (sc.dryRun) return Status::ok();
    auto rec = table.append(flat);
    // Unlocked before the result is looked at, so a failed append does not leave the table locked.
    if (headerLocked)
        platform::ignoreResult(table.unlockHeader(), "the lock goes when the table closes");
    if (!rec) return Status::fail(rec.message());
    item.recno = *rec;
    // From here on the tree belongs to the new document; the key is passed down only once its row
    // exists.
    if (mainRow) setKey(key);
    return Status::ok();
}

// Writes the changed members of one item over its own row. Changed child lists are saved first and
// on their own, so an item marked only because of them ends with nothing to write for itself.
Status classFld::updateItem(SaveContext& sc, classFld& item) {
    for (auto& m : item.members)
        if (m->isList() && m->FldType != ft::Reference && m->Modified)
            if (Status s = m->save(sc, false); !s) return s;
    auto t = sc.listTable(TblName);
    if (!t || !*t) return t.status();
    xbase::Table& table = **t;
    xbase::FieldValues flat;
    for (auto& m : item.members) {
        // A reference passes this test although it is a list, because its key is a column of this
        // row.
        if ((m->isList() && m->FldType != ft::Reference) || !m->Modified) continue;
        const int c = table.fieldIndex(m->FldName);
        if (c < 0) return Status::fail(QStringLiteral("Поле не знайдено: %1").arg(m->FldName));
        auto v = stored(*m, table.field(c), sc.config);
        if (!v) return v.status();
        flat.push_back({table.field(c).name, *v});
    }
    if (flat.empty() || sc.dryRun) return Status::ok();
    // Each item goes over the row it was read from, while that row still carries the key.
    if (Status s = table.refresh(); !s) return s;
    uint32_t target = 0;
    const int keyColumn = table.fieldIndex(FldKeyFieldName);
    // A record number alone proves nothing: the row may have been deleted or the table rebuilt
    // since it was read. It is used only if it is within the table, not deleted and still holding
    // this list's key.
    if (item.recno && item.recno <= table.recordCount() && keyColumn >= 0) {
        auto del = table.isDeleted(item.recno);
        auto v = table.value(item.recno, keyColumn);
        if (del && !*del && v && textOf(*v, nullptr) == FldKeyFieldValue) target = item.recno;
    }
    // A document can be found again by its key, but a child row cannot: all rows of a child list
    // share the document's key, so the first match might be a sibling.
    if (!target && (FldType == ft::MainTable || FldType == ft::OtherTable) && keyColumn >= 0) {
        auto rows = rowsWithKey(table, FldKeyFieldName, FldKeyFieldValue);
        if (!rows) return rows.status();
        if (!rows->empty()) target = rows->front();
    }
    // A row that is gone is reported but is not an error, so the remaining items are still saved.
    if (!target) {
        sc.tell(QStringLiteral("Запис таблиці ") + TblName +
                QStringLiteral(" не знайдено: його було видалено або змінено. Зміни не записано."));
        return Status::ok();
    }
    if (Status s = table.replace(target, flat); !s) return s;
    item.recno = target;
    return Status::ok();
}

// Inserts or updates the items in order and then deletes the rows removed in the editor. A
// reference ends at once: its key is written with the row that holds it, and the row it points at
// is not changed from here.
Status classFld::save(SaveContext& sc, bool asNew) {
    if (!isList() || FldType == ft::Reference) return Status::ok();
    // A new list makes all its items new, whatever their own marks say; insertItem passes this on
    // to the child lists.
    const bool allNew = asNew || isNew;
    for (auto& item : items) {
        Status s = (allNew || item->isNew) ? insertItem(sc, *item)
                   : item->Modified        ? updateItem(sc, *item)
                                           : Status::ok();
        if (!s) return s;
    }
    // When everything is inserted as new, the removed rows belong to the record the tree was read
    // from, and that record must stay whole.
    if (allNew || removedRows.empty()) return Status::ok();
    auto t = sc.table(TblName);
    if (!t) return t.status();
    if (!*t || sc.dryRun) return Status::ok();
    xbase::Table& table = **t;
    const int keyColumn = table.fieldIndex(FldKeyFieldName);
    for (uint32_t r : removedRows) {
        // A number beyond the end can turn up if the table has become shorter since it was read.
        if (keyColumn < 0 || r > table.recordCount()) continue;
        auto del = table.isDeleted(r);
        auto v = table.value(r, keyColumn);
        // Only a row that is still the one read: same key, not deleted yet.
        if (!del || *del || !v || textOf(*v, nullptr) != FldKeyFieldValue) continue;
        if (Status s = table.deleteRecord(r); !s) return s;
    }
    // Cleared after success, so that a second save of the same tree does not go over these rows
    // again.
    removedRows.clear();
    return Status::ok();
}

Status classFld::SaveRecord(platform::Messages* messages) {
    if (!isList() || !config) return Status::ok();
    // Everything is converted first: a value that does not convert writes nothing at all.
    {
        const QString key = FldKeyFieldValue;
        SaveContext check{*config, messages, true, {}};
        // The trial runs on a copy because inserting hands new keys to the child lists even when
        // nothing is written; the user's tree must not keep keys of a document that was not saved.
        auto copy = CopyObject();
        copy->isNew = isNew;
        copy->FldKeyFieldValue = key;
        // The copy keeps the item marks the save decides by.
        std::function<void(const classFld&, classFld&)> marks = [&](const classFld& from,
                                                                    classFld& to) {
            to.Modified = from.Modified;
            to.isNew = from.isNew;
            // The trees are walked in step by position, which works because CopyObject without a
            // number keeps all items and members in order.
            for (size_t i = 0; i < from.items.size() && i < to.items.size(); ++i)
                marks(*from.items[i], *to.items[i]);
            for (size_t i = 0; i < from.members.size() && i < to.members.size(); ++i)
                marks(*from.members[i], *to.members[i]);
        };
        marks(*this, *copy);
        // A refusal is shown once and ends the save before a table is written to. Removed rows are
        // not part of the trial, as they have no values to convert.
        if (Status s = copy->save(check, false); !s) {
            if (messages)
                messages->tell(s.message(), platform::mb::Ok + platform::mb::IconExclamation,
                               QStringLiteral("Повідомлення"));
            return s;
        }
    }
    // The second walk uses a context of its own, so its tables are opened afresh, and this one
    // writes. What fails here is the tables' doing more than the values', hence the error icon.
    SaveContext sc{*config, messages, false, {}};
    Status s = save(sc, false);
    if (!s && messages)
        messages->tell(s.message(), platform::mb::Ok + platform::mb::IconError,
                       QStringLiteral("Помилка"));
    return s;
}

// ---- the browser's trees ------------------------------------------------------------------

namespace {

// A root over the main table's descriptor, read by its iff or made empty (and new), shown as
// the editable record.
Result<std::unique_ptr<classFld>> mainTree(model::Configuration& config, const QString& iff,
                                           bool empty) {
    using R = Result<std::unique_ptr<classFld>>;
    if (!config.maintbl) return R::fail(QStringLiteral("Немає опису таблиці документів"));
    auto root = std::make_unique<classFld>();
    root->FldName = QStringLiteral("docs");
    root->config = &config;
    root->ConfigObject = config.maintbl;
    if (!empty) {
        root->FldKeyFieldName = QStringLiteral("iff");
        // The key is trimmed because rowsWithKey compares it with trimmed column text; a blank at
        // the end would find no row.
        root->FldKeyFieldValue = model::trimBlanks(iff);
    }
    if (Status s = empty ? root->CreateEmpty() : root->ReadValues(); !s) return s;
    // These settings must follow the reading, which resets the type, layout and event flag from
    // the descriptor. Layout 0 together with ProcessEvents selects the editable record in
    // FldHtmlValue.
    root->FldType = -1;
    root->FldShowType = 0;
    root->ProcessEvents = true;
    // A root made empty is marked new, which makes save insert it; one that was read is updated in
    // place.
    root->isNew = empty;
    return root;
}

}  // namespace

// An iff that matches no row is not an error: the tree comes back without items.
Result<std::unique_ptr<classFld>> documentTree(model::Configuration& config, const QString& iff) {
    return mainTree(config, iff, false);
}

// Nothing is written and no key is given until SaveRecord runs, so a tree that is dropped leaves
// no trace in the tables.
Result<std::unique_ptr<classFld>> newDocumentTree(model::Configuration& config) {
    return mainTree(config, QString(), true);
}

}  // namespace editor
