// The RTF report engine over real tables: sections, detail bands, groups, sums and counts,
// the header's fonts, failures, and the document read back by LibreOffice.

#include "reports/rtf/rtfreport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "peers.h"
#include "platform/clock.h"
#include "platform/filerunner.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "xbase/datacontext.h"
#include "xbase/table.h"

using xbase::FieldType;
using xbase::Value;

namespace {

// Stands in for the desktop: it notes the files the engine asks to open and starts no program, so
// tests can check both that a document was opened and that it was not.
class RecordingLauncher : public platform::Launcher {
  public:
    QStringList opened;
    QStringList mimeTypesOf(const QString&) override { return {}; }
    std::optional<QString> defaultApplication(const QString&) override { return std::nullopt; }
    QList<platform::DesktopEntry> applicationsFor(const QStringList&) override { return {}; }
    QString findExecutable(const QString&) override { return {}; }
    bool openWithDesktop(const QString& file) override {
        opened << file;
        return true;
    }
    bool start(const QString&, const QStringList&, const QString&) override { return false; }
};

// The header leaves its outer brace open for writeTemplate() to close. The colour table gives
// index 1 to red and 2 to blue, and the space after \pard is why the expected bodies start with
// one.
const QByteArray kHeader =
    "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}"
    "{\\f1\\froman\\fcharset0 Times New Roman;}}"
    "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\n\\pard ";

// The usual order in a test is openDocs(), writeTemplate(), render(), then body() or document().
// They are tied together by fixed names in the temporary folder: zamov.sab for the template and
// out.rtf for the result.
class RtfReportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        platform::Clock::setCurrent(&clock_);
        // The time stands still here, so the expected dates and times in the tests are constants:
        // 05.03.2026 and 14:30:15.
        clock_.set(QDateTime(QDate(2026, 3, 5), QTime(14, 30, 15)));
        // TXP values 1, 2 and 4 give a different total for any choice of rows, so a wrong sum
        // shows which records went into it. The third row adds braces, which RTF must escape, and
        // an empty date.
        makeTable(path(QStringLiteral("docs.dbf")),
                  {{QStringLiteral("A"), QStringLiteral("Закон"), 1, 10.5, QDate(2026, 1, 2)},
                   {QStringLiteral("A"), QStringLiteral("Наказ"), 2, 0, QDate(2026, 1, 3)},
                   {QStringLiteral("B"), QStringLiteral("Їжак {x}"), 4, 1234.25, QDate()}});
        env_.data = &data_;
        // The engine receives pointers to the fixture's own members, so tests can inspect the
        // messages and opened files after a run.
        env_.messages = &messages_;
        env_.launcher = &launcher_;
        env_.currentFolder = dir_.path();
        env_.namedValue = [this](const QString& name) -> std::optional<Value> {
            // The lookup is by lower-case name, so entries of named_ must be inserted with
            // lower-case keys.
            auto it = named_.find(name.toLower());
            if (it == named_.end()) return std::nullopt;
            return *it;
        };
    }
    // The clock is a member of the fixture while the pointer to it is global, so the pointer is
    // cleared before the fixture is destroyed.
    void TearDown() override { platform::Clock::setCurrent(nullptr); }

    struct Doc {
        QString kod, name;
        int txp;
        double suma;
        QDate dt;
    };
    // Builds a table with one field of each kind the templates print. An ASSERT here leaves just
    // this helper, and the calling test goes on.
    void makeTable(const QString& file, const std::vector<Doc>& rows) {
        xbase::TableSpec spec;
        spec.fields = {{QStringLiteral("KOD"), FieldType::Character, 5},
                       {QStringLiteral("NAME"), FieldType::Character, 20},
                       {QStringLiteral("TXP"), FieldType::Numeric, 3},
                       {QStringLiteral("SUMA"), FieldType::Numeric, 10, 2},
                       {QStringLiteral("DT"), FieldType::Date},
                       {QStringLiteral("NOTE"), FieldType::Memo}};
        auto t = xbase::Table::create(file, spec);
        ASSERT_TRUE(t) << t.message().toStdString();
        for (const Doc& d : rows) {
            // Each row gets the same two-line memo, which lets a test see how a line break inside
            // a value is written.
            auto r = (*t)->append(
                {{QStringLiteral("KOD"), Value::text(d.kod)},
                 {QStringLiteral("NAME"), Value::text(d.name)},
                 {QStringLiteral("TXP"), Value::number(d.txp)},
                 {QStringLiteral("SUMA"), Value::number(d.suma)},
                 {QStringLiteral("DT"), Value::date(d.dt)},
                 {QStringLiteral("NOTE"), Value::text(QStringLiteral("рядок 1\r\nрядок 2"))}});
            ASSERT_TRUE(r) << r.message().toStdString();
        }
    }
    QString path(const QString& name) const { return dir_.filePath(name); }
    // Registers the table under the alias that templates name as [<alias:docs]. Tests whose
    // sections name a table file can do without this call.
    void openDocs() {
        auto set = data_.openTable(path(QStringLiteral("docs.dbf")), QStringLiteral("docs"));
        ASSERT_TRUE(set) << set.message().toStdString();
    }
    // The added brace closes the group opened by the header. It belongs to the text after the
    // section, which is why expected bodies end in "}".
    void writeTemplate(const QString& body, const QByteArray& header = kHeader) {
        QFile f(path(QStringLiteral("zamov.sab")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(header + platform::encode(body) + "}");
    }
    // By default the result goes beside the template and is not opened. Tests that check opening
    // pass the mode without kModeDoNotOpen.
    rtf::RtfResult render(int mode = rtf::kModeTemplateFolder | rtf::kModeDoNotOpen) {
        rtf::RtfRun run;
        run.templatePath = path(QStringLiteral("zamov.sab"));
        run.mode = mode;
        run.outputName = QStringLiteral("out.rtf");
        return rtf::rtfeport(run, env_);
    }
    QByteArray document() const {
        QFile f(path(QStringLiteral("out.rtf")));
        // A missing document reads as empty bytes, so a comparison fails with a readable
        // difference.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The document after the header, decoded, with the values' letters written as \uN read
    // back into letters.
    std::string bodyText() const { return body().toStdString(); }
    QString body() const {
        const QByteArray d = document();
        // The cut is made at the first \pard, so the font and colour tables stay out of the
        // comparison. Without a \pard the result is empty.
        const int at = int(d.indexOf("\\pard"));
        if (at < 0) return QString();
        QString text = platform::decode(d.mid(at + 5));
        static const QRegularExpression group(
            QStringLiteral("\\{\\\\uc1 ((?:\\\\.|[^\\\\{}])*)\\}"));
        static const QRegularExpression letter(
            QStringLiteral("\\\\u(-?\\d+)(?:\\\\'[0-9a-f]{2}|\\?)"));
        QString out;
        qsizetype last = 0;
        for (auto it = group.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            out += text.mid(last, m.capturedStart() - last);
            QString inner = m.captured(1);
            QString letters;
            qsizetype from = 0;
            for (auto jt = letter.globalMatch(inner); jt.hasNext();) {
                const QRegularExpressionMatch l = jt.next();
                letters += inner.mid(from, l.capturedStart() - from);
                // RTF writes the number as a signed 16-bit value, so codes above 32767 are
                // negative. The casts bring them back: -3 becomes 65533.
                letters += QChar(ushort(short(l.captured(1).toInt())));
                from = l.capturedEnd();
            }
            // What follows the last escape in the group is kept, including RTF commands and
            // escaped braces, so expected strings must spell those out.
            out += letters + inner.mid(from);
            last = m.capturedEnd();
        }
        return out + text.mid(last);
    }

    // Declared first and so destroyed last: data_ is gone before the folder with its table files
    // is removed.
    QTemporaryDir dir_;
    platform::ManualClock clock_;
    xbase::DataContext data_;
    platform::ScriptedMessages messages_;
    RecordingLauncher launcher_;
    QHash<QString, Value> named_;
    rtf::RtfEnvironment env_;
};

// The same sum stands in three places: the detail band, the group's footer and the section's
// footer. This shows that each place keeps its own total.
const QString kGroupReport = QStringLiteral(
    "[<alias:docs]\\par "
    "Звіт на [_date_]\\par "
    "[<kod]\\par "
    "Група [kod]\\par "
    "[<detal]\\par "
    "[name] [txp] [sum:txp]\\par "
    "[detal>]\\par "
    "Разом [sum:txp]\\par "
    "[kod>]\\par "
    "Всього [sum:txp], записів [cnt:txp]\\par "
    "[alias:docs>]\\par ");

// In group A the band's sum goes 1.00, then 1 + 2 = 3.00, and it restarts for B at 4.00. The
// section's footer gives 1 + 2 + 4 = 7.00 over three records.
TEST_F(RtfReportTest, GroupsBandsSumsAndCounts) {
    openDocs();
    writeTemplate(kGroupReport);
    const rtf::RtfResult r = render();
    ASSERT_TRUE(r.ok) << r.failure.toStdString();
    EXPECT_TRUE(r.problems.isEmpty()) << r.problems.join(u'\n').toStdString();
    // A template without problems must run without showing a message box.
    EXPECT_TRUE(messages_.asked().isEmpty());
    // A group prints per run of its field: header, the band over the run, its footer with
    // the run's total; the detail band's sum runs on; the section's footer has the totals.
    EXPECT_EQ(body(),
              QStringLiteral(" Звіт на 05.03.2026\\par "
                             "Група A\\par Закон 1 1.00\\par Наказ 2 3.00\\par Разом 3.00\\par "
                             "Група B\\par Їжак \\{x\\} 4 4.00\\par Разом 4.00\\par "
                             "Всього 7.00, записів 3\\par }"));
    EXPECT_TRUE(launcher_.opened.isEmpty());
}

TEST_F(RtfReportTest, NestedGroupsAndGroupsWithoutBand) {
    openDocs();
    // A group inside a group splits each run; footers print on the run's last record, a
    // count in an inner footer restarts, one in the outer footer counts the outer run.
    writeTemplate(
        QStringLiteral("[<alias:docs]\\par [<kod]\\par К[kod]\\par [<txp]\\par Т[txp]\\par "
                       "[<detal]\\par [name]\\par [detal>]\\par т[cnt:txp]\\par [txp>]\\par "
                       "к[cnt:txp] [name]\\par [kod>]\\par "
                       "[<nosuch]\\par [name][nosuch>]\\par [_page_]\\par [alias:docs>]\\par "));
    // A section over an alias starts at the table's current record, so the table is put on its
    // first record before the run.
    data_.find(QStringLiteral("docs"))->goTop();
    const rtf::RtfResult r = render();
    ASSERT_TRUE(r.ok) << r.failure.toStdString();
    // The outer footers give к2 for the two records of A and к1 for the one of B, while the inner
    // count is 1 under each TXP value. The name in an outer footer comes from the last record of
    // the run, hence "Наказ" for A. [_page_] becomes \page, and the \par of its line is not
    // printed.
    EXPECT_EQ(bodyText(),
              QStringLiteral(" КA\\par Т1\\par Закон\\par т1\\par Т2\\par Наказ\\par т1\\par "
                             "к2 Наказ\\par КB\\par Т4\\par Їжак {x}\\par т1\\par к1 Їжак {x}\\par "
                             "\\page }")
                  .replace(QStringLiteral("{x}"), QStringLiteral("\\{x\\}"))
                  .toStdString());
    // The group on a name that is no field prints nothing and is reported.
    ASSERT_EQ(r.problems.size(), 1);
    EXPECT_TRUE(r.problems[0].startsWith(u"[<nosuch]")) << r.problems[0].toStdString();
}

TEST_F(RtfReportTest, GroupWithoutBandPrintsEveryRecord) {
    openDocs();
    writeTemplate(
        QStringLiteral("[<alias:docs]\\par [<kod]\\par [kod][name];[kod>]\\par "
                       "[alias:docs>]\\par "));
    ASSERT_TRUE(render().ok);
    // Without a detail band the group's own text repeats per record: A is printed twice, once for
    // each of its two records, not once for the run.
    EXPECT_EQ(body(), QStringLiteral(" AЗакон;AНаказ;BЇжак \\{x\\};}"));
}

// After an opening marker its band begins on the same line: the rest of the line is read as
// template (only its paragraph end dropped), for the section's header as for a band or a group.
// The rest of a closing marker's line is printed once as it stands, and reported when it holds
// elements.
TEST_F(RtfReportTest, AnOpeningMarkersLineBelongsToItsBand) {
    openDocs();
    writeTemplate(
        QStringLiteral("[<alias:docs]Звіт [_date_]\\par [<kod]Група [kod]\\par "
                       "[<detal][kod]-\\par [name]\\par [detal>]\\par [kod>]\\par "
                       "[<detal][name]\\par [detal>][kod]\\par [alias:docs>]\\par "));
    const rtf::RtfResult r = render();
    ASSERT_TRUE(r.ok) << r.failure.toStdString();
    // The band's first line loses its \par, so [kod]- and [name] join into "A-Закон". The second
    // detail band prints no rows, because the group before it has used up the records. The [kod]
    // after its closing marker stays in the document as literal text.
    EXPECT_EQ(bodyText(), QStringLiteral(" Звіт 05.03.2026Група AA-Закон\\par A-Наказ\\par "
                                         "Група BB-Їжак \\{x\\}\\par [kod]}")
                              .toStdString());
    ASSERT_EQ(r.problems.size(), 1);
    EXPECT_TRUE(r.problems[0].startsWith(u"[detal>]")) << r.problems[0].toStdString();
}

TEST_F(RtfReportTest, OddTemplatesEndCleanly) {
    openDocs();
    // Unclosed elements, stray brackets, closing markers with nothing open, a band without
    // its end (it runs to the end of the section): each run ends, with a document or not.
    const QStringList bodies = {
        QStringLiteral("["),
        QStringLiteral("[<alias:docs"),
        QStringLiteral("]]] [[[ ]"),
        QStringLiteral("[<alias:docs]\\par [detal>]\\par [kod>]\\par [kod]\\par "),
        QStringLiteral("[<alias:docs]\\par [<detal]\\par [<detal]\\par [kod]\\par "),
        QStringLiteral("[<alias:docs][<kod][<txp][<detal][name][detal>][txp>][kod>][kod>]"),
        QStringLiteral("[<alias:docs]\\par [%:kod][%%%:::][|s=|c=][sum:][cnt:][:]\\par "),
    };
    for (const QString& b : bodies) {
        // The run before may have moved the record, and an alias section would start from there.
        data_.find(QStringLiteral("docs"))->goTop();
        writeTemplate(b);
        const rtf::RtfResult r = render();
        // Success and the presence of the file must agree in both directions. This holds across
        // the loop because a failed run also removes the document of an earlier one.
        EXPECT_EQ(r.ok, QFile::exists(path(QStringLiteral("out.rtf")))) << b.toStdString();
    }
    // A detail band without its closing marker would repeat the document's closing brace.
    messages_.clear();
    // Here the section has no closing marker either, so the text left for the band reaches the end
    // of the file.
    writeTemplate(QStringLiteral("[<alias:docs]\\par [<detal]\\par [kod];"));
    EXPECT_FALSE(render().ok);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("out.rtf"))));
    ASSERT_FALSE(messages_.asked().isEmpty());
    // The group name in the message is the band's own keyword, so a missing [detal>] is told apart
    // from a missing end of a field group.
    EXPECT_EQ(messages_.last().text, u"Не найден конец группы detal");
}

