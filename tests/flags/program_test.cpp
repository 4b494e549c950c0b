// The flag programs over generated databases: the codes checked against an independent
// computation from the files (python3-dbfread), the stamp, the progress window's steps, the
// refused structure and the registry.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <map>

#include "flagdb.h"
#include "flags/flagprogram.h"
#include "flags/progress.h"
#include "flags/raschets.h"
#include "folderbytes.h"
#include "platform/clock.h"
#include "platform/messages.h"

using namespace flagtest;

namespace {

// The day the rules count from. The day offsets in the tests are added to this date, so changing
// it moves them to other months and years and changes the expected codes.
const QDateTime kRunAt(QDate(2026, 5, 15), QTime(10, 20, 30));

// Runs the script on the files in the folder and returns the JSON object it prints. The day is
// passed in ISO form, here 2026-05-15, so the result does not depend on the day of the test. A
// failed script only records a failure: output that is not JSON gives an empty object, whose
// "checked" reads as 0.
QJsonObject independentCheck(const QString& code, const QString& folder, const QDate& today) {
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral(VESSAR_SOURCE_DIR "/tests/flags/flagcheck.py"), code, folder,
              today.toString(Qt::ISODate)});
    EXPECT_TRUE(py.waitForFinished(60000));
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(py.readAllStandardOutput()).object();
}

// Holds what one run leaves behind: its messages, the progress events and the result. The
// recorders gather over their lifetime, so a second run gets a new FlagRun.
struct FlagRun {
    platform::ScriptedMessages messages;
    flags::RecordedProgress progress;
    platform::ManualClock clock{kRunAt};
    flags::FlagProgram::Result result;

    // The database is opened only for this call. When it returns, the context and the container
    // are gone, and the callers read the files after that. An ASSERT here leaves only go, not the
    // test that called it, so result then keeps its initial state.
    void go(const QString& code, const QString& folder) {
        Opened opened(folder);
        flags::FlagEnvironment env;
        env.context = &opened.context;
        env.database = opened.db.get();
        env.messages = &messages;
        env.progress = &progress;
        env.clock = &clock;
        auto program = flags::flagProgram(code);
        ASSERT_TRUE(program);
        result = program->run(env, folder + QStringLiteral("/"));
    }
};

// The count is checked along with the mismatches, since a reader that looked at no rows would also
// report none.
void expectAllMatch(const QJsonObject& check, int rows) {
    EXPECT_EQ(check.value(QStringLiteral("checked")).toInt(), rows);
    const QJsonArray mismatches = check.value(QStringLiteral("mismatches")).toArray();
    EXPECT_TRUE(mismatches.isEmpty()) << QJsonDocument(mismatches).toJson().toStdString();
}

// Documents of every state against dates on both sides of each window's bounds.
Spec grid4417() {
    // Makes 8 states x 19 values of wd x 4 values of dv = 608 documents, D1 to D608. Of these 6
    // are deleted, which leaves 602 for the run.
    Spec s;
    const QDate t = kRunAt.date();
    // Offsets in days from 15 May 2026. Neighbours fall on both sides of a change: 46 is 30 June
    // and 47 is 1 July, 229 and 230 are the last two days of December, and 364, 365 and 366 lie
    // around the same day a year later.
    const QList<int> days = {-400, -1, 0,   1,   15,  30,  31,  32,  45,
                             46,   47, 100, 229, 230, 364, 365, 366, 700};
    // The first two differ only in the case of a letter, and others only add words at the end. The
    // null string stands for a NULL kst, while the two spaces are a real but blank text.
    const QStringList states = {QStringLiteral("чинний"),
                                QStringLiteral("Чинний"),
                                QStringLiteral("чинний в Україні"),
                                QStringLiteral("ще не введений в дію"),
                                QStringLiteral("ще не введений в дію з 2027"),
                                QStringLiteral("скасований"),
                                QString(),
                                QStringLiteral("  ")};
    int n = 0;
    std::vector<Comment> comments;
    // w = -1 leaves wd NULL, and -9999 does the same for dv, so missing dates are combined with
    // each state as well.
    for (const QString& state : states)
        for (int w = -1; w < days.size(); ++w)
            for (int v : {-9999, 1, 40, 200}) {
                Doc d;
                d.iff = QStringLiteral("D%1").arg(++n);
                // isNull and not isEmpty: only the null string turns into NULL, and blank text
                // stays text.
                d.kst = state.isNull() ? Value() : Value::text(state);
                if (w >= 0) d.wd = Value::date(t.addDays(days[w]));
                if (v != -9999) d.dv = Value::date(t.addDays(v));
                // The divisors from here on are different primes, so the cases also meet: D15 is
                // both replaced and commented, and D35 has a comment row and a blank one. D97 is
                // the first deleted document.
                d.deleted = n % 97 == 0;
                if (n % 3 == 0) s.replaced.push_back(d.iff);
                if (n % 5 == 0) comments.push_back({d.iff, QStringLiteral("примітка")});
                // A row that exists but holds only spaces and a line break, so the presence of a
                // row is told apart from the presence of a comment.
                if (n % 7 == 0)
                    comments.push_back({d.iff, QStringLiteral("   "), {}, QStringLiteral("\r\n")});
                // Text only in the third memo, which a rule that stops at the first one would
                // miss.
                if (n % 11 == 0) comments.push_back({d.iff, {}, {}, QStringLiteral("третій")});
                // A deleted row with text in it: D13 has no other comment row, so its code shows
                // whether deleted rows are left out.
                if (n % 13 == 0)
                    comments.push_back({d.iff, QStringLiteral("видалений"), {}, {}, true});
                // Starts some documents with a NULL flag2, so the run meets both a filled and an
                // empty field.
                if (n % 17 == 0) d.flag2 = Value();
                s.docs.push_back(d);
            }
    s.comments = comments;
    return s;
}

}  // namespace

