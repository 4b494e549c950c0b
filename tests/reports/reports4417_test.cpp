// The reports of database 4417 and of its variant 4417wcr over generated databases, checked
// against what expect.py reads from the same tables, and their documents as LibreOffice
// reads them.
#include "reports/reports4417.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>

#include "peers.h"
#include "platform/docx.h"
#include "rig.h"
#include "xbase/table.h"

using reports::After;
using reports::Params;
using reports::Reports4417;
using reportsrig::expected;
using reportsrig::Rig;
using reportsrig::table;

namespace {

const QString kTooMany =
    QStringLiteral("Знайдено занадто багато НД, відобразиться не повний список");

// The rows without their running numbers, after checking that those run 1, 2, 3...
QList<QStringList> unnumbered(const QList<QStringList>& rows) {
    QList<QStringList> out;
    for (int i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].value(0), QString::number(i + 1));
        out << rows[i].mid(1);
    }
    return out;
}

QList<QStringList> columns(const QList<QStringList>& rows, const QList<int>& keep) {
    QList<QStringList> out;
    for (const QStringList& r : rows) {
        QStringList c;
        for (int k : keep) c << r.value(k);
        out << c;
    }
    return out;
}

Params period(const char* from, const char* to, const QString& cls = QString()) {
    Params p;
    p.from = QDate::fromString(QString::fromLatin1(from), Qt::ISODate);
    p.to = QDate::fromString(QString::fromLatin1(to), Qt::ISODate);
    p.classId = cls;
    return p;
}

class Reports4417Test : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        rig_ = new Rig(QStringLiteral("4417"), 3200);
        // Replacements keyed by the replaced document's iff in docs_rx.id, as the reports
        // join them: two for one cancelled document.
        auto t = rig_->db->openTable(QStringLiteral("docs_rx"));
        ASSERT_TRUE(t);
        auto docs = rig_->db->openTable(QStringLiteral("docs"));
        {
            xbase::Reader r(**docs);
            int added = 0;
            while (r.next() && added < 1) {
                if (r.value(QStringLiteral("wd"))->isNull()) continue;
                const QString iff = r.value(QStringLiteral("iff"))->asText().trimmed();
                for (const char* rx : {"ДСТУ 9001:2025", "ДСТУ 9002:2025"})
                    ASSERT_TRUE((*t)->append(
                        {{QStringLiteral("iff"), xbase::Value::text(QStringLiteral("X"))},
                         {QStringLiteral("id"), xbase::Value::text(iff)},
                         {QStringLiteral("rx"), xbase::Value::text(QString::fromUtf8(rx))}}));
                replaced_ = iff;
                ++added;
            }
        }
        t->reset();
        docs->reset();
        rig_->reopen();
    }
    static void TearDownTestSuite() {
        delete rig_;
        rig_ = nullptr;
    }
    Reports4417 wizard(Reports4417::Variant v = Reports4417::Variant::Base) {
        return Reports4417(rig_->context(), v);
    }
    static Rig* rig_;
    static QString replaced_;
};
Rig* Reports4417Test::rig_ = nullptr;
QString Reports4417Test::replaced_;

TEST_F(Reports4417Test, FrameOfTheWizard) {
    auto w = wizard();
    EXPECT_EQ(w.titles().size(), 6);
    EXPECT_EQ(w.page(1), reports::Period);
    EXPECT_EQ(w.page(3), reports::Issue);
    EXPECT_EQ(w.page(4), reports::CardKind);
    EXPECT_EQ(w.page(5), reports::ListOrCount);
    EXPECT_EQ(w.page(6), reports::NoPage);
    EXPECT_TRUE(w.refusal(6).isEmpty());
    EXPECT_EQ(w.countCaption(), QStringLiteral("Кількісний аналіз"));
    EXPECT_EQ(wizard(Reports4417::Variant::Wcr).countCaption(),
              QStringLiteral("Кількістний аналіз"));
    for (const char* code : {"4417", "4417wcr", "7718", "7719"})
        EXPECT_TRUE(reports::hasWizard(QString::fromLatin1(code))) << code;
    EXPECT_FALSE(reports::hasWizard(QStringLiteral("4452")));
    EXPECT_FALSE(reports::wizardFor(QStringLiteral("../4417"), rig_->context()));
    // The issue names: two-digit years before 2000, the month without a leading zero.
    EXPECT_EQ(Reports4417::issueName(QStringLiteral("3"), 1999), QStringLiteral("ІПС 3-99"));
    EXPECT_EQ(Reports4417::issueName(QStringLiteral("3"), 2000), QStringLiteral("ІПС 3-2000"));
    EXPECT_EQ(Reports4417::issueName(QStringLiteral("12"), 1990), QStringLiteral("ІПС 12-90"));
}