TEST_F(RtfReportTest, DatesTakeTheProgramsSeparator) {
    openDocs();
    xbase::ExprSettings settings = data_.settings();
    // The separator applies to plain dates: [dt] and [_date_] print with dashes. The %dt2 format
    // keeps its dots and two-digit year, giving 02.01.26 for the same field.
    settings.dateMark = u'-';
    data_.setSettings(settings);
    writeTemplate(
        QStringLiteral("[<alias:docs]\\par [dt] [_date_] [%dt2:dt]\\par [alias:docs>]\\par "));
    std::vector<QString> raised;
    // The callback refers to a local vector, so the engine may be run with it only while this
    // test's body is active.
    env_.raiseWindow = [&](const QString& caption) { raised.push_back(caption); };
    ASSERT_TRUE(render().ok);
    EXPECT_EQ(body(), QStringLiteral(" 02-01-2026 05-03-2026 02.01.26\\par }"));
    // The window is raised once, under the caption a run has when none was set.
    EXPECT_EQ(raised, std::vector<QString>{QStringLiteral("RtfEPORT")});
}

TEST_F(RtfReportTest, TableFileSectionsAndTextBetweenThem) {
    // Two sections: a table file of the work folder, then the caller's table from its
    // current record. A field between them prints nothing; its text goes with the second.
    makeTable(path(QStringLiteral("Other.DBF")),
              {{QStringLiteral("Z"), QStringLiteral("Перший"), 7, 1, QDate(2026, 2, 1)},
               {QStringLiteral("Z"), QStringLiteral("Другий"), 8, 2, QDate(2026, 2, 2)}});
    openDocs();
    // Starting at record 2 leaves out "Закон": the section's header takes the name "Наказ" and the
    // band prints 2 and 4.
    data_.find(QStringLiteral("docs"))->goTo(2);
    writeTemplate(
        QStringLiteral("[<other.dbf]\\par [<detal]\\par [name];\\par [detal>]\\par "
                       "[other.dbf>]\\par між [txp]\\par "
                       "[<alias:docs]\\par перший [name]\\par [<detal]\\par [txp]\\par "
                       "[detal>]\\par [<detal]\\par другий\\par [detal>]\\par "
                       "[alias:docs>]\\par кінець\\par "));
    const rtf::RtfResult r = render();
    ASSERT_TRUE(r.ok) << r.failure.toStdString();
    // The field between the sections leaves a blank after "між". The second detail band of the
    // last section prints nothing, as the first one has read to the end of the table.
    EXPECT_EQ(body(), QStringLiteral(" Перший;\\par Другий;\\par між \\par перший Наказ\\par "
                                     "2\\par 4\\par кінець\\par }"));
    // The field between the sections is reported, not dropped in silence.
    ASSERT_EQ(r.problems.size(), 1);
    EXPECT_TRUE(r.problems[0].startsWith(u"[txp]")) << r.problems[0].toStdString();
    // Besides the entry in problems, the user gets a single message that names the field.
    ASSERT_EQ(messages_.asked().size(), 1);
    EXPECT_TRUE(messages_.last().text.contains(u"[txp]"));
    // The caller's table is left where the run left it.
    EXPECT_TRUE(data_.find(QStringLiteral("docs"))->eof());
}

