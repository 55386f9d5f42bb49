#include "support/WsAcceptedPair.h"

#include "wslib/WsLib.h"

void WsAcceptedPair::SetUp()
{
    ASSERT_TRUE(server.Open());
    peer = WsTestPeer::Connect("127.0.0.1", server.Port());
    ASSERT_TRUE(peer);
    conn = server.Accept();
    ASSERT_NE(conn, nullptr);
}

void WsAcceptedPair::TearDown()
{
    if (conn)
        WsConnClose(conn);
}
