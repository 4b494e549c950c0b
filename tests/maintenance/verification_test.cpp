// Verification and repair of a container's tables on damaged copies.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "kernel/administration.h"
#include "maintenance/verification.h"
#include "maintenance/verificationlog.h"
#include "platform/text.h"
#include "xbase/database.h"
#include "xbase/tableindex.h"

using namespace maintenance;

namespace {

// Builds small containers in temporary folders, damages the raw bytes of a table or of the
// container, runs verifyDatabase over the folder and compares the report, the log and the table
// bytes with what is expected. Db writes the tables, spoils them and reads them back; the
// parameterised suite gives it one Damage at a time, and the later tests cover the hooks, a
// container that cannot be opened, the progress figures and the log. Handles on the container must
// be closed before verifyDatabase runs, or it reports the container as held elsewhere.
constexpr int kRows = 5;

// Without the memo a record takes 16 bytes: one for the deletion mark, 10 for NAME and 5 for NUM.
// cutLastRecord depends on that length.
xbase::TableSpec spec(bool memo) {
    xbase::TableSpec s;
    s.fields = {{QStringLiteral("NAME"), xbase::FieldType::Character, 10},
                {QStringLiteral("NUM"), xbase::FieldType::Numeric, 5}};
    if (memo) s.fields.push_back({QStringLiteral("NOTE"), xbase::FieldType::Memo});
    return s;
}

// Owns the temporary folder, which goes with the object. The methods open the container or the
// file afresh on each call and let it go on return, so nothing they do keeps verifyDatabase out.
struct Db {
    QTemporaryDir tmp;
    QString folder() const { return tmp.path() + QLatin1Char('/'); }
    QString file(const QString& t) const { return folder() + t + QStringLiteral(".dbf"); }
    QString log() const { return tmp.path() + QStringLiteral("/vessar.log"); }

    // Tables of kRows rows each; with an index when the name says "idx", a memo for "memo".
    explicit Db(const QStringList& tables) {
        // The handles are local to the constructor, so container and tables are closed before a
        // test touches the raw bytes.
        auto db = xbase::Database::create(folder() + QStringLiteral("edb.dbc"));
        EXPECT_TRUE(db) << db.message().toStdString();
        for (const QString& name : tables) {
            auto t = (*db)->createTable(name, spec(name.contains(QLatin1String("memo"))));
            EXPECT_TRUE(t) << t.message().toStdString();
            for (int i = 1; i <= kRows; ++i) {
                xbase::FieldValues v{
                    {QStringLiteral("NAME"), xbase::Value::text(QStringLiteral("row%1").arg(i))},
                    {QStringLiteral("NUM"), xbase::Value::number(i)}};
                if (name.contains(QLatin1String("memo")))
                    v.push_back({QStringLiteral("NOTE"),
                                 xbase::Value::text(QStringLiteral("note %1").arg(i))});
                EXPECT_TRUE((*t)->append(v));
            }
            if (name.contains(QLatin1String("idx"))) {
                // Made after the rows, so the index has a key for the last row too; cutting that
                // row then leaves a key that points at nothing.
                EXPECT_TRUE((*t)->createTag({QStringLiteral("NUM"), QStringLiteral("NUM")}));
            }
        }
    }

