#pragma once
// One user: its connections on this server (owned by its user module), its
// connections as the group module that holds it knows them, and the union
// of its connections' memberships.
#include <memory>
#include <string>

#include "user/CSUConnMgr.h"
#include "user/CSUGroupMgr.h"
#include "user/CSUserConf.h"

class CSUser
{
public:
    CSUser(std::string userId, const CSUserConf& conf) : UserId(std::move(userId)), Conf(conf) {}
    virtual ~CSUser() = default;

    CSUser(const CSUser&) = delete;
    CSUser& operator=(const CSUser&) = delete;

    // Gives the new connection its memberships (the user's, when groups are
    // shared; else those of a connection of the same login), then adds it.
    int AddConn(CSUConnPtr& conn);
    // The user's group set becomes the union of its connections' sets (fresh
    // copies; a group held twice takes the values of the larger id).
    void RebuildGroups();
    // Every live connection, in id order; single results ignored; 0.
    int SendToConns(CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg, std::shared_ptr<CNetSendRule>& rule);
    // Every live group connection that holds the group; results ignored; 0.
    int SendToGroupConns(const std::string& groupId, CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg,
                         std::shared_ptr<CNetSendRule>& rule);

    const std::string UserId;
    const CSUserConf Conf;
    CSUConnMgr Conns;
    CSUConnMgr GroupConns;
    CSUGroupMgr Groups;
};

using CSUserPtr = std::shared_ptr<CSUser>;
