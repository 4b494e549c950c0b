// The sample database: what the program and the peers read of it.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <memory>

#include "catalogue/catalogue.h"
#include "catalogue/userssettings.h"
#include "model/cription.h"
#include "model/fielddefinitions.h"
#include "model/propertytext.h"
#include "peers.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "sampledb/content.h"
#include "sampledb/generator.h"
#include "xbase/database.h"
#include "xbase/expr.h"
#include "xbase/tableindex.h"
#include "xbase/workarea.h"

using platform::CodePage;
using xbase::Value;

namespace {

// Documents are numbered 0 to 699 and document j is record j + 1. Tests that build a Content of
// their own must give it this seed and size, or its answers would not match what the generator
// wrote.
constexpr qint64 kDocs = 700;
constexpr uint64_t kSeed = 7;
// The clock handed to the generator stands still at this moment, so dates written into the files
// do not depend on the day the tests run.
const QDateTime kStamp(QDate(2026, 5, 20), QTime(10, 0));

// Character columns come back padded with blanks to their width, so values are stripped before
// they are compared with plain text.
QString trimmed(const Value& v) { return v.asText().trimmed(); }

// The temporary folder is removed with the object, so the two paths under it hold only as long as
// the Sample lives. The database goes into folder and the catalogue into program.
struct Sample {
    QTemporaryDir dir;
    QString folder;
    QString program;
    sampledb::Summary summary;
};

// Returns a Sample even when generation fails: the failure is recorded with EXPECT, since ASSERT
// works only in functions that return nothing, and summary then stays empty. With encipher set,
// keyed chooses the keyed cipher in place of the scrambler.
std::unique_ptr<Sample> makeSample(bool encipher, uint64_t seed = kSeed, bool keyed = false) {
    auto s = std::make_unique<Sample>();
    s->folder = s->dir.filePath(QStringLiteral("sample"));
    s->program = s->dir.filePath(QStringLiteral("prog"));
    sampledb::Options o;
    o.outDir = s->folder;
    o.docs = kDocs;
    o.seed = seed;
    o.encipher = encipher;
    o.keyed = keyed;
    o.maxFiles = 100;
    o.catalogueFolder = s->program;
    platform::ManualClock clock(kStamp);
    auto r = sampledb::generate(o, clock);
    EXPECT_TRUE(r) << r.message().toStdString();
    if (r) s->summary = *r;
    return s;
}

// The three samples are made once and shared by the tests of this fixture, which must therefore
// only read them. A test that has to write or regenerate a database belongs with SampleDbRuns,
// where each test makes its own folder.
class SampleDb : public ::testing::Test {
  protected:
    // release() hands each sample to a static pointer, so nothing frees it until TearDownTestSuite
    // deletes it and its temporary folder goes with it.
    static void SetUpTestSuite() {
        plain_ = makeSample(false).release();
        enciphered_ = makeSample(true).release();
        keyed_ = makeSample(true, kSeed, true).release();
    }
    static void TearDownTestSuite() {
        delete plain_;
        delete enciphered_;
        delete keyed_;
    }
    // Gives null after a failed open, with the reason already recorded, so callers must assert on
    // the pointer before they use it.
    static std::unique_ptr<xbase::Database> container(const Sample& s) {
        auto db = xbase::Database::open(QDir(s.folder).filePath(QStringLiteral("edb.dbc")));
        EXPECT_TRUE(db) << db.message().toStdString();
        return db ? std::move(*db) : nullptr;
    }
    static Sample* plain_;
    static Sample* enciphered_;
    static Sample* keyed_;
};
Sample* SampleDb::plain_ = nullptr;
Sample* SampleDb::enciphered_ = nullptr;
Sample* SampleDb::keyed_ = nullptr;

TEST_F(SampleDb, EveryTableOfTheContainerOpensByNameAndIsSound) {
    auto db = container(*plain_);
    ASSERT_TRUE(db);
    QStringList listed;
    for (const auto& t : db->tables()) listed << t.name;
    // Lists are compared, not sets, so the order of the tables and any repeated name count as
    // well.
    EXPECT_EQ(listed, plain_->summary.tables);
    // The comparison above would still pass if a table were absent from both the container and the
    // summary, so the main ones are asked for by name.
    for (const char* name : {"docs", "knd", "kst", "docs_az", "docs_ca", "docs_rx", "docs_rz",
                             "docs_xr", "docs_pi", "docs_ii", "docs_az_fl", "vid", "tk"})
        EXPECT_TRUE(listed.contains(QLatin1String(name))) << name;
    for (const QString& name : listed) {
        auto t = db->openTable(name);
        ASSERT_TRUE(t) << name.toStdString() << ": " << t.message().toStdString();
        // check() hands back the problems it found, so an empty result means a sound table. A
        // missing index is reported separately, with its reason from indexProblem().
        EXPECT_TRUE((*t)->check().empty()) << name.toStdString();
        EXPECT_TRUE((*t)->index())
            << name.toStdString() << " " << (*t)->indexProblem().toStdString();
        EXPECT_GT((*t)->recordCount(), 0u) << name.toStdString();
    }
    auto docs = db->openTable(QStringLiteral("docs"));
    ASSERT_TRUE(docs);
    EXPECT_EQ((*docs)->recordCount(), uint32_t(kDocs));
}

// Seeks by designation and by name through the tags the index page uses, and the Id order.
TEST_F(SampleDb, DocumentTagsSeekKnownDocuments) {
    auto db = container(*plain_);
    ASSERT_TRUE(db);
    auto t = db->openTable(QStringLiteral("docs"));
    ASSERT_TRUE(t);
    // The work area takes the table over, so t must not be used from here on.
    xbase::WorkArea w(std::move(*t));
    // Content works out the same documents again from seed and size, which gives the expected
    // caption and id of any document without reading them from the table under test.
    const sampledb::Content content(kSeed, kDocs);
    struct Case {
        QString tag;
        QString key;
        QString id;
    };
    // The keys for CaptionInd and NameUaInd are in upper case because those tags are sought that
    // way, hence toUpper() on the computed caption. Document 432 stands for the generated ones,
    // beside the first four with their fixed designations.
    const std::vector<Case> cases = {
        {"CaptionInd", "ДСТУ 3008:2015", "0000000001"},
        {"CaptionInd", "ДСТУ ISO 9001:2015", "0000000002"},
        {"CaptionInd", "ГОСТ 2.105-95", "0000000003"},
        {"CaptionInd", "ДБН В.2.2-15:2019", "0000000004"},
        {"CaptionInd", content.captionOf(432).toUpper(), content.idOf(432)},
        {"NameUaInd", "СИСТЕМИ УПРАВЛІННЯ ЯКІСТЮ. ВИМОГИ", "0000000002"},
        {"Id", content.idOf(kDocs - 1), content.idOf(kDocs - 1)},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(w.setOrder(c.tag)) << c.tag.toStdString();
        // Two answers come back: the outer one says whether the seek could be carried out, the
        // inner one whether the key was there. Both must hold before the current record means
        // anything.
        auto found = w.seek(Value::text(c.key));
        ASSERT_TRUE(found) << found.message().toStdString();
        EXPECT_TRUE(*found) << c.key.toStdString();
        EXPECT_EQ(trimmed(w.value(QStringLiteral("id"))), c.id) << c.key.toStdString();
    }
    // Designations never repeat, and the tag walks every document in ascending order.
    ASSERT_TRUE(w.setOrder(QStringLiteral("CaptionInd")));
    // The set proves completeness: if a caption repeated or the walk missed a record, it would end
    // with fewer than 700 members.
    QSet<QString> seen;
    QByteArray previous;
    for (bool more = w.goTop(); more && !w.eof(); more = w.skip()) {
        const QString caption = trimmed(w.value(QStringLiteral("caption")));
        // The order is that of the Windows-1251 bytes, not of Unicode, and the two differ for
        // Ukrainian letters. Ґ is byte 0xA5 and sorts before А at 0xC0, while in Unicode, as
        // U+0490, it comes after the whole basic Cyrillic alphabet. Comparing the QStrings would
        // thus reject a correct index.
        const QByteArray key = platform::encode(caption.toUpper(), CodePage::Windows1251);
        EXPECT_LE(previous, key);
        previous = key;
        seen.insert(caption);
    }
    EXPECT_EQ(seen.size(), kDocs);
}

TEST_F(SampleDb, EncipheredColumnsHoldTheCipherTextAndTheirTagsTheClearText) {
    // The same checks run on both enciphered samples, and the flag also picks the matching cipher
    // for decryption, so the sample and the cipher object must stay paired.
    for (const bool scrambler : {true, false}) {
        SCOPED_TRACE(scrambler ? "scrambler" : "keyed cipher");
        const Sample& sample = scrambler ? *enciphered_ : *keyed_;
        auto db = container(sample);
        ASSERT_TRUE(db);
        model::Cription cipher(scrambler);
        auto functions = std::make_shared<xbase::FunctionRegistry>();
        ASSERT_TRUE(model::registerDecr(*functions, cipher));
        // The functions that index keys may call are set globally and not per database, so the
        // earlier registry is saved here and put back after the seek. Otherwise later tests would
        // work with this round's cipher.
        auto previous = xbase::indexFunctions();
        xbase::setIndexFunctions(functions);
        auto t = db->openTable(QStringLiteral("docs"));
        ASSERT_TRUE(t);
        xbase::WorkArea w(std::move(*t));
        const sampledb::Content content(kSeed, kDocs);
        // Records count from 1 and documents from 0, so these are records 1, 2, 300 and 700: both
        // ends of the table and one from the middle.
        for (qint64 j : {qint64(0), qint64(1), qint64(299), kDocs - 1}) {
            ASSERT_TRUE(w.goTo(uint32_t(j + 1)));
            const sampledb::Doc d = content.doc(j);
            // The text is kept at full width for decryption, because the padding is part of the
            // stored value. Decrypt must still return the bare caption: 14 characters for ДСТУ
            // 3008:2015, out of the 60 stored.
            const QString stored = w.value(QStringLiteral("caption")).asText();
            EXPECT_NE(stored.trimmed(), d.caption);
            EXPECT_EQ(stored.size(), 60);  // padded to the column's width
            EXPECT_EQ(cipher.Decrypt(stored), d.caption);
            EXPECT_EQ(cipher.Decrypt(w.value(QStringLiteral("nameua")).asText()), d.nameua);
        }
        ASSERT_TRUE(w.setOrder(QStringLiteral("CaptionInd")));
        // The key is clear text although the column holds cipher text. It can be found only if the
        // tag's keys were built from the decrypted captions.
        auto found = w.seek(Value::text(QStringLiteral("ГОСТ 2.105-95")));
        ASSERT_TRUE(found);
        EXPECT_TRUE(*found);
        EXPECT_EQ(trimmed(w.value(QStringLiteral("id"))), QStringLiteral("0000000003"));
        xbase::setIndexFunctions(previous);

        // A reader learns from the definitions which columns to decrypt and with which cipher. The
        // marks must therefore fit the data: caption and nameua are enciphered, kst is not, and
        // the main row tells the scrambler from the keyed cipher.
        auto defs = model::FieldDefinitions::read(QDir(sample.folder).filePath("db2settings.dbf"));
        ASSERT_TRUE(defs);
        EXPECT_TRUE(model::isEnciphered(defs->find(QStringLiteral("docs_caption"))->values));
        EXPECT_TRUE(model::isEnciphered(defs->find(QStringLiteral("docs_nameua"))->values));
        EXPECT_FALSE(model::isEnciphered(defs->find(QStringLiteral("docs_kst"))->values));
        EXPECT_EQ(model::usesScrambler(defs->mainRow()->values), scrambler);
    }
    // In the plain sample the caption's row must carry no encryption marker at all, which asks for
    // more than isEnciphered being false.
    auto plainDefs =
        model::FieldDefinitions::read(QDir(plain_->folder).filePath("db2settings.dbf"));
    ASSERT_TRUE(plainDefs);
    EXPECT_FALSE(model::hasCryptionMarker(plainDefs->find(QStringLiteral("docs_caption"))->values));
}

// Every table, column and list the field definitions name exists, so each descriptor has
// something to render.
TEST_F(SampleDb, FieldDefinitionsNameWhatTheDatabaseHolds) {
    auto db = container(*plain_);
    ASSERT_TRUE(db);
    auto defs = model::FieldDefinitions::read(QDir(plain_->folder).filePath("db2settings.dbf"));
    ASSERT_TRUE(defs) << defs.message().toStdString();
    ASSERT_TRUE(defs->mainRow());
    EXPECT_EQ(defs->mainRow()->fldkey(), QStringLiteral("docs"));
    EXPECT_EQ(defs->distinctRows().size(), defs->rows().size());

    // The table behind a key: the table row's own table, or a list's related table.
    auto tableOfKey = [&](const QString& key) -> QString {
        // An unknown key gives an empty name, and so does a row that is neither a table nor a
        // list. The column checks below then fail and print the key that led there.
        const model::FieldDefinition* row = defs->find(key);
        if (!row) return QString();
        // Lists are handled first because their table stands in RefTable, while for a table row
        // the caption itself is the table's name.
        if (row->fieldtype == model::fieldtype::List)
            return model::getvalstring(row->values, QStringLiteral("RefTable"));
        return row->isTableRow() ? row->caption.trimmed() : QString();
    };
    auto columns = [&](const QString& table) {
        QStringList out;
        auto t = db->openTable(table);
        // A table that does not open leaves the result empty, so the caller's own expectation
        // reports it. Names are lowered here but the definitions' names are compared as written,
        // so the definitions must spell their columns in lower case.
        if (t)
            for (const auto& f : (*t)->fields()) out << f.displayName().toLower();
        return out;
    };
    QSet<int> types;
    QSet<QString> linkKeys;
    for (const model::FieldDefinition& r : defs->rows()) {
        types.insert(r.fieldtype);
        const QString key = r.fldkey();
        // An empty entry means the row has no such relation and is passed over. RefName of a
        // Reference row is not looked up as a table. The QByteArray makes that comparison one of
        // text, where two char pointers would be compared by address.
        for (const char* k : {"RefTable", "RefName", "RefPicture"}) {
            const QString table = model::getvalstring(r.values, QLatin1String(k));
            if (table.isEmpty() ||
                (r.fieldtype == model::fieldtype::Reference && QByteArray(k) == "RefName"))
                continue;
            EXPECT_TRUE(db->hasTable(table)) << key.toStdString() << " " << k;
        }
        // A reference is usable only if the fields it shows and the field it joins on are all
        // columns of its RefTable, so both are looked up there and not in the row's own table.
        if (r.fieldtype == model::fieldtype::Reference) {
            const QString ref = model::getvalstring(r.values, QStringLiteral("RefTable"));
            const QStringList cols = columns(ref);
            for (const QString& c : model::readList(r.values, QStringLiteral("RefFields")))
                EXPECT_TRUE(cols.contains(c)) << key.toStdString() << " " << c.toStdString();
            EXPECT_TRUE(
                cols.contains(model::getvalstring(r.values, QStringLiteral("KeyFieldName"))));
        }
        // Table rows and lists are left out because their captions do not name a column; a table
        // row's caption, for one, names the table.
        if (!r.isTableRow() && r.fieldtype != model::fieldtype::List) {
            // A column row names a column of its table.
            EXPECT_TRUE(columns(tableOfKey(r.tblname.trimmed())).contains(r.caption.trimmed()))
                << key.toStdString();
        }
        // The part after the last underscore is the linked column, and it must be in the row's own
        // table: a link docs_rx_rxid asks for rxid. The whole link is kept in upper case for the
        // check after the loop, but the column is compared as written.
        const QString link = model::getvalstring(r.values, QStringLiteral("LinkTo"));
        if (!link.isEmpty()) {
            linkKeys.insert(link.toUpper());
            const QString target = link.section(QLatin1Char('_'), -1);
            EXPECT_TRUE(columns(tableOfKey(r.tblname.trimmed())).contains(target))
                << key.toStdString();
        }
        if (r.isTableRow() || r.fieldtype == model::fieldtype::List) {
            const QString table = tableOfKey(key);
            const QStringList cols = columns(table);
            // Without this check, a table that could not be opened would go unnoticed wherever the
            // row's field lists are empty as well.
            EXPECT_FALSE(cols.isEmpty()) << key.toStdString();
            for (const char* list : {"ShortFieldList", "FullFieldList", "GridFieldList",
                                     "SearchFieldList", "EditFieldList", "FavorFieldList"}) {
                for (const QString& c : model::readList(r.values, QLatin1String(list))) {
                    // A column of the table, or one of its list fields.
                    const model::FieldDefinition* member = defs->find(key + QLatin1Char('_') + c);
                    // A list field has no column of its own, so it is found by its row instead:
                    // under docs, the member az is accepted because docs_az is a row of type List.
                    EXPECT_TRUE(cols.contains(c) ||
                                (member && member->fieldtype == model::fieldtype::List))
                        << key.toStdString() << " " << list << " " << c.toStdString();
                }
            }
        }
    }
    // The nine type codes -2, -1 and 1 to 7 must each occur at least once, so that each kind of
    // field has an example in the sample. 0 is not asked for, and further codes would not fail.
    for (int code = -2; code <= 7; ++code)
        if (code != 0) {
            EXPECT_TRUE(types.contains(code)) << code;
        }
    // These links must be present. The check inside the loop only proves that whatever links exist
    // lead to real columns, and it would pass with none at all.
    for (const char* k : {"DOCS_RX_RXID", "DOCS_XR_XRID", "DOCS_RZ_RZID", "DOCS_PI_PIID",
                          "DOCS_II_IIID", "DOCS_FPDF", "DOCS_AZ_FPDF"})
        EXPECT_TRUE(linkKeys.contains(QLatin1String(k))) << k;
    EXPECT_EQ(
        model::getvalstring(defs->find(QStringLiteral("knd"))->values, QStringLiteral("TreeType")),
        QStringLiteral("1"));
    const QStringList grid =
        model::readList(defs->mainRow()->values, QStringLiteral("GridFieldList"));
    EXPECT_TRUE(grid.contains(QStringLiteral("caption")) &&
                grid.contains(QStringLiteral("nameua")));
}

TEST_F(SampleDb, ClassificationTreeAndClassesHang) {
    auto db = container(*plain_);
    ASSERT_TRUE(db);
    auto knd = db->openTable(QStringLiteral("knd"));
    ASSERT_TRUE(knd);
    QSet<QString> codes;
    int deepest = 0;
    // The pass also fixes the order of the records: codes holds only what was read before, so a
    // parent has to be stored ahead of its children.
    xbase::Reader r(**knd);
    while (r.next()) {
        const QString id = trimmed(*r.value(QStringLiteral("id")));
        const QString parent = trimmed(*r.value(QStringLiteral("parent")));
        // A code is its parent's code, a dot and one more segment; the top has no dot.
        if (parent == QLatin1String("0"))
            EXPECT_FALSE(id.contains(QLatin1Char('.'))) << id.toStdString();
        else
            EXPECT_TRUE(codes.contains(parent) && id.startsWith(parent + QLatin1Char('.')))
                << id.toStdString();
        // The number of dots is the depth, so a deepest value of exactly 2 means three levels, the
        // top one counted.
        deepest = std::max(deepest, int(id.count(QLatin1Char('.'))));
        codes.insert(id);
    }
    EXPECT_EQ(deepest, 2);
    auto ca = db->openTable(QStringLiteral("docs_ca"));
    ASSERT_TRUE(ca);
    // Runs after the whole tree has been read, as a document may be classed under any code in it.
    xbase::Reader c(**ca);
    while (c.next()) EXPECT_TRUE(codes.contains(trimmed(*c.value(QStringLiteral("ca")))));
}

TEST_F(SampleDb, RelatedDocumentRowsPointAtRealDocuments) {
    auto db = container(*plain_);
    ASSERT_TRUE(db);
    auto docs = db->openTable(QStringLiteral("docs"));
    ASSERT_TRUE(docs);
    // One pass over the documents fills both maps, so the link tables below can be checked by id
    // without a seek for each row.
    QHash<QString, QString> captionById;
    QHash<QString, QString> stateById;
    xbase::Reader d(**docs);
    while (d.next()) {
        captionById[trimmed(*d.value(QStringLiteral("id")))] =
            trimmed(*d.value(QStringLiteral("caption")));
        stateById[trimmed(*d.value(QStringLiteral("id")))] =
            trimmed(*d.value(QStringLiteral("kst")));
    }
    // The second name is the stem of two columns: in docs_rx, rxid holds the id of the related
    // document and rx a copy of its caption. The owning document's id is in iff in all four
    // tables.
    for (const auto& [table, col] : std::vector<std::pair<QString, QString>>{
             {"docs_rx", "rx"}, {"docs_rz", "rz"}, {"docs_xr", "xr"}, {"docs_ii", "ii"}}) {
        auto t = db->openTable(table);
        ASSERT_TRUE(t);
        xbase::Reader r(**t);
        int rows = 0;
        while (r.next()) {
            ++rows;
            const QString target = trimmed(*r.value(col + QStringLiteral("id")));
            // This also catches a link to a document that does not exist: value() gives an empty
            // string for an unknown id, which does not match the caption stored in the row.
            EXPECT_EQ(captionById.value(target), trimmed(*r.value(col))) << table.toStdString();
            EXPECT_TRUE(captionById.contains(trimmed(*r.value(QStringLiteral("iff")))));
            // Only docs_rx says something about the owner's state: a document with a row here must
            // be marked as replaced in docs as well, or the two tables would contradict each
            // other.
            if (table == QLatin1String("docs_rx")) {
                EXPECT_EQ(stateById.value(trimmed(*r.value(QStringLiteral("iff")))),
                          QStringLiteral("замінений"));
                // The reports join the replaced document's iff to the row's id.
                EXPECT_EQ(trimmed(*r.value(QStringLiteral("id"))),
                          trimmed(*r.value(QStringLiteral("iff"))));
            }
        }
        // An empty table would pass the loop without a single check.
        EXPECT_GT(rows, 0) << table.toStdString();
    }
}

TEST_F(SampleDb, InfoAndAttachedFiles) {
    auto info = xbase::Table::open(QDir(plain_->folder).filePath(QStringLiteral("info.dbf")));
    ASSERT_TRUE(info);
    EXPECT_EQ(trimmed(*(*info)->value(1, QStringLiteral("id"))), QStringLiteral("4417"));
    const QString update = trimmed(*(*info)->value(1, QStringLiteral("crntupdate")));
    // The third group is the date as eight digits, so an ending of 20260501 would be read as 1 May
    // 2026. The two groups before it are checked for their form only.
    const QRegularExpression form(QStringLiteral("^VS_4417_(\\d{4})_(\\d{2})_(\\d{8})$"));
    const auto m = form.match(update);
    ASSERT_TRUE(m.hasMatch()) << update.toStdString();
    const QDate updated = QDate::fromString(m.captured(3), QStringLiteral("yyyyMMdd"));
    // Only the first ten characters are the date, as dd.MM.yyyy; the rest of the column is cut off
    // before parsing. An invalid QDate can still be compared, so both dates are asserted valid
    // before their order is tested.
    const QDate flagged =
        QDate::fromString(trimmed(*(*info)->value(1, QStringLiteral("flagupdate"))).left(10),
                          QStringLiteral("dd.MM.yyyy"));
    ASSERT_TRUE(updated.isValid() && flagged.isValid());
    EXPECT_GT(flagged, updated);  // no notice to recompute the flags
    // The database title is the comment's text between its second ">" and its third "<".
    const QString comment = (*info)->value(1, QStringLiteral("comment"))->asText();
    // Finds the n-th c by starting each search one place after the last hit; -1 makes the first
    // search start at 0. The text must hold at least n of them, since a miss would start the
    // search over.
    auto nth = [&](QChar c, int n) {
        int at = -1;
        for (int i = 0; i < n; ++i) at = comment.indexOf(c, at + 1);
        return at;
    };
    const int second = nth(QLatin1Char('>'), 2);
    const int third = nth(QLatin1Char('<'), 3);
    // The two offsets leave out both brackets. In "<a><b>T</b>" the second ">" is at 5 and the
    // third "<" at 7, so mid(6, 1) gives "T".
    EXPECT_EQ(comment.mid(second + 1, third - second - 1).trimmed(),
              QStringLiteral("Нормативні документи (зразкова база)"));

    // The files are reached through the path stored in the database, as a reader of it would, so a
    // wrong filepath fails here even if the files themselves were written.
    const QString filesDir = trimmed(*(*info)->value(1, QStringLiteral("filepath")));
    auto local = platform::resolveExisting(filesDir);
    ASSERT_TRUE(local) << filesDir.toStdString();
    // QDir counts "." and ".." as entries, hence the 2 taken off.
    EXPECT_EQ(QDir(*local).count() - 2, uint(plain_->summary.files));
    auto docs = xbase::Table::open(QDir(plain_->folder).filePath(QStringLiteral("docs.dbf")));
    ASSERT_TRUE(docs);
    // The first three documents must have a file behind fpdf: a PDF known by its first five bytes,
    // or a plain text file known by its ending.
    for (uint32_t rec : {1u, 2u, 3u}) {
        const QString fpdf = trimmed(*(*docs)->value(rec, QStringLiteral("fpdf")));
        QFile f(QDir(*local).filePath(fpdf));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << fpdf.toStdString();
        EXPECT_TRUE(f.read(5) == "%PDF-" || fpdf.endsWith(QLatin1String(".txt")))
            << fpdf.toStdString();
        EXPECT_EQ(trimmed(*(*docs)->value(rec, QStringLiteral("flag3"))), QStringLiteral("00"));
    }
}

TEST_F(SampleDb, DisplaySchemasParse) {
    // The enciphered sample is read because the test also wants fields displayed through decr.
    QFile f(QDir(enciphered_->folder).filePath(QStringLiteral("UsersSettings/usersSettings.xml")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"windows-1251\"?>"));
    // The text is decoded before parsing, so the XML reader works on characters and does not have
    // to support the declared windows-1251.
    const QString text = platform::decode(bytes, CodePage::Windows1251);
    auto defs =
        model::FieldDefinitions::read(QDir(enciphered_->folder).filePath("db2settings.dbf"));
    ASSERT_TRUE(defs);

    QXmlStreamReader x(text);
    // path is the stack of open elements: a name is pushed at each start tag and popped at each
    // end tag. contains() therefore asks whether the current element lies anywhere inside a given
    // list, however deep.
    QStringList users, path, indexed, printed;
    int decrFields = 0;
    while (!x.atEnd()) {
        if (x.readNext() == QXmlStreamReader::StartElement) {
            path << x.name().toString();
            const auto a = x.attributes();
            if (x.name() == QLatin1String("User")) users << a.value("Id").toString();
            // Search fields are told by IndexLen and print fields by id, so the wrappers around
            // them are passed over. Either kind must name a row of the definitions, or the program
            // would have no column for it.
            const bool inSearch =
                path.contains(QLatin1String("SearchList")) && a.hasAttribute("IndexLen");
            const bool inPrint = path.contains(QLatin1String("PrintList")) && a.hasAttribute("id");
            if (inSearch || inPrint) {
                const QString key = a.value("id").toString();
                EXPECT_TRUE(defs->find(key)) << key.toStdString();
                // An IndexLen of 0 still marks a search field, but one that is not offered for
                // searching.
                if (inSearch && a.value("IndexLen").toInt() > 0) indexed << key;
                if (inPrint) printed << key;
                if (a.value("DisplayFunction") == QLatin1String("decr")) ++decrFields;
            }
            // Depth 3 is a schema directly under a User below the root, and users.last() is the
            // user whose element is open at that moment.
            if (x.name() == QLatin1String("schema") && path.size() == 3 &&
                users.last() == QLatin1String("DefaultUser")) {
                EXPECT_TRUE(a.value("name") == QLatin1String("DefaultSchema") ||
                            a.value("name") == QStringLiteral("Скорочена"));
            }
        } else if (x.isEndElement()) {
            path.removeLast();
        }
    }
    ASSERT_FALSE(x.hasError()) << x.errorString().toStdString();
    // The two ids differ only in case and count as separate users, in this order.
    EXPECT_EQ(users, (QStringList{"DefaultUser", "defaultuser"}));
    EXPECT_TRUE(indexed.contains("docs_caption") && indexed.contains("docs_az_az"));
    EXPECT_FALSE(indexed.contains("docs_az"));  // a parent without IndexLen, its child offered
    EXPECT_TRUE(printed.contains("docs_az_az"));
    EXPECT_GT(decrFields, 0);
    // The catalogue's reader picks the same schemas the program does.
    auto file = catalogue::UsersSettings::load(f.fileName());
    ASSERT_TRUE(file) << file.message().toStdString();
    // Asked for defaultuser, the second of the two users, the reader must still arrive at a schema
    // named DefaultSchema whose print list is the one for docs.
    auto mine = file->schemaFor(QStringLiteral("defaultuser"));
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->name(), QStringLiteral("DefaultSchema"));
    ASSERT_TRUE(mine->printList());
    EXPECT_EQ(mine->printList()->attr(QStringLiteral("name")), QStringLiteral("docs"));
    auto standard = file->defaultSchema();
    ASSERT_TRUE(standard);
    QStringList offered;
    for (const auto& sf : standard->searchFields()) offered << sf.id;
    // The file holds three schemas with the same search list; the first is DefaultSchema's.
    EXPECT_EQ(offered, indexed.mid(0, offered.size()));
    EXPECT_EQ(indexed.size(), 3 * offered.size());
    // The settings dialog rewrites print-list lines as text: one tag per line.
    const QString printList = text.section(QStringLiteral("<PrintList>"), 1, 1)
                                  .section(QStringLiteral("</PrintList>"), 0, 0);
    for (const QString& line : printList.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        if (line.trimmed().isEmpty()) continue;
        // An opening tag must begin in the first column, with no indentation, while a closing tag
        // may be indented. Any other content on a line of its own fails.
        if (!line.startsWith(QLatin1String("<fld"))) {
            EXPECT_EQ(line.trimmed(), QStringLiteral("</fld>"));
            continue;
        }
        // name must be the first attribute, directly after the tag. visible and Caption may stand
        // anywhere later, but in exactly this case and each after a single blank.
        EXPECT_TRUE(line.startsWith(QLatin1String("<fld name=\""))) << line.toStdString();
        EXPECT_TRUE(line.contains(QLatin1String(" visible=\"")) &&
                    line.contains(QLatin1String(" Caption=\"")));
    }
}