    QByteArray bytes(const QString& t) const {
        QFile f(file(t));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    void put(const QString& t, const QByteArray& b) const {
        QFile f(file(t));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(b);
    }
    void setCount(const QString& t, quint32 count) const {
        QByteArray b = bytes(t);
        // Bytes 4 to 7 of a dbf header hold the record count, lowest byte first: 45 becomes 2D 00
        // 00 00. The rows themselves stay as they are, so count and file disagree.
        for (int k = 0; k < 4; ++k) b[4 + k] = char((count >> (8 * k)) & 0xff);
        put(t, b);
    }
    // Whether the engine's damage checks (count, memo, index) find nothing.
    bool checks(const QString& t) const {
        auto db = xbase::Database::open(folder() + QStringLiteral("edb.dbc"));
        // The conditional needs the same type on both sides, so a container that did not open is
        // turned into a failed table result. decltype does not evaluate its operand, so the failed
        // db is not dereferenced there.
        auto table = db ? (*db)->openTable(t) : decltype((*db)->openTable(t))(xbase::Problem{});
        return table && (*table)->check().empty();
    }
    // The NAME values the engine reads, or an empty list when the table does not open.
    QStringList rows(const QString& t) const {
        auto db = xbase::Database::open(folder() + QStringLiteral("edb.dbc"));
        // Not an empty list, because that means a table that does not open; a broken container
        // would otherwise pass for the damage a case wants.
        if (!db) return {QStringLiteral("no container")};
        auto table = (*db)->openTable(t);
        if (!table) return {};
        QStringList out;
        // Record numbers start at 1. Deleted records are not left out.
        for (uint32_t r = 1; r <= (*table)->recordCount(); ++r)
            out << (*table)->value(r, QStringLiteral("NAME"))->asText().trimmed();
        return out;
    }
};

QStringList firstRows(int n) {
    QStringList out;
    for (int i = 1; i <= n; ++i) out << QStringLiteral("row%1").arg(i);
    return out;
}

// The bytes of one log line: the encoded name and value, 128 blanks and CR LF. The caller gives
// the value with its own blanks, since " OK " and a bare mark are different bytes.
QByteArray line(const QString& name, const QString& value) {
    return platform::encode(name + QLatin1Char('=') + value) + QByteArray(128, ' ') + "\r\n";
}

// Reads back what setCount writes, so b needs at least 8 bytes. The casts to quint8 keep bytes
// from 0x80 up from being sign-extended where char is signed.
quint32 countOf(const QByteArray& b) {
    return quint32(quint8(b[4])) | quint32(quint8(b[5])) << 8 | quint32(quint8(b[6])) << 16 |
           quint32(quint8(b[7])) << 24;
}

}  // namespace

// Each damage: what is done to the table file, and the rows the repaired table then holds
// (-1: not repaired, the file left exactly as the damage left it).
struct Damage {
    const char* what;
    // The name also picks the shape of the table, through Db: "docs_memo" gets a memo field,
    // "docs_idx" an index.
    const char* table;
    std::function<void(const Db&, const QString&)> apply;
    int rowsAfter;
};

// Drops the end-of-file mark and half of the last record.
void cutLastRecord(const Db& db, const QString& t) {
    QByteArray b = db.bytes(t);
    // One byte for the mark and 7 of the record's 16, so the fifth row is incomplete and the four
    // before it are whole.
    b.chop(1 + 7);
    db.put(t, b);
}

class RepairCase : public ::testing::TestWithParam<Damage> {};

TEST_P(RepairCase, RepairsToWhatTheFileHoldsOrLeavesItAsItWas) {
    const Damage& d = GetParam();
    const QString t = QString::fromLatin1(d.table);
    Db db({QStringLiteral("sound"), t});
    d.apply(db, t);
    // Read before rows() opens the table, so the comparisons below would also show a change made
    // by that opening.
    const QByteArray damaged = db.bytes(t);
    ASSERT_TRUE(db.rows(t).isEmpty()) << "the damage must keep the table from opening";

    const VerificationReport r = verifyDatabase(db.folder(), db.log());
    ASSERT_TRUE(r.containerOpened);
    EXPECT_EQ(r.sound, QStringList{QStringLiteral("sound")});
    // The log is compared byte for byte, from its heading through the container's line and
    // "SOUND"; the line of the damaged table is added below, according to the outcome.
    QByteArray expected = platform::encode(QStringLiteral(";Лог файл")) + '\n' +
                          line(QStringLiteral("OPEN DATABASE EXCLUSIVE"), QStringLiteral(" OK ")) +
                          line(QStringLiteral("SOUND"), QStringLiteral(" OK "));
    if (d.rowsAfter >= 0) {
        EXPECT_EQ(r.repaired, QStringList{t});
        EXPECT_EQ(db.rows(t), firstRows(d.rowsAfter));
        EXPECT_TRUE(db.checks(t));
        EXPECT_EQ(countOf(db.bytes(t)), quint32(d.rowsAfter));
        // Only the count changed; the original header lies beside the table.
        QByteArray now = db.bytes(t);
        // Bytes 0 to 3 and everything from byte 8 on must be the same, which leaves only the count
        // free to change. After a cut record the half row therefore stays in the file, beyond the
        // count of 4.
        EXPECT_EQ(now.mid(8), damaged.mid(8));
        EXPECT_EQ(now.left(4), damaged.left(4));
        QFile hdr(db.file(t) + QStringLiteral(".hdr"));
        ASSERT_TRUE(hdr.open(QIODevice::ReadOnly));
        // Bytes 8 and 9 of the dbf header give its length, lowest byte first. The .hdr copy must
        // be exactly that long and still carry the wrong count.
        const int headerLength = quint8(damaged[8]) | quint8(damaged[9]) << 8;
        EXPECT_EQ(hdr.readAll(), damaged.left(headerLength));
        // The mark of a repaired table is in Cyrillic letters and has no blanks, unlike the Latin
        // " OK " of a sound one. Typed in Latin letters it would no longer match.
        expected += line(t.toUpper(), QStringLiteral("ОК"));
    } else {
        EXPECT_EQ(r.failed, QStringList{t});
        EXPECT_EQ(db.bytes(t), damaged);
        expected += line(t.toUpper(), QStringLiteral("ERROR"));
    }
    // One detail for the one damaged table. This has to be an ASSERT, because the message below
    // takes first().
    ASSERT_EQ(r.details.size(), 1);
    QFile log(db.log());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), expected) << r.details.first().toStdString();
}

