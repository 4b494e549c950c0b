#include "model/fld.h"

#include <QFileInfo>
#include <QHash>
#include <cmath>

#include "model/configuration.h"
#include "model/htmlescape.h"
#include "model/links.h"
#include "model/propertytext.h"
#include "platform/messages.h"
#include "platform/runcontext.h"
#include "platform/text.h"
#include "xbase/database.h"
#include "xbase/datacontext.h"
#include "xbase/workarea.h"

namespace model {

using platform::Result;
using xbase::RecordSet;
using xbase::Value;

namespace {

Result<QString> failText(const QString& message) { return Result<QString>::fail(message); }

// A value as plain text, the way the system hands key values on: text trimmed, whole
// numbers without decimals, dates as dd.mm.yyyy.
QString plainText(const Value& v) {
    if (v.isBlank()) return QString();
    switch (v.kind()) {
        case Value::Kind::Text:
            return trimBlanks(v.asText());
        case Value::Kind::Number: {
            const double d = v.asNumber();
            if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
                return QString::number(qint64(d));
            return QString::number(d, 'g', 15);
        }
        case Value::Kind::Date:
        case Value::Kind::DateTime:
            return v.asDate().isValid() ? v.asDate().toString(QStringLiteral("dd.MM.yyyy"))
                                        : QString();
        case Value::Kind::Logical:
            return v.asLogical() ? QStringLiteral("T") : QStringLiteral("F");
        default:
            return QString();
    }
}

bool isBlank(const QString& s) { return trimBlanks(s).trimmed().isEmpty(); }

// Puts the data context's selection back, and closes what a rendering opened, on every way
// out of it.
class Restore {
  public:
    explicit Restore(xbase::DataContext& ctx) : ctx_(ctx), selected_(ctx.selected()) {}
    ~Restore() {
        for (const QString& alias : close_) ctx_.close(alias);
        if (!selected_.isEmpty()) ctx_.select(selected_);
    }
    void closeLater(const QString& alias) { close_.push_back(alias); }