TEST_F(SampleDb, CatalogueEntryPointsAtTheDatabase) {
    auto bases = xbase::Table::open(QDir(plain_->program).filePath(QStringLiteral("bases.dbf")));
    ASSERT_TRUE(bases);
    QStringList ids;
    QString dbpath;
    xbase::Reader r(**bases);
    while (r.next()) {
        ids << trimmed(*r.value(QStringLiteral("id")));
        // dbpath is taken only from the sample's own row; if that row were missing, it would stay
        // empty and the path checks below would fail.
        if (ids.last() == QLatin1String(sampledb::kCatalogueId)) {
            dbpath = trimmed(*r.value(QStringLiteral("dbpath")));
            EXPECT_EQ(trimmed(*r.value(QStringLiteral("parent"))), QStringLiteral("tarv"));
            EXPECT_EQ(r.value(QStringLiteral("itemtype"))->asNumber(), 1.0);
        }
    }
    // The order counts: the two groups come first and the sample's entry after them.
    EXPECT_EQ(ids, (QStringList{"tarv", "user", sampledb::kCatalogueId}));
    EXPECT_TRUE(dbpath.endsWith(QLatin1String("dbsettings.dbf")));
    EXPECT_TRUE(QFile::exists(QFileInfo(dbpath).dir().filePath(QStringLiteral("info.dbf"))));
    // The file dbpath names is there (the administration counts the database only then),
    // a copy of the field definitions that an older reader takes under that name.
    ASSERT_TRUE(QFile::exists(QDir::fromNativeSeparators(dbpath)));
    auto older = model::FieldDefinitions::read(QDir::fromNativeSeparators(dbpath));
    auto newer = model::FieldDefinitions::read(QDir(plain_->folder).filePath("db2settings.dbf"));
    ASSERT_TRUE(older && newer);
    EXPECT_EQ(older->rows().size(), newer->rows().size());
    ASSERT_NE(older->mainRow(), nullptr);
    EXPECT_EQ(older->mainRow()->values, newer->mainRow()->values);
}

