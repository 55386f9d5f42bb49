// The order a user module's worker serves lost connections in: put aside
// and served once nothing else waits (or one after each other node), so
// that the logins of other users do not queue behind a storm of them,
// while every user's own nodes, and nodes for every user, keep their place.
// Deterministic: the module is stopped, the nodes are pushed, then it is
// started and serves them from one queue.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "node/SWKeyRoute.h"
#include "sig/SigEnums.h"
#include "support/WorkFixture.h"

namespace {

// Records the order of the login rows' writes: "+user" for a login, "-user"
// for an ended one, each followed by what Note says at that moment.
class OrderStore : public FakeStore {
public:
    int AddLoginStatus(const std::shared_ptr<CSigLoginReq>& req, CNetResult& res) override
    {
        Record("+" + (req ? req->UserId : std::string()));
        return FakeStore::AddLoginStatus(req, res);
    }
    int DelLoginStatus(const std::shared_ptr<CSigLogoutReq>& req, CNetResult& res) override
    {
        Record("-" + (req ? req->UserId : std::string()));
        return FakeStore::DelLoginStatus(req, res);
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_log.clear();
    }
    bool WaitCount(size_t n)
    {
        std::unique_lock<std::mutex> lock(m_mtx);
        return m_cv.wait_for(lock, std::chrono::seconds(5), [&] { return m_log.size() >= n; });
    }
    std::vector<std::string> Log()
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        return m_log;
    }
    std::function<std::string()> Note;

private:
    void Record(const std::string& what)
    {
        const std::string note = Note ? Note() : std::string();
        {
            std::lock_guard<std::mutex> lock(m_mtx);
            m_log.push_back(what + note);
        }
        m_cv.notify_all();
    }
    std::mutex m_mtx;
    std::condition_variable m_cv;
    std::vector<std::string> m_log;
};

class DepartureOrder : public WorkFixture {
protected:
    bool DeferStart() const override { return true; }
    void SetUp() override
    {
        WorkFixture::SetUp();
        orders = std::make_shared<OrderStore>();
        store = orders;
        StartEngine();
        // Users that all live in one user module.
        const uint32_t mods = engine->GetUserEngine()->GetMods().size();
        for (int i = 0; ids.size() < 6; ++i) {
            const std::string id = "u" + std::to_string(i);
            if (SWKeySum(id) % mods == SWKeySum("u0") % mods)
                ids.push_back(id);
        }
        mod = engine->GetUserEngine()->GetMods().at(SWKeySum("u0") % mods);
    }
    // Logs id in on a new connection, waiting for the answer.
    FakeConnPtr LoggedIn(const std::string& id)
    {
        FakeConnPtr c = NewConn();
        Login(c, id);
        return c;
    }

    std::shared_ptr<OrderStore> orders;
    std::vector<std::string> ids;
    CSUEModPtr mod;
};

TEST_F(DepartureOrder, ALoginOfAnotherUserOvertakesQueuedDeparturesAndAUsersOwnNodesKeepTheirPlace)
{
    const std::string& a = ids[0];
    const std::string& b = ids[1];
    const std::string& c = ids[2];
    const std::string& fresh = ids[3];
    FakeConnPtr ca = LoggedIn(a), cb = LoggedIn(b), cc = LoggedIn(c);
    Settle();
    orders->Clear();

    mod->Stop();
    ASSERT_EQ(0, Push(DisconnNode(ca)));
    ASSERT_EQ(0, Push(DisconnNode(cb)));
    FakeConnPtr cf = NewConn();
    ASSERT_EQ(0, Push(LoginNode(cf, fresh)));
    ASSERT_EQ(0, Push(DisconnNode(cc)));
    // b comes back on a new connection: after its own departure.
    FakeConnPtr cb2 = NewConn();
    ASSERT_EQ(0, Push(LoginNode(cb2, b, 7)));
    ASSERT_EQ(5u, mod->QueuedCount());
    ASSERT_EQ(0, mod->Start());

    ASSERT_TRUE(orders->WaitCount(5));
    EXPECT_EQ((std::vector<std::string>{"+" + fresh, "-" + a, "-" + b, "+" + b, "-" + c}), orders->Log());
    EXPECT_TRUE(cf->WaitCmd(Cmd(ECmdType::Login_Rsp), 1));
    EXPECT_TRUE(cb2->WaitCmd(Cmd(ECmdType::Login_Rsp), 1));
    Settle();
    EXPECT_EQ(0u, mod->QueuedCount());
    // Every departure was served: only the two logins keep rows.
    const auto rows = orders->LoginRows();
    EXPECT_EQ(0u, rows.count(a));
    EXPECT_EQ(0u, rows.count(c));
    EXPECT_EQ(1u, rows.count(fresh));
    ASSERT_EQ(1u, rows.count(b));
    EXPECT_EQ(1u, rows.at(b).size());
}

TEST_F(DepartureOrder, ABroadcastWaitsForEveryDepartureQueuedBeforeIt)
{
    const std::string& a = ids[0];
    const std::string& stays = ids[1];
    const std::string& fresh = ids[2];
    FakeConnPtr ca = LoggedIn(a), cs = LoggedIn(stays);
    Settle();
    orders->Clear();
    // At each row write: the broadcasts the member who stays has got.
    const uint16_t msgCmd = Cmd(ECmdType::Message);
    orders->Note = [cs, msgCmd] { return "@" + std::to_string(cs->CountCmd(msgCmd)); };

    mod->Stop();
    ASSERT_EQ(0, Push(DisconnNode(ca)));
    ASSERT_EQ(0, Push(MessageNode(static_cast<uint32_t>(EMsgType::MsgBCast), "someone", "everyone", "to all")));
    FakeConnPtr cf = NewConn();
    ASSERT_EQ(0, Push(LoginNode(cf, fresh)));
    ASSERT_EQ(0, mod->Start());

    ASSERT_TRUE(orders->WaitCount(2));
    // The departure before the broadcast reached the member; the login
    // after it.
    EXPECT_EQ((std::vector<std::string>{"-" + a + "@0", "+" + fresh + "@1"}), orders->Log());
}

}  // namespace