// Runs 4417 over the whole grid and compares each live document with the Python reader, then
// checks the stamp and the closing message. The number of live documents is counted from the Spec,
// so neither the program nor the reader supplies the figure they are measured against.
TEST(FlagProgram, Codes4417AgreeWithAnIndependentReader) {
    QTemporaryDir tmp;
    const Spec spec = grid4417();
    const QString folder = build(tmp.path() + QStringLiteral("/db"), spec);
    FlagRun run;
    run.go(QStringLiteral("4417"), folder);
    EXPECT_EQ(run.result.outcome, flags::FlagProgram::Outcome::Done)
        << run.result.message.toStdString();
    int live = 0;
    // Adds 1 for each document that is not deleted: 608 - 6 = 602.
    for (const Doc& d : spec.docs) live += !d.deleted;
    EXPECT_EQ(run.result.processed, uint32_t(live));
    const QJsonObject check = independentCheck(QStringLiteral("4417"), folder, kRunAt.date());
    expectAllMatch(check, live);
    EXPECT_EQ(check.value(QStringLiteral("stamp")).toString(),
              QStringLiteral("15/05/2026 10:20:30"));
    // Deleted documents keep their codes.
    const auto flag1 = column(folder + QStringLiteral("/docs.dbf"), QStringLiteral("flag1"));
    EXPECT_EQ(flag1.value(QStringLiteral("D97")).asText().trimmed(), QStringLiteral("x"));
    // An ASSERT, because last() below needs at least one message.
    ASSERT_FALSE(run.messages.asked().isEmpty());
    EXPECT_EQ(run.messages.last().text, QStringLiteral("Оновлення завершено!"));
    EXPECT_EQ(run.messages.last().type, platform::mb::Ok);
    EXPECT_TRUE(run.messages.last().title.isNull());
    // A second run on the same day writes the same codes.
    FlagRun again;
    // The first run has replaced the seeds by now, so this one starts from its own codes and must
    // not be led astray by them.
    again.go(QStringLiteral("4417"), folder);
    expectAllMatch(independentCheck(QStringLiteral("4417"), folder, kRunAt.date()), live);
}

