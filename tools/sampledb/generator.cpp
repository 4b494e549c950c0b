/*
 * Builds a complete sample database on disk: a container of tables with rows and index tags, free
 * tables, attached files and settings files, for a document catalogue, a sales register or a
 * client registry. generate() works in a temporary folder beside the target and puts it in place
 * by renaming once every part has succeeded. Rows go through Writer, which keeps the tables open
 * by name; tags come after the rows, and the tables must be closed before their files are copied
 * and stamped as plain files. Dates inside the data count from Content::dataDate() and random
 * choices from the seed, while the clock supplies just the day stamped into table headers.
 */
#include "generator.h"
#include "orders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <map>
#include <memory>

#include "basesentry.h"
#include "content.h"
#include "files.h"
#include "model/cription.h"
#include "platform/clock.h"
#include "platform/uniquename.h"
#include "schema.h"
#include "showorders.h"
#include "xbase/database.h"
#include "xbase/dbfheader.h"
#include "xbase/expr.h"
#include "xbase/tableindex.h"

namespace sampledb {

using platform::Result;
using platform::Status;
using xbase::Value;

namespace {

// Keeps an absent value apart from a blank one: an empty string is stored as null here, whereas
// Value::text would store it as empty text.
Value textOrNull(const QString& s) { return s.isEmpty() ? Value::null() : Value::text(s); }
// A default-constructed QDate is invalid, so callers pass QDate() to mean "not done yet" and get a
// null in the row.
Value dateOrNull(const QDate& d) { return d.isValid() ? Value::date(d) : Value::null(); }

// Carries over the columns alone. The tags of the description are left for Writer::createTags,
// which builds them once the rows are in.
xbase::TableSpec specOf(const TableDesc& t) {
    xbase::TableSpec spec;
    spec.format = xbase::TableFormat::VisualFoxPro;
    for (const Column& c : t.columns) {
        xbase::FieldDef f;
        f.name = c.name;
        f.type = c.type;
        f.length = c.length;
        f.decimals = c.decimals;
        f.nullable = c.nullable;
        f.binary = c.binary;
        spec.fields.push_back(f);
    }
    return spec;
}

// The open tables of the container while rows are written, by name.
class Writer {
  public:
    // Keeps the addresses of the vector's elements, not copies. The vector must therefore outlive
    // the Writer and must not grow or shrink meanwhile; the database is held by reference under
    // the same condition.
    Writer(xbase::Database& db, const std::vector<TableDesc>& tables) : db_(db) {
        for (const TableDesc& t : tables) descs_[t.name] = &t;
    }

    // Must run before any append to that table, and t must be one of the descriptions given to the
    // constructor, because createTags looks the name up again with at(), which throws for an
    // unknown name.
    Status create(const TableDesc& t) {
        auto table = db_.createTable(t.name, specOf(t));
        if (!table) return table.status();
        tables_[t.name] = std::move(*table);
        order_ << t.name;
        return Status::ok();
    }

    // Appends a row given by column name; columns not given stay blank.
    Status append(const QString& table, const std::vector<std::pair<const char*, Value>>& row) {
        // A table that was not created, or was already closed by closeAll, makes at() throw
        // instead of returning a failed Status; a misspelt column name, by contrast, comes back as
        // a failure that names the table and the column.
        xbase::Table& t = *tables_.at(table);
        // One slot for each field of the table, in table order. The loop below places each given
        // value by its field index, so callers may list columns in any order; if a name is given
        // twice, the later value wins.
        std::vector<Value> values(size_t(t.fieldCount()));
        for (const auto& [name, value] : row) {
            const int i = t.fieldIndex(QString::fromLatin1(name));
            if (i < 0)
                return Status::fail(
                    QStringLiteral("%1: немає поля %2").arg(table, QLatin1String(name)));
            values[size_t(i)] = value;
        }
        auto rec = t.appendValues(values);
        return rec ? Status::ok() : rec.status();
    }

    // Builds each index over the finished table, in creation order, and stops at the first tag
    // that fails. Key expressions may call functions such as decr(), so the caller has to install
    // the index functions beforehand.
    Status createTags() {
        for (const QString& name : order_) {
            for (const Tag& tag : descs_.at(name)->tags) {
                xbase::IndexTagDef def;
                def.name = tag.name;
                def.keyExpression = tag.key;
                Status s = tables_.at(name)->createTag(def);
                if (!s)
                    return Status::fail(
                        QStringLiteral("%1, тег %2: %3").arg(name, tag.name, s.message()));
            }
        }
        return Status::ok();
    }

    // Destroying the table objects closes them. The list of names stays, which is why generate()
    // can still read order() afterwards, but append and createTags must not be called again.
    void closeAll() { tables_.clear(); }
    const QStringList& order() const { return order_; }

