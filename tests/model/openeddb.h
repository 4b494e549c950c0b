#pragma once
// A test whose set-up writes the standard documents database and opens its configuration.

#include <gtest/gtest.h>

#include <memory>

#include "model/configuration.h"
#include "testdb.h"

class OpenedDbTest : public testing::Test {
  protected:
    void SetUp() override {
        testdb::standard(db_);
        ASSERT_TRUE(db_.write()) << testdb::TestDb::error.toStdString();
        auto c = db_.open();
        ASSERT_TRUE(c) << c.message().toStdString();
        config_ = std::move(*c);
    }

    testdb::TestDb db_;
    std::unique_ptr<model::Configuration> config_;
};
