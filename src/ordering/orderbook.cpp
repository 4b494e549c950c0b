#include "ordering/orderbook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <functional>
#include <map>

#include "ordering/ordertables.h"
#include "platform/errorlog.h"
#include "platform/paths.h"
#include "xbase/database.h"
#include "xbase/table.h"

namespace ordering {

using platform::Status;
using xbase::Value;

QString orderKey(const QString& s) { return s.trimmed().toLower(); }

int stageNumber(const QString& stageId) {
    const int dot = stageId.indexOf(u'.');
    return dot < 0 ? 0 : stageId.mid(dot + 1).trimmed().toInt();
}

struct OrderBook::Tables {
    std::map<QString, std::unique_ptr<xbase::Table>> byName;
    bool contains(const QString& n) const { return byName.count(n) > 0; }
};

namespace {

// One row's values by field name, read through a Reader.
class Row {
  public:
    Row(const xbase::Table& t, const xbase::Reader& r) : t_(t), r_(r) {}
    Value value(const char* name) const {
        const int i = t_.fieldIndex(QString::fromLatin1(name));
        if (i < 0) return Value::null();
        auto v = r_.value(i);
        return v ? *v : Value::null();
    }
    QString text(const char* name) const { return value(name).asText().trimmed(); }
    QString key(const char* name) const { return orderKey(value(name).asText()); }
    uint32_t recno() const { return r_.recno(); }

