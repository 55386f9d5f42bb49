#pragma once
// One logged-in connection: its login record, its network connection, the
// module that sends for it, and its own group memberships.
#include <memory>
#include <string>

#include "user/CSUConnCb.h"
#include "user/CSUGroupMgr.h"
#include "user/CSUInfo.h"

class CSUConn
{
public:
    CSUConn() = default;
    CSUConn(CSUInfoPtr info, std::shared_ptr<CNetConn> conn, CSUConnCb* cb)
        : UInfo(std::move(info)), Conn(std::move(conn)), Cb(cb)
    {
    }
    virtual ~CSUConn() = default;

    CSUConn(const CSUConn&) = delete;
    CSUConn& operator=(const CSUConn&) = delete;

    // Sends on this connection: through the callback (the connection id is
    // written into idx; an id of 0 sends nothing and gives 0), or directly on
    // the network connection without one. -1 without a network connection.
    int SendPacket(CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg, std::shared_ptr<CNetSendRule>& rule);
    // The same, only while this connection holds the group with a non-zero
    // receive state; 0 without sending otherwise.
    int SendGroupPacket(const std::string& groupId, CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg,
                        std::shared_ptr<CNetSendRule>& rule);

    // The connection's LoginId, empty without a login record.
    std::string LoginId() const { return UInfo ? UInfo->LoginId : std::string(); }

    CSUInfoPtr UInfo;
    std::shared_ptr<CNetConn> Conn;
    CSUConnCb* Cb = nullptr;
    CSUGroupMgr Groups;

private:
    int DoSend(CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg, std::shared_ptr<CNetSendRule>& rule);
};

using CSUConnPtr = std::shared_ptr<CSUConn>;
