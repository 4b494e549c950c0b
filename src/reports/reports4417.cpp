#include "reports/reports4417.h"

#include <QLocale>
#include <QSet>
#include <algorithm>
#include <functional>

#include "platform/errorlog.h"
#include "reports/reportdata.h"
#include "xbase/database.h"

namespace reports {

using xbase::Value;

namespace {

const int kListLimit = 3000;
const int kFundLimit = 10000;
const QString kTooMany =
    QStringLiteral("Знайдено занадто багато НД, відобразиться не повний список");
const QString kNothing = QStringLiteral("За даною умовою незнайдено жодного НД");

struct Doc {
    QString iff;  // trimmed
    Value caption, nameua, kst, dv, wd, txf, flag4, tru, tu;
};

// The documents table, with the fields the reports read; the Russian names (memos) only
// for the cards.
std::vector<Doc> readDocs(const ReportContext& context, QString* error, bool russian = false) {
    const xbase::Database& db = *context.db;
    std::vector<Doc> out;
    QStringList fields{QStringLiteral("iff"), QStringLiteral("caption"), QStringLiteral("nameua"),
                       QStringLiteral("kst"), QStringLiteral("dv"),      QStringLiteral("wd"),
                       QStringLiteral("txf"), QStringLiteral("flag4")};
    if (russian) fields << QStringLiteral("tru") << QStringLiteral("tu");
    auto rows = readRows(db, QStringLiteral("docs"), fields, &context.hooks);
    if (!rows) {
        if (error) *error = rows.message();
        return out;
    }
    out.reserve(rows->rows.size());
    for (auto& r : rows->rows)
        out.push_back({text(r[0]), r[1], r[2], r[3], r[4], r[5], r[6], r[7],
                       russian ? r[8] : Value(), russian ? r[9] : Value()});
    return out;
}

bool inPeriod(const Value& v, const QDate& from, const QDate& to) {
    if (v.isNull()) return false;
    const QDate d = v.asDate();
    return d.isValid() && d >= from && d <= to;
}

bool hasTxf(const Value& txf, bool zeroCounts) {
    if (txf.isNull() || (txf.isNumber() && txf.isBlank())) return false;
    return zeroCounts || txf.asNumber() != 0;
}

// Every item trimmed and followed by ";", the whole cut to a length (0: uncut).
QString joined(const QStringList& items, int cut) {
    QString out;
    for (const QString& i : items) out += i.trimmed() + u';';
    return cut > 0 ? out.left(cut) : out;
}

// Rows of a child table by the trimmed key in a column, in table order.
QHash<QString, QStringList> childTexts(const xbase::Database& db, const QString& table,
                                       const QString& key, const QString& value, bool trim = true) {
    QHash<QString, QStringList> out;
    auto rows = readRows(db, table, {key, value});
    if (!rows) return out;
    for (const auto& r : rows->rows) out[text(r[0])] << (trim ? text(r[1]) : r[1].asText());
    return out;
}

QString classSuffix(const QString& classId, bool blank) {
    if (classId.trimmed().isEmpty()) return QString();
    return (blank ? QStringLiteral(" (Класифікація - ") : QStringLiteral("(Класифікація - ")) +
           classId.trimmed() + u')';
}

ReportRun stop(const QString& message, After after) {
    ReportRun r;
    r.messages << message;
    r.after = after;
    return r;
}

// The row limit: above it the message, and the first rows up to it.
template <class List>
QStringList cap(List& rows, int limit) {
    if (int(rows.size()) <= limit) return {};
    rows.resize(limit);
    return {kTooMany};
}

QString periodText(const Params& p) {
    return dateText(p.from) + QStringLiteral(" по ") + dateText(p.to) + u'.' +
           classSuffix(p.classId, false);
}

// The select-filter-sort of the lists: the documents `keep` takes, in the order of `key`
// (the trimmed iff when none is given), rows of one key in table order.
std::vector<const Doc*> selectDocs(const std::vector<Doc>& docs,
                                   const std::function<bool(const Doc&)>& keep,
                                   const std::function<QString(const Doc&)>& key = {}) {
    std::vector<const Doc*> found;
    for (const Doc& d : docs)
        if (keep(d)) found.push_back(&d);
    if (!key) {
        std::stable_sort(found.begin(), found.end(),
                         [](const Doc* a, const Doc* b) { return a->iff < b->iff; });
        return found;
    }
    std::vector<std::pair<QString, const Doc*>> keyed;
    keyed.reserve(found.size());
    for (const Doc* d : found) keyed.emplace_back(key(*d), d);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < keyed.size(); ++i) found[i] = keyed[i].second;
    return found;
}

// The class box and "Тільки  вибране" of the period page.
struct PeriodFilter {
    ClassCodes codes;
    QString classId;
    bool favouritesOnly = false;
    QSet<QString> favourites;
    bool passes(const Doc& d) const {
        return inClass(codes, d.iff, classId) && (!favouritesOnly || favourites.contains(d.iff));
    }
};

// Favourites count where the wizard offers its box.
PeriodFilter periodFilter(const ReportContext& context, bool favouritesBox, const Params& p) {
    PeriodFilter f;
    f.codes = classCodes(*context.db);
    f.classId = p.classId;
    f.favouritesOnly = p.favouritesOnly && favouritesBox;
    for (const QString& id : context.favourites) f.favourites.insert(id.trimmed());
    return f;
}

// The list build of the rows, with the messages told before the build's own.
ReportRun listWith(const ReportContext& context, const ListSpec& spec,
                   const QStringList& messages) {
    ReportRun run = buildList(context, spec);
    run.messages = messages + run.messages;
    return run;
}

}  // namespace

