#pragma once
// Where a dispatched packet came from: a network connection (empty texts),
// or a Redis channel split into its two-character prefix and the rest (no
// connection).
#include <memory>
#include <string>

#include "net/CNetConn.h"

struct CSPExt {
    std::string Prefix;
    std::string ChannelId;
    std::shared_ptr<CNetConn> Conn;
};

using CSPExtPtr = std::shared_ptr<CSPExt>;
