#pragma once
// Base of the cases that run once on MariaDB and once on SQLite.

#include "TestDb.h"

#include <gtest/gtest.h>

class DbParamTest : public testing::TestWithParam<TestDbKind>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Db.Create(GetParam())) << Db.Error();
    }
    bool IsMysql() const { return GetParam() == TestDbKind::MariaDB; }

    TestDb Db;
};

struct DbKindNamer
{
    std::string operator()(const testing::TestParamInfo<TestDbKind>& info) const
    {
        return TestDbKindName(info.param);
    }
};

#define INSTANTIATE_ON_BOTH_DATABASES(Suite)                                                        \
    INSTANTIATE_TEST_SUITE_P(BothDatabases, Suite,                                                  \
                             testing::Values(TestDbKind::MariaDB, TestDbKind::SQLite), DbKindNamer())