Reports4417::Reports4417(ReportContext context, Variant variant)
    : context_(std::move(context)), variant_(variant) {}

QStringList Reports4417::titles() const {
    return {QStringLiteral("Набувають чинності у період"),
            QStringLiteral("Скасовані і замінені за період"),
            QStringLiteral("Зміни згідно ІПС"),
            QStringLiteral("Бібліографічна картка"),
            QStringLiteral("Реєстр наявних НД у фонді"),
            QStringLiteral("Дані останнього оновлення")};
}

Page Reports4417::page(int position) const {
    switch (position) {
        case 1:
        case 2:
            return Period;
        case 3:
            return Issue;
        case 4:
            return CardKind;
        case 5:
            return ListOrCount;
        default:
            return NoPage;
    }
}

QString Reports4417::refusal(int position) const {
    if (position == 6 &&
        !(context_.db && hasField(*context_.db, QStringLiteral("docs"), QStringLiteral("flag4"))))
        return QStringLiteral("Неспівпадіння версії бази даних і програмного забезпечення");
    return QString();
}

QString Reports4417::countCaption() const {
    return variant_ == Variant::Wcr ? QStringLiteral("Кількістний аналіз")
                                    : QStringLiteral("Кількісний аналіз");
}

QString Reports4417::iconFile() const {
    return variant_ == Variant::Base ? QStringLiteral("Tvessar.ico") : QString();
}

QString Reports4417::issueYear(int year) {
    return year >= 2000 ? QString::number(year)
                        : QStringLiteral("%1").arg(year % 100, 2, 10, QLatin1Char('0'));
}

QString Reports4417::issueName(const QString& month, int year) {
    return QStringLiteral("ІПС ") + month + u'-' + issueYear(year);
}

QString Reports4417::clear(const Value& v) const {
    if (v.isNull()) return QString();
    const QString stored = v.asText().trimmed();
    return deciphers() && context_.decipher ? context_.decipher(stored) : stored;
}

ReportRun Reports4417::run(int position, const Params& p) {
    switch (position) {
        case 1:
            return data1(p);
        case 2:
            return data6(p);
        case 3:
            return data4(p);
        case 4:
            return data8(p);
        case 5:
            return data5(p);
        case 6:
            return data7();
        default:
            return stop(QStringLiteral("Помилка вибору"), After::Choice);
    }
}

