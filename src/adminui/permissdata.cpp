/*
 * Holds users, groups, rights and databases in memory with flat arrays of marks, and writes them
 * back to the person, group and connection tables. open() loads and sorts the rows, then read()
 * turns the comma lists of the connection rows into marks; a save turns marks back into lists.
 * SaveStep carries the writes of a save as one undoable step. Marks are addressed by position in
 * the sorted vectors, so the arrays must be laid out again whenever groups or databases change.
 * The user page and the group page keep separate marks, and saving one rereads the other's from
 * the connection rows.
 */
#include "adminui/permissdata.h"

#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <map>
#include <memory>
#include <numeric>

#include "admin/admin.h"
#include "admin/admintables.h"
#include "admin/passwordhash.h"
#include "admin/rightslist.h"
#include "catalogue/catalogue.h"
#include "platform/clock.h"
#include "platform/errorlog.h"
#include "platform/paths.h"
#include "platform/runcontext.h"
#include "platform/uniquename.h"
#include "xbase/table.h"

namespace adminui {

using platform::Status;
using xbase::Reader;
using xbase::Value;

namespace {

// At -1 writes pass freely. A value n lets n more writes through and refuses the next, after which
// it is -1 again: with 2, two writes succeed and the third fails. All save steps share this one
// counter.
int gFailAfter = -1;

// A field that cannot be read comes back as empty text, the same as a blank one. The trimming lets
// callers compare ids with a plain ==.
QString textOf(const Reader& rd, const QString& field) {
    auto v = rd.value(field);
    return v ? v->asText().trimmed() : QString();
}

// A value that cannot be read counts as 0, and a fraction is cut off.
int numberOf(const Reader& rd, const QString& field) {
    auto v = rd.value(field);
    return v ? int(v->asNumber()) : 0;
}

// The password is left out on purpose of this list: saveUser() adds it only when it has a new
// hash, so an edit of the card leaves the stored password as it is.
xbase::FieldValues cardValues(const PersonCard& c) {
    return {{QStringLiteral("iff"), Value::text(c.iff)},
            {QStringLiteral("PIB"), Value::text(c.PIB)},
            {QStringLiteral("Posada"), Value::text(c.Posada)},
            {QStringLiteral("Pidrozd"), Value::text(c.Pidrozd)},
            {QStringLiteral("Phone"), Value::text(c.Phone)},
            {QStringLiteral("Fax"), Value::text(c.Fax)},
            {QStringLiteral("Email"), Value::text(c.Email)},
            {QStringLiteral("KodRM"), Value::text(c.KodRM)},
            {QStringLiteral("Login"), Value::text(c.Login)}};
}

// Writes to the stored tables of one save, each table held under its lock from the first
// write to the end; every write is journalled so that a failure takes the step back whole.
class SaveStep {
  public:
    explicit SaveStep(QString folder) : folder_(std::move(folder)) {}
    // The early returns in the save methods rely on this: a step left without commit() takes its
    // writes back while its tables are still open and held.
    ~SaveStep() {
        if (!done_) rollback();
    }

    // The first request for a name opens the table, later ones get the same object. The pointer is
    // valid until commit() or rollback() empties open_, so readers over the table must not be used
    // after that.
    platform::Result<xbase::Table*> table(const QString& name) {
        auto it = open_.find(name);
        if (it != open_.end()) return it->second->get();
        auto t = admin::LockedTable::open(admin::tableFile(folder_, name), false);
        if (!t) return platform::Result<xbase::Table*>::fail(t.message());
        auto held = std::make_unique<admin::LockedTable>(std::move(*t));
        xbase::Table* raw = held->get();
        open_.emplace(name, std::move(held));
        return raw;
    }

    // Reads the old values of just the fields about to change before it writes. If one of them
    // cannot be read, the step fails with nothing written, because that edit could not be undone.
    Status replace(xbase::Table& t, uint32_t recno, const xbase::FieldValues& values) {
        if (Status s = gate(); !s) return s;
        xbase::FieldValues old;
        for (const auto& [name, v] : values) {
            auto was = t.value(recno, name);
            if (!was) return Status::fail(was.message());
            old.emplace_back(name, *was);
        }
        if (Status s = t.replace(recno, values); !s) return s;
        // The table is captured by reference, so the undo may run only while open_ still holds it.
        // The old values are captured by copy.
        undo_.push_back(
            [&t, recno, old] { platform::ignoreResult(t.replace(recno, old), "undoing an edit"); });
        return Status::ok();
    }

    platform::Result<uint32_t> append(xbase::Table& t, const xbase::FieldValues& values) {
        if (Status s = gate(); !s) return platform::Result<uint32_t>::fail(s.message());
        auto added = t.append(values);
        if (!added) return platform::Result<uint32_t>::fail(added.message());
        const uint32_t recno = *added;
        // Rows marked deleted are never read: an appended row taken back is gone.
        undo_.push_back(
            [&t, recno] { platform::ignoreResult(t.deleteRecord(recno), "undoing an edit"); });
        return recno;
    }

    // Deleting only marks the record, so the undo recalls it under the same record number.
    Status remove(xbase::Table& t, uint32_t recno) {
        if (Status s = gate(); !s) return s;
        if (Status s = t.deleteRecord(recno); !s) return s;
        undo_.push_back(
            [&t, recno] { platform::ignoreResult(t.recall(recno), "undoing an edit"); });
        return Status::ok();
    }

    // The rows were already written call by call; committing only forgets how to undo them and
    // closes the tables. done_ keeps the destructor from rolling back.
    void commit() {
        done_ = true;
        undo_.clear();
        open_.clear();
    }

    void rollback() {
        done_ = true;
        gFailAfter = -1;
        // Undone newest first: a field changed from A to B and then to C goes back to B and then
        // to A, while the other order would end at B. These writes go straight to the table and
        // not through gate(). The tables must stay open until the loop ends.
        for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) (*it)();
        undo_.clear();
        open_.clear();
    }

