// The login that keeps trying: its pauses, when it starts a server of its
// own, and what it does after a lost connection, on a timer of the test's
// own that fires only when the test says so.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>
#include <string>
#include <vector>

#include "RyLoginRetry.h"

namespace {

const char* const kConnectFailed = "Signalling Connect Failed!";
const char* const kNoAnswer = "Login Res Wait Timeout!";

class ManualTimer : public RyLoginRetry::Timer {
public:
    std::vector<int> starts;  // every delay it was started with
    std::function<void()> pending;

    void start(int ms, std::function<void()> fire) override
    {
        starts.push_back(ms);
        pending = std::move(fire);
    }
    void stop() override { pending = nullptr; }
    bool isActive() const override { return bool(pending); }
    void fire()
    {
        auto f = std::move(pending);
        pending = nullptr;
        if (f)
            f();
    }
};

class LoginRetryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        logins = 0;
        serverStarts = 0;
        ownServer = true;
        clientStarts = true;
        auto timer = std::make_unique<ManualTimer>();
        m_timer = timer.get();
        RyLoginRetry::Actions a;
        a.login = [this] {
            ++logins;
            return clientStarts;
        };
        a.ownServerRuns = [this] { return ownServer; };
        a.startServer = [this] {
            ++serverStarts;
            ownServer = true;
        };
        retry = std::make_unique<RyLoginRetry>(a, std::move(timer));
    }

    // The answer to the attempt just sent, then the pause that follows.
    void answer(bool ok, const char* text = kConnectFailed) { retry->onLoginResult(ok, QString::fromLatin1(text)); }

    int logins = 0;
    int serverStarts = 0;
    bool ownServer = true;
    bool clientStarts = true;
    std::unique_ptr<RyLoginRetry> retry;
    ManualTimer* m_timer = nullptr;
};

TEST(RyLoginRetryDelays, OneSecondFirstThenDoublingUpToFive)
{
    const std::vector<int> expected = {1000, 2000, 4000, 5000, 5000, 5000};
    for (int n = 1; n <= int(expected.size()); ++n)
        EXPECT_EQ(RyLoginRetry::delayAfter(n), expected[size_t(n - 1)]) << n;
    EXPECT_EQ(RyLoginRetry::delayAfter(1000), 5000);
}

TEST_F(LoginRetryTest, FailedLoginsAreSentAgainWithTheBackoffUntilOneGoesThrough)
{
    QSignalSpy online(retry.get(), &RyLoginRetry::onlineChanged);
    retry->begin();
    EXPECT_EQ(logins, 1);
    EXPECT_FALSE(retry->online());
    for (int i = 0; i < 5; ++i) {
        answer(false, kNoAnswer);
        ASSERT_TRUE(m_timer->isActive()) << i;
        EXPECT_EQ(logins, i + 1) << "nothing is sent before the pause ends";
        m_timer->fire();
    }
    EXPECT_EQ(m_timer->starts, (std::vector<int>{1000, 2000, 4000, 5000, 5000}));
    EXPECT_EQ(logins, 6);
    answer(true, "");
    EXPECT_TRUE(retry->online());
    EXPECT_FALSE(m_timer->isActive());
    EXPECT_EQ(retry->failures(), 0);
    ASSERT_EQ(online.count(), 1);
    EXPECT_TRUE(online.at(0).at(0).toBool());

    // A stray failed answer after that (the client library's re-login
    // after a lost connection) is the library's: no attempt of ours.
    answer(false);
    EXPECT_FALSE(retry->online());
    EXPECT_FALSE(m_timer->isActive());
    EXPECT_EQ(logins, 6);
    // When the library gives up, the attempts start over from 1 s.
    retry->onReconnectFailed();
    ASSERT_TRUE(m_timer->isActive());
    EXPECT_EQ(m_timer->starts.back(), 1000);
    m_timer->fire();
    EXPECT_EQ(logins, 7);
    answer(true, "");
    EXPECT_TRUE(retry->online());
}

