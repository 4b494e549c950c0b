/*
 * Builds a temporary program folder with report templates and a generated database, then supplies
 * what a test needs to compare a report with two outside readers. A test constructs Rig, passes
 * context() to the report code and saves the result through readRun(), which has LibreOffice turn
 * the documents into text and table rows. The expected side comes from expected(), whose JSON
 * table() flattens into the same lists of strings. Rig owns the files, the open database and the
 * cipher that the context points to.
 */
#pragma once
// A program folder with the wizards' templates and a generated sample database of a code; the
// independent reader of the tables (expect.py over dbfread) and LibreOffice's reading of the
// documents the reports write.

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>
#include <memory>

#include "model/cription.h"
#include "platform/clock.h"
#include "reports/reportset.h"
#include "reports/templates.h"
#include "sampledb/generator.h"
#include "xbase/database.h"

// Texts print as text in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace reportsrig {

// Members are destroyed in reverse order, so the database is closed before tmp deletes the folder
// under it.
struct Rig {
    QTemporaryDir tmp;
    QString prog, folder;
    std::unique_ptr<xbase::Database> db;
    bool scrambler = true;
    std::unique_ptr<model::Cription> cipher;

    // Uses EXPECT because gtest's ASSERT macros cannot return from a constructor. After a failed
    // step the object still exists, possibly with a null db.
    Rig(const QString& code, qint64 docs, uint64_t seed = 7) {
        prog = tmp.path() + QStringLiteral("/prog");
        folder = prog + QStringLiteral("/bases/") + code;
        EXPECT_TRUE(reports::writeWizardTemplates(prog + QStringLiteral("/Reports")));
        sampledb::Options o;
        o.outDir = folder;
        o.docs = docs;
        o.seed = seed;
        o.maxFiles = 0;
        o.code = code;
        auto made = sampledb::generate(o, platform::Clock::current());
        EXPECT_TRUE(made) << made.message().toStdString();
        reopen();
        cipher = std::make_unique<model::Cription>(scrambler);
    }
    void reopen() {
        // The old database is closed before the same files are opened again. If opening fails, db
        // stays null instead of keeping the earlier state.
        db.reset();
        auto d = xbase::Database::open(folder + QStringLiteral("/edb.dbc"));
        EXPECT_TRUE(d) << d.message().toStdString();
        if (d) db = std::move(*d);
    }
    // The context borrows raw pointers to the database and the cipher. It must not outlive the
    // Rig, and one taken before reopen() points to a closed database.
    reports::ReportContext context() const {
        reports::ReportContext c;
        c.db = db.get();
        c.programFolder = prog;
        const model::Cription* k = cipher.get();
        c.decipher = [k](const QString& s) { return k->Decrypt(s); };
        c.dbmem = QStringLiteral("Зразкова база");
        c.today = QDate(2026, 12, 27);
        return c;
    }
};

// expect.py's answer for a report over a database folder.
inline QJsonValue expected(const QString& folder, const QStringList& args) {
    QProcess p;
    p.start(
        QStringLiteral("/usr/bin/python3"),
        QStringList{QStringLiteral(VESSAR_SOURCE_DIR "/tests/reports/expect.py"), folder} + args);
    // A script that does not start or finish within two minutes gives a null value, without
    // failing the test here.
    if (!p.waitForFinished(120000)) return QJsonValue();
    const QByteArray out = p.readAllStandardOutput();
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // The brackets let a lone number or string parse as an array element: 5 is read as [5] and
    // comes back as 5. Empty output gives an undefined value.
    return QJsonDocument::fromJson("[" + out + "]").array().at(0);
}

// Numbers become text so that rows compare with cells read from a document: 3 gives "3". A number
// with a fraction would give "0", since toInt() falls back to its default.
inline QList<QStringList> table(const QJsonValue& v) {
    QList<QStringList> out;
    for (const QJsonValue& row : v.toArray()) {
        QStringList cells;
        for (const QJsonValue& c : row.toArray())
            cells << (c.isString() ? c.toString() : QString::number(c.toInt()));
        out << cells;
    }
    return out;
}

// A document as LibreOffice reads it: its text (page header included) and its tables' rows.
struct Read {
    QString text;
    QList<QStringList> rows;  // every row of every table, in order
    bool ok = false;
};

inline bool haveLibreOffice() {
    return !QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty();
}

// Converts the documents to HTML in one run of LibreOffice.
inline QList<Read> readByLibreOffice(const QStringList& docx, const QString& work) {
    QList<Read> out;
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    const QString dir = work + QStringLiteral("/lo-out");
    QDir().mkpath(dir);
    QProcess p;
    p.start(soffice, QStringList{QStringLiteral("-env:UserInstallation=file://") + work +
                                     QStringLiteral("/lo"),
                                 QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                                 QStringLiteral("html"), QStringLiteral("--outdir"), dir} +
                         docx);
    p.waitForFinished(240000);
    // The result has one entry per input, in input order. A document that was not converted keeps
    // its place with ok false.
    for (const QString& f : docx) {
        Read r;
        QFile h(QDir(dir).filePath(QFileInfo(f).completeBaseName() + QStringLiteral(".html")));
        if (h.open(QIODevice::ReadOnly)) {
            const QString html = QString::fromUtf8(h.readAll());
            QTextDocument doc;
            doc.setHtml(html);
            r.text = doc.toPlainText();
            // The lazy match ends a row at the first closing tag, so a table nested in a cell
            // would cut the outer row short.
            static const QRegularExpression tr(QStringLiteral("<tr[^>]*>(.*?)</tr>"),
                                               QRegularExpression::DotMatchesEverythingOption);
            static const QRegularExpression td(QStringLiteral("<t[dh][^>]*>(.*?)</t[dh]>"),
                                               QRegularExpression::DotMatchesEverythingOption);
            for (auto m = tr.globalMatch(html); m.hasNext();) {
                const QString row = m.next().captured(1);
                QStringList cells;
                for (auto c = td.globalMatch(row); c.hasNext();) {
                    // Parsing the cell as HTML drops inner tags and resolves entities: "<p>A
                    // &amp;amp; B</p>" gives "A & B".
                    QTextDocument cell;
                    cell.setHtml(c.next().captured(1));
                    cells << cell.toPlainText().trimmed();
                }
                r.rows << cells;
            }
            r.ok = true;
        }
        out << r;
    }
    return out;
}

// Saves the documents of a run into a folder and reads them back.
inline QList<Read> readRun(reports::ReportRun& run, const QString& work) {
    QStringList files;
    QDir().mkpath(work);
    for (size_t i = 0; i < run.documents.size(); ++i) {
        // Names count from 1 and must differ in their base part, because the HTML files are found
        // by it: doc1.docx becomes doc1.html.
        const QString f = work + QStringLiteral("/doc%1.docx").arg(i + 1);
        EXPECT_TRUE(run.documents[i].doc.save(f));
        files << f;
    }
    return readByLibreOffice(files, work);
}

}  // namespace reportsrig