  private:
    // Asked before a write touches the table, so a refused write leaves nothing of its own to take
    // back.
    static Status gate() {
        if (gFailAfter == 0) {
            gFailAfter = -1;
            return Status::fail(QStringLiteral("Запис відмовлено"));
        }
        if (gFailAfter > 0) --gFailAfter;
        return Status::ok();
    }

    QString folder_;
    std::map<QString, std::unique_ptr<admin::LockedTable>> open_;
    std::vector<std::function<void()>> undo_;
    bool done_ = false;
};

// A row-major array of rows x cols laid out again after rows and columns were remapped:
// entry i of a map is the old index of new row (column) i, or -1 for a new one.
std::vector<uint8_t> remap(const std::vector<uint8_t>& a, int oldCols,
                           const std::vector<int>& rowsMap, const std::vector<int>& colsMap) {
    // Example with oldCols 3, rowsMap {0, -1, 1} and colsMap {2, 0}: new row 2, column 0 takes a[1
    // * 3 + 2] = a[5], and new row 1 stays all 0. oldCols must be the width the array was laid out
    // with, not the new one.
    const size_t cols = colsMap.size();
    std::vector<uint8_t> out(rowsMap.size() * cols, 0);
    for (size_t r = 0; r < rowsMap.size(); ++r) {
        if (rowsMap[r] < 0) continue;
        for (size_t c = 0; c < cols; ++c)
            if (colsMap[c] >= 0)
                out[r * cols + c] = a[size_t(rowsMap[r]) * size_t(oldCols) + size_t(colsMap[c])];
    }
    return out;
}

// Which of the numbers a stored list names, each distinct list worked out once: the lists
// repeat over the connection rows, and a list test parses its text.
class ListMatcher {
  public:
    explicit ListMatcher(std::vector<int> numbers) : numbers_(std::move(numbers)) {}
    // Gives positions in numbers_, not the numbers themselves: for numbers {1, 3, 7} the list
    // ",1,7" gives {0, 2}. The reference points into the cache and may go stale at the next call,
    // so use it before asking for another list.
    const std::vector<size_t>& operator()(const QString& list) {
        auto it = cache_.find(list);
        if (it != cache_.end()) return *it;
        std::vector<size_t> in;
        for (size_t i = 0; i < numbers_.size(); ++i)
            if (admin::IsInCondition(QString::number(numbers_[i]), list)) in.push_back(i);
        return *cache_.insert(list, std::move(in));
    }

  private:
    std::vector<int> numbers_;
    QHash<QString, std::vector<size_t>> cache_;
};

// For 3 this gives {0, 1, 2}. As a map for remap() it leaves that axis unchanged; elsewhere it is
// the starting order for sorting indexes.
std::vector<int> identity(int n) {
    std::vector<int> v(static_cast<size_t>(n));
    std::iota(v.begin(), v.end(), 0);
    return v;
}

}  // namespace

void failWritesAfterForTest(int n) { gFailAfter = n; }

// Loads nothing; open() must succeed before the marks are used. Both pointers may be null: without
// an admin object the database keys stay empty and push() does nothing, and without a clock the
// current one is used.
PermissData::PermissData(platform::RunContext& ctx, admin::admin* a, const platform::Clock* clock)
    : ctx_(ctx), admin_(a), clock_(clock), folder_(admin::adminFolder(ctx.drvessar)) {}

PermissData::~PermissData() = default;

QDateTime PermissData::now() const { return (clock_ ? *clock_ : platform::Clock::current()).now(); }

QString PermissData::newId() const {
    return platform::uniqueName(clock_ ? *clock_ : platform::Clock::current());
}

// Each number is written after a comma in ascending order: {7, 2} becomes ",2,7", and no numbers
// give an empty text. The fixed order means equal sets give equal texts, which saveGroup() uses to
// skip needless writes.
QString PermissData::listOf(const std::vector<int>& numbers) {
    std::vector<int> sorted = numbers;
    std::sort(sorted.begin(), sorted.end());
    QString out;
    for (int n : sorted) out += u',' + QString::number(n);
    return out;
}

// Only the argument is trimmed here, as the ids in the cards were trimmed when read. An unknown id
// gives -1.
int PermissData::userIndex(const QString& iff) const {
    for (size_t i = 0; i < users_.size(); ++i)
        if (users_[i].card.iff == iff.trimmed()) return int(i);
    return -1;
}

int PermissData::groupIndex(int number) const {
    for (size_t i = 0; i < groups_.size(); ++i)
        if (groups_[i].row.number == number) return int(i);
    return -1;
}

// Sets the layouts used throughout: group is [d * G + g], own is [d * R + r], but person2 is
// turned round, [g * D + d]. With 4 databases and 3 groups, database 2 and group 1 meet at 2 * 3 +
// 1 = 7 in group and at 1 * 4 + 2 = 6 in person2. All marks of the user are cleared.
void PermissData::shapeUser(UserWork& w) const {
    const size_t D = bases_.size(), G = groups_.size(), R = rights_.size();
    w.data.assign(D, 0);
    w.group.assign(D * G, 0);
    w.own.assign(D * R, 0);
    w.person2.assign(G * D, 0);
}

// acc and acc2 both start from the stored rights list of the group; from then on they are separate
// copies, and read() refreshes only acc2.
void PermissData::shapeGroup(GroupWork& w) const {
    w.acc.assign(rights_.size(), 0);
    w.acc2.assign(rights_.size(), 0);
    w.data2.assign(bases_.size(), 0);
    for (size_t r = 0; r < rights_.size(); ++r) {
        const bool on = admin::IsInCondition(QString::number(rights_[r].number), w.row.right);
        w.acc[r] = w.acc2[r] = on;
    }
}