// Six forms of kst are dealt out in turn to 60 documents, 10 to each, and the comment rows follow
// a cycle of four, so the forms meet different kinds of comment. flag2 is then checked by value
// for two documents.
TEST(FlagProgram, Codes4452AndCommentsAgreeWithAnIndependentReader) {
    QTemporaryDir tmp;
    Spec s;
    s.code = QStringLiteral("4452");
    s.withFlag4 = false;
    const std::vector<Value> states = {Value::text(QStringLiteral("1")),
                                       Value::text(QStringLiteral("12")),
                                       Value::text(QStringLiteral(" 1")),
                                       Value::text(QStringLiteral("2")),
                                       Value::text(QString()),
                                       Value()};
    std::vector<Comment> comments;
    for (int i = 0; i < 60; ++i) {
        Doc d;
        d.iff = QStringLiteral("N%1").arg(i);
        d.kst = states[size_t(i) % states.size()];
        s.docs.push_back(d);
        // Here the key has spaces around it and the text is in the second memo, so N0 is matched
        // only after trimming.
        if (i % 4 == 0)
            comments.push_back({QStringLiteral(" N%1 ").arg(i), {}, QStringLiteral("так")});
        if (i % 4 == 1)
            comments.push_back(
                {d.iff, QStringLiteral(" "), QStringLiteral(" "), QStringLiteral(" ")});
    }
    // A blank row and a second one with a comment: "30".
    comments.push_back({QStringLiteral("N1"), {}, {}, QStringLiteral("ось")});
    s.comments = comments;
    const QString folder = build(tmp.path() + QStringLiteral("/db"), s);
    FlagRun run;
    run.go(s.code, folder);
    expectAllMatch(independentCheck(s.code, folder, kRunAt.date()), 60);
    // N1 has a blank row followed by one with text, and the text decides. N5 has only a blank row,
    // and its flag2 goes from the seed "y" to NULL, so the field is cleared and not just skipped.
    const auto flag2 = column(folder + QStringLiteral("/docs.dbf"), QStringLiteral("flag2"));
    EXPECT_EQ(flag2.value(QStringLiteral("N1")).asText().trimmed(), QStringLiteral("30"));
    EXPECT_TRUE(flag2.value(QStringLiteral("N5")).isNull());
    // Unlike 4417, this program closes with an information icon and a title.
    EXPECT_EQ(run.messages.last().type, platform::mb::Ok + platform::mb::IconInformation);
    EXPECT_EQ(run.messages.last().title, QStringLiteral("Повідомлення"));
}

