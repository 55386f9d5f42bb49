#pragma once
// One accepted WebSocket connection (plain or TLS) on the WebSocket engine's
// event loop. Reading happens on the loop thread: message payload bytes of
// the client's frames go into the receive buffer as one byte stream. Each
// packet sent leaves as one binary frame; SendData may be called from any
// thread, and what the socket does not take at once waits in the library
// connection's write queue and leaves from the loop thread. Every call into
// the library connection is serialised by the connection's lock.
//
// A send made inside a pass of the sending thread (see CLoopPass) queues its
// frame and leaves it for the pass's end, when everything the pass sent to
// the connection is written at once, in send order. A connection whose
// unsent bytes pass kPauseReadBytes is not read until they are down to
// kResumeReadBytes, so a peer that sends without reading what it is sent
// stops costing the server work; its close still shows as a failed write.
//
// Like the other transports it takes part in the relay's push-back
// (CRelayFlow): a peer whose messages back a recipient up is not read until
// the recipient has drained.
#include <event2/event.h>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/CLoopEventTarget.h"
#include "engine/CLoopPass.h"
#include "engine/CRelayFlow.h"
#include "net/CNetConn.h"
#include "ws/CNpConnCb.h"

struct WsConn;

class CNpConn : public CNetConn, public CLoopEventTarget<CNpConn>, public CRelayFlow, private CLoopPassTask {
public:
    // Takes over the library connection (ended with WsConnClose).
    CNpConn(CNpConnCb* cb, WsConn* ws, event_base* base);
    ~CNpConn() override;

    // Loop thread: starts reading; 0, or -1 when the library connection is
    // missing or closed or the read event cannot be made.
    int Init() override;
    // Loop thread (or after the loop ended): stops reading and writing and
    // closes the library connection (a close frame goes out). Safe to repeat.
    void Uninit() override;
    // Any thread: the server ends the connection. Sends fail from now on,
    // what arrives is read and dropped (so a peer's close is seen at once),
    // and the owner closes it once what waits has been sent.
    void Disconnect() override;
    // Any thread: one binary frame. 0 (an empty packet sends nothing), or -1
    // when the connection is closed, not yet upgraded, or sending failed (the
    // connection is then closed through its owner).
    int SendData(std::shared_ptr<CZDataBuf>& pkg) override;
    bool IsConnected() override;

    // Later sends fail at once.
    void MarkClosing();
    // SetSelf: see CLoopEventTarget.
    // Bytes waiting in the write queue.
    int GetPendingBytes();
    size_t PendingOut();
    bool IsClosing();
    // True once the upgrade handshake is complete.
    bool IsUpgraded();
    // True while reading waits for the unsent bytes to drain.
    bool IsReadPaused();

    // CRelayFlow: the unsent bytes, against the same bound as the other
    // transports (the library's own, larger one ends the connection); the
    // hold stops the read loop at its next round and is registered on the
    // loop thread.
    static constexpr size_t kRelayLimitBytes = 1048576;
    size_t RelayBacklog() override { return PendingOut(); }
    size_t RelayLimit() const override { return kRelayLimitBytes; }
    bool RelayEnding() override { return IsClosing(); }
    bool HoldForRecipient(const std::shared_ptr<CIntakeQueue>& gate) override;
    // True while reading waits for a recipient of this peer's messages.
    bool IsRelayHeld();

    void OnReadEvent();
    void OnWriteEvent();

    // A pass that has queued this many bytes writes them at once.
    static constexpr int kPassFlushBytes = 65536;
    // Reading stops above this many unsent bytes and starts again at or
    // below kResumeReadBytes.
    static constexpr int kPauseReadBytes = 262144;
    static constexpr int kResumeReadBytes = 65536;

private:
    void ArmWriteLocked();
    bool IsLoopThread() const { return std::this_thread::get_id() == m_loopThread; }
    // m_wsLock held, after a write: arms the write event for what the
    // socket did not take, or for the loop thread to start reading again;
    // on the loop thread stops or restarts reading as the unsent bytes say.
    void AfterWriteLocked();
    // Loop thread, m_wsLock held.
    void UpdateReadingLocked();
    void OnPassEnd() override;
    // m_wsLock held: appends one binary frame to the library connection's
    // write queue without writing; 0, or -1 past the queue's bound.
    int QueueFrameLocked(int masked, int len, const void* data);
    void ReportClose();
    // Loop thread: waits for gate, then reads again, or ends the
    // connection when the wait was overdue.
    void StartRelayHold(const std::shared_ptr<CIntakeQueue>& gate);
    void EndRelayHold(const std::shared_ptr<CIntakeQueue>& gate);
    // Loop thread, m_wsLock held: reading starts again unless it still
    // waits; what the library took from the socket before is read at once.
    void ResumeReadingLocked();

    CNpConnCb* m_cb;
    WsConn* m_ws;
    event* m_readEv = nullptr;
    event_base* m_base;

    event* m_writeEv = nullptr;
    bool m_writeArmed = false;
    bool m_closing = false;
    // This pass of some thread will write the queue at its end.
    bool m_passQueued = false;
    bool m_readPaused = false;
    // Reading waits for a recipient of this peer's messages to drain.
    bool m_relayHeld = false;
    std::thread::id m_loopThread;
    std::mutex m_wsLock;
};

using CNpConnPtr = std::shared_ptr<CNpConn>;
