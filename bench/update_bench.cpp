// Applying a signed update archive whose script appends VESSAR_BENCH_DOCS documents (100 000
// by default) to an indexed documents table and rebuilds its indexes, through the whole
// update step (signature check, unpack, script, kept copies), side by side with the same
// append and reindex done straight on the table engine.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "benchcommon.h"
#include "catalogue/catalogue.h"
#include "platform/archiver.h"
#include "update/signature.h"
#include "update/updaterun.h"
#include "xbase/table.h"
#include "xbase/tableindex.h"

namespace {

// Names the archive and is also what its script records as the current update; the info table
// starts out with the code of the month before.
const QString kCode = QStringLiteral("VS_4417_2019_02_20190220");

// Used for docs.dbf and newdocs.dbf alike, so the append finds every field under the same name,
// type and length.
xbase::TableSpec docsSpec() {
    xbase::TableSpec spec;
    spec.fields = {{QStringLiteral("NAME"), xbase::FieldType::Character, 80},
                   {QStringLiteral("NUM"), xbase::FieldType::Character, 20},
                   {QStringLiteral("DATE"), xbase::FieldType::Date, 8}};
    return spec;
}

// Everything both benches need, made once: a pristine database, a signed archive and a catalogue
// entry that leads to the working copy in db. The benches change only that copy, and reset
// restores it before each pass. ok stays false after any early return.
struct Rig {
    QTemporaryDir tmp;
    QString program, db, pristine, arch, source;
    int docs = 100000;
    bool ok = false;

