#pragma once
// A set of memberships keyed by group id, guarded by its own mutex. An entry
// without an object counts as absent and is erased where it is met.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "user/CSUGroup.h"

using CSUGroupMap = std::map<std::string, CSUGroupPtr>;

class CSUGroupMgr
{
public:
    CSUGroupMgr() = default;
    virtual ~CSUGroupMgr() = default;

    CSUGroupMgr(const CSUGroupMgr&) = delete;
    CSUGroupMgr& operator=(const CSUGroupMgr&) = delete;

    // Stores the object itself when the id is new; for a present id copies
    // the object's values into the stored one. -1 for an empty object or id.
    int AddGroup(const CSUGroupPtr& group);
    // 0 and the stored state, or -1 when absent (out untouched).
    int GetSubState(const std::string& groupId, uint64_t& state);
    bool HasGroup(const std::string& groupId);
    // Replaces the table by the live entries of groups (objects shared).
    void SetGroups(const CSUGroupMap& groups);
    // Replaces out by the live entries of this table (objects shared).
    void GetGroups(CSUGroupMap& out);
    // The membership of one group; -1 when absent.
    int GetGroup(const std::string& groupId, CSUGroupPtr& out);
    // Plain erase by key.
    void DelGroup(const std::string& groupId);
    size_t Count();

private:
    std::mutex m_mtx;
    CSUGroupMap m_groups;
};
