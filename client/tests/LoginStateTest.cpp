#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "base/ZTime.h"
#include "state/CTqConfig.h"
#include "state/CTqLogState.h"
#include "state/ELogState.h"

namespace {

struct Expiry {
  bool Login;
  CNetPkgIdx Idx;
  int StateSeen;
  int64_t AtMs;
};

class Owner : public CTqLogStateCb {
public:
  CTqLogState* State = nullptr;
  std::mutex* Gate = nullptr;  // taken by every expiry, like the client lock
  std::mutex Mutex;
  std::vector<Expiry> Seen;

  void OnLoginWaitTimeout(CNetPkgIdx& idx) override { Record(true, idx); }
  void OnLogoutWaitTimeout(CNetPkgIdx& idx) override { Record(false, idx); }

  size_t Count() {
    std::lock_guard<std::mutex> lock(Mutex);
    return Seen.size();
  }

private:
  void Record(bool login, CNetPkgIdx& idx) {
    std::unique_lock<std::mutex> gate;
    if (Gate != nullptr) {
      gate = std::unique_lock<std::mutex>(*Gate);
    }
    std::lock_guard<std::mutex> lock(Mutex);
    Seen.push_back({login, idx, State->GetState(), GetSteadyMs()});
  }
};

CNetPkgIdx Idx(uint32_t seq) {
  CNetPkgIdx idx;
  idx.Flag = 1;
  idx.SendTime = 1000 + seq;
  idx.ConnId = 0;
  idx.Sequence = seq;
  idx.Command = 1;
  return idx;
}

// The waits are shortened for these tests; the client's own tests keep the
// 3000 ms of the shipped configuration.
class LoginStateTest : public ::testing::Test {
protected:
  void SetUp() override {
    CTqConfig::GetInstance()->LoginWaitMsec = 300;
    CTqConfig::GetInstance()->LogoutWaitMsec = 300;
    owner.State = &state;
  }
  void TearDown() override {
    CTqConfig::GetInstance()->LoginWaitMsec = 3000;
    CTqConfig::GetInstance()->LogoutWaitMsec = 3000;
  }
  Owner owner;
  CTqLogState state{&owner};
};

}  // namespace

TEST(LoginStateBasics, SetStateReportsWhetherAnythingChanged) {
  CTqLogState s(nullptr);
  EXPECT_EQ(s.GetState(), ELogState_LogoutDone);
  EXPECT_EQ(s.SetState(ELogState_LogoutDone), 1);
  EXPECT_EQ(s.GetState(), ELogState_LogoutDone);
  EXPECT_EQ(s.SetState(ELogState_LoginDone), 0);
  EXPECT_TRUE(s.IsState(ELogState_LoginDone));
  EXPECT_TRUE(s.IsNotState(ELogState_LoginWait));
}

TEST_F(LoginStateTest, ExpiryReportsTheIdentityAfterSettingLogoutDone) {
  state.SetState(ELogState_LoginWait);
  const int64_t t0 = GetSteadyMs();
  state.StartLoginWait(Idx(7));
  for (int i = 0; i < 200 && owner.Count() == 0; ++i) {
    SleepMs(5);
  }
  ASSERT_EQ(owner.Count(), 1u);
  const Expiry e = owner.Seen[0];
  EXPECT_TRUE(e.Login);
  EXPECT_EQ(e.Idx.Sequence, 7u);
  EXPECT_EQ(e.Idx.SendTime, 1007u);
  EXPECT_EQ(e.StateSeen, ELogState_LogoutDone);
  EXPECT_GE(e.AtMs - t0, 300);
  EXPECT_TRUE(state.IsLoginExpiryCurrent());
}

TEST_F(LoginStateTest, StoppedWaitNeverReports) {
  state.SetState(ELogState_LoginWait);
  state.StartLoginWait(Idx(1));
  SleepMs(100);
  state.StopLoginWait();
  SleepMs(450);
  EXPECT_EQ(owner.Count(), 0u);
  EXPECT_EQ(state.GetState(), ELogState_LoginWait);
}

TEST_F(LoginStateTest, RestartMovesTheReportAndTakesTheNewIdentity) {
  const int64_t t0 = GetSteadyMs();
  state.StartLoginWait(Idx(1));
  SleepMs(200);
  state.StartLoginWait(Idx(2));
  SleepMs(200);
  EXPECT_EQ(owner.Count(), 0u);  // the first wait would have fallen due by now
  for (int i = 0; i < 200 && owner.Count() == 0; ++i) {
    SleepMs(5);
  }
  ASSERT_EQ(owner.Count(), 1u);
  EXPECT_EQ(owner.Seen[0].Idx.Sequence, 2u);
  EXPECT_GE(owner.Seen[0].AtMs - t0, 500);
  SleepMs(350);
  EXPECT_EQ(owner.Count(), 1u);
}

TEST_F(LoginStateTest, LogoutWaitReplacesTheAwaitedIdentityForBoth) {
  state.StartLoginWait(Idx(1));
  state.StartLogoutWait(Idx(2));
  EXPECT_TRUE(state.IsAwaited(Idx(2)));
  EXPECT_FALSE(state.IsAwaited(Idx(1)));
  for (int i = 0; i < 200 && owner.Count() < 2; ++i) {
    SleepMs(5);
  }
  ASSERT_EQ(owner.Count(), 2u);
  for (const auto& e : owner.Seen) {
    EXPECT_EQ(e.Idx.Sequence, 2u);
  }
}

// An expiry blocked on the owner's lock must not block a stop or a restart
// made under that lock, and a wait started after the expiry committed shows
// up as "not current" to the owner.
TEST_F(LoginStateTest, StopAndRestartUnderTheOwnersLockDoNotWaitForARunningExpiry) {
  std::mutex clientLock;
  owner.Gate = &clientLock;
  state.StartLoginWait(Idx(1));
  std::unique_lock<std::mutex> held(clientLock);
  SleepMs(450);  // the expiry has committed and now waits for clientLock
  const int64_t t0 = GetSteadyMs();
  state.StopLoginWait();
  state.StartLoginWait(Idx(2));
  EXPECT_LT(GetSteadyMs() - t0, 50);
  EXPECT_FALSE(state.IsLoginExpiryCurrent());
  held.unlock();
  for (int i = 0; i < 200 && owner.Count() < 2; ++i) {
    SleepMs(5);
  }
  ASSERT_EQ(owner.Count(), 2u);
  EXPECT_EQ(owner.Seen[0].Idx.Sequence, 1u);
  EXPECT_EQ(owner.Seen[1].Idx.Sequence, 2u);
}

TEST_F(LoginStateTest, AwaitedIdentityIgnoresConnIdAndCommand) {
  state.StartLoginWait(Idx(5));
  CNetPkgIdx answer = Idx(5);
  answer.ConnId = 77;
  answer.Command = 0x8001;
  EXPECT_TRUE(state.IsAwaited(answer));
  answer.Flag = 0;
  EXPECT_FALSE(state.IsAwaited(answer));
  state.StopLoginWait();
}