Status PermissData::open() {
    // Cleared first, so a second open() starts afresh. On a failure below, the lists loaded so far
    // remain without their arrays laid out, and the object is not ready for use.
    users_.clear();
    bases_.clear();
    groups_.clear();
    rights_.clear();
    {
        auto t = admin::openShared(admin::tableFile(folder_, admin::kPerson));
        if (!t) return Status::fail(t.message());
        Reader rd(**t);
        while (rd.next()) {
            UserWork w;
            w.card = {textOf(rd, QStringLiteral("iff")),    textOf(rd, QStringLiteral("PIB")),
                      textOf(rd, QStringLiteral("Posada")), textOf(rd, QStringLiteral("Pidrozd")),
                      textOf(rd, QStringLiteral("Phone")),  textOf(rd, QStringLiteral("Fax")),
                      textOf(rd, QStringLiteral("Email")),  textOf(rd, QStringLiteral("KodRM")),
                      textOf(rd, QStringLiteral("Login"))};
            users_.push_back(std::move(w));
        }
    }
    std::stable_sort(users_.begin(), users_.end(),
                     [](const UserWork& a, const UserWork& b) { return a.card.iff < b.card.iff; });
    {
        auto t = admin::openShared(admin::tableFile(folder_, admin::kGroup));
        if (!t) return Status::fail(t.message());
        Reader rd(**t);
        while (rd.next()) {
            GroupWork w;
            w.row = {numberOf(rd, QStringLiteral("Iff")), textOf(rd, QStringLiteral("name")),
                     textOf(rd, QStringLiteral("Flag1")), textOf(rd, QStringLiteral("Right"))};
            groups_.push_back(std::move(w));
        }
    }
    std::stable_sort(groups_.begin(), groups_.end(), [](const GroupWork& a, const GroupWork& b) {
        return a.row.number < b.row.number;
    });
    {
        auto t = admin::openShared(admin::tableFile(folder_, admin::kAccess));
        if (!t) return Status::fail(t.message());
        Reader rd(**t);
        while (rd.next())
            rights_.push_back(
                {numberOf(rd, QStringLiteral("iff")), textOf(rd, QStringLiteral("name"))});
    }
    std::stable_sort(rights_.begin(), rights_.end(),
                     [](const RightRow& a, const RightRow& b) { return a.number < b.number; });
    auto rows = catalogue::Catalogue::inProgramFolder(ctx_.dirstart).all();
    if (!rows) return Status::fail(rows.message());
    for (const catalogue::CatalogueEntry& e : *rows) {
        // Only catalogue entries of the database kind with a path take part; resync() applies the
        // same test and must stay in step with this one.
        if (e.itemtype != catalogue::kDatabase || e.dbpath.trimmed().isEmpty()) continue;
        BaseRow b;
        b.id = e.id;
        b.name = e.name;
        b.dbpath = e.dbpath;
        // Connection rows name a database by this key, not by its id or path. Several entries can
        // share a key, which is why basesOfKey() returns a list.
        b.key = admin_ ? admin_->databaseKey(e.dbpath) : QString();
        b.flag =
            QFileInfo(platform::resolvePath(e.dbpath.trimmed(), ctx_.dirstart)).isFile() ? 1 : 0;
        bases_.push_back(std::move(b));
    }
    std::stable_sort(bases_.begin(), bases_.end(),
                     [](const BaseRow& a, const BaseRow& b) { return a.id < b.id; });
    // The arrays take their sizes from the groups, rights and databases, so they can be laid out
    // only after all of these are loaded, and must be before read() fills them.
    for (UserWork& w : users_) shapeUser(w);
    for (GroupWork& w : groups_) shapeGroup(w);
    read();
    // Set when at least one database file was found at its resolved path.
    fcheck_ =
        std::any_of(bases_.begin(), bases_.end(), [](const BaseRow& b) { return b.flag == 1; });
    return Status::ok();
}

// Opens the table afresh on each call, so after a save it must be called once the step has closed
// its own tables. A table that does not open yields no rows, as an empty one does.
std::vector<PermissData::Connect> PermissData::readConnects() const {
    std::vector<Connect> out;
    auto t = admin::openShared(admin::tableFile(folder_, admin::kConnect));
    if (!t) return out;
    Reader rd(**t);
    while (rd.next())
        out.push_back(
            {textOf(rd, QStringLiteral("Iff_kor")), textOf(rd, QStringLiteral("Iff_base")),
             textOf(rd, QStringLiteral("Iff_group")), textOf(rd, QStringLiteral("Iff_right"))});
    return out;
}

// Only the stored key is trimmed, so the caller passes a key already trimmed, as textOf() returns
// it.
std::vector<int> PermissData::basesOfKey(const QString& key) const {
    std::vector<int> out;
    for (size_t d = 0; d < bases_.size(); ++d)
        if (bases_[d].key.trimmed() == key) out.push_back(int(d));
    return out;
}

// Only sets marks and clears none, so the caller empties the arrays first. Several rows for one
// user and database add up, and rows of unknown users or keys set nothing. With groups numbered 1,
// 2, 3, a row for database 2 with the list ",1,3" sets group[6] and group[8].
void PermissData::readUserMarks(const std::vector<Connect>& rows) {
    std::vector<int> gn, rn;
    for (const GroupWork& g : groups_) gn.push_back(g.row.number);
    for (const RightRow& r : rights_) rn.push_back(r.number);
    ListMatcher groupsOf(gn), rightsOf(rn);
    QHash<QString, int> byIff;
    for (size_t u = 0; u < users_.size(); ++u) byIff.insert(users_[u].card.iff, int(u));
    QHash<QString, std::vector<int>> byKey;
    for (const Connect& c : rows) {
        auto u = byIff.find(c.user);
        if (u == byIff.end()) continue;
        // The databases of a key are looked up once per distinct key, since many rows name the
        // same one.
        if (!byKey.contains(c.base)) byKey.insert(c.base, basesOfKey(c.base));
        UserWork& w = users_[size_t(*u)];
        const std::vector<size_t>& groupsIn = groupsOf(c.groups);
        const std::vector<size_t>& rightsIn = rightsOf(c.rights);
        for (int d : byKey.value(c.base)) {
            w.data[size_t(d)] = 1;
            for (size_t g : groupsIn) w.group[size_t(d) * groups_.size() + g] = 1;
            for (size_t r : rightsIn) w.own[size_t(d) * rights_.size() + r] = 1;
        }
    }
}

