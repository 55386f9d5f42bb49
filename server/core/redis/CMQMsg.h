#pragma once
// One Redis message: the channel and one whole encoded signalling packet.
#include <memory>
#include <string>

#include "base/CZDataBuf.h"

struct CMQMsg {
    std::string Channel;
    std::shared_ptr<CZDataBuf> Payload;
};

using CMQMsgPtr = std::shared_ptr<CMQMsg>;
