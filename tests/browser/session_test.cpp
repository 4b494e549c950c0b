// Opening and closing the browser's database: the steps that need no window.
#include "browser/session.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "../shell/fakes.h"
#include "forktest.h"
#include "platform/messages.h"
#include "platform/runcontext.h"
#include "testdb.h"
#include "xbase/database.h"
#include "xbase/table.h"

using namespace browsing;

namespace {

// Drives a browser session against a freshly built temporary database and checks both the
// session's fields and what it leaves on disk. Each test makes its own rig, takes services from
// it, opens a session on them, and often closes it and reopens the tables directly to see what was
// really stored. The rig's context, message recorder and administration fake are shared with the
// session by pointer, so a test steers the session through them and reads its effects there. The
// rig must therefore outlive every session made from it.
struct SessionRig {
    QTemporaryDir tmp;
    // Members are initialised in the order they are declared, so the folder must stay above the
    // database built in it, and that above the context that reads its program folder.
    browsertest::Built built = browsertest::buildDatabase(tmp.path());
    platform::RunContext context = *platform::RunContext::forProgramFolder(built.programFolder);
    platform::ScriptedMessages messages;
    shelltest::FakeAdministration admin;
    bool otherOpen = false;
    int factoryCalls = 0;
    SessionServices services() {
        // The lambda captures the rig, not the current value of the flag, so a test may change
        // otherOpen after asking for the services.
        SessionServices s{&context, &messages, &admin, {}, [this] { return otherOpen; }};
        s.factory = [this](
                        const QString& id,
                        const QString& table) -> platform::Result<std::unique_ptr<DocumentBase>> {
            // Counted before the catalogue is opened, so a failed opening counts too; a count of 0
            // means the session never got as far as the factory.
            ++factoryCalls;
            auto b = SimpleDocumentBase::openCatalogue(built.programFolder, id, table);
            if (!b) return b.status();
            return std::unique_ptr<DocumentBase>(std::move(*b));
        };
        return s;
    }
};

}  // namespace

TEST(Session, OpensAndClosesInSingleUserMode) {
    SessionRig rig;
    BrowserSession s(rig.services());
    // The padded id shows the two forms the session keeps: fconfid holds the trimmed 7, iddata the
    // text exactly as it was passed.
    ASSERT_EQ(s.open(QStringLiteral(" 7 "), QStringLiteral("docs")), BrowserSession::Refusal::None);
    EXPECT_EQ(s.fconfid, QStringLiteral("7"));
    EXPECT_EQ(s.iddata, QStringLiteral(" 7 "));
    EXPECT_EQ(s.caption, QStringLiteral("Нормативні документи"));  // empty info comment
    EXPECT_EQ(s.dbid, QStringLiteral("Немає даних"));
    EXPECT_EQ(rig.context.kodbd, QStringLiteral("NORM"));
    EXPECT_EQ(s.comments, QStringLiteral("User"));
    EXPECT_EQ(s.findfiles, QStringLiteral("All"));
    EXPECT_EQ(s.povdani, 1);
    EXPECT_FALSE(s.fpex);
    EXPECT_TRUE(rig.admin.log.isEmpty());  // single-user: nothing asked
    ASSERT_NE(s.context()->find("main"), nullptr);
    // Empty flag2 becomes NULL.
    xbase::RecordSet* main = s.context()->find("main");
    // Record positions are not assumed after opening, so the cursor is moved to the first row
    // before its flag is read.
    main->goTop();
    EXPECT_TRUE(main->value("flag2").isNull());
    // info got its missing columns.
    s.close();
    EXPECT_FALSE(s.isOpen());
    // The table is read afresh from disk after the close, so the new columns must have been stored
    // and not merely held by the session.
    auto info = xbase::Table::open(rig.built.dbFolder + "/info.dbf");
    ASSERT_TRUE(info);
    EXPECT_GE((*info)->fieldIndex("FilePath"), 0);
    EXPECT_GE((*info)->fieldIndex("FlagUpdate"), 0);
    EXPECT_FALSE(QFile::exists(rig.built.programFolder + "/Errors.log"));
    // Opening again works.
    ASSERT_EQ(s.open("7", "docs"), BrowserSession::Refusal::None);
}