// Same seed and size: the same bytes, header dates included under a fixed clock; another
// seed: other documents. A second run over a database replaces it and keeps one catalogue entry.
TEST(SampleDbRuns, AreRepeatableFromTheSeed) {
    QTemporaryDir dir;
    sampledb::Options o;
    o.outDir = dir.filePath(QStringLiteral("db"));
    o.docs = 300;
    o.seed = 42;
    o.catalogueFolder = dir.filePath(QStringLiteral("prog"));
    platform::ManualClock clock(kStamp);
    // Reads the files of the database folder, subfolders included, into a map under their relative
    // paths. The map sorts by name, so two snapshots compare equal whatever order the file system
    // lists the files in.
    auto snapshot = [&] {
        QMap<QString, QByteArray> files;
        QDirIterator it(o.outDir, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            files[QDir(o.outDir).relativeFilePath(f.fileName())] = f.readAll();
        }
        return files;
    };
    ASSERT_TRUE(sampledb::generate(o, clock));
    const auto first = snapshot();
    // The second run goes into the same folder, so this tests replacement as well as
    // repeatability: a file left over or lost would change the list of names.
    ASSERT_TRUE(sampledb::generate(o, clock));
    const auto second = snapshot();
    EXPECT_EQ(first.keys(), second.keys());
    for (const QString& name : first.keys())
        EXPECT_TRUE(first[name] == second[name]) << name.toStdString();
    const QByteArray header = first.value(QStringLiteral("docs.dbf")).left(4);
    // Bytes 1 to 3 of the header are the date of the last change as year, month and day: 0x1a is
    // 26, 0x05 is 5 and 0x14 is 20, all taken from the fixed clock. Byte 0 is skipped by mid().
    EXPECT_EQ(header.mid(1, 3), QByteArray("\x1a\x05\x14", 3));  // 2026-05-20

    o.seed = 43;
    ASSERT_TRUE(sampledb::generate(o, clock));
    EXPECT_NE(snapshot().value(QStringLiteral("docs.dbf")),
              first.value(QStringLiteral("docs.dbf")));
    auto bases = xbase::Table::open(QDir(o.catalogueFolder).filePath(QStringLiteral("bases.dbf")));
    ASSERT_TRUE(bases);
    // Three runs have gone into this catalogue by now, and it still holds just the two groups and
    // one entry for the database.
    EXPECT_EQ((*bases)->recordCount(), 3u);
    // Work folders have ".part-" in their names and would lie beside the database. None may remain
    // once a run has succeeded.
    EXPECT_FALSE(QDir(dir.path()).entryList().join(' ').contains(QLatin1String(".part-")));
}

