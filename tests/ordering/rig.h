#pragma once
// A program folder with the order templates and a small generated sample database.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "ordering/ordertables.h"
#include "platform/clock.h"
#include "sampledb/generator.h"

struct OrdersRig {
    QTemporaryDir tmp;
    QString prog, db;
    explicit OrdersRig(qint64 docs = 60, bool install = true) {
        prog = tmp.path() + QStringLiteral("/prog");
        db = prog + QStringLiteral("/bases/sample");
        EXPECT_TRUE(ordering::writeOrderTemplates(prog + QStringLiteral("/Orders")));
        sampledb::Options o;
        o.outDir = db;
        o.docs = docs;
        o.maxFiles = 0;
        auto made = sampledb::generate(o, platform::Clock::current());
        EXPECT_TRUE(made) << made.message().toStdString();
        if (install) {
            auto s = ordering::addorders(db, prog);
            EXPECT_TRUE(s) << s.message().toStdString();
        }
    }
};
