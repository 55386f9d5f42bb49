#pragma once
// What the relay of one user's messages to another needs of a connection:
// how much waits to leave towards its peer (the recipient's side), and a
// way to stop reading it for a while (the sender's side). A relay that
// finds the recipient backed up holds the sender's reading until the
// recipient has drained, rather than letting the recipient's backlog run
// past its limit, which would end the recipient's connection.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/CIntakeHold.h"

class CRelayFlow {
public:
    virtual ~CRelayFlow() = default;
    // Bytes that wait to leave towards the peer; any thread.
    virtual size_t RelayBacklog() = 0;
    // The backlog past which a send ends the connection.
    virtual size_t RelayLimit() const = 0;
    // True once the connection is being ended.
    virtual bool RelayEnding() = 0;
    // Any thread: stops reading the connection until gate has room
    // (HasRoomForIntake), on the connection's own loop; then calls
    // OnRelayHoldEnd there. False when it cannot be held (already held,
    // being ended, or a connection that does not support it).
    virtual bool HoldForRecipient(const std::shared_ptr<CIntakeQueue>& gate) = 0;
};

// The recipient a held sender waits for: room once what waits for it
// (pending: its bytes, or -1 once it has gone) is down to the low mark. A
// hold that lasts past kMaxHoldMs ends as overdue: the sender has kept the
// recipient backed up for too long and is ended; a sender held without
// mayEnd (one that sends little) reads on instead.
class CRecipientGate : public CIntakeQueue {
public:
    static constexpr int64_t kMaxHoldMs = 10000;

    CRecipientGate(std::function<int64_t()> pending, size_t lowMark, int64_t nowMs, bool mayEnd = true)
        : m_pending(std::move(pending)), m_low(lowMark), m_since(nowMs), m_mayEnd(mayEnd) {}

    bool IsFullForIntake() const override { return !HasRoomForIntake(); }
    bool HasRoomForIntake() const override;
    // The recipient is still above the low mark after kMaxHoldMs.
    bool Overdue() const;

private:
    bool Drained() const;

    std::function<int64_t()> m_pending;
    size_t m_low;
    int64_t m_since;
    bool m_mayEnd;
};