void PermissData::readGroupPageMarks(const std::vector<Connect>& rows) {
    const size_t D = bases_.size();
    // Unlike readUserMarks(), this clears its own arrays, so callers need not prepare them.
    for (GroupWork& g : groups_) std::fill(g.data2.begin(), g.data2.end(), 0);
    for (UserWork& w : users_) std::fill(w.person2.begin(), w.person2.end(), 0);
    QHash<QString, int> byIff;
    for (size_t u = 0; u < users_.size(); ++u) byIff.insert(users_[u].card.iff, int(u));
    QHash<QString, std::vector<int>> byKey;
    std::vector<int> gn;
    for (const GroupWork& g : groups_) gn.push_back(g.row.number);
    ListMatcher groupsOf(gn);
    for (const Connect& c : rows) {
        if (!byKey.contains(c.base)) byKey.insert(c.base, basesOfKey(c.base));
        const std::vector<int>& ds = byKey[c.base];
        if (ds.empty()) continue;
        auto u = byIff.find(c.user);
        // A row of an unknown user, or of one not yet on the group page, still marks the database
        // as used by the group; only the mark of the person is left out.
        UserWork* w =
            u != byIff.end() && users_[size_t(*u)].groupPage ? &users_[size_t(*u)] : nullptr;
        for (size_t g : groupsOf(c.groups)) {
            for (int d : ds) {
                groups_[g].data2[size_t(d)] = 1;
                if (w) w->person2[g * D + size_t(d)] = 1;
            }
        }
    }
}

void PermissData::read() {
    // Rereading drops unsaved marks of both pages. acc is not touched here, so only the page 2
    // copy of the group rights returns to the stored list.
    for (UserWork& w : users_) {
        std::fill(w.data.begin(), w.data.end(), 0);
        std::fill(w.group.begin(), w.group.end(), 0);
        std::fill(w.own.begin(), w.own.end(), 0);
    }
    const std::vector<Connect> rows = readConnects();
    readUserMarks(rows);
    readGroupPageMarks(rows);
    for (GroupWork& g : groups_)
        for (size_t r = 0; r < rights_.size(); ++r)
            g.acc2[r] = admin::IsInCondition(QString::number(rights_[r].number), g.row.right);
}

// --- Marks -------------------------------------------------------------------------

bool PermissData::dataMark(int u, int d) const { return users_[size_t(u)].data[size_t(d)]; }
void PermissData::setDataMark(int u, int d, bool on) { users_[size_t(u)].data[size_t(d)] = on; }
bool PermissData::groupMark(int u, int d, int g) const {
    return users_[size_t(u)].group[size_t(d) * groups_.size() + size_t(g)];
}
void PermissData::setGroupMark(int u, int d, int g, bool on) {
    users_[size_t(u)].group[size_t(d) * groups_.size() + size_t(g)] = on;
}
bool PermissData::ownMark(int u, int d, int r) const {
    return users_[size_t(u)].own[size_t(d) * rights_.size() + size_t(r)];
}
void PermissData::setOwnMark(int u, int d, int r, bool on) {
    users_[size_t(u)].own[size_t(d) * rights_.size() + size_t(r)] = on;
}
// Page 2 works on acc2 and any other page on acc, so a tick on one does not show on the other.
// saveGroup() takes the rights from acc2 alone.
bool PermissData::accMark(int g, int r, int page) const {
    return (page == 2 ? groups_[size_t(g)].acc2 : groups_[size_t(g)].acc)[size_t(r)];
}
void PermissData::setAccMark(int g, int r, int page, bool on) {
    (page == 2 ? groups_[size_t(g)].acc2 : groups_[size_t(g)].acc)[size_t(r)] = on;
}
bool PermissData::data2Mark(int g, int d) const { return groups_[size_t(g)].data2[size_t(d)]; }
bool PermissData::person2Mark(int g, int d, int u) const {
    const UserWork& w = users_[size_t(u)];
    return w.groupPage && w.person2[size_t(g) * bases_.size() + size_t(d)];
}

// --- Save steps ----------------------------------------------------------------------