    Rig() {
        const int n = qEnvironmentVariableIntValue("VESSAR_BENCH_DOCS");
        if (n > 0) docs = n;
        // The folder names end in a slash because file names are simply appended to them further
        // on.
        program = tmp.path() + QStringLiteral("/prog/");
        db = tmp.path() + QStringLiteral("/db/");
        pristine = tmp.path() + QStringLiteral("/pristine/");
        arch = tmp.path() + QStringLiteral("/arch/");
        for (const QString& d : {program + QStringLiteral("data"), db, pristine, arch})
            QDir().mkpath(d);
        // private.pem signs the archive below and stays outside the program folder, while
        // updatekey.pem lies in the data folder under the program folder that UpdateRun is given.
        bench::mustWork(update::generateKeyPair(tmp.path() + QStringLiteral("/private.pem"),
                                                program + QStringLiteral("data/updatekey.pem")));
        // The database: info and an indexed documents table of 1000 rows.
        {
            // The tables live only in this block, so they are closed before reset copies their
            // files.
            xbase::TableSpec info;
            info.fields = {{QStringLiteral("ID"), xbase::FieldType::Character, 4},
                           {QStringLiteral("CRNTUPDATE"), xbase::FieldType::Character, 40}};
            auto t = xbase::Table::create(pristine + QStringLiteral("info.dbf"), info);
            if (!t) return;
            bench::mustWork(
                (*t)->append({{QStringLiteral("ID"), xbase::Value::text(QStringLiteral("4417"))},
                              {QStringLiteral("CRNTUPDATE"),
                               xbase::Value::text(QStringLiteral("VS_4417_2019_01_20190120"))}}));
            auto d = xbase::Table::create(pristine + QStringLiteral("docs.dbf"), docsSpec());
            if (!d) return;
            for (int i = 0; i < 1000; ++i) bench::mustWork((*d)->append(row(i)));
            bench::mustWork(
                (*d)->createTag({QStringLiteral("NAME"), QStringLiteral("UPPER(NAME)")}));
            // The tags are made in the pristine copy, so both benches start with the same three
            // indexes already in place.
            bench::mustWork((*d)->createTag({QStringLiteral("NUM"), QStringLiteral("NUM")}));
            bench::mustWork(
                (*d)->createTag({QStringLiteral("DATE"), QStringLiteral("DTOS(DATE)")}));
        }
        // The archive: the new documents and the script.
        QTemporaryDir staging;
        // staging is removed when the constructor ends, so the table is copied out further down
        // and source is pointed at the copy, which the direct bench reads.
        source = staging.filePath(QStringLiteral("newdocs.dbf"));
        {
            auto s = xbase::Table::create(source, docsSpec());
            if (!s) return;
            // Numbering goes on from 1000, after the rows 0 to 999 already in the table, so no NUM
            // value occurs twice.
            for (int i = 0; i < docs; ++i) bench::mustWork((*s)->append(row(1000 + i)));
        }
        QFile script(staging.filePath(QStringLiteral("Content.txt")));
        script.open(QIODevice::WriteOnly);
        // The script does the same append and reindex as the direct bench. Setting the current
        // update comes on top and is part of what the ratio measures.
        script.write(QStringLiteral("var t = vessar.open('docs.dbf');\n"
                                    "t.appendFrom('newdocs.dbf');\n"
                                    "t.reindex();\n"
                                    "t.close();\n"
                                    "vessar.setCurrentUpdate('%1');\n")
                         .arg(kCode)
                         .toUtf8());
        // Closing writes out the buffered text; the archiver is given only the file's name and
        // would otherwise find it incomplete.
        script.close();
        QFile info(staging.filePath(QStringLiteral("Info.txt")));
        info.open(QIODevice::WriteOnly);
        info.write("bench");
        info.close();
        const QString zip = arch + kCode + QStringLiteral(".zip");
        if (!platform::Archiver::add(zip, {source, script.fileName(), info.fileName()})) return;
        // The signature comes last, when the archive has all its files, because it has to match
        // the finished contents.
        if (!update::signArchive(zip, tmp.path() + QStringLiteral("/private.pem"))) return;
        QFile::copy(source, tmp.path() + QStringLiteral("/newdocs.dbf"));
        source = tmp.path() + QStringLiteral("/newdocs.dbf");
        bench::mustWork(catalogue::Catalogue::create(program + QStringLiteral("bases.dbf")));
        catalogue::CatalogueEntry e;
        e.id = QStringLiteral("bench");
        e.parent = catalogue::kSupplierFolderId;
        e.name = QStringLiteral("bench");
        // The entry ties the program folder to the working copy: UpdateRun is given only the
        // program folder and the archive folder, never db itself.
        e.dbpath = db + QStringLiteral("dbsettings.dbf");
        ok = bool(catalogue::Catalogue::inProgramFolder(program).insert(e));
    }
    // The multiplier scatters the names so that they do not arrive in index order. Row 1000 gives
    // 7919000 % 1000003 = 918979 as its name's number, ДСТУ 1000 and the date 2002-09-27. The
    // dates repeat after 7000 rows, so the DATE tag holds many equal keys.
    static xbase::FieldValues row(int i) {
        return {{QStringLiteral("NAME"),
                 xbase::Value::text(QStringLiteral("Документ номер %1").arg(i * 7919 % 1000003))},
                {QStringLiteral("NUM"), xbase::Value::text(QStringLiteral("ДСТУ %1").arg(i))},
                {QStringLiteral("DATE"), xbase::Value::date(QDate(2000, 1, 1).addDays(i % 7000))}};
    }
    // Removes the whole folder instead of overwriting files, so nothing a former pass left there
    // remains. The copy takes in every pristine file, tables and indexes together, since an index
    // from another pass would not fit the restored rows.
    void reset() {
        QDir(db).removeRecursively();
        QDir().mkpath(db);
        for (const QString& n : QDir(pristine).entryList(QDir::Files))
            QFile::copy(pristine + n, db + n);
    }
};

Rig& rig() {
    static Rig r;
    return r;
}

void BM_UpdateArchive(benchmark::State& state) {
    Rig& r = rig();
    if (!r.ok) return state.SkipWithError("no rig");
    for (auto _ : state) {
        // Restoring the database and setting up the run are kept out of the timing. The status
        // list is new in each pass, so the check below sees the lines of this run only.
        state.PauseTiming();
        r.reset();
        update::StatusList status;
        update::UpdateServices s;
        s.programFolder = r.program;
        update::UpdateRun run(s, status);
        state.ResumeTiming();
        run.baseupdate(r.arch, false);
        // The size is tested first because the second line is the one examined; with fewer lines
        // there is no result to read and the pass counts as failed.
        if (status.lines().size() < 2 || !status.lines()[1].lStatus)
            return state.SkipWithError("update failed");
    }
    state.counters["docs"] = r.docs;
}

void BM_DirectAppendReindex(benchmark::State& state) {
    Rig& r = rig();
    if (!r.ok) return state.SkipWithError("no rig");
    for (auto _ : state) {
        state.PauseTiming();
        r.reset();
        state.ResumeTiming();
        // Both tables are opened with the clock running and closed at the end of the pass, before
        // it stops, so opening and closing count here as they do inside the update.
        auto t = xbase::Table::open(r.db + QStringLiteral("docs.dbf"), xbase::OpenMode::Exclusive);
        auto s = xbase::Table::open(r.source, xbase::OpenMode::ReadOnly);
        if (!t || !s) return state.SkipWithError("not opened");
        xbase::Reader reader(**s);
        while (reader.next()) {
            xbase::FieldValues fv;
            // Each value is paired with the source field's name, so the append goes by name and
            // not by position.
            for (int i = 0; i < (*s)->fieldCount(); ++i)
                fv.emplace_back((*s)->field(i).name, *reader.value(i));
            if (!(*t)->append(fv)) return state.SkipWithError("append failed");
        }
        if (!(*t)->reindex()) return state.SkipWithError("reindex failed");
    }
}

// A single pass each, as one already appends all the documents and rebuilds the indexes.
BENCHMARK(BM_UpdateArchive)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DirectAppendReindex)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter(
        "update/direct", {{"append and reindex", "BM_UpdateArchive", "BM_DirectAppendReindex"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