TEST(Session, OpeningNullsOnlyEmptyFlagsAndWritesNothingTheSecondTime) {
    SessionRig rig;
    const QString docs = rig.built.dbFolder + "/docs.dbf";
    {
        // Three starting states for the flag: row 1 stays empty as built, row 2 holds X, row 3 is
        // already NULL. The block ends the exclusive opening before the session needs the file.
        auto t = xbase::Table::open(docs, xbase::OpenMode::Exclusive);
        ASSERT_TRUE(t);
        ASSERT_GE((*t)->recordCount(), 3u);
        ASSERT_TRUE((*t)->replace(2, "flag2", xbase::Value::text("X")));
        ASSERT_TRUE((*t)->replace(3, "flag2", xbase::Value::null()));
    }
    // Compares the whole file, so even a rewrite that leaves the values equal but touches the
    // header would show.
    auto bytes = [&] {
        QFile f(docs);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    BrowserSession s(rig.services());
    ASSERT_EQ(s.open("7", "docs"), BrowserSession::Refusal::None);
    s.close();
    auto t = xbase::Table::open(docs, xbase::OpenMode::ReadOnly);
    ASSERT_TRUE(t);
    // Only row 1 changes, from empty to NULL; the X of row 2 and the NULL of row 3 come through as
    // they were.
    EXPECT_TRUE((*t)->value(1, "flag2")->isNull());
    EXPECT_EQ((*t)->value(2, "flag2")->asText().trimmed(), QStringLiteral("X"));
    EXPECT_TRUE((*t)->value(3, "flag2")->isNull());
    // The arrow reaches the smart pointer inside the result, so this closes the table before the
    // session opens it again.
    t->reset();
    const QByteArray before = bytes();
    ASSERT_EQ(s.open("7", "docs"), BrowserSession::Refusal::None);
    EXPECT_EQ(bytes(), before);
    s.close();

    // The pass is remembered: a later opening reads only the rows appended since. An appended
    // row's empty flag is nulled; an old row emptied meanwhile is not read again.
    uint32_t added = 0;
    {
        auto w = xbase::Table::open(docs, xbase::OpenMode::Exclusive);
        ASSERT_TRUE(w);
        // Row 1 was already covered by the remembered pass, while the appended row lies beyond it.
        // Both are empty now, so the next opening tells the two apart.
        ASSERT_TRUE((*w)->replace(1, "flag2", xbase::Value::text("")));
        auto r = (*w)->append({{QStringLiteral("flag2"), xbase::Value::text("")}});
        ASSERT_TRUE(r);
        added = *r;
    }
    ASSERT_EQ(s.open("7", "docs"), BrowserSession::Refusal::None);
    s.close();
    t = xbase::Table::open(docs, xbase::OpenMode::ReadOnly);
    ASSERT_TRUE(t);
    EXPECT_TRUE((*t)->value(added, "flag2")->isNull());
    // Still empty and not NULL: this proves the old rows were skipped, which the appended row
    // alone could not show.
    EXPECT_FALSE((*t)->value(1, "flag2")->isNull());
    t->reset();
    // Without a stamp (another workstation's program folder) every row is read again.
    ASSERT_TRUE(QFile::remove(rig.built.programFolder + "/flagcheck.ini"));
    ASSERT_EQ(s.open("7", "docs"), BrowserSession::Refusal::None);
    s.close();
    t = xbase::Table::open(docs, xbase::OpenMode::ReadOnly);
    ASSERT_TRUE(t);
    // The same row 1 that was passed over before is nulled once the stamp file is gone.
    EXPECT_TRUE((*t)->value(1, "flag2")->isNull());
}

// The three cases share one rig, so each puts back the flag it set; otherwise an earlier refusal
// would hide the one being tested.
TEST(Session, Refusals) {
    SessionRig rig;
    {
        rig.otherOpen = true;
        BrowserSession s(rig.services());
        EXPECT_EQ(s.open("7", "docs"), BrowserSession::Refusal::AlreadyOpen);
        EXPECT_EQ(rig.messages.last().text,
                  QStringLiteral("Ви не можете одночасно відкрити дві бази"));
        EXPECT_EQ(rig.messages.last().timeoutMs, 15000);
        rig.otherOpen = false;
    }
    {
        // Multi-user mode makes the session ask for the right OpenDoc on base 7. The factory count
        // is still 0 here, so neither this refusal nor the one before it touched the database.
        rig.context.gmultiuser = true;
        BrowserSession s(rig.services());
        EXPECT_EQ(s.open("7", "docs"), BrowserSession::Refusal::NoRight);
        EXPECT_EQ(rig.admin.log, QStringList{"verefy OpenDoc@7"});
        EXPECT_EQ(rig.factoryCalls, 0);
        rig.admin.granted << "OpenDoc";
        // The same session object is tried again: a refusal leaves it able to open once the right
        // is granted.
        EXPECT_EQ(s.open("7", "docs"), BrowserSession::Refusal::None);
        rig.context.gmultiuser = false;
    }
    {
        BrowserSession s(rig.services());
        // No catalogue opens under this id, so the factory's failure becomes NoDatabase, and the
        // id is put on the second line of the message.
        EXPECT_EQ(s.open("99", "docs"), BrowserSession::Refusal::NoDatabase);
        EXPECT_EQ(rig.messages.last().text, QStringLiteral("Неможливо відкрити базу!\n99"));
        EXPECT_FALSE(s.isOpen());
    }
}

TEST(Session, InfoCommentSettingsAndReadOnlyShare) {
    SessionRig rig;
    {
        auto info =
            xbase::Table::open(rig.built.dbFolder + "/info.dbf", xbase::OpenMode::Exclusive);
        ASSERT_TRUE(info);
        // Markup in the comment lets the later checks show that dbid and caption receive the plain
        // text without the tags.
        ASSERT_TRUE(
            (*info)->replace(1, "comment", xbase::Value::text("<p><b>Охорона праці</b></p>")));
    }
    // The share refuses writes: info stays as it is, flags stay, the opening goes on. Root
    // writes whatever the permissions say, so the opening runs as another user then.
    QFile::setPermissions(rig.built.dbFolder + "/info.dbf", QFileDevice::ReadOwner);
    for (const char* f : {"docs.dbf", "docs.cdx"})
        QFile::setPermissions(rig.built.dbFolder + "/" + f, QFileDevice::ReadOwner);
    // A failed ASSERT inside the lambda leaves only the lambda, so the outcome has to come back
    // through the returned value.
    EXPECT_TRUE(forktest::asUnprivilegedUser(rig.tmp.path(), [&] {
        // Checks the premise first: if the table could still be written, the rest would pass
        // without proving anything about a read-only share.
        ASSERT_FALSE(QFile(rig.built.dbFolder + "/docs.dbf").open(QIODevice::ReadWrite));
        const QByteArray infoBefore = [&] {
            QFile f(rig.built.dbFolder + "/info.dbf");
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        BrowserSession s(rig.services());
        // The last message is read only when one was asked, and is printed to explain an
        // unexpected refusal.
        ASSERT_EQ(s.open("7", "docs"), BrowserSession::Refusal::None)
            << (rig.messages.asked().isEmpty() ? std::string()
                                               : rig.messages.last().text.toStdString());
        EXPECT_EQ(s.dbid, QStringLiteral("Охорона праці"));
        EXPECT_EQ(s.caption, QStringLiteral("Охорона праці"));
        QFile info(rig.built.dbFolder + "/info.dbf");
        ASSERT_TRUE(info.open(QIODevice::ReadOnly));
        EXPECT_EQ(info.readAll(), infoBefore);
    }));
}

namespace {

// The sample's base that remembers what the session hands to the card.
class RecordingBase : public DocumentBase {
  public:
    // Takes ownership of the real base and forwards everything to it except the card settings, so
    // the session works on true data.
    explicit RecordingBase(std::unique_ptr<DocumentBase> inner) : inner_(std::move(inner)) {}
    xbase::DataContext& context() override { return inner_->context(); }
    const xbase::Database& database() const override { return inner_->database(); }
    xbase::Database& editableDatabase() override { return inner_->editableDatabase(); }
    QString Caption() const override { return inner_->Caption(); }
    QString dbpath() const override { return inner_->dbpath(); }
    QString bdId() const override { return inner_->bdId(); }
    QStringList gridFieldList() const override { return inner_->gridFieldList(); }
    platform::Result<QString> CreateHTMLTable(const QString& k, const QString& c, const QString& id,
                                              int style, int list, bool extras) override {
        return inner_->CreateHTMLTable(k, c, id, style, list, extras);
    }
    // Keeps the values instead of passing them on. The parameter comments hides the field of that
    // name, hence the explicit this.
    void setCardSettings(std::optional<QString> count, std::optional<QString> comm,
                         const QString& comments) override {
        libcount = std::move(count);
        libcomm = std::move(comm);
        this->comments = comments;
        ++calls;
    }
    // An absent optional means the settings table had no such key; an empty string means the key
    // was there with an empty value.
    std::optional<QString> libcount, libcomm;
    QString comments;
    int calls = 0;

  private:
    std::unique_ptr<DocumentBase> inner_;
};

}  // namespace

TEST(Session, CardGetsTheLibraryAndCommentSettings) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> rows;  // caption, value
        std::optional<QString> libcount, libcomm;
        const char* comments;
    };
    // The third case shows the matching rules: " libcount " is found as LibCount despite its case
    // and spaces, " Mat " arrives as Mat, and the missing LibComm stays absent. Comments falls
    // back to All when no row gives it, as in the first and last cases.
    const Case cases[] = {
        {{}, std::nullopt, std::nullopt, "All"},
        {{{"LibCount", "El"}, {"LibComm", "1"}, {"Comments", "Shared"}}, "El", "1", "Shared"},
        {{{" libcount ", " Mat "}, {"COMMENTS", "None"}}, "Mat", std::nullopt, "None"},
        {{{"LibCount", ""}, {"LibComm", ""}}, "", "", "All"},  // keys there, values empty
    };
    for (const Case& c : cases) {
        SessionRig rig;
        const QString path = rig.built.programFolder + "/data/settings.dbf";
        {
            xbase::TableSpec spec;
            spec.format = xbase::TableFormat::FoxPro2;
            spec.fields = {{"caption", xbase::FieldType::Character, 30},
                           {"value", xbase::FieldType::Character, 200}};
            // The settings built with the sample would mix with the case's rows, so the table is
            // replaced by one holding just those rows, or none.
            QFile::remove(path);
            auto t = xbase::Table::create(path, spec);
            ASSERT_TRUE(t);
            for (const auto& [caption, value] : c.rows)
                ASSERT_TRUE((*t)->append({{"caption", xbase::Value::text(caption)},
                                          {"value", xbase::Value::text(value)}}));
        }
        // A plain pointer for looking only: the session owns the base, so it may be read just
        // while the session keeps that base open.
        RecordingBase* seen = nullptr;
        SessionServices s = rig.services();
        // The original factory is copied before the field is overwritten; calling s.factory from
        // inside the new one would call itself without end.
        auto inner = s.factory;
        s.factory = [&](const QString& id,
                        const QString& table) -> platform::Result<std::unique_ptr<DocumentBase>> {
            auto b = inner(id, table);
            if (!b) return b.status();
            auto r = std::make_unique<RecordingBase>(std::move(*b));
            seen = r.get();
            return std::unique_ptr<DocumentBase>(std::move(r));
        };
        // The session is made only after the factory has been replaced, so that it receives the
        // recording one.
        BrowserSession session(s);
        ASSERT_EQ(session.open("7", "docs"), BrowserSession::Refusal::None);
        ASSERT_NE(seen, nullptr);
        // One opening hands the settings over exactly once, even when the table is empty.
        EXPECT_EQ(seen->calls, 1);
        EXPECT_EQ(seen->libcount, c.libcount) << c.rows.size();
        EXPECT_EQ(seen->libcomm, c.libcomm) << c.rows.size();
        EXPECT_EQ(seen->comments, QString::fromLatin1(c.comments)) << c.rows.size();
    }
}