  private:
    xbase::DataContext& ctx_;
    QString selected_;
    QStringList close_;
};

// Opens a table of the container for one request: closed at its end when it was not open.
Result<RecordSet*> openFor(Configuration& config, Restore& restore, const QString& table) {
    const bool wasOpen = config.context().isOpen(table);
    auto set = config.openShared(table);
    if (set && !wasOpen) restore.closeLater(table);
    return set;
}

// The rows of a set whose key expression equals a value, as a cursor under a new alias of
// the context that the restorer closes.
Result<RecordSet*> privateCopy(Configuration& config, Restore& restore, const QString& table,
                               const QString& keyExpression, const Value& key) {
    using namespace xbase::q;
    auto rows = xbase::Query::select()
                    .from(table)
                    .where(exactEq(keyExpression, val(key)))
                    .run(config.context());
    if (!rows) return Result<RecordSet*>::fail(rows.message());
    const QString alias = config.context().uniqueAlias();
    auto put = config.context().putCursor(alias, std::move(*rows));
    if (!put) return Result<RecordSet*>::fail(put.message());
    restore.closeLater(alias);
    config.context().select(alias);
    return static_cast<RecordSet*>(*put);
}

const char* const kMonths[] = {"січня", "лютого", "березня", "квітня", "травня",    "червня",
                               "липня", "серпня", "вересня", "жовтня", "листопада", "грудня"};

QString cardRow(const QString& caption, const QString& value) {
    return QStringLiteral("<TR><TD Class=\"TbHead\" width=\"30%\">") + caption +
           QStringLiteral("</TD><td Class=\"TbData\" width=\"70%\">") + value +
           QStringLiteral("</td></TR>") + QChar(13);
}

// Kept HTML of a comment: sanitised, with a line break before every carriage return.
QString commentHtml(const QString& comment) {
    QString html = sanitizeHtml(trimBlanks(comment));
    html.replace(QChar(13), QStringLiteral("</br>") + QChar(13));
    return html;
}

}  // namespace

QString longDate(const QDate& date) {
    if (!date.isValid()) return QString();
    return QStringLiteral("%1 %2 %3 р.")
        .arg(date.day())
        .arg(QString::fromUtf8(kMonths[date.month() - 1]))
        .arg(date.year(), 4, 10, QChar(u'0'));
}

fld::fld(Configuration& parent, const FieldDefinition& row) : parent_(parent) {
    fldkey = row.fldkey();
    fldname = trimBlanks(row.nameua);
    fldcaption = trimBlanks(row.caption);
    tblname = trimBlanks(row.tblname);
    fldtype = row.fieldtype;
    setFldprop(row.values);
    grshowhead = row.grshowhead;
    gridcolwidth = row.grcolwidth;
}

QString fld::getvalstring(const QString& text, const QString& key) {
    return model::getvalstring(text, key);
}

void fld::ReadList(const QString& listName) {
    const QStringList items = readList(fldprop_, listName);
    const QString name = listName.toLower();
    if (name == u"shortfieldlist")
        shortfieldlist = items;
    else if (name == u"fullfieldlist")
        fullfieldlist = items;
    else if (name == u"gridfieldlist")
        gridfieldlist = items;
    else if (name == u"searchfieldlist")
        searchfieldlist = items;
    else if (name == u"editfieldlist")
        editfieldlist = items;
    else if (name == u"favorfieldlist")
        favorfieldlist = items;
}

void fld::setFldprop(const QString& text) {
    fldprop_ = text.trimmed();
    relatedfieldscol.clear();
    if (fldtype == fieldtype::List || fldtype == fieldtype::Reference) {
        const QString tpl = getvalstring(QStringLiteral("DetailTemplate"));
        const QString ref = getvalstring(QStringLiteral("RefTable"));
        qsizetype at = 0;
        for (;;) {
            const qsizetype open = tpl.indexOf(u'{', at);
            if (open < 0) break;
            const qsizetype close = tpl.indexOf(u'}', open + 1);
            if (close < 0) break;
            const QString name = tpl.mid(open + 1, close - open - 1);
            if (name.isEmpty()) break;
            relatedfieldscol.push_back(ref + u'_' + name);
            at = close + 1;
        }
    }
    if (fldtype == fieldtype::MainTable || fldtype == fieldtype::OtherTable ||
        fldtype == fieldtype::List || fldtype == fieldtype::Reference) {
        if (fldtype == fieldtype::MainTable) parent_.setMainTbl(this);
        for (const char* list : {"ShortFieldList", "FullFieldList", "GridFieldList",
                                 "SearchFieldList", "EditFieldList", "FavorFieldList"})
            ReadList(QString::fromLatin1(list));
    }
}

bool fld::isEnciphered() const { return model::isEnciphered(fldprop_); }

bool fld::isMainColumn() const {
    const QString main = parent_.maintbl ? parent_.maintbl->fldcaption : QStringLiteral("docs");
    return !(fldtype == fieldtype::MainTable || fldtype == fieldtype::OtherTable) &&
           platform::equalsNoCase(tblname, main);
}

QString fld::fldhtmlname() const {
    const QString name = htmlText(trimBlanks(fldname));
    if (fldtype != fieldtype::List) return name;
    return anchor(valueLink(tblname + u'_' + fldcaption, trimBlanks(fldidvalue)), name);
}

Result<QString> fld::fldvalue() {
    switch (fldtype) {
        case fieldtype::MainTable:
        case fieldtype::List:
            return GetListValue();
        case fieldtype::Reference:
            return GetRefValue();
        case fieldtype::Text:
        case fieldtype::LongText:
        case fieldtype::Number:
        case fieldtype::Date:
        case fieldtype::Flag:
            break;
        default:
            return QString();
    }
    RecordSet* row = parent_.current();
    if (!row) return failText(QStringLiteral("Немає поточної таблиці для %1").arg(fldkey));
    const int i = row->fieldIndex(fldcaption);
    if (i < 0) return failText(QStringLiteral("Поле не знайдено: %1").arg(fldcaption));
    const Value v = row->value(i);
    if (v.isNull() || v.isBlank()) return QString();
    switch (fldtype) {
        case fieldtype::Number: {
            if (v.isNumber())
                return QString::number(v.asNumber(), 'f', std::max(0, row->field(i).decimals));
            return htmlText(plainText(v));
        }
        case fieldtype::Date:
            if (v.isDate() || v.isDateTime()) return longDate(v.asDate());
            return htmlText(plainText(v));
        case fieldtype::Flag:
            return flagValue(v);
        default:
            return textValue(*row, v);
    }
}

Result<QString> fld::textValue(const RecordSet& row, const Value& v) {
    QString text = v.isText() ? v.asText() : plainText(v);
    text = hasCryptionMarker(fldprop_) ? parent_.decrypt(text) : trimBlanks(text);
    if (text.isEmpty()) return QString();
    const QString html = htmlText(text);
    const QString linkTo = getvalstring(QStringLiteral("LinkTo"));
    if (linkTo.isEmpty()) return html;
    const QString target = linkTo.section(u'_', -1);
    QString linkValue;
    if (platform::equalsNoCase(target, QStringLiteral("fpdf"))) {
        const Value file = row.value(QStringLiteral("fpdf"));
        const QString name = file.isText() ? trimBlanks(file.asText()) : QString();
        if (name.isEmpty()) return html;
        auto flag = fileFlag(const_cast<RecordSet&>(row));
        if (!flag) return flag;
        linkValue = fileLinkValue(*flag, name);
    } else {
        const int c = row.fieldIndex(target);
        if (c < 0) return failText(QStringLiteral("Поле не знайдено: %1").arg(target));
        const Value target = row.value(c);
        if (target.isNull() || target.isBlank()) return html;
        linkValue = plainText(target);
    }
    return anchor(valueLink(linkTo, linkValue), html);
}

Result<QString> fld::fileFlag(RecordSet& row) {
    const QString xx = QStringLiteral("XX");
    if (row.fieldIndex(QStringLiteral("flag3")) >= 0) {
        const QString flag = plainText(row.value(QStringLiteral("flag3")));
        return flag.isEmpty() ? xx : flag;
    }
    if (row.fieldIndex(QStringLiteral("az")) < 0) return xx;
    const QString table = QStringLiteral("docs_az_fl");
    if (!parent_.edb().hasTable(table)) return xx;
    Restore restore(parent_.context());
    // Kept open while the database is open: every attached-file row asks it.
    auto set = parent_.openShared(table);
    if (!set) return Result<QString>::fail(set.message());
    using namespace xbase::q;
    auto found =
        xbase::Query::select({col("fl")})
            .from(table)
            .where(exactEq("iff", val(Value::text(plainText(row.value(QStringLiteral("iff")))))) &&
                   exactEq("az", val(Value::text(plainText(row.value(QStringLiteral("az")))))))
            .run(parent_.context());
    if (!found) return Result<QString>::fail(found.message());
    if ((*found)->recordCount() == 0 || !(*found)->goTop()) return xx;
    const Value fl = (*found)->value(0);
    if (fl.isNull()) return xx;
    const QString flag = plainText(fl);
    return flag.isEmpty() ? xx : flag;
}

QString fld::flagValue(const Value& v) const {
    QString yes = QStringLiteral("+");
    QString no = QStringLiteral("-");
    if (!fldprop_.isEmpty()) {
        auto picture = [&](const QString& key) {
            const QString file = getvalstring(key);
            if (file.isEmpty()) return QString();
            return QStringLiteral("<img src=\"") + htmlAttribute(parent_.programFolder() + file) +
                   QStringLiteral("\" width=\"16\" height=\"16\">");
        };
        yes = picture(QStringLiteral("True"));
        no = picture(QStringLiteral("False"));
    }
    if (v.isNull() || v.isBlank()) return QString();
    if (v.isLogical()) return v.asLogical() ? yes : no;
    return plainText(v).startsWith(u'1') ? yes : no;
}

Result<fld*> fld::member(const QString& column) const {
    const QString key = fldkey + u'_' + trimBlanks(column);
    fld* d = parent_.member(key);
    if (!d) return Result<fld*>::fail(QStringLiteral("Немає реквізиту %1").arg(key));
    return d;
}

std::pair<QString, QString> fld::nestedKey(const fld& d, const RecordSet& row) const {
    if (d.fldtype == fieldtype::MainTable || d.fldtype == fieldtype::OtherTable ||
        d.fldtype == fieldtype::List)
        return {fldidname, fldidvalue};
    return {d.fldcaption, plainText(row.value(d.fldcaption))};
}

Result<QString> fld::GetListValue() {
    const QString refTable = getvalstring(QStringLiteral("RefTable"));
    if (refTable.isEmpty())
        return QStringLiteral("<P color=red>Для реквізиту \"") + htmlText(fldname) +
               QStringLiteral("\" даних немає</P>");
    xbase::DataContext& ctx = parent_.context();
    RecordSet* before = parent_.current();
    Restore restore(ctx);
    auto related = openFor(parent_, restore, refTable);
    if (!related) return Result<QString>::fail(related.message());

    // The key: KeyFieldName on the document, or iff+id for the two tables keyed by both.
    RecordSet* main = ctx.find(QStringLiteral("main"));
    if (!main) return failText(QStringLiteral("Таблицю main не відкрито"));
    const QString lower = refTable.toLower();
    QString keyExpression = getvalstring(QStringLiteral("KeyFieldName"));
    Value key;
    if (lower == u"docs_az_pi" || lower == u"docs_az_orr") {
        const auto* area = dynamic_cast<const xbase::WorkArea*>(before);
        const bool onDocs =
            area && QFileInfo(area->table().path())
                            .fileName()
                            .compare(QStringLiteral("docs.dbf"), Qt::CaseInsensitive) == 0;
        const Value iff = main->value(QStringLiteral("iff"));
        if (onDocs) {
            keyExpression = QStringLiteral("iff");
            key = iff;
        } else {
            keyExpression = QStringLiteral("iff+id");
            const Value id = before ? before->value(QStringLiteral("id")) : Value();
            key = Value::text(iff.asText() + id.asText());
        }
    } else {
        // A column name from the definitions, never an expression of its own.
        if (!xbase::isIdentifier(keyExpression))
            return failText(QStringLiteral("Невірне ключове поле: %1").arg(keyExpression));
        auto compiled = xbase::Expression::compile(keyExpression, main, &ctx.functions());
        if (!compiled) return Result<QString>::fail(compiled.message());
        auto v = compiled->evaluate(*main, ctx.settings());
        if (!v) return Result<QString>::fail(v.message());
        key = *v;
    }
    const QString keyValue = plainText(key);

    auto rows = privateCopy(parent_, restore, refTable, keyExpression, key);
    if (!rows) return Result<QString>::fail(rows.message());
    switch (outstyle) {
        case Template:
            return templateRows(**rows);
        case TableStyle:
            return tableRows(**rows);
        case Card:
            return cardRows(**rows, keyValue);
        default:
            return QString();
    }
}

// Replaces each placeholder by the trimmed rendering of its member; nothing of the
// template is evaluated. The template is the database's own HTML and is sanitised first.
Result<QString> fld::mergeTemplate() {
    const QString tpl = sanitizeHtml(getvalstring(QStringLiteral("DetailTemplate")));
    const QString ref = getvalstring(QStringLiteral("RefTable"));
    return mergePlaceholders(tpl, [&](const QString& name) -> Result<std::optional<QString>> {
        const QString key = ref + u'_' + name;
        fld* d = parent_.member(key);
        if (!d)
            return Result<std::optional<QString>>::fail(
                QStringLiteral("Немає реквізиту %1").arg(key));
        Result<QString> html = QString();
        if (fldtype == fieldtype::Reference) {
            html = d->fldvalue();
        } else {
            RecordSet* row = parent_.current();
            const auto [kc, kv] =
                row ? nestedKey(*d, *row) : std::pair<QString, QString>(fldidname, fldidvalue);
            html = parent_.CreateHTMLTable(d->fldkey, kc, kv, TableStyle, ShortList);
        }
        if (!html) return html.status();
        return std::optional<QString>(trimBlanks(*html));
    });
}

Result<QString> fld::templateRows(RecordSet& rows) {
    const QString delimiter = sanitizeHtml(getvalstring(QStringLiteral("TemplateDelimiter")));
    QString out;
    bool firstPart = true;
    QString failure;
    xbase::forEachRow(rows, [&] {
        auto merged = mergeTemplate();
        if (!merged) {
            failure = merged.message();
            return false;
        }
        if (!isBlank(*merged)) {
            if (!firstPart) out += delimiter;
            out += *merged;
            firstPart = false;
        }
        return true;
    });
    if (!failure.isEmpty()) return failText(failure);
    return out;
}

Result<QString> fld::tableRows(RecordSet& rows) {
    const QStringList* list = sourcelisttype == ShortList  ? &shortfieldlist
                              : sourcelisttype == FullList ? &fullfieldlist
                                                           : nullptr;
    if (!list) return failText(QStringLiteral("Невідомий тип списку %1").arg(sourcelisttype));
    std::vector<fld*> members;
    for (const QString& column : *list) {
        if (column.isEmpty()) continue;
        auto d = member(column);
        if (!d) return Result<QString>::fail(d.message());
        members.push_back(*d);
    }
    const bool tableRow = fldtype == fieldtype::MainTable || fldtype == fieldtype::OtherTable;
    QString firstValue;
    if (rows.goTop()) {
        const QString column = tableRow ? fldidname : fldcaption;
        const int c = rows.fieldIndex(column);
        if (c < 0) return failText(QStringLiteral("Поле не знайдено: %1").arg(column));
        firstValue = plainText(rows.value(c));
    }
    QString html;
    QString header = QStringLiteral("<table id=\"") + htmlAttribute(fldkey) +
                     QStringLiteral("\" WIDTH=\"100%\"><TR Class=\"TbHead\">");
    for (fld* d : members) {
        d->fldidvalue = firstValue;
        header += QStringLiteral("<td>") + d->fldhtmlname() + QStringLiteral("</td>");
    }
    if (!members.empty() && members.back()->fldkey.toLower() == u"docs_az_pi_pi")
        html = QStringLiteral("<table>");
    else
        html = header + QStringLiteral("</TR>");
    QString failure;
    xbase::forEachRow(rows, [&] {
        html += QStringLiteral("<tr Class=\"TbData\">");
        for (fld* d : members) {
            const auto [kc, kv] = nestedKey(*d, rows);
            auto cell = parent_.CreateHTMLTable(d->fldkey, kc, kv, Template, ShortList);
            if (!cell) {
                failure = cell.message();
                return false;
            }
            html += QStringLiteral("<td>") + *cell + QStringLiteral("</td>");
        }
        html += QStringLiteral("</tr>");
        return true;
    });
    if (!failure.isEmpty()) return failText(failure);
    return html + QStringLiteral("</table>");
}

Result<QString> fld::cardRows(RecordSet& rows, const QString& keyValue) {
    const QStringList* list = sourcelisttype == ShortList  ? &shortfieldlist
                              : sourcelisttype == FullList ? &fullfieldlist
                                                           : nullptr;
    if (!list) return failText(QStringLiteral("Невідомий тип списку %1").arg(sourcelisttype));
    std::vector<fld*> members;
    for (const QString& column : *list) {
        if (column.isEmpty()) continue;
        auto d = member(column);
        if (!d) return Result<QString>::fail(d.message());
        members.push_back(*d);
    }
    QString html;
    QString failure;
    xbase::forEachRow(rows, [&] {
        html += QStringLiteral("<table id=\"") + htmlAttribute(fldkey) +
                QStringLiteral("\" WIDTH=\"100%\">");
        for (fld* d : members) {
            const auto [kc, kv] = nestedKey(*d, rows);
            // A list's name links to the list of this document, not of the one before.
            if (d->fldtype == fieldtype::List) d->fldidvalue = kv;
            const QString caption = d->fldhtmlname();
            QString value;
            const QString pictures = d->getvalstring(QStringLiteral("RefPicture"));
            if (d->fldtype == fieldtype::Flag && !pictures.isEmpty()) {
                auto set = parent_.openShared(pictures);  // stays open with the database
                if (!set) {
                    failure = set.message();
                    return false;
                }
                const QString wanted = plainText(rows.value(d->fldcaption));
                xbase::forEachRow(**set, [&] {
                    if (plainText((*set)->value(QStringLiteral("id"))) != wanted) return true;
                    value = htmlText(plainText((*set)->value(QStringLiteral("name"))));
                    return false;
                });
            } else {
                auto rendered = parent_.CreateHTMLTable(d->fldkey, kc, kv, Template, ShortList);
                if (!rendered) {
                    failure = rendered.message();
                    return false;
                }
                value = *rendered;
            }
            if (!isBlank(value)) html += cardRow(caption, value);
        }
        if (parent_.cardOptions().c_enabled && !keyValue.isEmpty()) {
            auto extras = cardExtras(keyValue);
            if (!extras) {
                failure = extras.message();
                return false;
            }
            html += *extras;
        }
        html += QStringLiteral("</table><br>");
        return true;
    });
    if (!failure.isEmpty()) return failText(failure);
    return html;
}

Result<QString> fld::cardExtras(const QString& keyValue) {
    const CardOptions& o = parent_.cardOptions();
    xbase::DataContext& ctx = parent_.context();
    QString html;
    auto italic = [](const QString& s) {
        return QStringLiteral("<i>") + s + QStringLiteral("</i>");
    };
    // The first row of a set that the test accepts; the pointer is put back.
    auto firstRow = [](RecordSet& set, const std::function<bool()>& test) {
        std::optional<std::vector<Value>> found;
        xbase::forEachRow(set, [&] {
            if (!test()) return true;
            std::vector<Value> row;
            for (int i = 0; i < set.fieldCount(); ++i) row.push_back(set.value(i));
            found = std::move(row);
            return false;
        });
        return found;
    };
    auto column = [](RecordSet& set, const std::optional<std::vector<Value>>& row,
                     const char* name) {
        const int i = set.fieldIndex(QString::fromLatin1(name));
        return i < 0 ? Value() : (*row)[size_t(i)];
    };

    if (o.libcount) {
        if (RecordSet* libr = ctx.find(QStringLiteral("libr"))) {
            const auto row = firstRow(
                *libr, [&] { return plainText(libr->value(QStringLiteral("iff"))) == keyValue; });
            if (row) {
                const QString count = *o.libcount;
                const double el = column(*libr, row, "kilel").asNumber();
                const double mn = column(*libr, row, "kilmn").asNumber();
                if ((count == u"All" || count == u"El") && el > 0)
                    html += cardRow(italic(QStringLiteral("К-сть ел. примірників")),
                                    QString::number(qint64(el)));
                if ((count == u"All" || count == u"Mat") && mn > 0)
                    html += cardRow(italic(QStringLiteral("К-сть мат. примірників")),
                                    QString::number(qint64(mn)));
                const QString note = plainText(column(*libr, row, "commkor"));
                if (o.libcomm && *o.libcomm == u"1" && !note.isEmpty())
                    html += cardRow(italic(QStringLiteral("Примітка до документу (бібліотека)")),
                                    htmlText(note));
            }
        }
    }
    if (o.comments) {
        const QString mode = *o.comments;
        auto captionOf = [&](RecordSet& set, const std::optional<std::vector<Value>>& row,
                             const QString& bold) {
            QString c = QStringLiteral("<b>") + bold + QStringLiteral("</b>");
            const Value date = column(set, row, "mdata");
            if (!date.isNull() && date.asDate().isValid())
                c += QStringLiteral("&nbsp;&nbsp;") + longDate(date.asDate());
            return italic(c);
        };
        if (RecordSet* all = ctx.find(QStringLiteral("minireestrall"))) {
            const auto row = firstRow(
                *all, [&] { return plainText(all->value(QStringLiteral("miff"))) == keyValue; });
            if (row && (mode == u"All" || mode == u"Shared")) {
                const char* names[] = {"mcomment", "mcomment2", "mcomment3"};
                for (int n = 0; n < 3; ++n) {
                    const QString text = plainText(column(*all, row, names[n]));
                    if (text.isEmpty()) continue;
                    html += cardRow(captionOf(*all, row, QStringLiteral("Коментар %1").arg(n + 1)),
                                    commentHtml(text));
                }
            }
        }
        if (RecordSet* own = ctx.find(QStringLiteral("minireestr"))) {
            QString machine = platform::toLower(trimBlanks(o.computerName));
            machine.remove(u'-');
            const auto row = firstRow(*own, [&] {
                return plainText(own->value(QStringLiteral("miff"))) == keyValue &&
                       platform::toLower(plainText(own->value(QStringLiteral("machine")))) ==
                           machine;
            });
            const QString text = row ? plainText(column(*own, row, "mcomment")) : QString();
            if (row && (mode == u"All" || mode == u"User") && !text.isEmpty())
                html += cardRow(captionOf(*own, row, QStringLiteral("Свій коментар")),
                                commentHtml(text));
        }
    }
    return html;
}

Result<QString> fld::GetRefValue() {
    const QString refTable = getvalstring(QStringLiteral("RefTable"));
    if (refTable.isEmpty())
        return QStringLiteral("<P color=red>Для реквізиту ") + htmlText(fldname) +
               QStringLiteral(" типу 'Значення з довідника' не вказано назву довідника</P>");
    const QString wanted = trimBlanks(fldidvalue);
    if (wanted.isEmpty()) return QString();
    Restore restore(parent_.context());
    auto table = openFor(parent_, restore, refTable);
    if (!table) return Result<QString>::fail(table.message());
    const QString keyColumn = getvalstring(QStringLiteral("KeyFieldName"));
    if (!xbase::isIdentifier(keyColumn))
        return failText(QStringLiteral("Невірне ключове поле: %1").arg(keyColumn));
    const int c = (*table)->fieldIndex(keyColumn);
    if (c < 0) return failText(QStringLiteral("Поле не знайдено: %1").arg(keyColumn));
    // The key as the column's type, so a numeric key compares as a number.
    Value key = Value::text(wanted);
    if (xbase::exprTypeOf((*table)->field(c).type) == xbase::ExprType::Numeric) {
        bool ok = false;
        const double d = wanted.toDouble(&ok);
        if (!ok) return QString();
        key = Value::number(d);
    }
    auto rows = privateCopy(parent_, restore, refTable, keyColumn, key);
    if (!rows) return Result<QString>::fail(rows.message());
    if (!(*rows)->goTop()) return QString();
    const QString keyText = plainText((*rows)->value(keyColumn));
    for (const QString& k : relatedfieldscol)
        if (fld* d = parent_.member(k)) d->fldidvalue = keyText;
    return mergeTemplate();
}

}  // namespace model
