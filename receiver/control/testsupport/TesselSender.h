#pragma once
// A sender for receiver tests: a plain Tessel client over KCP that logs in,
// joins the receiver's room and records every application message it gets
// (service types 1000..1199). Its waits run the Qt event loop, so the
// receiver objects of the same test process keep working meanwhile.
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "QtPump.h"
#include "QuietTesselCb.h"
#include "TesselSession.h"

namespace rytest {

class TesselSender : public QuietTesselCb {
public:
    struct Message {
        uint32_t srvType = 0;
        std::string from;
        QByteArray content;
    };

    ~TesselSender() override { close(); }

    void close() { tesselStop(m_client); }

    bool login(const std::string& userId, uint16_t port = 1979)
    {
        m_self = userId;
        if (!tesselStartLogin(m_client, this, userId, port))
            return false;
        return pumpUntil([this] { return read(m_loginCode) >= 0; }) && read(m_loginCode) == 0;
    }

    bool join(const std::string& group)
    {
        set(m_joinCode, uint32_t(-1));
        if (!tesselSendJoin(*m_client, m_self, group))
            return false;
        return pumpUntil([this] { return read(m_joinCode) >= 0; }) && read(m_joinCode) == 0;
    }

    // A user message of service type srvType.
    int send(const std::string& to, uint32_t srvType, const QByteArray& content)
    {
        return tesselSendMessage(*m_client, m_self, to, m_self + "-" + std::to_string(++m_sent), 1, srvType,
                                 content.toStdString());
    }

    // Sends content and waits for the next message of service type
    // answerType; a text in angle brackets when none came.
    QByteArray ask(const std::string& to, uint32_t srvType, const QByteArray& content, uint32_t answerType)
    {
        const size_t before = count(answerType);
        if (send(to, srvType, content) != 0)
            return "<not sent>";
        if (!pumpUntil([&] { return count(answerType) > before; }))
            return "<no answer>";
        const std::vector<Message> got = messages(answerType);
        return got.size() > before ? got[before].content : QByteArray("<lost>");
    }

    std::vector<Message> messages(uint32_t srvType)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Message> out;
        for (const Message& m : m_messages)
            if (m.srvType == srvType)
                out.push_back(m);
        return out;
    }

    size_t count(uint32_t srvType) { return messages(srvType).size(); }

    // Waits for a message of srvType whose content satisfies match.
    bool waitFor(uint32_t srvType, const std::function<bool(const Message&)>& match, int ms = 10000)
    {
        return pumpUntil(
            [&] {
                for (const Message& m : messages(srvType))
                    if (match(m))
                        return true;
                return false;
            },
            ms);
    }

    const std::string& id() const { return m_self; }

    // Leaves group and stays logged in; true when the server answered 0.
    bool leaveGroup(const std::string& group)
    {
        CSigGroupLeaveReq leave;
        leave.OperId = m_self;
        leave.UserId = m_self;
        leave.GroupId = group;
        CNetPkgIdx leaveIdx;
        set(m_leaveCode, -1);
        if (!m_client || m_client->GroupLeave(leaveIdx, leave, CNetSendRule(), false) != 0)
            return false;
        return pumpUntil([this] { return read(m_leaveCode) >= 0; }) && read(m_leaveCode) == 0;
    }

    // Leaves group and logs out as a sender's program does before it
    // closes; true when the server answered both with code 0.
    bool leaveAndLogOut(const std::string& group)
    {
        CSigGroupLeaveReq leave;
        leave.OperId = m_self;
        leave.UserId = m_self;
        leave.GroupId = group;
        CNetPkgIdx leaveIdx;
        if (!m_client || m_client->GroupLeave(leaveIdx, leave, CNetSendRule(), false) != 0)
            return false;
        if (!pumpUntil([this] { return read(m_leaveCode) >= 0; }) || read(m_leaveCode) != 0)
            return false;
        CSigLogoutReq logout;
        logout.UserId = m_self;
        CNetPkgIdx logoutIdx;
        if (m_client->Logout(logoutIdx, logout, CNetSendRule(), false) != 0)
            return false;
        return pumpUntil([this] { return read(m_logoutCode) >= 0; }) && read(m_logoutCode) == 0;
    }
    void OnGroupLeaveRsp(std::shared_ptr<CSigGroupLeaveRsp>& r, CNetPkgIdx&) override { set(m_leaveCode, r->Code); }
    void OnLogoutRsp(std::shared_ptr<CSigLogoutRsp>& r, CNetPkgIdx&) override { set(m_logoutCode, r->Code); }

    void OnLoginRsp(std::shared_ptr<CSigLoginRsp>& r, CNetPkgIdx&, int) override { set(m_loginCode, r->Code); }
    void OnGroupJoinRsp(std::shared_ptr<CSigGroupJoinRsp>& r, CNetPkgIdx&) override { set(m_joinCode, r->Code); }
    void OnMessage(std::shared_ptr<CSigMessage>& m, CNetPkgIdx&) override
    {
        if (!tesselAppMessage(*m))
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(Message{m->SrvType, m->SenderId, QByteArray::fromStdString(m->Content)});
    }

protected:
    std::string m_self;

private:
    void set(int& field, uint32_t value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        field = static_cast<int>(value);
    }
    int read(const int& field)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return field;
    }

    std::shared_ptr<CTessel> m_client;
    int m_sent = 0;
    std::mutex m_mutex;
    int m_loginCode = -1;
    int m_joinCode = -1;
    int m_leaveCode = -1;
    int m_logoutCode = -1;
    std::vector<Message> m_messages;
};

} // namespace rytest