Status PermissData::saveUser(int u, const std::optional<QString>& newPassword) {
    // An index out of range counts as nothing to save, so ok does not prove that something was
    // written.
    if (u < 0 || u >= userCount()) return Status::ok();
    UserWork& w = users_[size_t(u)];
    const QString U = w.card.iff;
    const size_t G = groups_.size(), R = rights_.size();
    QString hash;
    // Hashing comes before any table is opened, so its failure leaves nothing to undo. For a user
    // already stored and no new password the hash stays empty, which below means that the password
    // field is not written.
    if (newPassword || w.added) {
        hash = admin::hashPassword(newPassword.value_or(QString()).trimmed());
        if (hash.isEmpty()) return Status::fail(QStringLiteral("Пароль не збережено"));
    }
    {
        SaveStep step(folder_);
        auto person = step.table(admin::kPerson);
        if (!person) return Status::fail(person.message());
        auto connect = step.table(admin::kConnect);
        if (!connect) return Status::fail(connect.message());
        // The user's card.
        uint32_t own = 0;
        std::optional<PersonCard> stored;
        {
            Reader rd(**person);
            while (rd.next())
                if (textOf(rd, QStringLiteral("iff")) == U) {
                    own = rd.recno();
                    stored = PersonCard{U,
                                        textOf(rd, QStringLiteral("PIB")),
                                        textOf(rd, QStringLiteral("Posada")),
                                        textOf(rd, QStringLiteral("Pidrozd")),
                                        textOf(rd, QStringLiteral("Phone")),
                                        textOf(rd, QStringLiteral("Fax")),
                                        textOf(rd, QStringLiteral("Email")),
                                        textOf(rd, QStringLiteral("KodRM")),
                                        textOf(rd, QStringLiteral("Login"))};
                    break;
                }
        }
        xbase::FieldValues values = cardValues(w.card);
        if (!hash.isEmpty()) values.emplace_back(QStringLiteral("Password"), Value::text(hash));
        // The missing row decides on an append, not the added flag. A stored card is written only
        // when it differs or a new hash has to go with it.
        if (own == 0) {
            if (auto r = step.append(**person, values); !r) return Status::fail(r.message());
        } else if (!hash.isEmpty() || !(stored && *stored == w.card)) {
            if (Status s = step.replace(**person, own, values); !s) return s;
        }
        // The user's connections, database by database in key order.
        std::map<QString, std::vector<uint32_t>> rowsOf;  // by base key
        {
            Reader rd(**connect);
            while (rd.next())
                if (textOf(rd, QStringLiteral("Iff_kor")) == U)
                    rowsOf[textOf(rd, QStringLiteral("Iff_base"))].push_back(rd.recno());
        }
        std::vector<int> order = identity(baseCount());
        std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
            return bases_[size_t(a)].key.trimmed() < bases_[size_t(b)].key.trimmed();
        });
        for (int d : order) {
            const QString D = bases_[size_t(d)].key.trimmed();
            const bool marked = w.data[size_t(d)];
            std::vector<int> gs, rs;
            // Groups and rights ticked under an unmarked database are not saved: its rows are
            // removed below and none is added.
            if (marked) {
                for (size_t g = 0; g < G; ++g)
                    if (w.group[size_t(d) * G + g]) gs.push_back(groups_[g].row.number);
                for (size_t r = 0; r < R; ++r)
                    if (w.own[size_t(d) * R + r]) rs.push_back(rights_[r].number);
            }
            // The rows of the pair are replaced by a new one instead of edited. Rows whose key
            // belongs to no loaded database are not visited and stay as they are.
            std::vector<uint32_t>& live = rowsOf[D];
            for (uint32_t recno : live)
                if (Status s = step.remove(**connect, recno); !s) return s;
            live.clear();
            if (!marked) continue;
            auto added =
                step.append(**connect, {{QStringLiteral("iff"), Value::text(newId())},
                                        {QStringLiteral("DataModify"), Value::dateTime(now())},
                                        {QStringLiteral("Iff_kor"), Value::text(U)},
                                        {QStringLiteral("Iff_base"), Value::text(D)},
                                        {QStringLiteral("Iff_group"), Value::text(listOf(gs))},
                                        {QStringLiteral("Iff_right"), Value::text(listOf(rs))}});
            if (!added) return Status::fail(added.message());
            // Remembered for the case of two databases with one key: the second removes this row
            // before it adds its own, so the table does not end with two rows for the same user
            // and key.
            live.push_back(*added);
        }
        // The commit stands inside the block so that the readers are gone before it and the tables
        // are closed before readConnects() opens one of them again.
        step.commit();
    }
    // From the first successful save on, the user has stored rows and takes part in the group
    // page.
    if (w.added) {
        w.added = false;
        w.groupPage = true;
    }
    readGroupPageMarks(readConnects());
    push();
    return Status::ok();
}

