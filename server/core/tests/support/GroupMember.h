#pragma once
// Members of a running group engine as their user modules would push them,
// and the waits the group engine tests share.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gengine/CSGEngine.h"
#include "support/FakeConn.h"

// Sends straight on the connection.
class DirectSender : public CSUConnCb {
public:
    int SendPacket(CNetPkgIdx&, std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg,
                   std::shared_ptr<CNetSendRule>&) override
    {
        return conn->SendData(pkg);
    }
};

// A user with one connection (conn, or a new FakeConn) holding the groups
// it is given.
struct GroupMember {
    GroupMember(CSUConnCb* sender, const std::string& id, const std::vector<std::string>& groups,
                FakeConnPtr conn = nullptr);
    // The member's arrival in the group (its user module's push).
    int Join(CSGEngine& engine, const std::string& groupId);
    int Leave(CSGEngine& engine, const std::string& groupId);
    // How often the message's packet reached the member.
    size_t Got(const CSWNodePtr& msg);

    CSUserPtr user;
    FakeConnPtr net;
};

// Marks the calling thread as one that reads from the network.
void MarkNetworkThread();

// Runs body on a thread that reads from the network (it gathers group data
// in its passes), and waits for it.
template <class Fn>
void OnNetworkThread(Fn body)
{
    std::thread t([&] {
        MarkNetworkThread();
        body();
    });
    t.join();
}

// Waits until every module has served everything pushed to it so far: a
// departure of a connection nobody knows goes to every module after it,
// and is let go by each once served.
bool WaitServed(CSGEngine& engine, std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