TEST_F(Reports4417Test, EnteringIntoForceByPeriodClassAndLimit) {
    auto w = wizard();
    struct Case {
        const char *from, *to, *cls;
    } cases[] = {{"2019-01-01", "2021-06-30", ""},
                 {"2000-01-01", "2026-12-31", "13"},
                 {"2009-03-01", "2009-03-01", ""}};
    for (const Case& c : cases) {
        auto run = w.data1(period(c.from, c.to, QString::fromLatin1(c.cls)));
        const auto want =
            table(expected(rig_->folder, {QStringLiteral("r1"), QString::fromLatin1(c.from),
                                          QString::fromLatin1(c.to), QString::fromLatin1(c.cls),
                                          QStringLiteral("-")}));
        if (want.isEmpty()) {
            EXPECT_EQ(run.messages,
                      QStringList{QStringLiteral("За даною умовою незнайдено жодного НД")});
            EXPECT_EQ(run.after, After::Parameters);
            continue;
        }
        EXPECT_TRUE(run.messages.isEmpty()) << run.messages.join(u'|').toStdString();
        EXPECT_EQ(unnumbered(run.rows), want) << c.from << " " << c.cls;
        ASSERT_EQ(run.documents.size(), 1u);
        const Params p = period(c.from, c.to);
        EXPECT_EQ(run.heading.value(0),
                  QStringLiteral("НД, яким надано чинність за період з ") +
                      p.from.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" по ") +
                      p.to.toString(QStringLiteral("dd.MM.yyyy")) + u'.' +
                      (*c.cls ? QStringLiteral("(Класифікація - 13)") : QString()));
    }
    // Over every date: more than 3000 documents, the message and the first 3000 by iff.
    auto all = w.data1(period("1900-01-01", "2100-12-31"));
    const auto want = table(
        expected(rig_->folder, {QStringLiteral("r1"), QStringLiteral("1900-01-01"),
                                QStringLiteral("2100-12-31"), QString(), QStringLiteral("-")}));
    ASSERT_GT(want.size(), 3000);
    EXPECT_EQ(all.messages, QStringList{kTooMany});
    EXPECT_EQ(unnumbered(all.rows), want.mid(0, 3000));
    // The end before the start: no query.
    auto wrong = w.data1(period("2020-01-02", "2020-01-01"));
    EXPECT_EQ(wrong.messages, QStringList{QStringLiteral("Неправильно введені дати")});
    EXPECT_TRUE(wrong.documents.empty());
}

