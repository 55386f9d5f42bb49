#pragma once
// The steps every plain Tessel test peer takes: a KCP client started with no
// reconnects, its login sent to a loopback server, the join of a room, a
// user message, the messages it records, and the client stopped. The peers wait for the answers in
// their own way (the Qt event loop running or not).
#include <cstdint>
#include <memory>
#include <string>

#include "Tessel.h"

namespace rytest {

// Makes and starts client, reporting to cb, and sends the login of userId
// to 127.0.0.1:port; false when any of that fails.
inline bool tesselStartLogin(std::shared_ptr<CTessel>& client, CTesselCb* cb, const std::string& userId,
                             uint16_t port)
{
    TesselCreateSP(client);
    client->SetCallback(cb);
    CTesselConf conf;
    conf.NetProto = 1;
    conf.ReconnectMax = 0;
    if (client->Init(conf) < 0 || client->Start() < 0)
        return false;
    CLoginInfo user;
    user.UserId = userId;
    user.UserName = userId;
    CAddr server;
    server.IP = "127.0.0.1";
    server.Port = port;
    CSigLoginReq req;
    req.UserId = userId;
    req.UserName = userId;
    CNetPkgIdx idx;
    return client->Login(idx, user, server, req, CNetSendRule(), false) == 0;
}

// Sends the join of self to group; false when it is not sent.
inline bool tesselSendJoin(CTessel& client, const std::string& self, const std::string& group)
{
    CSigGroupJoinReq req;
    req.OperId = self;
    req.UserId = self;
    req.GroupId = group;
    CNetPkgIdx idx;
    return client.GroupJoin(idx, req, CNetSendRule(), false) == 0;
}

// A user message from self (its name too) to to; the library's answer.
inline int tesselSendMessage(CTessel& client, const std::string& self, const std::string& to,
                             const std::string& msgId, uint32_t msgType, uint32_t srvType, const std::string& content)
{
    CSigMessage m;
    m.SenderId = self;
    m.RecverId = to;
    m.SenderName = self;
    m.MsgId = msgId;
    m.Content = content;
    m.MsgType = msgType;
    m.SrvType = srvType;
    CNetPkgIdx idx;
    CNetSendRule rule;
    rule.Flag = 1;
    return client.Message(idx, m, rule, false);
}

// Whether m is an application message (service types 1000..1199), not
// one of the server's own notices (member counts).
inline bool tesselAppMessage(const CSigMessage& m)
{
    return m.SrvType >= 1000 && m.SrvType <= 1199;
}

// Stops and releases a client that was made; nothing for none.
inline void tesselStop(std::shared_ptr<CTessel>& client)
{
    if (client) {
        client->Stop();
        client->Uninit();
        TesselDestroySP(client);
        client.reset();
    }
}

} // namespace rytest