// Covers three things at once: the codes by the end date of product 4460, which docs_ca row
// supplies that date, and which clients are deleted by the words in their names.
TEST(FlagProgram, Codes7719AndTheDroppedClients) {
    QTemporaryDir tmp;
    Spec s;
    s.code = QStringLiteral("7719");
    s.withFlag4 = false;
    const QDate t = kRunAt.date();
    // Offsets from 15 May 2026 on both sides of month ends: 16 is 31 May and 17 is 1 June, 46 is
    // 30 June and 47 is 1 July. The 14 values give C1 to C14.
    const QList<int> days = {-400, -1, 0, 1, 16, 17, 36, 46, 47, 170, 364, 365, 366, 750};
    int n = 0;
    for (int day : days) {
        const QString iff = QStringLiteral("C%1").arg(++n);
        Doc d;
        d.iff = iff;
        d.nameua = QStringLiteral("ТОВ Клієнт %1").arg(n);
        s.docs.push_back(d);
        // A row of another product comes first and has a far date, so taking a row by iff alone
        // would give a wrong code.
        s.products.push_back(
            {iff, QStringLiteral("4400"), Value::text(QStringLiteral("2030/01/01"))});
        // The wanted row has spaces around the product and a word before the date, so neither can
        // be compared or read as it stands.
        s.products.push_back({iff, QStringLiteral(" 4460 "),
                              Value::text(QStringLiteral("до ") +
                                          t.addDays(day).toString(QStringLiteral("yyyy/MM/dd")))});
        // Only the first row of the product counts.
        s.products.push_back(
            {iff, QStringLiteral("4460"), Value::text(QStringLiteral("2030/01/01"))});
    }
    // Adds one client and returns its iff, going on with the numbers after C14. With product false
    // the client has no docs_ca row at all, which is a different case from a row whose but1 is
    // NULL.
    auto client = [&](const QString& name, const QString& full, Value but1, bool product = true) {
        Doc d;
        d.iff = QStringLiteral("C%1").arg(++n);
        d.nameua = name;
        d.fullname = full;
        s.docs.push_back(d);
        if (product) s.products.push_back({d.iff, QStringLiteral("4460"), but1});
        return d.iff;
    };
    // The date is valid here, so it is the name alone that gets this client deleted.
    const QString demo =
        client(QStringLiteral("ТОВ демо"), QString(), Value::text(QStringLiteral("2026/06/01")));
    const QString seminar = client(QStringLiteral("СЕМІНАР Київ"), QString(), Value());
    // Mixed case with letters on both sides: the word is found anywhere in the name, whatever its
    // case.
    const QString test = client(QStringLiteral("xTeStx"), QString(), Value());
    // The words depend on the field. Latin "Demo" deletes a client when it is in fullname, but not
    // when it is in nameua as in the next one, and "TEST" in fullname does not delete either.
    const QString demoFull = client(QStringLiteral("ТОВ А"), QStringLiteral("Demo Ltd"), Value());
    const QString latinDemo = client(QStringLiteral("ТОВ Demo"), QStringLiteral("ТОВ А"), Value());
    const QString testFull = client(QStringLiteral("ТОВ Б"), QStringLiteral("TEST"), Value());
    client(QStringLiteral("ТОВ без продукту"), QString(), Value(), false);
    client(QStringLiteral("ТОВ не дата"), QString(), Value::text(QStringLiteral("2026-06-01")));
    client(QStringLiteral("ТОВ NULL"), QString(), Value());
    const QString deletedRow = client(QStringLiteral("ТОВ видалений рядок"), QString(), Value());
    // back() is the row that client has just added, so this must directly follow that call. The
    // live row added next holds the date that counts.
    s.products.back().deleted = true;
    s.products.push_back(
        {deletedRow, QStringLiteral("4460"), Value::text(QStringLiteral("2026/06/01"))});
    const QString folder = build(tmp.path() + QStringLiteral("/db"), s);
    FlagRun run;
    run.go(s.code, folder);
    // The dropped clients count in the total but are not processed.
    EXPECT_EQ(run.result.processed, uint32_t(s.docs.size() - 4));
    const QJsonObject check = independentCheck(s.code, folder, t);
    expectAllMatch(check, int(s.docs.size()) - 4);
    QStringList deleted;
    for (const auto& v : check.value(QStringLiteral("deleted")).toArray()) deleted << v.toString();
    // The reader's list is compared in the order it comes, so the expected one is put in text
    // order.
    QStringList want{demo, seminar, test, demoFull};
    want.sort();
    EXPECT_EQ(deleted, want);
    const auto flag1 = column(folder + QStringLiteral("/docs.dbf"), QStringLiteral("flag1"));
    // Both stayed, and with a NULL but1 they get "0" in place of the seed "x".
    EXPECT_EQ(flag1.value(latinDemo).asText().trimmed(), QStringLiteral("0"));
    EXPECT_EQ(flag1.value(testFull).asText().trimmed(), QStringLiteral("0"));
    // "1023" comes from 2026/06/01 in the second row; the deleted row before it has a NULL but1
    // and would have given "0".
    EXPECT_EQ(flag1.value(deletedRow).asText().trimmed(), QStringLiteral("1023"));
    EXPECT_EQ(flag1.value(QStringLiteral("C4")).asText().trimmed(),
              QStringLiteral("1023"));  // +1 day
}

// The bar has 250 units and moves after each tenth document. With 25 documents, n = 10 gives 10 *
// 250 / 25 = 100 units and 40%, and n = 20 gives 200 and 80%; the end sets 250 and 100%. With 9
// documents or none there is only the final step, so an empty table still opens, fills and closes
// the window.
TEST(FlagProgram, ProgressStepsEveryTenthDocument) {
    struct Case {
        int docs, deleted;
        QStringList events;
    };
    const QString caption = QStringLiteral("caption:Оновлення розрахункових даних");
    const std::vector<Case> cases = {
        {9, 0, {"open", caption, "bar:250", "label:100%", "close"}},
        {0, 0, {"open", caption, "bar:250", "label:100%", "close"}},
        {25,
         0,
         {"open", caption, "bar:100", "label: 40%", "bar:200", "label: 80%", "bar:250",
          "label:100%", "close"}},
    };
    for (const Case& c : cases) {
        QTemporaryDir tmp;
        Spec s;
        for (int i = 0; i < c.docs; ++i) s.docs.push_back({QStringLiteral("P%1").arg(i)});
        const QString folder = build(tmp.path() + QStringLiteral("/db"), s);
        FlagRun run;
        run.go(s.code, folder);
        EXPECT_EQ(run.progress.events, c.events) << c.docs;
        EXPECT_EQ(run.messages.last().text, QStringLiteral("Оновлення завершено!"));
    }
    // 1000 records of which 100 are deleted: the last step at 900, 225 units and " 90%".
    QTemporaryDir tmp;
    Spec s;
    for (int i = 0; i < 1000; ++i) {
        Doc d{QStringLiteral("P%1").arg(i)};
        // Deletes one document in ten. The deleted ones stay in the total but are not counted as
        // steps, so the last step is 900 * 250 / 1000 = 225.
        d.deleted = i % 10 == 3;
        s.docs.push_back(d);
    }
    const QString folder = build(tmp.path() + QStringLiteral("/db"), s);
    FlagRun run;
    run.go(s.code, folder);
    const QStringList& e = run.progress.events;
    // Makes sure that the last five events exist before they are cut out.
    ASSERT_GE(e.size(), 5);
    EXPECT_EQ(e.mid(e.size() - 5),
              QStringList({"bar:225", "label: 90%", "bar:250", "label:100%", "close"}));
    // 10 * 250 / 1000 is 2.5 and is shown as 2, while n = 20 already gives 5. count compares whole
    // strings, so "bar:225" is not included.
    EXPECT_EQ(e.count(QStringLiteral("bar:2")), 1);  // n = 10 of 1000
}