ReportRun Reports4417::data1(const Params& p) {
    if (p.to < p.from) return stop(QStringLiteral("Неправильно введені дати"), After::Parameters);
    QString error;
    const std::vector<Doc> docs = readDocs(context_, &error);
    if (!error.isEmpty()) return stop(error, After::Parameters);
    const PeriodFilter filter = periodFilter(context_, favouritesBox(), p);
    std::vector<const Doc*> found = selectDocs(
        docs, [&](const Doc& d) { return inPeriod(d.dv, p.from, p.to) && filter.passes(d); });
    if (found.empty()) return stop(kNothing, After::Parameters);
    const QStringList messages = cap(found, kListLimit);
    const ClassCodes& codes = filter.codes;
    const auto rz = childTexts(*context_.db, QStringLiteral("docs_rz"), QStringLiteral("iff"),
                               QStringLiteral("rz"));
    ListSpec spec;
    spec.templateFile = QStringLiteral("zvit1_1.docx");
    spec.caption = QStringLiteral("Перелік прийнятих НД");
    spec.heading << QStringLiteral("НД, яким надано чинність за період з ") + periodText(p);
    spec.columns = {{QStringLiteral("№"), 1.5},
                    {QStringLiteral("Класифікація"), 2.5},
                    {QStringLiteral("Позначення"), 4.0},
                    {QStringLiteral("Назва"), 9.5},
                    {QStringLiteral("Стан"), 3.5},
                    {QStringLiteral("Дата надання чинності"), 2.5},
                    {QStringLiteral("Замінює документи"), 3.5}};
    for (const Doc* d : found)
        spec.rows << QStringList{joined(codes.value(d->iff), 100),
                                 clear(d->caption),
                                 clear(d->nameua),
                                 text(d->kst),
                                 dateText(d->dv),
                                 joined(rz.value(d->iff), 100)};
    return listWith(context_, spec, messages);
}

ReportRun Reports4417::data6(const Params& p) {
    if (p.to < p.from) return stop(QStringLiteral("Неправильно введені дати"), After::Parameters);
    QString error;
    const std::vector<Doc> docs = readDocs(context_, &error);
    if (!error.isEmpty()) return stop(error, After::Parameters);
    const PeriodFilter filter = periodFilter(context_, favouritesBox(), p);
    const ClassCodes& codes = filter.codes;
    // The replacing documents by the replaced document's key in docs_rx.id.
    const auto rx = childTexts(*context_.db, QStringLiteral("docs_rx"), QStringLiteral("id"),
                               QStringLiteral("rx"));
    const std::vector<const Doc*> found = selectDocs(
        docs, [&](const Doc& d) { return inPeriod(d.wd, p.from, p.to) && filter.passes(d); });
    struct Row {
        const Doc* doc;
        QString rx;
    };
    QList<Row> rows;
    for (const Doc* d : found) {
        const QStringList replacing = rx.value(d->iff);
        if (replacing.isEmpty())
            rows << Row{d, QString()};
        else
            for (const QString& r : replacing) rows << Row{d, r};
    }
    if (rows.isEmpty()) return stop(kNothing, After::Parameters);
    const QStringList messages = cap(rows, kListLimit);
    ListSpec spec;
    spec.templateFile = QStringLiteral("zvit1_2.docx");
    spec.caption = QStringLiteral("Перелік замінених НД");
    spec.heading << QStringLiteral("Перелік НД, замінених (скасованих) з ") + periodText(p);
    spec.columns = {{QStringLiteral("№"), 1.3},
                    {QStringLiteral("Класифікація"), 2.5},
                    {QStringLiteral("Позначення"), 4.0},
                    {QStringLiteral("Назва"), 9.5},
                    {QStringLiteral("Стан"), 2.5},
                    {QStringLiteral("Дата скасування"), 2.7},
                    {QStringLiteral("Документи, що замінюють"), 3.5}};
    for (const Row& r : rows) {
        QStringList digits;
        for (const QString& ca : codes.value(r.doc->iff))
            if (!ca.isEmpty() && ca[0].isDigit() && ca[0] <= u'9' && ca[0] >= u'0') digits << ca;
        const QString rx = r.rx.trimmed().isEmpty() ? QStringLiteral("Без заміни") : r.rx.trimmed();
        spec.rows << QStringList{joined(digits, 100), clear(r.doc->caption), clear(r.doc->nameua),
                                 text(r.doc->kst),    dateText(r.doc->wd),   rx.left(100)};
    }
    return listWith(context_, spec, messages);
}