// Two databases generated into one program folder get an entry each, under ids of their own;
// generating one of them again keeps its entry and id.
TEST(SampleDbRuns, EachDatabaseHasACatalogueIdOfItsOwn) {
    QTemporaryDir dir;
    sampledb::Options o;
    o.docs = 20;
    o.catalogueFolder = dir.filePath(QStringLiteral("prog"));
    platform::ManualClock clock(kStamp);
    // Reads the catalogue afresh and keeps only the databases, so the groups do not count. The map
    // is keyed by id: if two databases shared one, the later would overwrite the earlier and the
    // size would be 1, not 2.
    auto databases = [&] {
        QMap<QString, QString> byId;  // id -> database folder of its dbpath
        auto all = catalogue::Catalogue::inProgramFolder(o.catalogueFolder).all();
        EXPECT_TRUE(all);
        // Backslashes in the stored path are turned into slashes first, because on Unix QFileInfo
        // splits only at "/". For a path ending in first\dbsettings.dbf the folder name then comes
        // out as "first".
        for (const catalogue::CatalogueEntry& e : *all)
            if (e.itemtype == catalogue::kDatabase)
                byId[e.id.trimmed()] =
                    QFileInfo(QString(e.dbpath.trimmed()).replace(u'\\', u'/')).dir().dirName();
        return byId;
    };
    // The third run repeats the first folder after another database has been added, so it has to
    // find its old entry by the folder and not simply take the latest one or add a third.
    for (const char* folder : {"first", "second", "first"}) {
        o.outDir = dir.filePath(QString::fromLatin1(folder));
        ASSERT_TRUE(sampledb::generate(o, clock));
    }
    const QMap<QString, QString> ids = databases();
    ASSERT_EQ(ids.size(), 2) << QStringList(ids.keys()).join(' ').toStdString();
    EXPECT_EQ(ids.value(QString::fromLatin1(sampledb::kCatalogueId)), QStringLiteral("first"));
    EXPECT_EQ(ids.value(QStringLiteral("_SAMPLE002")), QStringLiteral("second"));
}