// Checks what a run leaves in the context it was lent. It also passes the code with spaces around
// it, the folder without a closing slash and no progress window, and still expects Done.
TEST(FlagProgram, StampAndDateSettings) {
    QTemporaryDir tmp;
    Spec s;
    s.docs.push_back({QStringLiteral("A")});
    const QString folder = build(tmp.path() + QStringLiteral("/db"), s);
    Opened opened(folder);
    xbase::ExprSettings settings = opened.context.settings();
    // Changed from outside before the run, so that the checks at the end show whether the caller's
    // own settings are back after it.
    settings.century = true;
    opened.context.setSettings(settings);
    platform::ScriptedMessages messages;
    // Day 31 cannot be read as a month, so the stamp shows that the day comes first, and the late
    // hour shows the 24-hour form.
    platform::ManualClock clock(QDateTime(QDate(2020, 12, 31), QTime(23, 59, 59)));
    flags::FlagEnvironment env{&opened.context, opened.db.get(), &messages, nullptr, &clock};
    auto r = flags::flagProgram(QStringLiteral(" 4417 "))->run(env, folder);
    EXPECT_EQ(r.outcome, flags::FlagProgram::Outcome::Done);
    auto info = column(folder + QStringLiteral("/info.dbf"), QStringLiteral("flagupdate"));
    EXPECT_EQ(flags::flagStamp(clock.now()), QStringLiteral("31/12/2020 23:59:59"));
    // info.dbf has no iff: its one row sits under the empty key.
    EXPECT_EQ(info.value(QString()).asText().trimmed(), QStringLiteral("31/12/2020 23:59:59"));
    EXPECT_TRUE(opened.context.settings().century);
    EXPECT_EQ(opened.context.settings().dateFormat, settings.dateFormat);
    // The documents table stays open as docs, the container is the current one.
    EXPECT_TRUE(opened.context.isOpen(QStringLiteral("docs")));
    EXPECT_EQ(opened.context.currentDatabase(), opened.db->path());
}

