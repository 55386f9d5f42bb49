#pragma once
// The process-wide flow-control manager: one attribute per group that has a
// member on this server. Every operation but Instance takes the manager
// mutex first and holds it to its end (JudgeDropMessage shared, every other
// one exclusive); the member, connection, count and counter mutexes are
// only ever taken inside it.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include <event2/event.h>

#include "flow/CBGAttr.h"
#include "flow/CBGAttrCb.h"
#include "flow/CBGAttrMgrCb.h"

class CBGAttrMgr : public CBGAttrCb
{
public:
    // Created on first use; lives until the process ends.
    static CBGAttrMgr* Instance();

    // Registers the owner and the loop that new attributes put their timers
    // on, and gives every attribute the two limits.
    void Init(CBGAttrMgrCb* cb, event_base* base, uint32_t msgLimit, uint32_t userThreshold);
    // Forgets owner and loop, and releases every attribute (their timers
    // live on that loop, which the owner frees next).
    void Uninit();

    int AddUser(const std::string& groupId, const std::string& userId, uint32_t role, uint64_t connId);
    int RemoveUser(const std::string& groupId, const std::string& userId, uint64_t connId);
    int SetUserRole(const std::string& groupId, const std::string& userId, uint32_t role);
    bool IsOverThreshold(const std::string& groupId, uint32_t count);
    void StartCountPush(const std::string& groupId);
    int StopCountPush(const std::string& groupId);
    void StartMsgCheck(const std::string& groupId);
    int StopMsgCheck(const std::string& groupId);
    int GetMemberCount(const std::string& groupId, uint32_t& count);
    void SetUserCount(const std::string& groupId, uint32_t count);
    // 1 drop, 0 keep, -1 no attribute for the group.
    int JudgeDropMessage(const std::string& groupId, const std::string& senderId);

    void PushGroupUserCount(CBGAttr* attr, const std::string& groupId, uint32_t count) override;

    // The attribute of a group; -1 when absent. For inspection.
    int FindAttr(const std::string& groupId, CBGAttrPtr& out);
    size_t GroupCount();

private:
    CBGAttrMgr() = default;
    ~CBGAttrMgr() override = default;

    // Under the mutex: the live attribute of the group, or null (an empty
    // entry is erased).
    CBGAttr* Lookup(const std::string& groupId);

    std::atomic<CBGAttrMgrCb*> m_cb{nullptr};
    event_base* m_base = nullptr;
    uint32_t m_userThreshold = 0;
    uint32_t m_msgLimit = 0;
    std::map<std::string, CBGAttrPtr> m_groups;
    std::shared_mutex m_mtx;
};