  private:
    const xbase::Table& t_;
    const xbase::Reader& r_;
};

// Visits the rows that are not deleted, after seeing what other workstations appended; the
// visitor returns false to stop.
void forRows(xbase::Table& t, const std::function<bool(const Row&)>& visit) {
    platform::ignoreResult(t.refresh(), "the rows last read stand");
    xbase::Reader r(t);
    while (r.next())
        if (!visit(Row(t, r))) break;
}

std::vector<uint32_t> rowsWhere(xbase::Table& t, const std::function<bool(const Row&)>& test) {
    std::vector<uint32_t> out;
    forRows(t, [&](const Row& r) {
        if (test(r)) out.push_back(r.recno());
        return true;
    });
    return out;
}

// Unlocks what a step locked, whatever way it leaves.
struct FileLock {
    xbase::Table& t;
    ~FileLock() { platform::ignoreResult(t.unlockFile(), "the lock goes when the table closes"); }
};

QString digits(qint64 n, int width) { return QString::number(n).rightJustified(width, u'0'); }

}  // namespace

platform::Result<std::unique_ptr<OrderBook>> OrderBook::open(const QString& dbFolder) {
    using R = platform::Result<std::unique_ptr<OrderBook>>;
    auto db = xbase::Database::open(containerFile(dbFolder), xbase::OpenMode::Shared);
    if (!db) return R::fail(db.message());
    std::unique_ptr<OrderBook> book(new OrderBook);
    book->folder_ = dbFolder;
    book->t_ = std::make_unique<Tables>();
    QStringList names = orderTableNames();
    names << QStringLiteral("docs") << QStringLiteral("docs_az");
    for (const QString& name : names) {
        if (name == QLatin1String("docs_az") && !(*db)->hasTable(name)) continue;
        auto t = (*db)->openTable(name, xbase::OpenMode::Shared);
        if (!t) return R::fail(t.message());
        book->t_->byName.emplace(name, std::move(*t));
    }
    book->db_ = std::move(*db);
    return R(std::move(book));
}

OrderBook::~OrderBook() = default;

xbase::Table& OrderBook::table(const QString& name) { return *t_->byName.at(name); }

platform::Result<QList<Process>> OrderBook::processes() {
    QList<Process> out;
    forRows(table(QStringLiteral("kproc")), [&](const Row& r) {
        if (r.text("parent") == QLatin1String("0"))
            out.push_back({r.text("id"), r.text("caption"), r.text("tablbd")});
        return true;
    });
    std::stable_sort(out.begin(), out.end(),
                     [](const Process& a, const Process& b) { return a.code < b.code; });
    return out;
}

platform::Result<QList<Stage>> OrderBook::stages(const QString& code) {
    QList<Stage> out;
    const QString key = orderKey(code);
    forRows(table(QStringLiteral("kproc")), [&](const Row& r) {
        if (r.key("parent") == key)
            out.push_back({r.text("id"), r.text("caption"), stageNumber(r.text("id"))});
        return true;
    });
    std::stable_sort(out.begin(), out.end(),
                     [](const Stage& a, const Stage& b) { return a.id < b.id; });
    return out;
}

int OrderBook::lastStage(const QString& code) {
    int last = 0;
    if (auto st = stages(code))
        for (const Stage& s : *st) last = std::max(last, s.number);
    return last;
}

QString OrderBook::captionOf(const QString& id) {
    QString out;
    const QString key = orderKey(id);
    forRows(table(QStringLiteral("kproc")), [&](const Row& r) {
        if (r.key("id") != key) return true;
        out = r.text("caption");
        return false;
    });
    return out;
}

platform::Result<QList<OrderStatus>> OrderBook::statuses() {
    QList<OrderStatus> out;
    forRows(table(QStringLiteral("orderstatus")), [&](const Row& r) {
        out.push_back({r.text("id"), r.text("name"), r.value("picture").asBinary()});
        return true;
    });
    return out;
}

platform::Result<QList<ChangeType>> OrderBook::changeTypes() {
    QList<ChangeType> out;
    forRows(table(QStringLiteral("typezam")), [&](const Row& r) {
        out.push_back({r.text("id"), r.text("name")});
        return true;
    });
    return out;
}

namespace {
Order orderOf(const Row& r) {
    return {r.text("nzam"),     r.value("datez").asDate(), r.text("declarant"),
            r.text("provider"), r.text("statezam"),        r.text("ordername")};
}
}  // namespace

platform::Result<QList<Order>> OrderBook::orders() {
    QList<Order> out;
    forRows(table(QStringLiteral("orderlist")), [&](const Row& r) {
        out.push_back(orderOf(r));
        return true;
    });
    return out;
}

std::optional<Order> OrderBook::order(const QString& nzam) {
    std::optional<Order> out;
    const QString key = orderKey(nzam);
    forRows(table(QStringLiteral("orderlist")), [&](const Row& r) {
        if (r.key("nzam") != key) return true;
        out = orderOf(r);
        return false;
    });
    return out;
}

QList<StageRow> OrderBook::stageRows(const QString& nzam) {
    QList<StageRow> out;
    const QString key = orderKey(nzam);
    forRows(table(QStringLiteral("orderlist_step")), [&](const Row& r) {
        if (r.key("nzam") == key)
            out.push_back({r.text("stepproc"), r.value("datestep").asDate(), r.text("comm")});
        return true;
    });
    return out;
}

std::optional<StageRow> OrderBook::stageRow(const QString& nzam, int stage) {
    for (const StageRow& s : stageRows(nzam))
        if (s.stepproc == QString::number(stage)) return s;
    return std::nullopt;
}

namespace {
Purchase purchaseOf(const Row& r) {
    Purchase p;
    p.id = r.text("id");
    p.iff = r.text("iff");
    p.nzam = r.text("nzam");
    p.caption = r.text("caption");
    p.nameua = r.text("nameua");
    p.txp = int(r.value("txp").asNumber());
    p.txf = int(r.value("txf").asNumber());
    p.mdoc = QString::number(int(r.value("mdoc").asNumber()));
    p.note = r.text("note");
    p.az = r.text("az");
    return p;
}
}  // namespace

QList<Purchase> OrderBook::purchases(const QString& nzam) {
    QList<Purchase> out;
    const QString key = orderKey(nzam);
    forRows(table(QStringLiteral("docs_purchase")), [&](const Row& r) {
        if (r.key("nzam") == key) out.push_back(purchaseOf(r));
        return true;
    });
    return out;
}

xbase::Expected<QString> OrderBook::keygen(const QString& code, int lockTimeoutMs) {
    using E = xbase::Expected<QString>;
    xbase::Table& t = table(QStringLiteral("keyindex"));
    // The whole counter table is held while its row is found or appended and increased, so
    // that two workstations neither append a process's row twice nor read one value.
    if (Status s = t.lockFile(lockTimeoutMs); !s)
        return E::fail(xbase::ErrorKind::Locked, s.message());
    FileLock held{t};
    uint32_t recno = 0;
    const QString key = orderKey(code);
    forRows(t, [&](const Row& r) {
        if (r.key("process") != key) return true;
        recno = r.recno();
        return false;
    });
    if (recno == 0) {
        auto rec = t.append({{QStringLiteral("process"), Value::text(code.trimmed())},
                             {QStringLiteral("iff"), Value::text(digits(0, 7))}});
        if (!rec) return E(rec.problem());
        recno = *rec;
    }
    auto process = t.value(recno, QStringLiteral("process"));
    auto iff = t.value(recno, QStringLiteral("iff"));
    if (!process) return E(process.problem());
    if (!iff) return E(iff.problem());
    const qint64 next = iff->asText().trimmed().toLongLong() + 1;
    if (next > 9999999)
        return E::fail(xbase::ErrorKind::BadValue, QStringLiteral("Лічильник процесу вичерпано"));
    const QString number = digits(next, 7);
    if (Status s = t.replace(recno, QStringLiteral("iff"), Value::text(number)); !s)
        return E::fail(t.lastProblem().kind, s.message());
    return process->asText().trimmed() + number;
}

xbase::Expected<QString> OrderBook::createOrder(const QString& code, const QDate& date,
                                                const QString& declarant, const QString& provider,
                                                const QString& note) {
    using E = xbase::Expected<QString>;
    auto st = stages(code);
    if (!st) return E::fail(xbase::ErrorKind::Io, st.message());
    auto number = keygen(code);
    if (!number) return number;
    auto rec = table(QStringLiteral("orderlist"))
                   .append({{QStringLiteral("nzam"), Value::text(*number)},
                            {QStringLiteral("datez"), Value::date(date)},
                            {QStringLiteral("declarant"), Value::text(declarant)},
                            {QStringLiteral("provider"), Value::text(provider)},
                            {QStringLiteral("statezam"), Value::text(QStringLiteral("1"))}});
    if (!rec) return E(rec.problem());
    for (const Stage& s : *st) {
        xbase::FieldValues v{{QStringLiteral("nzam"), Value::text(*number)},
                             {QStringLiteral("stepproc"), Value::text(QString::number(s.number))}};
        if (s.number == 1) {
            v.push_back({QStringLiteral("datestep"), Value::date(date)});
            v.push_back({QStringLiteral("comm"), Value::text(note)});
        }
        if (auto r = table(QStringLiteral("orderlist_step")).append(v); !r) return E(r.problem());
    }
    return number;
}

Status OrderBook::setStatus(const QString& nzam, const QString& statusId) {
    const QString key = orderKey(nzam);
    xbase::Table& t = table(QStringLiteral("orderlist"));
    for (uint32_t recno : rowsWhere(t, [&](const Row& r) { return r.key("nzam") == key; }))
        if (Status s = t.replace(recno, QStringLiteral("statezam"), Value::text(statusId)); !s)
            return s;
    return Status::ok();
}

Status OrderBook::setOrderName(const QString& nzam, const QString& ordername) {
    const QString key = orderKey(nzam);
    xbase::Table& t = table(QStringLiteral("orderlist"));
    for (uint32_t recno : rowsWhere(t, [&](const Row& r) { return r.key("nzam") == key; }))
        if (Status s = t.replace(recno, QStringLiteral("ordername"), Value::text(ordername)); !s)
            return s;
    return Status::ok();
}

std::optional<double> OrderBook::pageCount(const QString& iff) {
    std::optional<double> out;
    const QString doc = orderKey(iff);
    forRows(table(QStringLiteral("docs")), [&](const Row& r) {
        if (r.key("iff") != doc) return true;
        const Value v = r.value("kps");
        out = v.isNull() ? 0.0 : v.asNumber();
        return false;
    });
    return out;
}

Status OrderBook::setStage(const QString& nzam, int stage, const QDate& date, const QString& note) {
    const QString key = orderKey(nzam);
    const QString number = QString::number(stage);
    xbase::Table& t = table(QStringLiteral("orderlist_step"));
    for (uint32_t recno : rowsWhere(
             t, [&](const Row& r) { return r.key("nzam") == key && r.text("stepproc") == number; }))
        if (Status s = t.replace(recno, {{QStringLiteral("datestep"), Value::date(date)},
                                         {QStringLiteral("comm"), Value::text(note)}});
            !s)
            return s;
    return Status::ok();
}

std::optional<QString> OrderBook::markOf(const QString& iff) {
    std::optional<QString> out;
    const QString key = orderKey(iff);
    forRows(table(QStringLiteral("docs")), [&](const Row& r) {
        if (r.key("iff") != key) return true;
        out = r.text("nzam");
        return false;
    });
    return out;
}

Status OrderBook::setMark(const QString& iff, const QString& nzam, bool onlyIfNames) {
    const QString key = orderKey(iff);
    const QString order = orderKey(nzam);
    xbase::Table& t = table(QStringLiteral("docs"));
    for (uint32_t recno : rowsWhere(t, [&](const Row& r) {
             return r.key("iff") == key && (!onlyIfNames || r.key("nzam") == order);
         }))
        if (Status s = t.replace(recno, QStringLiteral("nzam"),
                                 Value::text(onlyIfNames ? QString() : nzam.trimmed()));
            !s)
            return s;
    return Status::ok();
}

Status OrderBook::clearMark(const QString& nzam, const QString& iff) {
    return setMark(iff, nzam, true);
}

Status OrderBook::savePurchase(const QString& nzam, const Purchase& p) {
    if (Status s = setMark(p.iff, nzam, false); !s) return s;
    xbase::Table& t = table(QStringLiteral("docs_purchase"));
    const QString key = orderKey(nzam), doc = orderKey(p.iff);
    xbase::FieldValues values{{QStringLiteral("iff"), Value::text(p.iff)},
                              {QStringLiteral("note"), Value::text(p.note.trimmed())},
                              {QStringLiteral("txp"), Value::number(p.txp)},
                              {QStringLiteral("txf"), Value::number(p.txf)},
                              {QStringLiteral("mdoc"), Value::number(p.mdoc.trimmed().toInt())},
                              {QStringLiteral("nzam"), Value::text(nzam.trimmed())},
                              {QStringLiteral("caption"), Value::text(p.caption.trimmed())},
                              {QStringLiteral("nameua"), Value::text(p.nameua.trimmed())},
                              {QStringLiteral("az"), Value::text(p.az.trimmed())}};
    // The row id is drawn and the row appended as one step under the table's lock, so that
    // two workstations never draw one id.
    if (Status s = t.lockFile(3000); !s) return s;
    FileLock held{t};
    uint32_t found = 0;
    qint64 highest = 0;
    forRows(t, [&](const Row& r) {
        highest = std::max(highest, r.text("id").toLongLong());
        if (!found && r.key("nzam") == key && r.key("iff") == doc) found = r.recno();
        return true;
    });
    if (found) return t.replace(found, values);
    const int idField = t.fieldIndex(QStringLiteral("id"));
    values.push_back(
        {QStringLiteral("id"), Value::text(digits(highest + 1, t.field(idField).length))});
    auto rec = t.append(values);
    return rec ? Status::ok() : rec.status();
}

Status OrderBook::removePurchase(const QString& nzam, const QString& iff) {
    const QString key = orderKey(nzam), doc = orderKey(iff);
    xbase::Table& t = table(QStringLiteral("docs_purchase"));
    for (uint32_t recno :
         rowsWhere(t, [&](const Row& r) { return r.key("nzam") == key && r.key("iff") == doc; }))
        if (Status s = t.deleteRecord(recno); !s) return s;
    return clearMark(nzam, iff);
}

QHash<QString, OrderBook::DocumentTexts> OrderBook::documentTexts() {
    QHash<QString, DocumentTexts> out;
    forRows(table(QStringLiteral("docs")), [&](const Row& r) {
        out.insert(r.key("iff"), {r.value("caption"), r.value("nameua")});
        return true;
    });
    return out;
}

int OrderBook::firstTxf(const QString& iff) {
    int out = 0;
    const QString doc = orderKey(iff);
    forRows(table(QStringLiteral("docs_purchase")), [&](const Row& r) {
        if (r.key("iff") != doc) return true;
        out = int(r.value("txf").asNumber());
        return false;
    });
    return out;
}

QStringList OrderBook::amendments(const QString& iff) {
    QStringList out;
    if (!t_->contains(QStringLiteral("docs_az"))) return out;
    const QString doc = orderKey(iff);
    forRows(table(QStringLiteral("docs_az")), [&](const Row& r) {
        if (r.key("iff") == doc) out << r.text("az");
        return true;
    });
    return out;
}

namespace {
// The order document named in orderlist, when it is one the program wrote: zm_*.rtf directly
// in the orders folder. Anything else the row names is left alone.
QString orderDocument(const QString& dbFolder, const QString& ordername) {
    const QString name = ordername.trimmed();
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name.contains(u':'))
        return QString();
    if (!name.startsWith(QLatin1String("zm_"), Qt::CaseInsensitive) ||
        !name.endsWith(QLatin1String(".rtf"), Qt::CaseInsensitive) || name.size() <= 7)
        return QString();
    const QString folder = platform::resolvePath(QStringLiteral("orders"), dbFolder);
    const QString file = platform::resolvePath(name, folder);
    const QFileInfo fi(file);
    if (!fi.isFile() || fi.isSymLink()) return QString();
    if (QFileInfo(fi.absolutePath()).canonicalFilePath() != QFileInfo(folder).canonicalFilePath())
        return QString();
    return file;
}
}  // namespace

