#pragma once
// One logged-in connection: its login record, its network connection, the
// module that sends for it, and its own group memberships.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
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
    // receive state, or left it with one and the group side has not yet
    // served the departure (HoldLeft); 0 without sending otherwise.
    int SendGroupPacket(const std::string& groupId, CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg,
                        std::shared_ptr<CNetSendRule>& rule);

    // The connection's user leaves the group: group data handed to the
    // group side before the departure still reaches this connection, with
    // the receive state it had, until the group module that serves the
    // member has served the departure and calls ReleaseLeft. A departure
    // left again before the first was served is held once more.
    void HoldLeft(const std::string& groupId, uint64_t state);
    void ReleaseLeft(const std::string& groupId);

    // The connection's LoginId, empty without a login record.
    std::string LoginId() const { return UInfo ? UInfo->LoginId : std::string(); }

    CSUInfoPtr UInfo;
    std::shared_ptr<CNetConn> Conn;
    CSUConnCb* Cb = nullptr;
    CSUGroupMgr Groups;

private:
    struct Left {
        uint64_t State = 0;
        uint32_t Held = 0;
    };
    // The receive state of a held departure; false without one.
    bool LeftState(const std::string& groupId, uint64_t& state);
    int DoSend(CNetPkgIdx& idx, std::shared_ptr<CZDataBuf>& pkg, std::shared_ptr<CNetSendRule>& rule);

    std::mutex m_leftMtx;
    std::map<std::string, Left> m_left;
    // The size of m_left, read without the lock on every group send.
    std::atomic<size_t> m_leftCount{0};
};

using CSUConnPtr = std::shared_ptr<CSUConn>;
