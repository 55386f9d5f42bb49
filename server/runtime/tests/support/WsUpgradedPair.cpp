#include "support/WsUpgradedPair.h"

#include "support/WsTestPeer.h"
#include "wslib/WsLib.h"

void WsUpgradedPair::SetUp()
{
    WsAcceptedPair::SetUp();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(peer->Write(WsTestUpgradeRequest(WsTestValidHeaders())));
    for (int i = 0; i < 100 && !conn->HandshakeDone && WsConnIsOpen(conn); ++i) {
        WsTestWaitReadable(conn->Fd, 20);
        unsigned char buf[16];
        WsConnGetMessage(conn, buf, sizeof(buf));
    }
    ASSERT_TRUE(conn->HandshakeDone);
    ASSERT_EQ(peer->ReadHttpHead(2000).compare(0, 12, "HTTP/1.1 101"), 0);
}
