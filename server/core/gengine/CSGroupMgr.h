#pragma once
// The groups of one group module, keyed by group id, under their own mutex
// (the server's unsubscribe check reads it from other threads).
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "gengine/CSGroup.h"

class CSGroupMgr
{
public:
    CSGroupMgr() = default;
    virtual ~CSGroupMgr() = default;

    CSGroupMgr(const CSGroupMgr&) = delete;
    CSGroupMgr& operator=(const CSGroupMgr&) = delete;

    // Creates the group on demand, then adds the user to its members.
    int AddUser(const std::string& groupId, const CSUserPtr& user);
    // Erases the user from the group, and the group when it has no member
    // left.
    void DelUser(const std::string& groupId, const std::string& userId);
    bool HasGroup(const std::string& groupId);
    int GetGroup(const std::string& groupId, CSGroupPtr& out);
    // Every member but the excluded user (null: none) gets the packet on
    // its group connections that hold the group; 0.
    int SendToGroup(const std::string& groupId, CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg,
                    std::shared_ptr<CNetSendRule>& rule, const std::string* excluded);
    // The live groups in id order; dead entries are erased.
    std::vector<CSGroupPtr> Snapshot();
    size_t Count();

private:
    std::mutex m_mtx;
    std::map<std::string, CSGroupPtr> m_groups;
};
