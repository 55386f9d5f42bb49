// A user module's worker that is behind with nodes that wait for the store
// (each login writes its status row) ends its passes by the clock as well:
// an answer held for the end of its pass (as a connection's writes are)
// leaves a few nodes later, not once the whole backlog is served. The group
// modules' passes are cut by count only (GroupModPassTest); the user modules
// opt into the clock.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/CLoopPass.h"
#include "node/SWKeyRoute.h"
#include "support/WorkFixture.h"
#include "work/CSWMod.h"

namespace {

using namespace std::chrono_literals;

// The login answers that have left their connections so far.
class Outbox {
public:
    void Delivered()
    {
        {
            std::lock_guard<std::mutex> lock(m_mtx);
            ++m_delivered;
        }
        m_cv.notify_all();
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        return m_delivered;
    }
    bool WaitCount(size_t n)
    {
        std::unique_lock<std::mutex> lock(m_mtx);
        return m_cv.wait_for(lock, 10s, [&] { return m_delivered >= n; });
    }

private:
    std::mutex m_mtx;
    std::condition_variable m_cv;
    size_t m_delivered = 0;
};

// A connection whose sends inside a pass of the sending thread leave when
// that pass ends, as the engines' connections write.
class PassHeldConn : public FakeConn, private CLoopPassTask {
public:
    explicit PassHeldConn(Outbox& out) : m_out(out) {}

    int SendData(std::shared_ptr<CZDataBuf>& buf) override
    {
        if (!CLoopPass::Active())
            return Deliver(buf);
        std::lock_guard<std::mutex> lock(m_heldMtx);
        m_held.push_back(buf);
        if (!m_registered) {
            m_registered = true;
            CLoopPass::AtEnd(this, nullptr);
        }
        return 0;
    }

private:
    void OnPassEnd() override
    {
        std::vector<std::shared_ptr<CZDataBuf>> held;
        {
            std::lock_guard<std::mutex> lock(m_heldMtx);
            held.swap(m_held);
            m_registered = false;
        }
        for (auto& buf : held)
            Deliver(buf);
    }
    int Deliver(std::shared_ptr<CZDataBuf>& buf)
    {
        const bool answer = PacketCommand(buf) == Cmd(ECmdType::Login_Rsp);
        const int r = FakeConn::SendData(buf);
        if (answer)
            m_out.Delivered();
        return r;
    }

    Outbox& m_out;
    std::mutex m_heldMtx;
    std::vector<std::shared_ptr<CZDataBuf>> m_held;
    bool m_registered = false;
};

// Each login's status row takes longer to write than a pass may last, and
// notes how many answers had left by then.
class SlowStore : public FakeStore {
public:
    explicit SlowStore(Outbox& out) : m_out(out) {}

    int AddLoginStatus(const std::shared_ptr<CSigLoginReq>& req, CNetResult& res) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mtx);
            m_outAtWrite.push_back(m_out.Count());
        }
        // The store is waited for, not worked: the worker's thread sleeps.
        std::this_thread::sleep_for(std::chrono::milliseconds(CSWMod::kPassMs + 1));
        return FakeStore::AddLoginStatus(req, res);
    }
    std::vector<size_t> OutAtWrite()
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        return m_outAtWrite;
    }

private:
    Outbox& m_out;
    std::mutex m_mtx;
    std::vector<size_t> m_outAtWrite;
};

class UserModPass : public WorkFixture {
protected:
    bool DeferStart() const override { return true; }

    // A worker notes a delivery after the answer has left, so the outbox
    // lives until TearDown has stopped the workers.
    Outbox out;
};

TEST_F(UserModPass, ABacklogOfLoginsThatWaitForTheStoreIsAnsweredAFewNodesBehind)
{
    auto slow = std::make_shared<SlowStore>(out);
    store = slow;
    StartEngine();
    // Users that all live in one user module.
    constexpr size_t kLogins = CSWMod::kPassClockNodes * 4;
    const uint32_t mods = engine->GetUserEngine()->GetMods().size();
    std::vector<std::string> ids;
    for (int i = 0; ids.size() < kLogins; ++i) {
        const std::string id = "u" + std::to_string(i);
        if (SWKeySum(id) % mods == SWKeySum("u0") % mods)
            ids.push_back(id);
    }
    CSUEModPtr mod = engine->GetUserEngine()->GetMods().at(SWKeySum("u0") % mods);

    // The backlog is queued before the worker starts: one long run of nodes
    // whose queue runs dry only at the last.
    mod->Stop();
    std::vector<std::shared_ptr<PassHeldConn>> conns;
    for (size_t i = 0; i < kLogins; ++i) {
        conns.push_back(std::make_shared<PassHeldConn>(out));
        ASSERT_EQ(0, Push(LoginNode(conns.back(), ids[i], static_cast<uint32_t>(i + 1))));
    }
    ASSERT_EQ(0, mod->Start());
    ASSERT_TRUE(out.WaitCount(kLogins));

    const std::vector<size_t> seen = slow->OutAtWrite();
    ASSERT_EQ(kLogins, seen.size());
    // Login i's answer has left before the worker writes the row of login
    // i + kPassClockNodes: it waited for one pass's few nodes, not for the
    // backlog behind it.
    for (size_t i = CSWMod::kPassClockNodes; i < kLogins; ++i)
        EXPECT_GE(seen[i], i - CSWMod::kPassClockNodes + 1)
            << "the answer to login " << i - CSWMod::kPassClockNodes << " was still held when login " << i
            << " was written";
    for (auto& c : conns)
        EXPECT_EQ(1u, c->CountCmd(Cmd(ECmdType::Login_Rsp)));
}

}  // namespace
