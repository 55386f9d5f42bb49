#pragma once
// The accepted loopback pair with the peer's upgrade request read and
// answered by the library connection: ready for frames both ways.
#include "support/WsAcceptedPair.h"

class WsUpgradedPair : public WsAcceptedPair {
protected:
    void SetUp() override;
};