Status PermissData::saveGroup(int g) {
    if (g < 0 || g >= groupCount()) return Status::ok();
    GroupWork& gw = groups_[size_t(g)];
    const size_t D = bases_.size();
    {
        SaveStep step(folder_);
        // Only a group with a filled flag1 has its rights written here; deleteGroup() refuses the
        // others by the same test. The connection rows below are brought up to date for all
        // groups, not just for this one.
        if (!gw.row.flag1.isEmpty()) {
            std::vector<int> rs;
            for (size_t r = 0; r < rights_.size(); ++r)
                if (gw.acc2[r]) rs.push_back(rights_[r].number);
            const QString list = listOf(rs);
            auto groups = step.table(admin::kGroup);
            if (!groups) return Status::fail(groups.message());
            Reader rd(**groups);
            while (rd.next())
                if (numberOf(rd, QStringLiteral("Iff")) == gw.row.number &&
                    textOf(rd, QStringLiteral("Right")) != list)
                    if (Status s = step.replace(**groups, rd.recno(),
                                                {{QStringLiteral("Right"), Value::text(list)}});
                        !s)
                        return s;
            gw.row.right = list;
        }
        auto connect = step.table(admin::kConnect);
        if (!connect) return Status::fail(connect.message());
        // stored is the group list as read and groups the one built from the marks. groups starts
        // empty, so a group that is no longer ticked drops out by not being added. Rows to be
        // appended carry recno 0.
        struct Row {
            uint32_t recno;
            QString user, base, stored, groups;
        };
        std::vector<Row> rows;
        {
            Reader rd(**connect);
            while (rd.next())
                rows.push_back({rd.recno(), textOf(rd, QStringLiteral("Iff_kor")),
                                textOf(rd, QStringLiteral("Iff_base")),
                                textOf(rd, QStringLiteral("Iff_group")), QString()});
        }
        std::vector<Row> fresh;
        // The first row of each user and database; a new one is found again the same way.
        QHash<QString, std::pair<bool, size_t>> byPair;
        for (size_t i = 0; i < rows.size(); ++i) {
            // The line break keeps the two ids apart, as otherwise "ab" with "c" and "a" with "bc"
            // would give the same key.
            const QString k = rows[i].user + u'\n' + rows[i].base;
            // Only the first row of a pair can be found, so further rows of the same pair end with
            // an empty group list.
            if (!byPair.contains(k)) byPair.insert(k, {false, i});
        }
        // byPair holds an index and a flag for the vector instead of a pointer, because fresh may
        // move its rows as it grows. The returned pointer must be used before the next push_back.
        auto find = [&](const QString& user, const QString& base) -> Row* {
            auto it = byPair.find(user + u'\n' + base);
            if (it == byPair.end()) return nullptr;
            return it->first ? &fresh[it->second] : &rows[it->second];
        };
        // Every database used by some group, in the order of group and key.
        std::vector<std::pair<int, QString>> used;
        // A person's mark counts only if at least one group has the database of that key marked in
        // data2. Rows under a key that is not collected here end with an empty group list.
        for (size_t gi = 0; gi < groups_.size(); ++gi)
            for (size_t d = 0; d < D; ++d)
                if (groups_[gi].data2[d])
                    used.emplace_back(groups_[gi].row.number, bases_[d].key.trimmed());
        std::sort(used.begin(), used.end());
        QSet<QString> done;
        std::vector<int> userOrder = identity(userCount());
        std::stable_sort(userOrder.begin(), userOrder.end(), [this](int a, int b) {
            return users_[size_t(a)].card.iff < users_[size_t(b)].card.iff;
        });
        for (const auto& [number, key] : used) {
            if (done.contains(key)) continue;  // a second pass over a database adds nothing
            done.insert(key);
            const std::vector<int> ds = basesOfKey(key);
            // The groups stand in number order, so the lists grow in ascending order with a
            // leading comma, in the same form as listOf() gives.
            for (size_t gi = 0; gi < groups_.size(); ++gi) {
                const QString gn = QString::number(groups_[gi].row.number);
                for (int u : userOrder) {
                    const UserWork& w = users_[size_t(u)];
                    // A user not saved yet has no card in the table, so no connection row is made
                    // for one.
                    if (!w.groupPage) continue;
                    bool set = false;
                    // Databases that share the key share one row, so a mark on any of them sets
                    // it.
                    for (int d : ds) set = set || w.person2[gi * D + size_t(d)];
                    if (!set) continue;
                    if (Row* r = find(w.card.iff, key)) {
                        // For a user ticked in groups 1 and 4 the list grows from empty to ",1"
                        // and then ",1,4"; the test keeps a number from being entered twice.
                        if (!admin::IsInCondition(gn, r->groups)) r->groups += u',' + gn;
                    } else {
                        byPair.insert(w.card.iff + u'\n' + key, {true, fresh.size()});
                        fresh.push_back({0, w.card.iff, key, QString(), u',' + gn});
                    }
                }
            }
        }
        // Only changed lists are written. A row whose list became empty is kept, since it may
        // still carry the user's own rights in Iff_right.
        for (const Row& r : rows)
            if (r.groups != r.stored)
                if (Status s = step.replace(**connect, r.recno,
                                            {{QStringLiteral("Iff_group"), Value::text(r.groups)}});
                    !s)
                    return s;
        for (const Row& r : fresh) {
            auto added =
                step.append(**connect, {{QStringLiteral("iff"), Value::text(newId())},
                                        {QStringLiteral("DataModify"), Value::dateTime(now())},
                                        {QStringLiteral("Iff_kor"), Value::text(r.user)},
                                        {QStringLiteral("Iff_base"), Value::text(r.base)},
                                        {QStringLiteral("Iff_group"), Value::text(r.groups)}});
            if (!added) return Status::fail(added.message());
        }
        step.commit();
    }
    gw.added = false;
    // readUserMarks() only adds marks, so data and group are emptied first. own is left alone
    // because this save changes no own rights, and unsaved ticks there survive.
    for (UserWork& w : users_) {
        std::fill(w.data.begin(), w.data.end(), 0);
        std::fill(w.group.begin(), w.group.end(), 0);
    }
    readUserMarks(readConnects());
    push();
    return Status::ok();
}

void PermissData::push() {
    if (admin_) admin_->pushUnpacked();
}

// --- Users and groups ----------------------------------------------------------------

int PermissData::addUser() {
    // The user exists in memory only until saveUser() stores it, and stands at the end instead of
    // in id order. groupPage stays false until then, which keeps the user off the group page and
    // out of saveGroup().
    UserWork w;
    w.card.iff = newId();
    w.added = true;
    w.groupPage = false;
    shapeUser(w);
    users_.push_back(std::move(w));
    return userCount() - 1;
}

void PermissData::cancelUser(int u, const PersonCard& snapshot) {
    if (u < 0 || u >= userCount()) return;
    // A user that was never stored is dropped altogether, which moves the index of each later user
    // down by one.
    if (users_[size_t(u)].added) {
        users_.erase(users_.begin() + u);
        return;
    }
    users_[size_t(u)].card = snapshot;
    // The marks come back from the tables for all users, so unsaved marks of others are dropped as
    // well.
    read();
}