TEST_F(RtfReportTest, FieldsStylesColoursNamedValuesAndConditionals) {
    openDocs();
    // The key is lower-case as the lookup requires. The braces in the value check that data cannot
    // open or close an RTF group.
    named_.insert(QStringLiteral("padress"), Value::text(QStringLiteral("вул. Хрещатик, 1 {}")));
    // The section has no band, so its text is printed once, with the values of the first record:
    // TXP 1 and SUMA 10.5. The bars between elements show which of them came out empty.
    writeTemplate(QStringLiteral(
        "[<alias:docs]\\par "
        "[%S:m.padress]|[padress]|[txp|s='bi'|c=2]|[txp|s='u']|[txp|c=0]|[%05d:txp]|"
        "[%$15.2f:suma]|[suma]|[dt]|[%dts:dt]|[%dts:date()]|[%tm:datetime()]|[_time_]|"
        "[iif(txp>0,'x','')]|[%S:iif(txp>0,'x','')]|[%S:if(txp>1;'big';'small')]|"
        "[%d:txp*10+suma]|[note]|[{\\b kod}]\\par "
        "[alias:docs>]\\par "));
    const rtf::RtfResult r = render();
    ASSERT_TRUE(r.ok) << r.failure.toStdString();
    // Style "bi" with colour 2 wraps the value in a group, while colour 0 adds none. The value of
    // %$15.2f has no padding to its width of 15. An iif() that gives text prints nothing without
    // %S and "x" with it. The expression txp*10+suma is 20.5 and %d prints 20. RTF code inside the
    // brackets is written before the value, so the name kod is still found.
    EXPECT_EQ(body(), QStringLiteral(" вул. Хрещатик, 1 \\{\\}||{\\b\\i\\cf2 1}|{\\ul 1}|1|00001|"
                                     "10.50|10.50|02.01.2026|02 января 2026|05 марта 2026|14:30:15|"
                                     "05.03.2026||x|small|20|рядок 1 \\par рядок 2|"
                                     "{\\b }A\\par }"));
    // The named value written without "m." names no field: reported.
    ASSERT_EQ(r.problems.size(), 1);
    EXPECT_TRUE(r.problems[0].startsWith(u"[padress]"));
}