// The folder of the external files the settings dialog hands over: a folder that exists
// (relative to the database folder) is taken and shared with the context; another is not.
TEST(Session, TakesTheExternalFilesFolder) {
    SessionRig rig;
    BrowserSession s(rig.services());
    ASSERT_EQ(s.open("7", "docs"), BrowserSession::Refusal::None);
    // Created before the path is set, because only an existing folder is accepted.
    ASSERT_TRUE(QDir().mkpath(rig.built.dbFolder + "/files"));
    s.setFilePath(QStringLiteral("files"));
    EXPECT_TRUE(s.fpex);
    EXPECT_EQ(s.longfilepath, QStringLiteral("files"));
    // longfilepath keeps the text as given, while filepath points to the real folder. Canonical
    // paths are compared so that links or a different spelling of the temporary folder do not
    // matter.
    EXPECT_EQ(QFileInfo(s.filepath).canonicalFilePath(),
              QFileInfo(rig.built.dbFolder + "/files").canonicalFilePath());
    EXPECT_EQ(rig.context.filepath, s.filepath);
    // A refused folder also clears the one accepted before, in the session and in the shared
    // context alike.
    s.setFilePath(QStringLiteral("missing"));
    EXPECT_FALSE(s.fpex);
    EXPECT_TRUE(s.filepath.isEmpty());
    EXPECT_TRUE(rig.context.filepath.isEmpty());
}