Status PermissData::deleteUser(int u) {
    if (u < 0 || u >= userCount()) return Status::ok();
    const QString U = users_[size_t(u)].card.iff;
    // The user with this exact Login is kept and ok is still returned, so ok does not mean that
    // the user is gone.
    if (users_[size_t(u)].card.Login == QLatin1String("admin")) return Status::ok();
    // An unsaved user has no stored rows, so only the entry in memory goes.
    if (!users_[size_t(u)].added) {
        SaveStep step(folder_);
        auto person = step.table(admin::kPerson);
        if (!person) return Status::fail(person.message());
        auto connect = step.table(admin::kConnect);
        if (!connect) return Status::fail(connect.message());
        {
            Reader rd(**person);
            while (rd.next())
                if (textOf(rd, QStringLiteral("iff")) == U)
                    if (Status s = step.remove(**person, rd.recno()); !s) return s;
        }
        {
            Reader rd(**connect);
            while (rd.next())
                if (textOf(rd, QStringLiteral("Iff_kor")) == U)
                    if (Status s = step.remove(**connect, rd.recno()); !s) return s;
        }
        step.commit();
    }
    // Reached only after the commit, so a failed delete leaves the user in the list. Later indexes
    // move down by one.
    users_.erase(users_.begin() + u);
    return Status::ok();
}

int PermissData::freeGroupNumber() const {
    QSet<int> taken;
    for (const GroupWork& g : groups_) taken.insert(g.row.number);
    // Counts down from one above the number of groups: with 1, 2, 4 it tries 4, then finds 3 free;
    // with 1, 2, 3 it gives 4. There is one more candidate than there are groups, so the loop
    // finds a free number.
    for (int n = groupCount() + 1; n >= 1; --n)
        if (!taken.contains(n)) return n;
    return groupCount() + 1;
}

int PermissData::addGroup() {
    const int number = freeGroupNumber();
    // The row is stored right away and outside a SaveStep, so it is not taken back by a later
    // failed save. saveGroup() finds it again by its number to write the rights.
    if (auto t = admin::openShared(admin::tableFile(folder_, admin::kGroup)))
        platform::ignoreResult(
            (*t)->append({{QStringLiteral("Iff"), Value::number(number)},
                          {QStringLiteral("Flag1"), Value::text(QStringLiteral("1"))}}),
            "the new group shows in the dialog; its row could not be added");
    GroupWork w;
    w.row = {number, QString(), QStringLiteral("1"), QString()};
    w.added = true;
    shapeGroup(w);
    // The new group takes its place in number order; every user's group arrays follow.
    std::vector<int> map;
    int at = 0;
    while (at < groupCount() && groups_[size_t(at)].row.number < number) ++at;
    // For groups 1, 2, 4 and the new number 3, at is 2 and the map becomes {0, 1, -1, 2}. A group
    // that goes last is not met in this loop and gets its -1 after it.
    for (int i = 0; i < groupCount(); ++i) {
        if (i == at) map.push_back(-1);
        map.push_back(i);
    }
    if (at == groupCount()) map.push_back(-1);
    const int oldG = groupCount(), D = baseCount();
    for (UserWork& u : users_) {
        // Groups are the columns of group but the rows of person2, so the map changes places
        // between the two calls. The old counts are needed here, hence the insert into groups_
        // comes after.
        u.group = remap(u.group, oldG, identity(D), map);
        u.person2 = remap(u.person2, D, map, identity(D));
    }
    groups_.insert(groups_.begin() + at, std::move(w));
    return at;
}

platform::Result<bool> PermissData::deleteGroup(int g) {
    // False means that nothing was done, for a wrong index or a group with an empty flag1; a
    // failed result means that a table could not be opened or written.
    if (g < 0 || g >= groupCount()) return false;
    const GroupRow row = groups_[size_t(g)].row;
    if (row.flag1.isEmpty()) return false;
    {
        SaveStep step(folder_);
        auto groups = step.table(admin::kGroup);
        if (!groups) return platform::Result<bool>::fail(groups.message());
        auto connect = step.table(admin::kConnect);
        if (!connect) return platform::Result<bool>::fail(connect.message());
        {
            Reader rd(**groups);
            while (rd.next())
                if (numberOf(rd, QStringLiteral("Iff")) == row.number)
                    if (Status s = step.remove(**groups, rd.recno()); !s)
                        return platform::Result<bool>::fail(s.message());
        }
        const QString n = QString::number(row.number);
        for (Reader rd(**connect); rd.next();) {
            const QString list = textOf(rd, QStringLiteral("Iff_group"));
            QStringList items = list.split(u',');
            // The number goes as a whole item, with the comma before it.
            QStringList kept;
            // The list ",1,3,4" splits into an empty item, 1, 3 and 4; without 3 it joins again as
            // ",1,4". Item 0 is what stands before the first comma and is kept so that the leading
            // comma survives. Comparing whole items leaves 13 alone when 3 goes.
            for (int i = 0; i < items.size(); ++i)
                if (i == 0 || items[i].trimmed() != n) kept << items[i];
            const QString after = kept.join(u',');
            if (after != list)
                if (Status s = step.replace(**connect, rd.recno(),
                                            {{QStringLiteral("Iff_group"), Value::text(after)}});
                    !s)
                    return platform::Result<bool>::fail(s.message());
        }
        step.commit();
    }
    // Leaving out g closes the gap: with four groups and g = 1 the map is {0, 2, 3}. The arrays
    // are laid out anew before groups_ shrinks, as they still have the old width.
    std::vector<int> map;
    for (int i = 0; i < groupCount(); ++i)
        if (i != g) map.push_back(i);
    const int oldG = groupCount(), D = baseCount();
    for (UserWork& u : users_) {
        u.group = remap(u.group, oldG, identity(D), map);
        u.person2 = remap(u.person2, D, map, identity(D));
    }
    groups_.erase(groups_.begin() + g);
    return true;
}

Status PermissData::writeGroupRight(int g, const QString& list) {
    if (g < 0 || g >= groupCount()) return Status::ok();
    // Stores the list exactly as given, without sorting it or looking at the marks. The copy in
    // memory changes only after the commit; acc2 follows at the next read().
    SaveStep step(folder_);
    auto groups = step.table(admin::kGroup);
    if (!groups) return Status::fail(groups.message());
    for (Reader rd(**groups); rd.next();)
        if (numberOf(rd, QStringLiteral("Iff")) == groups_[size_t(g)].row.number)
            if (Status s = step.replace(**groups, rd.recno(),
                                        {{QStringLiteral("Right"), Value::text(list)}});
                !s)
                return s;
    step.commit();
    groups_[size_t(g)].row.right = list;
    return Status::ok();
}