ReportRun Reports4417::data4(const Params& p) {
    const QString month =
        variant_ == Variant::Base ? p.monthText.trimmed() : QString::number(p.month);
    const QString issue = issueName(month, p.year);
    QString error;
    const std::vector<Doc> docs = readDocs(context_, &error);
    if (!error.isEmpty()) return stop(error, After::Parameters);
    QHash<QString, const Doc*> byKey;
    for (const Doc& d : docs) byKey.insert(d.iff, &d);
    const xbase::Database& db = *context_.db;
    // Amendments still in force, by amendment key and designation.
    QSet<QString> inForce;
    if (auto az = readRows(db, QStringLiteral("docs_az"),
                           {QStringLiteral("id"), QStringLiteral("az"), QStringLiteral("wd")}))
        for (const auto& r : az->rows)
            if (r[2].isNull() || !r[2].asDate().isValid())
                inForce.insert(text(r[0]) + u'\x1f' + text(r[1]));
    struct Row {
        const Doc* doc;
        QString type, content;
    };
    QList<Row> rows;
    QSet<QString> seen;
    auto add = [&](const Doc* d, const QString& type, const QString& content) {
        const QString key = d->iff + u'\x1f' + type + u'\x1f' + content;
        if (seen.contains(key)) return;
        seen.insert(key);
        rows << Row{d, type, content};
    };
    QSet<QString> amended;
    QList<std::pair<QString, QString>> amendments;  // iff, az
    if (auto azpi = readRows(db, QStringLiteral("docs_az_pi"),
                             {QStringLiteral("iff"), QStringLiteral("id"), QStringLiteral("az"),
                              QStringLiteral("pi")}))
        for (const auto& r : azpi->rows)
            if (text(r[3]) == issue && inForce.contains(text(r[1]) + u'\x1f' + text(r[2]))) {
                amended.insert(text(r[0]));
                amendments << std::pair{text(r[0]), text(r[2])};
            }
    if (auto pi =
            readRows(db, QStringLiteral("docs_pi"), {QStringLiteral("iff"), QStringLiteral("pi")}))
        for (const auto& r : pi->rows) {
            const QString iff = text(r[0]);
            const Doc* d = byKey.value(iff);
            if (!d || text(r[1]) != issue || amended.contains(iff)) continue;
            const bool withdrawn = !d->wd.isNull() && d->wd.asDate().isValid();
            add(d, withdrawn ? QStringLiteral("С") : QStringLiteral("Н"),
                dateText(withdrawn ? d->wd : d->dv));
        }
    for (const auto& [iff, az] : amendments)
        if (const Doc* d = byKey.value(iff)) add(d, QStringLiteral("З"), az);
    if (!p.classId.trimmed().isEmpty()) {
        const ClassCodes codes = classCodes(db);
        QList<Row> kept;
        for (const Row& r : rows)
            if (inClass(codes, r.doc->iff, p.classId)) kept << r;
        rows = kept;
    }
    if (rows.isEmpty())
        return stop(QStringLiteral("За даною умовою не знайдено жодного НД або результат пошуку "
                                   "порожній"),
                    After::Parameters);
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row& a, const Row& b) { return a.doc->iff < b.doc->iff; });
    ListSpec spec;
    spec.templateFile = QStringLiteral("zvit1_4.docx");
    spec.caption = QStringLiteral("НД, згідно ІПС");
    spec.heading << QStringLiteral("Перелік НД, згідно ІПС ") + month + u'-' + issueYear(p.year) +
                        classSuffix(p.classId, true)
                 << QStringLiteral("Тип оновлення:")
                 << QStringLiteral("Н - новий документ, в змісті - дата надання чинності;")
                 << QStringLiteral("С - скасування документа, в змісті - дата скасування;")
                 << QStringLiteral(
                        "З - зміна (поправка) до документа, в змісті - назва зміни (поправки).");
    spec.columns = {{QStringLiteral("№"), 1.3},
                    {QStringLiteral("Позначення"), 4.5},
                    {QStringLiteral("Назва"), 12.0},
                    {QStringLiteral("Стан"), 2.5},
                    {QStringLiteral("Тип оновлення"), 2.5},
                    {QStringLiteral("Зміст"), 2.7}};
    for (const Row& r : rows)
        spec.rows << QStringList{clear(r.doc->caption), clear(r.doc->nameua), text(r.doc->kst),
                                 r.type, r.content};
    return buildList(context_, spec);
}

ReportRun Reports4417::data7() {
    QString error;
    const std::vector<Doc> docs = readDocs(context_, &error);
    if (!error.isEmpty()) return stop(error, After::Choice);
    const bool wcr = variant_ == Variant::Wcr;
    const std::vector<const Doc*> found = selectDocs(
        docs, [](const Doc& d) { return !emptyValue(d.flag4); },
        [&](const Doc& d) { return wcr ? clear(d.caption) : d.caption.asText(); });
    if (found.empty()) return stop(kNothing, After::Choice);
    ListSpec spec;
    spec.templateFile = QStringLiteral("zvit1_7.docx");
    spec.caption = QStringLiteral("Перелік НД, згідно останнього оновлення");
    spec.heading << QStringLiteral("НД, змінені під час останнього оновлення.");
    spec.columns = {{QStringLiteral("№"), 1.3},
                    {QStringLiteral("Позначення"), 4.5},
                    {QStringLiteral("Назва"), 15.5},
                    {QStringLiteral("Наявність в фонді"), 2.5}};
    for (const Doc* d : found)
        spec.rows << QStringList{clear(d->caption), clear(d->nameua),
                                 hasTxf(d->txf, wcr) ? QStringLiteral("+") : QString()};
    return buildList(context_, spec);
}

