#include "flow/CBGAttrMgr.h"

namespace {

// Lets attributes go outside the manager mutex: releasing their timers
// waits for a tick that may be running on the loop thread.
void ReleaseAll(std::vector<CBGAttrPtr>& gone)
{
    for (auto& attr : gone) {
        if (attr)
            attr->ReleaseTimers();
    }
    gone.clear();
}

}  // namespace

CBGAttrMgr* CBGAttrMgr::Instance()
{
    static std::atomic<CBGAttrMgr*> instance{nullptr};
    CBGAttrMgr* mgr = instance.load(std::memory_order_acquire);
    if (!mgr) {
        static std::mutex mtx;
        std::lock_guard<std::mutex> lock(mtx);
        mgr = instance.load(std::memory_order_relaxed);
        if (!mgr) {
            mgr = new CBGAttrMgr();
            instance.store(mgr, std::memory_order_release);
        }
    }
    return mgr;
}

CBGAttr* CBGAttrMgr::Lookup(const std::string& groupId)
{
    auto it = m_groups.find(groupId);
    if (it == m_groups.end())
        return nullptr;
    if (!it->second) {
        m_groups.erase(it);
        return nullptr;
    }
    return it->second.get();
}

void CBGAttrMgr::Init(CBGAttrMgrCb* cb, event_base* base, uint32_t msgLimit, uint32_t userThreshold)
{
    std::lock_guard<std::shared_mutex> lock(m_mtx);
    m_cb = cb;
    m_base = base;
    m_msgLimit = msgLimit;
    m_userThreshold = userThreshold;
    for (auto it = m_groups.begin(); it != m_groups.end();) {
        if (!it->second) {
            it = m_groups.erase(it);
            continue;
        }
        it->second->SetLimits(m_userThreshold, m_msgLimit);
        ++it;
    }
}

void CBGAttrMgr::Uninit()
{
    std::vector<CBGAttrPtr> gone;
    {
        std::lock_guard<std::shared_mutex> lock(m_mtx);
        m_cb = nullptr;
        m_base = nullptr;
        for (auto& kv : m_groups)
            gone.push_back(std::move(kv.second));
        m_groups.clear();
    }
    ReleaseAll(gone);
}

int CBGAttrMgr::AddUser(const std::string& groupId, const std::string& userId, uint32_t role, uint64_t connId)
{
    std::lock_guard<std::shared_mutex> lock(m_mtx);
    CBGAttrPtr& slot = m_groups[groupId];
    if (!slot) {
        slot = std::make_shared<CBGAttr>(this, groupId, m_base);
        slot->SetLimits(m_userThreshold, m_msgLimit);
    }
    slot->Members().Add(userId, role, connId);
    return 0;
}

int CBGAttrMgr::RemoveUser(const std::string& groupId, const std::string& userId, uint64_t connId)
{
    std::vector<CBGAttrPtr> gone;
    {
        std::lock_guard<std::shared_mutex> lock(m_mtx);
        CBGAttr* attr = Lookup(groupId);
        if (!attr)
            return 0;
        attr->RemoveUser(userId, connId);
        if (attr->Members().Count() == 0) {
            auto it = m_groups.find(groupId);
            gone.push_back(std::move(it->second));
            m_groups.erase(it);
        }
    }
    ReleaseAll(gone);
    return 0;
}

int CBGAttrMgr::SetUserRole(const std::string& groupId, const std::string& userId, uint32_t role)
{
    std::lock_guard<std::shared_mutex> lock(m_mtx);
    CBGAttr* attr = Lookup(groupId);
    if (!attr)
        return -1;
    CBUAttrPtr member;
    if (attr->Members().Find(userId, member) < 0)
        return -1;
    member->Role = role;
    return 0;
}

bool CBGAttrMgr::IsOverThreshold(const std::string& groupId, uint32_t count)
{
    std::lock_guard<std::shared_mutex> lock(m_mtx);
    CBGAttr* attr = Lookup(groupId);
    return attr && attr->IsOverThreshold(count);
}

void CBGAttrMgr::StartCountPush(const std::string& groupId)
{
    std::lock_guard<std::shared_mutex> lock(m_mtx);
    if (CBGAttr* attr = Lookup(groupId))
        attr->SetPushActive(true);
}

int CBGAttrMgr::StopCountPush(const std::string& groupId)
{
    std::lock_guard<std::shared_mutex> lock(m_mtx);
    CBGAttr* attr = Lookup(groupId);
    if (!attr)
        return -1;
    attr->SetPushActive(false);
    return 0;
}

void CBGAttrMgr::StartMsgCheck(const std::string& groupId)
{
    std::lock_guard<std::shared_mutex> lock(m_mtx);
    if (CBGAttr* attr = Lookup(groupId)) {
        attr->ResetMsgCount();
        attr->SetCheckActive(true);
    }
}

int CBGAttrMgr::StopMsgCheck(const std::string& groupId)
{
    std::lock_guard<std::shared_mutex> lock(m_mtx);
    CBGAttr* attr = Lookup(groupId);
    if (!attr)
        return -1;
    attr->SetCheckActive(false);
    attr->ResetMsgCount();
    return 0;
}

int CBGAttrMgr::GetMemberCount(const std::string& groupId, uint32_t& count)
{
    std::lock_guard<std::shared_mutex> lock(m_mtx);
    CBGAttr* attr = Lookup(groupId);
    if (!attr)
        return -1;
    count = static_cast<uint32_t>(attr->Members().Count());
    return 0;
}

void CBGAttrMgr::SetUserCount(const std::string& groupId, uint32_t count)
{
    std::lock_guard<std::shared_mutex> lock(m_mtx);
    if (CBGAttr* attr = Lookup(groupId))
        attr->SetUserCount(count);
}

int CBGAttrMgr::JudgeDropMessage(const std::string& groupId, const std::string& senderId)
{
    // Every message is judged, on every network thread: they judge side by
    // side (the attribute's own mutexes keep its counters), and only what
    // adds, removes or erases waits for them.
    std::shared_lock<std::shared_mutex> lock(m_mtx);
    auto it = m_groups.find(groupId);
    if (it == m_groups.end() || !it->second)
        return -1;
    return it->second->JudgeDropMessage(senderId) ? 1 : 0;
}

void CBGAttrMgr::PushGroupUserCount(CBGAttr* attr, const std::string& groupId, uint32_t count)
{
    CBGAttrMgrCb* cb = m_cb.load();
    if (cb)
        cb->PushGroupUserCount(attr, groupId, count);
}

int CBGAttrMgr::FindAttr(const std::string& groupId, CBGAttrPtr& out)
{
    std::lock_guard<std::shared_mutex> lock(m_mtx);
    if (!Lookup(groupId))
        return -1;
    out = m_groups[groupId];
    return 0;
}

size_t CBGAttrMgr::GroupCount()
{
    std::lock_guard<std::shared_mutex> lock(m_mtx);
    return m_groups.size();
}