TEST_F(LoginRetryTest, OwnServerIsStartedOnlyWhenConnectErrorsGoOnAndNoneOfOursRuns)
{
    struct Case {
        const char* what;
        bool ownRuns;
        std::vector<const char*> answers;
        int serverStarts;
    };
    const std::vector<Case> cases = {
        {"one connect error", false, {kConnectFailed}, 0},
        {"two connect errors, none of ours runs", false, {kConnectFailed, kConnectFailed}, 1},
        {"answers that never came count the same", false, {kNoAnswer, kConnectFailed}, 1},
        {"two connect errors, ours runs (still starting)", true, {kConnectFailed, kConnectFailed, kConnectFailed}, 0},
        {"the server answers and refuses", false, {"User Refused", "User Refused", "User Refused"}, 0},
        {"a refusal breaks the row", false, {kConnectFailed, "User Refused", kConnectFailed}, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        ownServer = c.ownRuns;
        retry->begin();
        for (const char* a : c.answers) {
            answer(false, a);
            m_timer->fire();
        }
        EXPECT_EQ(serverStarts, c.serverStarts) << c.what;
        EXPECT_EQ(logins, int(c.answers.size()) + 1) << c.what << ": the attempts go on";
    }
}

TEST_F(LoginRetryTest, AServerStartedByUsThatDiesIsStartedAgainAfterTwoMoreConnectErrors)
{
    ownServer = false;
    retry->begin();
    answer(false);
    m_timer->fire();
    answer(false);
    EXPECT_EQ(serverStarts, 1);
    m_timer->fire();
    ownServer = false;  // it did not come up
    answer(false);
    m_timer->fire();
    EXPECT_EQ(serverStarts, 1);
    answer(false);
    EXPECT_EQ(serverStarts, 2);
}

TEST_F(LoginRetryTest, AClientThatCannotStartCountsAsAFailedAttemptAndIsTriedAgain)
{
    clientStarts = false;
    ownServer = false;
    retry->begin();
    EXPECT_TRUE(m_timer->isActive());
    EXPECT_EQ(m_timer->starts, std::vector<int>{1000});
    clientStarts = true;
    m_timer->fire();
    EXPECT_EQ(logins, 2);
    // Its answer counts once; a second answer while the pause runs does not.
    answer(false);
    answer(false);
    EXPECT_EQ(m_timer->starts, (std::vector<int>{1000, 2000}));
    EXPECT_EQ(serverStarts, 1);
}

TEST_F(LoginRetryTest, ALoginEndedByAnotherIsOfflineAndLogsInAgainAtMostEveryFiveSeconds)
{
    QSignalSpy online(retry.get(), &RyLoginRetry::onlineChanged);
    retry->begin();
    answer(true, "");
    ASSERT_TRUE(retry->online());

    // Two logins ending each other: the pause grows and stays at 5 s.
    for (int expected : {1000, 2000, 4000, 5000, 5000}) {
        SCOPED_TRACE(expected);
        const int before = logins;
        retry->onLoginReplaced();
        EXPECT_FALSE(retry->online());
        ASSERT_TRUE(m_timer->isActive());
        EXPECT_EQ(m_timer->starts.back(), expected);
        EXPECT_EQ(logins, before) << "logged in again before the pause";
        m_timer->fire();
        EXPECT_EQ(logins, before + 1);
        answer(true, "");
        EXPECT_TRUE(retry->online());
    }
    EXPECT_EQ(online.count(), 11) << "each end shows offline and each new login online";

    // A login that then holds for a whole pause ends the row.
    ASSERT_TRUE(m_timer->isActive());
    EXPECT_EQ(m_timer->starts.back(), RyLoginRetry::kMaxDelayMs);
    m_timer->fire();
    EXPECT_EQ(logins, 6) << "holding on is no attempt";
    retry->onLoginReplaced();
    EXPECT_EQ(m_timer->starts.back(), 1000);

    // A failed login after it goes on with the usual attempts.
    m_timer->fire();
    answer(false, kNoAnswer);
    ASSERT_TRUE(m_timer->isActive());
    EXPECT_EQ(m_timer->starts.back(), 1000);
    m_timer->fire();
    EXPECT_EQ(logins, 8);
}

TEST_F(LoginRetryTest, AnEndWhileAnAttemptWaitsReplacesItsPause)
{
    retry->begin();
    answer(false, kNoAnswer);
    m_timer->fire();
    answer(false, kNoAnswer);
    ASSERT_EQ(m_timer->starts.back(), 2000);
    retry->onLoginReplaced();
    EXPECT_EQ(m_timer->starts.back(), 1000);
    m_timer->fire();
    EXPECT_EQ(logins, 3);
    EXPECT_FALSE(m_timer->isActive()) << "one attempt at a time";
}

TEST_F(LoginRetryTest, ALostConnectionIsOfflineAtOnceAndReconnectingUntilALoginGoesThrough)
{
    QSignalSpy changes(retry.get(), &RyLoginRetry::onlineChanged);
    retry->begin();
    EXPECT_FALSE(retry->reconnecting()) << "the first login is no reconnection";
    answer(true);
    ASSERT_TRUE(retry->online());
    retry->onConnectionLost();
    EXPECT_FALSE(retry->online());
    EXPECT_TRUE(retry->reconnecting());
    // The client logs in again by itself: nothing is sent from here.
    EXPECT_EQ(logins, 1);
    EXPECT_FALSE(m_timer->isActive());
    // Its failed re-logins change nothing; when it gives up, the attempts
    // start over, still reconnecting.
    answer(false);
    answer(false);
    EXPECT_TRUE(retry->reconnecting());
    retry->onReconnectFailed();
    m_timer->fire();
    EXPECT_EQ(logins, 2);
    answer(false);
    EXPECT_TRUE(retry->reconnecting());
    m_timer->fire();
    answer(true);
    EXPECT_TRUE(retry->online());
    EXPECT_FALSE(retry->reconnecting());
    ASSERT_EQ(changes.size(), 3);
    EXPECT_EQ(changes.at(1).at(0).toBool(), false);
    // Repeated reports of one loss make it offline once.
    retry->onConnectionLost();
    retry->onConnectionLost();
    EXPECT_EQ(changes.size(), 4);
}

TEST_F(LoginRetryTest, NothingBeforeTheFirstLogin)
{
    answer(false);
    retry->onReconnectFailed();
    retry->onLoginReplaced();
    retry->onConnectionLost();
    EXPECT_FALSE(retry->reconnecting());
    EXPECT_EQ(logins, 0);
    EXPECT_FALSE(m_timer->isActive());
}

}  // namespace