ReportRun Reports4417::data8(const Params& p) {
    if (context_.marked.isEmpty())
        return stop(QStringLiteral("Для друку карток не вибрано жодного документа"), After::Choice);
    const QString ukr = templatePath(context_.programFolder, QStringLiteral("cart2Ukr.docx"));
    const QString rus = templatePath(context_.programFolder, QStringLiteral("cart2.docx"));
    if (ukr.isEmpty() || rus.isEmpty())
        return stop(QStringLiteral("Не знайдено шаблон картки"), After::Waiting);
    QString error;
    const std::vector<Doc> docs = readDocs(context_, &error, p.option == 2);
    if (!error.isEmpty()) return stop(error, After::Choice);
    QHash<QString, const Doc*> byKey;
    for (const Doc& d : docs)
        if (!byKey.contains(d.iff)) byKey.insert(d.iff, &d);
    const xbase::Database& db = *context_.db;
    const ClassCodes codes = classCodes(db);
    const auto az =
        childTexts(db, QStringLiteral("docs_az"), QStringLiteral("iff"), QStringLiteral("az"));
    // orr goes as stored, with its trailing blanks.
    const auto orr = childTexts(db, QStringLiteral("docs_orr"), QStringLiteral("iff"),
                                QStringLiteral("orr"), false);
    const bool russian = p.option == 2;
    ReportRun run;
    for (const MarkedRow& m : context_.marked) {
        const Doc* d = byKey.value(m.id.trimmed());
        if (!d) continue;
        auto doc = platform::DocxDocument::open(russian ? rus : ukr);
        if (!doc) return stop(doc.message(), After::Waiting);
        auto orBlank = [](const QString& s, bool null) { return null ? QStringLiteral(" ") : s; };
        QString name;
        bool nameNull;
        if (russian) {
            const bool truBlank = emptyValue(d->tru);
            name = truBlank ? text(d->tu) : text(d->tru);
            nameNull = truBlank ? d->tu.isNull() : false;
        } else {
            name = clear(d->nameua);
            nameNull = d->nameua.isNull();
        }
        QString orrText;
        for (const QString& o : orr.value(d->iff)) orrText += o + u';';
        const QList<std::pair<QString, QString>> marks = {
            {QStringLiteral("di"), orBlank(clear(d->caption), d->caption.isNull())},
            {QStringLiteral("zca"), joined(codes.value(d->iff), 0)},
            {QStringLiteral("nameua"), orBlank(name, nameNull)},
            {QStringLiteral("dv"),
             orBlank(QLocale::system().toString(d->dv.asDate(), QLocale::ShortFormat),
                     d->dv.isNull())},
            {QStringLiteral("kst"), orBlank(text(d->kst), d->kst.isNull())},
            {QStringLiteral("az"), joined(az.value(d->iff), 0).trimmed()},
            {QStringLiteral("orr"), orrText},
            {QStringLiteral("base"), context_.dbmem.trimmed()}};
        QStringList values;
        for (const auto& [mark, value] : marks) {
            platform::ignoreResult(doc->fillBookmark(mark, value),
                                   "a template without the bookmark leaves it out");
            values << value;
        }
        run.rows << values;
        run.documents.push_back({QStringLiteral("Бібліографічна картка"), std::move(*doc)});
    }
    return run;
}