  private:
    xbase::Database& db_;
    // Borrowed pointers into the vector given to the constructor; nothing here is deleted by the
    // Writer.
    std::map<QString, const TableDesc*> descs_;
    std::map<QString, std::unique_ptr<xbase::Table>> tables_;
    // The map above sorts by name, so the order of creation needs a list of its own; it drives
    // createTags and ends up in the summary.
    QStringList order_;
};

// Writes one docs row for each document and its satellite rows, which repeat the document's id in
// iff as the joining key. It returns at the first failure and leaves the rows already written,
// since the caller discards the whole build folder then.
Status writeDocuments(Writer& w, const Content& content, const Options& o,
                      const model::Cription& cipher, const QString& filesDir, Summary& summary) {
    // Among the columns written here, caption and nameua of docs pass through the cipher. Attached
    // files are made from the same strings before enciphering, so their text stays readable.
    auto protect = [&](const QString& s) { return o.encipher ? cipher.Encrypt(s) : s; };
    // Once maxFiles is reached, further files are skipped and the call still succeeds. The row
    // keeps its fpdf name in that case, so a name in the table does not prove that the file
    // exists.
    auto writeFile = [&](const QString& name, const QByteArray& bytes) -> Status {
        if (summary.files >= o.maxFiles) return Status::ok();
        ++summary.files;
        return writeFileAtomically(QDir(filesDir).filePath(name), bytes);
    };
    for (qint64 j = 0; j < content.docCount(); ++j) {
        const Doc d = content.doc(j);
        // The id and iff columns receive the same value. A txf of zero means there is none and is
        // stored as null, while kps is stored as a number even when it is zero.
        Status s =
            w.append(QStringLiteral("docs"), {{"id", Value::text(d.id)},
                                              {"iff", Value::text(d.id)},
                                              {"caption", Value::text(protect(d.caption))},
                                              {"nameua", Value::text(protect(d.nameua))},
                                              {"tru", Value::text(d.tru)},
                                              {"tu", Value::text(d.tu)},
                                              {"annot", Value::text(d.annot)},
                                              {"vid", Value::text(d.vid)},
                                              {"kst", Value::text(d.kst)},
                                              {"dv", dateOrNull(d.dv)},
                                              {"wd", dateOrNull(d.wd)},
                                              {"kps", Value::number(d.kps)},
                                              {"txf", d.txf ? Value::number(d.txf) : Value::null()},
                                              {"tk", Value::text(d.tk)},
                                              {"fpdf", Value::text(d.fpdf)},
                                              {"flag1", Value::text(d.flag1)},
                                              {"flag2", Value::null()},
                                              {"flag3", textOrNull(d.flag3)},
                                              {"flag4", Value::text(d.flag4)},
                                              {"nzam", Value::text(QString())}});
        if (!s) return s;
        if (!d.fpdf.isEmpty()) {
            // The ending of the name decides the content, and the comparison is case-sensitive:
            // "a.txt" gets plain text, any other name gets a PDF.
            s = writeFile(d.fpdf, d.fpdf.endsWith(QLatin1String(".txt"))
                                      ? attachedText(d.caption, d.nameua)
                                      : attachedPdf(d.caption));
            if (!s) return s;
        }
        for (const QString& ca : d.classes)
            if (!(s = w.append(QStringLiteral("docs_ca"),
                               {{"iff", Value::text(d.id)}, {"ca", Value::text(ca)}})))
                return s;
        // Each amendment gives a docs_az row and a docs_az_pi row, plus a docs_az_fl row and a
        // file when it names one. Every step runs only if the one before succeeded, so the single
        // check at the end of the loop body reports the first failure.
        for (const Amendment& a : d.amendments) {
            s = w.append(QStringLiteral("docs_az"), {{"iff", Value::text(d.id)},
                                                     {"id", Value::text(a.id)},
                                                     {"az", Value::text(a.az)},
                                                     {"dv", Value::date(a.dv)},
                                                     {"wd", Value::null()},
                                                     {"fpdf", Value::text(a.fpdf)}});
            if (s)
                s = w.append(QStringLiteral("docs_az_pi"), {{"iff", Value::text(d.id)},
                                                            {"id", Value::text(a.id)},
                                                            {"az", Value::text(a.az)},
                                                            {"pi", Value::text(a.pi)}});
            if (s && !a.fpdf.isEmpty()) {
                s = w.append(QStringLiteral("docs_az_fl"),
                             {{"iff", Value::text(d.id)},
                              {"az", Value::text(a.az)},
                              {"fl", Value::text(QStringLiteral("00"))}});
                if (s) s = writeFile(a.fpdf, attachedPdf(d.caption + QLatin1Char(' ') + a.az));
            }
            if (!s) return s;
        }
        // Links are document indexes and a negative one means no link. Zero is the first document
        // and a valid target, hence the comparison with >= 0; the same holds for d.related below.
        if (d.replacedBy >= 0) {
            // id holds the replaced document's iff, which the reports join on.
            s = w.append(QStringLiteral("docs_rx"),
                         {{"iff", Value::text(d.id)},
                          {"id", Value::text(d.id)},
                          {"rx", Value::text(content.captionOf(d.replacedBy))},
                          {"rxid", Value::text(content.idOf(d.replacedBy))}});
            if (!s) return s;
        }
        // A document can have several rows in docs_rz, whereas docs_rx above gets at most one for
        // it.
        for (qint64 k : content.replacedBy(j)) {
            s = w.append(QStringLiteral("docs_rz"), {{"iff", Value::text(d.id)},
                                                     {"rz", Value::text(content.captionOf(k))},
                                                     {"rzid", Value::text(content.idOf(k))}});
            if (!s) return s;
        }
        for (qint64 k : d.refers) {
            s = w.append(QStringLiteral("docs_xr"), {{"iff", Value::text(d.id)},
                                                     {"xr", Value::text(content.captionOf(k))},
                                                     {"xrid", Value::text(content.idOf(k))}});
            if (!s) return s;
        }
        if (d.related >= 0) {
            s = w.append(QStringLiteral("docs_ii"),
                         {{"iff", Value::text(d.id)},
                          {"ii", Value::text(content.captionOf(d.related))},
                          {"iiid", Value::text(content.idOf(d.related))}});
            if (!s) return s;
        }
        // The issue that announced the document; its link opens the document's own card.
        s = w.append(QStringLiteral("docs_pi"),
                     {{"iff", Value::text(d.id)},
                      {"pi", Value::text(Content::issueName(d.dv.addMonths(-1)))},
                      {"piid", Value::text(d.id)}});
        // Skipped when the docs_pi row failed, so that s still holds that first error for the
        // check that follows.
        if (s)
            s = w.append(QStringLiteral("docs_orr"),
                         {{"iff", Value::text(d.id)}, {"orr", Value::text(d.developer)}});
        if (!s) return s;
    }
    summary.docs = content.docCount();
    return Status::ok();
}

// Fills the lookup tables of a document database. The registries do not use it: writeProducts
// fills their tree and their flag pictures.
Status writeReferenceBooks(Writer& w, const Content& content) {
    for (const Class& c : content.classes()) {
        Status s = w.append(QStringLiteral("knd"), {{"id", Value::text(c.id)},
                                                    {"parent", Value::text(c.parent)},
                                                    {"caption", Value::text(c.caption)}});
        if (!s) return s;
    }
    for (const QString& k : allStates())
        if (Status s = w.append(QStringLiteral("kst"), {{"kst", Value::text(k)}}); !s) return s;
    for (const RefRow& r : content.kinds())
        if (Status s = w.append(QStringLiteral("vid"),
                                {{"id", Value::text(r.id)}, {"name", Value::text(r.name)}});
            !s)
            return s;
    for (const RefRow& r : content.committees())
        if (Status s = w.append(QStringLiteral("tk"),
                                {{"id", Value::text(r.id)}, {"name", Value::text(r.name)}});
            !s)
            return s;
    // Grey for no mark, red for a passed date, amber for cancellations and replacements,
    // green for documents coming into force, blue for comments.
    for (const RefRow& r : Content::flag1Codes()) {
        // The tests run from exact codes to a prefix: "0" is grey, "01" is red, anything that
        // begins with 104 is green, and every other code falls through to amber. A new code that
        // needs another colour has to be tested before that last branch.
        QByteArray pic = r.id == QLatin1String("0")              ? flagPicture(0xC0, 0xC0, 0xC0)
                         : r.id == QLatin1String("01")           ? flagPicture(0xD0, 0x20, 0x20)
                         : r.id.startsWith(QLatin1String("104")) ? flagPicture(0x20, 0xA0, 0x40)
                                                                 : flagPicture(0xF0, 0xA0, 0x10);
        Status s = w.append(QStringLiteral("flag1pic"), {{"id", Value::text(r.id)},
                                                         {"name", Value::text(r.name)},
                                                         {"picture", Value::binary(pic)}});
        if (!s) return s;
    }
    for (const RefRow& r : Content::flag2Codes()) {
        Status s = w.append(QStringLiteral("flag2pic"),
                            {{"id", Value::text(r.id)},
                             {"name", Value::text(r.name)},
                             {"picture", Value::binary(flagPicture(0x20, 0x60, 0xD0))}});
        if (!s) return s;
    }
    return Status::ok();
}

// Creates a free table next to the container, outside Writer, so it has no tags and is missing
// from the summary's table list. The table closes when the function returns, which matters because
// generate() later copies its files under a second name.
Status writeDefinitions(const QString& folder, const std::vector<TableDesc>& tables,
                        bool encipher) {
    xbase::TableSpec spec;
    spec.format = xbase::TableFormat::VisualFoxPro;
    using xbase::FieldType;
    spec.fields = {{QStringLiteral("ID"), FieldType::Character, 60},
                   {QStringLiteral("CAPTION"), FieldType::Character, 30},
                   {QStringLiteral("NAMEUA"), FieldType::Character, 100},
                   {QStringLiteral("TBLNAME"), FieldType::Character, 30},
                   {QStringLiteral("FIELDTYPE"), FieldType::Numeric, 3},
                   {QStringLiteral("VALUES"), FieldType::Memo},
                   {QStringLiteral("GRSHOWHEAD"), FieldType::Logical},
                   {QStringLiteral("GRCOLWIDTH"), FieldType::Numeric, 4}};
    auto t = xbase::Table::create(QDir(folder).filePath(QStringLiteral("db2settings.dbf")), spec);
    if (!t) return t.status();
    for (const DefinitionRow& r : definitionRows(tables, encipher)) {
        // Values are matched by position here, not by name as in Writer::append. Their order must
        // follow spec.fields above, so a field added or moved there needs the same change in this
        // list.
        auto rec = (*t)->appendValues({Value::text(r.id), Value::text(r.caption),
                                       Value::text(r.nameua), Value::text(r.tblname),
                                       Value::number(r.fieldtype), Value::text(r.values),
                                       Value::logical(r.grshowhead), Value::number(r.grcolwidth)});
        if (!rec) return rec.status();
    }
    return Status::ok();
}

// The invoices of the sales database: each with one to three products (now and then one
// without a code), a payment step and a delivery-note step, dated once done.
Status writeInvoices(Writer& w, const Options& o, Summary& summary) {
    // The price is for one unit in whole currency units; the code is empty for a service that
    // belongs to no product.
    struct ProductKind {
        const char* code;
        const char* name;
        int price;
    };
    static const ProductKind products[] = {
        {"4417", "Нормативні документи у сфері стандартизації", 1200},
        {"4452", "Будівельні норми та правила", 950},
        {"7719", "Реєстр клієнтів (річне обслуговування)", 400},
        {"NTD", "Нормативно-технічна документація на диску", 300},
        {"", "Консультація фахівця", 150},
    };
    static const char* const clients[] = {"ТОВ \"Будівельна компанія \"Дніпро\"",
                                          "ПАТ \"Київенерго\"",
                                          "ДП \"Укрметртестстандарт\"",
                                          "ТОВ \"Агропромсервіс\"",
                                          "КП \"Харківводоканал\"",
                                          "ПрАТ \"Запоріжсталь\"",
                                          "ТОВ \"Львівська проєктна майстерня\"",
                                          "ФОП Коваленко І. П.",
                                          "ТОВ \"Одеський порт-сервіс\"",
                                          "ДП \"Полтавастандартметрологія\"",
                                          "ТОВ \"Вінницяхліб\"",
                                          "ПП \"Черкаська лабораторія\""};
    const QDate base = Content::dataDate();
    for (qint64 j = 0; j < o.docs; ++j) {
        // Each invoice has its own random stream, made from the seed, its number and a constant,
        // so its content does not depend on how many invoices are generated. Within a row the
        // order of draws matters: an extra draw in the middle changes the values after it.
        Rng r = Rng::of(o.seed, uint64_t(j), 71);
        const QString iff = QStringLiteral("R%1").arg(j + 1, 9, 10, QLatin1Char('0'));
        // below(n) yields 0 to n - 1, as its use for array indexes shows, so invoices fall on the
        // data date or up to 729 days before it.
        const QDate indate = base.addDays(-r.below(730));
        const QString client = QString::fromUtf8(clients[r.below(int(std::size(clients)))]);
        double total = 0;
        // One to three lines, each of one to four units. The same product may be drawn twice for
        // one invoice and then gets two rows.
        const int count = 1 + r.below(3);
        for (int k = 0; k < count; ++k) {
            const ProductKind& p = products[r.below(int(std::size(products)))];
            const int kps = 1 + r.below(4);
            const double sum = double(p.price * kps);
            // The invoice total is the sum of its lines: two units at 1200 and three at 150 give
            // 2400 + 450 = 2850. The line's own sum is stored as text with two decimals, here
            // "2400.00" and "450.00".
            total += sum;
            if (Status s = w.append(QStringLiteral("docs_prod"),
                                    {{"iff", Value::text(iff)},
                                     {"prod", Value::text(QString::fromUtf8(p.code))},
                                     {"nameua", Value::text(QString::fromUtf8(p.name))},
                                     {"kps", Value::number(kps)},
                                     {"sumprod", Value::text(QString::number(sum, 'f', 2))}});
                !s)
                return s;
        }
        // This one draw settles three things that must agree: the payment date, the sum of the
        // payment step and the state in the docs row.
        const bool paid = r.chance(750);
        // Payment comes 0 to 39 days after the invoice. An unpaid invoice still gets its payment
        // step, with a null date and a sum of 0.
        const QDate payDate = paid ? indate.addDays(r.below(40)) : QDate();
        if (Status s = w.append(QStringLiteral("docs_step"),
                                {{"iff", Value::text(iff)},
                                 {"typedoc", Value::text(QStringLiteral("Оплата"))},
                                 {"numdoc", Value::text(QStringLiteral("П-%1").arg(j + 1))},
                                 {"datedoc", dateOrNull(payDate)},
                                 {"sumdoc", Value::number(paid ? total : 0)}});
            !s)
            return s;
        // Some invoices get no delivery-note step at all, which differs from a step whose date is
        // null.
        if (!r.chance(50)) {
            // Only a paid invoice can have shipped. The date lies from 2 days before the payment
            // to 22 days after it, since below(25) - 2 runs from -2 to 22. For an unpaid invoice
            // the && stops early and no further number is drawn for the date.
            const QDate shipped =
                paid && r.chance(800) ? payDate.addDays(r.below(25) - 2) : QDate();
            if (Status s = w.append(QStringLiteral("docs_step"),
                                    {{"iff", Value::text(iff)},
                                     {"typedoc", Value::text(QStringLiteral("Розхідна накладна"))},
                                     {"numdoc", Value::text(QStringLiteral("РН-%1").arg(j + 1))},
                                     {"datedoc", dateOrNull(shipped)},
                                     {"sumdoc", Value::number(total)}});
                !s)
                return s;
        }
        // Written after the product and step rows because sumrah needs the finished total. The
        // caption joins the year and the padded number: the seventh invoice, dated in 2024,
        // becomes 2024/00007. Five digits is a minimum width, so larger numbers are not cut.
        if (Status s = w.append(QStringLiteral("docs"),
                                {{"id", Value::text(iff)},
                                 {"iff", Value::text(iff)},
                                 {"caption", Value::text(QStringLiteral("%1/%2")
                                                             .arg(indate.year())
                                                             .arg(j + 1, 5, 10, QLatin1Char('0')))},
                                 {"nameua", Value::text(client)},
                                 {"indate", Value::date(indate)},
                                 {"sumrah", Value::number(total)},
                                 {"kst", Value::text(paid ? QStringLiteral("оплачений")
                                                          : QStringLiteral("виставлений"))},
                                 {"flag1", Value::text(QStringLiteral("0"))}});
            !s)
            return s;
        // Both codes are nodes that writeProducts puts into knd, so every invoice hangs on an
        // existing branch of the tree. The choice is made independently of the products listed in
        // docs_prod.
        if (Status s = w.append(QStringLiteral("docs_ca"),
                                {{"iff", Value::text(iff)},
                                 {"ca", Value::text(r.chance(500) ? QStringLiteral("4417")
                                                                  : QStringLiteral("4452"))}});
            !s)
            return s;
    }
    summary.docs = o.docs;
    return Status::ok();
}

// The clients of the registry with the products they receive; every fortieth client bears
// the name of an earlier one, and now and then a product has no node in the tree.
Status writeClients(Writer& w, const Options& o, Summary& summary) {
    static const char* const towns[] = {"Київ",    "Харків",  "Львів",   "Одеса",   "Дніпро",
                                        "Полтава", "Вінниця", "Черкаси", "Житомир", "Суми"};
    static const char* const kinds[] = {"ТОВ", "ПАТ", "ДП", "КП", "ПП"};
    static const char* const words[] = {
        "Будсервіс",        "Енергоаудит",      "Метролог",    "Проєктбуд", "Агроресурс",
        "Теплокомуненерго", "Стандарт-Експерт", "Технонагляд", "Водоканал", "Інжиніринг"};
    const QStringList products{QStringLiteral("4417"), QStringLiteral("4452"),
                               QStringLiteral("7718"), QStringLiteral("NTD")};
    // Computes a name from the client's index alone, with a random stream separate from the one
    // used for the rest of the row. That is what allows an earlier client's name to be produced
    // again without storing it. The index is part of the name, so two different indexes give two
    // different names.
    auto nameOf = [&](qint64 j) {
        Rng r = Rng::of(o.seed, uint64_t(j), 72);
        return QStringLiteral("%1 \"%2-%3\"")
            .arg(QString::fromUtf8(kinds[r.below(int(std::size(kinds)))]),
                 QString::fromUtf8(words[r.below(int(std::size(words)))]))
            .arg(j + 1);
    };
    for (qint64 j = 0; j < o.docs; ++j) {
        Rng r = Rng::of(o.seed, uint64_t(j), 73);
        const QString iff = QStringLiteral("C%1").arg(j + 1, 9, 10, QLatin1Char('0'));
        // Makes the duplicates: j = 40 takes the name of j = 37 places earlier, so client 41 is
        // called the same as client 4, and client 81 the same as client 44. The test j >= 40 keeps
        // j = 0 out, for which the index would be negative.
        const QString name = j >= 40 && j % 40 == 0 ? nameOf(j - 37) : nameOf(j);
        const QString town = QString::fromUtf8(towns[r.below(int(std::size(towns)))]);
        // The name goes into nameua and, behind the long legal form, into fullname, so duplicates
        // agree in both. Telephone parts are kept within ranges that give fixed widths: the code
        // runs from 44 to 93 behind a zero, as in (044), then come three digits from 200 to 899
        // and two pairs from 10 to 98.
        if (Status s = w.append(
                QStringLiteral("docs"),
                {{"id", Value::text(iff)},
                 {"iff", Value::text(iff)},
                 {"caption",
                  Value::text(QStringLiteral("К-%1").arg(j + 1, 5, 10, QLatin1Char('0')))},
                 {"nameua", Value::text(name)},
                 {"fullname",
                  Value::text(QStringLiteral("Товариство з обмеженою відповідальністю ") + name)},
                 {"tel", Value::text(QStringLiteral("(0%1) %2-%3-%4")
                                         .arg(44 + r.below(50))
                                         .arg(200 + r.below(700))
                                         .arg(10 + r.below(89))
                                         .arg(10 + r.below(89)))},
                 {"adressur", Value::text(QStringLiteral("м. %1, вул. Центральна, %2")
                                              .arg(town)
                                              .arg(1 + r.below(120)))},
                 {"krm", Value::text(QString::number(1 + r.below(12)))},
                 {"flag1", Value::text(QStringLiteral("0"))}});
            !s)
            return s;
        // From none to three products, so clients without any docs_ca row are part of the sample.
        const int count = r.below(4);
        for (int k = 0; k < count; ++k) {
            // Walks round the list from a start that depends on the client: j = 5 starts at 5 % 4
            // = 1 and gives 4452, 7718 and NTD. At most three are taken from four, so no listed
            // code repeats for a client. The code 9999 is the one absent from writeProducts, and
            // it may come up more than once.
            const QString code =
                r.chance(60) ? QStringLiteral("9999") : products[(k + int(j)) % products.size()];
            // From 6 months before the data date to 17 months after it, so that both lapsed and
            // running subscriptions occur.
            const QDate until = Content::dataDate().addMonths(r.below(24) - 6);
            if (Status s =
                    w.append(QStringLiteral("docs_ca"),
                             {{"iff", Value::text(iff)},
                              {"ca", Value::text(code)},
                              {"but1", Value::text(QStringLiteral("Оновлення до ") +
                                                   until.toString(QStringLiteral("yyyy/MM/dd")))}});
                !s)
                return s;
        }
    }
    summary.docs = o.docs;
    return Status::ok();
}

// The tree of a registry: its products.
Status writeProducts(Writer& w) {
    // These ids are the values that writeInvoices and writeClients put into docs_ca.ca; a code
    // added there needs a node here, unless it is meant to stay outside the tree.
    const std::pair<const char*, const char*> nodes[] = {
        {"4417", "Нормативні документи у сфері стандартизації"},
        {"4452", "Будівельні норми та правила"},
        {"7718", "Рахунки та продажі"},
        {"NTD", "Нормативно-технічна документація на диску"}};
    for (const auto& [id, caption] : nodes)
        if (Status s = w.append(QStringLiteral("knd"),
                                {{"id", Value::text(QString::fromUtf8(id))},
                                 {"parent", Value::text(QStringLiteral("0"))},
                                 {"caption", Value::text(QString::fromUtf8(caption))}});
            !s)
            return s;
    // One grey picture serves all the codes, as the registry rows are written with flag1 "0".
    for (const RefRow& r : Content::flag1Codes())
        if (Status s = w.append(QStringLiteral("flag1pic"),
                                {{"id", Value::text(r.id)},
                                 {"name", Value::text(r.name)},
                                 {"picture", Value::binary(flagPicture(0xC0, 0xC0, 0xC0))}});
            !s)
            return s;
    return Status::ok();
}

Status writePrefixes(Writer& w) {
    for (const char* p : {"ДСТУ", "ДСТУ ISO", "ДСТУ EN", "ДСТУ IEC", "ДСТУ ГОСТ", "ГОСТ",
                          "ДБН В.2.2", "ДСТУ-Н Б В.1.1", "СОУ"})
        if (Status s =
                w.append(QStringLiteral("prefics"), {{"pref", Value::text(QString::fromUtf8(p))}});
            !s)
            return s;
    return Status::ok();
}

// Takes two folders because the table is written into the build folder but must name the place
// where the database will stand after the rename. Passing the build folder for both would leave a
// path that no longer exists.
Status writeInfo(const QString& folder, const QString& finalFolder, const QString& code) {
    xbase::TableSpec spec;
    spec.format = xbase::TableFormat::VisualFoxPro;
    using xbase::FieldType;
    spec.fields = {{QStringLiteral("ID"), FieldType::Character, 10},
                   {QStringLiteral("NAME"), FieldType::Character, 200},
                   {QStringLiteral("COMMENT"), FieldType::Memo},
                   {QStringLiteral("CRNTUPDATE"), FieldType::Character, 40},
                   {QStringLiteral("FILEPATH"), FieldType::Character, 250},
                   {QStringLiteral("FLAGUPDATE"), FieldType::Character, 200}};
    auto t = xbase::Table::create(QDir(folder).filePath(QStringLiteral("info.dbf")), spec);
    if (!t) return t.status();
    // The folder of attached files is stored the Windows way, as installations hold it.
    QString files = QDir::toNativeSeparators(QDir(finalFolder).filePath(QStringLiteral("files")));
    // toNativeSeparators changes nothing on systems whose separator is already a slash, so the
    // replacement is done by hand. With the closing backslash added below, a target of /data/db is
    // stored as \data\db\files\.
    files.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const bool documents = code.startsWith(QLatin1String("4417"));
    const QString name = catalogueNameOf(code);
    // The values follow the order of spec.fields. The update code is filled for document databases
    // and left empty for the registries, and the last value is the day after the data date at a
    // fixed time, so it does not vary between runs.
    auto rec = (*t)->appendValues(
        {Value::text(code),
         Value::text(documents ? QStringLiteral(
                                     "Нормативні документи у сфері стандартизації (зразкова база)")
                               : name),
         Value::text(documents
                         ? QStringLiteral("<p><b>Нормативні документи (зразкова база)</b></p>"
                                          "<p>Згенерована база для розробки та випробувань: "
                                          "стандарти, будівельні норми, класифікатор МКС, зміни та "
                                          "заміни.</p>")
                         : QStringLiteral("<p><b>") + name + QStringLiteral("</b></p>")),
         Value::text(documents ? updateCode() : QString()), Value::text(files + QLatin1Char('\\')),
         Value::text(Content::dataDate().addDays(1).toString(QStringLiteral("dd.MM.yyyy")) +
                     QStringLiteral(" 09:30:00"))});
    return rec ? Status::ok() : rec.status();
}

// Tables stamp the day they were written into their header: take it from the clock, so that
// a run under a fixed clock is repeatable byte for byte.
Status stampHeaders(const QString& folder, const QDate& day) {
    // Searches subfolders too and covers the container file as well as the tables. It writes to
    // the files directly, so it must run when no table is open and after the last table has been
    // written or copied.
    QDirIterator it(folder, {QStringLiteral("*.dbf"), QStringLiteral("*.dbc")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        char stamp[3];
        xbase::encodeHeaderDate(day, stamp);
        // In a DBF header byte 0 is the format mark and bytes 1 to 3 hold the date of last update,
        // hence the seek to 1. The file is opened for reading and writing because opening for
        // writing alone would truncate it.
        if (!f.open(QIODevice::ReadWrite) || !f.seek(1) || f.write(stamp, 3) != 3)
            return Status::fail(
                QStringLiteral("Не вдалося записати заголовок %1").arg(f.fileName()));
    }
    return Status::ok();
}

// Puts the finished folder in place of the target, keeping the old one until the end.
Status replaceFolder(const QString& built, const QString& target) {
    // Both names are absolute paths in the same parent folder, so each step is a plain rename and
    // no files have to be copied.
    QDir parent = QFileInfo(target).absoluteDir();
    const QString old = target + QStringLiteral(".old-") + platform::uniqueName();
    const bool had = QFileInfo::exists(target);
    if (had && !parent.rename(target, old))
        return Status::fail(QStringLiteral("Не вдалося перейменувати %1").arg(target));
    // If the new folder cannot take the name, the old one is renamed back, and the build folder is
    // left for the caller's cleanup. The old copy is deleted only after the new one stands in its
    // place.
    if (!parent.rename(built, target)) {
        if (had) parent.rename(old, target);
        return Status::fail(QStringLiteral("Не вдалося перейменувати %1").arg(built));
    }
    if (had) QDir(old).removeRecursively();
    return Status::ok();
}

}  // namespace

// Exact matches only. The two functions below treat any code they do not recognise as the 4417
// database, so generate() checks the code here before it uses them.
bool knownCode(const QString& code) {
    return QStringList{QStringLiteral("4417"), QStringLiteral("4417wcr"), QStringLiteral("7718"),
                       QStringLiteral("7719")}
        .contains(code);
}

// The plain 4417 code, like any unlisted one, gets the default kCatalogueId. generate() hands the
// result to catalogueIdFor, which has the final word on the id written to the catalogue.
QString catalogueIdOf(const QString& code) {
    if (code == QLatin1String("4417wcr")) return QStringLiteral("_SAMPLEWCR");
    if (code == QLatin1String("7718")) return QStringLiteral("_SAMPL7718");
    if (code == QLatin1String("7719")) return QStringLiteral("_SAMPL7719");
    return QString::fromLatin1(kCatalogueId);
}

QString catalogueNameOf(const QString& code) {
    if (code == QLatin1String("4417wcr"))
        return QStringLiteral("Нормативні документи (зразкова база, варіант wcr)");
    if (code == QLatin1String("7718")) return QStringLiteral("Рахунки та продажі (зразкова база)");
    if (code == QLatin1String("7719")) return QStringLiteral("Реєстр клієнтів (зразкова база)");
    return QStringLiteral("Нормативні документи (зразкова база)");
}

// Depends on the data date, not on the clock, so repeated runs give the same code. A data date of
// 5 March 2024 would end the string with 2024_03_20240305.
QString updateCode() {
    const QDate d = Content::dataDate();
    return QStringLiteral("VS_%1_%2_%3_%4")
        .arg(QLatin1String(kDatabaseCode))
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.toString(QStringLiteral("yyyyMMdd")));
}

// Every failure before the final rename leaves an existing database at the target as it was. The
// docs option counts documents, invoices or clients, depending on the code, and zero is allowed.
Result<Summary> generate(const Options& o, const platform::Clock& clock) {
    if (o.outDir.isEmpty()) return Result<Summary>::fail(QStringLiteral("Не вказано теку бази"));
    if (o.docs < 0) return Result<Summary>::fail(QStringLiteral("Кількість документів від'ємна"));
    const QString target = QFileInfo(o.outDir).absoluteFilePath();
    // Lies beside the target so that the last step can be a rename; the unique suffix keeps it
    // apart from the leftovers of other runs.
    const QString built = target + QStringLiteral(".part-") + platform::uniqueName();
    if (!QDir().mkpath(built))
        return Result<Summary>::fail(QStringLiteral("Не вдалося створити теку %1").arg(built));
    // Removes the build folder on every early return below. It is declared before the database
    // scope and so is destroyed after the tables have closed. The path is cleared once the folder
    // has been renamed, which turns the destructor into a no-op.
    struct Cleanup {
        QString path;
        ~Cleanup() {
            if (!path.isEmpty()) QDir(path).removeRecursively();
        }
    } cleanup{built};

    if (!knownCode(o.code))
        return Result<Summary>::fail(QStringLiteral("Невідомий код бази %1").arg(o.code));
    // A copy, because some codes force the cipher settings. From here on the cipher choices must
    // be read from opt, as o still holds what the caller asked for.
    Options opt = o;
    const bool documents = o.code.startsWith(QLatin1String("4417"));
    // The variant always deciphers what it shows, so its sample is stored enciphered.
    if (o.code == QLatin1String("4417wcr")) opt.encipher = true;
    if (!documents) opt.encipher = opt.keyed = false;
    Summary summary;
    const Content content(o.seed, documents ? o.docs : 0);
    const std::vector<TableDesc> tables =
        documents                         ? sampleTables(opt.encipher, opt.encipher && opt.keyed)
        : o.code == QLatin1String("7718") ? salesTables()
                                          : clientTables();
    static const bool scrambler = true;
    static const bool keyedCipher = false;
    // The keyed cipher is used only when enciphering is on as well. An object is needed even for a
    // plain database, since writeDocuments and registerDecr both take one; protect() then leaves
    // the text unchanged.
    const model::Cription cipher(opt.encipher && opt.keyed ? keyedCipher : scrambler);

    const QString filesDir = QDir(built).filePath(QStringLiteral("files"));
    const QString schemaDir = QDir(built).filePath(QStringLiteral("UsersSettings"));
    if (!QDir().mkpath(filesDir) || !QDir().mkpath(schemaDir))
        return Result<Summary>::fail(QStringLiteral("Не вдалося створити теки бази"));

    {
        // The block ends the life of the Writer and then of the database, in that order, before
        // the steps below handle the files directly. The Writer refers to the database, so it has
        // to be declared after it.
        auto db = xbase::Database::create(QDir(built).filePath(QStringLiteral("edb.dbc")));
        if (!db) return db.status();
        Writer w(**db, tables);
        // All tables are created before the first row, as append looks them up by name. Those that
        // receive no rows still exist and get their tags.
        for (const TableDesc& t : tables)
            if (Status s = w.create(t); !s) return s;
        if (documents) {
            if (Status s = writeReferenceBooks(w, content); !s) return s;
            if (Status s = writePrefixes(w); !s) return s;
            if (Status s = writeDocuments(w, content, opt, cipher, filesDir, summary); !s) return s;
        } else {
            if (Status s = writeProducts(w); !s) return s;
            Status s = o.code == QLatin1String("7718") ? writeInvoices(w, opt, summary)
                                                       : writeClients(w, opt, summary);
            if (!s) return s;
        }

        // Tags over enciphered columns key the clear text through decr().
        auto previous = xbase::indexFunctions();
        auto functions = std::make_shared<xbase::FunctionRegistry>();
        if (Status s = model::registerDecr(*functions, cipher); !s) return s;
        // The index functions are shared state outside this function, so the earlier set is put
        // back afterwards. The result of createTags is checked only after that, so a failed tag
        // does not leave this run's decr() installed for other code. If registerDecr fails,
        // nothing has been replaced yet.
        xbase::setIndexFunctions(functions);
        Status tagged = w.createTags();
        w.closeAll();
        xbase::setIndexFunctions(previous);
        if (!tagged) return tagged;
        summary.tables = w.order();
    }
    if (Status s = writeDefinitions(built, tables, opt.encipher); !s) return s;
    if (Status s = writeInfo(built, target, o.code); !s) return s;
    if (Status s =
            writeFileAtomically(QDir(schemaDir).filePath(QStringLiteral("usersSettings.xml")),
                                usersSettingsXml(opt.encipher, documents));
        !s)
        return s;
    if (Status s = writeFileAtomically(QDir(schemaDir).filePath(QStringLiteral("ShowOrders.xsl")),
                                       showOrdersXsl());
        !s)
        return s;
    // Orders belong to document databases alone; for the registries the option is ignored. They
    // are dated from the data date, like the rest of the content.
    if (o.orders && documents)
        if (Status s = writeSampleOrders(built, o.seed, Content::dataDate()); !s) return s;
    // The catalogue's dbpath names the settings file under its older name, dbsettings.dbf:
    // the administration counts a database only when that file is there.
    for (const char* ext : {".dbf", ".fpt"}) {
        // The memo field VALUES keeps its text in the .fpt file, so both files are copied, or the
        // second table would lose its memos. QFile::copy does not overwrite, so an existing file
        // of that name counts as a failure.
        const QString from =
            QDir(built).filePath(QStringLiteral("db2settings") + QLatin1String(ext));
        const QString to = QDir(built).filePath(QStringLiteral("dbsettings") + QLatin1String(ext));
        if (QFileInfo::exists(from) && !QFile::copy(from, to))
            return Status::fail(QStringLiteral("Не вдалося записати %1").arg(to));
    }
    // Comes after the copies and the sample orders so that their tables are stamped too, and
    // before the rename so that the target never shows a folder that is half stamped.
    if (Status s = stampHeaders(built, clock.now().date()); !s) return s;
    if (Status s = replaceFolder(built, target); !s) return s;
    cleanup.path.clear();

    // Done last, so the entry points at a folder already in place. If it fails, the call reports
    // the failure but the new database stays at the target. An empty catalogue folder means that
    // no entry is wanted.
    if (!o.catalogueFolder.isEmpty()) {
        Status s =
            writeCatalogueEntry(o.catalogueFolder, target, catalogueNameOf(o.code),
                                catalogueIdFor(o.catalogueFolder, target, catalogueIdOf(o.code)));
        if (!s) return s;
    }
    return summary;
}

}  // namespace sampledb
