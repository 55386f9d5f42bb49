// The order in which the upload server's workers take waiting requests.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "CServeQueue.h"

namespace {

struct Op {
    enum Kind { Push, Take, Finish, Remove } kind;
    std::uint64_t id;           // pushed, expected from take (0: nothing), finished or removed
    const char* address = "";
    PeerClass peer = PeerClass::Stranger;
};

Op push(std::uint64_t id, const char* address, PeerClass peer)
{
    return {Op::Push, id, address, peer};
}
Op take(std::uint64_t expected)
{
    return {Op::Take, expected};
}
Op finish(std::uint64_t id)
{
    return {Op::Finish, id};
}
Op removed(std::uint64_t id)
{
    return {Op::Remove, id};
}

constexpr auto Own = PeerClass::Own;
constexpr auto Sender = PeerClass::Sender;
constexpr auto Stranger = PeerClass::Stranger;

}  // namespace

TEST(ServeQueue, OrderAndBounds)
{
    struct Case {
        const char* what;
        CServeQueue::Limits limits;
        std::vector<Op> ops;
    };
    const Case cases[] = {
        {"first come first served among senders and this machine",
         {8, 2},
         {push(1, "s1", Sender), push(2, "own", Own), push(3, "s2", Sender), take(1), take(2), take(3), take(0)}},
        {"strangers only after every sender and own request",
         {8, 2},
         {push(1, "x", Stranger), push(2, "s1", Sender), push(3, "own", Own), take(2), take(3), take(1), take(0)}},
        {"strangers at most two at once in total",
         {8, 2},
         {push(1, "x", Stranger), push(2, "y", Stranger), push(3, "z", Stranger), take(1), take(2), take(0),
          finish(2), take(3)}},
        {"one address at most its bound; the next address goes past it",
         {2, 2},
         {push(1, "s1", Sender), push(2, "s1", Sender), push(3, "s1", Sender), push(4, "s2", Sender), take(1),
          take(4), take(2), take(0), finish(1), take(3)}},
        {"the address with the fewest running goes first, then the earliest head",
         {8, 2},
         {push(1, "s1", Sender), push(2, "s1", Sender), push(3, "s1", Sender), take(1), take(2),
          push(4, "s2", Sender), push(5, "s3", Sender), push(6, "s2", Sender), take(4), take(5), take(6), take(3),
          take(0)}},
        {"a sender with nothing running starts past the shared bound, a second one waits",
         {8, 2, 2},
         {push(1, "s1", Sender), push(2, "s1", Sender), push(3, "s1", Sender), push(4, "s2", Sender),
          push(5, "s2", Sender), take(1), take(4), take(0), finish(1), take(2), take(0), finish(4), take(5),
          take(0), finish(2), take(3)}},
        {"senders past the shared bound start only while the kept runs last",
         {8, 2, 1, 2},
         {push(1, "s1", Sender), push(2, "s2", Sender), push(3, "s3", Sender), push(4, "s4", Sender),
          push(5, "own", Own), take(1), take(2), take(3), take(5), take(0), finish(2), take(4), take(0)}},
        {"strangers wait while the shared runs are taken; this machine does not",
         {8, 2, 1},
         {push(1, "s1", Sender), push(2, "x", Stranger), push(3, "own", Own), take(1), take(3), take(0), finish(1),
          take(2)}},
        {"this machine is not bounded per address",
         {1, 1},
         {push(1, "own", Own), push(2, "own", Own), push(3, "own", Own), take(1), take(2), take(3)}},
        {"a stranger at its address bound waits while another stranger runs",
         {1, 2},
         {push(1, "x", Stranger), push(2, "x", Stranger), push(3, "y", Stranger), take(1), take(3), take(0),
          finish(1), take(2)}},
        {"a sender that waits on its bound does not let strangers run before it is free",
         {1, 2},
         {push(1, "s1", Sender), push(2, "s1", Sender), push(3, "x", Stranger), take(1), take(3), take(0),
          finish(1), take(2)}},
        {"a removed request is never served",
         {8, 2},
         {push(1, "s1", Sender), push(2, "s1", Sender), removed(1), take(2), take(0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CServeQueue q(c.limits);
        std::map<std::uint64_t, CServeQueue::Ticket> running;
        for (std::size_t i = 0; i < c.ops.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const Op& op = c.ops[i];
            switch (op.kind) {
            case Op::Push:
                q.push({op.id, op.address, op.peer});
                break;
            case Op::Take: {
                const auto t = q.take();
                EXPECT_EQ(t ? t->id : 0u, op.id);
                if (t)
                    running[t->id] = *t;
                break;
            }
            case Op::Finish:
                ASSERT_TRUE(running.count(op.id));
                q.finished(running[op.id]);
                running.erase(op.id);
                break;
            case Op::Remove:
                EXPECT_TRUE(q.remove(op.id));
                break;
            }
        }
        EXPECT_EQ(q.running(), int(running.size()));
    }
}