ReportRun Reports4417::data5(const Params& p) {
    const xbase::Database& db = *context_.db;
    const bool wcr = variant_ == Variant::Wcr;
    QString error;
    const std::vector<Doc> docs = readDocs(context_, &error);
    if (!error.isEmpty()) return stop(error, After::Choice);
    // The class codes only serve the filter here.
    const ClassCodes codes = p.classId.trimmed().isEmpty() ? ClassCodes() : classCodes(db);
    const QString list = templatePath(context_.programFolder, QStringLiteral("zvit1_5.docx"));
    const QString counts = templatePath(context_.programFolder, QStringLiteral("zvit1_5_2.docx"));
    if (p.option != 2) {
        std::vector<const Doc*> found = selectDocs(docs, [&](const Doc& d) {
            return hasTxf(d.txf, wcr) && inClass(codes, d.iff, p.classId);
        });
        if (found.empty())
            return stop(QStringLiteral("Незнайдено жодного НД, зареєстрованого в фонді"),
                        After::Choice);
        const QStringList messages = cap(found, kFundLimit);
        if (list.isEmpty() || counts.isEmpty()) {
            ReportRun r = stop(QStringLiteral("Не знайдено шаблон звіту"), After::Waiting);
            r.messages = messages + r.messages;
            return r;
        }
        ListSpec spec;
        spec.templateFile = QStringLiteral("zvit1_5.docx");
        spec.caption = QStringLiteral("Перелік наявних НД");
        spec.heading << QStringLiteral("НД, наявні в фонді.") + classSuffix(p.classId, true);
        spec.columns = {{QStringLiteral("№"), 1.5},
                        {QStringLiteral("Позначення"), 5.5},
                        {QStringLiteral("Назва"), 15.5},
                        {QStringLiteral("Стан"), 3.0}};
        for (const Doc* d : found)
            spec.rows << QStringList{clear(d->caption), clear(d->nameua), text(d->kst)};
        return listWith(context_, spec, messages);
    }
    // The count analysis.
    if (list.isEmpty() || counts.isEmpty())
        return stop(QStringLiteral("Не знайдено шаблон звіту"), After::Waiting);
    QStringList prefixes;
    if (auto pr = readRows(db, QStringLiteral("prefics"), {QStringLiteral("pref")}))
        for (const auto& r : pr->rows) prefixes << r[0].asText();
    std::sort(prefixes.begin(), prefixes.end(), std::greater<QString>());
    struct Counted {
        QString caption, kst;
        bool txf;
    };
    QList<Counted> counted;
    for (const Doc& d : docs)
        if (inClass(codes, d.iff, p.classId))
            counted << Counted{clear(d.caption), text(d.kst),
                               !d.txf.isNull() && !(d.txf.isNumber() && d.txf.isBlank())};
    QList<QStringList> rows;  // in the order they are written, each above row 2
    for (const QString& stored : prefixes) {
        const QString pref = stored.trimmed();
        if (pref.isEmpty()) continue;
        const int l = int(pref.size());
        int all = 0, force = 0, cancelled = 0, replaced = 0, refused = 0, fund = 0;
        for (const Counted& c : counted) {
            if (!c.caption.startsWith(pref) || c.caption.size() < l + 2) continue;
            const QChar ch = c.caption[l + 1];
            if (ch < u'0' || ch > u'9') continue;
            ++all;
            if (c.kst.startsWith(QStringLiteral("чинний")) ||
                c.kst.startsWith(QStringLiteral("ще не введен")))
                ++force;
            if (c.kst.startsWith(QStringLiteral("скасов"))) ++cancelled;
            if (c.kst.startsWith(QStringLiteral("замін"))) ++replaced;
            if (c.kst.startsWith(QStringLiteral("не прийн"))) ++refused;
            if (c.txf) ++fund;
        }
        if (all == 0) continue;
        rows.prepend(QStringList{QString(), pref, QString::number(all), QString::number(force),
                                 QString::number(cancelled), QString::number(replaced),
                                 QString::number(refused), QString::number(fund)});
    }
    // Inserted one by one above row 2 in descending order, they end ascending; numbered from
    // the top, the template's second row last with the sums of the columns above it.
    std::vector<long long> sums(8, 0);
    for (int i = 0; i < rows.size(); ++i) {
        rows[i][0] = QString::number(i + 1);
        for (int c = 2; c < 8; ++c) sums[size_t(c)] += rows[i][c].toLongLong();
    }
    auto doc = platform::DocxDocument::open(counts);
    if (!doc) return stop(doc.message(), After::Waiting);
    if (auto s = doc->insertRows(0, 1, rows); !s) return stop(s.message(), After::Choice);
    QStringList totals{QString(), QString()};
    for (int c = 2; c < 8; ++c) totals << QString::number(sums[size_t(c)]);
    if (auto s = doc->fillRow(0, int(rows.size()) + 1, totals); !s)
        return stop(s.message(), After::Choice);
    ReportRun run;
    run.rows = rows;
    run.rows << totals;
    run.documents.push_back({QStringLiteral("Перелік наявних НД"), std::move(*doc)});
    return run;
}

}  // namespace reports
