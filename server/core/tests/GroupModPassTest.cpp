// A group module's worker that is behind with group messages serves them in
// passes cut by count only: what it sends to a connection meanwhile leaves
// together at the pass's end, however long the pass lasts, whether its
// sends work or its thread waits (for a core the machine gives to others).
// Cut by the clock, a worker behind would end its passes after a few
// nodes, write more often for each message and fall further behind.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/CLoopPass.h"
#include "gengine/CSGEngine.h"
#include "support/FakeConn.h"
#include "support/GroupMember.h"
#include "support/Nodes.h"
#include "support/QuietGroupCb.h"
#include "work/CSWMod.h"

namespace {

using namespace std::chrono_literals;

// Each send waits or works for a while, and notes the pass of the sending
// thread it was made in.
class SlowPassConn : public FakeConn, private CLoopPassTask {
public:
    SlowPassConn(bool works, int64_t ns) : m_works(works), m_ns(ns) {}

    int SendData(std::shared_ptr<CZDataBuf>& buf) override
    {
        const int64_t ns = m_ns;
        if (m_works) {
            const int64_t until = ThreadCpuNs() + ns;
            while (ThreadCpuNs() < until) {
            }
        } else {
            std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
        }
        {
            std::lock_guard<std::mutex> lock(m_passMtx);
            if (CLoopPass::Active() && !m_registered) {
                m_registered = true;
                CLoopPass::AtEnd(this, nullptr);
            }
            m_sentInPass.push_back(CLoopPass::Active() ? static_cast<int>(m_passEnds) : -1);
        }
        return FakeConn::SendData(buf);
    }
    // The passes the sends were made in (-1: outside any pass).
    std::set<int> Passes()
    {
        std::lock_guard<std::mutex> lock(m_passMtx);
        return std::set<int>(m_sentInPass.begin(), m_sentInPass.end());
    }

private:
    static int64_t ThreadCpuNs()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
    }
    void OnPassEnd() override
    {
        std::lock_guard<std::mutex> lock(m_passMtx);
        m_registered = false;
        ++m_passEnds;
    }

    const bool m_works;
    const int64_t m_ns;
    std::mutex m_passMtx;
    bool m_registered = false;
    size_t m_passEnds = 0;
    std::vector<int> m_sentInPass;
};

TEST(CoreGroupModPass, ABacklogIsServedInOnePassCutByCountOnlyHoweverLongItLasts)
{
    constexpr int64_t kLongNs = (CSWMod::kPassMs + 1) * 1000000LL;   // more than the clock allows a pass
    const struct {
        const char* name;
        bool works;      // each send works (else it waits)
        int64_t ns;      // for so long
        int messages;    // far fewer than a pass takes by count
    } cases[] = {
        {"sends that wait long", false, kLongNs, CSWMod::kPassClockNodes * 4},
        {"sends that work long", true, kLongNs, CSWMod::kPassClockNodes * 4},
        {"many quick sends", true, 10000, 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.messages, CSWMod::kPassNodes);
        QuietGroupCb cb;
        DirectSender sender;
        CSGEngine engine(&cb, 8, true);
        ASSERT_EQ(0, engine.Init());
        // Queued before the workers start: the member's arrival, then the
        // messages.
        auto conn = std::make_shared<SlowPassConn>(c.works, c.ns);
        GroupMember member(&sender, "member", {"g"}, conn);
        ASSERT_EQ(0, member.Join(engine, "g"));
        std::vector<CSWNodePtr> sent;
        for (int i = 0; i < c.messages; ++i) {
            sent.push_back(MessageNode(2, "x", "g", "m" + std::to_string(i)));
            ASSERT_EQ(0, engine.PushNode(sent.back()));
        }
        ASSERT_EQ(0, engine.Start());
        ASSERT_TRUE(WaitServed(engine, 60000ms));
        for (const CSWNodePtr& msg : sent)
            ASSERT_EQ(1u, member.Got(msg));
        const std::set<int> passes = conn->Passes();
        EXPECT_EQ(0u, passes.count(-1)) << "a send outside the worker's pass";
        EXPECT_EQ(1u, passes.size()) << "the backlog's sends were spread over " << passes.size() << " passes";
        engine.Stop();
        engine.Uninit();
    }
}

}  // namespace
