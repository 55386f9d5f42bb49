#pragma once
// A running work engine (8 user and 8 group modules, threaded) over a real
// event loop, with the recording server side and helpers that act as
// clients on fake connections.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/FakeConn.h"
#include "support/FakeStore.h"
#include "support/LoopThread.h"
#include "support/Nodes.h"
#include "support/RecordingWorkCb.h"
#include "wengine/CSWEngine.h"

class WorkFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds and starts the engine; called by SetUp unless DeferStart().
    void StartEngine();
    // Lets a test change conf, store or options before the engine starts.
    virtual bool DeferStart() const { return false; }

    FakeConnPtr NewConn();
    // Logs userId in on conn and waits for the answer; the login id given.
    std::string Login(const FakeConnPtr& conn, const std::string& userId);
    // Joins and waits for the answer; its Code.
    uint32_t Join(const FakeConnPtr& conn, const std::string& userId, const std::string& groupId,
                  uint32_t role = 0);
    uint32_t Leave(const FakeConnPtr& conn, const std::string& userId, const std::string& groupId);
    // Pushes and returns the engine's result.
    int Push(const CSWNodePtr& node);
    // Waits until every module queue is empty and a little more.
    void Settle();

    CSWEngineConf conf;
    std::shared_ptr<FakeStore> store;  // used when set before StartEngine
    LoopThread loop;
    RecordingWorkCb cb;
    std::unique_ptr<CSWEngine> engine;

private:
    bool m_savedDb = false;
};

// The last packet of a command on a connection, decoded.
std::shared_ptr<CSigLoginRsp> LastLoginRsp(const FakeConnPtr& conn);
std::shared_ptr<CSigLoginNty> LastLoginNty(const FakeConnPtr& conn);
std::shared_ptr<CSigLogoutRsp> LastLogoutRsp(const FakeConnPtr& conn);
std::shared_ptr<CSigLogoutNty> LastLogoutNty(const FakeConnPtr& conn);
std::shared_ptr<CSigGroupJoinRsp> LastJoinRsp(const FakeConnPtr& conn);
std::shared_ptr<CSigGroupJoinNty> LastJoinNty(const FakeConnPtr& conn);
std::shared_ptr<CSigGroupLeaveRsp> LastLeaveRsp(const FakeConnPtr& conn);
std::shared_ptr<CSigGroupLeaveNty> LastLeaveNty(const FakeConnPtr& conn);
// Contents of the messages received, in order.
std::vector<std::string> Messages(const FakeConnPtr& conn);
