#pragma once
// The groups of one group module, keyed by group id, under their own
// reader-writer lock: every network thread asks whether the module holds a
// group for each group message, the server's unsubscribe check too; only
// the module's worker changes the table.
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "gengine/CSGroup.h"

class CSGroupMgr
{
public:
    CSGroupMgr() = default;
    virtual ~CSGroupMgr() = default;

    CSGroupMgr(const CSGroupMgr&) = delete;
    CSGroupMgr& operator=(const CSGroupMgr&) = delete;

    // Creates the group on demand, then adds the user to its members, as
    // placed at seq (CSGroup::AddMember).
    int AddUser(const std::string& groupId, const CSUserPtr& user, uint64_t seq = 0);
    // Erases the user from the group, and the group when it has no member
    // left.
    void DelUser(const std::string& groupId, const std::string& userId);
    bool HasGroup(const std::string& groupId);
    int GetGroup(const std::string& groupId, CSGroupPtr& out);
    // Every member placed by routedAt (CSGroup::AllPlacedBy) but the
    // excluded user (null: none) gets the packet on its group connections
    // that hold the group; 0.
    int SendToGroup(const std::string& groupId, CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg,
                    std::shared_ptr<CNetSendRule>& rule, const std::string* excluded, uint64_t routedAt = 0);
    // The live groups in id order; dead entries are erased.
    std::vector<CSGroupPtr> Snapshot();
    size_t Count();

private:
    std::shared_mutex m_mtx;
    std::unordered_map<std::string, CSGroupPtr> m_groups;
};
