#pragma once
// Base of the store cases: a fresh database of either kind with the schema
// created by a store object, and small helpers to build records and read rows.

#include "DbParamTest.h"
#include "act/CSDBAct.h"

#include <memory>
#include <string>
#include <vector>

class StoreTestBase : public DbParamTest
{
public:
    static std::shared_ptr<CSigMessage> Msg(uint32_t msgType, const std::string& sender, const std::string& recver,
                                            const std::string& msgId, uint32_t srvType, uint32_t saveType,
                                            const std::string& content = "content", uint64_t time = 1000);

protected:
    void SetUp() override
    {
        DbParamTest::SetUp();
        if (HasFatalFailure())
            return;
        Act = std::make_unique<CSDBAct>(Db.SDBConf());
        ASSERT_EQ(0, Act->Init());
    }


    // Single value of a query (first cell), "" when there is no row.
    std::string Value(const std::string& sql)
    {
        std::string v;
        EXPECT_EQ(0, Db.QueryValue(sql, v)) << sql;
        return v;
    }

    std::vector<std::vector<std::string>> Rows(const std::string& sql)
    {
        std::vector<std::vector<std::string>> rows;
        EXPECT_EQ(0, Db.Rows(sql, rows)) << sql;
        return rows;
    }

    // The first column of every row, in order.
    std::vector<std::string> Column(const std::string& sql)
    {
        std::vector<std::string> out;
        for (const auto& row : Rows(sql))
            out.push_back(row.empty() ? std::string() : row[0]);
        return out;
    }

    std::unique_ptr<CSDBAct> Act;
};

inline std::shared_ptr<CSigMessage> StoreTestBase::Msg(uint32_t msgType, const std::string& sender,
                                                       const std::string& recver, const std::string& msgId,
                                                       uint32_t srvType, uint32_t saveType,
                                                       const std::string& content, uint64_t time)
{
    auto m = std::make_shared<CSigMessage>();
    m->MsgType = msgType;
    m->SenderId = sender;
    m->RecverId = recver;
    m->SenderName = "name of " + sender;
    m->MsgId = msgId;
    m->SrvType = srvType;
    m->SaveType = saveType;
    m->Content = content;
    m->TimeCreat = time;
    return m;
}
