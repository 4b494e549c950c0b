#pragma once
// The rig of the update tests: a program folder with a catalogue, databases with their
// info tables, the key pair whose public half the program trusts, signed archives made with
// the signing tool, and the loopback update server.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <map>
#include <ostream>
#include <vector>

#include "../catalogue/testutil.h"
#include "catalogue/catalogue.h"
#include "platform/archiver.h"
#include "update/signature.h"
#include "update/statuslist.h"
#include "xbase/table.h"

namespace updtest {

using cattest::readFile;
using cattest::writeFile;

inline const QString k01 = QStringLiteral("VS_4417_2019_01_20190120");
inline const QString k02 = QStringLiteral("VS_4417_2019_02_20190220");
inline const QString k03 = QStringLiteral("VS_4417_2019_03_20190320");
inline const QString k04 = QStringLiteral("VS_4417_2019_04_20190420");

// The status lines as "[x] text" (ticked) or "[ ] text".
inline QStringList captions(const update::StatusList& s) {
    QStringList out;
    for (const update::StatusLine& l : s.lines())
        out << (l.lStatus ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) + l.cCaption;
    return out;
}

using cattest::makeTable;

// A column of every live row of a table, trimmed.
inline QStringList column(const QString& table, const QString& field) {
    QStringList out;
    auto t = xbase::Table::open(table, xbase::OpenMode::ReadOnly);
    if (!t) return {QStringLiteral("<%1>").arg(t.message())};
    xbase::Reader r(**t);
    while (r.next()) {
        auto v = r.value(field);
        out << (v ? v->asText().trimmed() : QStringLiteral("<?>"));
    }
    return out;
}

class Rig {
  public:
    Rig() {
        program = dir.path() + QStringLiteral("/prog/");
        QDir().mkpath(program + QStringLiteral("data"));
        keys = dir.path() + QStringLiteral("/keys/");
        QDir().mkpath(keys);
        EXPECT_TRUE(update::generateKeyPair(keys + QStringLiteral("private.pem"),
                                            program + QStringLiteral("data/updatekey.pem")));
        EXPECT_TRUE(update::generateKeyPair(keys + QStringLiteral("stranger.pem"),
                                            keys + QStringLiteral("stranger-public.pem")));
        EXPECT_TRUE(catalogue::Catalogue::create(program + QStringLiteral("bases.dbf")));
    }

    // A database folder with info (code, current update) and a documents table docs.dbf
    // (NAME), entered in the catalogue with dbpath folder + "dbsettings.dbf".
    QString addDatabase(const QString& name, const QString& code, const QString& crntupdate,
                        const QStringList& docs = {}) {
        const QString folder = dir.path() + QStringLiteral("/db/") + name + QLatin1Char('/');
        makeTable(folder + QStringLiteral("info.dbf"),
                  {QStringLiteral("ID"), QStringLiteral("NAME"), QStringLiteral("CRNTUPDATE")},
                  {{code, name, crntupdate}});
        std::vector<QStringList> rows;
        for (const QString& d : docs) rows.push_back({d});
        makeTable(folder + QStringLiteral("docs.dbf"), {QStringLiteral("NAME")}, rows);
        enter(name, folder + QStringLiteral("dbsettings.dbf"));
        return folder;
    }
    void enter(const QString& name, const QString& dbpath) {
        catalogue::CatalogueEntry e;
        e.id = QStringLiteral("id_") + name + QString::number(++entries_);
        e.parent = catalogue::kSupplierFolderId;
        e.name = name;
        e.itemtype = catalogue::kDatabase;
        e.dbpath = dbpath;
        EXPECT_TRUE(catalogue::Catalogue::inProgramFolder(program).insert(e));
    }

    // An archive of the named files (bare names), signed with the given key (none: unsigned).
    QString makeArchive(const QString& path, const std::map<QString, QByteArray>& files,
                        const QString& key = QStringLiteral("private.pem")) {
        QTemporaryDir staging;
        QStringList paths;
        for (const auto& [name, bytes] : files) {
            writeFile(staging.filePath(name), bytes);
            paths << staging.filePath(name);
        }
        QFile::remove(path);
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(platform::Archiver::add(path, paths));
        if (!key.isEmpty()) sign(path, key);
        return path;
    }
    // Signs through the signing program, as a publisher does.
    static int runSigner(const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(VESSAR_SIGNARCHIVE), args);
        p.waitForFinished(30000);
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    int sign(const QString& archive, const QString& key = QStringLiteral("private.pem")) {
        return runSigner({QStringLiteral("sign"), keys + key, archive});
    }

    // A database update archive: Content.txt and Info.txt, and further files.
    QString updateArchive(const QString& folder, const QString& code, const QString& script,
                          std::map<QString, QByteArray> more = {},
                          const QString& key = QStringLiteral("private.pem")) {
        more[QStringLiteral("Content.txt")] = script.toUtf8();
        more[QStringLiteral("Info.txt")] = code.toUtf8();
        return makeArchive(folder + QLatin1Char('/') + code + QStringLiteral(".zip"), more, key);
    }

    QTemporaryDir dir;
    QString program;
    QString keys;

  private:
    int entries_ = 0;
};

// A script that appends one document and moves the database on to code.
inline QString appendingScript(const QString& doc, const QString& code) {
    return QStringLiteral(
               "var t = vessar.open('docs.dbf');\n"
               "t.append({NAME: '%1'});\n"
               "t.close();\n"
               "vessar.setCurrentUpdate('%2');\n"
               "vessar.report('%1');\n")
        .arg(doc, code);
}

// The update server on loopback: python3's http.server over a folder.
class Server {
  public:
    explicit Server(const QString& root) {
        process_.setProgram(QStringLiteral("/usr/bin/python3"));
        process_.setArguments(
            {QStringLiteral(VESSAR_SOURCE_DIR "/tests/update/httpserver.py"), root});
        process_.start();
        if (process_.waitForReadyRead(10000)) port_ = process_.readLine().trimmed().toInt();
    }
    ~Server() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
    bool up() const { return port_ > 0; }

  private:
    QProcess process_;
    int port_ = 0;
};

}  // namespace updtest