TEST(SampleDbRuns, RefusesAnUnwritableTargetAndLeavesNoPart) {
    QTemporaryDir dir;
    // A plain file in the place of a parent folder makes the target impossible to create whatever
    // rights the tests run with, which a read-only folder would not do for root.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    sampledb::Options o;
    o.outDir = dir.filePath(QStringLiteral("file/db"));  // below a plain file
    o.docs = 10;
    platform::ManualClock clock(kStamp);
    EXPECT_FALSE(sampledb::generate(o, clock));
    // An empty target must be refused too, and not be taken for the working folder.
    o.outDir.clear();
    EXPECT_FALSE(sampledb::generate(o, clock));
}

// The flag codes of database 4417 on the data date (1 May 2026: quarter 2).
TEST(SampleContent, FlagCodesFollowTheDateWindows) {
    // Holds the arguments of flagFor in their order, then the code expected for them. The date
    // that the windows are counted from is not among the arguments.
    struct Case {
        const char* kst;
        QDate dv, wd;
        bool replaced;
        const char* code;
    };
    const QDate dv(2020, 1, 1);
    // The ends of the windows are exclusive when counted from 1 May 2026. 2 May is within the
    // month, giving 1023; 1 June is a full month away and gives 1022; 1 July opens the next
    // quarter and gives 1021; 1 May 2027 is a full year away and gives 0. A replaced document gets
    // 1033 where another gets 1023.
    const Case cases[] = {
        {"чинний", dv, QDate(2026, 5, 2), false, "1023"},
        {"чинний", dv, QDate(2026, 5, 2), true, "1033"},
        {"чинний", dv, QDate(2026, 6, 1), false, "1022"},  // not within a month, in the quarter
        {"чинний", dv, QDate(2026, 7, 1), false, "1021"},
        {"чинний", dv, QDate(2027, 5, 1), false, "0"},
        {"чинний в Україні", dv, QDate(2026, 7, 1), false, "0"},  // the year wants "чинний"
        {"скасований", dv, QDate(2026, 4, 30), false, "01"},
        {"чинний", dv, QDate(), false, "0"},
        {"ще не введений в дію", QDate(2026, 5, 10), QDate(), false, "1043"},
        {"ще не введений в дію", QDate(2026, 9, 10), QDate(), false, "1041"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sampledb::Content::flagFor(QString::fromUtf8(c.kst), c.dv, c.wd, c.replaced),
                  QLatin1String(c.code))
            << c.kst << " " << c.wd.toString().toStdString();
}

TEST(SampleContent, DocumentsAreAPureFunctionOfSeedAndNumber) {
    // a and b are separate objects with equal arguments, so equal documents from them show that
    // nothing depends on an object's history. c differs in the seed alone.
    const sampledb::Content a(5, 1000), b(5, 1000), c(6, 1000);
    for (qint64 j : {qint64(0), qint64(17), qint64(999)}) {
        const sampledb::Doc x = a.doc(j), y = b.doc(j);
        EXPECT_EQ(x.caption, y.caption);
        EXPECT_EQ(x.nameua, y.nameua);
        EXPECT_EQ(x.dv, y.dv);
        EXPECT_EQ(x.classes, y.classes);
        EXPECT_EQ(x.caption, a.captionOf(j));
    }
    // Two names are joined because different seeds may happen to give one document the same name;
    // a match of both is far less likely.
    EXPECT_NE(a.doc(500).nameua + a.doc(501).nameua, c.doc(500).nameua + c.doc(501).nameua);
    // The replaced documents' replacements list them back.
    for (qint64 j = 0; j < 1000; ++j) {
        // A negative number means the document has not been replaced. Otherwise the replacement
        // has the higher number, so a chain of replacements can only lead upwards and cannot close
        // into a circle.
        const qint64 k = a.replacementOf(j);
        if (k < 0) continue;
        EXPECT_GT(k, j);
        // One document may replace several, so j is looked for in the list and need not be its
        // only member.
        const auto back = a.replacedBy(k);
        EXPECT_NE(std::find(back.begin(), back.end(), j), back.end());
    }
}

// Independent readers: dbfread counts the documents, Perl XBase walks CaptionInd.
TEST_F(SampleDb, PeersReadTheDocumentsAndTheirDesignationOrder) {
    // The plain sample is used, as its captions can be read and its index walked without the
    // decryption function.
    const QString docs = QDir(plain_->folder).filePath(QStringLiteral("docs.dbf"));
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import sys, dbfread\n"
                             "t = dbfread.DBF(sys.argv[1], encoding='cp1251')\n"
                             "print(sum(1 for _ in t))\n"),
              docs});
    ASSERT_TRUE(py.waitForFinished(60000));
    // Only an error naming a missing module counts as an absent peer. If Python fails for any
    // other reason, the test goes on and fails at the count below, because nothing was printed.
    VESSAR_NEED_PEER(py.exitCode() == 0 || !py.readAllStandardError().contains("No module named"),
                     "python3-dbfread is not installed");
    EXPECT_EQ(py.readAllStandardOutput().trimmed(), QByteArray::number(kDocs));

    VESSAR_NEED_PEER(!QStandardPaths::findExecutable(QStringLiteral("perl")).isEmpty(),
                     "perl is not installed");
    QProcess pl;
    // The script asks for the ID column in the order of the CAPTIONIND tag and prints one id to a
    // line. The tag is named in upper case here, while our own reader is given CaptionInd.
    pl.start(QStringLiteral("perl"),
             {QStringLiteral("-MXBase"), QStringLiteral("-e"),
              QStringLiteral(
                  "my $t = XBase->new($ARGV[0]) or die XBase->errstr;"
                  "my $c = $t->prepare_select_with_index([$ARGV[1], 'CAPTIONIND', 'char'], 'ID')"
                  " or die $t->errstr;"
                  "while (my @r = $c->fetch) { print \"$r[0]\\n\"; }"),
              docs, QDir(plain_->folder).filePath(QStringLiteral("docs.cdx"))});
    ASSERT_TRUE(pl.waitForFinished(60000));
    // Each die in the script ends it with a code other than 0, so a table or index that the peer
    // cannot open fails here, with its message.
    ASSERT_EQ(pl.exitCode(), 0) << pl.readAllStandardError().toStdString();
    const QStringList peer =
        QString::fromLatin1(pl.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);

    auto t = xbase::Table::open(docs);
    ASSERT_TRUE(t);
    xbase::WorkArea w(std::move(*t));
    ASSERT_TRUE(w.setOrder(QStringLiteral("CaptionInd")));
    QStringList ours;
    // Our own walk over the same tag gives the list to compare with. As it must hold all 700 ids,
    // equal lists mean that both readers saw the whole index in the same order.
    for (bool more = w.goTop(); more && !w.eof(); more = w.skip())
        ours << trimmed(w.value(QStringLiteral("id")));
    ASSERT_EQ(ours.size(), kDocs);
    QStringList peerTrimmed;
    // The peer's ids may carry padding or line-end remains, so they are stripped just as ours
    // were.
    for (const QString& id : peer) peerTrimmed << id.trimmed();
    EXPECT_EQ(peerTrimmed, ours);
}

}  // namespace