TEST(FlagProgram, WrongStructureWritesNothing) {
    struct Case {
        const char* code;
        bool flag1, flag4;
    };
    for (const Case& c :
         {Case{"4417", true, false}, Case{"4452", false, true}, Case{"7719", false, false}}) {
        QTemporaryDir tmp;
        Spec s;
        s.code = QString::fromLatin1(c.code);
        s.withFlag1 = c.flag1;
        s.withFlag4 = c.flag4;
        s.comments = std::vector<Comment>{{QStringLiteral("A"), QStringLiteral("є")}};
        s.docs.push_back({QStringLiteral("A")});
        const QString folder = build(tmp.path() + QStringLiteral("/db"), s);
        // Read inside a lambda so that the file is closed again before the run opens the table.
        const QByteArray before = [&] {
            QFile f(folder + QStringLiteral("/docs.dbf"));
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        FlagRun run;
        run.go(s.code, folder);
        EXPECT_EQ(run.result.outcome, flags::FlagProgram::Outcome::WrongStructure) << c.code;
        // Exactly one message: the refusal is not followed by the one that reports success.
        ASSERT_EQ(run.messages.asked().size(), 1);
        EXPECT_EQ(run.messages.last().text,
                  QStringLiteral("Неспівпадіння версії бази даних і програмного забезпечення"));
        EXPECT_EQ(run.messages.last().type, platform::mb::Ok);
        // No "open" event either, so the structure is checked before the progress window appears.
        EXPECT_TRUE(run.progress.events.isEmpty());
        QFile f(folder + QStringLiteral("/docs.dbf"));
        f.open(QIODevice::ReadOnly);
        EXPECT_EQ(f.readAll(), before);
        auto info = column(folder + QStringLiteral("/info.dbf"), QStringLiteral("flagupdate"));
        EXPECT_EQ(info.value(QString()).asText().trimmed(), QStringLiteral("01/01/2020 00:00:00"));
    }
}

// A Spec without comments writes no Reestr folder. A starts with "y" and B with NULL, so writing
// any one value to both documents would change at least one of them.
TEST(FlagProgram, WithoutTheCommentFileFlag2StaysAsItWas) {
    QTemporaryDir tmp;
    Spec s;
    s.docs = {{QStringLiteral("A")}, {QStringLiteral("B")}};
    s.docs[1].flag2 = Value();
    const QString folder = build(tmp.path() + QStringLiteral("/db"), s);
    FlagRun run;
    run.go(s.code, folder);
    const auto flag2 = column(folder + QStringLiteral("/docs.dbf"), QStringLiteral("flag2"));
    EXPECT_EQ(flag2.value(QStringLiteral("A")).asText().trimmed(), QStringLiteral("y"));
    EXPECT_TRUE(flag2.value(QStringLiteral("B")).isNull());
}

// Spaces before a code are accepted, but the rest must match in full: a path, the program's own
// name or a code with a letter in front finds nothing.
TEST(FlagProgram, RegistryKnowsThreeCodes) {
    for (const char* code : {"4417", "4452", "7719", "  7719"})
        EXPECT_TRUE(flags::flagProgram(QString::fromLatin1(code))) << code;
    for (const char* code : {"", "4418", "7718", "../4417", "flag_4417", "X4417"})
        EXPECT_FALSE(flags::flagProgram(QString::fromLatin1(code))) << code;
    EXPECT_EQ(flags::flagProgram(QStringLiteral("4452"))->name(), QStringLiteral("flag_4452"));
}

namespace {

using testgui::folderBytes;

// A database of each program that writes: 4417 recomputes codes, 7719 also deletes clients.
Spec cancelSpec(const QString& code) {
    if (code == QLatin1String("4417")) return grid4417();
    Spec s;
    s.code = code;
    s.withFlag4 = false;
    // 40 clients with the same date. Each fifth one has the word that gets it deleted, so 8
    // deletions are mixed in with the rows that get codes, and a cancelled run has both to put
    // back.
    for (int n = 1; n <= 40; ++n) {
        Doc d;
        d.iff = QStringLiteral("C%1").arg(n);
        d.nameua =
            n % 5 == 0 ? QStringLiteral("ТОВ демо %1").arg(n) : QStringLiteral("ТОВ %1").arg(n);
        s.docs.push_back(d);
        s.products.push_back(
            {d.iff, QStringLiteral("4460"), Value::text(QStringLiteral("2026/06/01"))});
    }
    return s;
}

}  // namespace

// Cancel seen at the first check (right after the rules' tables were read), in the middle of
// the pass and at its last check: every file of the database holds the bytes it held (the
// rows written and the clients deleted are put back), no stamp, and the outcome says so.
TEST(FlagProgram, CancelledAtAnyMomentLeavesEveryFileAsItWas) {
    for (const QString& code : {QStringLiteral("4417"), QStringLiteral("7719")}) {
        SCOPED_TRACE(code.toStdString());
        QTemporaryDir tmp;
        const Spec spec = cancelSpec(code);
        // How many times a whole run asks.
        int asked = 0;
        {
            const QString counted = build(tmp.path() + QStringLiteral("/count"), spec);
            Opened opened(counted);
            platform::ManualClock clock{kRunAt};
            flags::FlagEnvironment env{&opened.context, opened.db.get(), nullptr, nullptr, &clock};
            // The comma counts the call and then answers false, so this run goes through to the
            // end.
            env.cancelled = [&] { return ++asked, false; };
            ASSERT_EQ(flags::flagProgram(code)->run(env, counted + QStringLiteral("/")).outcome,
                      flags::FlagProgram::Outcome::Done);
        }
        // With more than 10 checks, the first, the middle and the last are three different
        // moments.
        ASSERT_GT(asked, 10);
        for (const int at : {1, asked / 2, asked}) {
            SCOPED_TRACE(at);
            // The earlier rounds used their own folders, so each moment starts from a newly built
            // database.
            const QString folder = build(tmp.path() + QStringLiteral("/db%1").arg(at), spec);
            const auto before = folderBytes(folder);
            FlagRun run;
            int n = 0;
            Opened opened(folder);
            flags::FlagEnvironment env{&opened.context, opened.db.get(), &run.messages,
                                       &run.progress, &run.clock};
            // Stays true from the chosen check on, so a program that asks again while it stops
            // gets the same answer.
            env.cancelled = [&] { return ++n >= at; };
            const auto r = flags::flagProgram(code)->run(env, folder + QStringLiteral("/"));
            EXPECT_EQ(r.outcome, flags::FlagProgram::Outcome::Cancelled) << r.message.toStdString();
            EXPECT_EQ(run.messages.last().text, flags::kFlagsCancelled);
            EXPECT_EQ(run.progress.events.last(), QStringLiteral("close"));
            // The tables and the container are closed before the second look, so the comparison
            // sees the files in their final state. Both steps are needed, since the context holds
            // docs and db holds the container.
            opened.context.closeAll();
            opened.db.reset();
            EXPECT_TRUE(folderBytes(folder) == before);
        }
    }
}

// The pass in a worker under the progress window: "Скасувати" is there and pressable while
// it runs and stops it with the files as they were; without it the run writes the codes an
// independent reader computes.
TEST(FlagProgram, PassInAWorkerWithItsCancel) {
    QTemporaryDir tmp;
    const Spec spec = grid4417();
    // Both ways use the same Spec but their own folder, so the run that goes through does not
    // depend on what the cancelled one left.
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel);
        const QString folder =
            build(tmp.path() + (cancel ? QStringLiteral("/c") : QStringLiteral("/d")), spec);
        const auto before = folderBytes(folder);
        platform::ManualClock clock{kRunAt};
        flags::raschets window(nullptr);
        auto program = flags::flagProgram(QStringLiteral("4417"));
        flags::FlagProgram::Result r;
        {
            // Lives only in this block, so the tables are closed before the files are compared or
            // given to the Python reader.
            Opened opened(folder);
            flags::FlagEnvironment env{&opened.context, opened.db.get(), nullptr, nullptr, &clock};
            // Comes before runPass and on this thread; the pass is started only if it reports
            // Done.
            ASSERT_EQ(program->begin(env).outcome, flags::FlagProgram::Outcome::Done);
            // The worker waits at its first check until the window thread has had its turn.
            std::atomic<bool> turn{false};
            // Answers false even when the test cancels, so the only thing that can stop the pass
            // is the click on the window's button.
            env.cancelled = [&] {
                while (!turn) QThread::msleep(1);
                return false;
            };
            bool shown = false;
            // The last argument runs while the worker is held at its first check, so the state of
            // the button is looked at during the pass and not after it.
            r = flags::runPass(*program, env, folder + QStringLiteral("/"), window, [&] {
                shown = !window.cancelButton()->isHidden() && window.cancelButton()->isEnabled();
                if (cancel) window.cancelButton()->click();
                // Set after the click: if it came first, a quick pass could be over before the
                // button was pressed. Without it the worker would wait for ever.
                turn = true;
            });
            EXPECT_TRUE(shown);
        }
        // The window has to be gone after a cancelled pass as well as after a finished one.
        EXPECT_FALSE(window.isVisible());
        if (cancel) {
            EXPECT_EQ(r.outcome, flags::FlagProgram::Outcome::Cancelled) << r.message.toStdString();
            EXPECT_TRUE(folderBytes(folder) == before);
        } else {
            EXPECT_EQ(r.outcome, flags::FlagProgram::Outcome::Done) << r.message.toStdString();
            int live = 0;
            for (const Doc& d : spec.docs) live += !d.deleted;
            expectAllMatch(independentCheck(QStringLiteral("4417"), folder, kRunAt.date()), live);
        }
    }
}