// The comment tables of the container: a listed table without its file leaves the container,
// a file the container does not list is put aside under a dated name, a listed table gets the
// column mdata, and the listed ones (with libr) stay open for the card and the searches.
TEST(Session, OpensTheCommentAndLibraryTables) {
    SessionRig rig;
    const QString reestr = rig.built.dbFolder + "/Reestr";
    ASSERT_TRUE(QDir().mkpath(reestr));
    // An ASSERT here leaves only the lambda: it marks the test as failed, but the caller goes on.
    auto makeTable = [](const QString& path, bool withDate) {
        xbase::TableSpec spec;
        spec.format = xbase::TableFormat::VisualFoxPro;
        spec.fields = {{"miff", xbase::FieldType::Character, 80},
                       {"mcomment", xbase::FieldType::Memo}};
        if (withDate) spec.fields.push_back({"mdata", xbase::FieldType::Date});
        auto t = xbase::Table::create(path, spec);
        ASSERT_TRUE(t) << t.message().toStdString();
        ASSERT_TRUE((*t)->append({{"miff", xbase::Value::text("1")},
                                  {"mcomment", xbase::Value::text("Свій коментар")}}));
    };
    {
        // Sets up a listed table without mdata, a listed one with it, and libr. The block closes
        // the exclusive opening before any session needs the container.
        auto db = xbase::Database::open(rig.built.dbc, xbase::OpenMode::Exclusive);
        ASSERT_TRUE(db);
        makeTable(reestr + "/minireestr.dbf", false);
        ASSERT_TRUE((*db)->addTable(reestr + "/minireestr.dbf", "minireestr"));
        makeTable(reestr + "/minireestrall.dbf", true);
        ASSERT_TRUE((*db)->addTable(reestr + "/minireestrall.dbf", "minireestrall"));
        xbase::TableSpec libr;
        libr.format = xbase::TableFormat::VisualFoxPro;
        libr.fields = {{"iff", xbase::FieldType::Character, 20}};
        ASSERT_TRUE((*db)->createTable("libr", libr));
    }
    // The temporary QFile creates an empty backup file and closes it at the end of the statement;
    // opening the session is expected to remove it.
    QFile(reestr + "/minireestr.bak").open(QIODevice::WriteOnly);
    // Table and memo file both go, while the container still lists the table: an entry without its
    // file.
    QFile::remove(reestr + "/minireestrall.dbf");
    QFile::remove(reestr + "/minireestrall.fpt");
    {
        BrowserSession s(rig.services());
        ASSERT_EQ(s.open("7", "docs"), BrowserSession::Refusal::None);
        xbase::RecordSet* own = s.context()->find("minireestr");
        ASSERT_NE(own, nullptr);
        EXPECT_GE(own->fieldIndex("mdata"), 0);
        EXPECT_EQ(s.context()->find("minireestrall"), nullptr);
        EXPECT_NE(s.context()->find("libr"), nullptr);
        EXPECT_FALSE(QFileInfo::exists(reestr + "/minireestr.bak"));
    }
    {
        // The container is opened again from disk, so the dropped entry is seen to be stored and
        // not just missing from the session's context.
        auto db = xbase::Database::open(rig.built.dbc, xbase::OpenMode::Shared);
        ASSERT_TRUE(db);
        EXPECT_FALSE((*db)->hasTable("minireestrall"));
        EXPECT_TRUE((*db)->hasTable("minireestr"));
    }
    // Now an unlisted file of the shared comments lies there: it is put aside, kept whole.
    makeTable(reestr + "/minireestrall.dbf", true);
    // Taken before the opening, to compare with the file under its new name.
    const qint64 size = QFileInfo(reestr + "/minireestrall.dbf").size();
    const QString aside = reestr + "/minireestrall_" + QDate::currentDate().toString("yyyyMMdd");
    {
        BrowserSession s(rig.services());
        ASSERT_EQ(s.open("7", "docs"), BrowserSession::Refusal::None);
        // Finding a file of the right name is not enough: the entry was dropped earlier, so the
        // table is not opened for the card.
        EXPECT_EQ(s.context()->find("minireestrall"), nullptr);
    }
    EXPECT_FALSE(QFileInfo::exists(reestr + "/minireestrall.dbf"));
    // The dbf becomes dbk and its memo file fpk under the same dated name, so the pair stays
    // together; the equal size shows the table was not cut short.
    EXPECT_EQ(QFileInfo(aside + ".dbk").size(), size);
    EXPECT_TRUE(QFileInfo::exists(aside + ".fpk"));
}