TEST_F(Reports4417Test, FavouritesOnly) {
    auto context = rig_->context();
    const auto every = table(
        expected(rig_->folder, {QStringLiteral("r1"), QStringLiteral("2015-01-01"),
                                QStringLiteral("2025-12-31"), QString(), QStringLiteral("-")}));
    ASSERT_GT(every.size(), 5);
    // Favourites: the documents of the first and the fourth row of that period, found by iff.
    QStringList ids;
    auto docs = rig_->db->openTable(QStringLiteral("docs"));
    xbase::Reader r(**docs);
    while (r.next()) {
        const QString caption = r.value(QStringLiteral("caption"))->asText().trimmed();
        if (caption == every[0][1] || caption == every[3][1])
            ids << r.value(QStringLiteral("iff"))->asText().trimmed();
    }
    QFile f(rig_->tmp.filePath(QStringLiteral("favourites.txt")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(ids.join(u'\n').toUtf8());
    f.close();
    context.favourites = ids;
    Reports4417 w(context, Reports4417::Variant::Base);
    Params p = period("2015-01-01", "2025-12-31");
    p.favouritesOnly = true;
    auto run = w.data1(p);
    EXPECT_EQ(
        unnumbered(run.rows),
        table(expected(rig_->folder, {QStringLiteral("r1"), QStringLiteral("2015-01-01"),
                                      QStringLiteral("2025-12-31"), QString(), f.fileName()})));
    EXPECT_EQ(run.rows.size(), 2);
    // No favourites: nothing found.
    Reports4417 none(rig_->context(), Reports4417::Variant::Base);
    auto empty = none.data1(p);
    EXPECT_EQ(empty.messages, QStringList{QStringLiteral("За даною умовою незнайдено жодного НД")});
    // The variant never restricts to the favourites.
    Reports4417 wcr(context, Reports4417::Variant::Wcr);
    EXPECT_EQ(wcr.data1(p).rows.size(), every.size());
}

TEST_F(Reports4417Test, CancelledWithTheirReplacements) {
    auto w = wizard();
    auto run = w.data6(period("1900-01-01", "2100-12-31"));
    const auto want =
        table(expected(rig_->folder, {QStringLiteral("r2"), QStringLiteral("1900-01-01"),
                                      QStringLiteral("2100-12-31"), QString()}));
    ASSERT_FALSE(want.isEmpty());
    EXPECT_EQ(columns(unnumbered(run.rows), {1, 5}), want);
    int twice = 0;
    for (const QStringList& r : run.rows)
        if (r[6].startsWith(QStringLiteral("ДСТУ 900"))) ++twice;
    EXPECT_EQ(twice, 2) << replaced_.toStdString();
    // Class codes beginning with a digit only.
    for (const QStringList& r : run.rows)
        for (const QString& code : r[1].split(u';', Qt::SkipEmptyParts))
            EXPECT_TRUE(code[0].isDigit());
}

TEST_F(Reports4417Test, ChangesOfOneIssue) {
    auto w = wizard();
    int checked = 0;
    for (auto [month, year, cls] : {std::tuple{9, 2015, ""}, std::tuple{8, 1995, ""},
                                    std::tuple{5, 2020, "13"}, std::tuple{1, 2024, ""}}) {
        Params p;
        p.monthText = QString::number(month);
        p.month = 11;  // the base wizard reads the text box
        p.year = year;
        p.classId = QString::fromLatin1(cls);
        const QString issue = Reports4417::issueName(QString::number(month), year);
        auto run = w.data4(p);
        const auto want = table(expected(rig_->folder, {QStringLiteral("r3"), issue, p.classId}));
        if (want.isEmpty()) {
            EXPECT_EQ(run.after, After::Parameters);
            continue;
        }
        ++checked;
        EXPECT_EQ(columns(unnumbered(run.rows), {0, 3, 4}), want) << issue.toStdString();
        EXPECT_EQ(run.heading.value(0),
                  QStringLiteral("Перелік НД, згідно ") + issue +
                      (*cls ? QStringLiteral(" (Класифікація - 13)") : QString()));
        EXPECT_EQ(run.heading.size(), 5);
    }
    EXPECT_GE(checked, 2);
    // The variant takes the month from the spinner.
    Reports4417 wcr(rig_->context(), Reports4417::Variant::Wcr);
    Params p;
    p.month = 9;
    p.monthText = QStringLiteral("1");
    p.year = 2015;
    EXPECT_EQ(wcr.data4(p).heading.value(0), QStringLiteral("Перелік НД, згідно ІПС 9-2015"));
}

TEST_F(Reports4417Test, LastUpdateAndFund) {
    auto w = wizard();
    auto last = w.data7();
    const QJsonArray want = expected(rig_->folder, {QStringLiteral("r6")}).toArray();
    ASSERT_FALSE(want.isEmpty());
    ASSERT_EQ(last.rows.size(), want.size());
    for (int i = 0; i < want.size(); ++i) EXPECT_EQ(last.rows[i][1], want[i].toString());
    auto fund = w.data5(Params{});
    const QJsonArray inFund = expected(rig_->folder, {QStringLiteral("r5"), QString()}).toArray();
    ASSERT_EQ(fund.rows.size(), inFund.size());
    for (int i = 0; i < inFund.size(); ++i) EXPECT_EQ(fund.rows[i][1], inFund[i].toString());
    EXPECT_EQ(fund.heading, QStringList{QStringLiteral("НД, наявні в фонді.")});
    Params cls;
    cls.classId = QStringLiteral("13");
    EXPECT_EQ(
        w.data5(cls).rows.size(),
        expected(rig_->folder, {QStringLiteral("r5"), QStringLiteral("13")}).toArray().size());
    // The count analysis: prefixes ascending, then the totals.
    Params counts;
    counts.option = 2;
    auto analysis = w.data5(counts);
    const auto perPrefix = table(expected(rig_->folder, {QStringLiteral("r5count")}));
    ASSERT_FALSE(perPrefix.isEmpty());
    ASSERT_EQ(analysis.rows.size(), perPrefix.size() + 1);
    EXPECT_EQ(columns(unnumbered(analysis.rows.mid(0, perPrefix.size())), {0, 1, 2, 3, 4, 5, 6}),
              perPrefix);
    long long all = 0;
    for (const QStringList& r : perPrefix) all += r[1].toLongLong();
    EXPECT_EQ(analysis.rows.last().value(2), QString::number(all));
}

TEST_F(Reports4417Test, CardsOfTheMarkedDocuments) {
    auto context = rig_->context();
    EXPECT_EQ(Reports4417(context, Reports4417::Variant::Base).data8(Params{}).messages,
              QStringList{QStringLiteral("Для друку карток не вибрано жодного документа")});
    context.marked = {{QStringLiteral("0000000003"), QString()},
                      {QStringLiteral("0000000001"), QString()},
                      {QStringLiteral("0000000002"), QString()}};
    Reports4417 w(context, Reports4417::Variant::Base);
    Params rus;
    rus.option = 2;
    auto run = w.data8(rus);
    ASSERT_EQ(run.documents.size(), 3u);
    auto docs = rig_->db->openTable(QStringLiteral("docs"));
    for (int i = 0; i < 3; ++i) {
        const uint32_t rec = i == 0 ? 3 : uint32_t(i);
        const QString caption = (*docs)->value(rec, QStringLiteral("caption"))->asText().trimmed();
        const QString tru = (*docs)->value(rec, QStringLiteral("tru"))->asText().trimmed();
        const QString tu = (*docs)->value(rec, QStringLiteral("tu"))->asText().trimmed();
        EXPECT_EQ(run.rows[i][0], caption);
        EXPECT_EQ(run.rows[i][2], tru.isEmpty() ? (tu.isEmpty() ? QString() : tu) : tru);
        EXPECT_EQ(run.rows[i][3],
                  QLocale::system().toString((*docs)->value(rec, QStringLiteral("dv"))->asDate(),
                                             QLocale::ShortFormat));
        EXPECT_EQ(run.rows[i][7], QStringLiteral("Зразкова база"));
    }
    // A missing card template stops the run before anything is made.
    context.programFolder = rig_->tmp.filePath(QStringLiteral("nowhere"));
    auto missing = Reports4417(context, Reports4417::Variant::Base).data8(rus);
    EXPECT_EQ(missing.messages, QStringList{QStringLiteral("Не знайдено шаблон картки")});
    EXPECT_EQ(missing.after, After::Waiting);
    EXPECT_TRUE(missing.documents.empty());
    auto list =
        Reports4417(context, Reports4417::Variant::Base).data1(period("2019-01-01", "2021-06-30"));
    EXPECT_EQ(list.messages, QStringList{QStringLiteral("Не знайдено шаблон звіту")});
    EXPECT_EQ(list.after, After::Waiting);
}

TEST_F(Reports4417Test, DocumentsReadBackByLibreOffice) {
    VESSAR_NEED_PEER(reportsrig::haveLibreOffice(), "LibreOffice is not installed");
    auto context = rig_->context();
    context.marked = {{QStringLiteral("0000000001"), QString()}};
    Reports4417 w(context, Reports4417::Variant::Base);
    auto list = w.data1(period("2019-01-01", "2021-06-30", QStringLiteral("13")));
    Params issue;
    issue.monthText = QStringLiteral("9");
    issue.year = 2015;
    auto changes = w.data4(issue);
    Params counts;
    counts.option = 2;
    auto analysis = w.data5(counts);
    auto card = w.data8(Params{});
    std::vector<reports::Document> all;
    for (auto* run : {&list, &changes, &analysis, &card})
        for (auto& d : run->documents) all.push_back(std::move(d));
    reports::ReportRun joined;
    joined.documents = std::move(all);
    const auto read = reportsrig::readRun(joined, rig_->tmp.path());
    ASSERT_EQ(read.size(), 4);
    for (const auto& r : read) ASSERT_TRUE(r.ok);
    // The list: the header's bookmarks, the heading, the heading row and the rows in order.
    EXPECT_TRUE(read[0].text.contains(QStringLiteral("База даних: Зразкова база")))
        << read[0].text.toStdString();
    EXPECT_TRUE(read[0].text.contains(QStringLiteral("Дата: 27.12.2026")));
    EXPECT_TRUE(read[0].text.contains(list.heading[0]));
    ASSERT_EQ(read[0].rows.size(), list.rows.size() + 1);
    EXPECT_EQ(read[0].rows[0],
              (QStringList{QStringLiteral("№"), QStringLiteral("Класифікація"),
                           QStringLiteral("Позначення"), QStringLiteral("Назва"),
                           QStringLiteral("Стан"), QStringLiteral("Дата надання чинності"),
                           QStringLiteral("Замінює документи")}));
    for (int i = 0; i < list.rows.size(); ++i) EXPECT_EQ(read[0].rows[i + 1], list.rows[i]);
    // The issue's heading lines, each a paragraph, before the table.
    for (const QString& line : changes.heading)
        EXPECT_TRUE(read[1].text.contains(line)) << line.toStdString();
    EXPECT_LT(read[1].text.indexOf(changes.heading[1]),
              read[1].text.indexOf(changes.heading.last()));
    EXPECT_EQ(read[1].rows.value(0).value(4), QStringLiteral("Тип оновлення"));
    EXPECT_EQ(read[1].rows.size(), changes.rows.size() + 1);
    // The count table: heading row, a row per prefix, the totals row of the template.
    ASSERT_EQ(read[2].rows.size(), analysis.rows.size() + 1);
    EXPECT_EQ(read[2].rows[1], analysis.rows[0]);
    EXPECT_EQ(read[2].rows.last().value(1), QStringLiteral("Разом"));
    EXPECT_EQ(read[2].rows.last().value(2), analysis.rows.last().value(2));
    // The card: every bookmark after its label.
    EXPECT_TRUE(read[3].text.contains(QStringLiteral("Позначення: ") + card.rows[0][0]))
        << read[3].text.toStdString();
    EXPECT_TRUE(read[3].text.contains(QStringLiteral("Стан: ") + card.rows[0][4]));
    EXPECT_TRUE(read[3].text.contains(QStringLiteral("База даних: Зразкова база")));
}

// The variant over the same content stored enciphered: it always deciphers, so its lists
// equal those of the plain database.
TEST(Reports4417Wcr, DeciphersWhatItShows) {
    Rig wcr(QStringLiteral("4417wcr"), 500);
    Rig plain(QStringLiteral("4417"), 500);
    auto context = wcr.context();
    context.isen = false;  // deciphered whatever the flag says
    Reports4417 w(context, Reports4417::Variant::Wcr);
    auto run = w.data1(period("2010-01-01", "2026-12-31"));
    const auto want = table(
        expected(plain.folder, {QStringLiteral("r1"), QStringLiteral("2010-01-01"),
                                QStringLiteral("2026-12-31"), QString(), QStringLiteral("-")}));
    ASSERT_FALSE(want.isEmpty());
    EXPECT_EQ(unnumbered(run.rows), want);
    // The last update, ordered by the deciphered designation.
    auto last = w.data7();
    const QJsonArray sorted = expected(plain.folder, {QStringLiteral("r6")}).toArray();
    ASSERT_EQ(last.rows.size(), sorted.size());
    for (int i = 0; i < sorted.size(); ++i) EXPECT_EQ(last.rows[i][1], sorted[i].toString());
    // The base wizard deciphers when the database says it enciphers...
    context.isen = true;
    Reports4417 flagged(context, Reports4417::Variant::Base);
    EXPECT_EQ(unnumbered(flagged.data1(period("2010-01-01", "2026-12-31")).rows), want);
    // ...and with the flag off writes the stored text.
    context.isen = false;
    Reports4417 base(context, Reports4417::Variant::Base);
    auto stored = base.data1(period("2010-01-01", "2026-12-31"));
    ASSERT_EQ(stored.rows.size(), run.rows.size());
    EXPECT_NE(stored.rows[0][3], run.rows[0][3]);
}

}  // namespace

// A customised Word template in Reports takes the built-in one's place: made into .docx beside
// it once (not again while the .dot is unchanged), its own texts and bookmarks kept, and the
// report built on it reads back in LibreOffice with the bookmarks filled. Without a .dot the
// built-in template serves.
TEST(Reports4417Templates, CustomisedDotTemplateIsConvertedOnceAndUsed) {
    VESSAR_NEED_PEER(reportsrig::haveLibreOffice(), "LibreOffice is not installed");
    Rig rig(QStringLiteral("4417"), 400);
    const QString reportsDir = rig.prog + QStringLiteral("/Reports");
    const QString builtIn = reportsDir + QStringLiteral("/zvit1_1.docx");
    QFile original(builtIn);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray builtInBytes = original.readAll();
    original.close();

    // The installation's template, written by a word processor as Word 97 .dot.
    {
        auto doc = platform::DocxDocument::blank();
        doc.setHeader(
            {{QStringLiteral("Фонд установи «Зразок». База даних: "), QStringLiteral("base")},
             {QStringLiteral(" На дату: "), QStringLiteral("today")}});
        const QString made = rig.tmp.path() + QStringLiteral("/ZVIT1_1.docx");
        ASSERT_TRUE(doc.save(made));
        QProcess p;
        p.start(QStandardPaths::findExecutable(QStringLiteral("soffice")),
                {QStringLiteral("-env:UserInstallation=file://") + rig.tmp.path() +
                     QStringLiteral("/lo-dot"),
                 QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                 QStringLiteral("dot:MS Word 97 Vorlage"), QStringLiteral("--outdir"), reportsDir,
                 made});
        ASSERT_TRUE(p.waitForFinished(180000));
        ASSERT_TRUE(QFileInfo::exists(reportsDir + QStringLiteral("/ZVIT1_1.dot")))
            << p.readAllStandardError().constData();
    }
    const QDateTime dotTime = QFileInfo(reportsDir + QStringLiteral("/ZVIT1_1.dot")).lastModified();

    Reports4417 w(rig.context(), Reports4417::Variant::Base);
    auto list = w.data1(period("2000-01-01", "2030-12-31"));
    ASSERT_FALSE(list.documents.empty()) << list.messages.join(u' ').toStdString();
    ASSERT_FALSE(list.rows.isEmpty());
    QFile converted(builtIn);
    ASSERT_TRUE(converted.open(QIODevice::ReadOnly));
    EXPECT_NE(converted.readAll(), builtInBytes);
    converted.close();
    const QDateTime convertedAt = QFileInfo(builtIn).lastModified();
    EXPECT_GE(convertedAt, dotTime);

    const auto read = reportsrig::readRun(list, rig.tmp.path() + QStringLiteral("/read"));
    ASSERT_EQ(read.size(), 1);
    ASSERT_TRUE(read[0].ok);
    EXPECT_TRUE(
        read[0].text.contains(QStringLiteral("Фонд установи «Зразок». База даних: Зразкова база")))
        << read[0].text.toStdString();
    EXPECT_TRUE(read[0].text.contains(QStringLiteral("На дату: 27.12.2026")));
    ASSERT_EQ(read[0].rows.size(), list.rows.size() + 1);
    for (int i = 0; i < list.rows.size(); ++i) EXPECT_EQ(read[0].rows[i + 1], list.rows[i]);

    // Once: a second report leaves the converted template as it is.
    auto again = w.data1(period("2000-01-01", "2030-12-31"));
    EXPECT_FALSE(again.documents.empty());
    EXPECT_EQ(QFileInfo(builtIn).lastModified(), convertedAt);
    // The other reports, without a .dot of theirs, keep the built-in templates.
    EXPECT_FALSE(QFileInfo::exists(reportsDir + QStringLiteral("/zvit1_2.dot")));
}
