#include "support/RecordingWorkCb.h"

#include <chrono>

void RecordingWorkCb::Add(const std::string& ev)
{
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_events.push_back(ev);
    }
    m_cv.notify_all();
}

void RecordingWorkCb::PushGroupUserCount(CSWEngine*, const std::string& groupId, uint32_t count)
{
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_pushes.push_back({groupId, count});
    }
    m_cv.notify_all();
}

void RecordingWorkCb::SendGURoleSetRsp(CSWEngine*, CNetPkgIdx&, std::shared_ptr<CNetConn>&,
                                       std::shared_ptr<CSigGURoleSetRsp>& rsp)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    m_roleRsps.push_back(rsp);
}

void RecordingWorkCb::UnsubscribeUser(CSWEngine*, const std::string& userId)
{
    Add("unsub U:" + userId);
}

void RecordingWorkCb::SubscribeUser(CSWEngine*, const std::string& userId)
{
    Add("sub U:" + userId);
}

void RecordingWorkCb::UnsubscribeGroup(CSWEngine*, const std::string& groupId)
{
    Add("unsub G:" + groupId);
}

void RecordingWorkCb::SubscribeGroup(CSWEngine*, const std::string& groupId)
{
    Add("sub G:" + groupId);
}

int RecordingWorkCb::PublishUser(CSWEngine*, const std::string& userId, std::shared_ptr<CZDataBuf>&)
{
    Add("pub U:" + userId);
    return PublishResult;
}

int RecordingWorkCb::PublishGroup(CSWEngine*, const std::string& groupId, std::shared_ptr<CZDataBuf>&)
{
    Add("pub G:" + groupId);
    return PublishResult;
}

int RecordingWorkCb::SendByNetCache(CNetPkgIdx&, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg,
                                    std::shared_ptr<CNetSendRule>& rule)
{
    if (!conn)
        return -1;
    if (rule) {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_rules.push_back(*rule);
    }
    return conn->SendData(pkg);
}

void RecordingWorkCb::PushLoginStatus(CSWEngine*, CSWNodePtr&)
{
    Add("status login");
}

void RecordingWorkCb::PushLogoutStatus(CSWEngine*, CSWNodePtr&)
{
    Add("status logout");
}

void RecordingWorkCb::DisconnectConn(CSWEngine*, std::shared_ptr<CNetConn>& conn)
{
    if (!conn)
        return;
    Add("close " + std::to_string(conn->GetConnId()));
    if (ReportCloses && m_engine) {
        auto node = std::make_shared<CSWNode>(SWNType_Net_Disconn, conn->GetUserId());
        node->Conn = conn;
        m_engine->PushNode(node);
    }
}

void RecordingWorkCb::PushDisconnStatus(CSWEngine*, CSWNodePtr&)
{
    Add("status disconn");
}

void RecordingWorkCb::PushGroupJoinStatus(CSWEngine*, CSWNodePtr&)
{
    Add("status join");
}

void RecordingWorkCb::PushGroupLeaveStatus(CSWEngine*, CSWNodePtr&)
{
    Add("status leave");
}

std::vector<std::string> RecordingWorkCb::Events()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_events;
}

size_t RecordingWorkCb::CountEvent(const std::string& ev)
{
    size_t n = 0;
    for (const auto& e : Events())
        n += e == ev ? 1 : 0;
    return n;
}

bool RecordingWorkCb::WaitEvent(const std::string& ev, size_t n, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mtx);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        size_t have = 0;
        for (const auto& e : m_events)
            have += e == ev ? 1 : 0;
        return have >= n;
    });
}

std::vector<RecordingWorkCb::CountPush> RecordingWorkCb::CountPushes()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_pushes;
}

bool RecordingWorkCb::WaitCountPushes(size_t n, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mtx);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_pushes.size() >= n; });
}

std::vector<std::shared_ptr<CSigGURoleSetRsp>> RecordingWorkCb::RoleRsps()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_roleRsps;
}

std::vector<CNetSendRule> RecordingWorkCb::Rules()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_rules;
}
