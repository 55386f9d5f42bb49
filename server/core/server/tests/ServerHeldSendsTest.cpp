// Answers a network thread sends while it holds gathered group work wait
// until that work is queued, keep their order, and go at once otherwise.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/CLoopPass.h"
#include "server/CHeldSends.h"
#include "work/CSWMod.h"

namespace {

// A work module that lets network threads gather nodes keyed "g..."; never
// started, so what it was handed stays queued.
class GatherMod : public CSWMod {
public:
    GatherMod() : CSWMod(true, 0, "GatherMod") {}
    int ProcessNode(CSWNodePtr&) override { return 0; }

protected:
    bool MayGather(const CSWNodePtr& node) const override { return node->Key.rfind("g", 0) == 0; }
};

// Notes each packet's first byte and how many nodes the module held when
// the packet was sent.
class NoteConn : public CNetConn {
public:
    explicit NoteConn(CSWMod* mod) : CNetConn(ENetProto_TCP), m_mod(mod) {}
    int SendData(std::shared_ptr<CZDataBuf>& buf) override
    {
        std::lock_guard<std::mutex> lock(mtx);
        sent += static_cast<char>(buf->Data[0]);
        queuedAtSend.push_back(m_mod->QueuedCount());
        return 5;
    }
    void Disconnect() override {}

    std::mutex mtx;
    std::string sent;
    std::vector<size_t> queuedAtSend;

private:
    CSWMod* m_mod;
};

std::shared_ptr<CZDataBuf> Packet(char c)
{
    auto buf = std::make_shared<CZDataBuf>(1);
    buf->Data[0] = static_cast<uint8_t>(c);
    buf->Length = 1;
    return buf;
}

TEST(ServerHeldSends, AnswersWaitForTheGatheredWorkAndKeepTheirOrder)
{
    // Steps: 'g' pushes a node the module gathers, 'd' one it does not, a
    // lower-case letter from 'a' to 'c' sends that answer.
    struct Case {
        const char* what;
        bool intake;
        std::string steps;
        std::string sentInPass;           // gone before the pass ended
        std::vector<size_t> queuedAtSend; // per answer, in send order
        std::vector<int> results;         // what each Send returned
    };
    const Case cases[] = {
        {"held until the pass ends, in order", true, "ggab", "", {2, 2}, {0, 0}},
        {"nothing gathered: at once", true, "ab", "ab", {0, 0}, {5, 5}},
        {"sent at the next node that is not gathered, before it", true, "gadb", "ab", {1, 2}, {0, 5}},
        {"an answer after a held one waits behind it", true, "gagb", "", {2, 2}, {0, 0}},
        {"not a network thread: nothing is gathered, nothing held", false, "gab", "ab", {1, 1}, {5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GatherMod mod;
        auto conn = std::make_shared<NoteConn>(&mod);
        std::string sentInPass;
        std::vector<int> results;
        std::thread t([&] {
            if (c.intake)
                CLoopPass::MarkIntake();
            {
                CLoopPass::Scope pass;
                for (char step : c.steps) {
                    if (step == 'g' || step == 'd') {
                        CSWNodePtr n = std::make_shared<CSWNode>(SWNType_Net_GData, std::string(1, step));
                        mod.PushNode(n);
                    } else {
                        std::shared_ptr<CZDataBuf> pkg = Packet(step);
                        results.push_back(CHeldSends::Send(conn, pkg));
                    }
                }
                std::lock_guard<std::mutex> lock(conn->mtx);
                sentInPass = conn->sent;
            }
            EXPECT_EQ(0u, CHeldSends::HeldCount());
        });
        t.join();
        EXPECT_EQ(c.sentInPass, sentInPass);
        std::string answers;
        for (char step : c.steps) {
            if (step != 'g' && step != 'd')
                answers += step;
        }
        EXPECT_EQ(answers, conn->sent);
        EXPECT_EQ(c.queuedAtSend, conn->queuedAtSend);
        EXPECT_EQ(c.results, results);
        mod.ClearQueues();
    }
    // Without a connection nothing is sent or held.
    std::shared_ptr<CZDataBuf> pkg = Packet('x');
    EXPECT_EQ(-1, CHeldSends::Send(nullptr, pkg));
}

}  // namespace
