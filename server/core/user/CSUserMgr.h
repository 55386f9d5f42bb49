#pragma once
// The users of one user module (and the members of one group), keyed by
// user id, guarded by its own mutex. Every operation that names a user
// returns -1 when it is absent.
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "user/CSUser.h"

class CSUserMgr
{
public:
    CSUserMgr() = default;
    virtual ~CSUserMgr() = default;

    CSUserMgr(const CSUserMgr&) = delete;
    CSUserMgr& operator=(const CSUserMgr&) = delete;

    int GetUser(const std::string& userId, CSUserPtr& out);
    bool HasUser(const std::string& userId);
    // Stores the user unless a live one has the id; -1 for an empty object or id.
    int AddUser(const CSUserPtr& user);
    // Plain erase by key.
    void DelUser(const std::string& userId);

    int GetUserConn(const std::string& userId, uint64_t connId, CSUConnPtr& out);
    int GetAnyUserConn(const std::string& userId, CSUConnPtr& out);
    // Creates the user on demand (both options off), then CSUser::AddConn.
    int AddUserConn(const std::string& userId, CSUConnPtr& conn);
    // Erases the connection, rebuilds the user's groups and erases the user
    // when it has no connection left; 0.
    int DelUserConn(const std::string& userId, uint64_t connId);

    int AddUserGroup(const std::string& userId, const CSUGroupPtr& group, bool allConns);
    int DelUserGroup(const std::string& userId, const std::string& groupId, bool allConns);
    int AddConnGroup(const std::string& userId, uint64_t connId, const CSUGroupPtr& group);
    int DelConnGroup(const std::string& userId, uint64_t connId, const std::string& groupId);
    int GetUserGroups(const std::string& userId, CSUGroupMap& out);

    int SendToConn(const std::string& userId, uint64_t connId, CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg,
                   std::shared_ptr<CNetSendRule>& rule);
    int SendToUser(const std::string& userId, CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg,
                   std::shared_ptr<CNetSendRule>& rule);
    // Every live user whose id is not in excluded, in id order; 0.
    int SendToAll(CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg, std::shared_ptr<CNetSendRule>& rule,
                  const std::set<std::string>& excluded);

    // The live users in id order; dead entries are erased.
    std::vector<CSUserPtr> Snapshot();
    // The same into out (cleared first), whose memory the caller keeps.
    void SnapshotInto(std::vector<CSUserPtr>& out);
    bool Empty();
    size_t Count();

private:
    std::mutex m_mtx;
    std::map<std::string, CSUserPtr> m_users;
};
