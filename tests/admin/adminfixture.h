#pragma once
// A program folder with a catalogue of databases, a run context and scripted messages for
// the tests of the administration object.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "admin/admin.h"
#include "admin/admintables.h"
#include "catalogue/catalogue.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/runcontext.h"
#include "xbase/table.h"

namespace admintest {

struct Program {
    QTemporaryDir dir;
    QString root;
    platform::RunContext ctx;
    platform::ScriptedMessages messages;
    platform::ManualClock clock{QDateTime(QDate(2026, 3, 10), QTime(10, 0))};
    std::vector<QString> baseFolders;  // database folders with a trailing '/'

    // `bases` databases with settings files, then one folder row.
    explicit Program(int bases = 0, bool folderRow = true) {
        root = dir.path() + u'/';
        QDir(root).mkpath(QStringLiteral("data"));
        catalogue::Catalogue cat(root + QStringLiteral("bases.dbf"));
        (void)catalogue::Catalogue::create(cat.path());
        for (int i = 0; i < bases; ++i) addBase(i);
        if (folderRow) {
            catalogue::CatalogueEntry f;
            f.id = QStringLiteral("_FOLDER001");
            f.parent = QStringLiteral("user");
            f.name = QStringLiteral("Тека");
            f.itemtype = catalogue::kFolder;
            (void)cat.insert(f);
        }
        ctx = *platform::RunContext::forProgramFolder(root);
        ctx.messages = &messages;
        ctx.gmultiuser = true;
    }

    QString addBase(int i) {
        const QString folder = root + QStringLiteral("db%1/").arg(i);
        QDir().mkpath(folder);
        QFile f(folder + QStringLiteral("dbsettings.dbf"));
        (void)f.open(QIODevice::WriteOnly);
        catalogue::CatalogueEntry e;
        e.id = QStringLiteral("_BASE%1").arg(i, 5, 10, QChar('0'));
        e.parent = QStringLiteral("user");
        e.name = QStringLiteral("База %1").arg(i);
        e.itemtype = catalogue::kDatabase;
        e.dbpath = folder + QStringLiteral("dbsettings.dbf");
        (void)catalogue::Catalogue(root + QStringLiteral("bases.dbf")).insert(e);
        baseFolders.push_back(folder);
        return folder;
    }

    QString baseId(int i) const { return QStringLiteral("_BASE%1").arg(i, 5, 10, QChar('0')); }
    QString ws() const { return admin::adminFolder(ctx.drvessar); }

    std::unique_ptr<admin::admin> object() {
        auto a = std::make_unique<admin::admin>(ctx, admin::AdminHooks{}, &clock);
        a->setPasswordIterations(1000);
        a->setMachineName(QStringLiteral("WS1"));
        return a;
    }
};

// Live rows of a table as text maps (field name lower case → trimmed text).
std::vector<std::map<QString, QString>> rows(const QString& path);
platform::Status appendRow(const QString& path, const xbase::FieldValues& v);

// What /usr/bin/python3 prints for a script with arguments.
QByteArray python(const QByteArray& script, const QStringList& args);
bool havePython(const char* module);

}  // namespace admintest