TEST_F(RtfReportTest, EmptyDataPrintsHeadersFootersAndZeroTotals) {
    // The section opens this table by its file name, so no alias is needed.
    makeTable(path(QStringLiteral("empty.dbf")), {});
    writeTemplate(
        QStringLiteral("[<empty.dbf]\\par шапка\\par [<kod]\\par г[kod]\\par [<detal]\\par "
                       "[name]\\par [detal>]\\par [kod>]\\par [<detal]\\par [name]\\par "
                       "[detal>]\\par підсумок [sum:txp] [cnt:txp]\\par [empty.dbf>]\\par "));
    const rtf::RtfResult r = render();
    ASSERT_TRUE(r.ok) << r.failure.toStdString();
    // With no records the group's header and the bands are left out, while the section's own text
    // is printed and the footer's sum and count show zero instead of blanks.
    EXPECT_EQ(body(), QStringLiteral(" шапка\\par підсумок 0.00 0\\par }"));
}

TEST_F(RtfReportTest, HeaderFontsTakeTheCharacterSet) {
    // Four fonts with character set 0: the first three get 204, the fourth keeps 0; the
    // rest of the header is copied as it was. Without a body the document is not opened.
    const QByteArray header =
        "{\\rtf1{\\fonttbl{\\f0\\fcharset0 A;}{\\f1\\fcharset0 B;}{\\f2 C;}"
        "{\\f3\\fcharset0 D;}}{\\colortbl;\\red1\\green2\\blue3;}\\pard";
    QFile f(path(QStringLiteral("zamov.sab")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(header);
    // Closing writes the buffered bytes to disk before the engine reads the file.
    f.close();
    // This mode permits opening, so the empty list checked below shows that the engine itself held
    // back.
    rtf::RtfResult r = render(rtf::kModeTemplateFolder);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(document(),
              "{\\rtf1{\\fonttbl{\\f0\\fcharset204 A;}{\\f1\\fcharset204 B;}{\\f2 C;}"
              "{\\f3\\fcharset0 D;}}{\\colortbl;\\red1\\green2\\blue3;}\\pard");
    EXPECT_TRUE(launcher_.opened.isEmpty());

    // Two fonts and no "\pard" at all: both rewritten, the whole template copied.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The second font has set 238, not 0, and is expected to become 204 as well.
    f.write(
        "{\\rtf1{\\fonttbl{\\f0\\fcharset0 A;}{\\f1\\fcharset238 B;}}{\\colortbl;\\red1;} текст}");
    f.close();
    r = render(rtf::kModeTemplateFolder);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(document(),
              "{\\rtf1{\\fonttbl{\\f0\\fcharset204 A;}{\\f1\\fcharset204 B;}}"
              "{\\colortbl;\\red1;} текст}");

    // One font and nothing after the font table: the body is still the body.
    openDocs();
    writeTemplate(QStringLiteral("[<alias:docs]\\par [kod]\\par [alias:docs>]\\par "),
                  "{\\rtf1{\\fonttbl{\\f0\\fcharset0 A;}}\\pard ");
    // The font table is followed directly by \pard, without a colour table. The raw bytes are
    // compared here, because the character set stands in the header that body() cuts away.
    r = render(rtf::kModeTemplateFolder);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(document(), "{\\rtf1{\\fonttbl{\\f0\\fcharset204 A;}}\\pard A\\par }");
}

TEST_F(RtfReportTest, ModesOpeningAndReplacing) {
    openDocs();
    writeTemplate(QStringLiteral("[<alias:docs]\\par [kod]\\par [alias:docs>]\\par "));
    // Mode 1: written into the template's folder and opened; a second run replaces it.
    rtf::RtfResult r = render(rtf::kModeTemplateFolder);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.document, path(QStringLiteral("out.rtf")));
    EXPECT_EQ(launcher_.opened, QStringList{r.document});
    // The first run has moved the record, so the table is rewound for the second run to print "A"
    // again.
    data_.find(QStringLiteral("docs"))->goTop();
    r = render(rtf::kModeTemplateFolder | rtf::kModeDoNotOpen);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(body(), QStringLiteral(" A\\par }"));
    // The count is still 1 from the first run: kModeDoNotOpen kept the second document closed.
    EXPECT_EQ(launcher_.opened.size(), 1);

    // Mode 0: the work folder is the current folder.
    QDir(dir_.path()).mkdir(QStringLiteral("cur"));
    env_.currentFolder = path(QStringLiteral("cur"));
    // The arguments are the command, template, mode, caption, character set and output name. Mode
    // 16 lacks the template-folder bit 1, so the document goes to the current folder although the
    // template lies elsewhere.
    r = rtf::rtfeport(QStringList{QStringLiteral("runrep"), path(QStringLiteral("zamov.sab")),
                                  QStringLiteral("16"), QString(), QStringLiteral("x"),
                                  QStringLiteral("out.rtf")},
                      env_);
    ASSERT_TRUE(r.ok) << r.failure.toStdString();
    EXPECT_EQ(r.document, path(QStringLiteral("cur/out.rtf")));

    // "rundial" opens the template and writes nothing.
    launcher_.opened.clear();
    // The document of the run before is removed first. Otherwise the last check could not tell
    // that this command wrote nothing.
    QFile::remove(r.document);
    // The command is given in capitals to show that its case does not matter.
    r = rtf::rtfeport(QStringList{QStringLiteral("RUNDIAL"), path(QStringLiteral("zamov.sab"))},
                      env_);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(launcher_.opened, QStringList{path(QStringLiteral("zamov.sab"))});
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("cur/out.rtf"))));
}

