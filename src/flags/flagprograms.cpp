// The three flag programs of the registry: the standards database 4417, database 4452 and
// the client registry 7719.
#include <QHash>
#include <QSet>

#include "flags/flagprogram.h"
#include "flags/flagrules.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "xbase/database.h"

namespace flags {

using platform::Status;
using xbase::Value;

namespace {

// A negative index (a column the table lacks) and a value that cannot be read both give a default
// Value, so callers can pass on fieldIndex() results untested.
Value valueAt(const xbase::Reader& row, int field) {
    if (field < 0) return Value();
    auto v = row.value(field);
    return v ? *v : Value();
}

// Character fields are padded with spaces to their width, so keys from tables with different
// widths match only when trimmed.
QString trimmedText(const xbase::Reader& row, int field) {
    return valueAt(row, field).asText().trimmed();
}

// Puts the code (a null QString: NULL) into `out` when the stored value differs.
void putCode(const xbase::Reader& row, int field, const QString& name, const QString& code,
             xbase::FieldValues& out) {
    const Value stored = valueAt(row, field);
    // A null code matches only a stored NULL. Other codes are compared trimmed: a stored "0"
    // padded with spaces equals the code "0", nothing goes into `out`, and the pass leaves the
    // record unwritten.
    const bool same =
        code.isNull() ? stored.isNull() : stored.isText() && stored.asText().trimmed() == code;
    if (!same) out.emplace_back(name, code.isNull() ? Value::null() : Value::text(code));
}

// The trimmed keys of a container table's rows (deleted ones left out) that pass `keep`.
Status keysOf(const xbase::Database& db, const QString& name,
              const std::function<void(const xbase::Table&, const xbase::Reader&)>& each) {
    // A missing table is no error: the callback is not called, so no document counts as replaced
    // in 4417 and each client in 7719 counts as without the product. Trimming and choosing the
    // keys is left to the callback.
    if (!db.hasTable(name)) return Status::ok();
    auto t = db.openTable(name, xbase::OpenMode::Shared);
    if (!t) return Status::fail(t.message());
    xbase::Reader row(**t);
    while (row.next()) each(**t, row);
    // An error also ends the loop, and a half-read table must not pass for a complete one.
    if (row.problem().kind != xbase::ErrorKind::None) return Status::fail(row.problem().message);
    return Status::ok();
}

// The documents with comments in Reestr\minireestrall.DBF of the database folder: nothing
// when the file is not there.
platform::Result<std::optional<QSet<QString>>> commentedDocuments(const QString& folder) {
    using R = platform::Result<std::optional<QSet<QString>>>;
    auto path = platform::resolveExisting(QStringLiteral("Reestr/minireestrall.DBF"), folder);
    // No set at all, unlike an empty set: without the file flag2 is left as stored, while an empty
    // set would clear it in every row.
    if (!path) return R(std::optional<QSet<QString>>());
    auto t = xbase::Table::open(*path, xbase::OpenMode::Shared);
    if (!t) return R::fail(t.message());
    const int miff = (*t)->fieldIndex(QStringLiteral("miff"));
    // A column the table lacks is skipped below; one non-blank comment among the others is enough.
    int comments[3] = {(*t)->fieldIndex(QStringLiteral("mcomment")),
                       (*t)->fieldIndex(QStringLiteral("mcomment2")),
                       (*t)->fieldIndex(QStringLiteral("mcomment3"))};
    QSet<QString> keys;
    xbase::Reader row(**t);
    while (row.next()) {
        bool any = false;
        for (int c : comments)
            if (!any && c >= 0) any = !valueAt(row, c).asText().trimmed().isEmpty();
        if (any) keys.insert(trimmedText(row, miff));
    }
    if (row.problem().kind != xbase::ErrorKind::None) return R::fail(row.problem().message);
    return R(std::optional<QSet<QString>>(std::move(keys)));
}

// What 4417 and 4452 share: flag2 from the comments.
class CommentedProgram : public FlagProgram {
  protected:
    Status prepareComments(const xbase::Table& docs, const QString& folder) {
        iff_ = docs.fieldIndex(QStringLiteral("iff"));
        flag1_ = docs.fieldIndex(QStringLiteral("flag1"));
        flag2_ = docs.fieldIndex(QStringLiteral("flag2"));
        kst_ = docs.fieldIndex(QStringLiteral("kst"));
        auto c = commentedDocuments(folder);
        if (!c) return Status::fail(c.message());
        commented_ = std::move(*c);
        // flag2 is required only when the comments file is there; without the file a table lacking
        // the field is accepted.
        if (commented_ && flag2_ < 0)
            return Status::fail(QStringLiteral("Немає поля flag2 в таблиці docs"));
        return Status::ok();
    }
    void putComments(const xbase::Reader& row, const QString& iff, xbase::FieldValues& out) {
        if (!commented_) return;
        // A document whose comments are gone gets NULL, which clears an earlier 30.
        putCode(row, flag2_, QStringLiteral("flag2"),
                commented_->contains(iff) ? QStringLiteral("30") : QString(), out);
    }
    int iff_ = -1, flag1_ = -1, flag2_ = -1, kst_ = -1;
    std::optional<QSet<QString>> commented_;
};

// Computes flag1 from the state, two dates and the replacements in docs_rx, and flag2 from the
// comments. prepare() must run before computeRow(), which relies on the column numbers and key
// sets it loads. flag4 is only tested for presence, not written.
class Flag4417 : public CommentedProgram {
  public:
    QString name() const override { return QStringLiteral("flag_4417"); }

