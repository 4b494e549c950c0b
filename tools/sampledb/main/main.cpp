// sampledb --out DIR [--docs N] [--seed S] [--encipher | --encipher-keyed]
//          [--catalogue PROGRAMFOLDER] [--orders] [--flags 4417|4452|7719]
//          [--code 4417|4417wcr|7718|7719]
// Writes the sample documents database; see samples/README.md.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

#include "platform/clock.h"
#include "sampledb/flagdata.h"
#include "sampledb/generator.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sampledb"));
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Writes a sample documents database."));
    p.addHelpOption();
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("The database folder."),
                                 QStringLiteral("DIR"));
    const QCommandLineOption docs(QStringLiteral("docs"), QStringLiteral("Documents (3000)."),
                                  QStringLiteral("N"), QStringLiteral("3000"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed (1)."),
                                  QStringLiteral("S"), QStringLiteral("1"));
    const QCommandLineOption encipher(QStringLiteral("encipher"),
                                      QStringLiteral("Encipher caption and nameua."));
    const QCommandLineOption keyed(
        QStringLiteral("encipher-keyed"),
        QStringLiteral("Encipher caption and nameua with the keyed cipher (default key)."));
    const QCommandLineOption files(QStringLiteral("max-files"),
                                   QStringLiteral("Attached files written at most (1000)."),
                                   QStringLiteral("N"), QStringLiteral("1000"));
    const QCommandLineOption catalogue(
        QStringLiteral("catalogue"),
        QStringLiteral("Program folder whose bases.dbf gets the entry."),
        QStringLiteral("PROGRAMFOLDER"));
    const QCommandLineOption orders(
        QStringLiteral("orders"),
        QStringLiteral("Add the order tables with orders in every stage."));
    const QCommandLineOption flagData(
        QStringLiteral("flags"),
        QStringLiteral("Make it a database of that code (4417, 4452 or 7719) with documents "
                       "around every flag rule on today's date."),
        QStringLiteral("CODE"));
    const QCommandLineOption code(
        QStringLiteral("code"),
        QStringLiteral("Database code: 4417 (default), 4417wcr, 7718 (invoices), 7719 (clients)."),
        QStringLiteral("CODE"), QStringLiteral("4417"));
    p.addOptions({out, docs, seed, encipher, keyed, files, catalogue, orders, flagData, code});
    p.process(app);

    sampledb::Options o;
    o.outDir = p.value(out);
    bool okDocs = false, okSeed = false, okFiles = false;
    o.docs = p.value(docs).toLongLong(&okDocs);
    o.seed = p.value(seed).toULongLong(&okSeed);
    o.maxFiles = p.value(files).toInt(&okFiles);
    o.keyed = p.isSet(keyed);
    o.encipher = p.isSet(encipher) || o.keyed;
    o.catalogueFolder = p.value(catalogue);
    o.orders = p.isSet(orders);
    o.code = p.value(code);
    const QString flagCode = p.value(flagData);
    if ((p.isSet(flagData) && !sampledb::isFlagCode(flagCode)) || o.outDir.isEmpty() || !okDocs ||
        o.docs < 0 || !okSeed || !okFiles || o.maxFiles < 0 || !sampledb::knownCode(o.code)) {
        std::fprintf(stderr, "%s\n", qPrintable(p.helpText()));
        return 2;
    }
    QElapsedTimer timer;
    timer.start();
    auto r = sampledb::generate(o, platform::Clock::current());
    if (!r) {
        std::fprintf(stderr, "sampledb: %s\n", r.message().toLocal8Bit().constData());
        return 1;
    }
    if (!flagCode.isEmpty())
        if (auto s =
                sampledb::addFlagData(o.outDir, flagCode, platform::Clock::current().now().date());
            !s) {
            std::fprintf(stderr, "sampledb: %s\n", s.message().toLocal8Bit().constData());
            return 1;
        }
    std::printf("%lld documents, %lld files, %lld tables in %s (%.1f s)\n", (long long)r->docs,
                (long long)r->files, (long long)r->tables.size(), qPrintable(o.outDir),
                double(timer.elapsed()) / 1000.0);
    return 0;
}
