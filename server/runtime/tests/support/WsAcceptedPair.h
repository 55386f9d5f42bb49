#pragma once
// A fixture with one loopback connection: a test peer connected to a test
// server, and the library connection the server accepted for it (closed
// after the case). Derived fixtures add the handshake they need.
#include <gtest/gtest.h>

#include <memory>

#include "support/WsTestPeer.h"

struct WsConn;

class WsAcceptedPair : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    WsTestServer server;
    std::unique_ptr<WsTestPeer> peer;
    WsConn* conn = nullptr;
};
