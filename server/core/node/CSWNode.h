#pragma once
// One piece of server work for a user or a group: its kind, its routing
// key, the identity of the packet it came from, its payload and the
// connection it came on. Held through shared pointers; once queued it is
// only read, except by the one user module that a user's node reaches.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/CNetConn.h"
#include "net/CNetPkgIdx.h"
#include "net/CNetResult.h"
#include "node/CSWNodeData.h"
#include "work/SWNType.h"

// The outcome of a client's one-to-one message relayed on this server, for
// its acknowledgement: reported once, by the relay (refused: not taken into
// the recipient's backlog), or as not refused when the node goes without a
// relay.
class CRelayOutcome
{
public:
    explicit CRelayOutcome(std::function<void(bool refused)> done) : m_done(std::move(done)) {}
    ~CRelayOutcome() { Report(false); }
    CRelayOutcome(const CRelayOutcome&) = delete;
    CRelayOutcome& operator=(const CRelayOutcome&) = delete;
    void Report(bool refused)
    {
        std::function<void(bool)> done = std::move(m_done);
        m_done = nullptr;
        if (done)
            done(refused);
    }

private:
    std::function<void(bool)> m_done;
};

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
    // A client's message to one user: the connection it came on, so that
    // its relay can hold back or end the sender rather than the recipient.
    std::shared_ptr<CNetConn> From;
    // From is the server's owner (the room's receiver). Its messages are
    // never held back or end it: a recipient it backs up is that
    // recipient's own slow reading (a client that asks and does not read
    // the answers), ended by its connection's own limit as before.
    bool FromOwner = false;
    // Counts the message as waiting for its recipient until it is relayed
    // or dropped (see CSUser::RelayTicket).
    std::shared_ptr<void> RelayTicket;
    // Set when the message's acknowledgement waits for its relay.
    std::shared_ptr<CRelayOutcome> RelayDone;
    // Group data: the group modules serving members of the group when it
    // was pushed, one bit per module index (a hint: a module without its
    // bit judges for itself).
    uint64_t ServingMods = 0;
    // The group engine's count of member placements: for group data, the
    // count when it was routed (0: not routed by the engine); for a
    // member's arrival, the count the member was placed at. Group data
    // reaches only the members placed before it was routed.
    uint64_t PlacementSeq = 0;
    // Set by whoever waits for the database engine's outcome (a message to
    // be saved): called once on the database worker after the node was
    // acted on, with the store's result (0 or negative) and its record.
    std::function<void(int result, const CNetResult& res)> StoreDone;
};

using CSWNodePtr = std::shared_ptr<CSWNode>;