platform::Result<Deletion> OrderBook::deleteOrder(const QString& nzam) {
    auto o = order(nzam);
    if (!o) return Deletion::NoSuchOrder;
    const int status = o->statezam.toInt();
    if (o->statezam.isEmpty() || (status != 1 && status != 3 && status != 4))
        return Deletion::Refused;
    const QString doc = orderDocument(folder_, o->ordername);
    if (!doc.isEmpty()) QFile::remove(doc);  // a file that will not go does not keep the order
    const QString key = orderKey(nzam);
    xbase::Table& steps = table(QStringLiteral("orderlist_step"));
    for (uint32_t recno : rowsWhere(steps, [&](const Row& r) { return r.key("nzam") == key; }))
        if (Status s = steps.deleteRecord(recno); !s) return s;
    xbase::Table& docs = table(QStringLiteral("docs_purchase"));
    QStringList iffs;
    const auto rows = rowsWhere(docs, [&](const Row& r) {
        if (r.key("nzam") != key) return false;
        iffs << r.text("iff");
        return true;
    });
    for (const QString& iff : iffs)
        if (Status s = clearMark(nzam, iff); !s) return s;
    for (uint32_t recno : rows)
        if (Status s = docs.deleteRecord(recno); !s) return s;
    xbase::Table& list = table(QStringLiteral("orderlist"));
    for (uint32_t recno : rowsWhere(list, [&](const Row& r) { return r.key("nzam") == key; }))
        if (Status s = list.deleteRecord(recno); !s) return s;
    return Deletion::Deleted;
}

}  // namespace ordering