// --- The catalogue changed -----------------------------------------------------------

Status PermissData::resync() {
    // The catalogue is read first, so a failure here changes neither the tables nor the marks.
    auto rows = catalogue::Catalogue::inProgramFolder(ctx_.dirstart).all();
    if (!rows) return Status::fail(rows.message());
    std::vector<BaseRow> now;
    for (const catalogue::CatalogueEntry& e : *rows) {
        if (e.itemtype != catalogue::kDatabase || e.dbpath.trimmed().isEmpty()) continue;
        BaseRow b{e.id, admin_ ? admin_->databaseKey(e.dbpath) : QString(), e.name, e.dbpath, 0};
        b.flag =
            QFileInfo(platform::resolvePath(e.dbpath.trimmed(), ctx_.dirstart)).isFile() ? 1 : 0;
        now.push_back(std::move(b));
    }
    std::stable_sort(now.begin(), now.end(),
                     [](const BaseRow& a, const BaseRow& b) { return a.id < b.id; });
    // 1. What stays: a working database with a catalogue row of the same key and path.
    std::vector<int> kept;
    // Both key and path must match. A database moved to another path is not kept: if no kept
    // database shares its key, its connections are removed, and it can only come back as a new one
    // with clear marks.
    for (size_t d = 0; d < bases_.size(); ++d)
        for (const BaseRow& b : now)
            if (b.key == bases_[d].key && b.dbpath == bases_[d].dbpath) {
                kept.push_back(int(d));
                // One match is enough; going on could list the same database twice.
                break;
            }
    QSet<QString> keys;
    for (int d : kept) keys.insert(bases_[size_t(d)].key.trimmed());
    // 2. Connections to databases that went.
    {
        // The table is cleaned before the memory changes, so a failure here returns with the
        // databases and marks as they were.
        SaveStep step(folder_);
        auto connect = step.table(admin::kConnect);
        if (!connect) return Status::fail(connect.message());
        for (Reader rd(**connect); rd.next();)
            if (!keys.contains(textOf(rd, QStringLiteral("Iff_base"))))
                if (Status s = step.remove(**connect, rd.recno()); !s) return s;
        step.commit();
    }
    // 3. New reachable databases, with clear marks.
    std::vector<BaseRow> next;
    std::vector<int> map;
    for (int d : kept) {
        // A kept database is copied from the old list, not from the catalogue, and the map entry
        // beside it says where its marks are.
        next.push_back(bases_[size_t(d)]);
        map.push_back(d);
    }
    for (const BaseRow& b : now) {
        // Entries whose file is not there are left out, and so is a key already present. As each
        // new key is added to the set, only the first of two new entries with the same key is
        // taken.
        if (b.flag != 1 || keys.contains(b.key.trimmed())) continue;
        keys.insert(b.key.trimmed());
        next.push_back(b);
        map.push_back(-1);
    }
    // Sorting indexes instead of rows keeps next and map in step. With ids 1, 5 and a new 3, and
    // map {0, 1, -1}, the order is {0, 2, 1} and dmap becomes {0, -1, 1}.
    std::vector<int> order = identity(int(next.size()));
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return next[size_t(a)].id < next[size_t(b)].id; });
    std::vector<BaseRow> sorted;
    std::vector<int> dmap;
    for (int i : order) {
        sorted.push_back(next[size_t(i)]);
        dmap.push_back(map[size_t(i)]);
    }
    const int oldD = baseCount(), G = groupCount(), R = rightCount();
    for (UserWork& u : users_) {
        // data and data2 have one entry per database, so they are treated as a single row, {0}. In
        // group and own the databases are the rows and in person2 the columns, which decides where
        // dmap goes. Unsaved marks of kept databases are carried over.
        u.data = remap(u.data, oldD, {0}, dmap);
        u.group = remap(u.group, G, dmap, identity(G));
        u.own = remap(u.own, R, dmap, identity(R));
        u.person2 = remap(u.person2, oldD, identity(G), dmap);
    }
    for (GroupWork& g : groups_) g.data2 = remap(g.data2, oldD, {0}, dmap);
    bases_ = std::move(sorted);
    return Status::ok();
}

Status PermissData::close(int page, int u, int g) {
    // The save finishes first and lets go of its tables before the cleaning step opens the
    // connections. Its status is kept, and the cleaning goes on even when the save failed.
    Status s = page == 2 ? saveGroup(g) : saveUser(u, std::nullopt);
    SaveStep step(folder_);
    QSet<QString> living;
    {
        auto person = admin::openShared(admin::tableFile(folder_, admin::kPerson));
        // Without the list of users the cleaning has to be skipped, since an empty living set
        // would make every connection look orphaned.
        if (!person) return s;
        Reader rd(**person);
        while (rd.next()) living.insert(textOf(rd, QStringLiteral("iff")));
    }
    auto connect = step.table(admin::kConnect);
    // When both the save and the cleaning fail, the error of the save is the one returned.
    if (!connect) return s ? Status::fail(connect.message()) : s;
    {
        // The reader goes before the commit closes the table it reads.
        Reader rd(**connect);
        // Removes connections whose user is no longer in the person table; a failure takes back
        // only this cleaning, not the save before it.
        while (rd.next())
            if (!living.contains(textOf(rd, QStringLiteral("Iff_kor"))))
                if (Status d = step.remove(**connect, rd.recno()); !d) return s ? d : s;
    }
    step.commit();
    return s;
}

}  // namespace adminui