// The last argument names each case after its "what", which must therefore be unique and made of
// letters, digits or underscores, as the test library demands.
INSTANTIATE_TEST_SUITE_P(
    Damages, RepairCase,
    ::testing::Values(
        Damage{"OneTooHigh", "docs",
               [](const Db& db, const QString& t) { db.setCount(t, kRows + 1); }, kRows},
        Damage{"SeveralTooHigh", "docs",
               [](const Db& db, const QString& t) { db.setCount(t, kRows + 40); }, kRows},
        // A count below the rows is a torn append: the opening finishes it (the engine's
        // CountMismatch tests), so it never reaches the repair.
        Damage{"TruncatedLastRecord", "docs", cutLastRecord, kRows - 1},
        Damage{"TooHighWithMemo", "docs_memo",
               [](const Db& db, const QString& t) { db.setCount(t, kRows + 2); }, kRows},
        // The index still holds the key of the cut record: it is rebuilt.
        Damage{"TruncatedUnderIndex", "docs_idx", cutLastRecord, kRows - 1},
        Damage{"HeaderLengthsBroken", "docs",
               [](const Db& db, const QString& t) {
                   // Bytes 10 and 11 hold the record length. At zero the number of rows can't be
                   // worked out from the file size, so the file must be left alone and logged as
                   // ERROR.
                   QByteArray b = db.bytes(t);
                   b[10] = 0;
                   b[11] = 0;
                   db.put(t, b);
               },
               -1}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(Verification, LogsEveryTableAndTheActionOfTheRun) {
    // "docs" after "docs_list": a name is matched as a whole line's name, never inside another.
    Db db({QStringLiteral("docs_list"), QStringLiteral("docs"), QStringLiteral("third"),
           QStringLiteral("fourth")});
    db.setCount(QStringLiteral("docs"), kRows + 1);

    struct Recorder : kernel::GrantAllAdministration {
        QStringList calls;
        void createlog(int nwork, const QString& code, const QString& text) override {
            // The two-argument arg() fills both places in one pass, so a percent sign inside code
            // would not be taken for a place mark. With an empty text the entry ends in a blank,
            // as in "7 108 ".
            calls << QStringLiteral("%1 %2 %3").arg(nwork).arg(code, text);
        }
    } admin;
    QStringList shown;
    VerificationHooks hooks;
    hooks.administration = &admin;
    // Keeps references to locals of this test, which are declared before the hooks and outlive the
    // call.
    hooks.tableStarted = [&](const QString& t, int i, int n) {
        shown << QStringLiteral("%1 %2%").arg(t).arg(verificationPercent(i, n));
    };
    const auto r = verifyDatabase(db.folder(), db.log(), hooks);
    // The index passed to the hook starts at 1: the first of four tables already shows 25%, the
    // last 100%.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("docs_list 25%"), QStringLiteral("docs 50%"),
                                  QStringLiteral("third 75%"), QStringLiteral("fourth 100%")}));
    // The closing entry lists the tables found sound. "docs" was repaired, so it is not among
    // them.
    EXPECT_EQ(admin.calls, (QStringList{QStringLiteral("7 108 "),
                                        QStringLiteral("8 108 docs_list,third,fourth")}));
    QFile log(db.log());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(),
              platform::encode(QStringLiteral(";Лог файл")) + '\n' +
                  line(QStringLiteral("OPEN DATABASE EXCLUSIVE"), QStringLiteral(" OK ")) +
                  line(QStringLiteral("DOCS_LIST"), QStringLiteral(" OK ")) +
                  line(QStringLiteral("DOCS"), QStringLiteral("ОК")) +
                  line(QStringLiteral("THIRD"), QStringLiteral(" OK ")) +
                  line(QStringLiteral("FOURTH"), QStringLiteral(" OK ")));
    EXPECT_EQ(db.rows(QStringLiteral("docs")), firstRows(kRows));
}

