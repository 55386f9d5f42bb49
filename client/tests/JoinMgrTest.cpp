#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/ZTime.h"
#include "join/CSGJoinMgr.h"

namespace {

class Owner : public CSGJoinMgrCb {
public:
  std::function<void(const std::string&)> OnGroup;
  std::mutex Mutex;
  std::vector<std::string> Log;  // "begin", "end", "group:<id>:<ext>:<confirmed>"

  void OnRejoinBegin(CSGJoinMgr*) override { Push("begin"); }
  void OnRejoinEnd(CSGJoinMgr*) override { Push("end"); }
  void RejoinGroup(CSGJoinMgr*, std::shared_ptr<CGroupInfo>& g) override {
    Push("group:" + g->GroupId + ":" + g->GUExtInfo + ":" + (g->Confirmed ? "1" : "0"));
    if (OnGroup) {
      OnGroup(g->GroupId);
    }
  }
  std::vector<std::string> Snapshot() {
    std::lock_guard<std::mutex> lock(Mutex);
    return Log;
  }
  bool WaitEnds(int n) {
    for (int i = 0; i < 400; ++i) {
      int ends = 0;
      for (auto& s : Snapshot()) {
        ends += s == "end" ? 1 : 0;
      }
      if (ends >= n) {
        return true;
      }
      SleepMs(5);
    }
    return false;
  }

private:
  void Push(const std::string& s) {
    std::lock_guard<std::mutex> lock(Mutex);
    Log.push_back(s);
  }
};

std::shared_ptr<CGroupInfo> G(const std::string& id, const std::string& ext, bool confirmed) {
  auto g = std::make_shared<CGroupInfo>();
  g->GroupId = id;
  g->GUExtInfo = ext;
  g->Confirmed = confirmed;
  return g;
}

}  // namespace

TEST(JoinMgr, EmptyPassStillBeginsAndEndsOnce) {
  Owner owner;
  CSGJoinMgr mgr(&owner);
  mgr.StartRejoin();
  ASSERT_TRUE(owner.WaitEnds(1));
  mgr.StopRejoin();
  EXPECT_EQ(owner.Snapshot(), (std::vector<std::string>{"begin", "end"}));
}

TEST(JoinMgr, GroupsAreOfferedInByteOrderOfTheirIds) {
  Owner owner;
  CSGJoinMgr mgr(&owner);
  mgr.Add(G("b", "", true));
  mgr.Add(G("a", "x", false));
  mgr.Add(G("ab", "", true));
  mgr.StartRejoin();
  ASSERT_TRUE(owner.WaitEnds(1));
  EXPECT_EQ(owner.Snapshot(),
            (std::vector<std::string>{"begin", "group:a:x:0", "group:ab::1", "group:b::1", "end"}));
}

TEST(JoinMgr, AddUpdatesTheHeldRecord) {
  struct Case {
    const char* name;
    std::string firstExt;
    bool firstConfirmed;
    std::string secondExt;
    bool secondConfirmed;
    std::string wantExt;
    bool wantConfirmed;
  };
  const Case cases[] = {
      {"empty ext keeps the old one", "old", false, "", true, "old", true},
      {"new ext replaces the old one", "old", true, "new", true, "new", true},
      {"unconfirmed again", "old", true, "", false, "old", false},
  };
  for (const auto& c : cases) {
    Owner owner;
    CSGJoinMgr mgr(&owner);
    mgr.Add(G("g", c.firstExt, c.firstConfirmed));
    mgr.Add(G("g", c.secondExt, c.secondConfirmed));
    auto held = mgr.Find("g");
    ASSERT_TRUE(held) << c.name;
    EXPECT_EQ(held->GUExtInfo, c.wantExt) << c.name;
    EXPECT_EQ(held->Confirmed, c.wantConfirmed) << c.name;
    EXPECT_EQ(mgr.Count(), 1u) << c.name;
  }
}

TEST(JoinMgr, RemoveAndClear) {
  Owner owner;
  CSGJoinMgr mgr(&owner);
  mgr.Add(G("a", "", true));
  mgr.Add(G("b", "", true));
  mgr.Remove("nope");
  EXPECT_EQ(mgr.Count(), 2u);
  mgr.Remove("a");
  EXPECT_FALSE(mgr.Find("a"));
  EXPECT_TRUE(mgr.Find("b"));
  mgr.Clear();
  EXPECT_EQ(mgr.Count(), 0u);
}

TEST(JoinMgr, RestartEndsTheOldPassBeforeTheNewOneBegins) {
  Owner owner;
  CSGJoinMgr mgr(&owner);
  mgr.Add(G("a", "", true));
  mgr.Add(G("b", "", true));
  mgr.Add(G("c", "", true));
  std::atomic<bool> firstGroupSeen{false};
  std::atomic<bool> release{false};
  owner.OnGroup = [&](const std::string& id) {
    if (id == "a" && !firstGroupSeen.exchange(true)) {
      while (!release) {
        SleepMs(1);
      }
    }
  };
  mgr.StartRejoin();
  while (!firstGroupSeen) {
    SleepMs(1);
  }
  // A group added during the pass is not offered by that pass.
  mgr.Add(G("aa", "", true));
  std::thread restarter([&] { mgr.StartRejoin(); });
  SleepMs(50);
  release = true;
  restarter.join();
  ASSERT_TRUE(owner.WaitEnds(2));
  mgr.StopRejoin();
  EXPECT_EQ(owner.Snapshot(), (std::vector<std::string>{"begin", "group:a::1", "end", "begin", "group:a::1",
                                                         "group:aa::1", "group:b::1", "group:c::1", "end"}));
}

TEST(JoinMgr, StopWithoutPassReturnsAndDestroyWaitsForAPass) {
  Owner owner;
  std::atomic<int> inGroup{0};
  owner.OnGroup = [&](const std::string&) {
    inGroup = 1;
    SleepMs(200);
    inGroup = 2;
  };
  {
    CSGJoinMgr mgr(&owner);
    const int64_t t0 = GetSteadyMs();
    mgr.StopRejoin();
    EXPECT_LT(GetSteadyMs() - t0, 50);
    mgr.Add(G("a", "", true));
    mgr.Add(G("b", "", true));
    mgr.StartRejoin();
    while (inGroup == 0) {
      SleepMs(1);
    }
  }
  // The destructor stopped the pass after the group in progress and waited.
  EXPECT_EQ(inGroup.load(), 2);
  EXPECT_EQ(owner.Snapshot(), (std::vector<std::string>{"begin", "group:a::1", "end"}));
}