  protected:
    QString versionField() const override { return QStringLiteral("flag4"); }
    Status prepare(xbase::Table& docs, const xbase::Database& db, const QString& folder,
                   const DateWindows&) override {
        if (Status s = prepareComments(docs, folder); !s) return s;
        wd_ = docs.fieldIndex(QStringLiteral("wd"));
        dv_ = docs.fieldIndex(QStringLiteral("dv"));
        // Keys from an earlier run of the same object must not survive.
        replaced_.clear();
        return keysOf(db, QStringLiteral("docs_rx"),
                      [this](const xbase::Table& t, const xbase::Reader& row) {
                          replaced_.insert(trimmedText(row, t.fieldIndex(QStringLiteral("iff"))));
                      });
    }
    Status computeRow(const xbase::Reader& row, const DateWindows& w,
                      xbase::FieldValues& out) override {
        const QString iff = trimmedText(row, iff_);
        putCode(row, flag1_, QStringLiteral("flag1"),
                flag4417(valueAt(row, kst_), valueAt(row, wd_), valueAt(row, dv_),
                         replaced_.contains(iff), w),
                out);
        putComments(row, iff, out);
        return Status::ok();
    }

  private:
    int wd_ = -1, dv_ = -1;
    QSet<QString> replaced_;
};

// The state alone decides flag1, so the date windows and the container's other tables go unused;
// flag2 comes from the comments as in 4417.
class Flag4452 : public CommentedProgram {
  public:
    QString name() const override { return QStringLiteral("flag_4452"); }

  protected:
    QString versionField() const override { return QStringLiteral("flag1"); }
    Status prepare(xbase::Table& docs, const xbase::Database&, const QString& folder,
                   const DateWindows&) override {
        return prepareComments(docs, folder);
    }
    Status computeRow(const xbase::Reader& row, const DateWindows&,
                      xbase::FieldValues& out) override {
        putCode(row, flag1_, QStringLiteral("flag1"), flag4452(valueAt(row, kst_)), out);
        putComments(row, trimmedText(row, iff_), out);
        return Status::ok();
    }
    int closingType() const override { return platform::mb::Ok + platform::mb::IconInformation; }
    QString closingTitle() const override { return QStringLiteral("Повідомлення"); }
};

// The one program here that deletes documents. prepare() removes the demo clients and then loads
// but1 of each client's first 4460 row into ends_, and computeRow() turns that into flag1; the
// comments file and flag2 play no part.
class Flag7719 : public FlagProgram {
  public:
    QString name() const override { return QStringLiteral("flag_7719"); }

  protected:
    QString versionField() const override { return QStringLiteral("flag1"); }
    Status prepare(xbase::Table& docs, const xbase::Database& db, const QString&,
                   const DateWindows&) override {
        iff_ = docs.fieldIndex(QStringLiteral("iff"));
        flag1_ = docs.fieldIndex(QStringLiteral("flag1"));
        // Demo, seminar and test clients go first; their product rows stay.
        const int nameua = docs.fieldIndex(QStringLiteral("nameua"));
        const int fullname = docs.fieldIndex(QStringLiteral("fullname"));
        // Collected first and deleted after the scan, so the reader does not walk a table that is
        // changing under it.
        std::vector<uint32_t> demo;
        {
            xbase::Reader row(docs);
            while (row.next())
                if (isDemoClient(valueAt(row, nameua).asText(), valueAt(row, fullname).asText()))
                    demo.push_back(row.recno());
            if (row.problem().kind != xbase::ErrorKind::None)
                return Status::fail(row.problem().message);
        }
        // erase() keeps a copy of each row, so a later failure in prepare() or a cancel can bring
        // them back.
        for (uint32_t recno : demo)
            if (Status s = erase(docs, recno); !s) return s;
        // The first row of product 4460 of each client, in table order.
        ends_.clear();
        return keysOf(
            db, QStringLiteral("docs_ca"), [this](const xbase::Table& t, const xbase::Reader& row) {
                if (trimmedText(row, t.fieldIndex(QStringLiteral("ca"))) != QLatin1String("4460"))
                    return;
                const QString iff = trimmedText(row, t.fieldIndex(QStringLiteral("iff")));
                // insert() alone would replace the value with a later row's. A first row with NULL
                // in but1 still takes the place: the client then gets 0 whatever its later rows
                // hold.
                if (!ends_.contains(iff))
                    ends_.insert(iff, valueAt(row, t.fieldIndex(QStringLiteral("but1"))));
            });
    }
    Status computeRow(const xbase::Reader& row, const DateWindows& w,
                      xbase::FieldValues& out) override {
        // No entry means no product row, which gives 01. *end is read only when the key was found.
        const auto end = ends_.constFind(trimmedText(row, iff_));
        putCode(row, flag1_, QStringLiteral("flag1"),
                flag7719(end != ends_.constEnd(), end != ends_.constEnd() ? *end : Value(), w),
                out);
        return Status::ok();
    }

  private:
    int iff_ = -1, flag1_ = -1;
    QHash<QString, Value> ends_;
};

}  // namespace

// Spaces around the code are ignored, otherwise it must match exactly. Each call makes a new
// object, which the caller owns.
std::unique_ptr<FlagProgram> flagProgram(const QString& code) {
    const QString c = code.trimmed();
    if (c == QLatin1String("4417")) return std::make_unique<Flag4417>();
    if (c == QLatin1String("4452")) return std::make_unique<Flag4452>();
    if (c == QLatin1String("7719")) return std::make_unique<Flag7719>();
    return nullptr;
}

}  // namespace flags