TEST(Verification, AContainerHeldElsewhereIsLoggedAndNothingIsTouched) {
    Db db({QStringLiteral("docs")});
    db.setCount(QStringLiteral("docs"), kRows + 1);
    // Must stay open until the end of the test; it is what denies verifyDatabase its exclusive
    // opening.
    auto holder = xbase::Database::open(db.folder() + QStringLiteral("edb.dbc"));
    ASSERT_TRUE(holder);
    struct Recorder : kernel::GrantAllAdministration {
        int calls = 0;
        void createlog(int, const QString&, const QString&) override { ++calls; }
    } admin;
    VerificationHooks hooks;
    hooks.administration = &admin;
    const auto r = verifyDatabase(db.folder(), db.log(), hooks);
    EXPECT_FALSE(r.containerOpened);
    EXPECT_TRUE(r.heldElsewhere);
    // Not even the opening entry of the run is written when the container is held.
    EXPECT_EQ(admin.calls, 0);
    EXPECT_EQ(countOf(db.bytes(QStringLiteral("docs"))), quint32(kRows + 1));
    // The window says why; no log is written.
    EXPECT_FALSE(QFile::exists(db.log()));
}

TEST(Verification, ADamagedContainerIsLogged) {
    Db db({QStringLiteral("docs")});
    {
        // The block closes the file, so the text is on disk before the container is opened.
        QFile f(db.folder() + QStringLiteral("edb.dbc"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("not a table");
    }
    const auto r = verifyDatabase(db.folder(), db.log());
    EXPECT_FALSE(r.containerOpened);
    EXPECT_FALSE(r.heldElsewhere);
    QFile log(db.log());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The container's own line ends the log: no table is listed after it.
    EXPECT_EQ(log.readAll(),
              platform::encode(QStringLiteral(";Лог файл")) + '\n' +
                  line(QStringLiteral("OPEN DATABASE EXCLUSIVE"),
                       QStringLiteral("База пошкоджена, або не має доступу. Спробуйте ще раз.")));
}

TEST(Verification, PercentagesAndBar) {
    // Rounded to the nearest whole: 33.3 gives 33 and 66.7 gives 67.
    EXPECT_EQ(verificationPercent(1, 3), 33);
    EXPECT_EQ(verificationPercent(2, 3), 67);
    EXPECT_EQ(verificationPercent(3, 3), 100);
    // Two units of the width are left out of the bar: (302 - 2) * 1 / 3 is 100, and the full bar
    // is 300.
    EXPECT_EQ(verificationBarWidth(302, 1, 3), 100);
    EXPECT_EQ(verificationBarWidth(302, 3, 3), 300);
}

TEST(VerificationLogFile, ANewValueIsTrimmedAndTheLineKeepsItsBlanks) {
    QTemporaryDir tmp;
    VerificationLog log(tmp.filePath(QStringLiteral("vessar.log")));
    ASSERT_TRUE(log.write(QStringLiteral(" abc "), QStringLiteral(" Спроба лікування")));
    // " abc " and "ABC" name the same line, so this replaces the first value instead of adding a
    // line. The blanks and the CR around ERROR are dropped, while the 128 blanks behind the value
    // remain.
    ASSERT_TRUE(log.write(QStringLiteral("ABC"), QStringLiteral(" ERROR\r ")));
    EXPECT_EQ(log.text(), QStringLiteral(";Лог файл\nABC=ERROR") + QString(128, QLatin1Char(' ')) +
                              QStringLiteral("\r\n"));
}