TEST_F(RtfReportTest, ArgumentDefaults) {
    rtf::RtfRun run =
        rtf::rtfRunFromArguments({QStringLiteral("runrep"), QStringLiteral(" t.sab ")});
    EXPECT_EQ(run.templatePath, u"t.sab");
    EXPECT_EQ(run.mode, 1);
    EXPECT_EQ(run.caption, u"RtfEPORT");
    EXPECT_EQ(run.charset, 204);
    // An empty caption and a character set that is not a number fall back to the same defaults,
    // while the arguments around them are still taken.
    run = rtf::rtfRunFromArguments({QStringLiteral("runrep"), QStringLiteral("t"),
                                    QStringLiteral("17"), QString(), QStringLiteral("abc"),
                                    QStringLiteral("o.rtf")});
    EXPECT_EQ(run.mode, 17);
    EXPECT_EQ(run.caption, u"RtfEPORT");
    EXPECT_EQ(run.charset, 204);
    EXPECT_EQ(run.outputName, u"o.rtf");
}

// One template body that must fail, with the exact text and the icon constant of the message box
// it leads to.
struct FailureCase {
    const char16_t* body;
    const char16_t* message;
    int icon;
};

TEST_F(RtfReportTest, FailuresLeaveNoDocument) {
    openDocs();
    // The text is long enough to be read as a table's header, so the failure comes from its
    // content and not from a short file.
    QFile bad(path(QStringLiteral("bad.dbf")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("this is not a table at all, just some text long enough to be read");
    bad.close();
    // An unclosed group shows the error icon, and the other four cases the exclamation icon. A
    // field without an opened section fails like plain text, since neither names a data source.
    const std::vector<FailureCase> cases = {
        {u"просто текст\\par ", u"Не знайдено імені файлу даних, чи аліасу!",
         platform::mb::IconExclamation},
        {u"[kod] текст\\par ", u"Не знайдено імені файлу даних, чи аліасу!",
         platform::mb::IconExclamation},
        {u"[<missing.dbf]\\par [kod]\\par [missing.dbf>]", u"Помилка відкриття шаблону звіту!",
         platform::mb::IconExclamation},
        {u"[<alias:nosuch]\\par [kod]\\par [alias:nosuch>]", u"Не найдены данные! Alias: nosuch",
         platform::mb::IconExclamation},
        {u"[<alias:docs]\\par [<kod]\\par [kod]\\par [alias:docs>]", u"Не найден конец группы kod",
         platform::mb::IconError},
    };
    for (const FailureCase& c : cases) {
        // An earlier document of the same name does not survive a failed run.
        QFile old(path(QStringLiteral("out.rtf")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("{\\rtf1 old}");
        old.close();
        // Clearing the log makes the count of one message apply to this case alone.
        messages_.clear();
        writeTemplate(QString::fromStdU16String(c.body));
        const rtf::RtfResult r = render();
        const QString expected = QString::fromStdU16String(c.message);
        EXPECT_FALSE(r.ok) << expected.toStdString();
        EXPECT_EQ(r.failure, expected);
        ASSERT_EQ(messages_.asked().size(), 1) << expected.toStdString();
        EXPECT_EQ(messages_.last().text, expected);
        // The factor 16 brings the number from iconOf() to the scale of the Icon constants.
        EXPECT_EQ(platform::mb::iconOf(messages_.last().type) * 16, c.icon);
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("out.rtf")))) << expected.toStdString();
    }

    // A data file that is not a table: the stop box with the caption, then the notice.
    messages_.clear();
    writeTemplate(QStringLiteral("[<bad.dbf]\\par [kod]\\par [bad.dbf>]"));
    rtf::RtfRun run;
    run.templatePath = path(QStringLiteral("zamov.sab"));
    run.mode = 17;
    run.caption = QStringLiteral("Замовлення");
    run.outputName = QStringLiteral("out.rtf");
    rtf::RtfResult r = rtf::rtfeport(run, env_);
    EXPECT_FALSE(r.ok);
    // Two boxes are expected: the first names the cause under the caption of the run, the second
    // says that the report could not be opened.
    ASSERT_EQ(messages_.asked().size(), 2);
    EXPECT_EQ(messages_.asked()[0].title, u"Замовлення");
    EXPECT_TRUE(messages_.asked()[0].text.startsWith(u"Открываемый файл: \n"));
    EXPECT_TRUE(messages_.asked()[0].text.endsWith(u"\n не является таблицой!"));
    EXPECT_EQ(messages_.asked()[1].text, u"Помилка відкриття шаблону звіту!");

    // A data file whose memo file is gone.
    messages_.clear();
    // Just the .dbf is copied. The table has a memo field, so the copy lacks the memo file it
    // needs.
    QFile::copy(path(QStringLiteral("docs.dbf")), path(QStringLiteral("nomemo.dbf")));
    writeTemplate(QStringLiteral("[<nomemo.dbf]\\par [kod]\\par [nomemo.dbf>]"));
    run.templatePath = path(QStringLiteral("zamov.sab"));
    r = rtf::rtfeport(run, env_);
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(messages_.asked().size(), 2);
    EXPECT_TRUE(messages_.asked()[0].text.startsWith(u"Не найден или испорчен мемо-файл для \n"))
        << messages_.asked()[0].text.toStdString();
    EXPECT_EQ(platform::mb::iconOf(messages_.asked()[0].type) * 16, platform::mb::IconError);
    EXPECT_EQ(messages_.asked()[1].text, u"Помилка відкриття шаблону звіту!");

    // No template.
    messages_.clear();
    // The run keeps its mode, caption and output name from the cases above. The notice about the
    // template is still titled "Повідомлення", not with that caption.
    run.templatePath = path(QStringLiteral("nosuch.sab"));
    r = rtf::rtfeport(run, env_);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(messages_.last().text, u"Незнайдено файл шаблону!");
    EXPECT_EQ(messages_.last().title, u"Повідомлення");
}

// Converts a file with LibreOffice into the folder; the converted file's path, or empty.
QString convertWithLibreOffice(const QString& soffice, const QString& file, const QString& to,
                               const QString& folder) {
    // A new profile per call keeps the conversion apart from a running LibreOffice and from
    // earlier settings. It is deleted on return.
    QTemporaryDir profile;
    QProcess p;
    p.start(soffice, {QStringLiteral("-env:UserInstallation=file://") + profile.path(),
                      QStringLiteral("--headless"), QStringLiteral("--convert-to"), to,
                      QStringLiteral("--outdir"), folder, file});
    if (!p.waitForFinished(120000)) return QString();
    // The target's part before the first colon is the extension: out.rtf with "txt:Text
    // (encoded):UTF8" gives out.txt. Whether that file exists decides the result, and the exit
    // code is not consulted.
    const QString out =
        folder + u'/' + QFileInfo(file).completeBaseName() + u'.' + to.section(u':', 0, 0);
    return QFile::exists(out) ? out : QString();
}

// The lines of text that LibreOffice reads out of an RTF document.
QStringList linesOfDocument(const QString& soffice, const QString& rtfFile, const QString& folder) {
    const QString txt =
        convertWithLibreOffice(soffice, rtfFile, QStringLiteral("txt:Text (encoded):UTF8"), folder);
    QFile f(txt);
    // A marker line instead of an empty list lets a failed comparison show that the conversion did
    // not work.
    if (txt.isEmpty() || !f.open(QIODevice::ReadOnly)) return {QStringLiteral("<not converted>")};
    QString text = QString::fromUtf8(f.readAll());
    // A byte order mark is not white space, so trimming would leave it in front of the first line
    // and spoil the comparison.
    text.remove(QChar(0xFEFF));
    QStringList lines = text.split(u'\n');
    for (QString& l : lines) l = l.trimmed();
    // Blank lines are dropped, so empty paragraphs do not matter to the tests. A null QString
    // equals an empty one, so this removes the lines that trimming left empty.
    lines.removeAll(QString());
    return lines;
}

// LibreOffice, an RTF reader we did not write, reads the document back as text.
TEST_F(RtfReportTest, LibreOfficeReadsTheDocument) {
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    VESSAR_NEED_PEER(!soffice.isEmpty(), "soffice is not installed");
    openDocs();
    writeTemplate(kGroupReport);
    ASSERT_TRUE(render().ok);
    // The same report as in GroupsBandsSumsAndCounts, now as a reader sees it: the escaped braces
    // of the third name come back as plain {x}.
    EXPECT_EQ(linesOfDocument(soffice, path(QStringLiteral("out.rtf")), dir_.path()),
              (QStringList{QStringLiteral("Звіт на 05.03.2026"), QStringLiteral("Група A"),
                           QStringLiteral("Закон 1 1.00"), QStringLiteral("Наказ 2 3.00"),
                           QStringLiteral("Разом 3.00"), QStringLiteral("Група B"),
                           QStringLiteral("Їжак {x} 4 4.00"), QStringLiteral("Разом 4.00"),
                           QStringLiteral("Всього 7.00, записів 3")}));
}

// A template written by a word processor (LibreOffice saving an HTML page as RTF, with its
// own paragraph groups, bold runs and Cyrillic as \uN escapes) renders, and reads back.
TEST_F(RtfReportTest, TemplateFromAWordProcessor) {
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    VESSAR_NEED_PEER(!soffice.isEmpty(), "soffice is not installed");
    QFile html(path(QStringLiteral("zamov.html")));
    ASSERT_TRUE(html.open(QIODevice::WriteOnly));
    // The angle brackets of the markers are written as entities, so LibreOffice reads them as text
    // and not as HTML tags. The bold name puts RTF formatting around an element.
    html.write(QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>"
                              "<p>[&lt;alias:docs]</p><p>Звіт на [_date_]</p><p>[&lt;detal]</p>"
                              "<p><b>[name]</b> [%05d:txp]</p><p>[detal&gt;]</p>"
                              "<p>Всього [sum:txp]</p><p>[alias:docs&gt;]</p></body></html>")
                   .toUtf8());
    // The file must be closed before the conversion, so that the other process finds its full
    // content.
    html.close();
    const QString tpl = convertWithLibreOffice(soffice, html.fileName(),
                                               QStringLiteral("rtf:Rich Text Format"), dir_.path());
    ASSERT_FALSE(tpl.isEmpty());
    openDocs();
    rtf::RtfRun run;
    // The template is the converted zamov.rtf, so the run is set up by hand: render() is fixed to
    // zamov.sab.
    run.templatePath = tpl;
    run.mode = rtf::kModeTemplateFolder | rtf::kModeDoNotOpen;
    run.outputName = QStringLiteral("out.rtf");
    const rtf::RtfResult r = rtf::rtfeport(run, env_);
    ASSERT_TRUE(r.ok) << r.failure.toStdString();
    EXPECT_TRUE(r.problems.isEmpty()) << r.problems.join(u'\n').toStdString();
    // The band gives one line per record, with %05d padding 1, 2 and 4 to five digits. The marker
    // lines leave no text behind.
    EXPECT_EQ(linesOfDocument(soffice, r.document, dir_.path()),
              (QStringList{QStringLiteral("Звіт на 05.03.2026"), QStringLiteral("Закон 00001"),
                           QStringLiteral("Наказ 00002"), QStringLiteral("Їжак {x} 00004"),
                           QStringLiteral("Всього 7.00")}));
}

}  // namespace
