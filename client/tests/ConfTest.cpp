#include <gtest/gtest.h>

#include <memory>

#include "Tessel.h"

TEST(TesselConf, DefaultsAreTheDocumentedOnes) {
  CTesselConf c;
  EXPECT_FALSE(c.MultiLogin);
  EXPECT_EQ(c.ConnectRetry, 3u);
  EXPECT_EQ(c.ReconnectMax, 5u);
  EXPECT_EQ(c.ReconnectMsec, 5000u);
  EXPECT_EQ(c.NetProto, 1);
  for (const std::string* s : {&c.Reserved1, &c.Reserved2, &c.Reserved3, &c.Reserved4, &c.Reserved5, &c.Reserved6}) {
    EXPECT_TRUE(s->empty());
  }
  EXPECT_TRUE(c.KeepaliveEnable);
  EXPECT_EQ(c.KeepaliveTimeoutMsec, 15000u);
}

TEST(TesselConf, MoveTakesTheStringsAndCopiesTheRest) {
  CTesselConf a;
  a.Reserved1 = "one";
  a.Reserved6 = "six";
  a.ReconnectMax = 7;
  a.KeepaliveEnable = false;

  CTesselConf copy(a);
  EXPECT_EQ(copy.Reserved1, "one");
  EXPECT_EQ(a.Reserved1, "one");

  CTesselConf moved(std::move(a));
  EXPECT_EQ(moved.Reserved1, "one");
  EXPECT_EQ(moved.Reserved6, "six");
  EXPECT_EQ(moved.ReconnectMax, 7u);
  EXPECT_FALSE(moved.KeepaliveEnable);
  EXPECT_TRUE(a.Reserved1.empty());
  EXPECT_TRUE(a.Reserved6.empty());
  EXPECT_EQ(a.ReconnectMax, 7u);

  CTesselConf assigned;
  assigned = std::move(moved);
  EXPECT_EQ(assigned.Reserved6, "six");
  EXPECT_TRUE(moved.Reserved6.empty());
}

TEST(TesselEntryPoints, CreateReplacesAndDestroyNulls) {
  CTessel* client = nullptr;
  TesselDestroy(client);  // a null variable: nothing happens
  EXPECT_EQ(client, nullptr);
  TesselCreate(client);
  ASSERT_NE(client, nullptr);
  TesselCreate(client);  // destroys the first one (a leak checker would see it otherwise)
  ASSERT_NE(client, nullptr);
  TesselDestroy(client);
  EXPECT_EQ(client, nullptr);

  std::shared_ptr<CTessel> sp;
  TesselCreateSP(sp);
  ASSERT_TRUE(sp);
  std::shared_ptr<CTessel> other = sp;
  TesselCreateSP(sp);
  EXPECT_NE(sp.get(), other.get());
  EXPECT_EQ(other.use_count(), 1);
  TesselDestroySP(sp);
  EXPECT_FALSE(sp);
}

TEST(TesselEntryPoints, LoginStateIsUntouchedBeforeInitAndLogoutDoneAfter) {
  std::shared_ptr<CTessel> client;
  TesselCreateSP(client);
  int state = 42;
  client->GetLoginState(state);
  EXPECT_EQ(state, 42);
  CTesselConf conf;
  conf.NetProto = 2;
  ASSERT_EQ(client->Init(conf), 0);
  client->GetLoginState(state);
  EXPECT_EQ(state, 3);
  EXPECT_EQ(client->Uninit(), 0);
  EXPECT_EQ(client->Uninit(), 0);
  EXPECT_EQ(client->Stop(), 0);
}

TEST(TesselEntryPoints, InitRefusesTransportsItCannotSpeak) {
  for (int proto : {0, 3, 6, 9}) {
    std::shared_ptr<CTessel> client;
    TesselCreateSP(client);
    CTesselConf conf;
    conf.NetProto = proto;
    EXPECT_LT(client->Init(conf), 0) << "NetProto " << proto;
    EXPECT_LT(client->Start(), 0) << "NetProto " << proto;
    client->Uninit();
  }
}
