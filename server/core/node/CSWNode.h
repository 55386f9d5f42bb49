#pragma once
// One piece of server work for a user or a group: its kind, its routing
// key, the identity of the packet it came from, its payload and the
// connection it came on. Held through shared pointers; once queued it is
// only read, except by the one user module that a user's node reaches.
#include <cstdint>
#include <memory>
#include <string>

#include "net/CNetConn.h"
#include "net/CNetPkgIdx.h"
#include "node/CSWNodeData.h"
#include "work/SWNType.h"

class CSWNode
{
public:
    CSWNode() = default;
    CSWNode(uint32_t type, std::string key) : Key(std::move(key)), Type(type) {}
    virtual ~CSWNode() = default;

    std::string Key;
    uint32_t Type = SWNType_None;
    CNetPkgIdx PkgIdx;
    CSWNodeData Data;
    std::shared_ptr<CNetConn> Conn;
};

using CSWNodePtr = std::shared_ptr<CSWNode>;
