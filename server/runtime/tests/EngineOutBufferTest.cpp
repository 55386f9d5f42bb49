// The pieces the stream engines share: the output buffer of a connection
// over a real socket pair, and the event dispatch that keeps a connection
// alive through its handler.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "engine/CLoopEventTarget.h"
#include "engine/COutBuffer.h"

namespace {

class SocketPair : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
        int small = 4096;
        ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
        ::setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
        ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
        ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    }
    void TearDown() override
    {
        for (int& fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    std::string ReadAll()
    {
        std::string got;
        char buf[65536];
        for (;;) {
            const ssize_t n = ::recv(fds[1], buf, sizeof(buf), 0);
            if (n <= 0)
                return got;
            got.append(buf, static_cast<size_t>(n));
        }
    }
    static std::string Pattern(size_t n, size_t salt)
    {
        std::string s(n, '\0');
        for (size_t i = 0; i < n; ++i)
            s[i] = static_cast<char>((i * 31 + salt) & 0xFF);
        return s;
    }

    int fds[2] = {-1, -1};
};

TEST_F(SocketPair, FullSocketKeepsTheRestAndFlushDeliversItInOrder)
{
    const std::string first = Pattern(1 << 20, 1);
    size_t sent = 0;
    ASSERT_TRUE(COutBuffer::SendSome(fds[0], first.data(), first.size(), sent));
    ASSERT_LT(sent, first.size());   // the socket refused before the end

    COutBuffer out;
    out.Append(first.data() + sent, first.size() - sent);
    const std::string second = Pattern(300000, 7);
    out.Append(second.data(), second.size());
    EXPECT_EQ(first.size() - sent + second.size(), out.Pending());

    std::string got;
    for (int round = 0; round < 100000 && out.Pending() > 0; ++round) {
        got += ReadAll();
        ASSERT_TRUE(out.Flush(fds[0]));
    }
    got += ReadAll();
    EXPECT_EQ(0u, out.Pending());
    ASSERT_EQ(first.size() + second.size(), got.size());
    EXPECT_TRUE(got == first + second);
}

TEST_F(SocketPair, AppendAfterAFullFlushStartsAfresh)
{
    COutBuffer out;
    out.Append("abc", 3);
    ASSERT_TRUE(out.Flush(fds[0]));
    EXPECT_EQ(0u, out.Pending());
    out.Append("de", 2);
    EXPECT_EQ(2u, out.Pending());
    ASSERT_TRUE(out.Flush(fds[0]));
    EXPECT_EQ("abcde", ReadAll());
}

TEST_F(SocketPair, ClosedPeerIsAnErrorAndClearDropsTheBytes)
{
    ::close(fds[1]);
    fds[1] = -1;
    size_t sent = 0;
    EXPECT_FALSE(COutBuffer::SendSome(fds[0], "xyz", 3, sent));
    COutBuffer out;
    out.Append("xyz", 3);
    EXPECT_FALSE(out.Flush(fds[0]));
    EXPECT_EQ(3u, out.Pending());
    out.Clear();
    EXPECT_EQ(0u, out.Pending());
}

class Target : public CLoopEventTarget<Target> {
public:
    using CLoopEventTarget<Target>::Dispatch;
    void OnEvent()
    {
        ++calls;
        alive = static_cast<bool>(keep);   // still owned while the handler runs
        keep.reset();                      // the handler drops the last owner
        aliveAfterReset = true;            // ...and may still touch itself
    }
    int calls = 0;
    bool alive = false;
    bool aliveAfterReset = false;
    std::shared_ptr<Target> keep;
};

TEST(LoopEventTarget, HandlerRunsWithTheTargetKeptAlive)
{
    std::weak_ptr<Target> watch;
    Target* raw = nullptr;
    {
        auto t = std::make_shared<Target>();
        t->SetSelf(t);
        t->keep = t;
        watch = t;
        raw = t.get();
    }
    ASSERT_FALSE(watch.expired());   // only keep holds it now
    Target::Dispatch<&Target::OnEvent>(-1, 0, raw);
    EXPECT_TRUE(watch.expired());    // released once the handler returned
}

TEST(LoopEventTarget, EventAfterTheLastOwnerLetGoDoesNothing)
{
    Target t;   // never owned by a shared pointer: no self to lock
    Target::Dispatch<&Target::OnEvent>(-1, 0, &t);
    EXPECT_EQ(0, t.calls);
    Target::Dispatch<&Target::OnEvent>(-1, 0, nullptr);

    auto owned = std::make_shared<Target>();
    owned->SetSelf(owned);
    Target::Dispatch<&Target::OnEvent>(-1, 0, owned.get());
    EXPECT_EQ(1, owned->calls);
    EXPECT_FALSE(owned->alive);   // keep was empty
    EXPECT_TRUE(owned->aliveAfterReset);
}

}  // namespace
