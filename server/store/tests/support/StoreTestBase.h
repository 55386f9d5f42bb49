#pragma once
// Base of the store cases: a fresh database of either kind with the schema
// created by a store object, and small helpers to build and store records and
// read rows.

#include "DbParamTest.h"
#include "act/CSDBAct.h"

#include <memory>
#include <string>
#include <vector>

// Message kinds by the MsgType value that names them, and their tables.
constexpr uint32_t kUser = 1;
constexpr uint32_t kGroup = 2;
constexpr uint32_t kBCast = 3;

inline const char* TableOf(uint32_t kind)
{
    return kind == kUser ? "msg_user" : kind == kGroup ? "msg_group" : "msg_bcast";
}

// One message of a case's stored set (saved with SaveType 1, content "c").
struct StoredMsg
{
    uint32_t kind;
    const char* id;
    const char* sender;
    const char* recver;
    uint32_t srv;
    uint64_t time;
};

// The values a message selector reads, copied from a case into a delete or
// obtain request; the selector itself is left to the caller.
template <class Case, class Req>
void CopySelectValues(const Case& c, Req& r)
{
    r.MsgType = c.kind;
    r.SenderId = c.sender;
    r.RecverId = c.recver;
    r.MsgId = c.msgId;
    r.SrvType = c.srv;
    r.TimeBegin = c.begin;
    r.TimeEnd = c.end;
}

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

    int Store(const StoredMsg& s, CNetResult& res)
    {
        return Act->AddMsg(Msg(s.kind, s.sender, s.recver, s.id, s.srv, 1, "c", s.time), res);
    }

    template <size_t N>
    void StoreAll(const StoredMsg (&msgs)[N])
    {
        for (const StoredMsg& s : msgs)
        {
            CNetResult res;
            ASSERT_EQ(0, Store(s, res)) << s.id << ": " << res.Text;
        }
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
