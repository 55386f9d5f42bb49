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

namespace rytest {

class TesselSender : public QuietTesselCb {
public:
    struct Message {
        uint32_t srvType = 0;
        std::string from;
        QByteArray content;
    };

    ~TesselSender() override { close(); }

    void close()
    {
        if (m_client) {
            m_client->Stop();
            m_client->Uninit();
            TesselDestroySP(m_client);
            m_client.reset();
        }
    }

    bool login(const std::string& userId, uint16_t port = 1979)
    {
        m_self = userId;
        TesselCreateSP(m_client);
        m_client->SetCallback(this);
        CTesselConf conf;
        conf.NetProto = 1;
        conf.ReconnectMax = 0;
        if (m_client->Init(conf) < 0 || m_client->Start() < 0)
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
        if (m_client->Login(idx, user, server, req, CNetSendRule(), false) != 0)
            return false;
        return pumpUntil([this] { return read(m_loginCode) >= 0; }) && read(m_loginCode) == 0;
    }

    bool join(const std::string& group)
    {
        CSigGroupJoinReq req;
        req.OperId = m_self;
        req.UserId = m_self;
        req.GroupId = group;
        CNetPkgIdx idx;
        if (m_client->GroupJoin(idx, req, CNetSendRule(), false) != 0)
            return false;
        return pumpUntil([this] { return read(m_joinCode) >= 0; }) && read(m_joinCode) == 0;
    }

    // A user message of service type srvType.
    int send(const std::string& to, uint32_t srvType, const QByteArray& content)
    {
        CSigMessage m;
        m.SenderId = m_self;
        m.RecverId = to;
        m.SenderName = m_self;
        m.MsgId = m_self + "-" + std::to_string(++m_sent);
        m.Content = content.toStdString();
        m.MsgType = 1;
        m.SrvType = srvType;
        CNetPkgIdx idx;
        CNetSendRule rule;
        rule.Flag = 1;
        return m_client->Message(idx, m, rule, false);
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

    void OnLoginRsp(std::shared_ptr<CSigLoginRsp>& r, CNetPkgIdx&, int) override { set(m_loginCode, r->Code); }
    void OnGroupJoinRsp(std::shared_ptr<CSigGroupJoinRsp>& r, CNetPkgIdx&) override { set(m_joinCode, r->Code); }
    void OnMessage(std::shared_ptr<CSigMessage>& m, CNetPkgIdx&) override
    {
        if (m->SrvType < 1000 || m->SrvType > 1199)
            return; // the server's own notices (member counts)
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
    std::vector<Message> m_messages;
};

} // namespace rytest
